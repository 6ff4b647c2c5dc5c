/*
 * Reads a usage-map row and lists the pages it marks. read parses the row's kind byte into either
 * an inline start page plus bitmap or a list of map-page numbers, and rejects any other kind as
 * corrupt. pages expands whichever form was read into page numbers and checks each one against the
 * file's current page count.
 */
#include "storage/usage_map.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/data_page.h"

#include <string>

namespace jet {

UsageMap UsageMap::read(PageFile& file, std::uint32_t rowPointer)
{
    UsageMap map;
    map.rowPointer = rowPointer;
    const RowRef ref = readRowAt(file, bytes::pointerPage(rowPointer), bytes::pointerRow(rowPointer), "usage map");
    if (ref.bytes.empty())
        throwCorrupt("empty usage map on page " + std::to_string(bytes::pointerPage(rowPointer)));
    map.kind = ref.bytes[0];
    if (map.kind == fmt::kMapInline) {
        map.startPage = bytes::le32(ref.bytes, 1, "usage map");
        // An inline row is the kind byte, a 4-byte start page, then the bitmap from offset 5.
        map.bitmap.assign(ref.bytes.begin() + 5, ref.bytes.end());
    } else if (map.kind == fmt::kMapReference) {
        // Entries are four bytes each from offset 1; a trailing partial entry is ignored.
        for (std::size_t off = 1; off + 4 <= ref.bytes.size(); off += 4)
            map.mapPages.push_back(bytes::le32(ref.bytes, off));
    } else {
        throwCorrupt("unknown kind of usage map (" + std::to_string(map.kind) + ") on page " +
                     std::to_string(bytes::pointerPage(rowPointer)));
    }
    return map;
}

std::vector<std::uint32_t> UsageMap::pages(PageFile& file) const
{
    std::vector<std::uint32_t> out;
    const std::uint32_t limit = file.pageCount();
    if (kind == fmt::kMapInline) {
        for (std::size_t i = 0; i < bitmap.size(); ++i) {
            if (!bitmap[i])
                continue;
            for (int b = 0; b < 8; ++b)
                if (bitmap[i] & (1u << b)) {
                    // Bit b of bitmap byte i stands for startPage + i*8 + b. The sum is computed
                    // in 64 bits so a large start page cannot wrap, and scanning bytes and bits in
                    // order keeps the result ascending.
                    const std::uint64_t p = std::uint64_t(startPage) + i * 8 + b;
                    if (p >= limit)
                        throwCorrupt("the usage map names page " + std::to_string(p) + " beyond the end of the file");
                    out.push_back(std::uint32_t(p));
                }
        }
        return out;
    }
    for (std::size_t m = 0; m < mapPages.size(); ++m) {
        const std::uint32_t mp = mapPages[m];
        // A zero entry means no map page exists for that stretch, so none of its pages are marked.
        if (mp == 0)
            continue;
        const PagePtr page = file.read(mp);
        if ((*page)[0] != fmt::kPageUsageMap)
            throwCorrupt("page " + std::to_string(mp) + " is not a usage map page");
        for (std::uint32_t i = 4; i < fmt::kPageSize; ++i) {
            const std::uint8_t byte = (*page)[i];
            if (!byte)
                continue;
            for (int b = 0; b < 8; ++b)
                if (byte & (1u << b)) {
                    // Map page m covers pages from m * kMapPageBits, with its bitmap starting at
                    // byte 4. For example, bit 3 of byte 6 on map page 1 is page kMapPageBits +
                    // 19.
                    const std::uint64_t p = std::uint64_t(m) * fmt::kMapPageBits + (i - 4) * 8 + b;
                    if (p >= limit)
                        throwCorrupt("the usage map names page " + std::to_string(p) + " beyond the end of the file");
                    out.push_back(std::uint32_t(p));
                }
        }
    }
    return out;
}

} // namespace jet
