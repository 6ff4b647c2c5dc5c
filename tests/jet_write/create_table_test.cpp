// New tables in copies of real files: every column kind and index kind, rows added afterwards,
// structure copies of the fixtures' tables, and the refusals.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/writer.h>

#include <random>

#include "test_paths.h"
#include "write_helpers.h"

namespace {

using jet::ColumnType;
using jet::FieldValue;
using jet::Value;

// One column of each kind, plus five indexes: a primary key, a descending one with ignore-nulls,
// and two multi-column keys.
jet::TableSpec documentTable(const std::string& name)
{
    jet::TableSpec t;
    t.name = name;
    // Column fields read name, type, size, autonumber, required. For Cifra the last two values are
    // precision 12 and scale 2, as the read-back checks.
    t.columns = {
        {"ID", ColumnType::Long, 0, true, false},
        {"Titolo", ColumnType::Text, 120, false, true},
        {"Quando", ColumnType::DateTime},
        {"Attivo", ColumnType::Boolean},
        {"Piccolo", ColumnType::Byte},
        {"Medio", ColumnType::Integer},
        {"Importo", ColumnType::Currency},
        {"Singolo", ColumnType::Single},
        {"Doppio", ColumnType::Double},
        {"Note", ColumnType::Memo},
        {"Dati", ColumnType::Ole},
        {"Impronta", ColumnType::Binary, 16},
        {"Chiave", ColumnType::Guid},
        {"Cifra", ColumnType::Numeric, 0, false, false, true, 12, 2},
        {"Protocollo", ColumnType::Long},
    };
    // Index fields read name, columns (each with a descending flag) and primary. ByWhen's final
    // true comes back as ignoreNulls.
    t.indexes = {
        {"PrimaryKey", {{"ID"}}, true},
        {"ByTitolo", {{"Titolo"}}},
        {"ByWhen", {{"Quando", true}}, false, false, true},
        {"ByProt", {{"Protocollo"}, {"Titolo", true}}},
        {"ByKey", {{"Chiave"}, {"Impronta"}}},
    };
    return t;
}

// Values are drawn from the caller's generator in the order written, since a braced list evaluates
// left to right. A fixed seed therefore gives the same rows on every run.
std::vector<FieldValue> documentRow(int i, std::mt19937& rng)
{
    const std::u16string words[] = {u"fattura", u"città", u"Perché", u"registro IVA", u"NOTA", u"più", u"élite"};
    jet::Guid g;
    for (auto& b : g.bytes)
        b = std::uint8_t(rng());
    jet::Numeric n;
    // Only the lowest magnitude word is set, below 100000000. With scale 2 the value stays under
    // 1000000, within precision 12; e.g. 12345 is 123.45.
    n.magnitude = {std::uint32_t(rng() % 100000000), 0, 0};
    n.scale = 2;
    n.negative = rng() % 2;
    std::vector<FieldValue> v = {
        {"Titolo", words[rng() % 7] + u" " + std::u16string(std::size_t(rng() % 5), u'x') + char16_t(u'0' + i % 10)},
        {"Quando", jet::DateTime{36000.0 + double(rng() % 5000) + 0.25}},
        {"Attivo", bool(rng() % 2)},
        {"Piccolo", std::int64_t(rng() % 256)},
        {"Medio", std::int64_t(int(rng() % 65536) - 32768)},
        {"Importo", jet::Currency{std::int64_t(rng() % 1000000000) - 500000000}},
        {"Singolo", float(rng() % 1000) / 8.0f},
        {"Doppio", double(rng()) / 3.0},
        {"Note", i % 3 == 0 ? Value() : Value(std::u16string(std::size_t(rng() % 400), u'n'))},
        {"Dati", i % 4 == 0 ? Value(jet::Bytes(std::size_t(rng() % 9000), std::uint8_t(i))) : Value()},
        {"Impronta", jet::Bytes(16, std::uint8_t(rng()))},
        {"Chiave", g},
        {"Cifra", n},
        {"Protocollo", i % 5 == 0 ? Value() : Value(std::int64_t(rng() % 50))},
    };
    // v[1] is Quando, so rows 3, 10, 17, ... leave it null.
    if (i % 7 == 3)
        v[1].value = Value(); // ignore-nulls index leaves it out
    return v;
}

class CreateIn : public ::testing::TestWithParam<const char*> {};

TEST_P(CreateIn, DocumentTableTakesRowsAndStaysConsistent)
{
    jwtest::Scratch s;
    // Each fixture is copied into scratch space; an empty path means it was not found.
    const std::string path = s.copyFixture(GetParam());
    if (path.empty())
        GTEST_SKIP() << "fixture " << GetParam() << " not found";
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        const jet::Status st = jet::createTable(*db, documentTable("Documenti"));
        ASSERT_TRUE(st.isOk()) << st.toString();
        const auto names = db->tableNames();
        EXPECT_NE(std::find(names.begin(), names.end(), "Documenti"), names.end());
        std::mt19937 rng(7);
        std::int64_t lastId = 0;
        // The 400 inserts must return autonumbers 1 to 400 in order, with none skipped.
        for (int i = 0; i < 400; ++i) {
            jet::InsertResult r;
            const jet::Status ins = jet::insertRow(*db, "Documenti", documentRow(i, rng), &r);
            ASSERT_TRUE(ins.isOk()) << i << ": " << ins.toString();
            ASSERT_TRUE(r.autoNumber);
            EXPECT_EQ(*r.autoNumber, lastId + 1);
            lastId = *r.autoNumber;
        }
        // A required column refuses a null.
        EXPECT_FALSE(jet::insertRow(*db, "Documenti", {{"Quando", jet::DateTime{1.0}}}).isOk());
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    auto ro = jwtest::openRo(path);
    jet::TableDef def;
    ASSERT_TRUE(ro->tableDefinition("Documenti", &def).isOk());
    // The refused insert above left the count at 400.
    EXPECT_EQ(def.rowCount, 400u);
    ASSERT_EQ(def.columns.size(), 15u);
    EXPECT_TRUE(def.columns[1].required);
    EXPECT_TRUE(def.columns[0].isAutoNumber());
    EXPECT_EQ(def.columns[13].precision, 12);
    EXPECT_EQ(def.columns[13].scale, 2);
    ASSERT_EQ(def.indexes.size(), 5u);
    // The entries are kept in the order of their names, as Access keeps them.
    ASSERT_NE(def.index("PrimaryKey"), nullptr);
    ASSERT_NE(def.index("ByWhen"), nullptr);
    ASSERT_NE(def.index("ByProt"), nullptr);
    // By name the order is ByKey, ByProt, ByTitolo, ByWhen, PrimaryKey, so ByKey comes first.
    EXPECT_EQ(def.indexes[0].name, "ByKey");
    EXPECT_TRUE(def.index("PrimaryKey")->primary);
    EXPECT_TRUE(def.index("ByWhen")->columns[0].descending);
    EXPECT_TRUE(def.index("ByWhen")->ignoreNulls);
    EXPECT_FALSE(def.index("ByProt")->unique);
    // mdb-schema reads the new definition.
    if (jwtest::haveCommand("mdb-schema")) {
        int st = 0;
        const std::string schema = jwtest::run("mdb-schema -T Documenti '" + path + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << schema;
        EXPECT_NE(schema.find("[Titolo]"), std::string::npos) << schema;
        EXPECT_NE(schema.find("[Cifra]"), std::string::npos) << schema;
    }
    if (jwtest::haveCommand("mdb-count")) {
        int st = 0;
        EXPECT_EQ(jwtest::run("mdb-count '" + path + "' Documenti", &st), "400\n");
    }
    jwtest::expectOraclesAgree(path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CreateIn, ::testing::Values("adox_jet4.mdb", "testV2000.mdb", "emptyAccess2000.mdb"),
                         [](const auto& paramInfo) {
                             std::string n = paramInfo.param;
                             return n.substr(0, n.find('.'));
                         });

TEST(CreateTable, RefusalsLeaveTheFileByteIdentical)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    // Each case is the valid document spec with one edit that must make createTable refuse it.
    auto bad = [](auto edit) {
        jet::TableSpec t = documentTable("Nuova");
        edit(t);
        return t;
    };
    const std::vector<std::pair<const char*, jet::TableSpec>> cases = {
        {"name in use", bad([](jet::TableSpec& t) { t.name = "TABLE1"; })},
        {"system name in use", bad([](jet::TableSpec& t) { t.name = "MSysObjects"; })},
        {"bad name", bad([](jet::TableSpec& t) { t.name = "a.b"; })},
        {"duplicate column", bad([](jet::TableSpec& t) { t.columns[2].name = "titolo"; })},
        {"index on missing column", bad([](jet::TableSpec& t) { t.indexes[1].columns[0].name = "Nessuno"; })},
        {"memo in an index", bad([](jet::TableSpec& t) { t.indexes[1].columns[0].name = "Note"; })},
        {"text too long", bad([](jet::TableSpec& t) { t.columns[1].size = 256; })},
        {"two primary keys", bad([](jet::TableSpec& t) { t.indexes[1].primary = true; })},
        {"autonumber text", bad([](jet::TableSpec& t) { t.columns[1].autoNumber = true; })},
    };
    // Taken before the writable open, so opening must not change the bytes either.
    const auto before = jwtest::fileBytes(path);
    auto db = jwtest::openRw(path);
    for (const auto& [what, spec] : cases) {
        EXPECT_FALSE(jet::createTable(*db, spec).isOk()) << what;
        // Compared after every refusal, so any partial write by a refused call shows up.
        EXPECT_EQ(jwtest::fileBytes(path), before) << what;
    }
}

// The structure copy: every table of the fixtures gets a twin with the same fields and
// non-foreign indexes, which then takes the source's rows.
class CopyStructure : public ::testing::TestWithParam<const char*> {};

TEST_P(CopyStructure, TwinTablesMatchTheirSources)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture(GetParam());
    if (path.empty())
        GTEST_SKIP() << "fixture " << GetParam() << " not found";
    auto db = jwtest::openRw(path);
    ASSERT_TRUE(db);
    const auto tables = db->tableNames();
    int n = 0;
    for (const auto& name : tables) {
        jet::TableSpec spec;
        ASSERT_TRUE(jet::tableSpec(*db, name, &spec, false).isOk());
        // Copies are named Copia1, Copia2, ... in the order of tableNames.
        spec.name = "Copia" + std::to_string(++n);
        const jet::Status st = jet::createTable(*db, spec);
        // A refused copy must fail as Unsupported; the loop then moves on to the next table.
        if (!st.isOk()) {
            // Only features this engine refuses outright may stop a copy.
            EXPECT_EQ(st.code(), jet::Status::Code::Unsupported) << name << ": " << st.toString();
            continue;
        }
        jet::TableDef src, dst;
        ASSERT_TRUE(db->tableDefinition(name, &src).isOk());
        ASSERT_TRUE(db->tableDefinition(spec.name, &dst).isOk());
        ASSERT_EQ(src.columns.size(), dst.columns.size()) << name;
        for (std::size_t i = 0; i < src.columns.size(); ++i) {
            EXPECT_EQ(src.columns[i].name, dst.columns[i].name);
            // Columns must match position by position in name, type, size, required flag and
            // autonumber.
            EXPECT_EQ(src.columns[i].daoType(), dst.columns[i].daoType()) << src.columns[i].name;
            EXPECT_EQ(src.columns[i].daoSize(), dst.columns[i].daoSize()) << src.columns[i].name;
            EXPECT_EQ(src.columns[i].required, dst.columns[i].required) << src.columns[i].name;
            EXPECT_EQ(src.columns[i].isAutoNumber(), dst.columns[i].isAutoNumber()) << src.columns[i].name;
        }
        std::size_t nonForeign = 0;
        for (const auto& ix : src.indexes)
            if (!ix.foreign) {
                ++nonForeign;
                const jet::IndexDef* copy = dst.index(ix.name);
                ASSERT_NE(copy, nullptr) << ix.name;
                EXPECT_EQ(copy->primary, ix.primary);
                EXPECT_EQ(copy->unique, ix.unique);
                ASSERT_EQ(copy->columns.size(), ix.columns.size());
                for (std::size_t k = 0; k < ix.columns.size(); ++k) {
                    EXPECT_EQ(copy->columns[k].name, ix.columns[k].name);
                    // Every copied index column is ascending, whatever the source's order.
                    EXPECT_FALSE(copy->columns[k].descending);
                }
            }
        // The copy has exactly the non-foreign indexes and starts empty.
        EXPECT_EQ(dst.indexes.size(), nonForeign);
        EXPECT_EQ(dst.rowCount, 0u);
        // The source's rows go into the copy (autonumbers are assigned anew).
        std::unique_ptr<jet::Table> t;
        ASSERT_TRUE(db->openTable(name, &t).isOk());
        std::vector<std::vector<Value>> rows;
        ASSERT_TRUE(t->readAll(&rows).isOk());
        for (const auto& r : rows) {
            std::vector<FieldValue> v;
            // Autonumber columns are left out so the copy assigns its own values.
            for (std::size_t i = 0; i < r.size(); ++i)
                if (!src.columns[i].isAutoNumber())
                    v.push_back({src.columns[i].name, r[i]});
            const jet::Status ins = jet::insertRow(*db, spec.name, v);
            // An insert may be refused, but never with Corrupt.
            if (!ins.isOk()) {
                EXPECT_NE(ins.code(), jet::Status::Code::Corrupt) << ins.toString();
            }
        }
    }
    // Closes the writable handle before the check and the readers.
    db.reset();
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CopyStructure,
                         ::testing::Values("testV2000.mdb", "test2V2000.mdb", "indexTestV2000.mdb",
                                           "fixedTextTestV2000.mdb", "testIndexPropertiesV2000.mdb",
                                           "fixedNumericTestV2000.mdb"),
                         [](const auto& paramInfo) {
                             std::string n = paramInfo.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
