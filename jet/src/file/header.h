#pragma once
// The header page: format version, encoding key, database password.
#include "file/page_file.h"

#include <cstdint>
#include <string>

namespace jet {

struct DatabaseHeader {
    std::uint8_t version = 0;      // 1 = Jet 4
    std::uint32_t encodingKey = 0; // non-zero: pages from 1 on are RC4-encoded
    std::uint16_t codePage = 0;
    std::uint16_t sortOrder = 0;
    double creationDate = 0;
    std::u16string password; // decoded; empty when the file has none
};

// Reads page 0 as stored; refuses anything that is not a Jet 4 file.
Status readHeader(const std::string& path, const PageData& page0, DatabaseHeader* header);
// Stored password bytes (masked with the creation date) for a given password: the write side's form.
void storePassword(PageData& page0, std::u16string_view password);

} // namespace jet
