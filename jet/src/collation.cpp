#include "jet/collation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace jet::collation {

namespace {

enum class Kind : std::uint8_t {
    Unknown,   // no code known: refuse
    Ignored,   // leaves no trace in the key
    Plain,     // inline codes only
    Accented,  // inline codes of the base letter plus one accent code
    Hidden,    // left out of the inline part; its position and code go at the end
};

struct CharCode {
    Kind kind = Kind::Unknown;
    std::uint8_t length = 0;          // inline code bytes (Plain, Accented)
    std::array<std::uint8_t, 2> bytes{};
    std::uint8_t extra = 0;           // accent code (Accented) or hidden code (Hidden)
};

// Letter codes, a..z; upper and lower case share them.
constexpr std::array<std::uint8_t, 26> kLetter = {
    0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78,
};

constexpr std::uint8_t letter(char c) { return kLetter[static_cast<std::size_t>(c - 'a')]; }
constexpr std::uint8_t digit(int d) { return static_cast<std::uint8_t>(0x36 + 2 * d); }

// Accent codes that follow the 0x01 separator.
namespace accent {
constexpr std::uint8_t Variant = 0x03;  // another form of the base: ª º (raised a, o), ˆ, ϰ
constexpr std::uint8_t Acute = 0x0E;
constexpr std::uint8_t Grave = 0x0F;
constexpr std::uint8_t Circumflex = 0x12;
constexpr std::uint8_t Diaeresis = 0x13;
constexpr std::uint8_t Tilde = 0x19;
constexpr std::uint8_t Ring = 0x1A;
constexpr std::uint8_t Caron = 0x14;
constexpr std::uint8_t Cedilla = 0x1C;
constexpr std::uint8_t StrokeO = 0x21;  // Ø
constexpr std::uint8_t Eth = 0x68;      // Ð, sorted as d
constexpr std::uint8_t Hook = 0x7B;     // ƒ, sorted as f
} // namespace accent

constexpr CharCode plainCode(std::uint8_t b0, std::uint8_t b1) { return {Kind::Plain, 2, {b0, b1}, 0}; }
constexpr CharCode accentedCode(std::uint8_t b0, std::uint8_t acc) { return {Kind::Accented, 1, {b0, 0}, acc}; }
constexpr CharCode accentedCode2(std::uint8_t b0, std::uint8_t b1, std::uint8_t acc) {
    return {Kind::Accented, 2, {b0, b1}, acc};
}
constexpr CharCode hiddenCode(std::uint8_t code) { return {Kind::Hidden, 0, {}, code}; }
constexpr CharCode ignoredCode() { return {Kind::Ignored, 0, {}, 0}; }

struct Table {
    std::array<CharCode, 256> codes{};

    void plain(char16_t c, std::uint8_t b0) { codes[c] = CharCode{Kind::Plain, 1, {b0, 0}, 0}; }
    void plain2(char16_t c, std::uint8_t b0, std::uint8_t b1) { codes[c] = plainCode(b0, b1); }
    void accented(char16_t c, char base, std::uint8_t acc) { codes[c] = accentedCode(letter(base), acc); }
    void hidden(char16_t c, std::uint8_t code) { codes[c] = hiddenCode(code); }
    // An accented capital and its small letter (the small one 0x20 above).
    void accentedPair(char16_t upper, char base, std::uint8_t acc) {
        accented(upper, base, acc);
        accented(static_cast<char16_t>(upper + 0x20), base, acc);
    }
};

Table buildTable() {
    Table t;
    t.codes[0x00] = ignoredCode();

    // Control characters sort as if absent; only the tail of the key records them.
    for (char16_t c = 0x01; c <= 0x08; ++c) t.hidden(c, static_cast<std::uint8_t>(0x03 + (c - 0x01)));
    for (char16_t c = 0x0E; c <= 0x1F; ++c) t.hidden(c, static_cast<std::uint8_t>(0x0B + (c - 0x0E)));
    for (char16_t c = 0x7F; c <= 0x9F; ++c) t.hidden(c, static_cast<std::uint8_t>(0x1D + (c - 0x7F)));
    // Tab, line feed, vertical tab, form feed, carriage return: white space before the blank.
    for (char16_t c = 0x09; c <= 0x0D; ++c) t.plain2(c, 0x08, static_cast<std::uint8_t>(0x03 + (c - 0x09)));
    t.plain2(0xA0, 0x08, 0x02);  // no-break space

    // Apostrophe, hyphen and soft hyphen do not separate words: "co-op" sorts with "coop".
    t.hidden(u'\'', 0x80);
    t.hidden(u'-', 0x82);
    t.hidden(0xAD, 0x83);

    // ASCII punctuation and symbols.
    t.plain(u' ', 0x07);
    t.plain(u'!', 0x09);
    t.plain(u'"', 0x0A);
    t.plain(u'#', 0x0C);
    t.plain(u'$', 0x0E);
    t.plain(u'%', 0x10);
    t.plain(u'&', 0x12);
    t.plain(u'(', 0x14);
    t.plain(u')', 0x16);
    t.plain(u'*', 0x18);
    t.plain(u',', 0x1A);
    t.plain(u'.', 0x1C);
    t.plain(u'/', 0x1E);
    t.plain(u':', 0x20);
    t.plain(u';', 0x22);
    t.plain(u'?', 0x24);
    t.plain(u'@', 0x26);
    t.plain(u'[', 0x27);
    t.plain(u'\\', 0x29);
    t.plain(u']', 0x2A);
    t.plain2(u'^', 0x2B, 0x02);
    t.plain2(u'_', 0x2B, 0x03);
    t.plain2(u'`', 0x2B, 0x07);
    t.plain2(u'{', 0x2B, 0x09);
    t.plain2(u'|', 0x2B, 0x0B);
    t.plain2(u'}', 0x2B, 0x0D);
    t.plain2(u'~', 0x2B, 0x0F);
    t.plain(u'+', 0x2C);
    t.plain(u'<', 0x2E);
    t.plain(u'=', 0x30);
    t.plain(u'>', 0x32);

    for (int d = 0; d <= 9; ++d) t.plain(static_cast<char16_t>(u'0' + d), digit(d));
    for (char c = 'a'; c <= 'z'; ++c) {
        t.plain(static_cast<char16_t>(c), letter(c));
        t.plain(static_cast<char16_t>(c - 'a' + 'A'), letter(c));
    }

    // Latin-1 symbols.
    t.plain2(0xA1, 0x2B, 0x10);  // ¡
    t.plain2(0xA2, 0x34, 0xA6);  // ¢
    t.plain2(0xA3, 0x34, 0xA7);  // £
    t.plain2(0xA4, 0x34, 0xA8);  // ¤
    t.plain2(0xA5, 0x34, 0xA9);  // ¥
    t.plain2(0xA6, 0x2B, 0x11);  // ¦
    t.plain2(0xA7, 0x34, 0xAA);  // §
    t.plain2(0xA8, 0x2B, 0x12);  // ¨
    t.plain2(0xA9, 0x34, 0xAB);  // ©
    t.accented(0xAA, 'a', accent::Variant);  // ª
    t.plain2(0xAB, 0x33, 0x05);  // «
    t.plain2(0xAC, 0x34, 0xAC);  // ¬
    t.plain2(0xAE, 0x34, 0xAD);  // ®
    t.plain2(0xAF, 0x2B, 0x13);  // ¯
    t.plain2(0xB0, 0x34, 0xAE);  // °
    t.plain2(0xB1, 0x33, 0x04);  // ±
    t.plain(0xB2, digit(2));     // ² sorts as 2
    t.plain(0xB3, digit(3));     // ³
    t.plain2(0xB4, 0x2B, 0x14);  // ´
    t.plain2(0xB5, 0x34, 0xAF);  // µ
    t.plain2(0xB6, 0x34, 0xB0);  // ¶
    t.plain2(0xB7, 0x34, 0xB1);  // ·
    t.plain2(0xB8, 0x2B, 0x15);  // ¸
    t.plain(0xB9, digit(1));     // ¹
    t.accented(0xBA, 'o', accent::Variant);  // º
    t.plain2(0xBB, 0x33, 0x07);  // »
    t.plain2(0xBC, 0x37, 0x12);  // ¼
    t.plain2(0xBD, 0x37, 0x16);  // ½
    t.plain2(0xBE, 0x37, 0x1A);  // ¾
    t.plain2(0xBF, 0x2B, 0x16);  // ¿
    t.plain2(0xD7, 0x33, 0x09);  // ×
    t.plain2(0xF7, 0x33, 0x0A);  // ÷

    // Latin-1 letters: capitals at 0xC0-0xDE, small letters 0x20 above.
    t.accentedPair(0xC0, 'a', accent::Grave);
    t.accentedPair(0xC1, 'a', accent::Acute);
    t.accentedPair(0xC2, 'a', accent::Circumflex);
    t.accentedPair(0xC3, 'a', accent::Tilde);
    t.accentedPair(0xC4, 'a', accent::Diaeresis);
    t.accentedPair(0xC5, 'a', accent::Ring);
    t.plain2(0xC6, letter('a'), letter('e'));  // Æ as "ae"
    t.plain2(0xE6, letter('a'), letter('e'));
    t.accentedPair(0xC7, 'c', accent::Cedilla);
    t.accentedPair(0xC8, 'e', accent::Grave);
    t.accentedPair(0xC9, 'e', accent::Acute);
    t.accentedPair(0xCA, 'e', accent::Circumflex);
    t.accentedPair(0xCB, 'e', accent::Diaeresis);
    t.accentedPair(0xCC, 'i', accent::Grave);
    t.accentedPair(0xCD, 'i', accent::Acute);
    t.accentedPair(0xCE, 'i', accent::Circumflex);
    t.accentedPair(0xCF, 'i', accent::Diaeresis);
    t.accentedPair(0xD0, 'd', accent::Eth);
    t.accentedPair(0xD1, 'n', accent::Tilde);
    t.accentedPair(0xD2, 'o', accent::Grave);
    t.accentedPair(0xD3, 'o', accent::Acute);
    t.accentedPair(0xD4, 'o', accent::Circumflex);
    t.accentedPair(0xD5, 'o', accent::Tilde);
    t.accentedPair(0xD6, 'o', accent::Diaeresis);
    t.accentedPair(0xD8, 'o', accent::StrokeO);
    t.accentedPair(0xD9, 'u', accent::Grave);
    t.accentedPair(0xDA, 'u', accent::Acute);
    t.accentedPair(0xDB, 'u', accent::Circumflex);
    t.accentedPair(0xDC, 'u', accent::Diaeresis);
    t.accentedPair(0xDD, 'y', accent::Acute);
    t.plain2(0xDE, letter('t'), letter('h'));  // Þ as "th"
    t.plain2(0xFE, letter('t'), letter('h'));
    t.plain2(0xDF, letter('s'), letter('s'));  // ß as "ss"
    t.accented(0xFF, 'y', accent::Diaeresis);
    return t;
}

const Table& table() {
    static const Table t = buildTable();
    return t;
}

struct WideCode {
    char16_t ch;
    CharCode code;
};

// Characters beyond Latin-1 whose codes we hold, sorted by character.
//
// Windows-1252 puts 27 characters at 0x80-0x9F that Latin-1 lacks; users paste them from word
// processors. No Access-built index among our test files holds them, so their codes are the
// ones Jackcess lists for Access's General order (index_codes_ext_genleg.txt, recorded there
// from index entries Access wrote for every character of the BMP), restated here by kind:
// letters reuse the Latin letter codes and the accent codes above, quotes and symbols go
// after the ASCII ones of their group, and the dashes are left out of the inline part like
// the hyphen.
//
// The others were each read from the keys Access 2003 wrote for a text index of Greek,
// Cyrillic and Japanese words (Jackcess's testUnicodeCompV2003.mdb): the letters, the
// polytonic Greek vowels Access leaves out of the key entirely, and the kanji (the kana of
// that entry take codes of another kind, not modelled here). Characters not listed keep
// being refused: their codes could not be checked.
constexpr WideCode kWide[] = {
    {0x0152, plainCode(letter('o'), letter('e'))},    // Œ as "oe"
    {0x0153, plainCode(letter('o'), letter('e'))},    // œ
    {0x0160, accentedCode(letter('s'), accent::Caron)},  // Š
    {0x0161, accentedCode(letter('s'), accent::Caron)},  // š
    {0x0178, accentedCode(letter('y'), accent::Diaeresis)},  // Ÿ
    {0x017D, accentedCode(letter('z'), accent::Caron)},  // Ž
    {0x017E, accentedCode(letter('z'), accent::Caron)},  // ž
    {0x0192, accentedCode(letter('f'), accent::Hook)},   // ƒ
    {0x02C6, accentedCode2(0x2B, 0x02, accent::Variant)},  // ˆ, after ^
    {0x02DC, plainCode(0x2B, 0x1C)},                  // ˜
    {0x039A, plainCode(0x79, 0x15)},                  // Κ
    {0x03B1, plainCode(0x79, 0x0C)},                  // α
    {0x03B3, plainCode(0x79, 0x0E)},                  // γ
    {0x03BB, plainCode(0x79, 0x16)},                  // λ
    {0x03C0, plainCode(0x79, 0x1B)},                  // π
    {0x03C4, plainCode(0x79, 0x1E)},                  // τ
    {0x03C9, plainCode(0x79, 0x23)},                  // ω
    {0x03F0, accentedCode2(0x79, 0x15, accent::Variant)},  // ϰ, a form of κ
    {0x041C, plainCode(0x79, 0x43)},                  // М
    {0x0438, plainCode(0x79, 0x3B)},                  // и
    {0x0440, plainCode(0x79, 0x48)},                  // р
    {0x1F10, ignoredCode()},                          // ἐ
    {0x1F76, ignoredCode()},                          // ὶ
    {0x1F79, ignoredCode()},                          // ό
    {0x1F7B, ignoredCode()},                          // ύ
    {0x1F7C, ignoredCode()},                          // ὼ
    {0x2013, hiddenCode(0x89)},                       // – en dash
    {0x2014, hiddenCode(0x8B)},                       // — em dash
    {0x2018, plainCode(0x2B, 0x37)},                  // ‘
    {0x2019, plainCode(0x2B, 0x38)},                  // ’
    {0x201A, plainCode(0x2B, 0x39)},                  // ‚
    {0x201C, plainCode(0x2B, 0x3B)},                  // “
    {0x201D, plainCode(0x2B, 0x3C)},                  // ”
    {0x201E, plainCode(0x2B, 0x3D)},                  // „
    {0x2020, plainCode(0x34, 0xB3)},                  // †
    {0x2021, plainCode(0x34, 0xB4)},                  // ‡
    {0x2022, plainCode(0x34, 0xB5)},                  // •
    {0x2026, plainCode(0x34, 0xB9)},                  // …
    {0x2030, plainCode(0x34, 0xBA)},                  // ‰
    {0x2039, plainCode(0x2B, 0x46)},                  // ‹
    {0x203A, plainCode(0x2B, 0x47)},                  // ›
    {0x20AC, plainCode(0x35, 0xA1)},                  // €
    {0x2122, plainCode(0x6E, 0x04)},                  // ™, after the letter t
    {0x4EA4, plainCode(0x9F, 0xBE)},                  // 交
    {0x4EEE, plainCode(0xA0, 0x0D)},                  // 仮
    {0x540D, plainCode(0xA5, 0x47)},                  // 名
    {0x5B57, plainCode(0xAC, 0xAC)},                  // 字
    {0x6587, plainCode(0xB6, 0xF6)},                  // 文
    {0x6F22, plainCode(0xC0, 0xB6)},                  // 漢
};

constexpr bool sortedByCharacter() {
    for (std::size_t i = 1; i < std::size(kWide); ++i)
        if (!(kWide[i - 1].ch < kWide[i].ch)) return false;
    return kWide[0].ch > 0xFF;
}
static_assert(sortedByCharacter(), "kWide must be sorted, beyond Latin-1, without repeats");

const CharCode* codeOf(char16_t ch) {
    if (ch <= 0xFF) {
        const CharCode& c = table().codes[ch];
        return c.kind == Kind::Unknown ? nullptr : &c;
    }
    const auto* end = std::end(kWide);
    const auto* it = std::lower_bound(std::begin(kWide), end, ch,
                                      [](const WideCode& w, char16_t c) { return w.ch < c; });
    return (it != end && it->ch == ch) ? &it->code : nullptr;
}

constexpr std::uint8_t kEndInline = 0x01;
constexpr std::uint8_t kEndKey = 0x00;
constexpr std::uint8_t kNoAccent = 0x02;     // accent slot of a letter without one
constexpr std::uint8_t kHiddenMark = 0x06;   // between a hidden character's position and code

std::u16string_view indexedPart(std::u16string_view text) {
    if (text.size() > kIndexedChars) text = text.substr(0, kIndexedChars);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

void appendAscending(std::vector<std::uint8_t>& out, std::u16string_view text) {
    text = indexedPart(text);
    std::vector<std::uint8_t> accents;  // one slot per character with inline codes
    std::vector<std::uint8_t> hidden;
    std::size_t inlineChars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const CharCode* c = codeOf(text[i]);
        if (!c) throw CollationError(text[i], i);
        switch (c->kind) {
        case Kind::Unknown:
        case Kind::Ignored:
            break;
        case Kind::Plain:
            out.insert(out.end(), c->bytes.begin(), c->bytes.begin() + c->length);
            ++inlineChars;
            break;
        case Kind::Accented:
            out.insert(out.end(), c->bytes.begin(), c->bytes.begin() + c->length);
            accents.resize(inlineChars, kNoAccent);
            accents.push_back(c->extra);
            ++inlineChars;
            break;
        case Kind::Hidden: {
            // Position counted in characters that have inline codes so far.
            const unsigned pos = 0x8000u | static_cast<unsigned>(7 + 4 * inlineChars);
            hidden.push_back(static_cast<std::uint8_t>(pos >> 8));
            hidden.push_back(static_cast<std::uint8_t>(pos & 0xFF));
            hidden.push_back(kHiddenMark);
            hidden.push_back(c->extra);
            break;
        }
        }
    }
    out.push_back(kEndInline);
    while (!accents.empty() && accents.back() <= kNoAccent) accents.pop_back();
    out.insert(out.end(), accents.begin(), accents.end());
    if (!hidden.empty()) {
        out.push_back(kEndInline);
        out.push_back(kEndInline);
        out.push_back(kEndInline);
        out.insert(out.end(), hidden.begin(), hidden.end());
    }
    out.push_back(kEndKey);
}

} // namespace

CollationError::CollationError(char16_t ch, std::size_t position)
    : std::runtime_error([&] {
          char buf[160];
          std::snprintf(buf, sizeof buf,
                        "no sort code known for character U+%04X at position %zu of the text",
                        static_cast<unsigned>(ch), position + 1);
          return std::string(buf);
      }()),
      ch_(ch), position_(position) {}

bool isSupported(char16_t ch) { return codeOf(ch) != nullptr; }

std::optional<std::size_t> firstUnsupported(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!isSupported(text[i])) return i;
    return std::nullopt;
}

std::vector<std::uint8_t> sortKey(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() + 4);
    appendAscending(out, text);
    return out;
}

std::vector<std::uint8_t> sortKeyDescending(std::u16string_view text) {
    std::vector<std::uint8_t> out = sortKey(text);
    for (auto& b : out) b = static_cast<std::uint8_t>(~b);
    out.push_back(kEndKey);
    return out;
}

int compare(std::u16string_view a, std::u16string_view b) {
    const auto ka = sortKey(a);
    const auto kb = sortKey(b);
    const auto r = std::lexicographical_compare_three_way(ka.begin(), ka.end(), kb.begin(), kb.end());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compareNullable(const std::optional<std::u16string_view>& a,
                    const std::optional<std::u16string_view>& b) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    return compare(*a, *b);
}

} // namespace jet::collation
