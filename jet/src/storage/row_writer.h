#pragma once
// Values checked against their columns and rows encoded as Jet 4 stores them.
#include "file/page_file.h"

#include <jet/table.h>
#include <jet/value.h>

#include <cstdint>
#include <vector>

namespace jet::wr {

// The value in the one form the encoders take for this column (see insertRow); throws
// "invalid argument" naming the column when the value cannot be stored exactly.
Value normalizeValue(const ColumnDef& column, const Value& value);

// Encodes a row (values in column order, already normalized). Long values that do not stay in
// the row are written to long-value pages first.
std::vector<std::uint8_t> encodeRow(PageFile& file, const TableDef& def, const std::vector<Value>& values);

// The values an index key is made of, in the index's column order.
struct KeyPart {
    std::size_t column = 0; // position in TableDef::columns
    bool descending = false;
};

} // namespace jet::wr
