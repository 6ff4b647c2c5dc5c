// Keys Access wrote into the fixtures' indexes against our encoding of the rows they point at.
#include <gtest/gtest.h>

#include <jet/collation.h>
#include <jet/index_key.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "fixture_reader.h"
#include "test_paths.h"

namespace {

std::string hex(const std::vector<std::uint8_t>& b) {
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

std::string show(const jet::Value& v) {
    if (const auto* s = std::get_if<std::u16string>(&v)) {
        std::string o = "'";
        for (char16_t c : *s) {
            if (c >= 0x20 && c < 0x7F) o.push_back(static_cast<char>(c));
            else {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
                o += buf;
            }
        }
        return o + "'";
    }
    if (jet::isNull(v)) return "null";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    return "(value)";
}

struct Tally {
    std::size_t entries = 0, textEntries = 0, refused = 0, indexes = 0;
    std::map<jet::ColumnType, std::size_t> byType;
    std::vector<std::string> mismatches;
};

void checkFile(const std::string& path, Tally& t) {
    fixture::File f(path);
    for (const auto& [name, page] : f.tables()) {
        const fixture::TableDef def = f.tableDef(name, page);
        for (std::size_t ix = 0; ix < def.indexes.size(); ++ix) {
            const auto& index = def.indexes[ix];
            std::vector<jet::IndexKeyColumn> cols;
            std::vector<std::size_t> pos;
            bool text = false;
            for (const auto& c : index.columns) {
                const fixture::Column* col = def.byNumber(c.number);
                ASSERT_NE(col, nullptr) << path << " " << name << " index " << ix;
                cols.push_back({col->type, c.descending});
                pos.push_back(static_cast<std::size_t>(col - def.columns.data()));
                text = text || col->type == jet::ColumnType::Text;
            }
            ++t.indexes;
            for (const auto& e : f.leafEntries(index)) {
                const auto row = f.row(def, e.page, e.row);
                std::vector<jet::Value> vals;
                for (auto p : pos) vals.push_back(row[p]);
                ++t.entries;
                if (text) ++t.textEntries;
                for (const auto& c : cols) ++t.byType[c.type];
                std::vector<std::uint8_t> ours;
                try {
                    ours = jet::indexKey(cols, vals);
                } catch (const jet::collation::CollationError& err) {
                    // Only characters beyond U+00FF may be refused.
                    ++t.refused;
                    if (err.character() <= 0xFF) t.mismatches.push_back(std::string("refused: ") + err.what());
                    continue;
                }
                if (ours != e.key) {
                    std::ostringstream os;
                    os << path.substr(path.rfind('/') + 1) << " " << name << " index " << ix << " values";
                    for (const auto& v : vals) os << " " << show(v);
                    os << "\n  Access: " << hex(e.key) << "\n  ours:   " << hex(ours);
                    t.mismatches.push_back(os.str());
                }
            }
        }
    }
}

TEST(FixtureIndexKeys, EveryAccessBuiltEntryMatchesOurEncoding) {
    const char* files[] = {"testV2000.mdb", "test2V2000.mdb", "compIndexTestV2000.mdb", "bigIndexTestV2000.mdb",
                           "indexTestV2000.mdb", "indexCursorTestV2000.mdb", "testIndexPropertiesV2000.mdb",
                           "fixedTextTestV2000.mdb", "queryTestV2000.mdb", "delTestV2000.mdb",
                           "delColTestV2000.mdb", "overflowTestV2000.mdb", "testPromotionV2000.mdb",
                           "emptyAccess2000.mdb", "emptyJet4.mdb", "adox_jet4.mdb", "noPasswordV2000.mdb",
                           // Access 2003, same format and order: one text index holds every
                           // character from U+0001 to U+00FF, and a few beyond (refused).
                           "testUnicodeCompV2003.mdb"};
    Tally t;
    std::size_t found = 0;
    for (const char* name : files) {
        const std::string path = testsupport::fixturePath(name);
        if (path.empty()) continue;
        ++found;
        SCOPED_TRACE(name);
        checkFile(path, t);
    }
    if (found == 0) GTEST_SKIP() << "no fixtures found in " KORVALIS_FIXTURES_DIR;
    std::string first;
    for (std::size_t i = 0; i < t.mismatches.size() && i < 20; ++i) first += t.mismatches[i] + "\n";
    EXPECT_TRUE(t.mismatches.empty()) << t.mismatches.size() << " of " << t.entries << " entries differ:\n" << first;
    std::printf("checked %zu entries (%zu with text) in %zu indexes of %zu files; refused %zu\n", t.entries,
                t.textEntries, t.indexes, found, t.refused);
    for (const auto& [type, n] : t.byType) std::printf("  column type 0x%02X: %zu key parts\n", static_cast<unsigned>(type), n);
}

// Indexes whose kinds of key matter most, found by table and column types, each fully matched.
struct NamedIndex {
    const char* file;
    const char* table;
    std::vector<jet::IndexKeyColumn> columns;
    std::size_t minEntries;
};

class FixtureIndex : public ::testing::TestWithParam<NamedIndex> {};

TEST_P(FixtureIndex, EntriesMatch) {
    const NamedIndex& c = GetParam();
    KORVALIS_REQUIRE_FIXTURE(path, c.file);
    fixture::File f(path);
    bool seen = false;
    for (const auto& [name, page] : f.tables()) {
        if (name != c.table) continue;
        const auto def = f.tableDef(name, page);
        for (const auto& index : def.indexes) {
            std::vector<jet::IndexKeyColumn> cols;
            std::vector<std::size_t> pos;
            for (const auto& ic : index.columns) {
                const auto* col = def.byNumber(ic.number);
                cols.push_back({col->type, ic.descending});
                pos.push_back(static_cast<std::size_t>(col - def.columns.data()));
            }
            const bool same = cols.size() == c.columns.size() &&
                              std::equal(cols.begin(), cols.end(), c.columns.begin(), [](const auto& a, const auto& b) {
                                  return a.type == b.type && a.descending == b.descending;
                              });
            if (!same) continue;
            seen = true;
            const auto entries = f.leafEntries(index);
            EXPECT_GE(entries.size(), c.minEntries);
            for (const auto& e : entries) {
                const auto row = f.row(def, e.page, e.row);
                std::vector<jet::Value> vals;
                for (auto p : pos) vals.push_back(row[p]);
                EXPECT_EQ(hex(jet::indexKey(cols, vals)), hex(e.key));
            }
        }
    }
    EXPECT_TRUE(seen) << "no such index in " << c.file;
}

using T = jet::ColumnType;
INSTANTIATE_TEST_SUITE_P(
    Access, FixtureIndex,
    ::testing::Values(
        NamedIndex{"compIndexTestV2000.mdb", "Table1", {{T::Long, true}}, 512},             // descending, 3 levels
        NamedIndex{"testV2000.mdb", "Table1", {{T::Text, false}}, 2},                       // text key and text index
        NamedIndex{"testV2000.mdb", "MSysObjects", {{T::Long, false}, {T::Text, false}}, 20},
        NamedIndex{"fixedTextTestV2000.mdb", "users", {{T::DateTime, false}}, 2},
        NamedIndex{"queryTestV2000.mdb", "MSysQueries", {{T::Long, false}, {T::Byte, false}, {T::Binary, false}}, 82},
        NamedIndex{"testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", {{T::Text, false}, {T::Long, false}}, 10},
        NamedIndex{"test2V2000.mdb", "MSP_PROJECTS", {{T::Text, false}}, 1}));

} // namespace
