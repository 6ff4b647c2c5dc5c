#include "jet/collation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "jet/unicode.h"

namespace jet::collation {

namespace {

// How a code unit enters a key.
enum class K : std::uint8_t {
    Ignored,       // leaves no trace
    Simple,        // inline codes only
    Accented,      // inline codes and extra codes (accent, case, width)
    Hidden,        // left out of the inline part; its position and code go to the tail
    Modifier,      // no codes of its own: added to the extra code before it
    Kana1,         // inline and extra codes, and a kana mark of 2 in the tail
    Kana2,         // the same with the mark 3
    HighSurrogate, // inline and extra codes; valid only before a low half
    LowSurrogate,  // the same after a high half
};

// Consecutive code units of one kind whose inline codes grow by a constant step.
struct Run {
    std::uint32_t first;
    std::uint32_t count;
    K kind;
    std::uint8_t inlineLength;
    std::uint32_t inlineCode; // big-endian bytes as a number, for the first unit
    std::uint32_t step;
    std::uint8_t extraLength;
    std::uint16_t extra; // extra codes, or the hidden code, or the modifier
};

constexpr Run kRuns[] = {
#include "index/sort_codes.inc"
};

constexpr bool runsCoverEveryUnit()
{
    std::uint32_t next = 0;
    for (const Run& r : kRuns) {
        if (r.first != next || r.count == 0 || r.inlineLength > 4 || r.extraLength > 2)
            return false;
        next += r.count;
    }
    return next == 0x10000;
}
static_assert(runsCoverEveryUnit(), "the sort code runs must cover U+0000-U+FFFF in order");

// One code unit's codes, 8 bytes.
struct Code {
    K kind;
    std::uint8_t inlineLength : 4;
    std::uint8_t extraLength : 4;
    std::array<std::uint8_t, 4> inlineBytes; // only the first inlineLength count
    std::array<std::uint8_t, 2> extra;       // extra codes; [0] the hidden code or the modifier
};
static_assert(sizeof(Code) == 8);

std::unique_ptr<Code[]> expand()
{
    auto table = std::make_unique<Code[]>(0x10000);
    for (const Run& r : kRuns) {
        for (std::uint32_t i = 0; i < r.count; ++i) {
            Code& c = table[r.first + i];
            c.kind = r.kind;
            c.inlineLength = r.inlineLength & 0x0F;
            c.extraLength = r.extraLength & 0x0F;
            const std::uint32_t v = r.inlineCode + i * r.step;
            for (unsigned b = 0; b < r.inlineLength; ++b)
                c.inlineBytes[b] = static_cast<std::uint8_t>(v >> (8 * (r.inlineLength - 1 - b)));
            if (r.kind == K::Hidden || r.kind == K::Modifier || r.extraLength == 1) {
                c.extra[0] = static_cast<std::uint8_t>(r.extra);
            } else if (r.extraLength == 2) {
                c.extra[0] = static_cast<std::uint8_t>(r.extra >> 8);
                c.extra[1] = static_cast<std::uint8_t>(r.extra);
            }
        }
    }
    return table;
}

const Code* codes()
{
    static const std::unique_ptr<Code[]> table = expand();
    return table.get();
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr std::uint8_t kEndInline = 0x01;
constexpr std::uint8_t kEndKey = 0x00;
constexpr std::uint8_t kNoExtra = 0x02;    // extra slot of a character without extra codes
constexpr std::uint8_t kHiddenMark = 0x06; // between a hidden character's position and code
constexpr std::uint8_t kKanaStart = 0x80;  // each tail byte packs three 2-bit kana marks
constexpr std::uint8_t kKanaPlain = 0x03;  // the mark trailing runs of which are dropped
constexpr std::uint8_t kKanaEnd[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t kKanaBeforeHidden = 0xFF;

std::u16string_view indexedPart(std::u16string_view text)
{
    if (text.size() > kIndexedChars)
        text = text.substr(0, kIndexedChars);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

void appendAscending(std::vector<std::uint8_t>& out, std::u16string_view text)
{
    text = indexedPart(text);
    const Code* table = codes();

    // Extra codes: one slot per character with inline codes up to the last that has any.
    std::array<std::uint8_t, 2 * kIndexedChars + 1> extra;
    std::size_t extraLength = 0;
    std::size_t extraChars = 0;  // characters the extra codes account for
    std::size_t extraPrefix = 0; // a modifier with nothing before it to modify
    bool extraStarted = false;
    std::array<std::uint8_t, 4 * kIndexedChars> hidden;
    std::size_t hiddenLength = 0;
    std::array<std::uint8_t, kIndexedChars> kana;
    std::size_t kanaCount = 0;

    std::size_t inlineChars = 0;
    for (const char16_t unit : text) {
        const Code& c = table[unit];
        const std::size_t at = inlineChars;
        if (c.inlineLength != 0) {
            out.insert(out.end(), c.inlineBytes.begin(), c.inlineBytes.begin() + c.inlineLength);
            ++inlineChars;
        }
        if (c.kind == K::Simple)
            continue;
        switch (c.kind) {
        case K::Simple:
        case K::Ignored: break;
        case K::Accented:
        case K::Kana1:
        case K::Kana2:
        case K::HighSurrogate:
        case K::LowSurrogate:
        case K::Modifier:
            if (c.extraLength != 0) {
                extraStarted = true;
                if (extraChars < at) {
                    std::fill_n(extra.begin() + static_cast<std::ptrdiff_t>(extraLength), at - extraChars, kNoExtra);
                    extraLength += at - extraChars;
                    extraChars = at;
                }
                if (c.kind == K::Modifier) {
                    if (extraLength > 0) {
                        extra[extraLength - 1] = static_cast<std::uint8_t>(extra[extraLength - 1] + c.extra[0]);
                    } else {
                        extra[extraLength++] = c.extra[0];
                        extraPrefix = 1;
                    }
                } else {
                    extra[extraLength++] = c.extra[0];
                    if (c.extraLength == 2)
                        extra[extraLength++] = c.extra[1];
                    ++extraChars;
                }
            }
            if (c.kind == K::Kana1)
                kana[kanaCount++] = 0x02;
            if (c.kind == K::Kana2)
                kana[kanaCount++] = kKanaPlain;
            break;
        case K::Hidden: {
            // The position counts the extra code bytes so far, as if every character before
            // had its slot.
            const std::size_t pos = extraStarted ? extraLength + (at - extraChars) - extraPrefix : at;
            const unsigned mark = 0x8000u | static_cast<unsigned>(7 + 4 * pos);
            hidden[hiddenLength++] = static_cast<std::uint8_t>(mark >> 8);
            hidden[hiddenLength++] = static_cast<std::uint8_t>(mark & 0xFF);
            hidden[hiddenLength++] = kHiddenMark;
            hidden[hiddenLength++] = c.extra[0];
            break;
        }
        }
    }

    out.push_back(kEndInline);
    while (extraLength > 0 && extra[extraLength - 1] <= kNoExtra)
        --extraLength;
    out.insert(out.end(), extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(extraLength));
    if (kanaCount > 0 || hiddenLength > 0) {
        out.push_back(kEndInline);
        out.push_back(kEndInline);
        if (kanaCount > 0) {
            while (kanaCount > 0 && kana[kanaCount - 1] == kKanaPlain)
                --kanaCount;
            for (std::size_t i = 0; i < kanaCount; i += 3) {
                std::uint8_t b = kKanaStart;
                for (std::size_t j = 0; j < 3 && i + j < kanaCount; ++j)
                    b = static_cast<std::uint8_t>(b | (kana[i + j] << (2 * (2 - j))));
                out.push_back(b);
            }
            out.insert(out.end(), std::begin(kKanaEnd), std::end(kKanaEnd));
            if (hiddenLength > 0)
                out.push_back(kKanaBeforeHidden);
        }
        if (hiddenLength > 0) {
            out.push_back(kEndInline);
            out.insert(out.end(), hidden.begin(), hidden.begin() + static_cast<std::ptrdiff_t>(hiddenLength));
        }
    }
    out.push_back(kEndKey);
}

std::vector<std::uint8_t> key(std::u16string_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 * std::min(text.size(), kIndexedChars) + 4);
    appendAscending(out, text);
    return out;
}

} // namespace

std::string describe(char16_t ch)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    if (isHigh(ch) || isLow(ch))
        return code;
    std::string s = "'";
    const char16_t one[1] = {ch};
    appendUtf8(s, std::u16string_view(one, 1), 0);
    return s + "' (" + code + ")";
}

CollationError::CollationError(char16_t ch, std::size_t position)
    : std::runtime_error("no sort code known for character " + describe(ch) + " at position " +
                         std::to_string(position + 1) + " of the text: a lone half of a UTF-16 surrogate pair"),
      ch_(ch), position_(position)
{}

bool isSupported(char16_t ch) { return !isHigh(ch) && !isLow(ch); }

std::optional<std::size_t> firstUnsupported(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
            ++i;
            continue;
        }
        if (isHigh(text[i]) || isLow(text[i]))
            return i;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> sortKey(std::u16string_view text)
{
    if (const auto bad = firstUnsupported(text))
        throw CollationError(text[*bad], *bad);
    return key(text);
}

std::vector<std::uint8_t> sortKeyDescending(std::u16string_view text)
{
    std::vector<std::uint8_t> out = sortKey(text);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(~b);
    out.push_back(kEndKey);
    return out;
}

std::vector<std::uint8_t> orderKey(std::u16string_view text) { return key(text); }

int compare(std::u16string_view a, std::u16string_view b)
{
    const auto ka = key(a);
    const auto kb = key(b);
    const auto r = std::lexicographical_compare_three_way(ka.begin(), ka.end(), kb.begin(), kb.end());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compareNullable(const std::optional<std::u16string_view>& a, const std::optional<std::u16string_view>& b)
{
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    return compare(*a, *b);
}

} // namespace jet::collation
