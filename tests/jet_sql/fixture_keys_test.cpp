// Keys Access wrote into the fixtures' indexes against our encoding of the rows they point at.
#include <gtest/gtest.h>

#include <jet/collation.h>
#include <jet/database.h>
#include <jet/index_key.h>
#include <jet/status.h>
#include <jet/table.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "index_pages.h"
#include "test_paths.h"

namespace {

// Builds a space-separated dump with two uppercase hex digits per byte, so {0x7F, 0x80} gives "7F
// 80 ". The 4-byte buffer holds the two digits, the space and the terminating NUL.
std::string hex(const std::vector<std::uint8_t>& b)
{
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

std::string show(const jet::Value& v)
{
    if (const auto* s = std::get_if<std::u16string>(&v)) {
        std::string o = "'";
        for (char16_t c : *s) {
            if (c >= 0x20 && c < 0x7F)
                o.push_back(static_cast<char>(c));
            else {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
                o += buf;
            }
        }
        return o + "'";
    }
    if (jet::isNull(v))
        return "null";
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    return "(value)";
}

// Turns a failed open into an exception carrying the path and status text, so the test stops with
// the file named instead of going on with a null database.
std::unique_ptr<jet::Database> open(const std::string& path)
{
    std::unique_ptr<jet::Database> db;
    const jet::Status st = jet::Database::open(path, jet::OpenOptions{}, &db);
    if (!st)
        throw std::runtime_error(path + ": " + st.toString());
    return db;
}

// One table's rows by where they live.
std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<jet::Value>> rowsById(jet::Database& db,
                                                                                   const std::string& table)
{
    // The map key is the (page, row) pair the scan's cursor reports, and the value is that row's
    // values as the cursor returns them. checkIndex indexes into this vector with positions taken
    // from the definition's column order.
    std::unique_ptr<jet::Table> t;
    jet::Status st = db.openTable(table, &t);
    if (!st)
        throw std::runtime_error(table + ": " + st.toString());
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<jet::Value>> rows;
    jet::RowCursor c = t->scan();
    bool has = false;
    // The loop ends either on an error (st false) or at the end of the table (has false). The
    // check after the loop tells the two apart.
    while ((st = c.next(&has)) && has)
        rows[{c.rowId().page, c.rowId().row}] = c.values();
    if (!st)
        throw std::runtime_error(table + ": " + st.toString());
    return rows;
}

// Index entries point at a row's home; a row that grew may have moved on, leaving a pointer
// (flag 0x4000 in the row offset; 1 byte row, 3 bytes page) where the scan reports the new place.
std::pair<std::uint32_t, std::uint8_t> movedTo(jet::Database& db, jet::RowId id)
{
    // Follows at most four forwarding pointers. The walk stops at the first page that is
    // unreadable, too short or not type 0x01, at a row number past the page's count, at a slot
    // without the 0x4000 flag or with 0x8000 set, or at a pointer running off the page. Whatever
    // id it has reached is then returned. For example, pointer bytes 05 10 02 00 give row 5 on
    // page 0x000210 = 528.
    for (int hop = 0; hop < 4; ++hop) {
        std::vector<std::uint8_t> p;
        if (!db.readPage(id.page, &p) || p.size() < 16 || p[0] != 0x01)
            break;
        const std::size_t count = p[12] | (p[13] << 8);
        if (id.row >= count)
            break;
        const std::size_t at = 14 + 2 * std::size_t{id.row};
        const unsigned offset = p[at] | (p[at + 1] << 8);
        if (!(offset & 0x4000) || (offset & 0x8000))
            break;
        const std::size_t start = offset & 0x1FFF;
        if (start + 4 > p.size())
            break;
        id.row = p[start];
        id.page = p[start + 1] | (p[start + 2] << 8) | (static_cast<std::uint32_t>(p[start + 3]) << 16);
    }
    return {id.page, id.row};
}

// Pairs each key part's type and direction with where that column sits in def.columns. Those
// positions index the scanned value vectors, so both must follow definition order.
struct IndexShape {
    std::vector<jet::IndexKeyColumn> columns;
    std::vector<std::size_t> positions; // in the row
};

// Resolves index columns by column number, in index order, so the key parts later concatenate in
// the same order Access used. An index naming a column the definition lacks throws rather than
// being skipped.
IndexShape shapeOf(const jet::TableDef& def, const jet::RealIndex& ri)
{
    IndexShape s;
    for (const auto& ic : ri.columns) {
        const auto it = std::find_if(def.columns.begin(), def.columns.end(),
                                     [&](const jet::ColumnDef& c) { return c.number == ic.columnNumber; });
        if (it == def.columns.end())
            throw std::runtime_error("index column not in the table");
        s.columns.push_back({it->type, ic.descending});
        s.positions.push_back(static_cast<std::size_t>(it - def.columns.begin()));
    }
    return s;
}

// Running totals shared across all checked indexes. byType counts key parts per column type, not
// entries, so a two-column index adds two per entry.
struct Tally {
    std::size_t entries = 0, textEntries = 0, refused = 0, indexes = 0;
    std::map<jet::ColumnType, std::size_t> byType;
    std::vector<std::string> problems;
};

// Checks every entry of one index; returns the number of entries.
std::size_t checkIndex(jet::Database& db, const std::string& file, const jet::TableDef& def, const jet::RealIndex& ri,
                       const std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<jet::Value>>& rows, Tally& t)
{
    // Any text column marks the index for the text-entry count. Only a lone ascending text column
    // is also order-checked below.
    const IndexShape shape = shapeOf(def, ri);
    const bool text = std::any_of(shape.columns.begin(), shape.columns.end(),
                                  [](const auto& c) { return c.type == jet::ColumnType::Text; });
    ++t.indexes;
    const auto entries = indexpages::leafEntries(db, ri.firstPage);
    // One ascending text column: Access's entry order is the order ORDER BY must give.
    const bool plainText =
        shape.columns.size() == 1 && shape.columns[0].type == jet::ColumnType::Text && !shape.columns[0].descending;
    // The last non-null text value seen. A null entry does not reset it.
    std::optional<std::u16string> previous;
    for (const auto& e : entries) {
        ++t.entries;
        if (text)
            ++t.textEntries;
        for (const auto& c : shape.columns)
            ++t.byType[c.type];
        // Entries hold the row's original location, while the scan is keyed by where the row now
        // lives. Mapping through movedTo first lets forwarded rows still be found.
        const auto row = rows.find(movedTo(db, e.row));
        if (row == rows.end()) {
            t.problems.push_back(file + " " + def.name + ": entry points at no row");
            continue;
        }
        // Values are gathered in index column order, matching shape.columns, which is what
        // indexKey pairs them with.
        std::vector<jet::Value> vals;
        for (auto p : shape.positions)
            vals.push_back(row->second[p]);
        std::vector<std::uint8_t> ours;
        // Only CollationError is caught here and counted as refused. Any other exception from
        // indexKey escapes and fails the whole test.
        try {
            ours = jet::indexKey(shape.columns, vals);
        } catch (const jet::collation::CollationError& err) {
            // Access keyed it, so must we.
            ++t.refused;
            t.problems.push_back(std::string("refused: ") + err.what());
            continue;
        }
        // Keys are compared byte for byte. On a mismatch the message carries the row's values and
        // both keys in hex, one above the other.
        if (ours != e.key) {
            std::ostringstream os;
            os << file << " " << def.name << " values";
            for (const auto& v : vals)
                os << " " << show(v);
            os << "\n  Access: " << hex(e.key) << "\n  ours:   " << hex(ours);
            t.problems.push_back(os.str());
        }
        // A null after any text value counts as out of order, while nulls before the first text
        // value pass. With entries 'b' then 'a', compare('b','a') is positive and 'a' is reported.
        if (plainText) {
            const auto* cur = std::get_if<std::u16string>(&vals[0]);
            const bool out =
                (cur == nullptr && previous) || (cur && previous && jet::collation::compare(*previous, *cur) > 0);
            if (out)
                t.problems.push_back(file + " " + def.name + ": " + show(vals[0]) +
                                     " sorts before the entry ahead of it");
            if (cur)
                previous = *cur;
        }
    }
    // Returns how many entries were walked, whether or not they matched.
    return entries.size();
}

TEST(FixtureIndexKeys, EveryAccessBuiltEntryMatchesOurEncoding)
{
    // Fixtures that testsupport::fixturePath cannot locate come back as an empty path and are
    // skipped one by one. The whole test skips only when none are found.
    const char* files[] = {"testV2000.mdb", "test2V2000.mdb", "compIndexTestV2000.mdb", "bigIndexTestV2000.mdb",
                           "indexTestV2000.mdb", "indexCursorTestV2000.mdb", "testIndexPropertiesV2000.mdb",
                           "fixedTextTestV2000.mdb", "queryTestV2000.mdb", "delTestV2000.mdb", "delColTestV2000.mdb",
                           "overflowTestV2000.mdb", "testPromotionV2000.mdb", "emptyAccess2000.mdb", "emptyJet4.mdb",
                           "adox_jet4.mdb", "noPasswordV2000.mdb", "fixedNumericTestV2000.mdb",
                           // Access 2003, same format and order: one text index holds every
                           // character from U+0001 to U+00FF, and Greek, Cyrillic, kanji and kana.
                           "testUnicodeCompV2003.mdb"};
    Tally t;
    std::size_t found = 0;
    std::vector<std::string> unreadable;
    for (const char* name : files) {
        const std::string path = testsupport::fixturePath(name);
        if (path.empty())
            continue;
        ++found;
        SCOPED_TRACE(name);
        auto db = open(path);
        for (const auto& entry : db->catalog()) {
            jet::TableDef def;
            // A definition the reader cannot parse is listed and printed at the end instead of
            // failing this test.
            const jet::Status st = db->tableDefinition(entry.name, &def);
            if (!st) {
                // The reader's own tests cover this; here it only narrows what gets checked.
                unreadable.push_back(std::string(name) + " " + entry.name + ": " + st.toString());
                continue;
            }
            if (def.realIndexes.empty())
                continue;
            // Rows are read once per table and shared by all of its indexes.
            const auto rows = rowsById(*db, entry.name);
            for (const auto& ri : def.realIndexes) {
                // If def.column finds no column of that name, the index is not skipped and gets
                // checked.
                if (std::any_of(ri.columns.begin(), ri.columns.end(), [&](const jet::IndexColumn& ic) {
                        const auto* c = def.column(ic.name);
                        return c && c->type == jet::ColumnType::Numeric; // not an indexable type for us
                    }))
                    continue;
                checkIndex(*db, name, def, ri, rows, t);
            }
        }
    }
    if (found == 0)
        GTEST_SKIP() << "no fixtures found in " KORVALIS_FIXTURES_DIR;
    std::string first;
    // At most the first 20 problems go into the failure message. The full count is still reported.
    for (std::size_t i = 0; i < t.problems.size() && i < 20; ++i)
        first += t.problems[i] + "\n";
    EXPECT_TRUE(t.problems.empty()) << t.problems.size() << " of " << t.entries << " entries differ:\n" << first;
    // Guards against a run that passes only because little or no text was keyed.
    EXPECT_GT(t.textEntries, 400u);
    std::printf("checked %zu entries (%zu with text) in %zu indexes of %zu files; refused %zu\n", t.entries,
                t.textEntries, t.indexes, found, t.refused);
    for (const auto& [type, n] : t.byType)
        std::printf("  column type 0x%02X: %zu key parts\n", static_cast<unsigned>(type), n);
    for (const auto& u : unreadable)
        std::printf("  not checked, definition unreadable: %s\n", u.c_str());
}

// Indexes whose kinds of key matter most, found by table and column types, each fully matched.
struct NamedIndex {
    // Fixture file, table, the exact shape of key parts an index must have, and a lower bound on
    // how many entries it must hold.
    const char* file;
    const char* table;
    std::vector<jet::IndexKeyColumn> columns;
    std::size_t minEntries;
};

// Lets gtest print a case as file and table in its output.
void PrintTo(const NamedIndex& c, std::ostream* os) { *os << c.file << " " << c.table; }

class FixtureIndex : public ::testing::TestWithParam<NamedIndex> {};

// Every index of the table whose types and directions equal c.columns is checked, which may be
// more than one. seen asserts that at least one matched.
TEST_P(FixtureIndex, EntriesMatch)
{
    const NamedIndex& c = GetParam();
    // The macro introduces the path variable used on the next line.
    KORVALIS_REQUIRE_FIXTURE(path, c.file);
    auto db = open(path);
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition(c.table, &def).isOk());
    const auto rows = rowsById(*db, c.table);
    bool seen = false;
    for (const auto& ri : def.realIndexes) {
        const IndexShape shape = shapeOf(def, ri);
        const bool same =
            std::equal(shape.columns.begin(), shape.columns.end(), c.columns.begin(), c.columns.end(),
                       [](const auto& a, const auto& b) { return a.type == b.type && a.descending == b.descending; });
        if (!same)
            continue;
        seen = true;
        Tally t;
        EXPECT_GE(checkIndex(*db, c.file, def, ri, rows, t), c.minEntries);
        // gtest evaluates the streamed message only when the expectation fails, so front() runs
        // only when problems is non-empty.
        EXPECT_TRUE(t.problems.empty()) << t.problems.front();
    }
    EXPECT_TRUE(seen) << "no such index in " << c.file;
}

using T = jet::ColumnType;
INSTANTIATE_TEST_SUITE_P(
    Access, FixtureIndex,
    ::testing::Values(
        NamedIndex{"compIndexTestV2000.mdb", "Table1", {{T::Long, true}}, 512}, // descending, node and tail pages
        NamedIndex{"testV2000.mdb", "Table1", {{T::Text, false}}, 2},           // text key and text index
        NamedIndex{"testV2000.mdb", "MSysObjects", {{T::Long, false}, {T::Text, false}}, 20},
        NamedIndex{"fixedTextTestV2000.mdb", "users", {{T::DateTime, false}}, 2},
        NamedIndex{"queryTestV2000.mdb", "MSysQueries", {{T::Long, false}, {T::Byte, false}, {T::Binary, false}}, 82},
        NamedIndex{"testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", {{T::Text, false}, {T::Long, false}}, 10},
        NamedIndex{"test2V2000.mdb", "MSP_PROJECTS", {{T::Text, false}}, 1}));

} // namespace
