/*
 * Implements RC4: the constructor runs the key schedule over the 256-byte state, and apply XORs
 * the key stream into the data in place. Because i_ and j_ persist between calls, successive calls
 * continue one stream.
 */
#include "file/rc4.h"

#include <utility>

namespace jet {

Rc4::Rc4(std::span<const std::uint8_t> key)
{
    for (int k = 0; k < 256; ++k)
        s_[k] = std::uint8_t(k);
    // An empty key leaves the identity permutation, and the return also avoids the modulo by zero
    // below.
    if (key.empty())
        return;
    std::uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        j = std::uint8_t(j + s_[k] + key[k % key.size()]);
        std::swap(s_[k], s_[j]);
    }
}

void Rc4::apply(std::span<std::uint8_t> data)
{
    for (auto& b : data) {
        i_ = std::uint8_t(i_ + 1);
        j_ = std::uint8_t(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        b ^= s_[std::uint8_t(s_[i_] + s_[j_])];
    }
}

void rc4Page(std::uint32_t encodingKey, std::uint32_t pageNumber, std::span<std::uint8_t> page)
{
    const std::uint32_t k = encodingKey ^ pageNumber;
    // The key bytes are taken little-endian, so k = 0x11223344 gives {0x44, 0x33, 0x22, 0x11};
    // each page gets its own fresh cipher and decodes independently.
    const std::uint8_t key[4] = {std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16), std::uint8_t(k >> 24)};
    Rc4 rc4(key);
    rc4.apply(page);
}

} // namespace jet
