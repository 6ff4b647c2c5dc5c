/*
 * Reads and writes fixed-width integers, floats and doubles at byte offsets inside spans, little-
 * or big-endian, and packs row pointers. Every access first checks that the whole field lies
 * inside the span. A failed read check throws a corrupt-database error that names the field
 * through `what`. A failed write check throws an invalid-request error instead.
 */
#pragma once
// Little- and big-endian reads and writes on byte buffers, with bounds checks that raise
// "database corrupt" instead of reading outside the buffer.
#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace jet::bytes {

using Span = std::span<const std::uint8_t>;
using MutSpan = std::span<std::uint8_t>;

inline void require(Span s, std::size_t off, std::size_t n, const char* what)
{
    // Testing n against size - off only after off <= size keeps off + n from overflowing: with
    // size 10, off 8 and n 4, 4 > 2 throws.
    if (off > s.size() || n > s.size() - off)
        throwCorrupt(std::string(what) + " lies outside the page");
}

inline std::uint8_t u8(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 1, what);
    return s[off];
}
inline std::uint16_t le16(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 2, what);
    // Bytes 0x34 0x12 give 0x1234; each byte is promoted to int before the shift, so no bits are
    // lost.
    return std::uint16_t(s[off] | (s[off + 1] << 8));
}
inline std::uint32_t le24(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 3, what);
    return std::uint32_t(s[off]) | (std::uint32_t(s[off + 1]) << 8) | (std::uint32_t(s[off + 2]) << 16);
}
inline std::uint32_t le32(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 4, what);
    return std::uint32_t(s[off]) | (std::uint32_t(s[off + 1]) << 8) | (std::uint32_t(s[off + 2]) << 16) |
           (std::uint32_t(s[off + 3]) << 24);
}
inline std::uint64_t le64(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 8, what);
    // The outer check already covers all 8 bytes, so the two inner le32 checks cannot throw, and
    // their default name is never reported.
    return std::uint64_t(le32(s, off)) | (std::uint64_t(le32(s, off + 4)) << 32);
}
inline std::uint16_t be16(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 2, what);
    // Bytes 0x12 0x34 give 0x1234, the reverse of le16.
    return std::uint16_t((s[off] << 8) | s[off + 1]);
}
inline std::uint32_t be24(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 3, what);
    return (std::uint32_t(s[off]) << 16) | (std::uint32_t(s[off + 1]) << 8) | std::uint32_t(s[off + 2]);
}
inline std::uint32_t be32(Span s, std::size_t off, const char* what = "field")
{
    require(s, off, 4, what);
    return (std::uint32_t(s[off]) << 24) | (std::uint32_t(s[off + 1]) << 16) | (std::uint32_t(s[off + 2]) << 8) |
           std::uint32_t(s[off + 3]);
}
inline double leDouble(Span s, std::size_t off, const char* what = "field")
{
    const std::uint64_t bits = le64(s, off, what);
    double d;
    // Copying the bit pattern with memcpy is the defined C++ way to reinterpret integer bits as a
    // floating-point value.
    std::memcpy(&d, &bits, 8);
    return d;
}
inline float leFloat(Span s, std::size_t off, const char* what = "field")
{
    const std::uint32_t bits = le32(s, off, what);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline void requireW(MutSpan s, std::size_t off, std::size_t n)
{
    // The same overflow-proof test as require, but failing with an invalid-request status rather
    // than a corrupt one.
    if (off > s.size() || n > s.size() - off)
        throwInvalid("write outside its buffer");
}
inline void put8(MutSpan s, std::size_t off, std::uint8_t v)
{
    requireW(s, off, 1);
    s[off] = v;
}
// The low n bytes of v, least significant first.
inline void putLe(MutSpan s, std::size_t off, std::uint64_t v, int n)
{
    // With v 0x123456 and n 3, the bytes written are 0x56 0x34 0x12.
    requireW(s, off, std::size_t(n));
    for (int i = 0; i < n; ++i)
        s[off + i] = std::uint8_t(v >> (8 * i));
}
// The low n bytes of v, most significant first.
inline void putBe(MutSpan s, std::size_t off, std::uint64_t v, int n)
{
    requireW(s, off, std::size_t(n));
    for (int i = 0; i < n; ++i)
        s[off + i] = std::uint8_t(v >> (8 * (n - 1 - i)));
}
inline void putLe16(MutSpan s, std::size_t off, std::uint16_t v) { putLe(s, off, v, 2); }
inline void putLe24(MutSpan s, std::size_t off, std::uint32_t v) { putLe(s, off, v, 3); }
inline void putLe32(MutSpan s, std::size_t off, std::uint32_t v) { putLe(s, off, v, 4); }
inline void putLe64(MutSpan s, std::size_t off, std::uint64_t v) { putLe(s, off, v, 8); }
inline void putBe16(MutSpan s, std::size_t off, std::uint16_t v) { putBe(s, off, v, 2); }
inline void putBe24(MutSpan s, std::size_t off, std::uint32_t v) { putBe(s, off, v, 3); }
inline void putBe32(MutSpan s, std::size_t off, std::uint32_t v) { putBe(s, off, v, 4); }
inline void putLeDouble(MutSpan s, std::size_t off, double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putLe64(s, off, bits);
}

// A row pointer packs the row number in its low byte and the page in the upper three.
inline std::uint32_t pointerPage(std::uint32_t ptr) { return ptr >> 8; }
inline std::uint8_t pointerRow(std::uint32_t ptr) { return std::uint8_t(ptr & 0xFF); }
// Page 5 and row 3 give 0x503; only the low 24 bits of page survive the shift.
inline std::uint32_t makePointer(std::uint32_t page, std::uint8_t row) { return (page << 8) | row; }

} // namespace jet::bytes
