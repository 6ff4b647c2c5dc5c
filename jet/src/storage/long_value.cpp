/*
 * Rebuilds a memo or OLE value from its 12-byte field, choosing by the kind bits of the header
 * word. The data is either inline in the field after the header, in one row named by the row
 * pointer, or in a chain of rows. Rows are fetched through readRowAt, which checks each page and
 * row. Any mismatch between the declared length and the bytes found throws a corrupt-database
 * error.
 */
#include "storage/long_value.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/data_page.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace jet {

std::vector<std::uint8_t> readLongValue(PageFile& file, std::span<const std::uint8_t> field)
{
    if (field.size() < fmt::kLongValueHeader)
        throwCorrupt("memo/OLE field shorter than 12 bytes");
    const std::uint32_t head = bytes::le32(field, 0);
    const std::uint32_t length = head & fmt::kLongValueLengthMask;
    const std::uint32_t kind = head & ~fmt::kLongValueLengthMask;
    std::vector<std::uint8_t> out;
    if (kind == fmt::kLongValueInline) {
        if (length > field.size() - fmt::kLongValueHeader)
            throwCorrupt("inline memo/OLE value longer than its field");
        out.assign(field.begin() + fmt::kLongValueHeader, field.begin() + fmt::kLongValueHeader + length);
        return out;
    }
    std::uint32_t ptr = bytes::le32(field, 4);
    if (kind == fmt::kLongValueSingle) {
        const RowRef ref = readRowAt(file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "memo/OLE value");
        if (length > ref.bytes.size())
            throwCorrupt("memo/OLE value longer than its row on page " + std::to_string(bytes::pointerPage(ptr)));
        // The row may hold more bytes than the value; only the first length bytes are kept.
        out.assign(ref.bytes.begin(), ref.bytes.begin() + length);
        return out;
    }
    if (kind != 0)
        throwCorrupt("unknown kind of memo/OLE value");
    // A chain can never be longer than the file: this bounds the allocation.
    if (std::uint64_t(length) > std::uint64_t(file.pageCount()) * fmt::kPageSize)
        throwCorrupt("memo/OLE value of " + std::to_string(length) + " bytes longer than the file");
    out.reserve(length);
    // Row pointers already followed. Meeting one a second time means the chain loops back on
    // itself.
    std::unordered_set<std::uint32_t> seen;
    while (out.size() < length) {
        if (ptr == 0)
            throwCorrupt("memo/OLE value chain broken after " + std::to_string(out.size()) + " of " +
                         std::to_string(length) + " bytes");
        if (!seen.insert(ptr).second)
            throwCorrupt("loop in the memo/OLE value chain on page " + std::to_string(bytes::pointerPage(ptr)));
        const RowRef ref = readRowAt(file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "memo/OLE value");
        if (ref.bytes.size() < 4)
            throwCorrupt("memo/OLE value row too short on page " + std::to_string(bytes::pointerPage(ptr)));
        // Each chain row starts with the pointer to the next row and carries data after it. The
        // last row may be read only in part: if 10 bytes are still needed from a row with 100 data
        // bytes, take is 10.
        ptr = bytes::le32(ref.bytes, 0);
        const std::size_t take = std::min<std::size_t>(ref.bytes.size() - 4, length - out.size());
        out.insert(out.end(), ref.bytes.begin() + 4, ref.bytes.begin() + 4 + take);
    }
    return out;
}

} // namespace jet
