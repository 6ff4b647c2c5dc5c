#pragma once
// Rows on data pages: the row-offset table, flags and bounds.
#include "file/page_file.h"

#include <cstdint>
#include <span>

namespace jet {

struct RowSlot {
    std::uint16_t start = 0;     // offset in the page
    std::uint16_t end = 0;       // one past the last byte
    bool deleted = false;        // both flags: deleted
    bool overflow = false;       // 0x4000 alone: a stub pointing to the row's real place
    bool overflowTarget = false; // 0x8000 alone: a row moved here from its first page
    // Live rows are read where they are stored: stubs and deleted rows are skipped.
    bool live() const { return !deleted && !overflow; }
};

// Number of rows on a data page (checked against the room for the offset table).
std::uint16_t dataRowCount(const PageData& page, std::uint32_t pageNumber);
// One row's slot, checked to lie inside the page.
RowSlot dataRowSlot(const PageData& page, std::uint32_t pageNumber, std::uint16_t row);

// A row's bytes with the page they live in kept alive.
struct RowRef {
    PagePtr page;
    std::span<const std::uint8_t> bytes;
    RowSlot slot;
};
// Reads the row a row pointer names; the page must be a data page.
RowRef readRowAt(PageFile& file, std::uint32_t page, std::uint8_t row, const char* what);

} // namespace jet
