#pragma once
// Text sort order of Jet 4 files (Access's "General" order, the one Access 2000-2007 wrote),
// for every UTF-16 code unit.
//
// A text value becomes a sort key: the "inline" codes of its characters (one to four bytes
// each; case, accents and width never show there, ligatures expand: Œ as "oe", ß as "ss"),
// 0x01, then the extra codes (accent, case, width) of the characters that have one, then, after
// 01 01, the kana marks and the positions and codes of the characters left out of the inline
// part (apostrophe, hyphen, dashes, control characters), and 0x00. Some characters leave no
// trace at all. Keys compare byte by byte, so letters decide before accents do. The same key is
// what Access stores in a text index.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jet::collation {

// A character whose sort code is not known: a lone half of a UTF-16 surrogate pair, which
// Access only ever keys as part of a pair. Raised rather than guessing an index key.
class CollationError : public std::runtime_error {
public:
    CollationError(char16_t ch, std::size_t position);
    char16_t character() const { return ch_; }
    std::size_t position() const { return position_; }

private:
    char16_t ch_;
    std::size_t position_;
};

// Text indexes keep only this many UTF-16 code units of a value.
inline constexpr std::size_t kIndexedChars = 255;

// The character for messages: "'ć' (U+0107)" in UTF-8, or "U+D800" alone for a surrogate half.
std::string describe(char16_t ch);

// True when the code unit has a sort code of its own (all but the surrogate halves, which
// are keyed in pairs).
bool isSupported(char16_t ch);

// Position of the first character without a known sort code (a lone surrogate half), if any.
std::optional<std::size_t> firstUnsupported(std::u16string_view text);

// Sort key of a non-null text value, ascending, as Access stores it in an index after the
// entry's start flag. Only the first kIndexedChars code units count and trailing blanks are
// dropped. Throws CollationError for a text with a lone surrogate half.
std::vector<std::uint8_t> sortKey(std::u16string_view text);

// The same for a descending index column: every byte of the ascending key inverted, then 0x00.
std::vector<std::uint8_t> sortKeyDescending(std::u16string_view text);

// Key for ordering and comparing (ORDER BY, equality in SQL): the index key, and for a lone
// surrogate half the code Access computes for it in a pair. Never throws.
std::vector<std::uint8_t> orderKey(std::u16string_view text);

// Orders two texts as ORDER BY does on a text column: <0, 0 or >0. Never throws.
int compare(std::u16string_view a, std::u16string_view b);

// Ordering with nulls first (std::nullopt stands for null).
int compareNullable(const std::optional<std::u16string_view>& a, const std::optional<std::u16string_view>& b);

} // namespace jet::collation
