#pragma once
// UTF-8 / UTF-16 conversion and the case folding used for names.
#include <string>
#include <string_view>

namespace jet {

std::string toUtf8(std::u16string_view text);
// Appends the character starting at text[i] as UTF-8 (a surrogate pair as one character, a lone
// surrogate as U+FFFD) and returns the index of its last UTF-16 unit.
std::size_t appendUtf8(std::string& out, std::u16string_view text, std::size_t i);
std::u16string fromUtf8(std::string_view text);
// Folds letters for name comparison (Latin-1 range and the basic Latin/Greek/Cyrillic cases).
std::u16string foldCase(std::u16string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace jet
