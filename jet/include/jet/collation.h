#pragma once
// Text sort order of Jet 4 files (Access's "General" order, the one Access 2000-2007 wrote).
//
// A text value becomes a sort key: one or two "inline" codes per character (letters, digits,
// symbols; case never shows, an accented letter shares its base letter's code), 0x01, then the
// accent codes of the accented letters, then the positions of the characters left out of the
// first part (apostrophe, hyphen, control characters), and 0x00. Keys compare byte by byte,
// so letters decide before accents do. The same key is what Access stores in a text index.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jet::collation {

// A character whose sort code is not known to us. Raised rather than guessing a key.
class CollationError : public std::runtime_error {
public:
    CollationError(char16_t ch, std::size_t position);
    char16_t character() const { return ch_; }
    std::size_t position() const { return position_; }

private:
    char16_t ch_;
    std::size_t position_;
};

// Text indexes keep only this many characters of a value.
inline constexpr std::size_t kIndexedChars = 255;

// True when the character has a known sort code.
bool isSupported(char16_t ch);

// Position of the first character without a known sort code, if any.
std::optional<std::size_t> firstUnsupported(std::u16string_view text);

// Sort key of a non-null text value, ascending, as Access stores it in an index after the
// entry's start flag: codes, 0x01, extra codes, 0x00. Only the first kIndexedChars characters
// count and trailing blanks are dropped. Throws CollationError.
std::vector<std::uint8_t> sortKey(std::u16string_view text);

// The same for a descending index column: every byte of the ascending key inverted, then 0x00.
std::vector<std::uint8_t> sortKeyDescending(std::u16string_view text);

// Orders two texts as ORDER BY does on a text column: <0, 0 or >0. Throws CollationError.
int compare(std::u16string_view a, std::u16string_view b);

// Ordering with nulls first (std::nullopt stands for null).
int compareNullable(const std::optional<std::u16string_view>& a,
                    const std::optional<std::u16string_view>& b);

} // namespace jet::collation
