#pragma once
// The rules Access keeps beside a table's bytes and Jet applies to every row it adds: column
// defaults, Required, AllowZeroLength and validation rules (referential integrity is in
// write/relationships.h).
#include "file/page_file.h"

#include <jet/table.h>
#include <jet/value.h>
#include <jet/writer.h>

#include <cstdint>
#include <string>
#include <vector>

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

} // namespace jet::wr
