// Conversions of column values: limits, rounding, nulls, dates.
#include "db/db_errors.h"
#include "db/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using db::Value;

namespace {

// The error number a conversion raised, or nothing when it succeeded.
template <class F>
std::optional<qint32> errorOf(F f)
{
    try {
        f();
    } catch (const platform::AppError& e) {
        return e.number();
    }
    return std::nullopt;
}

struct IntCase {
    const char* what;
    Value value;
    std::optional<qint64> expected; // nothing: the conversion fails
    qint32 error = 0;
};

Value dateValue(double days) { return Value(jet::Value(jet::DateTime{days})); }
Value currency(std::int64_t scaled) { return Value(jet::Value(jet::Currency{scaled})); }

} // namespace

TEST(ValueConversion, SixteenBitIntegerRangeAndRounding)
{
    const IntCase cases[] = {
        {"70000 does not fit", Value(70000), std::nullopt, db::ErrOverflow},
        {"largest", Value(32767), 32767},
        {"smallest", Value(-32768), -32768},
        {"one past the largest", Value(32768), std::nullopt, db::ErrOverflow},
        {"one below the smallest", Value(-32769), std::nullopt, db::ErrOverflow},
        {"2.5 rounds to even", Value(2.5), 2},
        {"3.5 rounds to even", Value(3.5), 4},
        {"-2.5 rounds to even", Value(-2.5), -2},
        {"2.5000001 rounds up", Value(2.5000001), 3},
        {"32767.4 stays in range", Value(32767.4), 32767},
        {"32767.5 rounds out of range", Value(32767.5), std::nullopt, db::ErrOverflow},
        {"not a number", Value(std::nan("")), std::nullopt, db::ErrOverflow},
        {"text digits", Value(" 12 "), 12},
        {"text with decimal comma", Value("2,5"), 2},
        {"text that is not a number", Value("abc"), std::nullopt, db::ErrTypeMismatch},
        {"empty text", Value(""), std::nullopt, db::ErrTypeMismatch},
        {"null", Value(), std::nullopt, db::ErrInvalidNull},
        {"true is -1", Value(true), -1},
        {"currency 2.5", currency(25000), 2},
        {"currency 3.5", currency(35000), 4},
        {"currency -2.5", currency(-25000), -2},
        {"currency -2.5001", currency(-25001), -3},
        {"binary", Value(jet::Value(jet::Bytes{1, 2})), std::nullopt, db::ErrTypeMismatch},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.expected) {
            EXPECT_EQ(c.value.toInt16(), *c.expected);
        } else {
            EXPECT_EQ(errorOf([&] { c.value.toInt16(); }), c.error);
        }
    }
}

TEST(ValueConversion, ThirtyTwoBitIntegerRangeAndRounding)
{
    const IntCase cases[] = {
        {"70000 fits", Value(70000), 70000},
        {"largest", Value(qint64(2147483647)), 2147483647},
        {"one past the largest", Value(qint64(2147483648)), std::nullopt, db::ErrOverflow},
        {"smallest", Value(qint64(-2147483648LL)), -2147483648LL},
        {"a protocol number as a double", Value(9999999999.0), std::nullopt, db::ErrOverflow},
        {"4.5 rounds to even", Value(4.5), 4},
        {"5.5 rounds to even", Value(5.5), 6},
        {"text", Value("123456"), 123456},
        {"null", Value(), std::nullopt, db::ErrInvalidNull},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.expected) {
            EXPECT_EQ(c.value.toInt32(), *c.expected);
        } else {
            EXPECT_EQ(errorOf([&] { c.value.toInt32(); }), c.error);
        }
    }
}

TEST(ValueConversion, DoubleAndText)
{
    EXPECT_DOUBLE_EQ(Value(1234).toDouble(), 1234.0);
    EXPECT_DOUBLE_EQ(Value("1.5").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(currency(12345).toDouble(), 1.2345);
    EXPECT_DOUBLE_EQ(Value(jet::Value(1.25f)).toDouble(), 1.25);
    EXPECT_EQ(errorOf([] { Value().toDouble(); }), db::ErrInvalidNull);
    EXPECT_EQ(errorOf([] { Value("x1").toDouble(); }), db::ErrTypeMismatch);

    struct TextCase {
        Value value;
        QString text;
    };
    const TextCase cases[] = {
        {Value(1234.0), QStringLiteral("1234")}, // a record number, no trailing zeros
        {Value(0.5), QStringLiteral("0.5")},
        {Value(-7), QStringLiteral("-7")},
        {currency(25000), QStringLiteral("2.5")},
        {currency(-1), QStringLiteral("-0.0001")},
        {Value("  ABC  "), QStringLiteral("  ABC  ")}, // text comes back untouched
        {Value(QDate(2010, 10, 13)), QStringLiteral("13/10/2010")},
        {Value(QDateTime(QDate(2010, 10, 13), QTime(14, 32, 36))), QStringLiteral("13/10/2010 14:32:36")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.value.toText(), c.text);
    EXPECT_EQ(errorOf([] { Value().toText(); }), db::ErrInvalidNull);
}

TEST(ValueConversion, NullFallbacks)
{
    EXPECT_EQ(Value().textOr(QString()), QString());
    EXPECT_EQ(Value().int16Or(0), 0);
    EXPECT_EQ(Value().int32Or(5), 5);
    EXPECT_EQ(Value().doubleOr(0.0), 0.0);
    // A fallback covers null only: a value that does not fit still fails.
    EXPECT_EQ(errorOf([] { Value(70000).int16Or(0); }), db::ErrOverflow);
}

TEST(ValueConversion, Dates)
{
    // Days since 30/12/1899; the fraction is the time of day.
    EXPECT_EQ(dateValue(40464.5).toDateTime(), QDateTime(QDate(2010, 10, 13), QTime(12, 0)));
    EXPECT_EQ(dateValue(40464.5).toDate(), QDate(2010, 10, 13));
    // 10:00 is not exact in binary; it must still read as 10:00:00.000.
    EXPECT_EQ(dateValue(40464.0 + 10.0 / 24.0).toDateTime().time(), QTime(10, 0));
    // Before day zero the sign belongs to the day only.
    EXPECT_EQ(dateValue(-1.25).toDateTime(), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // A time just short of midnight that rounds up moves to the next day.
    EXPECT_EQ(dateValue(40464.0 + (86400000.0 - 0.2) / 86400000.0).toDateTime(),
              QDateTime(QDate(2010, 10, 14), QTime(0, 0)));

    const QDateTime moment(QDate(2026, 12, 16), QTime(10, 0, 0));
    EXPECT_EQ(Value(moment).toDateTime(), moment);
    EXPECT_EQ(Value(QDateTime(QDate(1899, 12, 29), QTime(6, 0))).raw(), jet::Value(jet::DateTime{-1.25}));
    // The first day Access keeps, with a time of day, read and written as stored.
    EXPECT_EQ(dateValue(-657434.25).toDateTime(), QDateTime(QDate(100, 1, 1), QTime(6, 0)));
    EXPECT_EQ(Value(QDateTime(QDate(100, 1, 1), QTime(6, 0))).raw(), jet::Value(jet::DateTime{-657434.25}));
    EXPECT_EQ(errorOf([] { dateValue(-657435.0).toDate(); }), db::ErrOverflow);
    // The day alone is read without the time of day, and is that time's day in every corner:
    // before day zero, a time rounding up to midnight, the first and the last day kept.
    for (const double days : {40464.5, -1.25, 0.0, -0.5, 40464.0 + (86400000.0 - 0.2) / 86400000.0,
                              -1.0 - (86400000.0 - 0.2) / 86400000.0, -657434.25, 2958465.999})
        EXPECT_EQ(dateValue(days).toDate(), dateValue(days).toDateTime().date()) << days;
    EXPECT_EQ(errorOf([] { dateValue(2958466.0).toDate(); }), db::ErrOverflow);
    // Before day zero too, a time that rounds up to midnight is the next day.
    EXPECT_EQ(dateValue(-1.0 - (86400000.0 - 0.2) / 86400000.0).toDateTime(),
              QDateTime(QDate(1899, 12, 30), QTime(0, 0)));

    EXPECT_EQ(Value("13/10/2010").toDate(), QDate(2010, 10, 13));
    EXPECT_EQ(Value("13/10/2010 14:32").toDateTime(), QDateTime(QDate(2010, 10, 13), QTime(14, 32)));
    EXPECT_EQ(Value(40464).toDate(), QDate(2010, 10, 13));
    EXPECT_EQ(errorOf([] { Value("not a date").toDate(); }), db::ErrTypeMismatch);
    EXPECT_EQ(errorOf([] { Value().toDate(); }), db::ErrInvalidNull);
    EXPECT_EQ(errorOf([] { dateValue(1e8).toDate(); }), db::ErrOverflow);
}

TEST(ValueConversion, RoundHalfEven)
{
    const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {-0.5, 0},
                                               {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {7.0, 7}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(db::roundHalfEven(in), out) << in;
}
