#pragma once
// One column value as the engine hands it out and takes it in.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace jet {

// Column types with their codes in the file (which are also the DAO field-type codes, except
// Numeric: DAO's dbDecimal is 20).
enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,  // 16-bit
    Long = 0x04,     // 32-bit
    Currency = 0x05, // 64-bit, scaled by 10 000
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08, // days since 1899-12-30 as a double
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,  // long binary
    Memo = 0x0C, // long text
    Guid = 0x0F,
    Numeric = 0x10, // fixed-point decimal
};

struct Currency {
    std::int64_t scaled = 0; // value * 10 000
    bool operator==(const Currency&) const = default;
};

struct DateTime {
    double days = 0; // days since 1899-12-30, fraction = time of day
    bool operator==(const DateTime&) const = default;
};

struct Numeric {
    bool negative = false;
    std::array<std::uint32_t, 3> magnitude{}; // 96-bit unsigned, least significant word first
    std::uint8_t precision = 18;
    std::uint8_t scale = 0;
    bool operator==(const Numeric&) const = default;
};

struct Guid {
    std::array<std::uint8_t, 16> bytes{}; // as stored in the file
    bool operator==(const Guid&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// Text is UTF-16, as the file keeps it once decompressed.
using Value = std::variant<std::monostate, // null
                           bool,           // Boolean
                           std::int64_t,   // Byte, Integer, Long
                           Currency,       //
                           float,          // Single
                           double,         // Double
                           DateTime,       //
                           std::u16string, // Text, Memo
                           Bytes,          // Binary, Ole
                           Guid,           //
                           Numeric>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

} // namespace jet
