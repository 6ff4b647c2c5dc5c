// New databases built from nothing: readable by us and by the independent readers, empty of user
// tables, protected by their password, and ready to take tables and rows.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/writer.h>

#include "write_helpers.h"

namespace {

// A fresh file must list no user tables, while its catalog holds exactly the four system tables in
// this order.
TEST(CreateDatabase, BlankFileHasTheSystemTablesAndPassesTheCheck)
{
    jwtest::Scratch s;
    const std::string path = s.path("nuovo.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    auto db = jwtest::openRo(path);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->tableNames().empty());
    std::vector<std::string> system;
    for (const auto& e : db->catalog())
        system.push_back(e.name);
    EXPECT_EQ(system, (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
    std::vector<std::string> problems, notes;
    ASSERT_TRUE(jet::checkDatabase(*db, &problems, &notes).isOk());
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(notes.empty()) << notes.front();
    jet::TableDef aces;
    ASSERT_TRUE(db->tableDefinition("MSysACEs", &aces).isOk());
    // A fresh file's MSysACEs table holds 16 rows.
    EXPECT_EQ(aces.rowCount, 16u);
    // mdb-tables runs only when installed. With -1 it prints one name per line and with -S it
    // includes system tables, so its output must match the catalog above.
    if (jwtest::haveCommand("mdb-tables")) {
        int st = 0;
        EXPECT_EQ(jwtest::run("mdb-tables -1 -S '" + path + "'", &st),
                  "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
        EXPECT_EQ(st, 0);
    }
    jwtest::expectOraclesAgree(path);
}

TEST(CreateDatabase, NewTablesAndRowsRoundTrip)
{
    jwtest::Scratch s;
    const std::string path = s.path("archivio.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    {
        auto db = jwtest::openRw(path);
        jet::TableSpec t;
        t.name = "AREE";
        // Column fields read name, type, size, autonumber, required: ID_AREA is an autonumber and
        // AREA a required text of 50.
        t.columns = {{"ID_AREA", jet::ColumnType::Long, 0, true},
                     {"AREA", jet::ColumnType::Text, 50, false, true},
                     {"ID_PARENT", jet::ColumnType::Long},
                     {"NOTE", jet::ColumnType::Memo}};
        t.indexes = {{"PrimaryKey", {{"ID_AREA"}}, true}, {"AREA", {{"AREA"}}}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        for (int i = 0; i < 50; ++i) {
            jet::InsertResult r;
            // NOTE holds i * 3 copies of 'ò', so the first row stores an empty memo.
            ASSERT_TRUE(jet::insertRow(*db, "AREE",
                                       {{"AREA", std::u16string(u"Area ") + char16_t(u'A' + i % 26)},
                                        {"ID_PARENT", std::int64_t(i / 10)},
                                        {"NOTE", std::u16string(std::size_t(i * 3), u'ò')}},
                                       &r)
                            .isOk());
            // Autonumbers in the new table run 1, 2, 3, ... in insert order.
            EXPECT_EQ(r.autoNumber, i + 1);
        }
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    auto db = jwtest::openRo(path);
    EXPECT_EQ(db->tableNames(), std::vector<std::string>{"AREE"});
    jwtest::expectOraclesAgree(path);
}

TEST(CreateDatabase, PasswordProtectsTheFile)
{
    jwtest::Scratch s;
    const std::string path = s.path("protetto.mdb");
    jet::NewDatabaseOptions o;
    o.password = "vorteplìx47";
    ASSERT_TRUE(jet::createDatabase(path, o).isOk());
    jet::OpenOptions wrong;
    wrong.password = "altro";
    std::unique_ptr<jet::Database> db;
    // A wrong password must fail with InvalidPassword rather than any other code.
    EXPECT_EQ(jet::Database::open(path, wrong, &db).code(), jet::Status::Code::InvalidPassword);
    auto ok = jwtest::openRw(path, o.password);
    ASSERT_TRUE(ok);
    jet::TableSpec t;
    t.name = "T";
    t.columns = {{"N", jet::ColumnType::Integer}};
    ASSERT_TRUE(jet::createTable(*ok, t).isOk());
    ASSERT_TRUE(jet::insertRow(*ok, "T", {{"N", std::int64_t(5)}}).isOk());
    // Closes the handle before checkText and the readers.
    ok.reset();
    EXPECT_EQ(jwtest::checkText(path, o.password), "");
    jwtest::expectOraclesAgree(path, o.password);
}

TEST(CreateDatabase, RefusesAnExistingFileAndLongPasswords)
{
    jwtest::Scratch s;
    const std::string path = s.path("x.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    // The refused second create must leave the existing file byte for byte as it was.
    const auto before = jwtest::fileBytes(path);
    EXPECT_FALSE(jet::createDatabase(path).isOk());
    EXPECT_EQ(jwtest::fileBytes(path), before);
    jet::NewDatabaseOptions o;
    // A password of 21 characters is refused.
    o.password = std::string(21, 'p');
    EXPECT_FALSE(jet::createDatabase(s.path("y.mdb"), o).isOk());
}

} // namespace
