// A new table's definition is written by the same serializer that rewrites existing ones: read
// back and serialized again it gives the same bytes, its length field counts as Access's does
// (the whole definition), and a definition longer than a page continues on further
// pages.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/writer.h>

#include "catalog/table_def.h"
#include "file/page_file.h"
#include "jet_test_util.h"
#include "write_helpers.h"

namespace {

TEST(CreateDefinition, ReadsBackAndSerializesToTheSameBytes)
{
    jwtest::Scratch s;
    const std::string path = s.path("definizioni.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    jet::TableSpec small;
    small.name = "Piccola";
    small.columns = {{"ID", jet::ColumnType::Long, 0, true}, {"Nome", jet::ColumnType::Text, 40, false, true},
                     {"Nota", jet::ColumnType::Memo},        {"Importo", jet::ColumnType::Numeric},
                     {"Foto", jet::ColumnType::Ole},         {"Attivo", jet::ColumnType::Boolean}};
    small.columns[3].precision = 12;
    small.columns[3].scale = 3;
    small.indexes = {{"PrimaryKey", {{"ID"}}, true}, {"Nome", {{"Nome", true}, {"ID"}}}};
    // Enough long names to need continuation pages.
    jet::TableSpec wide;
    wide.name = "Larga";
    for (int i = 0; i < 120; ++i)
        wide.columns.push_back({"Campo con un nome piuttosto lungo " + std::to_string(i), jet::ColumnType::Text, 20});
    wide.indexes = {{"Primo", {{wide.columns[0].name}}}};
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, small).isOk());
        ASSERT_TRUE(jet::createTable(*db, wide).isOk());
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    auto db = jwtest::openRo(path);
    std::shared_ptr<jet::PageFile> file;
    ASSERT_TRUE(jet::PageFile::open(path, false, &file));
    for (const char* name : {"Piccola", "Larga"}) {
        const jet::CatalogEntry* entry = db->findTable(name);
        ASSERT_NE(entry, nullptr) << name;
        const std::vector<std::uint8_t> stored = jet::readDefinitionBytes(*file, entry->definitionPage);
        const jet::TableDef def = jet::parseTableDef(stored, entry->definitionPage);
        const std::vector<std::uint8_t> again = jet::serializeTableDef(def);
        ASSERT_LE(again.size(), stored.size()) << name;
        EXPECT_TRUE(std::equal(again.begin() + 12, again.end(), stored.begin() + 12)) << name;
        EXPECT_EQ(jettest::le32(stored, 8), again.size()) << name << " length";
        // The long-value maps and the end mark are all that follows the index names.
        EXPECT_EQ(jet::DefinitionInternals::of(def).tail.size(), std::string(name) == "Piccola" ? 2 * 10 + 2u : 2u)
            << name;
    }
    jet::TableDef piccola;
    ASSERT_TRUE(db->tableDefinition("Piccola", &piccola).isOk());
    const jet::ColumnDef* amount = piccola.column("Importo");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->precision, 12);
    EXPECT_EQ(amount->scale, 3);
    jet::TableDef larga;
    ASSERT_TRUE(db->tableDefinition("Larga", &larga).isOk());
    EXPECT_EQ(larga.columns.size(), 120u);
    EXPECT_EQ(larga.columns.back().name, wide.columns.back().name);
    jwtest::expectOraclesAgree(path);
}

} // namespace
