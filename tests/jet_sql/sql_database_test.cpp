// The SQL layer on real Access files through the engine.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/sql.h>
#include <jet/status.h>

#include "test_paths.h"

namespace {

// Uses EXPECT rather than ASSERT because it returns a value; every caller checks the pointer with
// ASSERT_TRUE before using it.
std::unique_ptr<jet::Database> openFixture(const std::string& path)
{
    std::unique_ptr<jet::Database> db;
    const jet::Status st = jet::Database::open(path, jet::OpenOptions{}, &db);
    EXPECT_TRUE(st.isOk()) << st.toString();
    return db;
}

std::string text(const jet::Value& v)
{
    const auto* s = std::get_if<std::u16string>(&v);
    // Narrows each UTF-16 unit to one char, which keeps the ASCII fixture text as it is; a value
    // that is not text reads as "?".
    return s ? std::string(s->begin(), s->end()) : std::string("?");
}

TEST(SqlOnDatabase, NestedJoinOverRealTablesWithQualifiedNames)
{
    KORVALIS_REQUIRE_FIXTURE(path, "indexTestV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    jet::sql::Result r;
    const jet::Status st = jet::sql::execute(
        *db,
        "SELECT Table1.data, [table2].[DATA], Table3.data FROM (Table1 INNER JOIN Table2 ON Table1.otherfk1 = "
        "Table2.id) INNER JOIN Table3 ON Table1.otherfk2 = Table3.id ORDER BY Table1.data DESC",
        &r);
    ASSERT_TRUE(st.isOk()) << st.toString();
    ASSERT_EQ(r.columns.size(), 3u);
    // The second name reads Table2.data, although the query wrote [table2].[DATA].
    EXPECT_EQ(r.columns[0].name, "Table1.data");
    EXPECT_EQ(r.columns[1].name, "Table2.data");
    EXPECT_EQ(r.columns[2].name, "Table3.data");
    std::vector<std::string> got;
    for (const auto& row : r.rows)
        got.push_back(text(row[0]) + "/" + text(row[1]) + "/" + text(row[2]));
    // "baz11-2" sorts as "baz112": the hyphen does not count before the letters do.
    EXPECT_EQ(got, (std::vector<std::string>{"baz13/foo2/bar13", "baz11-2/foo1/bar11", "baz11/foo1/bar11",
                                             "baz0/foo0/bar10"}));
}

TEST(SqlOnDatabase, WhereAndOrderOnTypedColumns)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    jet::sql::Result r;
    // Both conditions must hold; E of the single row comes back as a 64-bit integer.
    ASSERT_TRUE(jet::sql::execute(*db, "SELECT A, E FROM Table1 WHERE D = 222 AND B = 'HIJKLMNOP'", &r).isOk());
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(text(r.rows[0][0]), "abcdefg");
    EXPECT_EQ(r.rows[0][1], jet::Value(std::int64_t{333333333}));

    // The lower-case table1 still finds the table, and * yields all nine columns.
    ASSERT_TRUE(jet::sql::execute(*db, "SELECT * FROM table1 ORDER BY A DESC", &r).isOk());
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(text(r.rows[0][0]), "abcdefg");
    EXPECT_EQ(r.columns.size(), 9u);
}

TEST(SqlOnDatabase, ErrorsComeBackAsStatuses)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    jet::sql::Result r;
    jet::Status st = jet::sql::execute(*db, "SELECT * FROM Nessuna", &r);
    // The failure carries a status code, a specific error, and the missing table as its only
    // subject.
    EXPECT_EQ(st.code(), jet::Status::Code::NotFound);
    EXPECT_EQ(st.error(), jet::Status::Error::NoSuchTable);
    EXPECT_EQ(st.subjects(), std::vector<std::string>{"Nessuna"});
    EXPECT_NE(st.message().find("'Nessuna'"), std::string::npos) << st.message();

    // >= lies outside the accepted grammar, so it is a syntax error that names the operator, not a
    // comparison.
    st = jet::sql::execute(*db, "SELECT * FROM Table1 WHERE D >= 1", &r);
    EXPECT_EQ(st.code(), jet::Status::Code::InvalidArgument);
    EXPECT_EQ(st.error(), jet::Status::Error::SqlSyntax);
    EXPECT_NE(st.message().find("'>='"), std::string::npos) << st.message();

    // A is text, so comparing it with a number is a type mismatch.
    st = jet::sql::execute(*db, "SELECT * FROM Table1 WHERE A = 1", &r);
    EXPECT_EQ(st.code(), jet::Status::Code::InvalidArgument);
    EXPECT_EQ(st.error(), jet::Status::Error::SqlTypeMismatch);

    // An unknown ORDER BY column reports its name as the subject.
    st = jet::sql::execute(*db, "SELECT * FROM Table1 ORDER BY Nessuno", &r);
    EXPECT_EQ(st.error(), jet::Status::Error::SqlUnknownName);
    EXPECT_EQ(st.subjects(), std::vector<std::string>{"Nessuno"});
}

TEST(SqlOnDatabase, AmbiguousNamesComeBackNamed)
{
    KORVALIS_REQUIRE_FIXTURE(path, "indexTestV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    jet::sql::Result r;
    const jet::Status st = jet::sql::execute(
        *db, "SELECT Table1.data FROM Table1 INNER JOIN Table2 ON Table1.otherfk1 = Table2.id ORDER BY data", &r);
    EXPECT_EQ(st.error(), jet::Status::Error::SqlAmbiguousName) << st.message();
    EXPECT_EQ(st.subjects(), std::vector<std::string>{"data"});
    EXPECT_NE(st.message().find("'data'"), std::string::npos) << st.message();
}

} // namespace
