// Index entry keys for every indexable type.
#include <gtest/gtest.h>

#include <jet/collation.h>
#include <jet/index_key.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using jet::ColumnType;
using jet::Value;
using Bytes = std::vector<std::uint8_t>;

// Label, column type and direction, the value to encode, and the exact bytes expected.
struct KeyCase {
    const char* what;
    ColumnType type;
    bool descending;
    Value value;
    Bytes key;
};

class IndexKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(IndexKeys, Encode)
{
    const KeyCase& c = GetParam();
    std::vector<std::uint8_t> out;
    // Appending to an empty vector means out holds exactly the one key part under test.
    jet::appendIndexKey(out, {c.type, c.descending}, c.value);
    EXPECT_EQ(out, c.key) << c.what;
}

// Bytes 1 to 16 in order make any reordering visible in the expected key.
jet::Guid guid()
{
    jet::Guid g;
    for (int i = 0; i < 16; ++i)
        g.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    return g;
}

// Descending expectations sit beside their ascending twins, so a change to one direction shows up
// as a mismatch with the other.
INSTANTIATE_TEST_SUITE_P(
    Types, IndexKeys,
    ::testing::Values(
        KeyCase{"null asc", ColumnType::Long, false, Value{}, {0x00}},
        KeyCase{"null desc", ColumnType::Text, true, Value{}, {0xFF}},
        KeyCase{"byte", ColumnType::Byte, false, std::int64_t{200}, {0x7F, 0xC8}},
        KeyCase{"byte desc", ColumnType::Byte, true, std::int64_t{200}, {0x80, 0x37}},
        KeyCase{"integer -1", ColumnType::Integer, false, std::int64_t{-1}, {0x7F, 0x7F, 0xFF}},
        KeyCase{"integer 1", ColumnType::Integer, false, std::int64_t{1}, {0x7F, 0x80, 0x01}},
        KeyCase{"long 1", ColumnType::Long, false, std::int64_t{1}, {0x7F, 0x80, 0x00, 0x00, 0x01}},
        KeyCase{"long min", ColumnType::Long, false, std::int64_t{INT32_MIN}, {0x7F, 0x00, 0x00, 0x00, 0x00}},
        KeyCase{"long 1 desc", ColumnType::Long, true, std::int64_t{1}, {0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
        KeyCase{
            "currency 1.0", ColumnType::Currency, false, jet::Currency{10000}, {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
        KeyCase{"single 1.0", ColumnType::Single, false, 1.0f, {0x7F, 0xBF, 0x80, 0x00, 0x00}},
        KeyCase{"single -1.0", ColumnType::Single, false, -1.0f, {0x7F, 0x40, 0x7F, 0xFF, 0xFF}},
        KeyCase{"double 2.0", ColumnType::Double, false, 2.0, {0x7F, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        KeyCase{"double -2.0", ColumnType::Double, false, -2.0, {0x7F, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        KeyCase{
            "double 2.0 desc", ColumnType::Double, true, 2.0, {0x80, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        KeyCase{"double -2.0 desc", ColumnType::Double, true, -2.0, {0x80, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        KeyCase{"date 1.5", ColumnType::DateTime, false, jet::DateTime{1.5}, {0x7F, 0xBF, 0xF8, 0, 0, 0, 0, 0, 0}},
        // Booleans: true (-1 to Access) first; never null, a null counts as false.
        KeyCase{"true", ColumnType::Boolean, false, true, {0x7F, 0x00}},
        KeyCase{"false", ColumnType::Boolean, false, false, {0x7F, 0xFF}},
        KeyCase{"null boolean", ColumnType::Boolean, false, Value{}, {0x7F, 0xFF}},
        KeyCase{"true desc", ColumnType::Boolean, true, true, {0x80, 0xFF}},
        KeyCase{"text", ColumnType::Text, false, std::u16string(u"Ab"), {0x7F, 0x4A, 0x4C, 0x01, 0x00}},
        KeyCase{"text desc", ColumnType::Text, true, std::u16string(u"Ab"), {0x80, 0xB5, 0xB3, 0xFE, 0xFF, 0x00}},
        // Binary: 8-byte groups, count byte 9 when more follows, else the bytes used.
        KeyCase{"binary 3", ColumnType::Binary, false, Bytes{1, 2, 3}, {0x7F, 1, 2, 3, 0, 0, 0, 0, 0, 3}},
        KeyCase{
            "binary 8", ColumnType::Binary, false, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, {0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 8}},
        KeyCase{"binary 9",
                ColumnType::Binary,
                false,
                Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9},
                {0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0, 0, 0, 0, 0, 0, 0, 1}},
        KeyCase{"binary 9 desc",
                ColumnType::Binary,
                true,
                Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9},
                {0x80, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 9, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                 0xFF, 0xFE}},
        KeyCase{"binary empty", ColumnType::Binary, false, Bytes{}, {0x7F}},
        // GUID: first three fields turned big-endian, then as binary.
        KeyCase{"guid",
                ColumnType::Guid,
                false,
                guid(),
                {0x7F, 4, 3, 2, 1, 6, 5, 8, 7, 9, 9, 10, 11, 12, 13, 14, 15, 16, 8}}));

// The expected bytes are the parts back to back: Long 5 as in "long 1" with 5 in the last byte,
// then the descending 'a', then a one-byte null for the Integer.
TEST(IndexKeys, CompoundKeysConcatenateTheParts)
{
    const jet::IndexKeyColumn cols[] = {
        {ColumnType::Long, false}, {ColumnType::Text, true}, {ColumnType::Integer, false}};
    const Value vals[] = {std::int64_t{5}, std::u16string(u"a"), Value{}};
    EXPECT_EQ(jet::indexKey(cols, vals), (Bytes{0x7F, 0x80, 0, 0, 5, 0x80, 0xB5, 0xFE, 0xFF, 0x00, 0x00}));
}

// Keys order rows as the values do, ascending and descending, nulls first / last.
TEST(IndexKeys, ByteOrderFollowsValueOrder)
{
    // Each list is in ascending value order with null first. Neighbouring keys must follow in the
    // same byte order ascending and in the reverse order descending.
    const std::vector<Value> doubles = {Value{}, -1e300, -2.5, -0.0, 0.0, 1e-300, 3.0, 1e300};
    const std::vector<Value> longs = {
        Value{},         std::int64_t{INT32_MIN}, std::int64_t{-70000},   std::int64_t{-1},
        std::int64_t{0}, std::int64_t{1},         std::int64_t{INT32_MAX}};
    for (bool desc : {false, true}) {
        for (const auto& [type, vals] : {std::pair{ColumnType::Double, doubles}, std::pair{ColumnType::Long, longs}}) {
            for (std::size_t i = 1; i < vals.size(); ++i) {
                Bytes a, b;
                jet::appendIndexKey(a, {type, desc}, vals[i - 1]);
                jet::appendIndexKey(b, {type, desc}, vals[i]);
                // Non-strict comparisons let equal keys pass.
                if (desc)
                    EXPECT_GE(a, b) << i; // -0.0 and 0.0 keep their own keys
                else
                    EXPECT_LE(a, b) << i;
            }
        }
    }
}

// Covers values out of the column's range, a value of the wrong kind, Memo and Numeric columns, a
// lone surrogate through the collation, and fewer values than key columns.
TEST(IndexKeys, RefusesWhatItCannotEncodeExactly)
{
    Bytes out;
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Byte, false}, std::int64_t{256}), jet::IndexKeyError);
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Integer, false}, std::int64_t{70000}), jet::IndexKeyError);
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Long, false}, std::int64_t{1} << 31), jet::IndexKeyError);
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Long, false}, std::u16string(u"1")), jet::IndexKeyError);
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Memo, false}, std::u16string(u"x")), jet::IndexKeyError);
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Numeric, false}, jet::Numeric{}), jet::IndexKeyError);
    EXPECT_THROW(jet::appendIndexKey(out, {ColumnType::Text, false}, std::u16string(1, char16_t{0xD800})),
                 jet::collation::CollationError); // a lone surrogate half
    const jet::IndexKeyColumn one[] = {{ColumnType::Long, false}};
    EXPECT_THROW((void)jet::indexKey(one, std::span<const Value>{}), jet::IndexKeyError);
    // Every throw above left out untouched, so a failed append writes nothing.
    EXPECT_TRUE(out.empty()); // nothing half-written
}

} // namespace
