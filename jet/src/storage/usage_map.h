#pragma once
// Usage maps: which pages a table (or an index) owns. Kept in a row: type 0 = inline bitmap from a
// start page; type 1 = pointers to map pages, each covering 32 736 pages.
#include "file/page_file.h"

#include <cstdint>
#include <vector>

namespace jet {

struct UsageMap {
    std::uint8_t kind = 0;               // 0 inline, 1 reference
    std::uint32_t rowPointer = 0;        // where the map row lives
    std::uint32_t startPage = 0;         // inline: first page the bitmap covers
    std::vector<std::uint8_t> bitmap;    // inline bitmap
    std::vector<std::uint32_t> mapPages; // reference: map page per 32 736-page stretch (0 = none)

    // Reads the map kept at a row pointer.
    static UsageMap read(PageFile& file, std::uint32_t rowPointer);
    // Pages set in the map, ascending.
    std::vector<std::uint32_t> pages(PageFile& file) const;
};

} // namespace jet
