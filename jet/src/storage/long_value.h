#pragma once
// Memo and OLE values: a 12-byte field in the row (length and kind, row pointer) with the data
// inline, in one row of a long-value page, or in a chain of such rows.
#include "file/page_file.h"

#include <cstdint>
#include <span>
#include <vector>

namespace jet {

std::vector<std::uint8_t> readLongValue(PageFile& file, std::span<const std::uint8_t> field);

} // namespace jet
