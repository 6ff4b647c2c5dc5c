/*
 * Converts between Jet 4 stored text and UTF-16 strings. decodeText has fast paths for a marker
 * followed by a single compressed run and for plain little-endian UTF-16, and otherwise walks the
 * zero-separated runs through the two append helpers. encodeText writes either one compressed run
 * after the marker or plain UTF-16, and never mixed runs.
 */
#include "storage/text_codec.h"

#include <cstring>

namespace jet {

namespace {
void appendUtf16(std::u16string& out, std::span<const std::uint8_t> data)
{
    // Only whole byte pairs are counted, so an odd trailing byte is dropped.
    const std::size_t at = out.size(), n = data.size() / 2;
    out.resize(at + n);
    char16_t* p = out.data() + at;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
}

void appendLatin1(std::u16string& out, std::span<const std::uint8_t> data)
{
    const std::size_t at = out.size();
    out.resize(at + data.size());
    char16_t* p = out.data() + at;
    for (std::size_t i = 0; i < data.size(); ++i)
        p[i] = char16_t(data[i]);
}
} // namespace

std::u16string decodeText(std::span<const std::uint8_t> stored)
{
    std::u16string out;
    decodeText(stored, out);
    return out;
}

void decodeText(std::span<const std::uint8_t> stored, std::u16string& out)
{
    // The usual cases, one compressed run or plain UTF-16, are written over the string's current
    // characters (sized once, without clearing it first).
    const bool compressedMark = stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE;
    // With no zero byte after the marker there is no run switch, so everything after the marker is
    // one compressed run.
    if (compressedMark && std::memchr(stored.data() + 2, 0, stored.size() - 2) == nullptr) {
        const std::size_t n = stored.size() - 2;
        out.resize(n);
        char16_t* p = out.data();
        for (std::size_t i = 0; i < n; ++i)
            p[i] = char16_t(stored[2 + i]);
        return;
    }
    if (!compressedMark) {
        // Without the marker the bytes are plain UTF-16LE; empty input yields an empty string and
        // an odd last byte is ignored.
        const std::size_t n = stored.size() / 2;
        out.resize(n);
        char16_t* p = out.data();
        for (std::size_t i = 0; i < n; ++i)
            p[i] = char16_t(stored[2 * i] | (stored[2 * i + 1] << 8));
        return;
    }
    // Compressed runs with uncompressed ones between them, each switch marked by a zero byte.
    out.clear();
    // Each character takes at least one stored byte, so the input size bounds the output length.
    out.reserve(stored.size());
    bool compressed = true;
    std::size_t start = 2;
    // Runs start compressed at offset 2, and i goes up to size inclusive so the last run is
    // flushed. For FF FE 61 00 41 30 00 62 this yields 'a', then U+3041 from 41 30, then 'b'.
    for (std::size_t i = 2; i <= stored.size(); ++i) {
        if (i == stored.size() || stored[i] == 0x00) {
            auto seg = stored.subspan(start, i - start);
            if (compressed)
                appendLatin1(out, seg);
            else
                appendUtf16(out, seg);
            compressed = !compressed;
            start = i + 1;
        }
    }
}

std::vector<std::uint8_t> encodeText(std::u16string_view text, bool allowCompression)
{
    std::vector<std::uint8_t> out;
    // Empty text is never compressed, so it encodes as no bytes at all.
    bool compressible = allowCompression && !text.empty();
    for (char16_t c : text)
        if (c == 0 || c > 0xFF) {
            compressible = false;
            break;
        }
    if (compressible) {
        out.reserve(text.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t c : text)
            out.push_back(std::uint8_t(c));
        return out;
    }
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(std::uint8_t(c));
        out.push_back(std::uint8_t(c >> 8));
    }
    return out;
}

} // namespace jet
