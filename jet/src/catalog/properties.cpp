/*
 * Parses the MSysObjects.LvProp blob: after the "MR2\0" mark come blocks, each with a 32-bit
 * length and a 16-bit kind. A kind 0x80 block adds to a shared list of property names. Kind 0 and
 * 1 blocks become PropertyBlocks whose entries refer to those names by index, so a name block must
 * come before the blocks that use it. Other kinds are skipped, and any length that points outside
 * its block throws as corrupt.
 */
#include "catalog/properties.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "storage/text_codec.h"

#include <jet/unicode.h>

#include <cstring>

namespace jet {

const Property* PropertyBlock::find(std::string_view n) const
{
    for (const auto& p : properties)
        if (equalsIgnoreCase(p.name, n))
            return &p;
    return nullptr;
}

std::vector<PropertyBlock> parseProperties(std::span<const std::uint8_t> b)
{
    std::vector<PropertyBlock> blocks;
    // A blob too short to hold the mark gives no blocks instead of an error.
    if (b.size() < 4)
        return blocks;
    if (std::memcmp(b.data(), "MR2\0", 4) != 0)
        throwCorrupt("object properties in an unknown format");
    std::vector<std::string> names;
    std::size_t pos = 4;
    while (pos + 6 <= b.size()) {
        const std::uint32_t len = bytes::le32(b, pos, "properties");
        const std::uint16_t kind = bytes::le16(b, pos + 4, "properties");
        // The length includes the six header bytes, so anything under 6 could never advance pos.
        if (len < 6 || len > b.size() - pos)
            throwCorrupt("property block of impossible length");
        const std::span<const std::uint8_t> block = b.subspan(pos + 6, len - 6);
        pos += len;
        if (kind == 0x80) {
            std::size_t p = 0;
            // Each name is stored as a 16-bit byte count followed by UCS-2 text.
            while (p + 2 <= block.size()) {
                const std::uint16_t n = bytes::le16(block, p, "properties");
                bytes::require(block, p + 2, n, "property name");
                names.push_back(toUtf8(decodeText(block.subspan(p + 2, n))));
                p += 2 + n;
            }
            continue;
        }
        if (kind != 0x00 && kind != 0x01)
            continue;
        PropertyBlock pb;
        pb.kind = kind;
        // The block's name field starts with its own total length, counted from the start of the
        // block, and property entries begin right after it.
        const std::uint32_t nameLen = bytes::le32(block, 0, "properties");
        if (nameLen < 4 || nameLen > block.size())
            throwCorrupt("property block name of impossible length");
        if (nameLen >= 6) {
            const std::uint16_t n = bytes::le16(block, 4, "properties");
            bytes::require(block, 6, n, "property name");
            // The name is kept only if it fits inside its declared field.
            if (6u + n <= nameLen)
                pb.name = toUtf8(decodeText(block.subspan(6, n)));
        }
        std::size_t p = nameLen;
        while (p + 8 <= block.size()) {
            const std::uint16_t entryLen = bytes::le16(block, p, "properties");
            if (entryLen < 8 || entryLen > block.size() - p)
                throwCorrupt("property of impossible length");
            Property prop;
            prop.flags = block[p + 2];
            prop.type = block[p + 3];
            const std::uint16_t nameIndex = bytes::le16(block, p + 4, "properties");
            const std::uint16_t valueLen = bytes::le16(block, p + 6, "properties");
            if (8u + valueLen > entryLen)
                throwCorrupt("property value outside its block");
            // An index with no matching name leaves the property's name empty, so find() cannot
            // match it.
            if (nameIndex < names.size())
                prop.name = names[nameIndex];
            prop.value.assign(block.begin() + std::ptrdiff_t(p + 8), block.begin() + std::ptrdiff_t(p + 8 + valueLen));
            pb.properties.push_back(std::move(prop));
            p += entryLen;
        }
        blocks.push_back(std::move(pb));
    }
    return blocks;
}

} // namespace jet
