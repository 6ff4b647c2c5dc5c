/*
 * Converts text between UTF-16 and UTF-8 and compares names without regard to case. appendUtf8
 * encodes one code point and returns the index of the last UTF-16 unit it used, so toUtf8 and the
 * JSON writer can step through a string by calling it in a loop. fromUtf8 replaces any malformed
 * or out-of-range sequence with U+FFFD rather than failing. foldCase lowercases a fixed set of
 * Latin, Greek and Cyrillic letters one unit at a time. equalsIgnoreCase uses a byte-only path for
 * ASCII and falls back to converting and folding both sides.
 */
#include <jet/unicode.h>

namespace jet {

std::size_t appendUtf8(std::string& out, std::u16string_view text, std::size_t i)
{
    // A high surrogate followed by a low one becomes one code point. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A surrogate without its partner cannot be encoded, so it becomes the replacement
        // character.
        c = 0xFFFD; // lone surrogate
    }
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    // Returns the index of the last unit consumed, which is i + 1 after a pair. The caller's ++i
    // then moves past both units.
    return i;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    // One byte per unit is the least the output can need, and it is exact for ASCII.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        i = appendUtf8(out, text, i);
    return out;
}

std::u16string fromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // Starts as the replacement character so every error branch below only has to append it.
        std::uint32_t c = 0xFFFD;
        int extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or a byte that cannot start a sequence yields one U+FFFD
            // and moves on by a single byte.
            ++i;
            out += char16_t(0xFFFD);
            continue;
        }
        ++i;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ok = false;
                // The break skips the loop's ++i, so the byte that failed is read again as the
                // start of the next sequence. For example, "\xC3(" gives U+FFFD followed by '('.
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (!ok || c > 0x10FFFF) {
            out += char16_t(0xFFFD);
            continue;
        }
        // Code points above the BMP are split into a surrogate pair, the reverse of the
        // combination in appendUtf8.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::u16string foldCase(std::u16string_view text)
{
    // Works unit by unit and leaves unlisted characters unchanged, so the output always has the
    // same length as the input.
    std::u16string out(text);
    for (auto& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = char16_t(c + 0x20);
        else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
            c = char16_t(c + 0x20);
        else if (c >= 0x410 && c <= 0x42F)
            c = char16_t(c + 0x20);
        else if (c >= 0x400 && c <= 0x40F)
            c = char16_t(c + 0x50);
        else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && !(c & 1))
            c = char16_t(c + 1);
    }
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // For ASCII inputs of equal length, bytes are compared directly without building UTF-16
    // copies.
    if (a.size() == b.size()) {
        bool ascii = true, same = true;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned char x = a[i], y = b[i];
            if (x >= 0x80 || y >= 0x80) {
                ascii = false;
                break;
            }
            // Two bytes that differ only in bit 0x20 match only when they are letters. '@' and '`'
            // differ by that bit but are still unequal.
            if (x != y && (x | 0x20) != (y | 0x20))
                same = false;
            else if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z'))
                same = false;
        }
        if (ascii)
            return same;
    } else {
        // Plain ASCII names of different lengths cannot match: no folding needed.
        auto ascii = [](std::string_view s) {
            for (const unsigned char c : s)
                if (c >= 0x80)
                    return false;
            return true;
        };
        if (ascii(a) && ascii(b))
            return false;
    }
    // Reached when either side holds non-ASCII bytes, since UTF-8 inputs of different lengths can
    // still fold to the same text.
    return foldCase(fromUtf8(a)) == foldCase(fromUtf8(b));
}

} // namespace jet
