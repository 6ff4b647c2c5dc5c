#pragma once
// The rules Access keeps beside a table's bytes and Jet applies to every row it adds: column
// defaults, Required, AllowZeroLength, validation rules, and referential integrity with the
// tables on the one side of an enforced relationship.
#include "page_file.h"

#include <jet/table.h>
#include <jet/value.h>
#include <jet/writer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jet {
class DatabaseImpl;
}

namespace jet::wr {

// The value of `column`'s DefaultValue (not empty) for a row that leaves the column out,
// normalized for the column. Refuses an expression it does not know (unsupported) and a value
// the column cannot hold (invalid), naming the column and the text. A default reads no other
// column, so no row is needed.
Value defaultOf(const ColumnDef& column);

// Gives every column the row does not set (and that is no autonumber) its DefaultValue; the
// columns that took one are added to `taken` when given. Refuses an expression it does not know,
// naming the column and the text.
void applyDefaults(const TableDef& def, std::vector<Value>& values, const std::vector<bool>& given,
                   std::vector<FieldValue>* taken = nullptr);

// Required, AllowZeroLength and the field rules of one column, then (after every column) the
// table's rule: values normalized, in column order.
void checkColumnRules(const TableDef& def, std::size_t column, const std::vector<Value>& values);
void checkTableRule(const TableDef& def, const std::vector<Value>& values);

// An enforced relationship in which the table is on the many side.
struct ForeignKey {
    std::string name;                 // the relationship's name
    std::vector<std::size_t> columns; // the key's columns in this table
    std::string parentName;
    TableDef parent;                        // the table on the one side, as read
    std::size_t parentRealIndex = 0;        // its unique index over the referenced columns
    std::vector<std::size_t> parentColumns; // the referenced columns, in key order
};

// The enforced relationships of MSysRelationships in which `def` is the many side. Refuses a
// foreign-key index of the table that no enforced relationship explains, and a relationship that
// names a missing table or field or has no unique index on the one side; with `problems` (the
// check) each refusal is noted there instead and the relationship left out.
std::vector<ForeignKey> foreignKeys(DatabaseImpl& db, const TableDef& def,
                                    std::vector<std::string>* problems = nullptr);

// Refuses (3201, naming the one side) a row whose key, none of its parts null, is missing from
// the one side's unique index.
void checkForeignKeys(PageFile& file, const std::vector<ForeignKey>& keys, const std::vector<Value>& values);
void checkForeignKey(PageFile& file, const ForeignKey& key, const std::vector<Value>& values);

} // namespace jet::wr
