#pragma once
// Values as text: the forms jetdb prints (JSON Lines) and tests compare.
#include <jet/value.h>

#include <string>
#include <string_view>

namespace jet {

// "YYYY-MM-DDTHH:MM:SS", rounded to the second (Access's negative days count back from 1899-12-30,
// with the fraction still the time of day).
std::string dateTimeToString(DateTime d);
// Reads "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" back, exactly: every field its width, a real
// day of its month, nothing after. False for anything else (nothing is rolled over).
bool parseDateTime(std::string_view text, DateTime* out);
// Splits a date into its parts; false when out of the range Access allows (years 100..9999).
bool dateTimeParts(DateTime d, int* year, int* month, int* day, int* hour, int* minute, int* second);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (first three groups little-endian, as Windows shows them).
std::string guidToString(const Guid& g);
// Plain decimal, no exponent, no trailing zeros: "-12.5", "0.0001".
std::string currencyToString(Currency c);
std::string numericToString(const Numeric& n);
// Shortest text that reads back as the same number.
std::string doubleToString(double d);
std::string singleToString(float f);
std::string base64(const Bytes& data);
// A JSON value: strings escaped, numbers plain, binary as base64, null as null.
std::string toJson(const Value& v);
// Appends the JSON form of a value (as toJson) without intermediate strings.
void appendJson(std::string& out, const Value& v);
// Appends a JSON string literal for UTF-8 text.
void appendJsonString(std::string& out, std::string_view utf8);
// Appends a JSON string literal for UTF-16 text.
void appendJsonString(std::string& out, std::u16string_view text);

} // namespace jet
