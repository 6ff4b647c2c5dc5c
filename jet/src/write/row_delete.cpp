// Deleting rows as Jet does: the slot keeps its bytes but carries both flags, the row's long
// values are marked deleted the same way, its entries leave every index, the row count drops.
// Relationships are followed from the one side: refused, or cascaded.
#include "write/row_change.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "index/index_tree.h"
#include "storage/data_page.h"
#include "storage/row_codec.h"
#include "storage/row_scan.h"
#include "storage/usage_map.h"
#include "storage/write_support.h"
#include "write/write_tables.h"

#include <jet/unicode.h>

#include <set>
#include <unordered_map>

namespace jet::wr {

namespace {

// Reads a slot's raw 16-bit entry in the page's row table, flag bits included, so markDeleted can
// keep the offset while adding flags.
std::uint16_t rawOffset(const PageData& page, std::uint16_t row)
{
    return bytes::le16(page, fmt::kDataRowTable + 2u * row);
}

} // namespace

// Works in two passes. The first walks every page the table owns, recording each overflow stub
// under the pointer it holds and collecting the live rows that are not stubs. The second traces
// each live row back through the stubs to its first place, then decodes and filters it.
std::vector<StoredRow> findRows(PageFile& file, const TableDef& def, const RowFilter& where)
{
    // Where each overflow stub points, and the live rows with their bytes' place.
    std::unordered_map<std::uint32_t, std::uint32_t> stubFrom; // target pointer -> stub pointer
    struct Live {
        RowId at;
    };
    std::vector<Live> live;
    const std::vector<std::uint32_t> pages = UsageMap::read(file, def.ownedPagesRow).pages(file);
    for (const std::uint32_t number : pages) {
        const PagePtr p = file.read(number);
        // Pages from the usage map that are not data pages owned by this table are skipped.
        if ((*p)[0] != fmt::kPageData || bytes::le32(*p, fmt::kDataOwner) != def.definitionPage)
            continue;
        const std::uint16_t n = dataRowCount(*p, number);
        for (std::uint16_t r = 0; r < n; ++r) {
            const RowSlot slot = dataRowSlot(*p, number, r);
            if (slot.deleted)
                continue;
            // A stub's first four bytes point to where the row went. The stub is recorded rather
            // than returned, because the row itself is found at its target.
            if (slot.overflow) {
                if (slot.end - slot.start < 4)
                    throwCorrupt("overflow pointer too short on page " + std::to_string(number));
                const std::uint32_t target = bytes::le32(*p, slot.start);
                stubFrom[target] = bytes::makePointer(number, std::uint8_t(r));
                continue;
            }
            live.push_back(Live{RowId{number, std::uint8_t(r)}});
        }
    }
    std::vector<StoredRow> out;
    std::vector<Value> values;
    for (const Live& l : live) {
        std::uint32_t ptr = bytes::makePointer(l.at.page, l.at.row);
        // A row that moved is known to the indexes by its first place.
        std::vector<RowId> back;
        for (int hops = 0;; ++hops) {
            const auto it = stubFrom.find(ptr);
            if (it == stubFrom.end())
                break;
            // A tenth stub in one row's chain is treated as a loop of pointers.
            if (hops > 8)
                throwCorrupt("loop of overflow pointers in table " + def.name);
            back.push_back(RowId{bytes::pointerPage(ptr), bytes::pointerRow(ptr)});
            ptr = it->second;
        }
        const RowRef ref = readRowAt(file, l.at.page, l.at.row, "row");
        decodeRow(file, def, ref.bytes, values);
        // The filter sees decoded values. Rows it rejects are dropped after the chain walk, and an
        // empty filter takes every row.
        if (where && !where(def, values))
            continue;
        // For stubs A→B and B→C with the row at C, the walk gives back = [C, B] and ptr = A. So id
        // is A, chain is B then C, and at() returns C.
        StoredRow row;
        row.id = RowId{bytes::pointerPage(ptr), bytes::pointerRow(ptr)};
        // `back` holds the row's own place, then the stubs before it, nearest first.
        for (auto it = back.rbegin(); it != back.rend(); ++it)
            row.chain.push_back(*it);
        row.values = values;
        out.push_back(std::move(row));
    }
    return out;
}

// Required is cleared on each rule so that stored rows breaking it still yield their keys. An
// index that leaves the row out gives nothing for it.
std::vector<std::optional<std::vector<std::uint8_t>>> rowKeys(const TableDef& def, const std::vector<Value>& values)
{
    std::vector<RealIndexRule> rules = indexRules(def);
    std::vector<std::optional<std::vector<std::uint8_t>>> keys(rules.size());
    for (std::size_t r = 0; r < rules.size(); ++r) {
        rules[r].required = false;
        keys[r] = entryKey(def, rules[r], values);
    }
    return keys;
}

void removeIndexEntries(PageFile& file, const TableDef& def, const StoredRow& row)
{
    // Keys come from the row's decoded values, not its bytes. Entries are located by the row's
    // first place, which is where indexes point.
    const auto keys = rowKeys(def, row.values);
    for (std::size_t r = 0; r < keys.size(); ++r) {
        if (!keys[r])
            continue;
        const RealIndex& ri = def.realIndexes[r];
        IndexTree tree(file, ri.firstPage, def.definitionPage, ri.usageMapRow);
        TreeEntry e;
        e.key = *keys[r];
        e.page = row.id.page;
        e.row = row.id.row;
        bool keyRemains = false;
        if (!tree.remove(e, &keyRemains))
            throwCorrupt("index " + std::to_string(r) + " of table " + def.name + " has no entry for the row at page " +
                         std::to_string(row.id.page) + " (the file needs repairing)");
        // When the removed entry was the last one with its key, that index's distinct-key count in
        // the definition drops by one, never below zero.
        if (!keyRemains) {
            auto tdef = file.modify(def.definitionPage);
            const std::size_t at = fmt::kTdefHeaderEnd + r * fmt::kRealIndexCountSize + 4;
            const std::uint32_t count = bytes::le32(*tdef, at);
            if (count > 0) {
                bytes::MutSpan s(*tdef);
                bytes::putLe32(s, at, count - 1);
            }
        }
    }
}

void freeLongValues(PageFile& file, const TableDef& def, std::span<const std::uint8_t> row)
{
    bool any = false;
    for (const auto& c : def.columns)
        any = any || c.isLongValue();
    // Nothing to do when the table has no long-value column or no variable columns, or when the
    // row is too short to hold its column count.
    if (!any || def.variableColumnCount == 0 || row.size() < 4)
        return;
    const std::uint16_t rowColumns = bytes::le16(row, 0);
    // The null mask at the row's end has one bit per column, so 10 columns give a 2-byte mask. The
    // 2-byte variable column count comes just before it.
    const std::size_t maskLen = (std::size_t(rowColumns) + 7) / 8;
    if (maskLen + 4 > row.size())
        throwCorrupt("row too short in the table " + def.name);
    const std::size_t maskAt = row.size() - maskLen;
    const std::size_t varCountAt = maskAt - 2;
    const std::uint16_t varCount = bytes::le16(row, varCountAt);
    // varCount + 1 offsets of two bytes each must fit before the count, since field j ends where
    // offset j+1 begins.
    if (2u * (std::size_t(varCount) + 1) > varCountAt)
        throwCorrupt("variable column table outside the row in the table " + def.name);
    auto varOffset = [&](std::size_t j) { return std::size_t(bytes::le16(row, varCountAt - 2 * (j + 1))); };
    for (const auto& c : def.columns) {
        // Skipped here are columns that hold no long value, columns the row predates, columns
        // whose mask bit is clear and columns beyond the row's variable count.
        if (!c.isLongValue() || c.number >= rowColumns || !((row[maskAt + c.number / 8] >> (c.number % 8)) & 1) ||
            c.varIndex >= varCount)
            continue;
        const std::size_t from = varOffset(c.varIndex), to = varOffset(std::size_t(c.varIndex) + 1);
        if (from > to || to > row.size() || to - from < fmt::kLongValueHeader)
            continue;
        const auto field = row.subspan(from, to - from);
        const std::uint32_t head = bytes::le32(field, 0);
        const std::uint32_t kind = head & ~fmt::kLongValueLengthMask;
        // An inline value lives in the row itself and has no pages to free.
        if (kind == fmt::kLongValueInline)
            continue;
        std::uint32_t ptr = bytes::le32(field, 4);
        // A single value occupies one row elsewhere. Any other kind is a chain whose rows each
        // begin with the next pointer.
        if (kind == fmt::kLongValueSingle) {
            markDeleted(file, RowId{bytes::pointerPage(ptr), bytes::pointerRow(ptr)});
            continue;
        }
        std::set<std::uint32_t> seen;
        // The seen set stops a chain that points back into itself, and a zero pointer ends it.
        while (ptr != 0 && seen.insert(ptr).second) {
            const RowRef ref = readRowAt(file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "memo/OLE value");
            const std::uint32_t next = ref.bytes.size() >= 4 ? bytes::le32(ref.bytes, 0) : 0;
            markDeleted(file, RowId{bytes::pointerPage(ptr), bytes::pointerRow(ptr)});
            ptr = next;
        }
    }
}

// Checks the page type and slot range, then sets both the deleted and overflow flags on the slot's
// raw offset. The row's bytes stay on the page.
void markDeleted(PageFile& file, RowId slot)
{
    auto p = file.modify(slot.page);
    if ((*p)[0] != fmt::kPageData)
        throwCorrupt("page " + std::to_string(slot.page) + " is not a data page");
    if (slot.row >= dataRowCount(*p, slot.page))
        throwCorrupt("row " + std::to_string(slot.row) + " missing from data page " + std::to_string(slot.page));
    bytes::MutSpan s(*p);
    const std::size_t at = fmt::kDataRowTable + 2u * slot.row;
    bytes::putLe16(s, at, std::uint16_t(rawOffset(*p, slot.row) | fmt::kRowDeleted | fmt::kRowOverflow));
}

void addToRowCount(PageFile& file, std::uint32_t definitionPage, std::int64_t delta)
{
    auto tdef = file.modify(definitionPage);
    // The count is stored in 32 bits and clamped at zero, so a count of 0 lowered by 1 stays 0.
    const std::int64_t now = bytes::le32(*tdef, fmt::kTdefRowCount);
    bytes::MutSpan s(*tdef);
    bytes::putLe32(s, fmt::kTdefRowCount, std::uint32_t(std::max<std::int64_t>(0, now + delta)));
}

bool hasChildRows(PageFile& file, const ChildLink& link, const std::vector<std::uint8_t>& key)
{
    const RealIndex& ri = link.child.realIndexes[link.realIndex];
    IndexTree tree(file, ri.firstPage, link.child.definitionPage, ri.usageMapRow);
    return tree.containsKey(key);
}

void refuseRelatedRows(const ChildLink& link, const char* verb)
{
    throwStatus(Status::make(Status::Error::RelatedRecordsExist,
                             std::string("The row cannot be ") + verb + ": table '" + link.child.name +
                                 "' has rows related to it (relationship '" + link.key.name + "').",
                             {link.child.name}));
}

std::vector<StoredRow> childRows(PageFile& file, const ChildLink& link, const std::vector<std::uint8_t>& key)
{
    // Scans the whole child table and keeps the rows whose key, built with Required cleared,
    // equals the probe byte for byte.
    RealIndexRule rule = indexRules(link.child)[link.realIndex];
    rule.required = false;
    return findRows(file, link.child, [&](const TableDef& cdef, const std::vector<Value>& v) {
        const auto k = entryKey(cdef, rule, v);
        return k && *k == key;
    });
}

std::size_t deleteStoredRows(DatabaseImpl& db, const TableDef& def, const std::vector<StoredRow>& rows, int depth)
{
    // depth counts tables along the cascade, with the first table at 0, so a cascade reaching
    // depth 33 is refused.
    if (depth > kMaxCascadeDepth)
        throwStatus(Status::unsupported("Cascading deletes from table '" + def.name + "' go more than " +
                                        std::to_string(kMaxCascadeDepth) + " tables deep."));
    PageFile& file = *db.file;
    // Links are read once per call, so each recursive level reads the links into its own table.
    const std::vector<ChildLink> links = childLinks(db, def);
    std::size_t cascaded = 0;
    for (const StoredRow& row : rows) {
        for (const ChildLink& link : links) {
            // A parent row whose key has a null part, or a part the child column cannot hold, can
            // have no child rows.
            const auto key = childKey(link, row.values);
            if (!key)
                continue;
            if (!hasChildRows(file, link, *key))
                continue;
            // A relationship that does not cascade deletes throws on the first row that has
            // children. By then, rows earlier in the list have already been erased within this
            // write.
            if (!link.key.cascadeDeletes)
                refuseRelatedRows(link, "deleted");
            const std::vector<StoredRow> children = childRows(file, link, *key);
            // A row of the same table that points to itself goes once.
            std::vector<StoredRow> others;
            for (const StoredRow& c : children)
                if (!(link.child.definitionPage == def.definitionPage && c.id.page == row.id.page &&
                      c.id.row == row.id.row))
                    others.push_back(c);
            // Counts each child row plus whatever its own deletion cascaded into, recursing one
            // level deeper.
            cascaded += others.size() + deleteStoredRows(db, link.child, others, depth + 1);
        }
        // The row itself goes only after its children.
        eraseRow(file, def, row);
    }
    return cascaded;
}

void eraseRow(PageFile& file, const TableDef& def, const StoredRow& row)
{
    // The row may have gone already through a cascade within its own table.
    const RowRef now = readRowAt(file, row.at().page, row.at().row, "row");
    if (now.slot.deleted)
        return;
    // Index entries go first, removed using the stored values. Long values are then freed from the
    // bytes at the row's current place, and finally the first place and every later slot are
    // marked deleted.
    removeIndexEntries(file, def, row);
    freeLongValues(file, def, now.bytes);
    markDeleted(file, row.id);
    for (const RowId& r : row.chain)
        markDeleted(file, r);
    addToRowCount(file, def.definitionPage, -1);
}

const CatalogEntry& userTable(DatabaseImpl& impl, std::string_view table)
{
    const CatalogEntry* entry = &tableEntry(impl, table);
    if (entry->system)
        throwStatus(Status::make(Status::Error::InvalidRequest,
                                 "Table '" + entry->name + "' is a system table: its rows are the engine's own.",
                                 {entry->name}));
    return *entry;
}

Status changeMatchingRows(Database& db, std::string_view table, const RowFilter& where, const ApplyToRows& apply,
                          ChangeResult* result)
{
    const auto& impl = DatabaseInternals::of(db);
    // A read-only connection returns at once, without starting a write.
    if (db.readOnly())
        return Status::openedForReading();
    ChangeResult out;
    const Status st = runWrite(*impl->file, [&] {
        const CatalogEntry& entry = userTable(*impl, table);
        const TableDef def = impl->definition(entry);
        const std::vector<StoredRow> rows = findRows(*impl->file, def, where);
        // rows counts the matched rows of this table; cascaded is whatever apply reports for other
        // tables.
        out.rows = rows.size();
        out.cascaded = apply(*impl, def, rows);
    });
    // result is written only on success, so a failed call leaves the caller's struct untouched.
    if (st && result)
        *result = out;
    return st;
}

} // namespace jet::wr

namespace jet {

// Deleting is changeMatchingRows with deleteStoredRows as the step, starting at cascade depth 0.
Status deleteRows(Database& db, std::string_view table, const RowFilter& where, ChangeResult* result)
{
    return wr::changeMatchingRows(
        db, table, where,
        [](DatabaseImpl& impl, const TableDef& def, const std::vector<wr::StoredRow>& rows) {
            return wr::deleteStoredRows(impl, def, rows);
        },
        result);
}

} // namespace jet
