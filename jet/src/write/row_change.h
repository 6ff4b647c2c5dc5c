#pragma once
// Shared by deleting, changing and dropping: a table's rows found with where they are stored, a
// row taken out whole (index entries, long values, its slot marked deleted), the counters of a
// definition. The relationships that point into a table are read in write/relationships.h.
#include "file/page_file.h"
#include "rules/row_rules.h"
#include "write/relationships.h"

#include <jet/table.h>
#include <jet/value.h>
#include <jet/writer.h>

#include <cstdint>
#include <functional>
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

// Whether a row of the link's child table carries `key` (looked up in its index).
bool hasChildRows(PageFile& file, const ChildLink& link, const std::vector<std::uint8_t>& key);
// Refuses (RelatedRecordsExist) a row that rows of the link's child table point to being
// `verb` ("deleted", "changed") when the relationship does not cascade it.
[[noreturn]] void refuseRelatedRows(const ChildLink& link, const char* verb);
// The rows of the link's child table that carry `key`, in storage order.
std::vector<StoredRow> childRows(PageFile& file, const ChildLink& link, const std::vector<std::uint8_t>& key);

// How many tables deep a cascade may go from the table first deleted from or changed.
constexpr int kMaxCascadeDepth = 32;

// Deletes rows of one table with what Jet's referential integrity asks: a row that rows of
// another table point to is refused (RelatedRecordsExist) unless the relationship cascades
// deletes, whose rows go too. Returns the rows of other tables deleted with them.
std::size_t deleteStoredRows(DatabaseImpl& db, const TableDef& def, const std::vector<StoredRow>& rows, int depth = 0);

// Changes rows of one table (see updateRows); returns the rows of other tables changed with them
// through relationships that cascade updates.
std::size_t updateStoredRows(DatabaseImpl& db, const TableDef& def, const std::vector<StoredRow>& rows,
                             const RowChange& change, int depth = 0);

// The frame every delete and change of rows shares: refused on a connection opened for reading;
// in one journaled write, the rows of user table `table` that `where` takes are found and handed
// to `apply`, which returns the rows of other tables it deleted or changed with them.
using ApplyToRows = std::function<std::size_t(DatabaseImpl&, const TableDef&, const std::vector<StoredRow>&)>;
Status changeMatchingRows(Database& db, std::string_view table, const RowFilter& where, const ApplyToRows& apply,
                          ChangeResult* result);

} // namespace jet::wr
