#pragma once
// UTF-8 / UTF-16 conversion and the case folding used for names.
#include <string>
#include <string_view>

namespace jet {

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);
// Folds letters for name comparison (Latin-1 range and the basic Latin/Greek/Cyrillic cases).
std::u16string foldCase(std::u16string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace jet
