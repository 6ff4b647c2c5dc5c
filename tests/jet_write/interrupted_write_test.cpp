// A write cut short after any of its page writes (the process dying, the disk failing) leaves a
// file that still opens and reads: new pages go to disk before the pages that point to them,
// the table's counters last. The rows already there read back unchanged; the new row is there
// or not, never half.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/writer.h>

#include "catalog/database_impl.h"
#include "file/page_file.h"
#include "write_helpers.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

using jet::FieldValue;
using jet::Value;

// The database's page writes through one open file: counted, and the one after `allowed` fails
// as a failed disk write would (once: putting the file back from the journal then works).
struct Gate {
    int allowed = -1; // -1: no limit
    int writes = 0;
    void attach(jet::Database& db)
    {
        struct Counting : jet::FileIO {
            Gate* gate = nullptr;
            bool write(int fd, const std::uint8_t* buf, std::size_t n, off_t at) override
            {
                if (gate->allowed >= 0 && gate->writes >= gate->allowed) {
                    gate->allowed = -1;
                    errno = EIO;
                    return false;
                }
                ++gate->writes;
                return FileIO::write(fd, buf, n, at);
            }
        };
        auto io = std::make_shared<Counting>();
        io->gate = this;
        jet::DatabaseInternals::of(db)->file->setFileIO(io);
    }
};

std::vector<FieldValue> rowFor(int i)
{
    // Long, scattered text keys: leaf pages split every few dozen rows.
    std::u16string title = u"documento " + std::u16string(std::size_t(60), char16_t(u'a' + (i * 7) % 26));
    for (char c : std::to_string((i * 7919) % 1009))
        title += char16_t(c);
    std::vector<FieldValue> v = {{"TITOLO", title}, {"QUANDO", Value(jet::DateTime{40000.0 + (i * 37) % 400})}};
    if (i % 3 == 0)
        v.push_back({"NOTE", std::u16string(std::size_t(300 + i % 500), u'n')}); // a memo on its own page
    return v;
}

std::vector<std::vector<Value>> readRows(const std::string& path, std::string* problem)
{
    std::vector<std::vector<Value>> rows;
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions o;
    jet::Status st = jet::Database::open(path, o, &db);
    std::unique_ptr<jet::Table> t;
    if (st)
        st = db->openTable("DOCUMENTI", &t);
    if (st)
        st = t->readAll(&rows);
    if (!st)
        *problem = st.toString();
    return rows;
}

TEST(InterruptedWrite, EveryCutLeavesAReadableFileWithWholeRows)
{
    namespace fs = std::filesystem;
    jwtest::Scratch s;
    const std::string base = s.path("base.mdb"), next = s.path("next.mdb"), cut = s.path("cut.mdb");
    ASSERT_TRUE(jet::createDatabase(base).isOk());
    {
        auto db = jwtest::openRw(base);
        jet::TableSpec t;
        t.name = "DOCUMENTI";
        t.columns = {{"ID", jet::ColumnType::Long, 0, true},
                     {"TITOLO", jet::ColumnType::Text, 120},
                     {"QUANDO", jet::ColumnType::DateTime},
                     {"NOTE", jet::ColumnType::Memo}};
        t.indexes = {{"PrimaryKey", {{"ID"}}, true}, {"TITOLO", {{"TITOLO"}}}, {"QUANDO", {{"QUANDO", true}}}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE(jet::insertRow(*db, "DOCUMENTI", rowFor(i)).isOk());
    }

    int cutsTried = 0, longestOperation = 0;
    for (int i = 150; i < 230; ++i) {
        // The whole operation, counting its page writes.
        fs::copy_file(base, next, fs::copy_options::overwrite_existing);
        int writes = 0;
        {
            Gate gate;
            auto db = jwtest::openRw(next);
            gate.attach(*db);
            ASSERT_TRUE(jet::insertRow(*db, "DOCUMENTI", rowFor(i)).isOk());
            writes = gate.writes;
        }
        longestOperation = std::max(longestOperation, writes);
        std::string problem;
        const auto before = readRows(base, &problem);
        ASSERT_EQ(problem, "");

        // The same operation cut after each of its writes.
        for (int allowed = 0; allowed < writes; ++allowed) {
            fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
            {
                Gate gate;
                gate.allowed = allowed;
                auto db = jwtest::openRw(cut);
                gate.attach(*db);
                ASSERT_FALSE(jet::insertRow(*db, "DOCUMENTI", rowFor(i)).isOk());
            }
            ++cutsTried;
            const auto after = readRows(cut, &problem);
            ASSERT_EQ(problem, "") << "row " << i << ", cut after " << allowed << " of " << writes << " writes";
            ASSERT_GE(after.size(), before.size());
            ASSERT_LE(after.size(), before.size() + 1);
            for (std::size_t r = 0; r < before.size(); ++r)
                ASSERT_TRUE(after[r] == before[r]) << "row " << r << " changed by a cut write";
            if (after.size() > before.size()) {
                // A row that made it is whole: its memo reads back in full.
                const std::vector<FieldValue> want = rowFor(i);
                ASSERT_TRUE(std::holds_alternative<std::u16string>(after.back()[1]));
                EXPECT_EQ(std::get<std::u16string>(after.back()[1]), std::get<std::u16string>(want[0].value));
            }
        }
        fs::copy_file(next, base, fs::copy_options::overwrite_existing);
    }
    EXPECT_GT(longestOperation, 4); // some inserts split index pages
    EXPECT_GT(cutsTried, 200);
    EXPECT_EQ(jwtest::checkText(base), "");
}

} // namespace

namespace {

// A new table cut short: the catalog still reads, and the table is either missing or whole.
TEST(InterruptedWrite, TableCreationCutShortLeavesTheCatalogReadable)
{
    namespace fs = std::filesystem;
    jwtest::Scratch s;
    const std::string base = s.path("base.mdb"), cut = s.path("cut.mdb");
    ASSERT_TRUE(jet::createDatabase(base).isOk());
    jet::TableSpec t;
    t.name = "NUOVA";
    t.columns = {{"ID", jet::ColumnType::Long, 0, true},
                 {"TITOLO", jet::ColumnType::Text, 120, false, true},
                 {"QUANDO", jet::ColumnType::DateTime}};
    t.indexes = {{"PrimaryKey", {{"ID"}}, true}, {"TITOLO", {{"TITOLO"}}}, {"QUANDO", {{"QUANDO", true}}}};
    {
        auto db = jwtest::openRw(base);
        jet::TableSpec first = t;
        first.name = "PRIMA";
        ASSERT_TRUE(jet::createTable(*db, first).isOk());
        ASSERT_TRUE(jet::insertRow(*db, "PRIMA", {{"TITOLO", std::u16string(u"riga")}}).isOk());
    }
    fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
    int writes = 0;
    {
        Gate gate;
        auto db = jwtest::openRw(cut);
        gate.attach(*db);
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        writes = gate.writes;
    }
    ASSERT_GT(writes, 3);
    for (int allowed = 0; allowed < writes; ++allowed) {
        fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
        {
            Gate gate;
            gate.allowed = allowed;
            auto db = jwtest::openRw(cut);
            gate.attach(*db);
            ASSERT_FALSE(jet::createTable(*db, t).isOk());
        }
        auto db = jwtest::openRo(cut);
        ASSERT_TRUE(db) << "cut after " << allowed << " of " << writes;
        const std::vector<std::string> names = db->tableNames();
        ASSERT_TRUE(std::find(names.begin(), names.end(), "PRIMA") != names.end());
        std::unique_ptr<jet::Table> table;
        std::vector<std::vector<Value>> rows;
        ASSERT_TRUE(db->openTable("PRIMA", &table).isOk());
        ASSERT_TRUE(table->readAll(&rows).isOk());
        EXPECT_EQ(rows.size(), 1u);
        if (std::find(names.begin(), names.end(), "NUOVA") != names.end()) {
            ASSERT_TRUE(db->openTable("NUOVA", &table).isOk()) << "cut after " << allowed;
            ASSERT_TRUE(table->readAll(&rows).isOk());
            EXPECT_TRUE(rows.empty());
        }
    }
}

} // namespace
