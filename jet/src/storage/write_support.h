#pragma once
// Building blocks of every write: new pages, usage maps, rows on data pages, and the scope that
// either flushes an operation whole or forgets it.
#include "file/page_file.h"

#include <jet/status.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace jet::wr {

constexpr std::uint32_t kMaxRowSize = 4060; // largest row Jet accepts on a data page
constexpr std::uint32_t kMaxRowsPerPage = 255;
constexpr std::uint32_t kDataPageInitialFree = 4096 - 14;
constexpr std::uint32_t kMapRowLength = 69; // usage-map rows: type, start page, 64 bitmap bytes
constexpr std::uint32_t kInlineMapBits = 64 * 8;
constexpr std::uint32_t kReferenceMapSlots = 17;    // page pointers a reference-map row holds
constexpr std::uint32_t kMagicTableNumber = 0x0659; // constant Jet writes into definitions

// A new page at the end of the file, zero-filled, taken out of the global free-page map.
std::uint32_t allocatePage(PageFile& file, std::shared_ptr<PageData>* page);

// Gives a page of the file back: zeroed and marked free in the file's own map (where the map
// covers it).
void releasePage(PageFile& file, std::uint32_t number);

// A new, empty data page of a table (owner = first definition page), or a long-value page
// (owner = 0 and the "LVAL" mark) when owner is 0.
std::uint32_t newDataPage(PageFile& file, std::uint32_t owner, std::shared_ptr<PageData>* page);

// Free bytes of a data page as its header says.
std::uint16_t dataPageFree(const PageData& page);
// True when a row of `size` bytes fits (its offset slot included) and the page has a row slot left.
bool rowFits(const PageData& page, std::size_t size);
// Appends a row to a data page; returns its row number. The caller checked rowFits.
std::uint8_t addRow(PageData& page, std::span<const std::uint8_t> row);

// Usage maps kept in a row (row pointer = row byte + 3-byte page).
bool mapContains(PageFile& file, std::uint32_t mapRow, std::uint32_t page);
void mapAdd(PageFile& file, std::uint32_t mapRow, std::uint32_t page);
void mapRemove(PageFile& file, std::uint32_t mapRow, std::uint32_t page);
// A fresh inline map row (type 0, start page 0, no pages).
std::vector<std::uint8_t> emptyMapRow();

// One write operation: begins under the file's exclusive lock with a fresh cache; nothing
// reaches the file unless commit() runs; an operation that throws leaves the file as it was (its
// dirty pages are forgotten).
class WriteScope {
public:
    explicit WriteScope(PageFile& file);
    ~WriteScope();
    Status begin();
    Status commit();

private:
    PageFile& file_;
    bool begun_ = false;
    bool done_ = false;
};

// Runs a write operation: refuses read-only files, turns engine errors into a Status and
// forgets every change of a failed operation.
template <class F>
Status runWrite(PageFile& file, F&& f);

} // namespace jet::wr

#include "base/error.h"
#include "file/lock_info_file.h"

namespace jet::wr {

template <class F>
Status runWrite(PageFile& file, F&& f)
{
    if (!file.writable())
        return Status::openedForReading();
    WriteScope scope(file);
    Status st = scope.begin();
    if (!st)
        return st;
    // Checked under our exclusive lock, before the first page changes: while the product has the
    // file open elsewhere nothing is written.
    if (st = checkForeignUsers(file); !st)
        return st;
    st = guarded(std::forward<F>(f));
    if (!st)
        return st;
    return scope.commit();
}

} // namespace jet::wr
