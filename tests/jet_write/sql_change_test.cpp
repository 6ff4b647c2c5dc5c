// UPDATE and DELETE statements on a copy of an Access-written file: conditions and values in the
// rules' expression language, how many rows each changed, and each refusal with its error.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/sql.h>
#include <jet/writer.h>

#include "write_helpers.h"

namespace {

TEST(SqlChange, StatementsChangeTheRowsTheirConditionTakes)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("indexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture indexTestV2000.mdb not found";
    struct Case {
        const char* sql;
        jet::Status::Error error; // None: done
        std::size_t rows = 0;
        std::size_t related = 0;
    };
    const Case cases[] = {
        {"DELETE FROM Table3 WHERE id = 12", jet::Status::Error::None, 1},
        // Table1 points to both without cascading deletes: nothing goes.
        {"DELETE * FROM [Table3] WHERE data Like 'bar1?' And id Between 10 And 11",
         jet::Status::Error::RelatedRecordsExist},
        {"UPDATE Table1 SET data = data & '-' & id, otherfk3 = Null WHERE id In (0, 3)", jet::Status::Error::None, 2},
        // Cascading updates from Table3 to Table1.otherfk2.
        {"update [Table3] set [id] = [id] * 10 where id = 13;", jet::Status::Error::None, 1, 1},
        {"DELETE FROM Table2 WHERE data Like 'foo*' And id > 1", jet::Status::Error::None, 1, 1},
        {"DELETE FROM Table3 WHERE data Is Null", jet::Status::Error::None, 0},
        {"UPDATE Table1 SET nessuno = 1", jet::Status::Error::NoSuchField},
        {"UPDATE Table1 SET otherfk1 = 77 WHERE id = 0", jet::Status::Error::RelatedRecordMissing},
        {"DELETE Table1", jet::Status::Error::SqlSyntax},
        {"UPDATE Table1 SET data = WHERE id = 1", jet::Status::Error::SqlSyntax},
        {"DELETE FROM Table1 WHERE id = (1", jet::Status::Error::SqlSyntax},
        {"DELETE FROM MSysObjects", jet::Status::Error::InvalidRequest},
        {"DELETE FROM Nessuna", jet::Status::Error::NoSuchTable},
    };
    auto db = jwtest::openRw(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_TRUE(jet::sql::isChangeStatement(c.sql));
        jet::ChangeResult r;
        const jet::Status st = jet::sql::executeChange(*db, c.sql, &r);
        EXPECT_EQ(st.error(), c.error) << st.toString();
        if (st) {
            EXPECT_EQ(r.rows, c.rows);
            EXPECT_EQ(r.cascaded, c.related);
        }
    }
    db.reset();
    std::unique_ptr<jet::Database> ro = jwtest::openRo(path);
    jet::sql::Result rows;
    ASSERT_TRUE(jet::sql::execute(*ro, "SELECT id, otherfk2, data FROM Table1 ORDER BY id", &rows).isOk());
    ASSERT_EQ(rows.rows.size(), 3u); // Table2 id 2 took Table1 row 3 with it
    EXPECT_EQ(rows.rows[0][2], jet::Value(std::u16string(u"baz0-0")));
    EXPECT_FALSE(jet::sql::isChangeStatement("SELECT * FROM Table1"));
    // SELECT takes LIKE too, as Jet matches it.
    ASSERT_TRUE(jet::sql::execute(*ro, "SELECT id FROM Table1 WHERE data LIKE 'BAZ1*' ORDER BY id", &rows).isOk());
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0][0], jet::Value(std::int64_t(1)));
    EXPECT_EQ(jet::sql::execute(*ro, "SELECT id FROM Table1 WHERE id LIKE '1'", &rows).error(),
              jet::Status::Error::SqlTypeMismatch);
    ro.reset();
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

} // namespace
