// A table we create carries the definition Access writes for the same fields and indexes, field
// by field: what differs is only where things are (pages, usage-map rows) and what counts rows.
// Another engine that alters a table extends the definition up to its declared length, so that
// length must be the real one.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include "base/byte_codec.h"
#include "base/format.h"
#include "catalog/properties.h"
#include "catalog/table_def.h"
#include "file/page_file.h"
#include "jet_test_util.h"
#include "test_paths.h"
#include "write_helpers.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

namespace fmt = jet::fmt;
using Bytes = std::vector<std::uint8_t>;

// Where each part of a definition sits in its joined bytes.
struct Layout {
    // Parsed definition of the table, with its name taken from the table name the caller passed
    // in. It stays default when the table is not found in the catalog.
    jet::TableDef def;
    // The definition's bytes as readDefinitionBytes joins them. Every offset below is an index
    // into this vector.
    Bytes bytes;
    // Offsets into bytes, in the order the regions follow one another: column entries, column
    // names, real-index entries, logical-index entries, logical-index names, the long-value tail,
    // and one past the tail's end mark. All stay zero when the table is missing.
    std::size_t columns = 0, columnNames = 0, reals = 0, logicals = 0, logicalNames = 0, tail = 0, end = 0;
};

// Each name is a 16-bit little-endian byte count followed by that many bytes. For example, names
// of 4 and 6 bytes starting at 100 end at 100+2+4 = 106, then 106+2+6 = 114, and 114 is returned.
std::size_t skipNames(const Bytes& b, std::size_t pos, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        pos += 2 + jettest::le16(b, pos);
    return pos;
}

// Finds the table through a read-only database, then reads its definition directly from the page
// file so the raw bytes can be checked. Region offsets are derived one after another from the
// parsed counts. Only the name regions need a walk through the bytes.
Layout layout(const std::string& path, const std::string& table)
{
    Layout l;
    auto db = jwtest::openRo(path);
    const jet::CatalogEntry* entry = db->findTable(table);
    // A missing table fails the calling test but still returns the empty Layout, so callers go on
    // comparing zeros rather than crashing.
    EXPECT_NE(entry, nullptr) << table;
    if (!entry)
        return l;
    std::shared_ptr<jet::PageFile> file;
    EXPECT_TRUE(jet::PageFile::open(path, true, &file).isOk());
    l.bytes = jet::readDefinitionBytes(*file, entry->definitionPage);
    l.def = jet::parseTableDef(l.bytes, entry->definitionPage);
    // Callers compare and rebuild tables by this name, so it is set from the argument whatever the
    // parser filled in.
    l.def.name = table;
    const std::size_t nCols = l.def.columns.size(), nReal = l.def.realIndexes.size(), nLog = l.def.indexes.size();
    // Column entries start after the fixed header and one count entry per real index.
    l.columns = fmt::kTdefHeaderEnd + nReal * fmt::kRealIndexCountSize;
    l.columnNames = l.columns + nCols * fmt::kColumnEntrySize;
    // Real-index entries start where the last column name ends. Names have variable length, so
    // this offset has to be found by walking them.
    l.reals = skipNames(l.bytes, l.columnNames, nCols);
    l.logicals = l.reals + nReal * fmt::kRealIndexSize;
    l.logicalNames = l.logicals + nLog * fmt::kLogicalIndexSize;
    // The tail, holding the long-value maps, starts after the last logical-index name.
    l.tail = skipNames(l.bytes, l.logicalNames, nLog);
    l.end = l.tail;
    // The tail is a run of fixed-size map records closed by a 16-bit end mark. For example, with
    // one record, end = tail + kLongValueMapsSize + 2. With no records the mark sits at tail and
    // end = tail + 2. The loop relies on the mark being present.
    while (jettest::le16(l.bytes, l.end) != fmt::kTdefTailEnd)
        l.end += fmt::kLongValueMapsSize;
    l.end += 2;
    return l;
}

// The fields and indexes of an Access table as the columns and indexes to create: columns in number order,
// indexes in the order they were made (their numbers).
jet::TableSpec specOf(const jet::TableDef& def)
{
    jet::TableSpec spec;
    spec.name = def.name;
    for (const jet::ColumnDef& c : def.columns) {
        jet::ColumnSpec cs;
        cs.name = c.name;
        cs.type = c.type;
        // A text column's stored length is halved to give the spec's size, so a stored 100 becomes
        // 50. Binary keeps its stored length, and every other type gets 0.
        cs.size = c.type == jet::ColumnType::Text ? c.length / 2 : c.type == jet::ColumnType::Binary ? c.length : 0;
        cs.autoNumber = c.isAutoNumber();
        cs.compressedUnicode = c.isCompressedUnicode();
        cs.precision = c.precision;
        cs.scale = c.scale;
        spec.columns.push_back(cs);
    }
    // Pointers are taken so the order can be sorted by index number without copying the index
    // definitions.
    std::vector<const jet::IndexDef*> byNumber;
    for (const jet::IndexDef& ix : def.indexes)
        byNumber.push_back(&ix);
    // makeable admits only numbers that are exactly 0..n-1 with no repeats, so this sort recreates
    // the indexes in Access's creation order.
    std::sort(byNumber.begin(), byNumber.end(), [](auto* x, auto* y) { return x->number < y->number; });
    for (const jet::IndexDef* ix : byNumber) {
        jet::IndexSpec is;
        is.name = ix->name;
        for (const jet::IndexColumn& ic : ix->columns)
            is.columns.push_back({ic.name, ic.descending});
        is.primary = ix->primary;
        is.unique = ix->unique;
        is.ignoreNulls = ix->ignoreNulls;
        // The spec asks for required only on non-primary indexes. For a primary key the flag is
        // not passed through.
        is.required = ix->required && !ix->primary;
        spec.indexes.push_back(is);
    }
    return spec;
}

// Tables Access designed whose shape our writer can make: no relationships, no deleted columns or
// indexes, no fixed-length text.
bool makeable(const jet::TableDef& def)
{
    // Column numbers must equal their positions. A gap, as left behind by a deleted column,
    // rejects the table, as does fixed-length text.
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const jet::ColumnDef& c = def.columns[i];
        if (c.number != i || (c.type == jet::ColumnType::Text && c.isFixed()))
            return false;
        if (c.type == jet::ColumnType::Numeric || c.type == jet::ColumnType::Guid)
            return false; // not among the designed fixtures' clean entries
    }
    // Marks which index numbers are taken. With two indexes numbered {0, 2}, the 2 is out of range
    // and the table is refused.
    std::vector<bool> numbers(def.indexes.size(), false);
    for (const jet::IndexDef& ix : def.indexes) {
        // Foreign-key indexes, negative, out-of-range or repeated numbers each reject the table.
        if (ix.foreign || ix.number < 0 || std::size_t(ix.number) >= numbers.size() || numbers[std::size_t(ix.number)])
            return false;
        numbers[std::size_t(ix.number)] = true;
    }
    // A table whose column high-water mark exceeds its current column count once had more columns,
    // so it is refused.
    return def.maxColumns == def.columns.size();
}

// Returns a copy of n bytes starting at at. Callers pass ranges taken from a Layout of the same
// bytes.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n)
{
    return Bytes(b.begin() + long(at), b.begin() + long(at + n));
}

// Compares one definition we wrote with Access's, field by field.
void expectSameDefinition(const Layout& access, const Layout& ours, const std::string& what)
{
    // Each expectation below names the fixture and table on failure.
    SCOPED_TRACE(what);
    const Bytes& a = access.bytes;
    const Bytes& o = ours.bytes;
    // The declared length is where the definition really ends, for Access and for us.
    EXPECT_EQ(jettest::le32(a, fmt::kTdefLength), access.end);
    EXPECT_EQ(jettest::le32(o, fmt::kTdefLength), ours.end);
    // Comparing tail lengths first points a failure at the long-value maps before the whole-length
    // check reports it.
    EXPECT_EQ(ours.end - ours.tail, access.end - access.tail);
    EXPECT_EQ(ours.end, access.end) << "whole length";
    // Free space is only meaningful when the definition fits in one page. It must be the page size
    // minus the end minus 8: an end of 600 gives kPageSize - 608.
    if (ours.end <= fmt::kPageSize) {
        EXPECT_EQ(jettest::le16(o, fmt::kTdefFreeSpace), fmt::kPageSize - ours.end - 8) << "free space";
        EXPECT_EQ(jettest::le16(a, fmt::kTdefFreeSpace), fmt::kPageSize - access.end - 8) << "free space";
    }
    // Header: everything but the counters of rows and the usage-map rows.
    EXPECT_EQ(slice(o, 0, 2), slice(a, 0, 2));
    EXPECT_EQ(jettest::le32(o, fmt::kTdefTableNumber), jettest::le32(a, fmt::kTdefTableNumber));
    EXPECT_EQ(o[fmt::kTdefAutoNumberFlag], a[fmt::kTdefAutoNumberFlag]);
    // One block from the table type up to the owned-pages byte covers type, column and index
    // counts in a single comparison.
    EXPECT_EQ(slice(o, fmt::kTdefTableType, fmt::kTdefOwnedPages - fmt::kTdefTableType),
              slice(a, fmt::kTdefTableType, fmt::kTdefOwnedPages - fmt::kTdefTableType))
        << "type, column and index counts";
    // Both files must hold 0 and 1 in these two bytes. The values are checked in each file rather
    // than compared with each other.
    EXPECT_EQ(o[fmt::kTdefOwnedPages], 0);
    EXPECT_EQ(o[fmt::kTdefFreePages], 1);
    EXPECT_EQ(a[fmt::kTdefOwnedPages], 0);
    EXPECT_EQ(a[fmt::kTdefFreePages], 1);
    // Each real-index count entry is compared only through its 32-bit value at offset 8. The rest
    // of the entry is left unchecked.
    for (std::size_t r = 0; r < access.def.realIndexes.size(); ++r) {
        const std::size_t at = fmt::kTdefHeaderEnd + r * fmt::kRealIndexCountSize;
        EXPECT_EQ(jettest::le32(o, at + 8), jettest::le32(a, at + 8)) << "count entry " << r;
    }
    // Column entries and names.
    for (std::size_t i = 0; i < access.def.columns.size(); ++i) {
        const Bytes ca = slice(a, access.columns + i * fmt::kColumnEntrySize, fmt::kColumnEntrySize);
        const Bytes co = slice(o, ours.columns + i * fmt::kColumnEntrySize, fmt::kColumnEntrySize);
        const std::string col = "column " + access.def.columns[i].name;
        // Everything in a column entry before the second column number must match byte for byte.
        EXPECT_EQ(slice(co, 0, fmt::kColNumber2), slice(ca, 0, fmt::kColNumber2)) << col;
        // Access writes the second number as the number or the number plus one.
        const std::uint16_t n2 = jettest::le16(ca, fmt::kColNumber2);
        // Only Access's second number is checked against the position. Ours is not compared at
        // this field.
        EXPECT_TRUE(n2 == i || n2 == i + 1) << col;
        // Sort order and the bytes up to the fixed offset are compared as one block.
        EXPECT_EQ(slice(co, fmt::kColSortOrder, fmt::kColFixedOffset - fmt::kColSortOrder),
                  slice(ca, fmt::kColSortOrder, fmt::kColFixedOffset - fmt::kColSortOrder))
            << col;
        // The fixed offset is compared only when the column's fixed flag is set. For variable
        // columns the field is ignored.
        if (ca[fmt::kColFlags] & jet::kColumnFixed) { // variable columns: Access leaves what was there
            EXPECT_EQ(jettest::le16(co, fmt::kColFixedOffset), jettest::le16(ca, fmt::kColFixedOffset)) << col;
        }
        EXPECT_EQ(jettest::le16(co, fmt::kColLength), jettest::le16(ca, fmt::kColLength)) << col;
    }
    // Same names in the same order must produce identical name bytes, so the whole block is
    // compared at once.
    EXPECT_EQ(slice(o, ours.columnNames, ours.reals - ours.columnNames),
              slice(a, access.columnNames, access.reals - access.columnNames))
        << "column names";
    // Real indexes: lead, used column slots, flags, the bytes after them.
    for (std::size_t r = 0; r < access.def.realIndexes.size(); ++r) {
        const Bytes ra = slice(a, access.reals + r * fmt::kRealIndexSize, fmt::kRealIndexSize);
        const Bytes ro = slice(o, ours.reals + r * fmt::kRealIndexSize, fmt::kRealIndexSize);
        const std::string idx = "real index " + std::to_string(r);
        // The bytes before the first column slot are compared whole.
        EXPECT_EQ(slice(ro, 0, fmt::kRealIndexColumns), slice(ra, 0, fmt::kRealIndexColumns)) << idx;
        for (std::uint32_t k = 0; k < fmt::kRealIndexMaxColumns; ++k) {
            // Each slot holds a 16-bit column number followed by an order byte. The order byte is
            // compared only when the slot is in use, that is, when it does not hold
            // kRealIndexNoColumn.
            const std::size_t slot = fmt::kRealIndexColumns + k * fmt::kRealIndexColumnSlot;
            EXPECT_EQ(jettest::le16(ro, slot), jettest::le16(ra, slot)) << idx << " slot " << k;
            if (jettest::le16(ra, slot) != fmt::kRealIndexNoColumn) {
                EXPECT_EQ(ro[slot + 2], ra[slot + 2]) << idx << " order " << k;
            }
        }
        // From the flags to the end of the entry, everything must match.
        EXPECT_EQ(slice(ro, fmt::kRealIndexFlags, fmt::kRealIndexSize - fmt::kRealIndexFlags),
                  slice(ra, fmt::kRealIndexFlags, fmt::kRealIndexSize - fmt::kRealIndexFlags))
            << idx << " flags";
    }
    // Logical indexes in Access's order, with their names.
    EXPECT_EQ(slice(o, ours.logicals, ours.tail - ours.logicals),
              slice(a, access.logicals, access.tail - access.logicals))
        << "logical indexes and their names";
    // Long-value columns: their numbers and map rows, then the end mark.
    for (std::size_t at = 0; at + 2 < access.end - access.tail; at += fmt::kLongValueMapsSize) {
        EXPECT_EQ(jettest::le16(o, ours.tail + at), jettest::le16(a, access.tail + at));
    }
}

TEST(AccessDefinitions, NewTablesMatchAccessFieldByField)
{
    // Scratch provides the working copies and the new file's path.
    jwtest::Scratch s;
    // The first fixture doubles as a probe for whether the fixtures are present at all.
    if (s.copyFixture("testV2000.mdb").empty())
        GTEST_SKIP() << "the shared fixtures folder is absent";
    const std::string path = s.path("come_access.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    int compared = 0;
    std::vector<std::pair<std::string, std::string>> made; // fixture, table
    // Tables from every fixture are created in the one new database.
    for (const char* name : {"testV2000.mdb", "compIndexTestV2000.mdb", "testIndexPropertiesV2000.mdb",
                             "indexCursorTestV2000.mdb", "testPromotionV2000.mdb", "overflowTestV2000.mdb",
                             "fixedTextTestV2000.mdb", "bigIndexTestV2000.mdb", "test2V2000.mdb"}) {
        const std::string source = s.copyFixture(name);
        auto db = jwtest::openRo(source);
        for (const std::string& table : db->tableNames()) {
            const Layout access = layout(source, table);
            // Tables whose shape the writer cannot reproduce are skipped without failing.
            if (!makeable(access.def))
                continue;
            jet::TableSpec spec = specOf(access.def);
            // Tables are renamed T0, T1 and so on because the same name can occur in several
            // fixtures.
            spec.name = "T" + std::to_string(made.size());
            {
                // The writable handle is closed at the end of this block, before layout reopens
                // the file to read it.
                auto rw = jwtest::openRw(path);
                ASSERT_TRUE(jet::createTable(*rw, spec).isOk()) << name << " " << table;
            }
            const Layout ours = layout(path, spec.name);
            expectSameDefinition(access, ours, std::string(name) + " " + table);
            made.emplace_back(name, table);
            ++compared;
        }
    }
    // Requiring at least ten comparisons keeps the makeable filter from silently skipping every
    // table.
    EXPECT_GE(compared, 10);
    // The finished file, with all tables added, must produce no complaints from the project's
    // checkers.
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

// Files this engine wrote before declared the definition's length eight bytes short; they are
// still read whole, and the long-value maps after the index names are kept.
TEST(AccessDefinitions, ShortLengthOfEarlierFilesStillReads)
{
    // Builds a table with an autonumber key, a memo and a text column. The memo gives the tail a
    // long-value map to lose if the reader trusted the declared length.
    jwtest::Scratch s;
    const std::string path = s.path("prima.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    jet::TableSpec spec;
    spec.name = "Vecchia";
    spec.columns = {
        {"ID", jet::ColumnType::Long, 0, true}, {"Nota", jet::ColumnType::Memo}, {"Testo", jet::ColumnType::Text, 30}};
    spec.indexes = {{"PrimaryKey", {{"ID"}}, true}};
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, spec).isOk());
    }
    std::uint32_t page = 0;
    {
        auto db = jwtest::openRo(path);
        // The definition page is read through a handle that is closed before the raw file is
        // patched.
        page = db->findTable("Vecchia")->definitionPage;
    }
    Bytes image = jettest::readFile(path);
    // Position of the length field in the file: the page number times the page size, plus the
    // field's offset. For page 5 that is 5*kPageSize + kTdefLength.
    const std::size_t at = std::size_t(page) * fmt::kPageSize + fmt::kTdefLength;
    const std::uint32_t length = jettest::le32(image, at);
    // Only the stored length shrinks by 8. The bytes of the definition stay where they were.
    jettest::putLe32(image, at, length - 8);
    jettest::writeFile(path, image);
    const Layout l = layout(path, "Vecchia");
    // Even with the short length, the tail keeps its full twelve bytes, the end mark's two
    // included.
    EXPECT_EQ(jet::DefinitionInternals::of(l.def).tail.size(), 10u + 2u);
    // Serialising the parsed definition gives back the true length, not the shortened one written
    // into the file.
    EXPECT_EQ(jet::serializeTableDef(l.def).size(), length);
    {
        auto db = jwtest::openRw(path);
        // Writing a memo value afterwards uses the long-value map the shortened length would
        // otherwise have cut off.
        ASSERT_TRUE(jet::insertRow(*db, "Vecchia", {{"Nota", std::u16string(u"ancora leggibile")}}).isOk());
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

} // namespace

namespace {

// What another engine does to add a fixed-length column: it takes the definition up to its
// declared length, puts the column's entry after the last one and its name after the last name,
// raises the counts and the length, and writes it back.
void addColumnAsAnotherEngine(const std::string& path, const std::string& table, const std::string& name)
{
    // Patches the raw file directly, without going through the library's writer, so the test sees
    // how a reader that trusts the declared length changes the table.
    std::uint32_t page = 0;
    {
        auto db = jwtest::openRo(path);
        page = db->findTable(table)->definitionPage;
    }
    const Layout l = layout(path, table);
    Bytes image = jettest::readFile(path);
    const std::size_t base = std::size_t(page) * fmt::kPageSize;
    // Only a definition on a single page is handled: the next-page field must be zero.
    ASSERT_EQ(jettest::le32(image, base + fmt::kTdefNextPage), 0u) << "one page";
    const std::uint32_t declared = jettest::le32(image, base + fmt::kTdefLength);
    // Only the declared bytes are carried over. Anything past the declared length is dropped when
    // the page is rewritten, which is why that length must be the real end.
    Bytes d(image.begin() + long(base), image.begin() + long(base + declared));
    // The new fixed column goes right after the furthest-reaching fixed column. For an ID at
    // offset 0 with length 4, fixedEnd is 4.
    std::uint16_t fixedEnd = 0;
    for (const jet::ColumnDef& c : l.def.columns)
        if (c.isFixed())
            fixedEnd = std::max<std::uint16_t>(fixedEnd, std::uint16_t(c.fixedOffset + c.length));
    Bytes entry(fmt::kColumnEntrySize, 0);
    entry[fmt::kColType] = std::uint8_t(jet::ColumnType::Long);
    jettest::putLe32(entry, fmt::kColTableNumber, 0x0659);
    // The new column takes the current high-water number as its number and as its second number.
    jettest::putLe16(entry, fmt::kColNumber, l.def.maxColumns);
    // Its variable-column index is the current count of variable columns.
    jettest::putLe16(entry, fmt::kColVarIndex, l.def.variableColumnCount);
    jettest::putLe16(entry, fmt::kColNumber2, l.def.maxColumns);
    jettest::putLe16(entry, fmt::kColSortOrder, 0x0409);
    entry[fmt::kColFlags] = jet::kColumnFixed | jet::kColumnCanBeNull;
    jettest::putLe16(entry, fmt::kColFixedOffset, fixedEnd);
    jettest::putLe16(entry, fmt::kColLength, 4);
    Bytes nameBytes;
    jet::appendName(nameBytes, name);
    // Both insertions are inside what the length declares, or the engine reads past its end.
    ASSERT_LE(l.reals, d.size());
    // The name goes in first, at the later offset. Inserting the entry first would shift l.reals
    // by one column entry and put the name in the wrong place.
    d.insert(d.begin() + long(l.reals), nameBytes.begin(), nameBytes.end());
    d.insert(d.begin() + long(l.columnNames), entry.begin(), entry.end());
    // Both column counts rise by one, then the length and free space are recomputed from the grown
    // bytes.
    jettest::putLe16(d, fmt::kTdefMaxColumns, std::uint16_t(l.def.maxColumns + 1));
    jettest::putLe16(d, fmt::kTdefColumnCount, std::uint16_t(l.def.columns.size() + 1));
    jettest::putLe32(d, fmt::kTdefLength, std::uint32_t(d.size()));
    jettest::putLe16(d, fmt::kTdefFreeSpace, std::uint16_t(fmt::kPageSize - d.size() - 8));
    // The whole page is cleared before copying, so no bytes of the old, shorter layout remain
    // after the new end.
    std::fill(image.begin() + long(base), image.begin() + long(base + fmt::kPageSize), 0);
    std::copy(d.begin(), d.end(), image.begin() + long(base));
    jettest::writeFile(path, image);
}

// Creates a table with rows, adds a column the way another engine would, then adds rows, two
// indexes and refused changes. After each stage the declared length must still match the real end.
TEST(AccessDefinitions, TableWeCreatedTakesAColumnAndAnIndexLikeAccessTables)
{
    jwtest::Scratch s;
    const std::string path = s.path("alterata.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    jet::TableSpec spec;
    spec.name = "Documento";
    spec.columns = {{"ID", jet::ColumnType::Long}, {"Titolo", jet::ColumnType::Text, 50}};
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, spec).isOk());
        // Rows 1 to 3 exist before the column is added, so they have no Anno.
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(
                jet::insertRow(*db, "Documento", {{"ID", std::int64_t(i)}, {"Titolo", std::u16string(u"prima")}})
                    .isOk());
    }
    addColumnAsAnotherEngine(path, "Documento", "Anno");
    {
        const Layout l = layout(path, "Documento");
        // The added column is read back after the existing ones, and the existing ones keep their
        // positions.
        ASSERT_EQ(l.def.columns.size(), 3u);
        EXPECT_EQ(l.def.columns[2].name, "Anno");
        EXPECT_EQ(l.def.columns[1].name, "Titolo");
        EXPECT_EQ(jettest::le32(l.bytes, fmt::kTdefLength), l.end);
    }
    {
        auto db = jwtest::openRw(path);
        // Rows 4 to 6 get Anno 2024 to 2026.
        for (int i = 4; i <= 6; ++i)
            ASSERT_TRUE(
                jet::insertRow(
                    *db, "Documento",
                    {{"ID", std::int64_t(i)}, {"Titolo", std::u16string(u"dopo")}, {"Anno", std::int64_t(2020 + i)}})
                    .isOk());
        // An index on the new column, then a primary key: each grows the definition in place.
        ASSERT_TRUE(jet::createIndex(*db, "Documento", {"Anno", {{"Anno", true}}}).isOk());
        ASSERT_TRUE(jet::createIndex(*db, "Documento", {"PrimaryKey", {{"ID"}}, true}).isOk());
        // A unique index over duplicate values is refused and leaves the table as it was.
        const jet::Status refused = jet::createIndex(*db, "Documento", {"Titoli", {{"Titolo"}}, false, true});
        EXPECT_EQ(refused.error(), jet::Status::Error::DuplicateValues) << refused.toString();
        EXPECT_EQ(refused.subjects(), (std::vector<std::string>{"Documento", "Titoli"}));
        // ID 2 already exists, so the new primary key rejects the insert.
        const jet::Status duplicate = jet::insertRow(*db, "Documento", {{"ID", std::int64_t(2)}});
        EXPECT_EQ(duplicate.error(), jet::Status::Error::DuplicateValues) << "duplicate key: " << duplicate.toString();
        EXPECT_EQ(duplicate.subjects(), (std::vector<std::string>{"Documento", "PrimaryKey"}));
        // Row 7 has Anno 1999 and no Titolo.
        ASSERT_TRUE(jet::insertRow(*db, "Documento", {{"ID", std::int64_t(7)}, {"Anno", std::int64_t(1999)}}).isOk());
    }
    const Layout l = layout(path, "Documento");
    EXPECT_EQ(jettest::le32(l.bytes, fmt::kTdefLength), l.end);
    ASSERT_EQ(l.def.indexes.size(), 2u);
    // Index numbers follow creation order: Anno 0, PrimaryKey 1.
    EXPECT_EQ(l.def.indexes[0].name, "Anno");
    EXPECT_EQ(l.def.indexes[0].number, 0);
    EXPECT_EQ(l.def.indexes[1].name, "PrimaryKey");
    EXPECT_EQ(l.def.indexes[1].number, 1);
    ASSERT_EQ(l.def.realIndexes.size(), 2u);
    // Worked count: 2024, 2025 and 2026 from rows 4 to 6, plus 1999 from row 7, give four years;
    // rows 1 to 3 have no Anno and count as one more entry, making 5.
    EXPECT_EQ(l.def.realIndexes[0].uniqueEntryCount, 5u) << "four years, and the rows without one";
    EXPECT_EQ(l.def.realIndexes[1].flags, 0x89);
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
    // The external export is checked only when the tool is installed. Row 7 must show an empty
    // Titolo, and row 1 an empty Anno.
    if (jwtest::haveCommand("mdb-export")) {
        int st = 0;
        const std::string csv = jwtest::run("mdb-export '" + path + "' Documento", &st);
        EXPECT_EQ(st, 0);
        EXPECT_NE(csv.find("7,,1999"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1,\"prima\","), std::string::npos) << csv;
    }
}

// indexTestV2000: Table2 and Table3 1-n Table1, the first cascading deletes, the second updates.
// The same tables and relationships made by us carry Access's entries on both sides (apart from
// the page of the other table each names) and Access's rows in MSysRelationships.
TEST(AccessDefinitions, RelationshipsAsAccessWritesThem)
{
    jwtest::Scratch s;
    const std::string source = s.copyFixture("indexTestV2000.mdb");
    if (source.empty())
        GTEST_SKIP() << "fixture indexTestV2000.mdb not found";
    const std::string path = s.path("relazioni.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    // Table1, the many side of both relationships, is created last, after the two tables it refers
    // to.
    const std::vector<std::string> tables = {"Table2", "Table3", "Table1"};
    {
        auto db = jwtest::openRw(path);
        for (const std::string& t : tables) {
            const Layout access = layout(source, t);
            jet::TableSpec spec = specOf(access.def);
            // Foreign-key indexes are left out of the spec because createRelationship adds them
            // itself.
            std::erase_if(spec.indexes, [&](const jet::IndexSpec& ix) {
                const jet::IndexDef* d = access.def.index(ix.name);
                return d && d->foreign;
            });
            ASSERT_TRUE(jet::createTable(*db, spec).isOk()) << t;
        }
        jet::RelationshipSpec deletes;
        deletes.table = "Table2";
        deletes.columns = {"id"};
        deletes.foreignTable = "Table1";
        deletes.foreignColumns = {"otherfk1"};
        deletes.cascadeDeletes = true;
        ASSERT_TRUE(jet::createRelationship(*db, deletes).isOk());
        // The second relationship copies the first, then changes the one-side table, the many-side
        // column and the cascade flags.
        jet::RelationshipSpec updates = deletes;
        updates.table = "Table3";
        updates.foreignColumns = {"otherfk2"};
        updates.cascadeDeletes = false;
        updates.cascadeUpdates = true;
        ASSERT_TRUE(jet::createRelationship(*db, updates).isOk());
        // A second relationship under a name in use is refused.
        EXPECT_FALSE(jet::createRelationship(*db, deletes).isOk());
    }
    for (const std::string& t : tables) {
        SCOPED_TRACE(t);
        const Layout a = layout(source, t);
        const Layout o = layout(path, t);
        EXPECT_EQ(jettest::le32(o.bytes, fmt::kTdefLength), o.end);
        ASSERT_EQ(o.def.indexes.size(), a.def.indexes.size());
        ASSERT_EQ(o.def.realIndexes.size(), a.def.realIndexes.size());
        for (std::size_t i = 0; i < a.def.indexes.size(); ++i) {
            Bytes ea = slice(a.bytes, a.logicals + i * fmt::kLogicalIndexSize, fmt::kLogicalIndexSize);
            Bytes eo = slice(o.bytes, o.logicals + i * fmt::kLogicalIndexSize, fmt::kLogicalIndexSize);
            // The other table's definition page is where each file put it.
            const bool foreign = ea[fmt::kLogicalIndexKind] == 2;
            if (foreign) {
                const std::uint32_t pa = jettest::le32(ea, fmt::kLogicalIndexRelatedPage);
                const std::uint32_t po = jettest::le32(eo, fmt::kLogicalIndexRelatedPage);
                // Maps a definition page back to its catalog name, or "?" when no entry has that
                // page.
                const auto nameAt = [](const std::string& file, std::uint32_t page) {
                    auto db = jwtest::openRo(file);
                    for (const auto& e : db->catalog())
                        if (e.definitionPage == page)
                            return e.name;
                    return std::string("?");
                };
                EXPECT_EQ(nameAt(path, po), nameAt(source, pa)) << a.def.indexes[i].name;
                // The page field is zeroed in both copies once the names agree, so the full entry
                // comparison below ignores only that field.
                std::fill_n(ea.begin() + fmt::kLogicalIndexRelatedPage, 4, 0);
                std::fill_n(eo.begin() + fmt::kLogicalIndexRelatedPage, 4, 0);
            }
            EXPECT_EQ(eo, ea) << a.def.indexes[i].name;
            EXPECT_EQ(o.def.indexes[i].name, a.def.indexes[i].name);
        }
        for (std::size_t r = 0; r < a.def.realIndexes.size(); ++r) {
            // Real indexes must match in flags and in the names of their columns, taken in order.
            EXPECT_EQ(o.def.realIndexes[r].flags, a.def.realIndexes[r].flags) << "real " << r;
            ASSERT_EQ(o.def.realIndexes[r].columns.size(), a.def.realIndexes[r].columns.size());
            for (std::size_t k = 0; k < a.def.realIndexes[r].columns.size(); ++k)
                EXPECT_EQ(o.def.realIndexes[r].columns[k].name, a.def.realIndexes[r].columns[k].name);
        }
    }
    // MSysRelationships: Access's rows for these tables, column by column.
    auto relationRows = [](const std::string& file) {
        auto db = jwtest::openRo(file);
        std::unique_ptr<jet::Table> t;
        EXPECT_TRUE(db->openTable("MSysRelationships", &t).isOk());
        std::vector<std::vector<jet::Value>> rows, kept;
        EXPECT_TRUE(t->readAll(&rows).isOk());
        const int object = t->definition().columnIndex("szObject");
        for (auto& r : rows)
            if (r[std::size_t(object)] == jet::Value(std::u16string(u"Table1")))
                kept.push_back(r);
        return kept;
    };
    EXPECT_EQ(relationRows(path), relationRows(source));
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
    if (jwtest::haveCommand("mdb-schema")) {
        int st = 0;
        // When the tool is installed, the exported schema must show both foreign keys with their
        // cascade rules.
        const std::string sql = jwtest::run("mdb-schema --relations '" + path + "' postgres 2>/dev/null", &st);
        EXPECT_NE(sql.find(R"(FOREIGN KEY ("otherfk1") REFERENCES "Table2"("id") ON DELETE CASCADE)"),
                  std::string::npos)
            << sql;
        EXPECT_NE(sql.find(R"(FOREIGN KEY ("otherfk2") REFERENCES "Table3"("id") ON UPDATE CASCADE)"),
                  std::string::npos)
            << sql;
    }
}

// A relationship added to tables with rows: the rows already there must keep it, then every new
// row on the many side is checked through it.
TEST(AccessDefinitions, RelationshipOverRowsAlreadyThere)
{
    jwtest::Scratch s;
    const std::string path = s.path("righe.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    auto db = jwtest::openRw(path);
    jet::TableSpec areas;
    areas.name = "AREE";
    areas.columns = {{"ID_AREA", jet::ColumnType::Long, 0, true},
                     {"AREA", jet::ColumnType::Text, 50},
                     {"ORDINE", jet::ColumnType::Long}};
    areas.indexes = {{"PrimaryKey", {{"ID_AREA"}}, true}};
    jet::TableSpec archives;
    archives.name = "ELENCO";
    archives.columns = {{"ID", jet::ColumnType::Long, 0, true}, {"ID_AREA", jet::ColumnType::Long}};
    archives.indexes = {{"PrimaryKey", {{"ID"}}, true}, {"ID_AREA", {{"ID_AREA"}}}};
    ASSERT_TRUE(jet::createTable(*db, areas).isOk());
    ASSERT_TRUE(jet::createTable(*db, archives).isOk());
    ASSERT_TRUE(jet::insertRow(*db, "AREE", {{"AREA", std::u16string(u"Nord")}}).isOk()); // 1
    ASSERT_TRUE(jet::insertRow(*db, "ELENCO", {{"ID_AREA", std::int64_t(1)}}).isOk());
    // Area 4 does not exist yet, which is what makes the first refusal below happen.
    ASSERT_TRUE(jet::insertRow(*db, "ELENCO", {{"ID_AREA", std::int64_t(4)}}).isOk());
    jet::RelationshipSpec rel;
    rel.table = "AREE";
    rel.columns = {"ID_AREA"};
    rel.foreignTable = "ELENCO";
    rel.foreignColumns = {"ID_AREA"};

    // Each case edits a copy of rel and gives the error, subjects and message expected back.
    struct Refusal {
        const char* what;
        std::function<void(jet::RelationshipSpec&)> edit;
        jet::Status::Error error;
        std::vector<std::string> subjects;
        const char* text;
    };
    using E = jet::Status::Error;
    // The relationship is named from the two tables, AREEELENCO. The unedited spec fails only
    // because of the row with area 4.
    const std::vector<Refusal> refusals = {
        {"a row without its area",
         [](jet::RelationshipSpec&) {},
         E::RelatedRowsMissing,
         {"AREEELENCO", "ELENCO", "AREE"},
         "Cannot create relationship 'AREEELENCO': table 'ELENCO' has rows without their related record in table "
         "'AREE'."},
        {"no unique index on the one side",
         [](jet::RelationshipSpec& r) { r.columns = {"ORDINE"}; },
         E::InvalidRequest,
         {},
         "Cannot create relationship 'AREEELENCO': no unique index of table 'AREE' covers exactly the linked "
         "fields."},
        {"fields of different types",
         [](jet::RelationshipSpec& r) { r.columns = {"AREA"}; },
         E::InvalidRequest,
         {},
         "Fields 'AREA' and 'ID_AREA' of relationship 'AREEELENCO' do not have the same data type."},
        {"a field that does not exist",
         [](jet::RelationshipSpec& r) { r.foreignColumns = {"AREA"}; },
         E::NoSuchField,
         {"AREA", "ELENCO"},
         "Table 'ELENCO' has no field 'AREA'."},
        {"a table with itself",
         [](jet::RelationshipSpec& r) { r.foreignTable = "AREE"; },
         E::NotSupported,
         {},
         "A relationship of a table with itself is not supported."},
    };
    // Every refused attempt must leave the file byte-identical to what it was before.
    for (const Refusal& c : refusals) {
        const auto before = jwtest::fileBytes(path);
        jet::RelationshipSpec r = rel;
        c.edit(r);
        const jet::Status st = jet::createRelationship(*db, r);
        EXPECT_FALSE(st.isOk()) << c.what;
        EXPECT_EQ(st.error(), c.error) << c.what;
        EXPECT_EQ(st.subjects(), c.subjects) << c.what;
        EXPECT_EQ(st.message(), c.text) << c.what;
        EXPECT_EQ(jwtest::fileBytes(path), before) << c.what;
    }

    // With the missing area added the relationship is made, sharing the existing ID_AREA index.
    ASSERT_TRUE(jet::insertRows(*db, "AREE",
                                {{{"AREA", std::u16string(u"Sud")}},
                                 {{"AREA", std::u16string(u"Est")}},
                                 {{"AREA", std::u16string(u"Ovest")}}})
                    .isOk());
    ASSERT_TRUE(jet::createRelationship(*db, rel).isOk());
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition("ELENCO", &def).isOk());
    // Two real indexes remain, the primary key and ID_AREA. The foreign key shares ID_AREA's
    // entries and adds none.
    EXPECT_EQ(def.realIndexes.size(), 2u) << "the foreign key shares the ID_AREA entries";
    ASSERT_NE(def.index("AREEELENCO"), nullptr);
    EXPECT_TRUE(def.index("AREEELENCO")->foreign);

    // Area 3 exists. A null key is accepted without a lookup.
    EXPECT_TRUE(jet::insertRow(*db, "ELENCO", {{"ID_AREA", std::int64_t(3)}}).isOk());
    EXPECT_TRUE(jet::insertRow(*db, "ELENCO", {{"ID_AREA", jet::Value()}}).isOk()) << "a null key needs no area";
    const auto before = jwtest::fileBytes(path);
    // Area 9 does not exist, so the insert is refused and the file must stay unchanged.
    const jet::Status missing = jet::insertRow(*db, "ELENCO", {{"ID_AREA", std::int64_t(9)}});
    EXPECT_EQ(missing.error(), jet::Status::Error::RelatedRecordMissing);
    EXPECT_EQ(missing.subject(0), "AREE");
    EXPECT_EQ(jwtest::fileBytes(path), before);
    // The database is closed before the checkers read the file.
    db.reset();
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

} // namespace

namespace {

// The property blocks of a table's catalogue row, by column name ("" for the table's own).
std::map<std::string, jet::PropertyBlock> columnProperties(const std::string& path, const std::string& table)
{
    // Reads every MSysObjects row through a read-only handle and parses the property blob of the
    // matching table row.
    std::map<std::string, jet::PropertyBlock> out;
    auto db = jwtest::openRo(path);
    std::unique_ptr<jet::Table> objects;
    EXPECT_TRUE(db->openTable("MSysObjects", &objects).isOk());
    std::vector<std::vector<jet::Value>> rows;
    EXPECT_TRUE(objects->readAll(&rows).isOk());
    const jet::TableDef& def = objects->definition();
    const int nameCol = def.columnIndex("Name"), propCol = def.columnIndex("LvProp"), typeCol = def.columnIndex("Type");
    for (const auto& r : rows) {
        const auto* name = std::get_if<std::u16string>(&r[std::size_t(nameCol)]);
        const auto* type = std::get_if<std::int64_t>(&r[std::size_t(typeCol)]);
        const auto* blob = std::get_if<jet::Bytes>(&r[std::size_t(propCol)]);
        // Only rows whose Type is 1, whose name matches and whose LvProp holds bytes are used. A
        // later block with the same name replaces an earlier one.
        if (name && type && *type == 1 && blob && jet::toUtf8(*name) == table)
            for (const jet::PropertyBlock& b : jet::parseProperties(*blob))
                out[b.name] = b;
    }
    return out;
}

// Required and DefaultValue are written among the column properties as Access writes them: each
// with the same type, flags and value bytes as in a table Access designed; the independent
// readers see them.
TEST(AccessDefinitions, ColumnPropertiesAsAccessWritesThem)
{
    jwtest::Scratch s;
    const std::string access = s.copyFixture("compIndexTestV2000.mdb");
    if (access.empty())
        GTEST_SKIP() << "the shared fixtures folder is absent";
    const std::string path = s.path("proprieta.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    jet::TableSpec spec;
    spec.name = "Agenti";
    spec.columns = {{"CD_AGENTE", jet::ColumnType::Long},
                    {"RS_AGENTE", jet::ColumnType::Text, 55, false, true},
                    {"DC_AGENTE", jet::ColumnType::Text, 55}};
    spec.columns[0].defaultValue = "0";
    spec.columns[2].defaultValue = "\"nessuna\"";
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, spec).isOk());
    }
    // Table1 of the Access fixture has a CD_AGENTE column to compare against.
    const auto theirs = columnProperties(access, "Table1");
    const auto ours = columnProperties(path, "Agenti");
    ASSERT_TRUE(theirs.count("CD_AGENTE"));
    ASSERT_TRUE(ours.count("CD_AGENTE"));
    ASSERT_TRUE(ours.count("RS_AGENTE"));
    ASSERT_TRUE(ours.count("DC_AGENTE"));
    EXPECT_TRUE(ours.count(""));
    // Type, flags and value bytes of both properties must equal Access's own for the same column.
    for (const char* prop : {"DefaultValue", "Required"}) {
        const jet::Property* a = theirs.at("CD_AGENTE").find(prop);
        const jet::Property* o = ours.at("CD_AGENTE").find(prop);
        ASSERT_NE(a, nullptr) << prop;
        ASSERT_NE(o, nullptr) << prop;
        EXPECT_EQ(o->type, a->type) << prop;
        EXPECT_EQ(o->flags, a->flags) << prop;
        EXPECT_EQ(o->value, a->value) << prop;
    }
    // Required is stored as a single byte of value 1.
    EXPECT_EQ(ours.at("RS_AGENTE").find("Required")->value, Bytes{1});
    // A column given no default has no DefaultValue property at all.
    EXPECT_EQ(ours.at("RS_AGENTE").find("DefaultValue"), nullptr);
    const jet::Property* text = ours.at("DC_AGENTE").find("DefaultValue");
    ASSERT_NE(text, nullptr);
    // The text default is stored as UTF-16 bytes and decodes back with its quotes kept.
    EXPECT_EQ(
        jet::toUtf8(std::u16string(reinterpret_cast<const char16_t*>(text->value.data()), text->value.size() / 2)),
        "\"nessuna\"");
    jet::TableDef def;
    ASSERT_TRUE(jwtest::openRo(path)->tableDefinition("Agenti", &def).isOk());
    // The definition read back reports required exactly where the spec asked for it.
    EXPECT_TRUE(def.column("RS_AGENTE")->required);
    EXPECT_FALSE(def.column("CD_AGENTE")->required);
    if (jwtest::haveCommand("mdb-prop")) {
        int st = 0;
        const std::string all = jwtest::run("mdb-prop '" + path + "' Agenti 2>&1", &st);
        EXPECT_EQ(st, 0) << all;
        // Cuts the tool's output from "name: column" to the next "name: ", so each check sees only
        // that column's lines. It is empty when the column is absent.
        auto section = [&](const std::string& column) {
            const std::size_t at = all.find("name: " + column + "\n");
            if (at == std::string::npos)
                return std::string();
            const std::size_t end = all.find("name: ", at + 6);
            return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        };
        EXPECT_NE(section("CD_AGENTE").find("DefaultValue: 0"), std::string::npos) << all;
        EXPECT_NE(section("CD_AGENTE").find("Required: no"), std::string::npos) << all;
        EXPECT_NE(section("DC_AGENTE").find("DefaultValue: \"nessuna\""), std::string::npos) << all;
        EXPECT_NE(section("RS_AGENTE").find("Required: yes"), std::string::npos) << all;
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

} // namespace
