#pragma once
// One column value of a row, as the engine hands it out, with the conversions the program asks
// for. Conversions follow the classic Access/VB rules: a null converts to nothing (error 94),
// a value out of range is error 6 (never a wrap), text that is not a number is error 13, and
// fractions round half to even (2.5 -> 2, 3.5 -> 4).
#include "jet/value.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <concepts>

namespace db {

class Value {
public:
    Value() = default; // null
    Value(jet::Value raw) : raw_(std::move(raw)) {}
    Value(bool b) : raw_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n) : raw_(static_cast<std::int64_t>(n)) {}
    Value(double d) : raw_(d) {}
    Value(const QString& text);
    Value(const char* text) : Value(QString::fromUtf8(text)) {}
    // A date (midnight) or a date with its time of day, as the file keeps dates.
    Value(const QDate& date);
    Value(const QDateTime& dateTime);

    static Value null() { return {}; }
    static Value currency(double amount); // money column, 4 decimals

    bool isNull() const { return jet::isNull(raw_); }

    QString toText() const; // dates "dd/mm/yyyy[ hh:mm:ss]", numbers in plain decimal
    qint16 toInt16() const;
    qint32 toInt32() const;
    double toDouble() const;
    QDate toDate() const;         // the day, time of day dropped
    QDateTime toDateTime() const; // local wall-clock date and time
    bool toBool() const;          // numbers: non-zero is true

    // The same conversions, with a fallback for null (errors other than null still raise).
    QString textOr(const QString& ifNull) const { return isNull() ? ifNull : toText(); }
    qint16 int16Or(qint16 ifNull) const { return isNull() ? ifNull : toInt16(); }
    qint32 int32Or(qint32 ifNull) const { return isNull() ? ifNull : toInt32(); }
    double doubleOr(double ifNull) const { return isNull() ? ifNull : toDouble(); }

    const jet::Value& raw() const { return raw_; }

    // Same kind and same content (null equals null); for tests and lookups, not for SQL.
    bool operator==(const Value& other) const { return raw_ == other.raw_; }

private:
    jet::Value raw_;
};

// Days since 1899-12-30 (the file's date form) from a wall-clock date and time, and back.
double daysFromDateTime(const QDateTime& dateTime);
QDateTime dateTimeFromDays(double days); // error 6 outside years 100 to 9999

// Rounds half to even, as every integer conversion does.
double roundHalfEven(double x);

} // namespace db
