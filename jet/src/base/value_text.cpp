/*
 * Turns engine values into text: dates, GUIDs, currency, 96-bit numerics, floating-point numbers,
 * base64 and JSON. parseDateTime and dateTimeParts convert between "YYYY-MM-DD[THH:MM:SS]" and the
 * day count kept in DateTime, where day 0 is 1899-12-30. Currency and Numeric both go through
 * trimDecimal, which places the decimal point and strips trailing zeros. appendJson writes the
 * most common Value alternatives straight into the output buffer and hands the others to toJson's
 * visitor, which builds a string per value.
 */
#include <jet/value_text.h>

#include "base/civil_date.h"

#include <jet/unicode.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace jet {

namespace {

// Reads exactly `width` digits at text[at].
bool fixedDigits(std::string_view text, std::size_t at, std::size_t width, int* out)
{
    // Fails instead of reading past the end, so callers can chain checks without checking the
    // length first.
    if (at + width > text.size())
        return false;
    int v = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
}

std::string trimDecimal(std::string digits, int scale, bool negative)
{
    // digits: the unscaled magnitude in decimal
    if (scale > 0) {
        // Pads so that at least one digit stays before the point. For example, "5" with scale 4
        // becomes "00005", then "0.0005".
        if (digits.size() <= std::size_t(scale))
            digits.insert(0, std::size_t(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - std::size_t(scale), 1, '.');
        while (digits.back() == '0')
            digits.pop_back();
        // A value with no fractional digits loses its point as well. For example, "000" with scale
        // 2 becomes "0.00", then "0".
        if (digits.back() == '.')
            digits.pop_back();
    }
    // Zero never gets a minus sign, even when the stored sign is negative.
    if (negative && digits != "0")
        digits.insert(0, 1, '-');
    return digits;
}

} // namespace

bool dateTimeParts(DateTime dt, int* year, int* month, int* day, int* hour, int* minute, int* second)
{
    const double v = dt.days;
    // Days -657434 (1 January 100) to 2958465 (31 December 9999); before day 0 the fraction is
    // the time of day counted forward, so 1 January 100 06:00 is -657434.25.
    if (!std::isfinite(v) || v <= -657435.0 || v >= 2958466.0)
        return false;
    // Negative values: whole part counts days back, fraction is still the time forward.
    double whole = std::trunc(v);
    // For negative values the fraction is taken as a positive time of day. -1.25 gives whole part
    // -1 and 21600 seconds, which is 06:00.
    double frac = std::fabs(v - whole);
    std::int64_t secs = std::llround(frac * 86400.0);
    std::int64_t days = std::int64_t(whole);
    // A fraction that rounds up to a full day, such as 23:59:59.9, carries into the following day
    // at 00:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        days += 1; // the next midnight, before or after day 0 alike
    }
    const civil::Date date = civil::dateOf(days);
    *year = int(date.year);
    *month = date.month;
    *day = date.day;
    *hour = int(secs / 3600);
    *minute = int(secs / 60 % 60);
    *second = int(secs % 60);
    return true;
}

bool parseDateTime(std::string_view text, DateTime* out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    // Only the two exact shapes are accepted: 10 characters for a date, or 19 for a date with
    // time.
    if (text.size() != 10 && text.size() != 19)
        return false;
    if (!fixedDigits(text, 0, 4, &y) || text[4] != '-' || !fixedDigits(text, 5, 2, &mo) || text[7] != '-' ||
        !fixedDigits(text, 8, 2, &d))
        return false;
    if (text.size() == 19 && (text[10] != 'T' || !fixedDigits(text, 11, 2, &h) || text[13] != ':' ||
                              !fixedDigits(text, 14, 2, &mi) || text[16] != ':' || !fixedDigits(text, 17, 2, &se)))
        return false;
    // Years below 100 are refused, which matches the lowest day that dateTimeParts accepts.
    if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > civil::daysInMonth(y, mo) || h > 23 || mi > 59 || se > 59)
        return false;
    const std::int64_t days = civil::dayNumber(y, mo, d);
    const double frac = (h * 3600.0 + mi * 60.0 + se) / 86400.0;
    // Before 1899-12-30 the fraction still counts forward within the day: -1.25 is 1899-12-29 06:00.
    out->days = days >= 0 ? double(days) + frac : double(days) - frac;
    return true;
}

namespace {
void appendDigits(std::string& out, int v, int width)
{
    char buf[8];
    // Fills from the right and keeps only the lowest width digits, padding with leading zeros. For
    // example, 7 with width 2 becomes "07".
    for (int i = width - 1; i >= 0; --i, v /= 10)
        buf[i] = char('0' + v % 10);
    out.append(buf, std::size_t(width));
}

void appendDate(std::string& out, DateTime d)
{
    int y, mo, da, h, mi, s;
    if (!dateTimeParts(d, &y, &mo, &da, &h, &mi, &s)) {
        // A day count outside the supported range, or one that is not finite, is written as a
        // plain number instead of a date.
        out += doubleToString(d.days);
        return;
    }
    appendDigits(out, y, 4);
    out += '-';
    appendDigits(out, mo, 2);
    out += '-';
    appendDigits(out, da, 2);
    out += 'T';
    appendDigits(out, h, 2);
    out += ':';
    appendDigits(out, mi, 2);
    out += ':';
    appendDigits(out, s, 2);
}
} // namespace

std::string dateTimeToString(DateTime d)
{
    std::string out;
    appendDate(out, d);
    return out;
}

std::string guidToString(const Guid& g)
{
    const auto& b = g.bytes;
    char buf[48];
    // The first three groups are written byte-reversed, as little-endian fields, and the last
    // eight bytes are written in stored order. This is the usual Windows GUID text.
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

std::string currencyToString(Currency c)
{
    const bool neg = c.scaled < 0;
    // Negation is done in unsigned arithmetic, so the most negative scaled value still gets its
    // correct magnitude. Four implied decimal places: 12345 gives "1.2345" and -50000 gives "-5".
    const std::uint64_t mag = neg ? std::uint64_t(0) - std::uint64_t(c.scaled) : std::uint64_t(c.scaled);
    return trimDecimal(std::to_string(mag), 4, neg);
}

std::string numericToString(const Numeric& n)
{
    // 96-bit magnitude to decimal by repeated division.
    std::uint32_t w[3] = {n.magnitude[2], n.magnitude[1], n.magnitude[0]}; // most significant first
    std::string digits;
    // Each pass is a long division of the three words by 10. The remainder is the next digit from
    // the right, so a magnitude of 123 yields "3", "2", "1" in turn.
    while (w[0] || w[1] || w[2]) {
        std::uint64_t rem = 0;
        for (auto& x : w) {
            const std::uint64_t cur = (rem << 32) | x;
            x = std::uint32_t(cur / 10);
            rem = cur % 10;
        }
        digits.insert(digits.begin(), char('0' + rem));
    }
    if (digits.empty())
        digits = "0";
    return trimDecimal(digits, n.scale, n.negative);
}

namespace {
// Shortest text that reads back as the same value, in the value's own precision.
template <class F>
std::string shortestToString(F f)
{
    // JSON has no form for NaN or infinity, so those values become null.
    if (!std::isfinite(f))
        return "null";
    char buf[64];
    // to_chars without a format gives the shortest text that reads back as the same value.
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}
} // namespace

std::string doubleToString(double d) { return shortestToString(d); }

std::string singleToString(float f) { return shortestToString(f); }

std::string base64(const Bytes& data)
{
    static const char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Takes whole groups of three bytes into four six-bit indices, stopping while one or two bytes
    // may still remain.
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += tbl[v & 63];
    }
    if (i < data.size()) {
        // One or two bytes left: padded to four characters.
        const bool two = i + 2 == data.size();
        // Missing bytes count as zero. For example, "Ma" (0x4D 0x61) gives 0x4D6100, which encodes
        // as "TWE=".
        const std::uint32_t v = (data[i] << 16) | (two ? data[i + 1] << 8 : 0);
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += two ? tbl[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {
// A control character (below 0x20) as a JSON escape.
void appendJsonControl(std::string& out, std::uint32_t c)
{
    switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default: {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    }
}
} // namespace

void appendJsonString(std::string& out, std::string_view s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            appendJsonControl(out, c);
        } else {
            // Bytes from 0x80 up are copied as they are, so UTF-8 input passes through unchanged.
            out += char(c);
        }
    }
    out += '"';
}

void appendJsonString(std::string& out, std::u16string_view s)
{
    // Most text is plain ASCII: written straight into room made for all of it.
    const std::size_t start = out.size();
    // Reserves one byte per unit plus both quotes. When the text is all plain ASCII this is
    // exactly the final size.
    out.resize(start + s.size() + 2);
    char* w = out.data() + start;
    *w++ = '"';
    std::size_t plain = 0;
    for (; plain < s.size(); ++plain) {
        const char16_t c = s[plain];
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            break;
        *w++ = char(c);
    }
    // Every unit was plain, so the space reserved for the closing quote is exactly where w points.
    if (plain == s.size()) {
        *w = '"';
        return;
    }
    // Cuts the output back to what was written so far; the rest is built with appends, since
    // escapes and UTF-8 can take more than one byte per unit.
    out.resize(std::size_t(w - out.data()));
    for (std::size_t i = plain; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // Runs of plain ASCII are copied in one go.
            std::size_t j = i;
            while (j < s.size() && s[j] >= 0x20 && s[j] < 0x80 && s[j] != '"' && s[j] != '\\')
                ++j;
            const std::size_t at = out.size();
            out.resize(at + (j - i));
            char* p = out.data() + at;
            for (std::size_t k = i; k < j; ++k)
                *p++ = char(s[k]);
            // Set to the last plain unit, because the loop's ++i then lands on the first unit not
            // yet handled.
            i = j - 1;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            continue;
        }
        if (c < 0x20) {
            appendJsonControl(out, c);
            continue;
        }
        // Non-ASCII units are encoded as UTF-8, and a surrogate pair uses up both of its units
        // here.
        i = appendUtf8(out, s, i);
    }
    out += '"';
}

void appendJson(std::string& out, const Value& v)
{
    switch (v.index()) {
    // Each case reads the alternative it names with std::get, so these indices have to match the
    // order of Value's alternatives.
    case 0: out += "null"; return;
    case 1: out += std::get<bool>(v) ? "true" : "false"; return;
    case 2: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(v));
        out.append(buf, r.ptr);
        return;
    }
    case 6:
        out += '"';
        appendDate(out, std::get<DateTime>(v));
        out += '"';
        return;
    case 7: appendJsonString(out, std::u16string_view(std::get<std::u16string>(v))); return;
    // Other alternatives are formatted through toJson and then copied in.
    default: out += toJson(v); return;
    }
}

std::string toJson(const Value& v)
{
    struct V {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(Currency c) const { return currencyToString(c); }
        std::string operator()(float f) const { return singleToString(f); }
        std::string operator()(double d) const { return doubleToString(d); }
        // Dates, GUIDs and bytes are quoted JSON strings. Currency and numerics are bare JSON
        // numbers with their decimal places.
        std::string operator()(DateTime d) const { return "\"" + dateTimeToString(d) + "\""; }
        std::string operator()(const std::u16string& s) const
        {
            std::string out;
            appendJsonString(out, std::u16string_view(s));
            return out;
        }
        std::string operator()(const Bytes& b) const { return "\"" + base64(b) + "\""; }
        std::string operator()(const Guid& g) const { return "\"" + guidToString(g) + "\""; }
        std::string operator()(const Numeric& n) const { return numericToString(n); }
    };
    return std::visit(V{}, v);
}

} // namespace jet
