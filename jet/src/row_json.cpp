#include "row_json.h"

#include "byte_codec.h"
#include "error.h"
#include "row_codec.h"
#include "text_codec.h"

#include <jet/value_text.h>

#include <charconv>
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

void TextBuffer::append(std::string_view s)
{
    char* w = room(s.size());
    std::memcpy(w, s.data(), s.size());
    size_ += s.size();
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
// bytes per character and 16 more; nullptr at a zero byte (a switch to two-byte characters).
char* compressedRun(char* w, const std::uint8_t* p, const std::uint8_t* end)
{
#ifdef __SSE2__
    // Sixteen bytes at a time: copied whole, kept up to the first that needs more than copying
    // (a signed compare below 0x20 also catches every byte from 0x80).
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        const int mask = _mm_movemask_epi8(_mm_or_si128(
            _mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        if (mask == 0) {
            p += 16;
            w += 16;
            continue;
        }
        const int k = __builtin_ctz(unsigned(mask));
        p += k;
        w += k;
        const std::uint8_t c = *p++;
        if (c == 0)
            return nullptr;
        w = special(w, c);
    }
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
    auto whole = std::int64_t(v);  // truncation, as trunc() for v >= 0
    const double x = (v - double(whole)) * 86400.0;
    auto secs = std::int64_t(x);
    if (x - double(secs) >= 0.5)  // llround: halves away from zero
        ++secs;
    if (secs >= 86400) {
        secs -= 86400;
        whole += 1;
    }
    // Days from 0000-03-01 (1899-12-30 is day 693899), in 400-year eras of 146097 days.
    const auto z = std::uint32_t(whole + 693899);
    const std::uint32_t era = z / 146097;
    const std::uint32_t doe = z - era * 146097;
    const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint32_t mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2));
    const auto t = std::uint32_t(secs);
    *hour = int(t / 3600);
    *minute = int(t / 60 % 60);
    *second = int(t % 60);
    return true;
}

inline char* put2(char* w, int v)
{
    w[0] = char('0' + v / 10);
    w[1] = char('0' + v % 10);
    return w + 2;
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
        if (char* e = compressedRun(w + 1, stored.data() + 2, stored.data() + stored.size())) {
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

char* RowJson::fixedValue(const Column& c, std::span<const std::uint8_t> row, std::size_t end, TextBuffer& out,
                          char* w)
{
    if (c.fixedAt + c.fixedSize > end)
        throwCorrupt("colonna " + c.def->name + " fuori dalla riga nella tabella " + def_.name);
    const auto d = row.subspan(c.fixedAt, c.fixedSize);
    switch (c.kind) {
    case Column::Kind::Byte: return std::to_chars(w, w + 24, int(d[0])).ptr;
    case Column::Kind::Integer: return std::to_chars(w, w + 24, int(std::int16_t(d[0] | (d[1] << 8)))).ptr;
    case Column::Kind::Long: return std::to_chars(w, w + 24, std::int32_t(bytes::le32(d, 0))).ptr;
    case Column::Kind::Date: {
        int y, mo, da, h, mi, s;
        const double v = bytes::leDouble(d, 0);
        if (!(v >= 0 && v < 2958466.0 ? datePartsFromDayZero(v, &y, &mo, &da, &h, &mi, &s)
                                       : dateTimeParts(DateTime{v}, &y, &mo, &da, &h, &mi, &s)))
            break;
        *w++ = '"';
        w = put2(w, y / 100);
        w = put2(w, y % 100);
        *w++ = '-';
        w = put2(w, mo);
        *w++ = '-';
        w = put2(w, da);
        *w++ = 'T';
        w = put2(w, h);
        *w++ = ':';
        w = put2(w, mi);
        *w++ = ':';
        w = put2(w, s);
        *w++ = '"';
        return w;
    }
    default: break;
    }
    return slowField(c, d, out, w);
}

void RowJson::append(std::span<const std::uint8_t> row, TextBuffer& out)
{
    using Kind = Column::Kind;
    // The same walk as decodeRow, with the same checks and the same messages.
    if (row.size() < 2)
        throwCorrupt("riga più corta di 2 byte nella tabella " + def_.name);
    const std::uint16_t rowColumns = bytes::le16(row, 0);
    const std::size_t maskLen = (std::size_t(rowColumns) + 7) / 8;
    if (maskLen + (def_.variableColumnCount ? 4 : 2) > row.size())
        throwCorrupt("riga troppo corta per le sue " + std::to_string(rowColumns) + " colonne nella tabella " +
                     def_.name);
    const std::size_t maskAt = row.size() - maskLen;
    // Room for the whole row but values that take the long way (they make their own): text
    // is at most six bytes a stored byte, and no text value is longer than the row.
    rowRoom_ = fixedRoom_ + textColumns_ * (6 * row.size() + 18);
    char* w = out.room(rowRoom_);
    if (columns_.empty())
        *w++ = '{';
    if (def_.variableColumnCount == 0) {
        for (const Column& c : columns_) {
            w = put(w, c.key);
            const bool bit = c.number < rowColumns && ((row[maskAt + c.number / 8] >> (c.number % 8)) & 1);
            if (c.kind == Kind::Boolean)
                w = put(w, bit ? "true" : "false");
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
        throwCorrupt("tabella delle colonne variabili fuori dalla riga nella tabella " + def_.name);
    const std::size_t varTableEnd = varCountAt - 2u * (std::size_t(varCount) + 1);
    // The offsets are stored backwards from the variable-column count.
    const std::uint8_t* const varTable = row.data() + varCountAt;
    auto varOffset = [&](std::size_t j) {
        const std::uint8_t* p = varTable - 2 * (j + 1);
        return std::size_t(p[0] | (p[1] << 8));
    };
    const std::size_t eod = varOffset(varCount);
    if (eod > varTableEnd)
        throwCorrupt("fine dei dati oltre la riga nella tabella " + def_.name);

    for (const Column& c : columns_) {
        w = put(w, c.key);
        const bool bit = c.number < rowColumns && ((row[maskAt + c.number / 8] >> (c.number % 8)) & 1);
        if (c.kind == Kind::Boolean) {
            w = put(w, bit ? "true" : "false");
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
            throwCorrupt("colonna " + c.def->name + " fuori dalla riga nella tabella " + def_.name);
        const auto data = row.subspan(from, to - from);
        if (c.kind == Kind::Text) {
            w = text(data, out, w);
            continue;
        }
        if (c.kind == Kind::Memo) {
            // Inline memo text is written from the row; other long values go the long way.
            const std::uint32_t head = data.size() >= 12 ? bytes::le32(data, 0) : 0;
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
