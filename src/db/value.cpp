/*
 * Stores one column value in the engine's variant and converts it on demand by visiting whichever
 * alternative it holds. Text is parsed either as a number, with a dot or comma as the decimal
 * mark, or as a date in a fixed list of day-first and ISO forms. Dates travel as a day count from
 * kDayZero, with the fraction as the time of day. Integer conversions share one rounding and range
 * check, and toDate takes a shortcut past QDateTime for stored dates.
 */
#include "db/value.h"

#include "db/db_errors.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>

namespace db {

namespace {

// Day 0 of the stored day count; a time read with no date lands on it.
const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Builds the magnitude from three words in base 2^32, the most significant at index 2, then
// divides by ten scale times: words {5,0,0} with scale 2 give 0.05.
double numericToDouble(const jet::Numeric& n)
{
    long double m = 0;
    for (int i = 2; i >= 0; --i)
        m = m * 4294967296.0L + n.magnitude[static_cast<std::size_t>(i)];
    for (int i = 0; i < n.scale; ++i)
        m /= 10.0L;
    return static_cast<double>(n.negative ? -m : m);
}

// Text as a number: plain decimal with "." or "," as the decimal mark, blanks around allowed.
double parseNumber(const QString& text)
{
    // A comma is taken as the decimal mark only when no dot is present: "1,5" and " 1,234 " give
    // 1.5 and 1.234.
    QString t = text.trimmed();
    if (!t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok || t.isEmpty())
        throw typeMismatchError();
    return d;
}

std::optional<QDateTime> parseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    // Forms are tried in order, date-and-time first; a date alone gives midnight, and a time alone
    // is set on kDayZero so it converts back to a bare fraction: "7:30" gives 0.3125.
    static const char* const kForms[] = {
        "dd/MM/yyyy HH:mm:ss", "d/M/yyyy H:mm:ss",    "dd/MM/yyyy HH:mm",        "d/M/yyyy H:mm",
        "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
    };
    for (const char* form : kForms) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(form));
        if (dt.isValid())
            return dt;
    }
    static const char* const kDateForms[] = {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd"};
    for (const char* form : kDateForms) {
        const QDate d = QDate::fromString(t, QLatin1String(form));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    static const char* const kTimeForms[] = {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"};
    for (const char* form : kTimeForms) {
        const QTime tm = QTime::fromString(t, QLatin1String(form));
        if (tm.isValid())
            return QDateTime(kDayZero, tm);
    }
    return std::nullopt;
}

// Integer conversion of any value: rounded half to even, then range-checked.
template <class Int>
Int toInteger(const jet::Value& raw)
{
    // NaN and infinities fail here: roundHalfEven passes infinities through and the bounds check
    // then rejects them.
    const auto checked = [](double d) -> Int {
        if (std::isnan(d))
            throw overflowError();
        const double r = roundHalfEven(d);
        if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
            r > static_cast<double>(std::numeric_limits<Int>::max()))
            throw overflowError();
        return static_cast<Int>(r);
    };
    // True converts to -1 and false to 0; dates convert their day count, so 1.75 gives 2; text
    // goes through parseNumber, so "2,5" gives 2.
    return std::visit(
        Overloaded{
            [](std::monostate) -> Int { throw invalidNullError(); },
            [](bool b) -> Int { return b ? Int(-1) : Int(0); },
            [](std::int64_t n) -> Int {
                if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max())
                    throw overflowError();
                return static_cast<Int>(n);
            },
            [](const jet::Currency& c) -> Int {
                // Exact: whole part and a remainder in ten-thousandths.
                std::int64_t whole = c.scaled / 10000;
                std::int64_t rest = c.scaled % 10000;
                // C++ division truncates toward zero, so a negative remainder is moved into
                // 0..9999 by borrowing one from the whole part.
                if (rest < 0) {
                    rest += 10000;
                    --whole;
                }
                // Ties go to the even whole: scaled 25000 (2.5) stays 2, and -25000 becomes whole
                // -3, rest 5000, then -2.
                if (rest > 5000 || (rest == 5000 && (whole % 2 != 0)))
                    ++whole;
                if (whole < std::numeric_limits<Int>::min() || whole > std::numeric_limits<Int>::max())
                    throw overflowError();
                return static_cast<Int>(whole);
            },
            [&](float f) -> Int { return checked(static_cast<double>(f)); },
            [&](double d) -> Int { return checked(d); },
            [&](const jet::DateTime& d) -> Int { return checked(d.days); },
            [&](const std::u16string& s) -> Int { return checked(parseNumber(QString::fromStdU16String(s))); },
            [](const jet::Bytes&) -> Int { throw typeMismatchError(); },
            [](const jet::Guid&) -> Int { throw typeMismatchError(); },
            [&](const jet::Numeric& n) -> Int { return checked(numericToDouble(n)); },
        },
        raw);
}

QString doubleText(double d)
{
    if (std::isnan(d) || std::isinf(d))
        return QString::number(d);
    // Integral values below 1e15 print without exponent or decimals, so 3.0 gives "3"; others use
    // 15 significant digits.
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'G', 15);
}

QString currencyText(std::int64_t scaled)
{
    const bool negative = scaled < 0;
    // Negated in unsigned arithmetic so the most negative value has a magnitude too; -12500 gives
    // "1" and frac 2500, printed as "-1.25" once trailing zeros are chopped.
    const quint64 mag = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    QString text = QString::number(mag / 10000);
    quint64 frac = mag % 10000;
    if (frac != 0) {
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        text += QLatin1Char('.') + f;
    }
    return negative ? QLatin1Char('-') + text : text;
}

QString guidText(const jet::Guid& g)
{
    // Stored as Data1..3 little-endian, then 8 bytes as they are.
    const auto& b = g.bytes;
    return QStringLiteral("{%1%2%3%4-%5%6-%7%8-%9%10-%11%12%13%14%15%16}")
        .arg(b[3], 2, 16, QLatin1Char('0'))
        .arg(b[2], 2, 16, QLatin1Char('0'))
        .arg(b[1], 2, 16, QLatin1Char('0'))
        .arg(b[0], 2, 16, QLatin1Char('0'))
        .arg(b[5], 2, 16, QLatin1Char('0'))
        .arg(b[4], 2, 16, QLatin1Char('0'))
        .arg(b[7], 2, 16, QLatin1Char('0'))
        .arg(b[6], 2, 16, QLatin1Char('0'))
        .arg(b[8], 2, 16, QLatin1Char('0'))
        .arg(b[9], 2, 16, QLatin1Char('0'))
        .arg(b[10], 2, 16, QLatin1Char('0'))
        .arg(b[11], 2, 16, QLatin1Char('0'))
        .arg(b[12], 2, 16, QLatin1Char('0'))
        .arg(b[13], 2, 16, QLatin1Char('0'))
        .arg(b[14], 2, 16, QLatin1Char('0'))
        .arg(b[15], 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString dateText(double days)
{
    const QDateTime dt = dateTimeFromDays(days);
    const bool hasTime = dt.time() != QTime(0, 0);
    // A time on kDayZero prints as the time alone and midnight as the date alone, so 0 prints
    // "30/12/1899" and 0.5 prints "12:00:00".
    if (dt.date() == kDayZero && hasTime)
        return dt.time().toString(QStringLiteral("HH:mm:ss"));
    if (!hasTime)
        return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
    return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

} // namespace

double roundHalfEven(double x)
{
    if (!std::isfinite(x))
        return x;
    const double fl = std::floor(x);
    const double diff = x - fl;
    if (diff > 0.5)
        return fl + 1;
    if (diff < 0.5)
        return fl;
    // An exact half picks the even neighbour: 2.5 gives 2, while -2.5 has floor -3, which is odd,
    // and gives -2.
    return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

double daysFromDateTime(const QDateTime& dateTime)
{
    // 31/12/1899 12:00 gives whole 1 plus frac 0.5, that is 1.5.
    const qint64 whole = kDayZero.daysTo(dateTime.date());
    const double frac = dateTime.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the day zero the sign belongs to the day count only: -1.25 is 29/12/1899 06:00.
    return whole < 0 ? static_cast<double>(whole) - frac : static_cast<double>(whole) + frac;
}

QDateTime dateTimeFromDays(double days)
{
    // Years 100 to 9999, as the engine allows.
    // Before day zero the fraction still counts forward: -657434.25 is 01/01/0100 06:00.
    if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0)
        throw overflowError();
    // The whole part is truncated toward zero and the fraction, made positive, counts milliseconds
    // forward from that day, which matches how daysFromDateTime splits the sign.
    const double whole = std::trunc(days);
    // Milliseconds are rounded, so 1.9999999999 reaches 86400000 and becomes the next midnight
    // below.
    qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    qint64 dayCount = static_cast<qint64>(whole);
    if (ms >= static_cast<qint64>(kMsPerDay)) { // rounding reached midnight
        ms -= static_cast<qint64>(kMsPerDay);
        dayCount += 1; // the next midnight, before day zero as after it
    }
    return QDateTime(kDayZero.addDays(dayCount), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

Value::Value(const QString& text) : raw_(text.toStdU16String()) {}

// A date alone is stored at midnight, as a whole day count.
Value::Value(const QDate& date) : raw_(jet::DateTime{daysFromDateTime(QDateTime(date, QTime(0, 0)))}) {}

Value::Value(const QDateTime& dateTime) : raw_(jet::DateTime{daysFromDateTime(dateTime)}) {}

// Amounts are scaled by 10000 and rounded to the nearest unit: 1.5 is stored as 15000.
Value Value::currency(double amount) { return Value(jet::Value(jet::Currency{std::llround(amount * 10000.0)})); }

QString Value::toText() const
{
    // Booleans print as Italian words and floats with 7 significant digits; binary data has no
    // text form and raises a type mismatch.
    return std::visit(Overloaded{
                          [](std::monostate) -> QString { throw invalidNullError(); },
                          [](bool b) { return b ? QStringLiteral("Vero") : QStringLiteral("Falso"); },
                          [](std::int64_t n) { return QString::number(n); },
                          [](const jet::Currency& c) { return currencyText(c.scaled); },
                          [](float f) { return QString::number(static_cast<double>(f), 'G', 7); },
                          [](double d) { return doubleText(d); },
                          [](const jet::DateTime& d) { return dateText(d.days); },
                          [](const std::u16string& s) { return QString::fromStdU16String(s); },
                          [](const jet::Bytes&) -> QString { throw typeMismatchError(); },
                          [](const jet::Guid& g) { return guidText(g); },
                          [](const jet::Numeric& n) { return doubleText(numericToDouble(n)); },
                      },
                      raw_);
}

qint16 Value::toInt16() const { return toInteger<qint16>(raw_); }

qint32 Value::toInt32() const { return toInteger<qint32>(raw_); }

double Value::toDouble() const
{
    // Currency divides its scaled integer by 10000 and a date gives its raw day count, so
    // 01/01/1900 12:00 gives 2.5.
    return std::visit(Overloaded{
                          [](std::monostate) -> double { throw invalidNullError(); },
                          [](bool b) { return b ? -1.0 : 0.0; },
                          [](std::int64_t n) { return static_cast<double>(n); },
                          [](const jet::Currency& c) { return static_cast<double>(c.scaled) / 10000.0; },
                          [](float f) { return static_cast<double>(f); },
                          [](double d) { return d; },
                          [](const jet::DateTime& d) { return d.days; },
                          [](const std::u16string& s) { return parseNumber(QString::fromStdU16String(s)); },
                          [](const jet::Bytes&) -> double { throw typeMismatchError(); },
                          [](const jet::Guid&) -> double { throw typeMismatchError(); },
                          [](const jet::Numeric& n) { return numericToDouble(n); },
                      },
                      raw_);
}

QDateTime Value::toDateTime() const
{
    if (isNull())
        throw invalidNullError();
    // Text is tried as a written date first and only then as a day count: "2.5" gives 01/01/1900
    // 12:00.
    if (const auto* s = std::get_if<std::u16string>(&raw_)) {
        const QString text = QString::fromStdU16String(*s);
        if (auto dt = parseDateTime(text))
            return *dt;
        return dateTimeFromDays(parseNumber(text)); // a number of days, or error 13
    }
    if (const auto* d = std::get_if<jet::DateTime>(&raw_))
        return dateTimeFromDays(d->days);
    return dateTimeFromDays(toDouble());
}

QDate Value::toDate() const
{
    // A stored date gives its day without a QDateTime: that one looks up the local time zone
    // (a stat of /etc/localtime) each time, once per row on a long read.
    if (const auto* d = std::get_if<jet::DateTime>(&raw_)) {
        const double days = d->days;
        // Same bounds and midnight carry as dateTimeFromDays, so the day agrees with what
        // toDateTime().date() gives for a stored date.
        if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0)
            throw overflowError();
        const double whole = std::trunc(days);
        qint64 dayCount = static_cast<qint64>(whole);
        if (std::llround(std::fabs(days - whole) * kMsPerDay) >= static_cast<qint64>(kMsPerDay))
            dayCount += 1; // rounding reached midnight
        return kDayZero.addDays(dayCount);
    }
    return toDateTime().date();
}

bool Value::toBool() const
{
    if (const auto* b = std::get_if<bool>(&raw_))
        return *b;
    // Words are matched ignoring case and surrounding blanks; other text falls through to
    // parseNumber, so "0" is false and "abc" raises a type mismatch.
    if (const auto* s = std::get_if<std::u16string>(&raw_)) {
        const QString t = QString::fromStdU16String(*s).trimmed();
        if (t.compare(QLatin1String("Vero"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("Falso"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return toDouble() != 0.0;
}

} // namespace db
