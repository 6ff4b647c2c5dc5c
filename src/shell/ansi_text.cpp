/*
 * Converts between QString and Windows-1252 bytes one UTF-16 unit at a time, using kHigh for the
 * 0x80..0x9F range. It also splits file bytes into lines, decoding each line with fromAnsi.
 */
#include "ansi_text.h"

#include <array>

namespace {

// Unicode of bytes 0x80..0x9F in Windows-1252 (0 = unassigned, mapped to the same C1 value).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their value as the code unit. A byte in 0x80..0x9F takes
// its kHigh entry, or keeps its own value when the entry is 0.
char16_t decodeByte(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
        return kHigh[b - 0x80];
    return b;
}

// The Windows-1252 byte of a UTF-16 unit, or -1 when the code page has none.
int encodeUnit(char16_t u)
{
    // This is the reverse of decodeByte. A zero entry matches the unit equal to its own byte, so
    // the unassigned C1 values come back as the same bytes. Any other unit above 0xFF that is not
    // in kHigh gives -1.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u || (kHigh[i] == 0 && u == 0x80 + i))
            return 0x80 + i;
    }
    return -1;
}

} // namespace

QByteArray toAnsi(const QString& text)
{
    QByteArray out;
    // One byte per UTF-16 unit. A character outside the BMP is a surrogate pair, and neither unit
    // is in the code page, so it becomes two '?'.
    out.reserve(text.size());
    for (const QChar c : text) {
        const int b = encodeUnit(c.unicode());
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

qsizetype firstNonAnsi(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (encodeUnit(text.at(i).unicode()) < 0)
            return i;
    }
    return -1;
}

QString fromAnsi(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        out.append(QChar(decodeByte(static_cast<unsigned char>(b))));
    return out;
}

QStringList ansiLines(const QByteArray& bytes)
{
    QStringList lines;
    QByteArray current;
    // The line end is chosen once for the whole buffer. A single CR anywhere makes CR the end, so
    // "a\nb\r" gives the one line "a\nb".
    const char end = bytes.contains('\r') ? '\r' : '\n';
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes.at(i);
        if (b == end) {
            lines.append(fromAnsi(current));
            current.clear();
            // When the end is CR, a following LF belongs to the CR LF pair and is skipped.
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
            continue;
        }
        current.append(b);
    }
    // Bytes left after the last end still form a line. Bytes that finish exactly on an end add no
    // empty line.
    if (!current.isEmpty())
        lines.append(fromAnsi(current));
    return lines;
}
