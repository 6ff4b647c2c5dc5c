#pragma once
// RC4, used by Jet for the header mask and for encoded pages.
#include <cstdint>
#include <span>

namespace jet {

class Rc4 {
public:
    explicit Rc4(std::span<const std::uint8_t> key);
    // XORs the key stream into data (encoding and decoding are the same operation).
    void apply(std::span<std::uint8_t> data);

private:
    std::uint8_t s_[256];
    std::uint8_t i_ = 0, j_ = 0;
};

// Encodes or decodes one page of an encoded database: key = encoding key XOR page number.
void rc4Page(std::uint32_t encodingKey, std::uint32_t pageNumber, std::span<std::uint8_t> page);

} // namespace jet
