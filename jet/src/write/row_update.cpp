// Changing rows as Jet does: the new row checked as an added one is (without defaults), written
// over the old one when it fits in its place, else stored elsewhere with a pointer left in the
// first place, so the indexes keep pointing there; only the index entries whose key changed move.
#include "write/row_change.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "index/index_tree.h"
#include "storage/data_page.h"
#include "storage/row_writer.h"
#include "storage/write_support.h"
#include "write/write_tables.h"

#include <jet/unicode.h>

#include <algorithm>
#include <cstring>

namespace jet::wr {

namespace {

void setSlot(PageFile& file, RowId slot, std::uint16_t start, std::uint16_t flags)
{
    auto p = file.modify(slot.page);
    bytes::MutSpan s(*p);
    bytes::putLe16(s, fmt::kDataRowTable + 2u * slot.row, std::uint16_t(start | flags));
}

void adjustUniqueCount(PageFile& file, const TableDef& def, std::size_t r, int delta)
{
    auto tdef = file.modify(def.definitionPage);
    const std::size_t at = fmt::kTdefHeaderEnd + r * fmt::kRealIndexCountSize + 4;
    const std::uint32_t count = bytes::le32(*tdef, at);
    if (delta < 0 && count == 0)
        return;
    bytes::MutSpan s(*tdef);
    bytes::putLe32(s, at, std::uint32_t(std::int64_t(count) + delta));
}

// A row grown to `size` bytes: zeros after its data, before its variable-column table and null
// mask, where no offset points.
std::vector<std::uint8_t> padRow(const TableDef& def, const std::vector<std::uint8_t>& row, std::size_t size)
{
    if (row.size() < 2)
        throwInvalid("row too short");
    const std::size_t maskLen = (std::size_t(bytes::le16(row, 0)) + 7) / 8;
    std::size_t tables = maskLen;
    if (def.variableColumnCount > 0) {
        const std::uint16_t varCount = bytes::le16(row, row.size() - maskLen - 2);
        tables += 2 + 2 * (std::size_t(varCount) + 1);
    }
    if (tables > row.size())
        throwInvalid("row too short for its tables");
    std::vector<std::uint8_t> out(row.begin(), row.end() - std::ptrdiff_t(tables));
    out.resize(size - tables, 0);
    out.insert(out.end(), row.end() - std::ptrdiff_t(tables), row.end());
    return out;
}

// Writes the new bytes of a row: over the old ones when they fit, else elsewhere with the first
// place turned into a pointer to them.
void storeRow(PageFile& file, const TableDef& def, const StoredRow& row, const std::vector<std::uint8_t>& bytesNew)
{
    const RowRef old = readRowAt(file, row.at().page, row.at().row, "row");
    if (bytesNew.size() <= old.bytes.size()) {
        // The row keeps its slot exactly (its neighbours' bounds depend on it): the new bytes are
        // padded with zeros between their data and the tables at the end of the row.
        const std::vector<std::uint8_t> padded = padRow(def, bytesNew, old.bytes.size());
        auto p = file.modify(row.at().page);
        std::memcpy(p->data() + old.slot.start, padded.data(), padded.size());
        return;
    }
    const RowId target = placeRow(file, def, bytesNew);
    // Reached only through the pointer: scans of other engines skip it where it lies.
    {
        auto p = file.modify(target.page);
        const std::uint16_t raw = bytes::le16(*p, fmt::kDataRowTable + 2u * target.row);
        bytes::MutSpan s(*p);
        bytes::putLe16(s, fmt::kDataRowTable + 2u * target.row, std::uint16_t(raw | fmt::kRowDeleted));
    }
    // The first place points to the new one; a place the row had moved to before is deleted.
    const RowRef first = readRowAt(file, row.id.page, row.id.row, "row");
    if (first.slot.end - first.slot.start < 4)
        throwStatus(
            Status::unsupported("Row of table '" + def.name + "' too short to hold a pointer to its new place."));
    // The pointer takes the slot's first bytes; the slot keeps its bounds (its neighbour ends
    // where it starts).
    const std::uint16_t start = first.slot.start;
    {
        auto p = file.modify(row.id.page);
        bytes::MutSpan s(*p);
        bytes::putLe32(s, start, bytes::makePointer(target.page, target.row));
    }
    setSlot(file, row.id, start, fmt::kRowOverflow);
    for (const RowId& r : row.chain)
        markDeleted(file, r);
}

} // namespace

std::size_t updateStoredRows(DatabaseImpl& db, const TableDef& def, const std::vector<StoredRow>& rows,
                             const RowChange& change, int depth)
{
    if (depth > kMaxCascadeDepth)
        throwStatus(Status::unsupported("Cascading updates from table '" + def.name + "' go more than " +
                                        std::to_string(kMaxCascadeDepth) + " tables deep."));
    PageFile& file = *db.file;
    const std::vector<ForeignKey> parents = foreignKeys(db, def);
    const std::vector<ChildLink> links = childLinks(db, def);
    const std::vector<RealIndexRule> rules = indexRules(def);
    std::size_t cascaded = 0;
    for (const StoredRow& row : rows) {
        std::vector<Value> values = row.values;
        change(def, values);
        if (values.size() != def.columns.size())
            throwInvalid("the changed row has the wrong number of values");
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const ColumnDef& c = def.columns[i];
            values[i] = normalizeValue(c, values[i]);
            if (c.isAutoNumber() && !(values[i] == row.values[i]))
                throwInvalid("Field '" + c.name + "' is an AutoNumber: its value cannot change.");
        }
        if (values == row.values)
            continue;
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            if (!def.columns[i].isAutoNumber())
                checkColumnRules(def, i, values);
        checkTableRule(def, values);

        const auto oldKeys = rowKeys(def, row.values);
        std::vector<std::optional<std::vector<std::uint8_t>>> newKeys(rules.size());
        for (std::size_t r = 0; r < rules.size(); ++r) {
            newKeys[r] = entryKey(def, rules[r], values);
            if (!newKeys[r] || newKeys[r] == oldKeys[r] || !rules[r].unique || nullKey(rules[r], values, def))
                continue;
            const RealIndex& ri = def.realIndexes[r];
            IndexTree tree(file, ri.firstPage, def.definitionPage, ri.usageMapRow);
            if (tree.containsKey(*newKeys[r]))
                throwStatus(Status::make(Status::Error::DuplicateValues,
                                         "Cannot change the row of table '" + def.name +
                                             "': duplicate values in index '" + rules[r].name + "'.",
                                         {def.name, rules[r].name}));
        }
        // The many side: a changed key must find its row on the one side.
        std::vector<ForeignKey> changedParents;
        for (const ForeignKey& fk : parents)
            for (std::size_t c : fk.columns)
                if (!(values[c] == row.values[c])) {
                    changedParents.push_back(fk);
                    break;
                }
        checkForeignKeys(file, changedParents, values);

        // The one side: rows that point to the old key follow it (once the row is changed), or
        // the change is refused.
        std::vector<std::pair<const ChildLink*, std::vector<StoredRow>>> pending;
        for (const ChildLink& l : links) {
            const auto oldKey = childKey(l, row.values);
            if (!oldKey || childKey(l, values) == oldKey)
                continue;
            if (!hasChildRows(file, l, *oldKey))
                continue;
            if (!l.key.cascadeUpdates)
                refuseRelatedRows(l, "changed");
            pending.push_back({&l, childRows(file, l, *oldKey)});
        }

        // The index entries whose key changed move; the others stay, pointing to the first place.
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (oldKeys[r] == newKeys[r])
                continue;
            const RealIndex& ri = def.realIndexes[r];
            IndexTree tree(file, ri.firstPage, def.definitionPage, ri.usageMapRow);
            if (oldKeys[r]) {
                TreeEntry e{*oldKeys[r], row.id.page, row.id.row, 0};
                bool keyRemains = false;
                if (!tree.remove(e, &keyRemains))
                    throwCorrupt("an index of table " + def.name +
                                 " has no entry for a row (the file needs repairing)");
                if (!keyRemains)
                    adjustUniqueCount(file, def, r, -1);
            }
            if (newKeys[r]) {
                TreeEntry e{*newKeys[r], row.id.page, row.id.row, 0};
                if (!tree.insert(e))
                    adjustUniqueCount(file, def, r, +1);
            }
        }
        // Long values are written afresh: the old ones are freed first.
        {
            const RowRef old = readRowAt(file, row.at().page, row.at().row, "row");
            freeLongValues(file, def, old.bytes);
        }
        storeRow(file, def, row, encodeRow(file, def, values));
        for (const auto& entry : pending) {
            const auto& link = entry.first;
            const auto& children = entry.second;
            cascaded += children.size();
            cascaded += updateStoredRows(
                db, link->child, children,
                [&](const TableDef&, std::vector<Value>& v) {
                    for (std::size_t k = 0; k < link->fk.columns.size(); ++k)
                        v[link->fk.columns[k]] = values[link->fk.parentColumns[k]];
                },
                depth + 1);
        }
    }
    return cascaded;
}

} // namespace jet::wr

namespace jet {

Status updateRows(Database& db, std::string_view table, const RowFilter& where, const RowChange& change,
                  ChangeResult* result)
{
    if (db.readOnly())
        return Status::openedForReading();
    if (!change)
        return Status::invalidArgument("No change given.");
    return wr::changeMatchingRows(
        db, table, where,
        [&](DatabaseImpl& impl, const TableDef& def, const std::vector<wr::StoredRow>& rows) {
            return wr::updateStoredRows(impl, def, rows, change);
        },
        result);
}

Status updateRows(Database& db, std::string_view table, const RowFilter& where, const std::vector<FieldValue>& set,
                  ChangeResult* result)
{
    return updateRows(
        db, table, where,
        [&](const TableDef& def, std::vector<Value>& values) {
            for (const FieldValue& f : set) {
                const int c = def.columnIndex(f.column);
                if (c < 0)
                    throwStatus(Status::noSuchField(f.column, def.name));
                values[std::size_t(c)] = f.value;
            }
        },
        result);
}

} // namespace jet
