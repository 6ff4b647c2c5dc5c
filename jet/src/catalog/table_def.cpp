/*
 * Reads a table definition, which may span several chained pages, parses it into a TableDef, and
 * serializes a TableDef back to bytes. Parsing goes through the sections in their fixed order:
 * header, real-index counts, column entries, column names, real indexes, logical indexes, index
 * names, and a long-value tail. Along the way it keeps each entry's raw bytes and uninterpreted
 * fields in DefinitionInternals. serializeTableDef writes each entry over those stored bytes and
 * then sets the fields it knows on top, so bytes the parser does not understand survive a round
 * trip. The page fields, free space and next page, are left for whoever writes the pages.
 */
#include "catalog/table_def.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/text_codec.h"

#include <jet/unicode.h>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace jet {

namespace {

// Limits on the counts: anything above them is treated as corruption before any vector is sized
// from them.
constexpr std::uint32_t kMaxColumns = 4096;
constexpr std::uint32_t kMaxIndexes = 1024;

// Offset of the k-th (column, order) slot in a real index entry.
constexpr std::size_t columnSlot(std::uint32_t k) { return fmt::kRealIndexColumns + fmt::kRealIndexColumnSlot * k; }

std::string readName(std::span<const std::uint8_t> b, std::size_t& pos)
{
    // A 16-bit byte count followed by UCS-2 text. For example, a count of 6 means three UTF-16
    // units. pos ends up just past the name.
    const std::uint16_t len = bytes::le16(b, pos, "name");
    pos += fmt::kNameLengthSize;
    bytes::require(b, pos, len, "name");
    std::string name = toUtf8(decodeText(b.subspan(pos, len)));
    pos += len;
    return name;
}

} // namespace

std::vector<std::uint8_t> readDefinitionBytes(PageFile& file, std::uint32_t firstPage)
{
    std::vector<std::uint8_t> out;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t page = firstPage;
    bool first = true;
    while (page != 0) {
        // Visiting a page twice would mean a cycle in the next-page links, which would otherwise
        // loop forever.
        if (!seen.insert(page).second)
            throwCorrupt("loop in the table definition pages from page " + std::to_string(firstPage));
        const PagePtr p = file.read(page);
        if ((*p)[0] != fmt::kPageTableDef)
            throwCorrupt("page " + std::to_string(page) + " is not a table definition page");
        // Continuation pages lose their header, so offsets in the buffer are those of one unbroken
        // definition starting at the first page.
        if (first)
            out.insert(out.end(), p->begin(), p->end());
        else
            out.insert(out.end(), p->begin() + fmt::kTdefContinuationHeader, p->end());
        first = false;
        // A next-page value of 0 ends the chain.
        page = bytes::le32(*p, fmt::kTdefNextPage);
    }
    return out;
}

TableDef parseTableDef(std::span<const std::uint8_t> b, std::uint32_t firstPage)
{
    TableDef def;
    def.definitionPage = firstPage;
    bytes::require(b, 0, fmt::kTdefHeaderEnd, "definition");
    auto& stored = DefinitionInternals::of(def);
    // The header is kept whole so that serialization can write back header bytes this code does
    // not read.
    stored.rawHeader.assign(b.begin(), b.begin() + fmt::kTdefHeaderEnd);
    stored.rawUnknown12 = bytes::le32(b, fmt::kTdefTableNumber);
    def.rowCount = bytes::le32(b, fmt::kTdefRowCount);
    def.nextAutoNumber = bytes::le32(b, fmt::kTdefAutoNumber);
    def.autoNumberFlag = bytes::u8(b, fmt::kTdefAutoNumberFlag);
    def.complexAutoNumber = bytes::le32(b, fmt::kTdefComplexAutoNumber);
    def.tableType = bytes::u8(b, fmt::kTdefTableType);
    def.maxColumns = bytes::le16(b, fmt::kTdefMaxColumns);
    def.variableColumnCount = bytes::le16(b, fmt::kTdefVarColumns);
    const std::uint16_t columnCount = bytes::le16(b, fmt::kTdefColumnCount);
    const std::uint32_t indexCount = bytes::le32(b, fmt::kTdefIndexCount);
    const std::uint32_t realIndexCount = bytes::le32(b, fmt::kTdefRealIndexCount);
    def.ownedPagesRow = bytes::le32(b, fmt::kTdefOwnedPages);
    def.freePagesRow = bytes::le32(b, fmt::kTdefFreePages);
    const std::string where = " in the definition at page " + std::to_string(firstPage);
    if (columnCount > kMaxColumns)
        throwCorrupt("impossible column count (" + std::to_string(columnCount) + ")" + where);
    if (indexCount > kMaxIndexes || realIndexCount > kMaxIndexes)
        throwCorrupt("impossible index count" + where);

    // pos is the single cursor through the sections, and each one starts where the previous ended.
    std::size_t pos = fmt::kTdefHeaderEnd;
    def.realIndexes.resize(realIndexCount);
    for (auto& ri : def.realIndexes) {
        bytes::require(b, pos, fmt::kRealIndexCountSize, "definition");
        auto& rs = DefinitionInternals::of(ri);
        rs.countUnknown1 = bytes::le32(b, pos + fmt::kRealCountUnknown1);
        ri.uniqueEntryCount = bytes::le32(b, pos + fmt::kRealCountUniqueEntries);
        rs.countUnknown2 = bytes::le32(b, pos + fmt::kRealCountUnknown2);
        pos += fmt::kRealIndexCountSize;
    }

    def.columns.resize(columnCount);
    for (std::uint16_t i = 0; i < columnCount; ++i) {
        auto& c = def.columns[i];
        bytes::require(b, pos, fmt::kColumnEntrySize, "column definition");
        c.type = static_cast<ColumnType>(b[pos + fmt::kColType]);
        auto& cs = DefinitionInternals::of(c);
        // Records where the entry was stored, because the sort below changes the order and
        // serialization writes entries back in stored order.
        cs.entryIndex = i;
        cs.raw.assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + fmt::kColumnEntrySize));
        cs.rawUnknown1 = bytes::le32(b, pos + fmt::kColTableNumber);
        cs.rawUnknown17 = bytes::le32(b, pos + fmt::kColUnknown17);
        c.number = bytes::le16(b, pos + fmt::kColNumber);
        c.varIndex = bytes::le16(b, pos + fmt::kColVarIndex);
        cs.number2 = bytes::le16(b, pos + fmt::kColNumber2);
        cs.misc = bytes::le16(b, pos + fmt::kColSortOrder);
        cs.miscExt = bytes::le16(b, pos + fmt::kColSortVersion);
        c.flags = b[pos + fmt::kColFlags];
        c.extraFlags = b[pos + fmt::kColExtraFlags];
        c.fixedOffset = bytes::le16(b, pos + fmt::kColFixedOffset);
        c.length = bytes::le16(b, pos + fmt::kColLength);
        // Precision and scale are read only for Numeric columns, since for other types those bytes
        // mean something else.
        if (c.type == ColumnType::Numeric) {
            c.precision = b[pos + fmt::kColPrecision];
            c.scale = b[pos + fmt::kColScale];
        }
        pos += fmt::kColumnEntrySize;
    }
    // The names follow all the column entries in the same stored order, so they have to be read
    // before the sort.
    for (auto& c : def.columns)
        c.name = readName(b, pos);
    // Definition order is column-number order.
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const ColumnDef& x, const ColumnDef& y) { return x.number < y.number; });
    // After sorting, ordinal is a column's position by column number.
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        def.columns[i].ordinal = int(i);

    for (auto& ri : def.realIndexes) {
        bytes::require(b, pos, fmt::kRealIndexSize, "index definition");
        auto& rs = DefinitionInternals::of(ri);
        rs.raw.assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + fmt::kRealIndexSize));
        rs.leadUnknown = bytes::le32(b, pos + fmt::kRealIndexLead);
        // Every real index has a fixed number of column slots. Empty slots hold the no-column mark
        // and are skipped, so ri.columns contains only the slots in use.
        for (std::uint32_t k = 0; k < fmt::kRealIndexMaxColumns; ++k) {
            const std::size_t slot = pos + columnSlot(k);
            const std::uint16_t col = bytes::le16(b, slot);
            const std::uint8_t order = b[slot + fmt::kRealIndexColumnOrder];
            if (col == fmt::kRealIndexNoColumn)
                continue;
            IndexColumn ic;
            ic.columnNumber = col;
            // A set low bit means ascending order; a clear one means descending.
            ic.descending = !(order & 0x01);
            auto it = std::find_if(def.columns.begin(), def.columns.end(),
                                   [&](const ColumnDef& c) { return c.number == col; });
            if (it == def.columns.end())
                throwCorrupt("an index uses column " + std::to_string(col) + ", which does not exist" + where);
            ic.name = it->name;
            ri.columns.push_back(ic);
        }
        ri.usageMapRow = bytes::le32(b, pos + fmt::kRealIndexUsageMap);
        ri.firstPage = bytes::le32(b, pos + fmt::kRealIndexFirstPage);
        rs.unknownBeforeFlags = bytes::le32(b, pos + fmt::kRealIndexUnknown42);
        ri.flags = b[pos + fmt::kRealIndexFlags];
        for (std::uint32_t k = 0; k < fmt::kRealIndexTrailingSize; ++k)
            rs.trailing[k] = b[pos + fmt::kRealIndexTrailing + k];
        pos += fmt::kRealIndexSize;
    }

    def.indexes.resize(indexCount);
    for (auto& ix : def.indexes) {
        bytes::require(b, pos, fmt::kLogicalIndexSize, "index definition");
        auto& is = DefinitionInternals::of(ix);
        is.raw.assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + fmt::kLogicalIndexSize));
        is.leadUnknown = bytes::le32(b, pos + fmt::kLogicalIndexLead);
        ix.number = std::int32_t(bytes::le32(b, pos + fmt::kLogicalIndexNumber));
        ix.realIndex = std::int32_t(bytes::le32(b, pos + fmt::kLogicalIndexReal));
        ix.relatedTableType = b[pos + fmt::kLogicalIndexRelatedType];
        ix.relatedIndex = std::int32_t(bytes::le32(b, pos + fmt::kLogicalIndexRelatedIndex));
        ix.relatedTablePage = std::int32_t(bytes::le32(b, pos + fmt::kLogicalIndexRelatedPage));
        is.updateFlagsRaw = b[pos + fmt::kLogicalIndexUpdateFlags];
        is.deleteFlagsRaw = b[pos + fmt::kLogicalIndexDeleteFlags];
        ix.cascadeUpdates = is.updateFlagsRaw & 0x01;
        ix.cascadeDeletes = is.deleteFlagsRaw & 0x01;
        ix.kind = b[pos + fmt::kLogicalIndexKind];
        is.trailUnknown = bytes::le32(b, pos + fmt::kLogicalIndexTrail);
        // Logical indexes copy their columns and flags from the real index they name, which is why
        // the real indexes are parsed first and the reference is checked.
        if (ix.realIndex < 0 || std::uint32_t(ix.realIndex) >= realIndexCount)
            throwCorrupt("a logical index refers to real index " + std::to_string(ix.realIndex) +
                         ", which does not exist" + where);
        const RealIndex& ri = def.realIndexes[std::size_t(ix.realIndex)];
        ix.columns = ri.columns;
        // Kind 1 marks a primary key and kind 2 a foreign key.
        ix.primary = ix.kind == 1;
        ix.foreign = ix.kind == 2;
        ix.unique = ri.flags & kIndexUnique;
        ix.ignoreNulls = ri.flags & kIndexIgnoreNulls;
        ix.required = ri.flags & kIndexRequired;
        pos += fmt::kLogicalIndexSize;
    }
    for (auto& ix : def.indexes)
        ix.name = readName(b, pos);
    // After the index names: one usage-map entry per long-value column, closed by the end mark.
    // The entries are walked rather than measured with the length field: files this engine wrote
    // before it counted the definition's first eight bytes declare eight bytes too few.
    std::size_t end = pos;
    // Steps one whole entry at a time until it reaches the end mark or there is no room for
    // another entry. For two long-value columns that means two entries and then the mark.
    while (end + fmt::kNameLengthSize <= b.size() && bytes::le16(b, end) != fmt::kTdefTailEnd &&
           end + fmt::kLongValueMapsSize <= b.size())
        end += fmt::kLongValueMapsSize;
    // The end mark belongs to the tail when it is present, so it is written back with it.
    if (end + 2 <= b.size() && bytes::le16(b, end) == fmt::kTdefTailEnd)
        end += 2;
    // The tail is kept as raw bytes and appended unchanged by serializeTableDef.
    stored.tail.assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(end));
    return def;
}

void appendName(std::vector<std::uint8_t>& out, const std::string& name)
{
    const std::u16string u = fromUtf8(name);
    const std::size_t at = out.size();
    // The length field counts bytes, two per UTF-16 unit, and a character outside the BMP takes
    // two units.
    out.resize(at + fmt::kNameLengthSize + u.size() * 2);
    bytes::MutSpan s(out);
    bytes::putLe16(s, at, std::uint16_t(u.size() * 2));
    for (std::size_t i = 0; i < u.size(); ++i)
        bytes::putLe16(s, at + fmt::kNameLengthSize + 2 * i, u[i]);
}

void sortLogicalIndexes(TableDef& def)
{
    // Orders logical indexes by folded UTF-16 name. The sort is stable, so names that differ only
    // in case keep their relative order.
    std::stable_sort(def.indexes.begin(), def.indexes.end(), [](const IndexDef& x, const IndexDef& y) {
        return foldCase(fromUtf8(x.name)) < foldCase(fromUtf8(y.name));
    });
}

TableDef readTableDef(PageFile& file, std::uint32_t firstPage)
{
    const std::vector<std::uint8_t> b = readDefinitionBytes(file, firstPage);
    return parseTableDef(b, firstPage);
}

std::vector<std::uint8_t> serializeTableDef(const TableDef& def)
{
    const auto& stored = DefinitionInternals::of(def);
    std::vector<std::uint8_t> out(fmt::kTdefHeaderEnd, 0);
    // The stored header is used only if it has exactly the expected size; otherwise the header
    // starts from zeros.
    if (stored.rawHeader.size() == fmt::kTdefHeaderEnd)
        out = stored.rawHeader;
    bytes::MutSpan h(out);
    // The page type and signature bytes are always set, whatever was stored.
    h[0] = fmt::kPageTableDef;
    h[1] = fmt::kPageSignature;
    // Free space and next page belong to the page layout, set when the pages are written.
    bytes::putLe32(h, fmt::kTdefTableNumber, stored.rawUnknown12);
    bytes::putLe32(h, fmt::kTdefRowCount, def.rowCount);
    bytes::putLe32(h, fmt::kTdefAutoNumber, def.nextAutoNumber);
    h[fmt::kTdefAutoNumberFlag] = def.autoNumberFlag;
    bytes::putLe32(h, fmt::kTdefComplexAutoNumber, def.complexAutoNumber);
    h[fmt::kTdefTableType] = def.tableType;
    bytes::putLe16(h, fmt::kTdefMaxColumns, def.maxColumns);
    bytes::putLe16(h, fmt::kTdefVarColumns, def.variableColumnCount);
    bytes::putLe16(h, fmt::kTdefColumnCount, std::uint16_t(def.columns.size()));
    bytes::putLe32(h, fmt::kTdefIndexCount, std::uint32_t(def.indexes.size()));
    bytes::putLe32(h, fmt::kTdefRealIndexCount, std::uint32_t(def.realIndexes.size()));
    bytes::putLe32(h, fmt::kTdefOwnedPages, def.ownedPagesRow);
    bytes::putLe32(h, fmt::kTdefFreePages, def.freePagesRow);
    // Each entry starts from its stored bytes (when it has them), then the known fields go on top.
    auto put = [&](std::size_t n, const std::vector<std::uint8_t>& raw = {}) {
        const std::size_t at = out.size();
        // An entry starts from its stored bytes only when they have the exact entry size;
        // otherwise it is zero-filled. The returned offset is where the caller writes its fields.
        if (raw.size() == n)
            out.insert(out.end(), raw.begin(), raw.end());
        else
            out.resize(at + n, 0);
        return at;
    };
    for (const auto& ri : def.realIndexes) {
        const auto& rs = DefinitionInternals::of(ri);
        const std::size_t at = put(fmt::kRealIndexCountSize);
        bytes::putLe32(out, at + fmt::kRealCountUnknown1, rs.countUnknown1);
        bytes::putLe32(out, at + fmt::kRealCountUniqueEntries, ri.uniqueEntryCount);
        bytes::putLe32(out, at + fmt::kRealCountUnknown2, rs.countUnknown2);
    }
    // Entries go back in their stored order; new columns (entryIndex -1) after them in column order.
    std::vector<const ColumnDef*> entries;
    for (const auto& c : def.columns)
        entries.push_back(&c);
    // Casting to unsigned turns entryIndex -1 into the largest value, so new columns come after
    // stored ones. For example, stored entries 0 and 1 plus a new column give the order 0, 1, new,
    // with ties broken by column number.
    std::stable_sort(entries.begin(), entries.end(), [](const ColumnDef* x, const ColumnDef* y) {
        const unsigned xi = unsigned(DefinitionInternals::of(*x).entryIndex);
        const unsigned yi = unsigned(DefinitionInternals::of(*y).entryIndex);
        return xi != yi ? xi < yi : x->number < y->number;
    });
    for (const ColumnDef* cp : entries) {
        const ColumnDef& c = *cp;
        const auto& cs = DefinitionInternals::of(c);
        const std::size_t at = put(fmt::kColumnEntrySize, cs.raw);
        out[at + fmt::kColType] = std::uint8_t(c.type);
        bytes::putLe32(out, at + fmt::kColTableNumber, cs.rawUnknown1);
        bytes::putLe32(out, at + fmt::kColUnknown17, cs.rawUnknown17);
        bytes::putLe16(out, at + fmt::kColNumber, c.number);
        bytes::putLe16(out, at + fmt::kColVarIndex, c.varIndex);
        bytes::putLe16(out, at + fmt::kColNumber2, cs.number2);
        bytes::putLe16(out, at + fmt::kColSortOrder, cs.misc);
        if (c.type == ColumnType::Numeric) {
            // Precision and scale share the sort-order field; the named fields win.
            out[at + fmt::kColPrecision] = c.precision;
            out[at + fmt::kColScale] = c.scale;
        }
        bytes::putLe16(out, at + fmt::kColSortVersion, cs.miscExt);
        out[at + fmt::kColFlags] = c.flags;
        out[at + fmt::kColExtraFlags] = c.extraFlags;
        bytes::putLe16(out, at + fmt::kColFixedOffset, c.fixedOffset);
        bytes::putLe16(out, at + fmt::kColLength, c.length);
    }
    // Names go in the same order as the entries, which is the order parseTableDef reads them back.
    for (const ColumnDef* c : entries)
        appendName(out, c->name);
    for (const auto& ri : def.realIndexes) {
        const auto& rs = DefinitionInternals::of(ri);
        const std::size_t at = put(fmt::kRealIndexSize, rs.raw);
        bytes::putLe32(out, at + fmt::kRealIndexLead, rs.leadUnknown);
        for (std::uint32_t k = 0; k < fmt::kRealIndexMaxColumns; ++k) {
            const std::size_t slot = at + columnSlot(k);
            // The index's columns fill the first slots. Later slots keep their stored bytes, and
            // only a fresh zero-filled entry has each of them set to the no-column mark.
            if (k < ri.columns.size()) {
                bytes::putLe16(out, slot, ri.columns[k].columnNumber);
                std::uint8_t& order = out[slot + fmt::kRealIndexColumnOrder];
                // Only the low bit, the ascending flag, is replaced; the other bits keep their
                // stored values.
                order = std::uint8_t((order & ~1u) | (ri.columns[k].descending ? 0u : 1u));
            } else if (rs.raw.size() != fmt::kRealIndexSize) {
                bytes::putLe16(out, slot, fmt::kRealIndexNoColumn);
            }
        }
        bytes::putLe32(out, at + fmt::kRealIndexUsageMap, ri.usageMapRow);
        bytes::putLe32(out, at + fmt::kRealIndexFirstPage, ri.firstPage);
        bytes::putLe32(out, at + fmt::kRealIndexUnknown42, rs.unknownBeforeFlags);
        out[at + fmt::kRealIndexFlags] = ri.flags;
        for (std::uint32_t k = 0; k < fmt::kRealIndexTrailingSize; ++k)
            out[at + fmt::kRealIndexTrailing + k] = rs.trailing[k];
    }
    for (const auto& ix : def.indexes) {
        const auto& is = DefinitionInternals::of(ix);
        const std::size_t at = put(fmt::kLogicalIndexSize, is.raw);
        bytes::putLe32(out, at + fmt::kLogicalIndexLead, is.leadUnknown);
        bytes::putLe32(out, at + fmt::kLogicalIndexNumber, std::uint32_t(ix.number));
        bytes::putLe32(out, at + fmt::kLogicalIndexReal, std::uint32_t(ix.realIndex));
        out[at + fmt::kLogicalIndexRelatedType] = ix.relatedTableType;
        bytes::putLe32(out, at + fmt::kLogicalIndexRelatedIndex, std::uint32_t(ix.relatedIndex));
        bytes::putLe32(out, at + fmt::kLogicalIndexRelatedPage, std::uint32_t(ix.relatedTablePage));
        // Only bit 0, the cascade flag, comes from the IndexDef; the other stored bits are kept.
        out[at + fmt::kLogicalIndexUpdateFlags] =
            std::uint8_t((is.updateFlagsRaw & ~1u) | (ix.cascadeUpdates ? 1u : 0u));
        out[at + fmt::kLogicalIndexDeleteFlags] =
            std::uint8_t((is.deleteFlagsRaw & ~1u) | (ix.cascadeDeletes ? 1u : 0u));
        out[at + fmt::kLogicalIndexKind] = ix.kind;
        bytes::putLe32(out, at + fmt::kLogicalIndexTrail, is.trailUnknown);
    }
    for (const auto& ix : def.indexes)
        appendName(out, ix.name);
    // The tail goes back exactly as it was read, including the end mark when one was present.
    out.insert(out.end(), stored.tail.begin(), stored.tail.end());
    // The length is written last, once the buffer is complete, and counts every byte from the
    // start of the header.
    bytes::putLe32(out, fmt::kTdefLength, std::uint32_t(out.size()));
    return out;
}

int uniqueRealIndexOver(const TableDef& def, const std::vector<std::uint16_t>& columnNumbers)
{
    for (std::size_t r = 0; r < def.realIndexes.size(); ++r) {
        const RealIndex& ri = def.realIndexes[r];
        // A real index counts as unique if its own flag is set or if any logical index over it is
        // primary or unique.
        bool unique = ri.flags & kIndexUnique;
        for (const IndexDef& ix : def.indexes)
            if (ix.realIndex == std::int32_t(r) && (ix.primary || ix.unique))
                unique = true;
        if (!unique || ri.columns.size() != columnNumbers.size())
            continue;
        bool same = true;
        // The columns must match in the same order: {3, 1} does not match a real index over {1,
        // 3}. The first real index that matches is returned, or -1 if none does.
        for (std::size_t k = 0; k < columnNumbers.size(); ++k)
            same = same && ri.columns[k].columnNumber == columnNumbers[k];
        if (same)
            return int(r);
    }
    return -1;
}

} // namespace jet
