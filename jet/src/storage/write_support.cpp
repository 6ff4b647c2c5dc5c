/*
 * Allocates and frees pages, keeps usage maps current and places rows on data pages during a
 * write. The global map (page 1, row 0) sets a bit for each free page. allocatePage reuses a
 * zeroed free page or appends one and clears its bit, while releasePage zeroes a page and sets its
 * bit. mapAdd, mapRemove and mapContains edit a table's own map through locate, which takes a
 * writable page copy when writing. An inline map that outgrows its window becomes a reference map.
 * WriteScope pairs beginWrite with endWrite and discards changes unless commit ran.
 */
#include "storage/write_support.h"

#include "base/byte_codec.h"
#include "base/format.h"
#include "storage/data_page.h"

#include <algorithm>
#include <string>

namespace jet::wr {

namespace {

constexpr std::uint32_t kGlobalMapPage = 1;
constexpr std::uint8_t kGlobalMapRow = 0;

// A usage-map row located on its data page.
struct MapRow {
    // Set only when the row was located for writing; mut() must not be called otherwise.
    std::shared_ptr<PageData> page; // writable copy (write access) or null
    PagePtr readOnly;
    std::size_t start = 0;
    std::size_t length = 0;
    // Reads from whichever copy locate kept, offset to the row's first byte.
    const std::uint8_t* data() const { return (page ? page->data() : readOnly->data()) + start; }
    std::uint8_t* mut() { return page->data() + start; }
};

MapRow locate(PageFile& file, std::uint32_t mapRow, bool forWrite)
{
    const std::uint32_t pageNo = bytes::pointerPage(mapRow);
    const std::uint8_t rowNo = bytes::pointerRow(mapRow);
    MapRow r;
    r.readOnly = file.read(pageNo);
    if ((*r.readOnly)[0] != fmt::kPageData)
        throwCorrupt("the usage map at page " + std::to_string(pageNo) + " is not on a data page");
    const RowSlot slot = dataRowSlot(*r.readOnly, pageNo, rowNo);
    // At least 5 bytes are needed for the kind byte plus a 4-byte start page or first pointer.
    if (!slot.live() || slot.end - slot.start < 5)
        throwCorrupt("impossible usage map row at page " + std::to_string(pageNo));
    r.start = slot.start;
    r.length = slot.end - slot.start;
    if (forWrite) {
        // The writable copy replaces the read-only one, so data() and mut() then see the same
        // bytes.
        r.page = file.modify(pageNo);
        r.readOnly.reset();
    }
    return r;
}

// Each byte after the 5-byte header covers 8 pages, so a 69-byte row covers 512 pages.
std::uint32_t bitmapBits(const MapRow& r) { return std::uint32_t(r.length - 5) * 8; }

bool testBit(const std::uint8_t* bits, std::uint32_t i) { return (bits[i / 8] >> (i % 8)) & 1; }
void setBit(std::uint8_t* bits, std::uint32_t i, bool on)
{
    if (on)
        bits[i / 8] = std::uint8_t(bits[i / 8] | (1u << (i % 8)));
    else
        bits[i / 8] = std::uint8_t(bits[i / 8] & ~(1u << (i % 8)));
}

std::vector<std::uint32_t> inlinePages(const MapRow& r)
{
    std::vector<std::uint32_t> out;
    const std::uint32_t start = bytes::le32(std::span(r.data(), r.length), 1);
    for (std::uint32_t i = 0; i < bitmapBits(r); ++i)
        if (testBit(r.data() + 5, i))
            out.push_back(start + i);
    return out;
}

// Counts the pointer entries after the kind byte; a partial trailing entry is not counted.
std::uint32_t referenceSlots(const MapRow& r) { return std::uint32_t((r.length - 1) / 4); }

void referenceSet(PageFile& file, std::uint32_t mapRow, MapRow& r, std::uint32_t page, bool on)
{
    // Each map page covers kMapPageBits pages, so the quotient picks the slot and the remainder
    // picks the bit.
    const std::uint32_t slot = page / fmt::kMapPageBits;
    if (slot >= referenceSlots(r))
        throwStatus(Status::make(Status::Error::TooBig, "The usage map cannot cover page " + std::to_string(page) +
                                                            ": the database is too big for it."));
    std::uint32_t mapPage = bytes::le32(std::span(r.data(), r.length), 1 + 4 * slot);
    if (mapPage == 0) {
        // Clearing a bit in a stretch that has no map page has nothing to do, so no page is
        // allocated for it.
        if (!on)
            return;
        std::shared_ptr<PageData> p;
        mapPage = allocatePage(file, &p);
        (*p)[0] = fmt::kPageUsageMap;
        (*p)[1] = 0x01;
        // The allocation may have touched the page holding the map row: take it again.
        r = locate(file, mapRow, true);
        bytes::putLe32(std::span(r.mut(), r.length), 1 + 4 * slot, mapPage);
    }
    auto mp = file.modify(mapPage);
    if ((*mp)[0] != fmt::kPageUsageMap)
        throwCorrupt("page " + std::to_string(mapPage) + " is not a usage map page");
    // The bit offset is 4, past the page's header, matching how UsageMap::pages reads map pages.
    setBit(mp->data() + 4, page % fmt::kMapPageBits, on);
}

} // namespace

namespace {

// A page inside the file that the global map marks free and that holds nothing (as releasePage
// leaves one): 0 when there is none. Free pages with old contents are left alone: another engine
// may still read them.
std::uint32_t reusablePage(PageFile& file)
{
    // Bounds the cost of each allocation: after 64 emptiness checks the search gives up and the
    // file grows instead.
    constexpr int kMaxLooks = 64; // pages read per allocation at most
    int looks = 0;
    auto empty = [&](std::uint32_t number) {
        ++looks;
        const PagePtr p = file.read(number);
        return std::all_of(p->begin(), p->end(), [](std::uint8_t b) { return b == 0; });
    };
    const MapRow g = locate(file, bytes::makePointer(kGlobalMapPage, kGlobalMapRow), false);
    const std::uint32_t count = file.pageCount();
    if (g.data()[0] == fmt::kMapInline) {
        const std::uint32_t start = bytes::le32(std::span(g.data(), g.length), 1);
        for (std::uint32_t i = 0; i < bitmapBits(g) && looks < kMaxLooks; ++i) {
            const std::uint32_t number = start + i;
            if (number >= count)
                break;
            // Pages 0 and 1 are never handed out; a page is taken only if its bit is set (free)
            // and all its bytes are zero.
            if (number > kGlobalMapPage && testBit(g.data() + 5, i) && empty(number))
                return number;
        }
    } else if (g.data()[0] == fmt::kMapReference) {
        for (std::uint32_t slot = 0; slot < referenceSlots(g) && looks < kMaxLooks; ++slot) {
            const std::uint32_t mapPage = bytes::le32(std::span(g.data(), g.length), 1 + 4 * slot);
            // Pointers to missing or non-map pages are skipped rather than treated as corrupt, so
            // allocation can still go on.
            if (mapPage == 0 || mapPage >= count)
                continue;
            const PagePtr mp = file.read(mapPage);
            if ((*mp)[0] != fmt::kPageUsageMap)
                continue;
            for (std::uint32_t i = 0; i < fmt::kMapPageBits && looks < kMaxLooks; ++i) {
                const std::uint32_t number = slot * fmt::kMapPageBits + i;
                if (number >= count)
                    break;
                if (number > kGlobalMapPage && testBit(mp->data() + 4, i) && empty(number))
                    return number;
            }
        }
    }
    return 0;
}

} // namespace

std::uint32_t allocatePage(PageFile& file, std::shared_ptr<PageData>* page)
{
    // A page a drop or a delete gave back is used again before the file grows.
    const std::uint32_t reused = reusablePage(file);
    // On the append path file.append fills *page itself; the reuse path fills it below.
    const std::uint32_t number = reused != 0 ? reused : file.append(page);
    if (reused != 0) {
        // modify gives a writable copy, which is cleared and handed to the caller in place of an
        // appended page.
        std::shared_ptr<PageData> p = file.modify(reused);
        std::fill(p->begin(), p->end(), 0);
        if (page)
            *page = std::move(p);
    }
    // The global map marks free pages; pages past its range count as used.
    MapRow g = locate(file, bytes::makePointer(kGlobalMapPage, kGlobalMapRow), false);
    if (g.data()[0] == fmt::kMapInline) {
        const std::uint32_t start = bytes::le32(std::span(g.data(), g.length), 1);
        // The map row is taken for writing only when the bit is actually set, so a page outside
        // the window or already marked used leaves page 1 untouched.
        if (number >= start && number - start < bitmapBits(g) && testBit(g.data() + 5, number - start)) {
            g = locate(file, bytes::makePointer(kGlobalMapPage, kGlobalMapRow), true);
            setBit(g.mut() + 5, number - start, false);
        }
    } else if (g.data()[0] == fmt::kMapReference) {
        const std::uint32_t slot = number / fmt::kMapPageBits;
        if (slot < referenceSlots(g)) {
            const std::uint32_t mapPage = bytes::le32(std::span(g.data(), g.length), 1 + 4 * slot);
            // No map page is created here, since a stretch without one has no free bits to clear.
            if (mapPage != 0 && mapPage < file.pageCount()) {
                const PagePtr mp = file.read(mapPage);
                if ((*mp)[0] == fmt::kPageUsageMap && testBit(mp->data() + 4, number % fmt::kMapPageBits))
                    setBit(file.modify(mapPage)->data() + 4, number % fmt::kMapPageBits, false);
            }
        }
    }
    return number;
}

void releasePage(PageFile& file, std::uint32_t number)
{
    auto p = file.modify(number);
    // Zeroing makes the page eligible for reusablePage, which takes only all-zero free pages.
    std::fill(p->begin(), p->end(), 0);
    // The writable handle is dropped before the global map page is modified.
    p.reset();
    MapRow g = locate(file, bytes::makePointer(kGlobalMapPage, kGlobalMapRow), true);
    if (g.data()[0] == fmt::kMapInline) {
        const std::uint32_t start = bytes::le32(std::span(g.data(), g.length), 1);
        // A page outside the inline window, or in a stretch with no map page, is zeroed but not
        // marked free, so it is never reused.
        if (number >= start && number - start < bitmapBits(g))
            setBit(g.mut() + 5, number - start, true);
    } else if (g.data()[0] == fmt::kMapReference) {
        const std::uint32_t slot = number / fmt::kMapPageBits;
        if (slot < referenceSlots(g)) {
            const std::uint32_t mapPage = bytes::le32(std::span(g.data(), g.length), 1 + 4 * slot);
            if (mapPage != 0 && mapPage < file.pageCount() && (*file.read(mapPage))[0] == fmt::kPageUsageMap)
                setBit(file.modify(mapPage)->data() + 4, number % fmt::kMapPageBits, true);
        }
    }
}

std::uint32_t newDataPage(PageFile& file, std::uint32_t owner, std::shared_ptr<PageData>* page)
{
    std::shared_ptr<PageData> p;
    const std::uint32_t number = allocatePage(file, &p);
    bytes::MutSpan s(*p);
    s[0] = fmt::kPageData;
    s[1] = 0x01;
    // The free-space counter starts at kDataPageInitialFree; rowFits and addRow read and lower it.
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(kDataPageInitialFree));
    if (owner != 0) {
        bytes::putLe32(s, fmt::kDataOwner, owner);
    } else {
        // Owner 0 marks a long-value page, which gets the letters LVAL in place of an owner.
        s[4] = 'L';
        s[5] = 'V';
        s[6] = 'A';
        s[7] = 'L';
    }
    if (page)
        *page = p;
    return number;
}

std::uint16_t dataPageFree(const PageData& page) { return bytes::le16(page, fmt::kDataFreeSpace); }

namespace {
// Start of the free gap's top: rows are stored downwards, the last row lowest.
bool contiguousTop(const PageData& page, std::uint16_t rows, std::uint32_t* top)
{
    if (rows == 0) {
        *top = fmt::kPageSize;
        return true;
    }
    // The offset mask drops flag bits kept in the upper part of each row-table entry.
    const std::uint32_t last = bytes::le16(page, fmt::kDataRowTable + 2u * (rows - 1)) & fmt::kRowOffsetMask;
    // The new row goes below the last one, so every earlier row must lie above it; otherwise the
    // gap is not known to be contiguous.
    for (std::uint16_t i = 0; i + 1 < rows; ++i) {
        const std::uint32_t off = bytes::le16(page, fmt::kDataRowTable + 2u * i) & fmt::kRowOffsetMask;
        if (off < last)
            return false; // rows out of order: do not add to this page
    }
    *top = last;
    return true;
}
} // namespace

bool rowFits(const PageData& page, std::size_t size)
{
    const std::uint16_t rows = bytes::le16(page, fmt::kDataRowCount);
    if (rows >= kMaxRowsPerPage)
        return false;
    // The counter must cover the row plus its 2-byte row-table entry.
    if (dataPageFree(page) < size + 2)
        return false;
    std::uint32_t top = 0;
    if (!contiguousTop(page, rows, &top))
        return false;
    // The row table, including the new entry, must end at or below where the row would start; with
    // 3 rows already present it would end at kDataRowTable + 8.
    const std::size_t tableEnd = fmt::kDataRowTable + 2u * (rows + 1u);
    return top >= tableEnd && top - tableEnd >= size;
}

std::uint8_t addRow(PageData& page, std::span<const std::uint8_t> row)
{
    const std::uint16_t rows = bytes::le16(page, fmt::kDataRowCount);
    std::uint32_t top = 0;
    if (!contiguousTop(page, rows, &top) || top < row.size())
        throwInvalid("row beyond the free space of the page");
    const std::uint32_t start = top - std::uint32_t(row.size());
    std::copy(row.begin(), row.end(), page.begin() + start);
    bytes::MutSpan s(page);
    bytes::putLe16(s, fmt::kDataRowTable + 2u * rows, std::uint16_t(start));
    bytes::putLe16(s, fmt::kDataRowCount, std::uint16_t(rows + 1));
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(dataPageFree(page) - row.size() - 2));
    // The row's number is its index in the row table, which is the old row count.
    return std::uint8_t(rows);
}

// All zero bytes: an inline map (kind 0) with start page 0 and no bits set.
std::vector<std::uint8_t> emptyMapRow() { return std::vector<std::uint8_t>(kMapRowLength, 0); }

bool mapContains(PageFile& file, std::uint32_t mapRow, std::uint32_t page)
{
    const MapRow r = locate(file, mapRow, false);
    if (r.data()[0] == fmt::kMapInline) {
        const std::uint32_t start = bytes::le32(std::span(r.data(), r.length), 1);
        // Pages outside the window are reported as absent, not as errors.
        return page >= start && page - start < bitmapBits(r) && testBit(r.data() + 5, page - start);
    }
    if (r.data()[0] != fmt::kMapReference)
        throwCorrupt("unknown usage map type");
    const std::uint32_t slot = page / fmt::kMapPageBits;
    if (slot >= referenceSlots(r))
        return false;
    const std::uint32_t mapPage = bytes::le32(std::span(r.data(), r.length), 1 + 4 * slot);
    if (mapPage == 0)
        return false;
    const PagePtr mp = file.read(mapPage);
    return (*mp)[0] == fmt::kPageUsageMap && testBit(mp->data() + 4, page % fmt::kMapPageBits);
}

void mapAdd(PageFile& file, std::uint32_t mapRow, std::uint32_t page)
{
    MapRow r = locate(file, mapRow, true);
    if (r.data()[0] == fmt::kMapReference) {
        referenceSet(file, mapRow, r, page, true);
        return;
    }
    if (r.data()[0] != fmt::kMapInline)
        throwCorrupt("unknown usage map type");
    const std::uint32_t bits = bitmapBits(r);
    const std::uint32_t start = bytes::le32(std::span(r.data(), r.length), 1);
    if (page >= start && page - start < bits) {
        setBit(r.mut() + 5, page - start, true);
        return;
    }
    // Out of range: move the window when every page still fits, else turn it into a reference map.
    std::vector<std::uint32_t> pages = inlinePages(r);
    pages.push_back(page);
    // The new window starts on a multiple of 8. With 512 bits and start 0 holding page 10, adding
    // 515 gives first 8 and last 515, a span of 508, so the window moves to 8; adding 700 spans
    // 693 and converts the map.
    const std::uint32_t first = *std::min_element(pages.begin(), pages.end()) / 8 * 8;
    const std::uint32_t last = *std::max_element(pages.begin(), pages.end());
    // Clears the start page and the bitmap; after a conversion these zero bytes read as empty
    // pointer slots.
    std::fill(r.mut() + 1, r.mut() + r.length, 0);
    if (last - first + 1 < bits) {
        bytes::putLe32(std::span(r.mut(), r.length), 1, first);
        for (std::uint32_t p : pages)
            setBit(r.mut() + 5, p - first, true);
        return;
    }
    r.mut()[0] = fmt::kMapReference;
    for (std::uint32_t p : pages) {
        // The row is located again each time because referenceSet may allocate pages and change
        // the page holding it.
        r = locate(file, mapRow, true);
        referenceSet(file, mapRow, r, p, true);
    }
}

void mapRemove(PageFile& file, std::uint32_t mapRow, std::uint32_t page)
{
    // Returning early also ensures the page lies inside an inline window before page - start is
    // used.
    if (!mapContains(file, mapRow, page))
        return;
    MapRow r = locate(file, mapRow, true);
    if (r.data()[0] == fmt::kMapInline) {
        const std::uint32_t start = bytes::le32(std::span(r.data(), r.length), 1);
        setBit(r.mut() + 5, page - start, false);
        return;
    }
    referenceSet(file, mapRow, r, page, false);
}

WriteScope::WriteScope(PageFile& file) : file_(file) {}

WriteScope::~WriteScope()
{
    // begun_ is set only when beginWrite succeeded, so nothing is discarded or ended when it
    // failed or begin was never called.
    if (!begun_)
        return;
    if (!done_)
        file_.discard();
    file_.endWrite();
}

Status WriteScope::begin()
{
    Status st = file_.beginWrite();
    begun_ = st.isOk();
    return st;
}

Status WriteScope::commit()
{
    // Set first so the destructor never discards after a commit attempt; a failed commit discards
    // here instead.
    done_ = true;
    Status st = file_.commit();
    if (!st)
        file_.discard();
    return st;
}

} // namespace jet::wr
