#pragma once
// A stored row straight to its JSON Lines form (the text appendJson gives for each decoded value),
// without decoding into values first: integers, dates and one-run compressed text are written
// from the row's bytes; every other field goes through decodeField and appendJson.
#include "file/page_file.h"

#include <jet/table.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// Text written through a raw pointer into room made beforehand (no filling, no check per byte).
class TextBuffer {
public:
    // At least `n` writable bytes after the text so far.
    char* room(std::size_t n)
    {
        if (capacity_ - size_ < n)
            grow(n);
        return data_.get() + size_;
    }
    // The text now ends at `end` (inside the room last made).
    void setEnd(const char* end) { size_ = std::size_t(end - data_.get()); }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class RowJson {
public:
    RowJson(PageFile& file, const TableDef& def);
    // Appends `{"KEY":value,...}\n` for the row, which lies in `page` (text is read up to sixteen
    // bytes at a time, never past the page); throws "database corrupt" as decodeRow does.
    void append(std::span<const std::uint8_t> row, std::span<const std::uint8_t> page, TextBuffer& out);

private:
    // What a column's value needs, worked out once.
    struct Column {
        enum class Kind : std::uint8_t { Boolean, Byte, Integer, Long, Date, Fixed, Text, Memo, Variable };
        Kind kind = Kind::Variable;
        bool fixed = false;
        std::uint16_t number = 0; // in the null mask
        std::uint16_t varIndex = 0;
        std::size_t fixedAt = 0; // from the row's start
        std::size_t fixedSize = 0;
        std::string key;        // `{"A":` for the first column, `,"B":` for the others
        char keyBytes[32] = {}; // the key again, when it fits
        bool shortKey = false;
        const ColumnDef* def = nullptr;
    };
    static char* putKey(char* w, const Column& c);
    char* slowField(const Column& c, std::span<const std::uint8_t> data, TextBuffer& out, char* w);
    char* text(std::span<const std::uint8_t> stored, TextBuffer& out, char* w);
    [[noreturn]] void outsideRow(const Column& c) const;
    char* fixedValue(const Column& c, std::span<const std::uint8_t> row, std::size_t end, TextBuffer& out, char* w);

    PageFile& file_;
    const TableDef& def_;
    std::vector<Column> columns_;
    std::size_t fixedRoom_ = 0; // the keys, the braces and every value but text
    std::size_t textColumns_ = 0;
    std::size_t rowRoom_ = 0;                // room the row being written needs (values that take the long way apart)
    std::string scratch_;                    // a value that takes the long way
    std::u16string text_;                    // text that takes the long way
    const std::uint8_t* readable_ = nullptr; // the end of the page the row lies in
};

} // namespace jet
