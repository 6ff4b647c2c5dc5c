/*
 * Walks a table's rows: the constructor takes the page list from the table's owned-pages usage
 * map, and the byte-level next reads each listed page in turn, keeps it only if it is a data page
 * owned by this table, and hands out each live slot with its row id. The RowRef form and
 * DecodedRowScanner both build on that walk, while position and restore save and resume it by
 * reading the page again.
 */
#include "storage/row_scan.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/row_codec.h"
#include "storage/usage_map.h"

#include <string>

namespace jet {

RowScanner::RowScanner(PageFile& file, const TableDef& def) : file_(file), owner_(def.definitionPage), table_(def.name)
{
    pages_ = UsageMap::read(file, def.ownedPagesRow).pages(file);
}

void RowScanner::reloadPage()
{
    // Between pages there is nothing to read again; row_ is kept, so the walk goes on from the
    // same row.
    if (!page_)
        return;
    page_ = file_.read(pages_[pageIndex_]);
    rowCount_ = dataRowCount(*page_, pages_[pageIndex_]);
}

void RowScanner::restore(const Position& p)
{
    pageIndex_ = p.pageIndex;
    row_ = p.row;
    page_.reset();
    // A position saved between pages reads nothing here; the next call to next loads
    // pages_[pageIndex_] itself, owner check included.
    if (p.onPage) {
        page_ = file_.read(pages_[pageIndex_]);
        rowCount_ = dataRowCount(*page_, pages_[pageIndex_]);
    }
}

bool RowScanner::next(RowRef* out, RowId* id)
{
    std::span<const std::uint8_t> bytes;
    if (!next(&bytes, id))
        return false;
    RowRef ref;
    // The RowRef carries the page pointer and the slot along with the bytes.
    ref.page = page_;
    ref.slot = slot_;
    ref.bytes = bytes;
    *out = std::move(ref);
    return true;
}

bool RowScanner::next(std::span<const std::uint8_t>* bytes, RowId* id)
{
    for (;;) {
        if (!page_) {
            if (pageIndex_ >= pages_.size())
                return false;
            const std::uint32_t number = pages_[pageIndex_];
            PagePtr p = file_.read(number);
            // The map may name pages that now belong to nobody or to an index: only this table's data pages count.
            if ((*p)[0] != fmt::kPageData || bytes::le32(*p, fmt::kDataOwner) != owner_) {
                ++pageIndex_;
                continue;
            }
            page_ = std::move(p);
            rowCount_ = dataRowCount(*page_, number);
            row_ = 0;
        }
        if (row_ >= rowCount_) {
            page_.reset();
            ++pageIndex_;
            continue;
        }
        const std::uint32_t pageNumber = pages_[pageIndex_];
        // The index moves on before the slot is looked at, so a skipped slot still counts; the
        // RowId keeps the index in one byte.
        const std::uint16_t r = row_++;
        const RowSlot slot = dataRowSlot(*page_, pageNumber, r);
        // Rows are read where they are stored: an overflow stub is skipped, its target is read
        // on its own page (the order mdbtools and mdb-reader give too).
        if (!slot.live())
            continue;
        slot_ = slot;
        *bytes = std::span<const std::uint8_t>(page_->data() + slot.start, slot.end - slot.start);
        if (id)
            *id = RowId{pageNumber, std::uint8_t(r)};
        return true;
    }
}

DecodedRowScanner::DecodedRowScanner(PageFile& file, const TableDef& def, const std::vector<bool>* wanted)
    : scan_(file, def), file_(file), def_(def), wanted_(wanted)
{}

bool DecodedRowScanner::next(std::vector<Value>& values, RowId* id)
{
    RowRef ref;
    if (!scan_.next(&ref, id))
        return false;
    decodeRow(file_, def_, ref.bytes, values, wanted_);
    return true;
}

} // namespace jet
