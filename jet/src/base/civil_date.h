#pragma once
// Civil (proleptic Gregorian) dates and Access's day numbers: days counted from 1899-12-30, the
// day Access stores as 0. The arithmetic counts in 400-year eras of 146097 days from 0000-03-01.
#include <cstdint>

namespace jet::civil {

struct Date {
    std::int64_t year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
};

// 1899-12-30 is day 693899 counted from 0000-03-01.
constexpr std::int64_t kDayZeroFromEraStart = 693899;

constexpr bool leapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int daysInMonth(std::int64_t y, int m)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// The Access day number of a date (month 1 to 12, day within the month).
constexpr std::int64_t dayNumber(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - kDayZeroFromEraStart;
}

// The date of an Access day number.
constexpr Date dateOf(std::int64_t dayNumber)
{
    const std::int64_t z = dayNumber + kDayZeroFromEraStart;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Date out;
    out.day = int(doy - (153 * mp + 2) / 5 + 1);
    out.month = int(mp < 10 ? mp + 3 : mp - 9);
    out.year = yoe + era * 400 + (out.month <= 2);
    return out;
}

static_assert(dayNumber(1899, 12, 30) == 0 && dayNumber(1970, 1, 1) == 25569 && dayNumber(1600, 3, 1) < 0);
static_assert(dateOf(-693899).year == 0 && dateOf(-693899).month == 3 && dateOf(-693899).day == 1);
static_assert(dateOf(dayNumber(2000, 2, 29)).day == 29 && dateOf(dayNumber(9999, 12, 31)).year == 9999);

} // namespace jet::civil
