#pragma once
// Walks a table's rows in storage order: owned data pages ascending (from the owned-pages usage
// map), rows in page order where they are stored: deleted rows and overflow stubs skipped.
#include "file/page_file.h"
#include "storage/data_page.h"

#include <jet/table.h>

#include <cstdint>
#include <span>
#include <vector>

namespace jet {

class RowScanner {
public:
    RowScanner(PageFile& file, const TableDef& def);
    // The next live row; false after the last one.
    bool next(RowRef* row, RowId* id);
    // The same, the row's bytes only: valid until the next call (the page is not kept alive).
    bool next(std::span<const std::uint8_t>* bytes, RowId* id);
    // The whole page the last row lies in.
    std::span<const std::uint8_t> page() const { return *page_; }
    // Reads the current page again from the file (after the cache was dropped).
    void reloadPage();
    // Where the walk stands, to come back to (the page list is kept, not copied).
    struct Position {
        std::size_t pageIndex = 0;
        std::uint16_t row = 0;
        bool onPage = false;
    };
    Position position() const { return {pageIndex_, row_, page_ != nullptr}; }
    // Back to `p`, the page read afresh from the file.
    void restore(const Position& p);

private:
    PageFile& file_;
    std::uint32_t owner_;
    std::string table_;
    std::vector<std::uint32_t> pages_;
    std::size_t pageIndex_ = 0;
    PagePtr page_;
    std::uint16_t rowCount_ = 0;
    std::uint16_t row_ = 0;
    RowSlot slot_; // the last row's
};

// The same walk, each row decoded (only the wanted columns, when given).
class DecodedRowScanner {
public:
    DecodedRowScanner(PageFile& file, const TableDef& def, const std::vector<bool>* wanted = nullptr);
    // The next live row's values, in `values` (its strings reused); false after the last one.
    bool next(std::vector<Value>& values, RowId* id = nullptr);

private:
    RowScanner scan_;
    PageFile& file_;
    const TableDef& def_;
    const std::vector<bool>* wanted_;
};

} // namespace jet
