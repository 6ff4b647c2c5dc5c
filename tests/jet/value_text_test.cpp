// Value text forms: dates, money, decimals, GUIDs, base64, JSON; text compression.
#include "storage/text_codec.h"

#include <jet/unicode.h>
#include <jet/value_text.h>

#include <gtest/gtest.h>

// Each case formats a day count from 1899-12-30 whose fraction is the time of day. For example,
// 2.5 is two days on (1900-01-01) plus half a day (12:00:00).
TEST(JetValueText, Dates)
{
    // For -1.25 the whole part -1 gives 1899-12-29, and 0.25 of a day counts forward from that
    // midnight to 06:00. The formatted dates run from -657434, the first day, to 2958465 plus its
    // fraction, the last.
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30T00:00:00"},
        {1.0, "1899-12-31T00:00:00"},
        {2.5, "1900-01-01T12:00:00"},
        {-1.25, "1899-12-29T06:00:00"},      // negative days: the fraction is still the time of day
        {-657434.25, "0100-01-01T06:00:00"}, // the first day Access keeps, with a time of day
        {-657435.0, "-657435"},              // the day before it: the number itself
        {-700000.0, "-7e+05"},               // out of Access's range: the number itself
        {27293.0, "1974-09-21T00:00:00"},
        {36526.99999999, "2000-01-02T00:00:00"}, // rounds up to the next midnight
        {-0.5, "1899-12-30T12:00:00"},
        {2958465.999988426, "9999-12-31T23:59:59"},
        {43831.0 + 1.0 / 86400, "2020-01-01T00:00:01"},
    };
    // 36526.99999999 is 1e-8 of a day short of midnight, under a millisecond. Rounding to whole
    // seconds therefore carries into the next day. 2958465.999988426 keeps 86399 seconds, which is
    // 23:59:59.
    for (const auto& c : cases)
        EXPECT_EQ(jet::dateTimeToString(jet::DateTime{c.days}), c.text) << c.days;
}

// Parsing must give back the exact day count, and formatting that count must give back the text.
// Every other input is refused outright, never rolled over into a later date or partly read.
TEST(JetValueText, DatesReadBackExactlyOrNotAtAll)
{
    const struct {
        const char* text;
        double days;
    } good[] = {
        {"1899-12-30", 0.0},
        {"1900-01-01T12:00:00", 2.5},
        {"1899-12-29T06:00:00", -1.25},
        {"2020-02-29", 43890.0},
        {"0100-01-01T00:00:00", -657434.0},
        {"0100-01-01T06:00:00", -657434.25},
        {"9999-12-31T23:59:59", 2958465.0 + 86399.0 / 86400},
    };
    for (const auto& c : good) {
        // Starting far outside every valid day count means a parse that reports success without
        // storing a value still fails the equality check.
        jet::DateTime d{-1e9};
        ASSERT_TRUE(jet::parseDateTime(c.text, &d)) << c.text;
        EXPECT_DOUBLE_EQ(d.days, c.days) << c.text;
        // Only the parsed text's length is compared. A date without a time, such as 1899-12-30,
        // therefore matches the front of its full 1899-12-30T00:00:00 form.
        EXPECT_EQ(jet::dateTimeToString(d).substr(0, std::string(c.text).size()), c.text);
    }
    // No rolling over into the next day or month, no trailing text, every field its width.
    for (const char* bad : {"2020-02-30",
                            "2019-02-29",
                            "2020-04-31",
                            "1900-02-29",
                            "2020-01-01Tgarbage",
                            "2020-01-01T",
                            "2020-01-01 10:00:00",
                            "2020-01-01T24:00:00",
                            "2020-01-01T10:60:00",
                            "2020-01-01T10:00:60",
                            "2020-13-01",
                            "2020-00-10",
                            "2020-01-00",
                            "0099-12-31",
                            "2020-1-1",
                            "20-01-01",
                            "2020-01-01T10:00",
                            "2020-01-01x",
                            " 2020-01-01",
                            "+2020-01-1",
                            ""}) {
        // Only the refusal is checked here. 1900-02-29 is refused because 1900 is divisible by 100
        // but not by 400, while 2020-02-29 above is accepted; 0099-12-31 lies before the first day
        // that parses.
        jet::DateTime d{};
        EXPECT_FALSE(jet::parseDateTime(bad, &d)) << bad;
    }
}

TEST(JetValueText, MoneyDecimalsGuidsBase64)
{
    // Currency counts ten-thousandths: 35000 is 3.5000, printed without trailing zeros, and -1
    // keeps its sign ahead of the leading zero.
    EXPECT_EQ(jet::currencyToString({35000}), "3.5");
    EXPECT_EQ(jet::currencyToString({-1}), "-0.0001");
    EXPECT_EQ(jet::currencyToString({0}), "0");
    // INT64_MIN is the one count whose magnitude does not fit a positive int64, yet all its digits
    // must come out.
    EXPECT_EQ(jet::currencyToString({INT64_MIN}), "-922337203685477.5808");

    // Numeric holds a 96-bit magnitude in three 32-bit words, the first the least significant,
    // plus a decimal scale and a separate sign. 12345 at scale 2 prints 123.45; at scale 6 it
    // needs zeros before the digits.
    jet::Numeric n;
    n.magnitude = {12345, 0, 0};
    n.scale = 2;
    EXPECT_EQ(jet::numericToString(n), "123.45");
    n.negative = true;
    n.scale = 6;
    EXPECT_EQ(jet::numericToString(n), "-0.012345");
    // Resetting clears the sign and the scale, so the largest magnitude, 2^96 - 1, prints as a
    // plain positive integer.
    n = {};
    n.magnitude = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(jet::numericToString(n), "79228162514264337593543950335");

    jet::Guid g;
    for (int i = 0; i < 16; ++i)
        g.bytes[std::size_t(i)] = std::uint8_t(i);
    // The first three groups take 4, 2 and 2 bytes in reverse order, the last eight bytes as
    // stored, in upper-case hex inside braces.
    EXPECT_EQ(jet::guidToString(g), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");

    // One leftover byte is padded with two '=', two leftover bytes with one, and full groups of
    // three need none.
    EXPECT_EQ(jet::base64({}), "");
    EXPECT_EQ(jet::base64({'f'}), "Zg==");
    EXPECT_EQ(jet::base64({'f', 'o'}), "Zm8=");
    EXPECT_EQ(jet::base64({'f', 'o', 'o'}), "Zm9v");

    EXPECT_EQ(jet::toJson(jet::Value()), "null");
    EXPECT_EQ(jet::toJson(jet::Value(true)), "true");
    EXPECT_EQ(jet::toJson(jet::Value(std::int64_t(-5))), "-5");
    // Doubles and floats print in the shortest form that reads back to them, so 1.1f gives 1.1
    // rather than the longer digits it has when widened to double.
    EXPECT_EQ(jet::toJson(jet::Value(0.1)), "0.1");
    EXPECT_EQ(jet::toJson(jet::Value(1.1f)), "1.1");
    EXPECT_EQ(jet::toJson(jet::Value(std::u16string(u"a\"\\\n\u00e8\x01"))), "\"a\\\"\\\\\\n\u00e8\\u0001\"");
}

TEST(JetText, CompressedUnicodeAndNames)
{
    // FF FE marker, one byte per character, 0x00 switching to two-byte runs and back.
    const std::vector<std::uint8_t> stored = {0xFF, 0xFE, 'a', 'b', 0x00, 0x3B, 0x04, 0x00, 'c'};
    // 0x3B 0x04 is one two-byte little-endian unit, U+043B, between the two switching bytes.
    EXPECT_EQ(jet::decodeText(stored), u"ab\u043Bc");
    // Without the FF FE marker, the bytes are read as plain two-byte little-endian units.
    EXPECT_EQ(jet::decodeText(std::vector<std::uint8_t>{'h', 0, 'i', 0}), u"hi");
    // Each string must survive the round trip both compressed and uncompressed, including the
    // empty string and the euro sign, which lies outside the one-byte range.
    for (const std::u16string s : {u"", u"perch\u00e9", u"\u20ac uro", u"plain"}) {
        EXPECT_EQ(jet::decodeText(jet::encodeText(s, true)), s);
        EXPECT_EQ(jet::decodeText(jet::encodeText(s, false)), s);
    }
    // Text whose characters each fit one byte compresses to the marker followed by those bytes,
    // with no switching byte.
    EXPECT_EQ(jet::encodeText(u"ab", true), (std::vector<std::uint8_t>{0xFF, 0xFE, 'a', 'b'}));

    // A character beyond the BMP is a surrogate pair in UTF-16 and four bytes in UTF-8, and both
    // directions are checked.
    EXPECT_EQ(jet::toUtf8(u"Citt\u00e0 \U0001F600"), "Città \xF0\x9F\x98\x80");
    EXPECT_EQ(jet::fromUtf8("Città \xF0\x9F\x98\x80"), u"Citt\u00e0 \U0001F600");
    // Case is ignored for accented letters given in UTF-8, not only for ASCII.
    EXPECT_TRUE(jet::equalsIgnoreCase("Perché", "PERCHÉ"));
    EXPECT_TRUE(jet::equalsIgnoreCase("sys_seriale", "SYS_SERIALE"));
    EXPECT_FALSE(jet::equalsIgnoreCase("area", "aree"));
    // '_' and 0x7F differ by 0x20 just as 'a' and 'A' do, yet they are not a case pair, so the
    // strings must not match.
    EXPECT_FALSE(jet::equalsIgnoreCase("a_", "A\x7f"));
}
