// Dropping a table: its rows' long values freed, its catalog, access and relationship rows
// deleted like any rows (their indexes kept), its usage-map rows deleted, and its definition,
// data and index pages given back to the file's own map.
#include "write/row_change.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "file/read_operation.h"
#include "storage/data_page.h"
#include "storage/row_codec.h"
#include "storage/usage_map.h"
#include "storage/write_support.h"

#include <jet/unicode.h>

#include <set>

namespace jet {

namespace {

// Gives a text cell's value as UTF-8 and an empty string for any other kind of value, so a number
// or null in a name column is compared as empty text.
std::string textOf(const Value& v)
{
    const auto* s = std::get_if<std::u16string>(&v);
    return s ? toUtf8(*s) : std::string();
}

// The rows of a system table that `where` takes, deleted with their indexes kept.
void eraseSystemRows(DatabaseImpl& impl, const std::string& table, const RowFilter& where)
{
    TableDef def;
    // The catalog's own definition is held by the database rather than looked up as an entry, so
    // MSysObjects takes it directly.
    if (table == "MSysObjects") {
        def = impl.catalogDef;
    } else {
        const CatalogEntry* entry = impl.find(table);
        // A system table with no catalog entry has no rows to delete, and the call returns without
        // refusing.
        if (!entry)
            return;
        def = impl.definition(*entry);
    }
    for (const wr::StoredRow& row : wr::findRows(*impl.file, def, where))
        wr::eraseRow(*impl.file, def, row);
}

// A usage-map row deleted; a reference map gives its map pages back too.
void dropMap(PageFile& file, std::uint32_t mapRow, std::set<std::uint32_t>& release)
{
    // A map row of 0 means the definition has no such map, and nothing is deleted or released.
    if (mapRow == 0)
        return;
    // The map is read before its row is marked deleted, because its list of map pages comes from
    // that row.
    const UsageMap map = UsageMap::read(file, mapRow);
    for (const std::uint32_t p : map.mapPages)
        if (p != 0)
            release.insert(p);
    // The map row number packs a page and a row slot, which are split apart to address the row.
    wr::markDeleted(file, RowId{bytes::pointerPage(mapRow), bytes::pointerRow(mapRow)});
}

} // namespace

Status dropTable(Database& db, std::string_view table)
{
    const auto& impl = DatabaseInternals::of(db);
    // A database opened for reading refuses at once, before any write operation starts.
    if (db.readOnly())
        return Status::openedForReading();
    PageFile& file = *impl->file;
    const Status st = wr::runWrite(file, [&] {
        // The catalog is reloaded inside the write, so the entry and definition checked below are
        // the ones that are current under the lock.
        impl->loadCatalog();
        const CatalogEntry entry = wr::userTable(*impl, table);
        const TableDef def = impl->definition(entry);

        // Enforced relationships with other tables keep it (their definitions name it).
        for (const wr::ReferencingKey& k : wr::referencingKeys(*impl, def.name)) {
            if (equalsIgnoreCase(k.childTable, def.name))
                continue;
            const CatalogEntry* child = impl->find(k.childTable);
            const bool childRows = child && impl->definition(*child).rowCount > 0;
            if (childRows)
                throwStatus(Status::make(Status::Error::RelatedRecordsExist,
                                         "Table '" + def.name + "' cannot be dropped: table '" + k.childTable +
                                             "' has rows related to it (relationship '" + k.name + "').",
                                         {k.childTable}));
            throwStatus(Status::unsupported("Table '" + def.name + "' is the one side of relationship '" + k.name +
                                            "' with table '" + k.childTable +
                                            "': the relationship must be removed in Access first."));
        }
        for (const wr::ForeignKey& fk : wr::foreignKeys(*impl, def))
            if (!equalsIgnoreCase(fk.parentName, def.name))
                throwStatus(Status::unsupported("Table '" + def.name + "' is the many side of relationship '" +
                                                fk.name + "' with table '" + fk.parentName +
                                                "': the relationship must be removed in Access first."));

        // Long values live on pages other tables may share: each row's are freed.
        for (const wr::StoredRow& row : wr::findRows(file, def, RowFilter())) {
            const RowRef ref = readRowAt(file, row.at().page, row.at().row, "row");
            wr::freeLongValues(file, def, ref.bytes);
        }

        // The pages it owns: data and index pages carry its definition page as their owner.
        std::set<std::uint32_t> release;
        // A listed page is released only when its type byte is one of the two kinds and its owner
        // field is this definition page, so a page that the map lists but another table now owns
        // is kept; page 0 and numbers past the end of the file are skipped.
        auto owned = [&](std::uint32_t mapRow, std::uint8_t kind1, std::uint8_t kind2) {
            if (mapRow == 0)
                return;
            for (const std::uint32_t p : UsageMap::read(file, mapRow).pages(file)) {
                if (p == 0 || p >= file.pageCount())
                    continue;
                const PagePtr page = file.read(p);
                if (((*page)[0] == kind1 || (*page)[0] == kind2) &&
                    bytes::le32(*page, fmt::kDataOwner) == def.definitionPage)
                    release.insert(p);
            }
        };
        // Data pages have only one kind, so the same kind is passed twice.
        owned(def.ownedPagesRow, fmt::kPageData, fmt::kPageData);
        for (const RealIndex& ri : def.realIndexes) {
            owned(ri.usageMapRow, fmt::kPageIndexNode, fmt::kPageIndexLeaf);
            // Each index's root page is released directly, whether or not its map lists it.
            if (ri.firstPage != 0)
                release.insert(ri.firstPage);
        }
        // The definition spans a chain of pages linked through a next-page field that ends at 0;
        // more than 4096 hops or a page past the end is treated as a corrupt loop.
        for (std::uint32_t p = def.definitionPage, hops = 0; p != 0; ++hops) {
            if (hops > 4096 || p >= file.pageCount())
                throwCorrupt("impossible chain of definition pages for table " + def.name);
            release.insert(p);
            p = bytes::le32(*file.read(p), fmt::kTdefNextPage);
        }

        // Its usage-map rows: owned and free pages, each index's, each long-value column's.
        std::set<std::uint32_t> maps = {def.ownedPagesRow, def.freePagesRow};
        for (const RealIndex& ri : def.realIndexes)
            maps.insert(ri.usageMapRow);
        const std::vector<std::uint8_t>& tail = DefinitionInternals::of(def).tail;
        // The definition's tail holds fixed-size records, one per long-value column, each with an
        // owned map and a free map; a leading 0xFFFF ends the list.
        for (std::size_t at = 0; at + fmt::kLongValueMapsSize <= tail.size(); at += fmt::kLongValueMapsSize) {
            if (bytes::le16(tail, at) == 0xFFFF)
                break;
            maps.insert(bytes::le32(tail, at + fmt::kLongValueMapsOwned));
            maps.insert(bytes::le32(tail, at + fmt::kLongValueMapsFree));
        }
        for (const std::uint32_t m : maps)
            dropMap(file, m, release);

        // Catalog, access and relationship rows.
        const std::int64_t id = std::int64_t(entry.id);
        // Catalog and access rows are matched by the table's numeric id.
        eraseSystemRows(*impl, "MSysObjects", [&](const TableDef& d, const std::vector<Value>& v) {
            const int c = d.columnIndex("Id");
            return c >= 0 && v[std::size_t(c)] == Value(id);
        });
        eraseSystemRows(*impl, "MSysACEs", [&](const TableDef& d, const std::vector<Value>& v) {
            const int c = d.columnIndex("ObjectId");
            return c >= 0 && v[std::size_t(c)] == Value(id);
        });
        // A relationship row naming the table on either side is deleted.
        eraseSystemRows(*impl, "MSysRelationships", [&](const TableDef& d, const std::vector<Value>& v) {
            const int a = d.columnIndex("szObject"), b = d.columnIndex("szReferencedObject");
            return (a >= 0 && equalsIgnoreCase(textOf(v[std::size_t(a)]), def.name)) ||
                   (b >= 0 && equalsIgnoreCase(textOf(v[std::size_t(b)]), def.name));
        });

        // Pages are released last, after every row that points into them is gone; the set releases
        // each page once, in ascending order.
        for (const std::uint32_t p : release)
            wr::releasePage(file, p);
    });
    // On failure the cached catalog is not reloaded.
    if (!st)
        return st;
    // After the write the catalog is reloaded, so later lookups no longer find the dropped table.
    return readOperation(file, [&] { impl->loadCatalog(); });
}

} // namespace jet
