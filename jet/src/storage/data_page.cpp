/*
 * Reads the row-offset table of a data page and turns one entry into a checked RowSlot. readRowAt
 * then uses that slot to hand out a row's bytes together with the page that holds them. Bounds are
 * checked against the page size, and a failure throws a corrupt-database error naming the page.
 */
#include "storage/data_page.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"

#include <string>

namespace jet {

std::uint16_t dataRowCount(const PageData& page, std::uint32_t pageNumber)
{
    const std::uint16_t n = bytes::le16(page, fmt::kDataRowCount);
    // Each row takes a 2-byte entry starting at kDataRowTable. The count is rejected when those
    // entries alone would run past the end of the page.
    if (fmt::kDataRowTable + 2u * n > fmt::kPageSize)
        throwCorrupt("impossible row count (" + std::to_string(n) + ") on data page " + std::to_string(pageNumber));
    return n;
}

RowSlot dataRowSlot(const PageData& page, std::uint32_t pageNumber, std::uint16_t row)
{
    const std::uint16_t n = dataRowCount(page, pageNumber);
    if (row >= n)
        throwCorrupt("row " + std::to_string(row) + " missing from data page " + std::to_string(pageNumber));
    const std::uint16_t raw = bytes::le16(page, fmt::kDataRowTable + 2u * row);
    RowSlot s;
    s.start = raw & fmt::kRowOffsetMask;
    s.deleted = (raw & fmt::kRowDeleted) && (raw & fmt::kRowOverflow);
    s.overflow = !(raw & fmt::kRowDeleted) && (raw & fmt::kRowOverflow);
    s.overflowTarget = (raw & fmt::kRowDeleted) && !(raw & fmt::kRowOverflow);
    // Rows are laid out from the page end downward. Row 0 ends at the page end, and each later row
    // ends where the row before it starts.
    s.end = row == 0 ? fmt::kPageSize : (bytes::le16(page, fmt::kDataRowTable + 2u * (row - 1)) & fmt::kRowOffsetMask);
    // Only live rows are bounds-checked here; deleted rows and stubs are returned unchecked.
    if (s.live() && (s.start < fmt::kDataRowTable + 2u * n || s.end > fmt::kPageSize || s.start > s.end))
        throwCorrupt("row " + std::to_string(row) + " outside data page " + std::to_string(pageNumber) + " (from " +
                     std::to_string(s.start) + " to " + std::to_string(s.end) + ")");
    return s;
}

RowRef readRowAt(PageFile& file, std::uint32_t page, std::uint8_t row, const char* what)
{
    RowRef ref;
    ref.page = file.read(page);
    if ((*ref.page)[0] != fmt::kPageData)
        throwCorrupt(std::string(what) + ": page " + std::to_string(page) + " is not a data page");
    ref.slot = dataRowSlot(*ref.page, page, row);
    const std::uint16_t n = dataRowCount(*ref.page, page);
    // This check runs whatever the slot flags are, so readRowAt also rejects a stub or a deleted
    // row whose offsets fall outside the page.
    if (ref.slot.start < fmt::kDataRowTable + 2u * n || ref.slot.start > ref.slot.end || ref.slot.end > fmt::kPageSize)
        throwCorrupt(std::string(what) + ": row " + std::to_string(row) + " of page " + std::to_string(page) +
                     " lies outside the page");
    ref.bytes = std::span<const std::uint8_t>(ref.page->data() + ref.slot.start, ref.slot.end - ref.slot.start);
    return ref;
}

} // namespace jet
