/*
 * Converts between text and single-byte codes. Characters below 0x80 and those from 0xA0 to 0xFF
 * map to their own value, and the 32 codes between go through the kHigh table in both directions.
 * The string converters apply the per-character functions one element at a time, and firstNonAnsi
 * uses ansiCode to find the first character that would turn into '?'.
 */
#include "platform/ansi_codec.h"

#include <array>

namespace platform {

namespace {

// Characters of the codes 0x80 to 0x9F; the unassigned codes stand for the C1 control of the
// same value (see the header).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

int ansiCode(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // Linear search of the 32-entry table; a match at index i gives code 0x80 + i.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u)
            return 0x80 + int(i);
    return '?';
}

QChar ansiChar(int code)
{
    code &= 0xFF;
    if (code >= 0x80 && code < 0xA0)
        return QChar(kHigh[std::size_t(code - 0x80)]);
    return QChar(char16_t(code));
}

QByteArray toAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(char(ansiCode(c)));
    return out;
}

QString fromAnsi(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        out.append(ansiChar(static_cast<unsigned char>(b)));
    return out;
}

qsizetype firstNonAnsi(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A literal '?' also yields 63, so it is excluded to tell real gaps from the question mark
        // itself.
        if (ch != QLatin1Char('?') && ansiCode(ch) == '?')
            return i;
    }
    return -1;
}

} // namespace platform
