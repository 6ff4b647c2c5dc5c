/*
 * Turns caller values into the stored row layout. normalizeValue checks one value against its
 * column and brings it to the single variant the encoders expect, refusing wrong values with an
 * invalid-value error and oversized ones with TooBig. encodeRow reads every value with std::get,
 * so it needs values already normalized, one per entry of def.columns and in the same order. It
 * lays out the column count, the fixed area, the variable data with its trailer of offsets, and
 * the null mask. Memo and OLE data that does not stay in the row goes to long-value pages through
 * encodeLongValue while the row is built.
 */
#include "storage/row_writer.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/text_codec.h"
#include "storage/write_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace jet::wr {

namespace {

// Memo or OLE data up to this many bytes may sit inline after its 12-byte header, when the row has
// room.
constexpr std::size_t kMaxInlineLongValue = 64;
// Data up to this size takes one long-value row; longer data is chained, each piece giving 4 bytes
// to the pointer to the next, hence kLongValueChunk.
constexpr std::size_t kMaxLongValueRow = 4076;
constexpr std::size_t kLongValueChunk = kMaxLongValueRow - 4;
// Memo text with more units than this is stored uncompressed, whatever the column allows.
constexpr std::size_t kMaxCompressedChars = 1024;
// One value must fit in one operation, with room for the row, its index entries and maps.
constexpr std::size_t kMaxLongValueLength =
    std::min<std::size_t>(0x3FFFFFFF, (kMaxOperationPages - 256) * kLongValueChunk);

[[noreturn]] void refuse(const ColumnDef& c, const std::string& why)
{
    throwInvalid("Invalid value for field '" + c.name + "': " + why + ".");
}

// A value too large for one operation: a limit, not a mistake in the value.
[[noreturn]] void tooBig(const ColumnDef& c, const std::string& why)
{
    throwStatus(Status::make(Status::Error::TooBig, "The value of field '" + c.name + "' is too large: " + why + "."));
}

// Bytes each fixed column takes in the fixed area; Boolean takes none because its value is only
// its null-mask bit, and other types fall back to the declared length.
std::size_t fixedSize(const ColumnDef& c)
{
    switch (c.type) {
    case ColumnType::Boolean: return 0;
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime: return 8;
    case ColumnType::Single: return 4;
    case ColumnType::Guid: return 16;
    case ColumnType::Numeric: return 17;
    default: return c.length;
    }
}

// An integer is taken as is, a double only when it is finite, whole and under 9.2e18 in size (so
// the int64 conversion stays in range), and a bool as -1 for true, 0 for false; everything else,
// float included, is refused.
std::int64_t wholeNumber(const ColumnDef& c, const Value& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
            return std::int64_t(*d);
        refuse(c, "a whole number is needed");
    }
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? -1 : 0;
    refuse(c, "a whole number is needed");
}

// Widens a double, float or integer to double; a bool or any other kind is refused.
double realNumber(const ColumnDef& c, const Value& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* f = std::get_if<float>(&v))
        return double(*f);
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return double(*i);
    refuse(c, "a number is needed");
}

// 96-bit magnitude times 10, in place; false on overflow.
bool times10(std::array<std::uint32_t, 3>& m)
{
    std::uint64_t carry = 0;
    // m[0] is the lowest 32-bit word; a carry left after the top word means the result needs more
    // than 96 bits. Example: {0xFFFFFFFF,0,0} becomes {0xFFFFFFF6,9,0} with no carry out.
    for (auto& w : m) {
        const std::uint64_t x = std::uint64_t(w) * 10 + carry;
        w = std::uint32_t(x);
        carry = x >> 32;
    }
    return carry == 0;
}

// Counts decimal digits by dividing a copy by 10, high word first, until it is zero: zero has 0
// digits, 100 has 3.
int digits(std::array<std::uint32_t, 3> m)
{
    int n = 0;
    while (m[0] || m[1] || m[2]) {
        std::uint64_t rem = 0;
        for (int i = 2; i >= 0; --i) {
            const std::uint64_t cur = (rem << 32) | m[std::size_t(i)];
            m[std::size_t(i)] = std::uint32_t(cur / 10);
            rem = cur % 10;
        }
        ++n;
    }
    return n;
}

} // namespace

// Gives int64 for Byte, Integer and Long, and Currency, float, double, DateTime, u16string, Bytes,
// Guid or Numeric for the other types, checking range and size on the way; a null passes through
// for every type.
Value normalizeValue(const ColumnDef& c, const Value& v)
{
    if (isNull(v))
        return v;
    switch (c.type) {
    case ColumnType::Boolean:
        if (const auto* b = std::get_if<bool>(&v))
            return *b;
        return Value(wholeNumber(c, v) != 0);
    case ColumnType::Byte: {
        const std::int64_t x = wholeNumber(c, v);
        if (x < 0 || x > 255)
            refuse(c, "out of the range 0-255");
        return x;
    }
    case ColumnType::Integer: {
        const std::int64_t x = wholeNumber(c, v);
        if (x < -32768 || x > 32767)
            refuse(c, "out of the range of an Integer");
        return x;
    }
    case ColumnType::Long: {
        const std::int64_t x = wholeNumber(c, v);
        if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
            refuse(c, "out of the range of a Long Integer");
        return x;
    }
    case ColumnType::Currency: {
        if (const auto* cur = std::get_if<Currency>(&v))
            return *cur;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            // The bound keeps the product with 10000 inside int64: 922337203685477 × 10000 is just
            // under 2^63.
            if (*i > 922337203685477 || *i < -922337203685477)
                refuse(c, "out of the range of a Currency");
            return Currency{*i * 10000};
        }
        // Other numbers are scaled to ten-thousandths and rounded half away from zero: 1.23456
        // gives 12345.6, stored as 12346.
        const double d = realNumber(c, v) * 10000.0;
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            refuse(c, "out of the range of a Currency");
        return Currency{std::int64_t(std::llround(d))};
    }
    case ColumnType::Single: {
        const double d = realNumber(c, v);
        // Infinities and NaN pass unchecked; only finite values beyond float's range are refused.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            refuse(c, "out of the range of a Single");
        return float(d);
    }
    case ColumnType::Double: return realNumber(c, v);
    case ColumnType::DateTime:
        if (const auto* dt = std::get_if<DateTime>(&v))
            return *dt;
        if (const auto* d = std::get_if<double>(&v))
            return DateTime{*d};
        refuse(c, "a date is needed");
    case ColumnType::Text:
    case ColumnType::Memo: {
        const auto* s = std::get_if<std::u16string>(&v);
        if (!s)
            refuse(c, "a text is needed");
        // c.length counts bytes, two per UTF-16 unit, so a length of 510 allows 255 units.
        if (c.type == ColumnType::Text && s->size() > std::size_t(c.length / 2))
            refuse(c, "text longer than " + std::to_string(c.length / 2) + " characters");
        // Memo text is measured at two bytes a unit against the per-operation limit, before any
        // compression.
        if (c.type == ColumnType::Memo && s->size() * 2 > kMaxLongValueLength)
            tooBig(c, "text too long for one operation (at most " + std::to_string(kMaxLongValueLength / 2) +
                          " characters)");
        if (c.type == ColumnType::Text && c.isFixed())
            refuse(c, "writing fixed-length text fields is not supported");
        return v;
    }
    case ColumnType::Binary:
    case ColumnType::Ole: {
        const auto* b = std::get_if<Bytes>(&v);
        if (!b)
            refuse(c, "binary data is needed");
        if (c.type == ColumnType::Binary && b->size() > c.length)
            refuse(c, "more than " + std::to_string(c.length) + " bytes");
        if (c.type == ColumnType::Binary && c.isFixed() && b->size() != c.length)
            refuse(c, "exactly " + std::to_string(c.length) + " bytes are needed");
        if (b->size() > kMaxLongValueLength)
            tooBig(c, "data too long for one operation (at most " + std::to_string(kMaxLongValueLength) + " bytes)");
        return v;
    }
    case ColumnType::Guid:
        if (std::holds_alternative<Guid>(v))
            return v;
        refuse(c, "a GUID is needed");
    case ColumnType::Numeric: {
        // A whole number becomes scale 0 with its absolute value in the low two words; the
        // unsigned negation also gives the right magnitude for the most negative int64.
        Numeric n;
        if (const auto* given = std::get_if<Numeric>(&v)) {
            n = *given;
        } else {
            const std::int64_t x = wholeNumber(c, v);
            n.negative = x < 0;
            const std::uint64_t mag = x < 0 ? std::uint64_t(0) - std::uint64_t(x) : std::uint64_t(x);
            n.magnitude = {std::uint32_t(mag), std::uint32_t(mag >> 32), 0};
            n.scale = 0;
        }
        if (n.scale > c.scale)
            refuse(c, "more than " + std::to_string(c.scale) + " decimal places");
        // The scale is raised to the column's by multiplying the magnitude: 12.5, held as 125 at
        // scale 1, in a scale-3 column becomes 12500 at scale 3, which must then have no more
        // digits than the precision.
        while (n.scale < c.scale) {
            if (!times10(n.magnitude))
                refuse(c, "number too large");
            ++n.scale;
        }
        if (digits(n.magnitude) > c.precision)
            refuse(c, "more than " + std::to_string(c.precision) + " digits");
        n.precision = c.precision;
        // Zero is never kept as negative.
        if (!n.magnitude[0] && !n.magnitude[1] && !n.magnitude[2])
            n.negative = false;
        return n;
    }
    }
    // Reached only for a column type none of the cases above handles.
    refuse(c, "unknown field type");
}

namespace {

// Writes a normalized value at out, the column's place in the fixed area; Boolean never comes here
// (encodeRow only sets its mask bit), and fixed text is refused by normalizeValue.
void encodeFixed(const ColumnDef& c, const Value& v, std::uint8_t* out)
{
    bytes::MutSpan s(out, fixedSize(c));
    switch (c.type) {
    case ColumnType::Byte: s[0] = std::uint8_t(std::get<std::int64_t>(v)); break;
    case ColumnType::Integer: bytes::putLe16(s, 0, std::uint16_t(std::get<std::int64_t>(v))); break;
    case ColumnType::Long: bytes::putLe32(s, 0, std::uint32_t(std::get<std::int64_t>(v))); break;
    case ColumnType::Currency: bytes::putLe64(s, 0, std::uint64_t(std::get<Currency>(v).scaled)); break;
    case ColumnType::Single: {
        std::uint32_t bits;
        const float f = std::get<float>(v);
        std::memcpy(&bits, &f, 4);
        bytes::putLe32(s, 0, bits);
        break;
    }
    case ColumnType::Double: bytes::putLeDouble(s, 0, std::get<double>(v)); break;
    case ColumnType::DateTime: bytes::putLeDouble(s, 0, std::get<DateTime>(v).days); break;
    case ColumnType::Guid: std::memcpy(out, std::get<Guid>(v).bytes.data(), 16); break;
    case ColumnType::Numeric: {
        const Numeric& n = std::get<Numeric>(v);
        // 17 bytes: a sign byte, four zero bytes, then the three magnitude words from the highest,
        // each little-endian.
        s[0] = n.negative ? 0x80 : 0x00;
        bytes::putLe32(s, 1, 0);
        bytes::putLe32(s, 5, n.magnitude[2]);
        bytes::putLe32(s, 9, n.magnitude[1]);
        bytes::putLe32(s, 13, n.magnitude[0]);
        break;
    }
    case ColumnType::Binary: {
        const Bytes& b = std::get<Bytes>(v);
        // normalizeValue made a fixed binary value exactly the column length, so the copy fills
        // the field.
        std::memcpy(out, b.data(), b.size());
        break;
    }
    default: throwInvalid("fixed column of an unexpected type: " + c.name);
    }
}

// Stores one long-value row on a long-value page with room; returns its row pointer.
std::uint32_t putLongValueRow(PageFile& file, std::span<const std::uint8_t> row)
{
    // Any long-value page with room will do; the one used last is tried first.
    std::uint32_t number = file.longValuePage;
    // The remembered page is reused only while it lies inside the file, is a data page marked LVAL
    // at byte 4 and has room for the row; otherwise a new page is made and remembered instead.
    if (number != 0 && number < file.pageCount()) {
        const PagePtr p = file.read(number);
        const bool isLval = (*p)[0] == fmt::kPageData && std::memcmp(p->data() + 4, "LVAL", 4) == 0;
        if (!isLval || !rowFits(*p, row.size()))
            number = 0;
    } else {
        number = 0;
    }
    if (number == 0) {
        number = newDataPage(file, 0, nullptr);
        file.longValuePage = number;
    }
    auto page = file.modify(number);
    const std::uint8_t r = addRow(*page, row);
    // The pointer joins the page number and the row's index on that page; the header, or the piece
    // before, stores it.
    return bytes::makePointer(number, r);
}

// The 12-byte long-value field (plus inline data) for a memo or OLE value.
std::vector<std::uint8_t> encodeLongValue(PageFile& file, const std::vector<std::uint8_t>& data, bool inlineAllowed)
{
    // Bytes 0-3 hold the length together with the flag for where the data lies, bytes 4-7 a row
    // pointer, and bytes 8-11 stay zero.
    std::vector<std::uint8_t> field(12, 0);
    bytes::MutSpan f(field);
    const auto length = std::uint32_t(data.size());
    // Inline only when the caller found room in the row: the data then follows the header in the
    // row itself.
    if (inlineAllowed && data.size() <= kMaxInlineLongValue) {
        bytes::putLe32(f, 0, length | fmt::kLongValueInline);
        field.insert(field.end(), data.begin(), data.end());
        return field;
    }
    if (data.size() <= kMaxLongValueRow) {
        const std::uint32_t ptr = putLongValueRow(file, data);
        bytes::putLe32(f, 0, length | fmt::kLongValueSingle);
        bytes::putLe32(f, 4, ptr);
        return field;
    }
    // A chain: written from its end, so each piece can point to the next.
    std::uint32_t next = 0;
    std::size_t end = data.size();
    // 10000 bytes make 3 pieces: bytes 8144-9999 are stored first with next 0, then 4072-8143
    // pointing to them, then 0-4071, whose pointer goes in the header; a chain's length carries no
    // flag bits.
    const std::size_t pieces = (data.size() + kLongValueChunk - 1) / kLongValueChunk;
    for (std::size_t i = pieces; i-- > 0;) {
        const std::size_t from = i * kLongValueChunk;
        std::vector<std::uint8_t> row(4);
        bytes::putLe32(bytes::MutSpan(row), 0, next);
        row.insert(row.end(), data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(end));
        next = putLongValueRow(file, row);
        end = from;
    }
    bytes::putLe32(f, 0, length);
    bytes::putLe32(f, 4, next);
    return field;
}

} // namespace

// Builds a row: a 2-byte column count, the fixed area, then for tables with variable columns their
// data and trailer, and last the null mask with one bit per column number up to maxColumns.
std::vector<std::uint8_t> encodeRow(PageFile& file, const TableDef& def, const std::vector<Value>& values)
{
    const std::uint16_t columnCount = def.maxColumns;
    // One bit per column number, rounded up to whole bytes: 9 columns take 2 bytes.
    const std::size_t maskLen = (std::size_t(columnCount) + 7) / 8;
    std::vector<std::uint8_t> mask(maskLen, 0);
    auto markPresent = [&](const ColumnDef& c) {
        if (c.number >= columnCount)
            throwCorrupt("column " + c.name + " is beyond the column count of table " + def.name);
        mask[c.number / 8] = std::uint8_t(mask[c.number / 8] | (1u << (c.number % 8)));
    };

    // The fixed area reaches the end of the furthest fixed column; any gap between columns stays
    // zero.
    std::size_t fixedEnd = 0;
    for (const auto& c : def.columns)
        if (c.isFixed())
            fixedEnd = std::max(fixedEnd, std::size_t(c.fixedOffset) + fixedSize(c));
    std::vector<std::uint8_t> row(2 + fixedEnd, 0);
    bytes::putLe16(bytes::MutSpan(row), 0, columnCount);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        if (!c.isFixed())
            continue;
        const Value& v = values[i];
        // A Boolean is present only when true; false and null both leave the bit clear and take no
        // bytes.
        if (c.type == ColumnType::Boolean) {
            if (!isNull(v) && std::get<bool>(v))
                markPresent(c);
            continue;
        }
        // A null fixed value leaves its bytes zero and its bit clear.
        if (isNull(v))
            continue;
        markPresent(c);
        encodeFixed(c, v, row.data() + 2 + c.fixedOffset);
    }

    if (def.variableColumnCount > 0) {
        // Variable data in slot order; a slot without a column (deleted) or a null value is empty.
        std::vector<const ColumnDef*> bySlot(def.variableColumnCount, nullptr);
        std::vector<std::size_t> indexOf(def.variableColumnCount, 0);
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const ColumnDef& c = def.columns[i];
            if (c.isFixed())
                continue;
            if (c.varIndex >= def.variableColumnCount)
                throwCorrupt("variable column " + c.name + " is beyond the count of variable columns");
            bySlot[c.varIndex] = &c;
            indexOf[c.varIndex] = i;
        }
        // Room left for long values kept in the row.
        std::size_t budget = kMaxRowSize;
        // committed starts as the fixed part, the mask, the end-of-data and count words and one
        // offset per slot, then gains each non-null variable value's size, long values counting
        // only their 12-byte header.
        std::size_t committed = row.size() + maskLen + 4 + 2u * def.variableColumnCount;
        for (std::size_t s = 0; s < bySlot.size(); ++s) {
            const ColumnDef* c = bySlot[s];
            if (!c || isNull(values[indexOf[s]]))
                continue;
            const Value& v = values[indexOf[s]];
            if (c->type == ColumnType::Text)
                committed += encodeText(std::get<std::u16string>(v), c->isCompressedUnicode()).size();
            else if (c->type == ColumnType::Binary)
                committed += std::get<Bytes>(v).size();
            else
                committed += 12;
        }
        std::vector<std::uint16_t> offsets(def.variableColumnCount, 0);
        for (std::size_t s = 0; s < bySlot.size(); ++s) {
            // Each slot's offset is where its data starts; a null or columnless slot gets the same
            // offset as the next one, so its length reads as zero.
            offsets[s] = std::uint16_t(row.size());
            const ColumnDef* c = bySlot[s];
            if (!c || isNull(values[indexOf[s]]))
                continue;
            const Value& v = values[indexOf[s]];
            markPresent(*c);
            std::vector<std::uint8_t> data;
            switch (c->type) {
            case ColumnType::Text: data = encodeText(std::get<std::u16string>(v), c->isCompressedUnicode()); break;
            case ColumnType::Binary: data = std::get<Bytes>(v); break;
            case ColumnType::Memo:
            case ColumnType::Ole: {
                std::vector<std::uint8_t> raw;
                if (c->type == ColumnType::Memo) {
                    const auto& text = std::get<std::u16string>(v);
                    // Compression only when the column allows it and the text has at most
                    // kMaxCompressedChars units.
                    raw = encodeText(text, c->isCompressedUnicode() && text.size() <= kMaxCompressedChars);
                } else {
                    raw = std::get<Bytes>(v);
                }
                // Inline storage is allowed only while the estimated row stays within kMaxRowSize;
                // each value kept inline raises committed, leaving less room for later slots.
                const bool fits = committed + raw.size() <= budget;
                data = encodeLongValue(file, raw, fits);
                committed += data.size() - 12;
                break;
            }
            default: throwInvalid("variable column of an unexpected type: " + c->name);
            }
            row.insert(row.end(), data.begin(), data.end());
        }
        // eod marks the end of all variable data and is the first word of the trailer.
        const std::uint16_t eod = std::uint16_t(row.size());
        if (row.size() + 4 + 2u * def.variableColumnCount + maskLen > kMaxRowSize)
            throwStatus(Status::make(Status::Error::TooBig, "The row is too long for table '" + def.name + "'."));
        // The trailer is read backwards from the count at its end: slot 0's offset sits just
        // before the count, eod at the front. With two slots: eod, offset 1, offset 0, count.
        std::vector<std::uint8_t> trailer(2 + 2u * def.variableColumnCount + 2);
        bytes::MutSpan t(trailer);
        bytes::putLe16(t, 0, eod);
        for (std::size_t s = 0; s < offsets.size(); ++s)
            bytes::putLe16(t, 2 + 2 * (offsets.size() - 1 - s), offsets[s]);
        bytes::putLe16(t, trailer.size() - 2, def.variableColumnCount);
        row.insert(row.end(), trailer.begin(), trailer.end());
    }
    // The mask goes last, so a reader finds it from the row's end, using the column count at byte
    // 0 for its length.
    row.insert(row.end(), mask.begin(), mask.end());
    // Covers rows without variable columns; rows with them were already checked, before the
    // trailer went in, against the same total.
    if (row.size() > kMaxRowSize)
        throwStatus(Status::make(Status::Error::TooBig, "The row is too long for table '" + def.name + "'."));
    return row;
}

} // namespace jet::wr
