#pragma once
// The rule for names of tables and columns taken from data: what may be put between brackets
// in a statement and stand for exactly one object.
#include <optional>
#include <string>
#include <string_view>

namespace jet {

inline constexpr std::size_t kMaxObjectNameLength = 64;

// Why `name` (UTF-16) cannot name a table or column, in English, or nothing when it
// can: 1 to 64 characters, no leading blank, no control character (U+0000-U+001F, U+007F) and
// none of . ! ` [ (each ends or splits a bracketed name).
std::optional<std::string> objectNameProblem(std::u16string_view name);

inline bool isValidObjectName(std::u16string_view name) { return !objectNameProblem(name); }

} // namespace jet
