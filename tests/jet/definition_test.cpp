// Catalog and table definitions: columns, DAO codes, indexes, multi-page definitions, deleted columns.
#include "jet_test_util.h"

#include "catalog/table_def.h"
#include "file/page_file.h"

#include <test_paths.h>

#include <jet/database.h>

#include <gtest/gtest.h>

namespace {

// Opens a fixture with default options. A failed open is reported with EXPECT, not ASSERT, because
// gtest's ASSERT macros only work in functions returning void. The caller then gets a null pointer
// and must check it itself.
std::unique_ptr<jet::Database> openFixture(const std::string& path)
{
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions opt;
    const jet::Status st = jet::Database::open(path, opt, &db);
    EXPECT_TRUE(st) << st.toString();
    return db;
}

// Returns the parsed definition of a table, or a default-constructed TableDef if tableDefinition
// fails; the failure is recorded with its status text and the test goes on with an empty
// definition.
jet::TableDef definition(jet::Database& db, const std::string& table)
{
    jet::TableDef def;
    const jet::Status st = db.tableDefinition(table, &def);
    EXPECT_TRUE(st) << st.toString();
    return def;
}

} // namespace

TEST(JetCatalog, UserTablesInCatalogOrderSystemTablesHidden)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    // tableNames lists only the user tables, in the order the catalog holds them, while catalog()
    // also yields the system entries checked below.
    EXPECT_EQ(db->tableNames(), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
    bool sawSystem = false;
    for (const auto& e : db->catalog())
        if (e.name == "MSysObjects") {
            sawSystem = true;
            EXPECT_TRUE(e.system);
            EXPECT_EQ(e.definitionPage, 2u);
        }
    EXPECT_TRUE(sawSystem);
}

TEST(JetCatalog, LookupIgnoresCaseAndMissingTablesAreNotFound)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    std::unique_ptr<jet::Table> t;
    // Lookup ignores case, but name() gives back the spelling stored in the catalog.
    ASSERT_TRUE(db->openTable("tAbLe1", &t));
    EXPECT_EQ(t->name(), "Table1");
    EXPECT_NE(db->findTable("msysobjects"), nullptr);
    // A missing table gives NotFound with the NoSuchTable error, the requested name as first
    // subject, and that name inside the message.
    const jet::Status st = db->openTable("NoSuchTable", &t);
    EXPECT_EQ(st.code(), jet::Status::Code::NotFound);
    EXPECT_EQ(st.error(), jet::Status::Error::NoSuchTable);
    EXPECT_EQ(st.subject(0), "NoSuchTable");
    EXPECT_NE(st.message().find("NoSuchTable"), std::string::npos);
}

TEST(JetDefinition, ColumnsWithDaoTypesSizesAndAttributes)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    const jet::TableDef def = definition(*db, "Table1");
    struct Want {
        const char* name;
        int daoType, daoSize, attributes;
    };
    // The expected DAO type, size and attribute codes for each column, in definition order; the
    // array length also fixes the column count checked next.
    const Want want[] = {
        {"A", 10, 50, 34}, {"B", 10, 100, 34}, {"C", 2, 1, 33}, {"D", 3, 2, 33}, {"E", 4, 4, 33},
        {"F", 7, 8, 33},   {"G", 8, 8, 33},    {"H", 5, 8, 33}, {"I", 1, 1, 33},
    };
    ASSERT_EQ(def.columns.size(), std::size(want));
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const auto& c = def.columns[i];
        EXPECT_EQ(c.name, want[i].name);
        // For every column of this table, ordinal must equal its position in def.columns.
        EXPECT_EQ(c.ordinal, int(i));
        EXPECT_EQ(c.daoType(), want[i].daoType) << c.name;
        EXPECT_EQ(c.daoSize(), want[i].daoSize) << c.name;
        EXPECT_EQ(c.daoAttributes(), want[i].attributes) << c.name;
    }
    // rowCount is taken from the stored definition, not from a scan.
    EXPECT_EQ(def.rowCount, 2u);

    const jet::TableDef t3 = definition(*db, "Table3");
    ASSERT_GE(t3.columns.size(), 1u);
    EXPECT_TRUE(t3.columns[0].isAutoNumber());
    // The autonumber column's attributes must be exactly these two flags together, with no other
    // bit set.
    EXPECT_EQ(t3.columns[0].daoAttributes(), jet::dbFixedField | jet::dbAutoIncrField);
}

TEST(JetDefinition, RequiredComesFromTheColumnProperties)
{
    KORVALIS_REQUIRE_FIXTURE(path, "fixedTextTestV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    const jet::TableDef def = definition(*db, "users");
    ASSERT_EQ(def.columns.size(), 10u);
    // Every column of users is marked required through its column properties, while no column of
    // Table1 below is.
    for (const auto& c : def.columns)
        EXPECT_TRUE(c.required) << c.name;
    // column() finds names regardless of case, as the two spellings of the same column show.
    EXPECT_TRUE(def.column("C_FLAG_")->isFixed()); // fixed-length text
    EXPECT_EQ(def.column("c_flag_")->daoSize(), 1);

    KORVALIS_REQUIRE_FIXTURE(other, "testV2000.mdb");
    auto db2 = openFixture(other);
    for (const auto& c : definition(*db2, "Table1").columns)
        EXPECT_FALSE(c.required) << c.name;
}

TEST(JetDefinition, DefinitionOverSeveralPages)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    const jet::TableDef def = definition(*db, "Table2");
    // 89 columns named column1 to column89, in order; the check below shows that this definition
    // takes more than one page.
    ASSERT_EQ(def.columns.size(), 89u);
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        EXPECT_EQ(def.columns[i].name, "column" + std::to_string(i + 1));
    std::vector<std::uint8_t> page;
    ASSERT_TRUE(db->readPage(def.definitionPage, &page));
    // Offset 4 of the first definition page holds the next page of the definition chain, and a
    // nonzero value means the definition continues elsewhere.
    EXPECT_NE(jettest::le32(page, 4), 0u) << "expected a continuation page";
}

TEST(JetDefinition, DeletedColumnsLeaveGapsInColumnNumbers)
{
    KORVALIS_REQUIRE_FIXTURE(path, "delColTestV2000.mdb");
    auto db = openFixture(path);
    ASSERT_TRUE(db);
    const jet::TableDef def = definition(*db, "Table1");
    std::vector<std::string> names;
    bool gap = false;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        names.push_back(def.columns[i].name);
        // number keeps the value the column had when it was created, so after deletions it no
        // longer matches the position; for example, number 3 at position 2 sets gap, and once true
        // gap stays true.
        gap = gap || def.columns[i].number != i;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"id", "id2", "data", "data2"}));
    EXPECT_TRUE(gap);
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable("Table1", &t));
    std::vector<std::vector<jet::Value>> rows;
    // Rows still decode with the gaps, and both stored rows come back.
    ASSERT_TRUE(t->readAll(&rows));
    ASSERT_EQ(rows.size(), 2u);
}

TEST(JetDefinition, IndexesWithFlagsColumnsAndOrder)
{
    KORVALIS_REQUIRE_FIXTURE(idx, "indexTestV2000.mdb");
    KORVALIS_REQUIRE_FIXTURE(comp, "compIndexTestV2000.mdb");
    KORVALIS_REQUIRE_FIXTURE(props, "testIndexPropertiesV2000.mdb");
    {
        auto db = openFixture(idx);
        const jet::TableDef def = definition(*db, "Table1");
        // Index names are found regardless of case.
        const jet::IndexDef* pk = def.index("primarykey");
        ASSERT_NE(pk, nullptr);
        // The primary key must have primary, unique and required set, and none of foreign,
        // ignoreNulls or clustered.
        EXPECT_TRUE(pk->primary && pk->unique && pk->required);
        EXPECT_FALSE(pk->foreign || pk->ignoreNulls || pk->clustered);
        ASSERT_EQ(pk->columns.size(), 1u);
        EXPECT_EQ(pk->columns[0].name, "id");
        // The foreign-key index from the relationship between the two tables covers otherfk1 only.
        const jet::IndexDef* fk = def.index("Table2Table1");
        ASSERT_NE(fk, nullptr);
        EXPECT_TRUE(fk->foreign);
        EXPECT_FALSE(fk->primary);
        ASSERT_EQ(fk->columns.size(), 1u);
        EXPECT_EQ(fk->columns[0].name, "otherfk1");
    }
    {
        auto db = openFixture(comp);
        const jet::TableDef def = definition(*db, "Table1");
        ASSERT_EQ(def.indexes.size(), 1u);
        ASSERT_EQ(def.indexes[0].columns.size(), 1u);
        // A single-column, descending, non-unique index. Its root page is taken from realIndexes,
        // which holds the on-page index data behind def.indexes.
        EXPECT_TRUE(def.indexes[0].columns[0].descending);
        EXPECT_FALSE(def.indexes[0].unique);
        // The index root page is a real index page (node or leaf).
        std::vector<std::uint8_t> page;
        ASSERT_TRUE(db->readPage(def.realIndexes[0].firstPage, &page));
        EXPECT_TRUE(page[0] == 0x03 || page[0] == 0x04);
    }
    {
        auto db = openFixture(props);
        const jet::TableDef def = definition(*db, "TableIgnoreNulls1");
        const jet::IndexDef* data = def.index("DataIndex");
        ASSERT_NE(data, nullptr);
        // ignoreNulls is read from the index properties and comes without unique, primary or
        // required.
        EXPECT_TRUE(data->ignoreNulls);
        EXPECT_FALSE(data->unique || data->primary || data->required);
    }
}

// The write side rewrites definitions: parse and serialize must give the bytes back.
TEST(JetDefinition, SerializesBackToTheSameBytes)
{
    // For each fixture, every catalog entry, system tables included, is read raw, parsed and
    // serialized again.
    for (const char* name : {"testV2000.mdb", "test2V2000.mdb", "indexTestV2000.mdb", "delColTestV2000.mdb",
                             "testIndexPropertiesV2000.mdb", "fixedNumericTestV2000.mdb", "queryTestV2000.mdb"}) {
        KORVALIS_REQUIRE_FIXTURE(path, name);
        auto db = openFixture(path);
        ASSERT_TRUE(db);
        std::shared_ptr<jet::PageFile> file;
        ASSERT_TRUE(jet::PageFile::open(path, false, &file));
        for (const auto& entry : db->catalog()) {
            const std::vector<std::uint8_t> stored = jet::readDefinitionBytes(*file, entry.definitionPage);
            const jet::TableDef def = jet::parseTableDef(stored, entry.definitionPage);
            const std::vector<std::uint8_t> again = jet::serializeTableDef(def);
            // The serialized copy may be shorter than the stored chain but never longer, which
            // also keeps the comparison below inside stored.
            ASSERT_LE(again.size(), stored.size()) << name << " " << entry.name;
            // Header fields that describe the page chain differ; everything after them must match.
            EXPECT_TRUE(std::equal(again.begin() + 12, again.end(), stored.begin() + 12)) << name << " " << entry.name;
            // Bytes 0 to 7 are not compared. Bytes 8 to 11, the length, must match as a 32-bit
            // value, and every byte from 12 to the end of the copy must match.
            EXPECT_EQ(jettest::le32(again, 8), jettest::le32(stored, 8)) << name << " " << entry.name << " length";
        }
    }
}
