#pragma once
// Shared by the row, table and database writers.
#include "file/page_file.h"
#include "rules/row_rules.h"
#include "storage/row_writer.h"
#include "write/relationships.h"

#include <jet/table.h>
#include <jet/writer.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {
class DatabaseImpl;
struct CatalogEntry;
} // namespace jet

namespace jet::wr {

// The catalog entry of a table, the catalog read again when this connection does not know it
// (another may have created it since); NoSuchTable when there is none.
const CatalogEntry& tableEntry(DatabaseImpl& db, std::string_view table);

// What one real index demands of a row, gathered from its flags and its logical indexes.
struct RealIndexRule {
    std::string name; // a logical index's name, for messages
    std::vector<KeyPart> parts;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
};

std::vector<RealIndexRule> indexRules(const TableDef& def);
// The entry key of a row (values normalized), or nothing when the index leaves the row out.
std::optional<std::vector<std::uint8_t>> entryKey(const TableDef& def, const RealIndexRule& rule,
                                                  const std::vector<Value>& values);
// True when every column of the key is null (booleans never are): unique indexes admit such
// keys more than once.
bool nullKey(const RealIndexRule& rule, const std::vector<Value>& values, const TableDef& def);
// Named values to a full row in column order.
// `given` (optional) receives which columns the fields set.
std::vector<Value> valuesByName(const TableDef& def, const std::vector<FieldValue>& fields,
                                std::vector<bool>* given = nullptr);
// Everything insertValues checks before it writes, on `values` (normalized in place,
// autonumbers assigned into `result` and `nextAuto`): with `problems` every refusal is gathered
// and nothing thrown for it, without it the first refusal is thrown. Returns the row's index keys.
std::vector<std::optional<std::vector<std::uint8_t>>>
checkRowValues(PageFile& file, const TableDef& def, std::vector<Value>& values, InsertResult& result,
               std::uint32_t& nextAuto, const std::vector<ForeignKey>* foreignKeys, std::vector<RowProblem>* problems);
// Checks and adds one row; `values` in column order (nulls for autonumbers to assign). The
// table's enforced relationships (many side) are checked when given; without them a table that
// has some is refused.
RowId insertValues(PageFile& file, const TableDef& def, std::vector<Value> values, InsertResult* result,
                   bool updateCounters, const std::vector<ForeignKey>* foreignKeys = nullptr);

// Stores a row's bytes on a data page of the table with room for them, or on a new one.
RowId placeRow(PageFile& file, const TableDef& def, const std::vector<std::uint8_t>& row);

// Writes a system table's definition, usage maps and index roots (no catalog row); returns its
// definition page.
std::uint32_t writeSystemTable(PageFile& file, const TableSpec& spec);

} // namespace jet::wr
