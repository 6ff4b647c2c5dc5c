// Dropping tables of copies of real Access files: the table is gone for every reader, the others
// read as before, the file checks clean, and the pages it gave back carry later writes.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/writer.h>

#include "test_paths.h"
#include "write_helpers.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

using jet::Value;

std::map<std::string, std::vector<std::vector<Value>>> everyTable(const std::string& path)
{
    std::map<std::string, std::vector<std::vector<Value>>> out;
    auto db = jwtest::openRo(path);
    for (const std::string& name : db->tableNames()) {
        std::unique_ptr<jet::Table> t;
        EXPECT_TRUE(db->openTable(name, &t).isOk()) << name;
        if (t) {
            EXPECT_TRUE(t->readAll(&out[name]).isOk()) << name;
        }
    }
    return out;
}

TEST(DropTable, AccessWrittenTablesGoWholeAndTheRestStays)
{
    struct Case {
        const char* what;
        const char* fixture;
        const char* table;
        bool large = true; // more pages than the new table needs
    };
    const Case cases[] = {
        {"text primary key and text index", "testV2000.mdb", "Table1"},
        {"89 columns", "testV2000.mdb", "Table2"},
        {"memo and OLE values over several pages", "test2V2000.mdb", "MSP_PROJECTS"},
        {"an index with node and tail pages", "compIndexTestV2000.mdb", "Table1"},
        {"overflow rows", "overflowTestV2000.mdb", "Table1"},
        {"an empty table", "testPromotionV2000.mdb", "jobDB1", false},
        {"both sides of enforced relationships are refused", "indexTestV2000.mdb", "Table3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jwtest::Scratch s;
        const std::string path = s.copyFixture(c.fixture);
        if (path.empty()) {
            ADD_FAILURE() << "fixture " << c.fixture << " not found";
            continue;
        }
        auto before = everyTable(path);
        {
            auto db = jwtest::openRw(path);
            if (std::string(c.table) == "Table3") {
                // Table3 is the one side of an enforced relationship with Table1, whose rows point
                // to it; Table1 is the many side (Access's definitions of both name each other).
                const jet::Status refused = jet::dropTable(*db, "Table3");
                EXPECT_EQ(refused.error(), jet::Status::Error::RelatedRecordsExist) << refused.toString();
                EXPECT_EQ(refused.subject(0), "Table1");
                const jet::Status many = jet::dropTable(*db, "Table1");
                EXPECT_EQ(many.code(), jet::Status::Code::Unsupported) << many.toString();
                EXPECT_EQ(everyTable(path), before);
                continue;
            }
            const std::uint32_t pages = std::uint32_t(std::filesystem::file_size(path) / 4096);
            const jet::Status st = jet::dropTable(*db, c.table);
            ASSERT_TRUE(st.isOk()) << st.toString();
            EXPECT_EQ(std::filesystem::file_size(path) / 4096, pages);
            const auto names = db->tableNames();
            EXPECT_EQ(std::find(names.begin(), names.end(), c.table), names.end());
        }
        before.erase(c.table);
        EXPECT_EQ(everyTable(path), before);
        EXPECT_EQ(jwtest::checkText(path), "");
        jwtest::expectOraclesAgree(path);

        // The name is free again, and a new table takes the pages back: the file grows less
        // than a copy without the drop does (not at all when the dropped table was larger).
        auto addTable = [](const std::string& file, const std::string& name) {
            auto db = jwtest::openRw(file);
            jet::TableSpec t;
            t.name = name;
            t.columns = {{"ID", jet::ColumnType::Long, 0, true}, {"NOME", jet::ColumnType::Text, 50}};
            t.indexes = {{"PrimaryKey", {{"ID"}}, true}};
            ASSERT_TRUE(jet::createTable(*db, t).isOk());
            for (int i = 0; i < 50; ++i)
                ASSERT_TRUE(jet::insertRow(*db, name, {{"NOME", std::u16string(u"riga")}}).isOk());
        };
        const std::string copy = s.path("pristine.mdb");
        std::filesystem::copy_file(testsupport::fixturePath(c.fixture), copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const auto pristineSize = std::filesystem::file_size(copy);
        addTable(copy, "NUOVA_TABELLA");
        const auto size = std::filesystem::file_size(path);
        addTable(path, c.table);
        EXPECT_LE(std::filesystem::file_size(path) - size, std::filesystem::file_size(copy) - pristineSize);
        if (c.large) {
            EXPECT_EQ(std::filesystem::file_size(path), size) << "the new table did not reuse the pages given back";
        }
        EXPECT_EQ(jwtest::checkText(path), "");
        jwtest::expectOraclesAgree(path);
    }
}

TEST(DropTable, RefusesSystemAndMissingTables)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    const auto bytes = jwtest::fileBytes(path);
    auto db = jwtest::openRw(path);
    EXPECT_EQ(jet::dropTable(*db, "MSysObjects").error(), jet::Status::Error::InvalidRequest);
    EXPECT_EQ(jet::dropTable(*db, "Nessuna").error(), jet::Status::Error::NoSuchTable);
    db.reset();
    EXPECT_EQ(jwtest::fileBytes(path), bytes);
}

} // namespace
