#pragma once
// Decoding one stored row into values, in the table's column order.
#include "file/page_file.h"

#include <jet/table.h>
#include <jet/value.h>

#include <span>
#include <vector>

namespace jet {

// Decodes a row; `wanted` (optional, one flag per column) skips columns nobody asked for.
void decodeRow(PageFile& file, const TableDef& def, std::span<const std::uint8_t> row, std::vector<Value>& out,
               const std::vector<bool>* wanted = nullptr);

// Bytes a fixed column takes in the row (`declared` for text and binary).
std::size_t fixedFieldSize(ColumnType type, std::uint16_t declared);

// A fixed-length or variable field's bytes to a value (memo/OLE fields go through the long-value reader).
Value decodeField(PageFile& file, const ColumnDef& column, std::span<const std::uint8_t> data);

} // namespace jet
