// Names in every script written through the engine into a text index, then read back from the
// index pages and searched as any engine computing Access's keys searches them.
#include <gtest/gtest.h>

#include <jet/collation.h>
#include <jet/database.h>
#include <jet/index_key.h>
#include <jet/sql.h>
#include <jet/status.h>
#include <jet/table.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "index_pages.h"

namespace {

namespace fs = std::filesystem;

// Typography pasted from word processors, names from the archive's clients and suppliers,
// and names that share one key in Access's order (ligatures expand, case never shows).
const std::u16string kNames[] = {
    u"zebra",      u"Zebra",        u"oeuvre",     u"Œuvre",       u"œuvre",
    u"Žaba",       u"žaba",         u"Ÿvonne",     u"l’arte",      u"“citazione”",
    u"prezzo 5 €", u"attesa…",      u"pagine 1–5", u"nota — fine", u"Šimić",
    u"Łukasz",     u"Ștefănescu",   u"Dvořák",     u"Erdős",       u"Đorđević Šimić Łukasz",
    u"Nguyễn",     u"Παπαδόπουλος", u"Иванов",     u"כהן",         u"محمد",
    u"王小明",     u"김민준",       u"カタカナ",   u"ひらがな",    u"ĳssel",
    u"IJssel",     u"\U0002000B",   u"a\u0327-b",  u"Città",       u"citta",
};

// Each test gets a fresh database in its own temporary folder. It holds table NOMI with an
// ascending and a descending text index on NOME, and 280 rows: eight copies of each of the 35
// names.
class NamesThroughAnIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // The random suffix keeps concurrent runs from sharing a folder.
        dir_ = fs::temp_directory_path() / ("korvalis-names-" + std::to_string(rd()));
        fs::create_directories(dir_);
        path_ = (dir_ / "nomi.mdb").string();
        ASSERT_TRUE(jet::createDatabase(path_).isOk());
        std::unique_ptr<jet::Database> db;
        // Opened with the same options as the refusal test's insert, since the table and rows are
        // written through this handle.
        ASSERT_TRUE(jet::Database::open(path_, jet::OpenOptions{false, {}}, &db).isOk());
        jet::TableSpec t;
        t.name = "NOMI";
        t.columns = {{"ID", jet::ColumnType::Long, 0, true}, {"NOME", jet::ColumnType::Text, 100}};
        t.indexes = {{"PrimaryKey", {{"ID"}}, true}, {"ByNome", {{"NOME"}}}, {"ByNomeDesc", {{"NOME", true}}}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        // Shuffled, so that the index order is the engine's and not the insertion order.
        std::vector<std::u16string> names(std::begin(kNames), std::end(kNames));
        // A fixed seed keeps the shuffled order, and so any failure, the same on every run.
        std::shuffle(names.begin(), names.end(), std::mt19937(20));
        std::vector<std::vector<jet::FieldValue>> rows;
        for (int round = 0; round < 8; ++round) // enough rows for more than one index page
            for (const auto& n : names)
                rows.push_back({{"NOME", n}});
        // All 280 rows go in through one call, and only NOME is given.
        const jet::Status st = jet::insertRows(*db, "NOMI", rows);
        ASSERT_TRUE(st.isOk()) << st.toString();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(NamesThroughAnIndex, EveryRowIsFoundThroughTheIndexByItsAccessKey)
{
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::open(path_, jet::OpenOptions{}, &db).isOk());
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition("NOMI", &def).isOk());
    std::unique_ptr<jet::Table> table;
    ASSERT_TRUE(db->openTable("NOMI", &table).isOk());
    // Maps row id (page, row) to the stored name, so an index entry's row id leads back to the
    // value its key must encode.
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::u16string> rows;
    jet::RowCursor c = table->scan();
    bool has = false;
    while (c.next(&has).isOk() && has)
        rows[{c.rowId().page, c.rowId().row}] = std::get<std::u16string>(c.values()[1]);
    // The scan must see eight copies of 35 names, 280 rows.
    ASSERT_EQ(rows.size(), 8 * std::size(kNames));

    int checked = 0;
    // Only indexes whose single column is NOME are checked, so PrimaryKey is skipped; checked must
    // reach 2 below.
    for (const auto& ri : def.realIndexes) {
        if (ri.columns.size() != 1 || ri.columns[0].name != "NOME")
            continue;
        const bool desc = ri.columns[0].descending;
        // The descending flag goes into the key computation, so the descending index is checked
        // against keys built the same way.
        const std::vector<jet::IndexKeyColumn> cols = {{jet::ColumnType::Text, desc}};
        const auto entries = indexpages::leafEntries(*db, ri.firstPage);
        // Every index holds one entry per row.
        ASSERT_EQ(entries.size(), rows.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            const std::u16string& value = rows.at({e.row.page, e.row.row});
            EXPECT_EQ(e.key, jet::indexKey(cols, std::vector<jet::Value>{value})) << i;
            if (i > 0) {
                // Equal keys are kept in row order.
                const auto& p = entries[i - 1];
                EXPECT_TRUE(p.key < e.key ||
                            (p.key == e.key && std::pair(p.row.page, p.row.row) < std::pair(e.row.page, e.row.row)))
                    << i;
            }
        }
        // The search: the first entry not below the key, then along the entries of that key.
        for (const auto& name : kNames) {
            const auto key = jet::indexKey(cols, std::vector<jet::Value>{name});
            // lower_bound is valid here because the entries were just shown to be sorted by key.
            auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                       [](const indexpages::Entry& e, const auto& k) { return e.key < k; });
            int found = 0;
            for (; it != entries.end() && it->key == key; ++it)
                found += rows.at({it->row.page, it->row.row}) == name;
            EXPECT_EQ(found, 8) << jet::toUtf8(name);
        }
        ++checked;
    }
    EXPECT_EQ(checked, 2);

    // ORDER BY gives the ascending index's order of keys.
    jet::sql::Result r;
    ASSERT_TRUE(jet::sql::execute(*db, "SELECT NOME FROM NOMI ORDER BY NOME", &r).isOk());
    ASSERT_EQ(r.rows.size(), rows.size());
    // ORDER BY follows the collation's sort keys: neighbours may be equal but never decrease.
    for (std::size_t i = 1; i < r.rows.size(); ++i)
        EXPECT_LE(jet::collation::sortKey(std::get<std::u16string>(r.rows[i - 1][0])),
                  jet::collation::sortKey(std::get<std::u16string>(r.rows[i][0])));
}

TEST_F(NamesThroughAnIndex, ALoneSurrogateHalfIsRefusedBeforeAnythingIsWritten)
{
    // The file's bytes before the attempt, compared at the end to show that nothing reached the
    // file.
    const std::vector<std::uint8_t> before = [&] {
        std::ifstream f(path_, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    }();
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::open(path_, jet::OpenOptions{false, {}}, &db).isOk());
    // The name ends in 0xDC00, a low surrogate with no high half before it.
    const jet::Status st = jet::insertRow(*db, "NOMI", {{"NOME", std::u16string(u"Łukasz ") + char16_t{0xDC00}}});
    EXPECT_FALSE(st.isOk());
    EXPECT_NE(st.toString().find("U+DC00"), std::string::npos) << st.toString();
    EXPECT_NE(st.toString().find("ByNome"), std::string::npos) << st.toString();
    // No '?' in the message means the bad character is not shown replaced.
    EXPECT_EQ(st.toString().find('?'), std::string::npos) << st.toString();
    // Resetting the handle closes the database before the file is read again.
    db.reset();
    std::ifstream f(path_, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {}), before);
}

} // namespace
