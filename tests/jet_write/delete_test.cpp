// Deleting rows from copies of real Access files: the rows left read back exactly, by our reader
// and by the independent readers, every index still matches them, relationships are enforced
// or cascaded, and a refusal leaves the file untouched.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include "write_helpers.h"

#include <functional>
#include <random>
#include <set>

namespace {

using jet::Value;

std::vector<std::vector<Value>> readAll(const std::string& path, const std::string& table)
{
    auto db = jwtest::openRo(path);
    std::unique_ptr<jet::Table> t;
    std::vector<std::vector<Value>> rows;
    if (!db || !db->openTable(table, &t).isOk() || !t->readAll(&rows).isOk())
        ADD_FAILURE() << "cannot read " << table << " of " << path;
    return rows;
}

// Takes every n-th row (in storage order) from `first` on.
jet::RowFilter everyNth(int n, int first = 0)
{
    auto seen = std::make_shared<int>(-1);
    return [=](const jet::TableDef&, const std::vector<Value>&) {
        ++*seen;
        return *seen >= first && (*seen - first) % n == 0;
    };
}

jet::RowFilter columnIs(const std::string& column, Value v)
{
    return [=](const jet::TableDef& def, const std::vector<Value>& values) {
        const int c = def.columnIndex(column);
        return c >= 0 && values[std::size_t(c)] == v;
    };
}

struct Case {
    const char* name;
    const char* fixture;
    const char* table;
    std::function<jet::RowFilter()> filter;
    std::size_t deleted;
};

// Each case: the rows the filter leaves are exactly the rows read afterwards; the file checks
// clean and the other readers agree; the space of a long value is marked free. Then rows can be
// added again and still check clean.
TEST(Delete, RowsOfAccessWrittenTablesLeaveExactlyTheRest)
{
    const std::vector<Case> cases = {
        {"rows beside deleted ones", "delTestV2000.mdb", "Table", [] { return everyNth(2); }, 1},
        {"overflow rows", "overflowTestV2000.mdb", "Table1", [] { return everyNth(2, 1); }, 3},
        {"every overflow row", "overflowTestV2000.mdb", "Table1", [] { return jet::RowFilter(); }, 7},
        {"half a descending index with node and tail pages", "compIndexTestV2000.mdb", "Table1",
         [] { return everyNth(2); }, 256},
        {"a whole index over several levels", "compIndexTestV2000.mdb", "Table1", [] { return jet::RowFilter(); }, 512},
        {"long values over several pages", "test2V2000.mdb", "MSP_PROJECTS", [] { return everyNth(3); }, 0},
        {"text primary key and text index", "testV2000.mdb", "Table1", [] { return everyNth(2); }, 1},
        {"many side of two relationships", "indexTestV2000.mdb", "Table1", [] { return everyNth(2, 1); }, 2},
        {"fixed text, dates and a required field", "fixedTextTestV2000.mdb", "users", [] { return everyNth(2); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jwtest::Scratch s;
        const std::string path = s.copyFixture(c.fixture);
        if (path.empty()) {
            ADD_FAILURE() << "fixture " << c.fixture << " not found";
            continue;
        }
        const auto before = readAll(path, c.table);
        // The rows the same filter keeps, decided on the values read before.
        std::vector<std::vector<Value>> kept;
        {
            auto db = jwtest::openRo(path);
            std::unique_ptr<jet::Table> t;
            ASSERT_TRUE(db->openTable(c.table, &t).isOk());
            const jet::RowFilter f = c.filter();
            for (const auto& r : before)
                if (f && !f(t->definition(), r))
                    kept.push_back(r);
        }
        jet::ChangeResult result;
        {
            auto db = jwtest::openRw(path);
            const jet::Status st = jet::deleteRows(*db, c.table, c.filter(), &result);
            ASSERT_TRUE(st.isOk()) << st.toString();
        }
        if (c.deleted) {
            EXPECT_EQ(result.rows, c.deleted);
        }
        EXPECT_EQ(result.rows, before.size() - kept.size());
        EXPECT_EQ(readAll(path, c.table), kept);
        EXPECT_EQ(jwtest::checkText(path), "");
        jwtest::expectOraclesAgree(path);
    }
}

TEST(Delete, RowCountAndIndexesFollowAndRowsCanBeAddedAgain)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("compIndexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture compIndexTestV2000.mdb not found";
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::deleteRows(*db, "Table1", everyNth(3)).isOk());
        std::unique_ptr<jet::Table> t;
        ASSERT_TRUE(db->openTable("Table1", &t).isOk());
        EXPECT_EQ(t->definition().rowCount, 512u - 171u);
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(jet::insertRow(*db, "Table1",
                                       {{"CD_AGENTE", std::int64_t(100000 + i)}, {"RS_AGENTE", std::u16string(u"n")}})
                            .isOk());
    }
    EXPECT_EQ(readAll(path, "Table1").size(), 512u - 171u + 300u);
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

// Runs of equal keys spread over several leaves: whether a deleted entry's key stays in the
// index is told by the entries beside it, also on the leaf before or after, so the distinct-key
// count follows classes that vanish and those that keep rows on another page.
TEST(Delete, DistinctKeyCountsFollowWhenEqualKeysSpanPages)
{
    jwtest::Scratch s;
    const std::string path = s.path("chiavi.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    constexpr int kDistinct = 37;
    auto classe = [](int c) {
        return u"classe documentale " + std::u16string(std::size_t(40), u'a' + char16_t(c % 26)) +
               char16_t(u'0' + c / 26);
    };
    std::vector<int> classOf;
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        jet::TableSpec t;
        t.name = "DOCUMENTI";
        t.columns = {{"ID", jet::ColumnType::Long, 0, true}, {"CLASSE", jet::ColumnType::Text, 120}};
        t.indexes = {{"PrimaryKey", {{"ID"}}, true}, {"CLASSE", {{"CLASSE"}}}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        std::mt19937 rng(4242);
        std::vector<std::vector<jet::FieldValue>> rows;
        for (int i = 0; i < 2500; ++i) {
            classOf.push_back(int(rng() % kDistinct));
            rows.push_back({{"CLASSE", classe(classOf.back())}});
        }
        ASSERT_TRUE(jet::insertRows(*db, "DOCUMENTI", rows).isOk());
        // Every row of the classes below 10 goes, and most rows of the others (one in five
        // stays, wherever it lies), in two operations.
        std::mt19937 pick(99);
        std::set<std::int64_t> gone;
        for (int i = 0; i < 2500; ++i)
            if (classOf[std::size_t(i)] < 10 || pick() % 5 != 0)
                gone.insert(i + 1);
        for (const bool firstHalf : {true, false})
            ASSERT_TRUE(jet::deleteRows(*db, "DOCUMENTI", [&](const jet::TableDef& def, const std::vector<Value>& v) {
                            const auto id = std::get<std::int64_t>(v[std::size_t(def.columnIndex("ID"))]);
                            return gone.count(id) > 0 && (id <= 1250) == firstHalf;
                        }).isOk());
        std::set<int> left;
        for (int i = 0; i < 2500; ++i)
            if (!gone.count(i + 1))
                left.insert(classOf[std::size_t(i)]);
        ASSERT_LT(left.size(), std::size_t(kDistinct - 10 + 1));
        classOf.assign(left.begin(), left.end());
    }
    auto db = jwtest::openRo(path);
    std::vector<std::string> problems, notes;
    ASSERT_TRUE(jet::checkDatabase(*db, &problems, &notes).isOk());
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(notes.empty()) << notes.front();
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition("DOCUMENTI", &def).isOk());
    for (const auto& ix : def.indexes)
        if (ix.name == "CLASSE") {
            EXPECT_EQ(def.realIndexes.at(std::size_t(ix.realIndex)).uniqueEntryCount, std::uint32_t(classOf.size()));
        }
    db.reset();
    jwtest::expectOraclesAgree(path);
}

// indexTestV2000: Table1.otherfk1 points to Table2.id with cascading deletes, Table1.otherfk2 to
// Table3.id without.
TEST(Delete, RelationshipsRefuseOrCascade)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("indexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture indexTestV2000.mdb not found";
    const auto table1 = readAll(path, "Table1");
    ASSERT_FALSE(table1.empty());

    // A row Table1 points to without cascade: refused, naming Table1, the file untouched.
    const auto bytes = jwtest::fileBytes(path);
    {
        auto db = jwtest::openRw(path);
        const jet::Status st = jet::deleteRows(*db, "Table3", columnIs("id", std::int64_t(10)));
        EXPECT_EQ(st.error(), jet::Status::Error::RelatedRecordsExist) << st.toString();
        EXPECT_EQ(st.subject(0), "Table1");
    }
    EXPECT_EQ(jwtest::fileBytes(path), bytes);

    // A Table3 row nobody points to goes.
    {
        auto db = jwtest::openRw(path);
        jet::ChangeResult r;
        ASSERT_TRUE(jet::deleteRows(*db, "Table3", columnIs("id", std::int64_t(12)), &r).isOk());
        EXPECT_EQ(r.rows, 1u);
        EXPECT_EQ(r.cascaded, 0u);
    }

    // A Table2 row: the Table1 rows pointing to it go with it.
    std::size_t pointing = 0;
    for (const auto& row : table1)
        pointing += row[1] == Value(std::int64_t(1)) ? 1 : 0;
    ASSERT_GT(pointing, 0u);
    {
        auto db = jwtest::openRw(path);
        jet::ChangeResult r;
        ASSERT_TRUE(jet::deleteRows(*db, "Table2", columnIs("id", std::int64_t(1)), &r).isOk());
        EXPECT_EQ(r.rows, 1u);
        EXPECT_EQ(r.cascaded, pointing);
    }
    EXPECT_EQ(readAll(path, "Table1").size(), table1.size() - pointing);
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);

    // Once no row points to it, the Table3 row goes too; system tables never do.
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::deleteRows(*db, "Table1", jet::RowFilter()).isOk());
        ASSERT_TRUE(jet::deleteRows(*db, "Table3", columnIs("id", std::int64_t(10))).isOk());
        EXPECT_EQ(jet::deleteRows(*db, "MSysObjects", jet::RowFilter()).error(), jet::Status::Error::InvalidRequest);
        EXPECT_EQ(jet::deleteRows(*db, "Nessuna", jet::RowFilter()).error(), jet::Status::Error::NoSuchTable);
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

} // namespace
