#pragma once
// Jet 4 text as stored: UTF-16LE, or "compressed unicode" (marker FF FE, then runs of one byte per
// character, switched to and from two-byte runs by a 0x00 byte).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

std::u16string decodeText(std::span<const std::uint8_t> stored);
// The same into an existing string (its storage is reused).
void decodeText(std::span<const std::uint8_t> stored, std::u16string& out);
// The stored form: compressed when every character fits in one byte and compression is allowed.
std::vector<std::uint8_t> encodeText(std::u16string_view text, bool allowCompression);

} // namespace jet
