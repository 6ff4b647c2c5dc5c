/*
 * Checks page 0 of the database file and decodes its header fields, and writes the password field
 * back. Checks run in order: length, then signature, then version, and only then are the
 * little-endian fields read. The password field is XORed with a 4-byte mask taken from the
 * creation date stored on the same page. readHeader and storePassword therefore agree only while
 * that date is unchanged.
 */
#include "file/header.h"

#include "base/byte_codec.h"
#include "base/format.h"

#include <cstring>

namespace jet {

namespace {
void passwordMask(const PageData& page0, std::uint8_t mask[4])
{
    // The creation date, truncated to an integer, masks the stored password.
    const double date = bytes::leDouble(page0, fmt::kHeaderCreationDate);
    std::int32_t m = 0;
    // The range check avoids an undefined conversion of an out-of-range double. NaN fails both
    // comparisons and leaves m at 0. Truncation goes toward zero: 1234.75 gives 1234, and -3.5
    // gives -3.
    if (date > -2147483648.0 && date < 2147483648.0)
        m = static_cast<std::int32_t>(date);
    const auto u = static_cast<std::uint32_t>(m);
    for (int i = 0; i < 4; ++i)
        mask[i] = std::uint8_t(u >> (8 * i));
}
} // namespace

Status readHeader(const std::string& path, const PageData& page0, DatabaseHeader* header)
{
    if (page0.size() < fmt::kPageSize)
        return Status::notADatabase(path, "the file is too short");
    static const char jet[] = "Standard Jet DB";
    static const char ace[] = "Standard ACE DB";
    // The first byte must be zero, and the 15 signature characters at offset 4 are compared
    // without their terminator.
    if (page0[0] != 0x00 || std::memcmp(page0.data() + 4, jet, 15) != 0) {
        // The second signature is checked only to give a clearer refusal message.
        if (std::memcmp(page0.data() + 4, ace, 15) == 0)
            return Status::notADatabase(path, "an ACCDB file (Access 2007 or later), not Jet 4");
        return Status::notADatabase(path, "not an Access database");
    }
    header->version = page0[fmt::kHeaderVersion];
    if (header->version == 0)
        return Status::notADatabase(path, "a Jet 3 database (Access 97), not Jet 4");
    if (header->version != 1)
        return Status::notADatabase(path, "version " + std::to_string(header->version) + ", not Jet 4");
    header->codePage = bytes::le16(page0, fmt::kHeaderCodePage);
    header->encodingKey = bytes::le32(page0, fmt::kHeaderEncodingKey);
    header->sortOrder = bytes::le16(page0, fmt::kHeaderSortOrder);
    header->creationDate = bytes::leDouble(page0, fmt::kHeaderCreationDate);

    std::uint8_t mask[4];
    passwordMask(page0, mask);
    std::uint8_t pw[fmt::kHeaderPasswordLength];
    // The mask applies to the whole field: all zeros after unmasking = no password.
    for (std::uint32_t i = 0; i < fmt::kHeaderPasswordLength; ++i)
        pw[i] = std::uint8_t(page0[fmt::kHeaderPassword + i] ^ mask[i % 4]);
    header->password.clear();
    {
        // Decodes UTF-16LE units two bytes at a time and stops at the first zero unit. A field
        // with no zero yields length/2 units, and an odd trailing byte is ignored.
        for (std::uint32_t i = 0; i + 1 < fmt::kHeaderPasswordLength; i += 2) {
            const char16_t c = char16_t(pw[i] | (pw[i + 1] << 8));
            if (c == 0)
                break;
            header->password += c;
        }
    }
    return Status::ok();
}

void storePassword(PageData& page0, std::u16string_view password)
{
    std::uint8_t mask[4];
    passwordMask(page0, mask);
    std::uint8_t pw[fmt::kHeaderPasswordLength] = {};
    // A password longer than the field holds is cut to length/2 units. The rest stays zero, so
    // that is where reading stops.
    for (std::size_t i = 0; i < password.size() && i < fmt::kHeaderPasswordLength / 2; ++i) {
        pw[2 * i] = std::uint8_t(password[i]);
        pw[2 * i + 1] = std::uint8_t(password[i] >> 8);
    }
    // Unused zero bytes are masked too, so the stored field repeats the mask there and unmasks
    // back to zeros.
    for (std::uint32_t i = 0; i < fmt::kHeaderPasswordLength; ++i)
        page0[fmt::kHeaderPassword + i] = std::uint8_t(pw[i] ^ mask[i % 4]);
}

} // namespace jet
