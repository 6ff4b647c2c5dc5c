/*
 * Reads the value of a memo/OLE field into a byte vector. The field's first 32-bit word splits
 * into a length and a kind, and the kind picks one of three layouts: the bytes sit in the field
 * after its header, they fill one row named by the pointer at offset 4, or they span a chain of
 * rows that each open with the pointer to the next. Every malformed case throws through
 * throwCorrupt.
 */
#include "long_value.h"

#include "byte_codec.h"
#include "data_page.h"
#include "error.h"
#include "format.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace jet {

std::vector<std::uint8_t> readLongValue(PageFile& file, std::span<const std::uint8_t> field)
{
    if (field.size() < fmt::kLongValueHeader)
        throwCorrupt("campo memo/OLE più corto di 12 byte");
    const std::uint32_t head = bytes::le32(field, 0);
    const std::uint32_t length = head & fmt::kLongValueLengthMask;
    const std::uint32_t kind = head & ~fmt::kLongValueLengthMask;
    std::vector<std::uint8_t> out;
    if (kind == fmt::kLongValueInline) {
        // The check subtracts from the field size, which the header check above already bounds, so
        // a huge length cannot overflow a sum.
        if (length > field.size() - fmt::kLongValueHeader)
            throwCorrupt("valore memo/OLE interno più lungo del campo");
        out.assign(field.begin() + fmt::kLongValueHeader, field.begin() + fmt::kLongValueHeader + length);
        return out;
    }
    std::uint32_t ptr = bytes::le32(field, 4);
    if (kind == fmt::kLongValueSingle) {
        const RowRef ref = readRowAt(file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "valore memo/OLE");
        if (length > ref.bytes.size())
            throwCorrupt("valore memo/OLE più lungo della sua riga alla pagina " +
                         std::to_string(bytes::pointerPage(ptr)));
        out.assign(ref.bytes.begin(), ref.bytes.begin() + length);
        return out;
    }
    if (kind != 0)
        throwCorrupt("tipo di valore memo/OLE sconosciuto");
    // A chain can never be longer than the file: this bounds the allocation.
    if (std::uint64_t(length) > std::uint64_t(file.pageCount()) * fmt::kPageSize)
        throwCorrupt("valore memo/OLE di " + std::to_string(length) + " byte più lungo del file");
    out.reserve(length);
    std::unordered_set<std::uint32_t> seen;
    while (out.size() < length) {
        // A zero next pointer before the full length has been gathered means the chain ends too
        // soon.
        if (ptr == 0)
            throwCorrupt("catena di valori memo/OLE interrotta dopo " + std::to_string(out.size()) + " di " +
                         std::to_string(length) + " byte");
        // Each pointer visited is remembered, because a repeat means the chain loops and would
        // never finish.
        if (!seen.insert(ptr).second)
            throwCorrupt("ciclo nella catena di valori memo/OLE alla pagina " +
                         std::to_string(bytes::pointerPage(ptr)));
        const RowRef ref = readRowAt(file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "valore memo/OLE");
        if (ref.bytes.size() < 4)
            throwCorrupt("riga di valore memo/OLE troppo corta alla pagina " + std::to_string(bytes::pointerPage(ptr)));
        ptr = bytes::le32(ref.bytes, 0);
        // The first 4 bytes of a row hold the next pointer, and only what is still missing is
        // taken: with length 5000 and 4000 bytes read, at most 1000 come from this row.
        const std::size_t take = std::min<std::size_t>(ref.bytes.size() - 4, length - out.size());
        out.insert(out.end(), ref.bytes.begin() + 4, ref.bytes.begin() + 4 + take);
    }
    return out;
}

} // namespace jet
