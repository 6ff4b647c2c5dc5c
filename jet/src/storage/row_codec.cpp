/*
 * Turns a stored row into one Value per column of its TableDef. decodeRow reads the row layout: a
 * column count first, a null mask at the very end, and, for tables with variable columns, a count
 * and an offset table just before the mask. It locates each column's bytes and hands them to
 * decodeField, which converts them by column type. decodeField follows memo and OLE values through
 * readLongValue.
 */
#include "storage/row_codec.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "storage/long_value.h"
#include "storage/text_codec.h"

#include <cstring>
#include <string>

namespace jet {

namespace {

std::size_t fixedSize(ColumnType t, std::uint16_t declared)
{
    switch (t) {
    // Boolean takes no bytes, because decodeRow reads its value from the column's null-mask bit.
    case ColumnType::Boolean: return 0;
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Currency: return 8;
    case ColumnType::Single: return 4;
    case ColumnType::Double: return 8;
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return 16;
    case ColumnType::Numeric: return 17;
    // Types without a width of their own use the declared length. decodeField passes 0, so it
    // checks no minimum size for them.
    default: return declared;
    }
}

Numeric decodeNumeric(std::span<const std::uint8_t> d, const ColumnDef& c)
{
    if (d.size() < 17)
        throwCorrupt("numeric value shorter than 17 bytes in the column " + c.name);
    Numeric n;
    n.negative = d[0] & 0x80;
    // Four little-endian 32-bit words, most significant first.
    const std::uint32_t w0 = bytes::le32(d, 1);
    // A non-zero top word is rejected, so only three words are kept. magnitude[0] gets the last
    // word read, which is the least significant.
    if (w0 != 0)
        throwCorrupt("numeric value over 28 digits in the column " + c.name);
    n.magnitude[2] = bytes::le32(d, 5);
    n.magnitude[1] = bytes::le32(d, 9);
    n.magnitude[0] = bytes::le32(d, 13);
    n.precision = c.precision;
    n.scale = c.scale;
    return n;
}

} // namespace

std::size_t fixedFieldSize(ColumnType type, std::uint16_t declared) { return fixedSize(type, declared); }

Value decodeField(PageFile& file, const ColumnDef& c, std::span<const std::uint8_t> d)
{
    // Size is checked only for types that have a fixed width. Boolean's width is 0, and an empty
    // span reads as false.
    const std::size_t need = fixedSize(c.type, 0);
    if (need && d.size() < need)
        throwCorrupt("value too short in the column " + c.name);
    switch (c.type) {
    case ColumnType::Boolean: return Value(!d.empty() && d[0] != 0);
    case ColumnType::Byte: return Value(std::int64_t(d[0]));
    case ColumnType::Integer: return Value(std::int64_t(std::int16_t(bytes::le16(d, 0))));
    case ColumnType::Long: return Value(std::int64_t(std::int32_t(bytes::le32(d, 0))));
    case ColumnType::Currency: return Value(Currency{std::int64_t(bytes::le64(d, 0))});
    case ColumnType::Single: return Value(bytes::leFloat(d, 0));
    case ColumnType::Double: return Value(bytes::leDouble(d, 0));
    case ColumnType::DateTime: return Value(DateTime{bytes::leDouble(d, 0)});
    case ColumnType::Guid: {
        Guid g;
        std::memcpy(g.bytes.data(), d.data(), 16);
        return Value(g);
    }
    case ColumnType::Numeric: return Value(decodeNumeric(d, c));
    case ColumnType::Text: return Value(decodeText(d));
    case ColumnType::Memo:
        // Inline memo text is decoded straight from the row.
        if (d.size() >= 12 && (bytes::le32(d, 0) & 0xC0000000u) == 0x80000000u &&
            (bytes::le32(d, 0) & 0x3FFFFFFFu) <= d.size() - 12)
            return Value(decodeText(d.subspan(12, bytes::le32(d, 0) & 0x3FFFFFFFu)));
        return Value(decodeText(readLongValue(file, d)));
    case ColumnType::Ole: return Value(readLongValue(file, d));
    case ColumnType::Binary:
    default: return Value(Bytes(d.begin(), d.end()));
    }
}

void decodeRow(PageFile& file, const TableDef& def, std::span<const std::uint8_t> row, std::vector<Value>& out,
               const std::vector<bool>* wanted)
{
    // Values are overwritten in place so text keeps its storage from row to row.
    if (out.size() != def.columns.size())
        out.assign(def.columns.size(), Value());
    if (row.size() < 2)
        throwCorrupt("row shorter than 2 bytes in the table " + def.name);
    const std::uint16_t rowColumns = bytes::le16(row, 0);
    // One mask bit per column the row was written with, rounded up to whole bytes: 10 columns give
    // 2 bytes.
    const std::size_t maskLen = (std::size_t(rowColumns) + 7) / 8;
    if (maskLen + (def.variableColumnCount ? 4 : 2) > row.size())
        throwCorrupt("row too short for its " + std::to_string(rowColumns) + " columns in the table " + def.name);
    const std::size_t maskAt = row.size() - maskLen;
    // A fixed column's bytes, which must end before `end`.
    auto fixedField = [&](const ColumnDef& c, std::size_t end) {
        const std::size_t size = fixedSize(c.type, c.length);
        const std::size_t at = 2 + std::size_t(c.fixedOffset);
        if (at + size > end)
            throwCorrupt("column " + c.name + " outside the row in the table " + def.name);
        return row.subspan(at, size);
    };
    // A table without variable columns keeps no variable-column table in its rows.
    if (def.variableColumnCount == 0) {
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            // When wanted is given, it is indexed by column position and must cover every column.
            // A skipped column is set to null.
            if (wanted && !(*wanted)[i]) {
                out[i] = Value();
                continue;
            }
            const ColumnDef& c = def.columns[i];
            // A column numbered at or past the row's own count was not in the row when it was
            // written. It reads as null, or as false for Boolean.
            const bool bit = c.number < rowColumns && ((row[maskAt + c.number / 8] >> (c.number % 8)) & 1);
            if (c.type == ColumnType::Boolean) {
                out[i] = Value(bit);
                continue;
            }
            if (!bit || !c.isFixed()) {
                out[i] = Value(); // the vector may hold the previous row's values
                continue;
            }
            // Fixed fields start after the 2-byte column count, at their fixedOffset, and must end
            // before the mask.
            out[i] = decodeField(file, c, fixedField(c, maskAt));
        }
        return;
    }
    const std::size_t varCountAt = maskAt - 2;
    const std::uint16_t varCount = bytes::le16(row, varCountAt);
    // Variable table: varCount offsets and the end-of-data offset, stored backwards.
    if (2u * (std::size_t(varCount) + 1) > varCountAt)
        throwCorrupt("variable column table outside the row in the table " + def.name);
    // Example: a 60-byte row with 10 columns has the mask at 58 and the variable count at 56. With
    // a count of 3, offsets 0 to 3 sit at 54, 52, 50 and 48, and varTableEnd is 48.
    const std::size_t varTableEnd = varCountAt - 2u * (std::size_t(varCount) + 1);
    auto varOffset = [&](std::size_t j) { return bytes::le16(row, varCountAt - 2 * (j + 1)); };
    // Entry varCount holds the end-of-data offset. Every field must end at or before the start of
    // the offset table.
    const std::size_t eod = varOffset(varCount);
    if (eod > varTableEnd)
        throwCorrupt("end of data beyond the row in the table " + def.name);

    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        if (wanted && !(*wanted)[i]) {
            out[i] = Value();
            continue;
        }
        const ColumnDef& c = def.columns[i];
        const bool inRow = c.number < rowColumns;
        const bool bit = inRow && ((row[maskAt + c.number / 8] >> (c.number % 8)) & 1);
        if (c.type == ColumnType::Boolean) {
            out[i] = Value(bit);
            continue;
        }
        if (!bit) {
            out[i] = Value();
            continue;
        }
        if (c.isFixed()) {
            out[i] = decodeField(file, c, fixedField(c, varTableEnd));
            continue;
        }
        // A variable column whose index is not reached by the row's count reads as null.
        if (c.varIndex >= varCount) {
            out[i] = Value();
            continue;
        }
        const std::size_t from = varOffset(c.varIndex);
        // Field j runs from offset j to offset j + 1, so it is bounded by the next column's start,
        // or by the end-of-data offset for the last field.
        const std::size_t to = varOffset(std::size_t(c.varIndex) + 1);
        if (from > to || to > varTableEnd)
            throwCorrupt("column " + c.name + " outside the row in the table " + def.name);
        auto field = row.subspan(from, to - from);
        if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
            // Hot path: variable text decoded into the string already there.
            if (c.type == ColumnType::Memo) {
                // Only inline memo text is decoded in place; other long values go the long way.
                const std::uint32_t head = field.size() >= 12 ? bytes::le32(field, 0) : 0;
                if ((head & 0xC0000000u) != 0x80000000u || (head & 0x3FFFFFFFu) > field.size() - 12) {
                    out[i] = decodeField(file, c, field);
                    continue;
                }
                field = field.subspan(12, head & 0x3FFFFFFFu);
            }
            // Reuses the string the previous row left in this slot, so its storage is kept.
            // Otherwise a new string is put in place.
            auto* s = std::get_if<std::u16string>(&out[i]);
            if (!s)
                s = &out[i].emplace<std::u16string>();
            decodeText(field, *s);
            continue;
        }
        out[i] = decodeField(file, c, field);
    }
}

} // namespace jet
