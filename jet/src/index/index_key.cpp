#include "jet/index_key.h"

#include <bit>
#include <cstring>
#include <string>

#include "jet/collation.h"
#include "jet/table.h"

namespace jet {

namespace {

[[noreturn]] void wrongKind(ColumnType t)
{
    throw IndexKeyError(std::string("index key: value of the wrong kind for a ") + columnTypeName(t) + " column");
}

template <class T>
const T& expect(const Value& v, ColumnType t)
{
    const T* p = std::get_if<T>(&v);
    if (!p)
        wrongKind(t);
    return *p;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t bits, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void invertFrom(std::vector<std::uint8_t>& out, std::size_t from)
{
    for (std::size_t i = from; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(~out[i]);
}

// Two's complement integer of `bytes` bytes: flip the sign bit so bytes order as numbers.
void putSigned(std::vector<std::uint8_t>& out, std::int64_t v, int bytes, bool desc)
{
    const std::size_t from = out.size();
    const auto bits = static_cast<std::uint64_t>(v);
    putBigEndian(out, bits, bytes);
    out[from] ^= 0x80;
    if (desc)
        invertFrom(out, from);
}

// IEEE value given by its bits: positives get the sign bit set, negatives are inverted whole.
void putFloatBits(std::vector<std::uint8_t>& out, std::uint64_t bits, int bytes, bool desc)
{
    const std::size_t from = out.size();
    putBigEndian(out, bits, bytes);
    const bool negative = (out[from] & 0x80) != 0;
    if (!negative)
        out[from] ^= 0x80;
    if (negative != desc)
        invertFrom(out, from);
}

// Binary data in 8-byte groups, each followed by a count byte: 9 when more data follows,
// else the number of bytes used in the last, zero-padded group. Descending inverts the data
// and the last count, but not the 9s.
void putBinary(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n, bool desc)
{
    std::size_t pos = 0;
    while (n - pos > 8) {
        const std::size_t from = out.size();
        out.insert(out.end(), data + pos, data + pos + 8);
        if (desc)
            invertFrom(out, from);
        out.push_back(9);
        pos += 8;
    }
    if (n - pos > 0) {
        const std::size_t from = out.size();
        const std::size_t rest = n - pos;
        out.insert(out.end(), data + pos, data + n);
        out.insert(out.end(), 8 - rest, 0);
        out.push_back(static_cast<std::uint8_t>(rest));
        if (desc)
            invertFrom(out, from);
    }
}

std::int64_t checkedInt(const Value& v, ColumnType t, std::int64_t lo, std::int64_t hi)
{
    const std::int64_t x = expect<std::int64_t>(v, t);
    if (x < lo || x > hi)
        throw IndexKeyError("index key: " + std::to_string(x) + " does not fit a " + columnTypeName(t) + " column");
    return x;
}

} // namespace

bool isIndexable(ColumnType type)
{
    // Every number but the decimal one, short text, binary and GUIDs; long values never.
    if (type == ColumnType::Numeric)
        return false;
    return isNumberType(type) || type == ColumnType::Text || type == ColumnType::Binary || type == ColumnType::Guid;
}

namespace {

void appendPart(std::vector<std::uint8_t>& out, const IndexKeyColumn& column, const Value& value)
{
    const ColumnType t = column.type;
    const bool desc = column.descending;
    if (!isIndexable(t))
        throw IndexKeyError(std::string("index key: ") + columnTypeName(t) + " columns cannot be indexed here");

    if (t == ColumnType::Boolean) {
        // A null boolean is stored as false; true sorts first (it is -1 to Access).
        const bool b = isNull(value) ? false : expect<bool>(value, t);
        out.push_back(desc ? kKeyStartDescending : kKeyStartAscending);
        out.push_back((b != desc) ? 0x00 : 0xFF);
        return;
    }
    if (isNull(value)) {
        out.push_back(desc ? kKeyNullDescending : kKeyNullAscending);
        return;
    }
    out.push_back(desc ? kKeyStartDescending : kKeyStartAscending);
    switch (t) {
    case ColumnType::Byte: {
        const auto x = static_cast<std::uint8_t>(checkedInt(value, t, 0, 255));
        out.push_back(desc ? static_cast<std::uint8_t>(~x) : x);
        break;
    }
    case ColumnType::Integer: putSigned(out, checkedInt(value, t, -32768, 32767), 2, desc); break;
    case ColumnType::Long: putSigned(out, checkedInt(value, t, INT32_MIN, INT32_MAX), 4, desc); break;
    case ColumnType::Currency: putSigned(out, expect<Currency>(value, t).scaled, 8, desc); break;
    case ColumnType::Single: putFloatBits(out, std::bit_cast<std::uint32_t>(expect<float>(value, t)), 4, desc); break;
    case ColumnType::Double: putFloatBits(out, std::bit_cast<std::uint64_t>(expect<double>(value, t)), 8, desc); break;
    case ColumnType::DateTime:
        putFloatBits(out, std::bit_cast<std::uint64_t>(expect<DateTime>(value, t).days), 8, desc);
        break;
    case ColumnType::Text: {
        const auto& s = expect<std::u16string>(value, t);
        const auto k = desc ? collation::sortKeyDescending(s) : collation::sortKey(s);
        out.insert(out.end(), k.begin(), k.end());
        break;
    }
    case ColumnType::Guid: {
        // Stored little-endian in its first three fields; the key takes them big-endian.
        auto g = expect<Guid>(value, t).bytes;
        std::swap(g[0], g[3]);
        std::swap(g[1], g[2]);
        std::swap(g[4], g[5]);
        std::swap(g[6], g[7]);
        putBinary(out, g.data(), g.size(), desc);
        break;
    }
    case ColumnType::Binary: {
        const auto& b = expect<Bytes>(value, t);
        putBinary(out, b.data(), b.size(), desc);
        break;
    }
    default: wrongKind(t);
    }
}

} // namespace

void appendIndexKey(std::vector<std::uint8_t>& out, const IndexKeyColumn& column, const Value& value)
{
    // On failure leave `out` as it was.
    const std::size_t before = out.size();
    try {
        appendPart(out, column, value);
    } catch (...) {
        out.resize(before);
        throw;
    }
}

std::vector<std::uint8_t> indexKey(std::span<const IndexKeyColumn> columns, std::span<const Value> values)
{
    if (columns.size() != values.size())
        throw IndexKeyError("index key: " + std::to_string(values.size()) + " values for " +
                            std::to_string(columns.size()) + " columns");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        appendIndexKey(out, columns[i], values[i]);
    return out;
}

} // namespace jet
