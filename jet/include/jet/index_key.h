#pragma once
// Index entry keys as Jet 4 stores them on index pages (before the row pointer).
//
// Per column: a start flag (0x7F ascending, 0x80 descending) and the value's bytes, or a lone
// null flag (0x00 ascending, 0xFF descending). Numbers are big-endian with the sign arranged so
// that bytes compare as the numbers do; a descending column inverts its bytes. Compound keys are
// the columns' parts one after another. Keys of one index compare byte by byte.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "jet/value.h"

namespace jet {

class IndexKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct IndexKeyColumn {
    ColumnType type = ColumnType::Long;
    bool descending = false;
};

inline constexpr std::uint8_t kKeyStartAscending = 0x7F;
inline constexpr std::uint8_t kKeyStartDescending = 0x80;
inline constexpr std::uint8_t kKeyNullAscending = 0x00;
inline constexpr std::uint8_t kKeyNullDescending = 0xFF;

// True for the column types an index can hold (Memo, Ole and Numeric are refused).
bool isIndexable(ColumnType type);

// Appends one column's part of a key. The value must be null or of the column's kind:
// bool for Boolean (null counts as false: boolean keys are never null); std::int64_t for Byte,
// Integer and Long (range checked); Currency; float for Single; double for Double; DateTime;
// std::u16string for Text; Guid; Bytes for Binary. Throws IndexKeyError, or
// collation::CollationError for a text character without a known sort code; `out` is then
// left as it was.
void appendIndexKey(std::vector<std::uint8_t>& out, const IndexKeyColumn& column, const Value& value);

// Whole key of an index entry: one part per column, values in the same order as the columns.
std::vector<std::uint8_t> indexKey(std::span<const IndexKeyColumn> columns, std::span<const Value> values);

} // namespace jet
