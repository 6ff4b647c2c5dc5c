#pragma once
// Writing Access (Jet 4) files: add rows (every index kept), create tables, create databases,
// and check that a file's indexes, maps and counters agree with its rows.
//
//   jet::OpenOptions o; o.readOnly = false;
//   jet::Database::open(path, o, &db);
//   jet::InsertResult r;
//   jet::Status st = jet::insertRow(*db, "AREE", {{"AREA", std::u16string(u"Nord")}}, &r);
//   // r.autoNumber: the value the autonumber column received
//
// Every operation is checked whole before the first byte is written: a refusal (wrong value,
// duplicate key, missing required value, a feature this engine cannot write exactly) leaves the
// file untouched. A completed operation is flushed to disk before it returns.
#include <jet/database.h>
#include <jet/status.h>
#include <jet/value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

struct FieldValue {
    std::string column; // column name, without regard to case
    Value value;        // monostate = null
};

struct InsertResult {
    RowId row;                              // where the row was stored
    std::optional<std::int64_t> autoNumber; // value given to the long autonumber column, if any
    std::optional<Guid> autoGuid;           // value given to a GUID autonumber column, if any
    std::vector<FieldValue> defaults;       // columns left out that took their DefaultValue
};

// Adds one row as Jet does: a column left out takes its DefaultValue (null when it has none;
// autonumber columns are assigned); then Required, AllowZeroLength, the fields' and the table's
// validation rules, unique indexes and enforced relationships (the related record must exist on
// the one side) are checked, each refusal its own Status::Error (FieldRequired, ZeroLengthText,
// FieldRuleBroken, TableRuleBroken, DuplicateValues, RelatedRecordMissing).
// Accepted value
// kinds per column type: boolean: bool or integer; byte/integer/long: integer (or a whole
// double); currency: Currency, integer or double; single/double: float, double or integer;
// date/time: DateTime or double; text/memo: UTF-16 text; binary/OLE: bytes; GUID: Guid;
// numeric: Numeric or integer.
Status insertRow(Database& db, std::string_view table, const std::vector<FieldValue>& values,
                 InsertResult* result = nullptr);

// One reason insertRow would refuse a row: its Status, and the column it concerns in the
// table's spelling (the first key column for an index or a relationship; "" for the table's rule).
struct RowProblem {
    Status status;
    std::string column;
};

// Checks a row exactly as insertRow would before writing it (defaults, value sizes and types,
// Required, AllowZeroLength, field and table rules, unique indexes, enforced relationships),
// gathering every refusal instead of stopping at the first; writes nothing. Ok with `problems`
// empty when insertRow would add the row now; an error when the check itself cannot be made
// (no such table or field, a relationship this engine cannot check). Inside a
// Database::WriteOperation it sees the rows the operation added.
Status checkRow(Database& db, std::string_view table, const std::vector<FieldValue>& values,
                std::vector<RowProblem>* problems);

// Adds several rows of one table as one operation: all of them or none. results (optional)
// receives one entry per row.
Status insertRows(Database& db, std::string_view table, const std::vector<std::vector<FieldValue>>& rows,
                  std::vector<InsertResult>* results = nullptr);

// Chooses the rows an operation applies to: true for a row (its values in the order of
// def.columns) the operation takes. An empty filter takes every row.
using RowFilter = std::function<bool(const TableDef& def, const std::vector<Value>& values)>;

struct ChangeResult {
    std::size_t rows = 0;     // rows of the table deleted or changed
    std::size_t cascaded = 0; // rows of related tables deleted with them
};

// Deletes the rows `where` takes, as one operation (all or none), as Jet deletes: each row's slot
// marked deleted, its long values freed, its entries taken out of every index, the row count
// lowered. A row that rows of another table still point to through an enforced relationship is
// refused (RelatedRecordsExist, naming that table) unless the relationship cascades deletes:
// then those rows go too (and theirs, in turn). System tables are refused.
Status deleteRows(Database& db, std::string_view table, const RowFilter& where, ChangeResult* result = nullptr);

// Changes the rows `where` takes, as one operation: `change` gets each row's values (column
// order) and sets the new ones. The new row is checked as insertRow checks one (Required,
// zero-length text, validation rules, unique indexes, the relationships on both sides), without
// defaults; it stays in place when it fits there, else it moves, leaving a pointer in its place
// as Jet does. Autonumber values cannot change. A key that rows of another table point to
// changes only when the relationship cascades updates (theirs change with it); otherwise it is
// refused (RelatedRecordsExist).
using RowChange = std::function<void(const TableDef& def, std::vector<Value>& values)>;
Status updateRows(Database& db, std::string_view table, const RowFilter& where, const RowChange& change,
                  ChangeResult* result = nullptr);
// The same, setting the same fields on every row.
Status updateRows(Database& db, std::string_view table, const RowFilter& where, const std::vector<FieldValue>& set,
                  ChangeResult* result = nullptr);

// Drops a table as one operation: its catalog row and access rows, its rows of MSysRelationships,
// its usage-map rows and long values deleted, its definition, data and index pages given back
// (later writes take them before the file grows). A table in an enforced relationship with
// another table is refused: RelatedRecordsExist while the other table has rows, else NotSupported
// (Access's definitions of both tables name each other; the relationship is removed in Access).
// A system table is refused.
Status dropTable(Database& db, std::string_view table);

// New tables.
struct ColumnSpec {
    std::string name;
    ColumnType type = ColumnType::Long;
    int size = 0;            // text: characters (1-255, default 255); binary: bytes (1-255)
    bool autoNumber = false; // long: counter; guid: random GUID
    bool required = false;
    bool compressedUnicode = true;              // text and memo
    std::uint8_t precision = 18;                // numeric
    std::uint8_t scale = 0;                     // numeric
    std::string defaultValue = std::string();   // the DefaultValue property as Access keeps it ("0",
                                                // "\"testo\"", "Date()"); empty = none
    std::string validationRule = std::string(); // ValidationRule (">=1000"); empty = none
    std::string validationText = std::string(); // ValidationText, shown when the rule refuses
};

struct IndexColumnSpec {
    std::string name;
    bool descending = false;
};

struct IndexSpec {
    std::string name;
    std::vector<IndexColumnSpec> columns;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool clustered = false; // accepted; Jet 4 keeps no clustered indexes
};

struct TableSpec {
    std::string name;
    std::vector<ColumnSpec> columns;
    std::vector<IndexSpec> indexes;
    std::string validationRule = std::string(); // the table's ValidationRule; empty = none
    std::string validationText = std::string();
};

// Creates an empty table with its indexes. A name already in use is refused.
Status createTable(Database& db, const TableSpec& spec);

// The value `column` takes in a row added to a table createTable made with it, when the row
// leaves it out: its DefaultValue evaluated and converted as insertRow does it (monostate when
// it has none, and for an autonumber, which takes its counter instead). Refused as createTable
// or insertRow refuses it: a column that cannot be (invalid), an expression this engine does
// not know (unsupported), a value the column cannot hold (invalid).
Status columnDefault(const ColumnSpec& column, Value* value);

// Adds one index to an existing table, its entries made from the rows already there (a unique
// index over duplicate values, or a required one over nulls, is refused and nothing changes).
// The definition grows as Access grows it: the index entry in name order, a new real index only
// when no existing one has the same fields and flags.
Status createIndex(Database& db, std::string_view table, const IndexSpec& index);

// A relationship with referential integrity: every row of `foreignTable` whose key columns are
// all set must match a row of `table` (the one side) on `columns`, which a unique index of
// `table` covers exactly.
struct RelationshipSpec {
    std::string name;  // empty: the two table names joined, as Access names it
    std::string table; // the one side
    std::vector<std::string> columns;
    std::string foreignTable;                // the many side
    std::vector<std::string> foreignColumns; // in the order of `columns`
    bool cascadeUpdates = false;             // updateRows follows it
    bool cascadeDeletes = false;
};

// Adds an enforced relationship as Access does, in one operation: its rows in MSysRelationships,
// a foreign-key index on the many side (sharing a real index with the same fields when there is
// one) and the matching entry on the one side, over its unique index. Refused, with nothing
// written, when the rows already there break it.
Status createRelationship(Database& db, const RelationshipSpec& spec);

// The definition of an existing table as a TableSpec (foreign-key indexes left out; with
// `keepOrder` false every index column becomes ascending, as a structure copy makes it).
Status tableSpec(Database& db, std::string_view table, TableSpec* spec, bool keepOrder = true);

struct NewDatabaseOptions {
    std::string password; // UTF-8, at most 20 characters; empty = none
};

// Creates a new, empty Jet 4 database file. Refuses when the file exists.
Status createDatabase(const std::string& path, const NewDatabaseOptions& options = {});

// Checks every table: each index holds exactly its table's rows in key order, the leaves are
// chained in that order, node entries carry their child's largest entry, usage maps own the data
// pages. Problems are described one per line. Row counts and unique-entry counts that disagree
// with the pages go to `notes`: Access lets them drift (they are never lowered after deletes).
Status checkDatabase(Database& db, std::vector<std::string>* problems, std::vector<std::string>* notes = nullptr);

} // namespace jet
