#pragma once
// Shared by deleting, changing and dropping: a table's rows found with where they are stored, a
// row taken out whole (index entries, long values, its slot marked deleted), the counters of a
// definition, and the enforced relationships that point into a table.
#include "page_file.h"
#include "row_rules.h"

#include <jet/table.h>
#include <jet/value.h>
#include <jet/writer.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {
class DatabaseImpl;
}

namespace jet::wr {

// The catalog entry of a table whose rows may be deleted or changed: NoSuchTable when there is
// none (after reading the catalog again), InvalidRequest for a system table.
const CatalogEntry& userTable(DatabaseImpl& db, std::string_view table);

// A live row: `id` is where the table's indexes point (its first place), `chain` every slot it
// went through after that (overflow stubs, then the row itself; empty when it never moved).
struct StoredRow {
    RowId id;
    std::vector<RowId> chain;
    std::vector<Value> values; // column order
    RowId at() const { return chain.empty() ? id : chain.back(); }
};

// Every live row of the table that `where` takes (all of them when it is empty), in storage order.
std::vector<StoredRow> findRows(PageFile& file, const TableDef& def, const RowFilter& where);

// The table's index entries for a row (values in column order), one per real index; empty where
// the index leaves the row out. Existing rows are read as they are: Required is not enforced.
std::vector<std::optional<std::vector<std::uint8_t>>> rowKeys(const TableDef& def, const std::vector<Value>& values);

// Takes one row out of the table's indexes (the distinct-key counts follow); refuses an index
// that lacks the entry (the file is damaged).
void removeIndexEntries(PageFile& file, const TableDef& def, const StoredRow& row);
// Marks the long values of a row's bytes deleted (their rows on the long-value pages).
void freeLongValues(PageFile& file, const TableDef& def, std::span<const std::uint8_t> row);
// Marks a slot deleted as Jet marks it (both flags on its offset).
void markDeleted(PageFile& file, RowId slot);
// Raises or lowers the row count of a definition.
void addToRowCount(PageFile& file, std::uint32_t definitionPage, std::int64_t delta);

// Takes one row out whole (indexes, long values, its slots, the row count), without looking at
// relationships; a row already deleted is left alone.
void eraseRow(PageFile& file, const TableDef& def, const StoredRow& row);

// An enforced relationship whose one side is a given table.
struct ReferencingKey {
    std::string name;
    std::string childTable;
    bool cascadeDeletes = false;
    bool cascadeUpdates = false;
};
// The enforced relationships of MSysRelationships whose one side is `table`.
std::vector<ReferencingKey> referencingKeys(DatabaseImpl& db, const std::string& table);

// One enforced relationship seen from its one side, ready to look rows up.
struct ChildLink {
    ReferencingKey key;
    TableDef child;
    ForeignKey fk;             // the child's side
    std::size_t realIndex = 0; // the child's index over its key columns
};
// The enforced relationships that point into `def`, with the child table's definition, its side
// of the key and the index over it; a relationship without that index is refused.
std::vector<ChildLink> childLinks(DatabaseImpl& db, const TableDef& def);
// The key a child row carries when it points to the parent row `parentValues`; nothing when a
// part is null or cannot be held by the child's column (no child row can then point to it).
std::optional<std::vector<std::uint8_t>> childKey(const ChildLink& link, const std::vector<Value>& parentValues);

// Deletes rows of one table with what Jet's referential integrity asks: a row that rows of
// another table point to is refused (RelatedRecordsExist) unless the relationship cascades
// deletes, whose rows go too. Returns the rows of other tables deleted with them.
std::size_t deleteStoredRows(DatabaseImpl& db, const TableDef& def, const std::vector<StoredRow>& rows, int depth = 0);

// Changes rows of one table (see updateRows); returns the rows of other tables changed with them
// through relationships that cascade updates.
std::size_t updateStoredRows(DatabaseImpl& db, const TableDef& def, const std::vector<StoredRow>& rows,
                             const RowChange& change, int depth = 0);

} // namespace jet::wr
