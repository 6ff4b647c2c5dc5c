#include "storage/row_json.h"

#include "base/byte_codec.h"
#include "base/civil_date.h"
#include "base/error.h"
#include "storage/row_codec.h"
#include "storage/text_codec.h"

#include <jet/value_text.h>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jet {

void TextBuffer::grow(std::size_t n)
{
    std::size_t cap = capacity_ ? capacity_ * 2 : std::size_t(1) << 17;
    while (cap - size_ < n)
        cap *= 2;
    std::unique_ptr<char[]> bigger(new char[cap]);
    if (size_)
        std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = cap;
}

namespace {

// The text so far ends at `w`; returns where to go on writing, with `n` bytes of room.
inline char* ensure(TextBuffer& out, char* w, std::size_t n)
{
    out.setEnd(w);
    return out.room(n);
}

inline char* put(char* w, std::string_view s)
{
    std::memcpy(w, s.data(), s.size());
    return w + s.size();
}

// Room for a key's value when it is not text and does not take the long way (a number, a date,
// true, false, null).
constexpr std::size_t kValueRoom = 32;

inline bool plain(std::uint8_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// One character of one-byte text that is not plain ASCII, as appendJsonString writes it (at most
// six bytes).
inline char* special(char* w, std::uint8_t c)
{
    if (c == '"' || c == '\\') {
        *w++ = '\\';
        *w++ = char(c);
        return w;
    }
    if (c >= 0x80) {
        // Latin-1 in UTF-8.
        *w++ = char(0xC0 | (c >> 6));
        *w++ = char(0x80 | (c & 0x3F));
        return w;
    }
    *w++ = '\\';
    switch (c) {
    case '\n': *w++ = 'n'; return w;
    case '\r': *w++ = 'r'; return w;
    case '\t': *w++ = 't'; return w;
    case '\b': *w++ = 'b'; return w;
    case '\f': *w++ = 'f'; return w;
    default: {
        static const char hex[] = "0123456789abcdef";
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = hex[c >> 4];
        *w++ = hex[c & 15];
        return w;
    }
    }
}

// The characters of one compressed run (one byte each) as JSON string content. Needs room for six
// bytes per character and 16 more; bytes up to `readable` may be read (the page the run lies in).
// nullptr at a zero byte (a switch to two-byte characters).
char* compressedRun(char* w, const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t* readable)
{
#ifdef __SSE2__
    // Sixteen bytes at a time, copied whole and kept up to the first that needs more than copying
    // (a signed compare below 0x20 also catches every byte from 0x80) or the end of the run.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    while (p < end && readable - p >= 16) {
        const auto left = std::size_t(end - p);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        auto special16 = unsigned(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)))));
        if (left > 16) {
            // A whole block of the run: the usual case, all plain, goes on without waiting for
            // where the first special byte is.
            if (special16 == 0) {
                p += 16;
                w += 16;
                continue;
            }
        } else {
            special16 |= 1u << left; // the run's end
        }
        const auto k = std::size_t(__builtin_ctz(special16));
        p += k;
        w += k;
        if (k == left)
            break;
        const std::uint8_t c = *p++;
        if (c == 0)
            return nullptr;
        w = special(w, c);
    }
#else
    (void)readable;
#endif
    while (p < end) {
        const std::uint8_t c = *p++;
        if (plain(c)) {
            *w++ = char(c);
            continue;
        }
        if (c == 0)
            return nullptr;
        w = special(w, c);
    }
    return w;
}

// dateTimeParts for dates from 1899-12-30 on (0 <= v < 2958466), in the same arithmetic: the
// whole days and the seconds rounded half up, then the civil date of the day.
inline bool datePartsFromDayZero(double v, int* year, int* month, int* day, int* hour, int* minute, int* second)
{
    auto whole = std::int64_t(v); // truncation, as trunc() for v >= 0
    const double x = (v - double(whole)) * 86400.0;
    auto secs = std::int64_t(x);
    if (x - double(secs) >= 0.5) // llround: halves away from zero
        ++secs;
    if (secs >= 86400) {
        secs -= 86400;
        whole += 1;
    }
    const civil::Date date = civil::dateOf(whole);
    *year = int(date.year);
    *month = date.month;
    *day = date.day;
    const auto t = std::uint32_t(secs);
    *hour = int(t / 3600);
    *minute = int(t / 60 % 60);
    *second = int(t % 60);
    return true;
}

const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                      "8081828384858687888990919293949596979899";

inline char* put2(char* w, unsigned v)
{
    std::memcpy(w, kPairs + 2 * v, 2);
    return w + 2;
}

// A 32-bit integer in decimal, as std::to_chars writes it.
inline char* putInt(char* w, std::int32_t v)
{
    std::uint32_t u = std::uint32_t(v);
    if (v < 0) {
        *w++ = '-';
        u = 0u - u;
    }
    const unsigned n = u < 10u           ? 1
                       : u < 100u        ? 2
                       : u < 1000u       ? 3
                       : u < 10000u      ? 4
                       : u < 100000u     ? 5
                       : u < 1000000u    ? 6
                       : u < 10000000u   ? 7
                       : u < 100000000u  ? 8
                       : u < 1000000000u ? 9
                                         : 10;
    char* const end = w + n;
    char* q = end;
    while (u >= 100) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10)
        std::memcpy(q - 2, kPairs + 2 * u, 2);
    else
        q[-1] = char('0' + u);
    return end;
}

// A date as appendJson writes it, quotes included; nullptr outside Access's range (the long way
// then writes the number).
[[gnu::noinline]] char* putDate(char* w, double v)
{
    int y, mo, d, h, mi, s;
    if (!(v >= 0 && v < 2958466.0 ? datePartsFromDayZero(v, &y, &mo, &d, &h, &mi, &s)
                                  : dateTimeParts(DateTime{v}, &y, &mo, &d, &h, &mi, &s)))
        return nullptr;
    *w++ = '"';
    w = put2(w, unsigned(y / 100));
    w = put2(w, unsigned(y % 100));
    *w++ = '-';
    w = put2(w, unsigned(mo));
    *w++ = '-';
    w = put2(w, unsigned(d));
    *w++ = 'T';
    w = put2(w, unsigned(h));
    *w++ = ':';
    w = put2(w, unsigned(mi));
    *w++ = ':';
    w = put2(w, unsigned(s));
    *w++ = '"';
    return w;
}

inline std::uint32_t le32At(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline double leDoubleAt(const std::uint8_t* p)
{
    const std::uint64_t bits = std::uint64_t(le32At(p)) | (std::uint64_t(le32At(p + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

RowJson::RowJson(PageFile& file, const TableDef& def) : file_(file), def_(def), fixedRoom_(3)
{
    using Kind = Column::Kind;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& d = def.columns[i];
        Column c;
        c.def = &d;
        c.fixed = d.isFixed();
        c.number = d.number;
        c.varIndex = d.varIndex;
        c.fixedAt = 2 + std::size_t(d.fixedOffset);
        c.fixedSize = fixedFieldSize(d.type, d.length);
        c.key.assign(1, i ? ',' : '{');
        appendJsonString(c.key, d.name);
        c.key += ':';
        c.shortKey = c.key.size() <= sizeof c.keyBytes;
        if (c.shortKey)
            std::memcpy(c.keyBytes, c.key.data(), c.key.size());
        if (d.type == ColumnType::Boolean)
            c.kind = Kind::Boolean;
        else if (c.fixed)
            c.kind = d.type == ColumnType::Byte       ? Kind::Byte
                     : d.type == ColumnType::Integer  ? Kind::Integer
                     : d.type == ColumnType::Long     ? Kind::Long
                     : d.type == ColumnType::DateTime ? Kind::Date
                                                      : Kind::Fixed;
        else
            c.kind = d.type == ColumnType::Text ? Kind::Text : d.type == ColumnType::Memo ? Kind::Memo : Kind::Variable;
        fixedRoom_ += c.key.size() + kValueRoom;
        if (c.kind == Kind::Text || c.kind == Kind::Memo)
            ++textColumns_;
        columns_.push_back(std::move(c));
    }
}

// The key is copied as 32 bytes when it fits (one fixed-size copy; the value overwrites the rest).
inline char* RowJson::putKey(char* w, const Column& c)
{
    if (c.shortKey)
        std::memcpy(w, c.keyBytes, sizeof c.keyBytes);
    else
        std::memcpy(w, c.key.data(), c.key.size());
    return w + c.key.size();
}

char* RowJson::slowField(const Column& c, std::span<const std::uint8_t> data, TextBuffer& out, char* w)
{
    scratch_.clear();
    appendJson(scratch_, decodeField(file_, *c.def, data));
    w = ensure(out, w, scratch_.size() + rowRoom_);
    return put(w, scratch_);
}

char* RowJson::text(std::span<const std::uint8_t> stored, TextBuffer& out, char* w)
{
    if (stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE) {
        *w = '"';
        if (char* e = compressedRun(w + 1, stored.data() + 2, stored.data() + stored.size(), readable_)) {
            *e = '"';
            return e + 1;
        }
    }
    decodeText(stored, text_);
    scratch_.clear();
    appendJsonString(scratch_, std::u16string_view(text_));
    w = ensure(out, w, scratch_.size() + rowRoom_);
    return put(w, scratch_);
}

void RowJson::outsideRow(const Column& c) const
{
    throwCorrupt("column " + c.def->name + " outside the row in the table " + def_.name);
}

[[gnu::always_inline]] inline char* RowJson::fixedValue(const Column& c, std::span<const std::uint8_t> row,
                                                        std::size_t end, TextBuffer& out, char* w)
{
    if (c.fixedAt + c.fixedSize > end)
        outsideRow(c);
    const std::uint8_t* d = row.data() + c.fixedAt;
    switch (c.kind) {
    case Column::Kind::Byte: return putInt(w, d[0]);
    case Column::Kind::Integer: return putInt(w, std::int16_t(d[0] | (d[1] << 8)));
    case Column::Kind::Long: return putInt(w, std::int32_t(le32At(d)));
    case Column::Kind::Date:
        if (char* e = putDate(w, leDoubleAt(d)))
            return e;
        break;
    default: break;
    }
    return slowField(c, row.subspan(c.fixedAt, c.fixedSize), out, w);
}

void RowJson::append(std::span<const std::uint8_t> row, std::span<const std::uint8_t> page, TextBuffer& out)
{
    using Kind = Column::Kind;
    readable_ = page.data() + page.size();
    // The same walk as decodeRow, with the same checks and the same messages.
    if (row.size() < 2)
        throwCorrupt("row shorter than 2 bytes in the table " + def_.name);
    const std::uint16_t rowColumns = bytes::le16(row, 0);
    const std::size_t maskLen = (std::size_t(rowColumns) + 7) / 8;
    if (maskLen + (def_.variableColumnCount ? 4 : 2) > row.size())
        throwCorrupt("row too short for its " + std::to_string(rowColumns) + " columns in the table " + def_.name);
    const std::size_t maskAt = row.size() - maskLen;
    const std::uint8_t* const mask = row.data() + maskAt;
    auto present = [&](const Column& c) {
        return c.number < rowColumns && ((mask[c.number / 8] >> (c.number % 8)) & 1);
    };
    // Room for the whole row but values that take the long way (they make their own): text
    // is at most six bytes a stored byte, and no text value is longer than the row.
    rowRoom_ = fixedRoom_ + textColumns_ * (6 * row.size() + 18);
    char* w = out.room(rowRoom_);
    if (columns_.empty())
        *w++ = '{';
    if (def_.variableColumnCount == 0) {
        for (const Column& c : columns_) {
            w = putKey(w, c);
            const bool bit = present(c);
            if (c.kind == Kind::Boolean)
                w = bit ? put(w, "true") : put(w, "false");
            else if (!bit || !c.fixed)
                w = put(w, "null");
            else
                w = fixedValue(c, row, maskAt, out, w);
        }
        *w++ = '}';
        *w++ = '\n';
        out.setEnd(w);
        return;
    }
    const std::size_t varCountAt = maskAt - 2;
    const std::uint16_t varCount = bytes::le16(row, varCountAt);
    if (2u * (std::size_t(varCount) + 1) > varCountAt)
        throwCorrupt("variable column table outside the row in the table " + def_.name);
    const std::size_t varTableEnd = varCountAt - 2u * (std::size_t(varCount) + 1);
    // The offsets are stored backwards from the variable-column count.
    const std::uint8_t* const varTable = row.data() + varCountAt;
    auto varOffset = [&](std::size_t j) {
        const std::uint8_t* p = varTable - 2 * (j + 1);
        return std::size_t(p[0] | (p[1] << 8));
    };
    const std::size_t eod = varOffset(varCount);
    if (eod > varTableEnd)
        throwCorrupt("end of data beyond the row in the table " + def_.name);

    for (const Column& c : columns_) {
        w = putKey(w, c);
        const bool bit = present(c);
        if (c.kind == Kind::Boolean) {
            w = bit ? put(w, "true") : put(w, "false");
            continue;
        }
        if (!bit) {
            w = put(w, "null");
            continue;
        }
        if (c.fixed) {
            w = fixedValue(c, row, varTableEnd, out, w);
            continue;
        }
        if (c.varIndex >= varCount) {
            w = put(w, "null");
            continue;
        }
        const std::size_t from = varOffset(c.varIndex);
        const std::size_t to = varOffset(std::size_t(c.varIndex) + 1);
        if (from > to || to > varTableEnd)
            outsideRow(c);
        const auto data = row.subspan(from, to - from);
        if (c.kind == Kind::Text) {
            w = text(data, out, w);
            continue;
        }
        if (c.kind == Kind::Memo) {
            // Inline memo text is written from the row; other long values go the long way.
            const std::uint32_t head = data.size() >= 12 ? le32At(data.data()) : 0;
            if ((head & 0xC0000000u) == 0x80000000u && (head & 0x3FFFFFFFu) <= data.size() - 12) {
                w = text(data.subspan(12, head & 0x3FFFFFFFu), out, w);
                continue;
            }
        }
        w = slowField(c, data, out, w);
    }
    *w++ = '}';
    *w++ = '\n';
    out.setEnd(w);
}

} // namespace jet
