// New indexes of an existing table: the logical index, a real index when no existing one has the
// same fields and flags (its root, its usage map, the rows already there), and the definition.
#include <jet/writer.h>

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "index/index_tree.h"
#include "storage/row_scan.h"
#include "storage/write_support.h"
#include "write/relationships.h"
#include "write/table_structure.h"
#include "write/write_tables.h"

#include <jet/index_key.h>
#include <jet/unicode.h>

#include <algorithm>

namespace jet {

using wr::checkName;
using wr::kForeignKeyKind;
using wr::kIndexAlwaysSet;
using wr::kMagicIndexNumber;
using wr::kManySide;
using wr::kMaxIndexes;
using wr::kNoCascade;
using wr::kPrimaryKeyKind;

namespace {

// A usage-map row for a new index of an existing table: beside the table's own maps when their
// page has room, as Access keeps them, else on a new map page.
std::uint32_t newMapRow(PageFile& file, const TableDef& def)
{
    const std::vector<std::uint8_t> row = wr::emptyMapRow();
    // A row pointer keeps the row number in its low byte, so shifting by 8 leaves the page: 0x1203
    // → page 0x12, row 3.
    const std::uint32_t ownPage = def.ownedPagesRow >> 8;
    {
        const PagePtr p = file.read(ownPage);
        // The table's own map page is reused only if it is a data page with owner 0 and the new
        // 69-byte row fits with its offset slot.
        if ((*p)[0] == fmt::kPageData && bytes::le32(*p, fmt::kDataOwner) == 0 && wr::rowFits(*p, row.size())) {
            auto page = file.modify(ownPage);
            return bytes::makePointer(ownPage, wr::addRow(*page, row));
        }
    }
    std::shared_ptr<PageData> page;
    // Otherwise a fresh page is made with owner 0, and the owner field is written as 0 again
    // before the row is added.
    const std::uint32_t number = wr::newDataPage(file, 0, nullptr);
    page = file.modify(number);
    bytes::putLe32(bytes::MutSpan(*page), fmt::kDataOwner, 0);
    return bytes::makePointer(number, wr::addRow(*page, row));
}

} // namespace

namespace wr {

std::int32_t addIndex(PageFile& file, TableDef& def, const IndexSpec& index, const RelationSide* relation)
{
    // Returns the new logical index's number rather than its position, since sorting may move it.
    std::int32_t addedNumber = 0;
    checkName(index.name, "index");
    if (def.indexes.size() >= kMaxIndexes)
        throwInvalid("A table can have at most " + std::to_string(kMaxIndexes) + " indexes.");
    std::int32_t number = 0;
    // Names are compared ignoring case, and only one primary key is allowed. The number is one
    // past the highest existing one: with numbers 0 and 2, the new index gets 3.
    for (const IndexDef& ix : def.indexes) {
        if (equalsIgnoreCase(ix.name, index.name))
            throwInvalid("Index '" + index.name + "' already exists in table '" + def.name + "'.");
        if (ix.primary && index.primary)
            throwInvalid("Table '" + def.name + "' already has a primary key.");
        number = std::max(number, ix.number + 1);
    }
    if (index.columns.empty() || index.columns.size() > 10)
        throwInvalid("Index '" + index.name + "' must have 1 to 10 fields.");
    RealIndex real;
    DefinitionInternals::of(real).leadUnknown = kMagicIndexNumber;
    real.flags = kIndexAlwaysSet;
    for (const IndexColumnSpec& ic : index.columns) {
        const int c = def.columnIndex(ic.name);
        if (c < 0)
            throwInvalid("Index '" + index.name + "' uses field '" + ic.name + "', which does not exist.");
        const ColumnDef& col = def.columns[std::size_t(c)];
        if (!isIndexable(col.type))
            throwStatus(Status::unsupported("Field '" + ic.name + "' cannot be part of index '" + index.name +
                                            "': its data type cannot be indexed."));
        // A field may appear only once in an index, whatever its direction.
        for (const IndexColumn& existing : real.columns)
            if (existing.columnNumber == col.number)
                throwInvalid("Index '" + index.name + "' uses field '" + ic.name + "' twice.");
        real.columns.push_back(IndexColumn{col.number, col.name, ic.descending});
    }
    if (index.unique || index.primary)
        real.flags |= kIndexUnique;
    if (index.ignoreNulls)
        real.flags |= kIndexIgnoreNulls;
    // A primary key is marked required except on a table whose tableType is 0x53.
    if (index.required || (index.primary && def.tableType != 0x53))
        real.flags |= kIndexRequired;
    // Real indexes match by flags, field numbers, order and direction; names play no part.
    auto sameLayout = [&](const RealIndex& r) {
        if (r.flags != real.flags || r.columns.size() != real.columns.size())
            return false;
        for (std::size_t k = 0; k < r.columns.size(); ++k)
            if (r.columns[k].columnNumber != real.columns[k].columnNumber ||
                r.columns[k].descending != real.columns[k].descending)
                return false;
        return true;
    };
    // r is the first real index with the same layout. If none matches, r equals the old count,
    // which is the slot the new real index takes after push_back.
    std::size_t r = 0;
    while (r < def.realIndexes.size() && !sameLayout(def.realIndexes[r]))
        ++r;
    const bool fresh = r == def.realIndexes.size();

    // A new real index: its root page and page map, then the table's rows in it.
    if (fresh) {
        // The empty root is copied into a page taken off the free map. That page is then recorded
        // in the index's new usage map.
        const std::vector<std::uint8_t> root = wr::IndexTree::emptyRootPage(def.definitionPage);
        std::shared_ptr<PageData> p;
        real.firstPage = wr::allocatePage(file, &p);
        std::copy(root.begin(), root.end(), p->begin());
        p.reset();
        real.usageMapRow = newMapRow(file, def);
        wr::mapAdd(file, real.usageMapRow, real.firstPage);
        def.realIndexes.push_back(real);
    }
    IndexDef ix;
    ix.name = index.name;
    auto& stored = DefinitionInternals::of(ix);
    stored.leadUnknown = wr::kMagicTableNumber;
    ix.number = number;
    // Logical indexes with the same layout share one real index through this position.
    ix.realIndex = std::int32_t(r);
    ix.relatedIndex = -1;
    ix.relatedTablePage = 0;
    stored.updateFlagsRaw = kNoCascade;
    stored.deleteFlagsRaw = kNoCascade;
    ix.kind = index.primary ? kPrimaryKeyKind : 0;
    // An index made for a relationship becomes a foreign key on the many side. The raw cascade
    // flags are cleared, and the relation's cascade settings are used instead.
    if (relation) {
        ix.kind = kForeignKeyKind;
        ix.relatedTableType = kManySide;
        ix.relatedIndex = relation->otherIndex;
        ix.relatedTablePage = std::int32_t(relation->otherTablePage);
        stored.updateFlagsRaw = 0;
        stored.deleteFlagsRaw = 0;
        ix.cascadeUpdates = relation->cascadeUpdates;
        ix.cascadeDeletes = relation->cascadeDeletes;
    }
    def.indexes.push_back(ix);
    // The logical list is re-sorted once the new index is in, so its position may change.
    sortLogicalIndexes(def);
    addedNumber = number;
    if (fresh) {
        // The rule is taken after the real index is pushed, so that position r exists in
        // indexRules(def).
        const wr::RealIndexRule rule = wr::indexRules(def)[r];
        std::uint32_t distinct = 0;
        wr::IndexTree tree(file, real.firstPage, def.definitionPage, real.usageMapRow);
        DecodedRowScanner scan(file, def);
        std::vector<Value> values;
        RowId id;
        while (scan.next(values, &id)) {
            const std::optional<std::vector<std::uint8_t>> key = wr::entryKey(def, rule, values);
            // Rows for which entryKey gives no key are left out of the index.
            if (!key)
                continue;
            // The duplicate test applies only to unique indexes and skips keys nullKey reports as
            // null. Such rows may repeat.
            if (rule.unique && !wr::nullKey(rule, values, def) && tree.containsKey(*key))
                throwStatus(Status::make(Status::Error::DuplicateValues,
                                         "Cannot create unique index '" + index.name + "' on table '" + def.name +
                                             "': the table has duplicate values.",
                                         {def.name, index.name}));
            wr::TreeEntry e;
            e.key = *key;
            e.page = id.page;
            e.row = id.row;
            if (!tree.insert(e))
                ++distinct;
        }
        // Written through def.realIndexes[r], because `real` is a separate copy of what was
        // pushed.
        def.realIndexes[r].uniqueEntryCount = distinct;
    }
    return addedNumber;
}

} // namespace wr

Status createIndex(Database& db, std::string_view table, const IndexSpec& index)
{
    const auto& impl = DatabaseInternals::of(db);
    // A read-only database is refused before any write operation starts.
    if (db.readOnly())
        return Status::openedForReading();
    PageFile& file = *impl->file;
    return wr::runWrite(file, [&] {
        const CatalogEntry* entry = &wr::tableEntry(*impl, table);
        // addIndex changes a copy of the definition. Nothing is recorded until placeDefinition
        // writes the copy over the definition's pages, and an exception anywhere drops every page
        // changed so far.
        TableDef def = impl->definition(*entry);
        wr::addIndex(file, def, index);
        // The definition last, over its own pages (more added when it outgrows them).
        wr::placeDefinition(file, def.definitionPage, serializeTableDef(def),
                            wr::continuationPages(file, def.definitionPage));
    });
}

} // namespace jet
