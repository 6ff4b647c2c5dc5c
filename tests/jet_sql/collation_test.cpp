// Access "General" text order: keys and ordering.
#include <gtest/gtest.h>

#include <jet/collation.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using jet::collation::CollationError;
using Bytes = std::vector<std::uint8_t>;

// One table row holds a label that names the failing case, the text, and the exact bytes sortKey
// must return.
struct KeyCase {
    const char* what;
    std::u16string text;
    Bytes key;
};

// Parameterized on KeyCase, so that each INSTANTIATE_TEST_SUITE_P below adds its rows to this one
// check.
class CollationKeys : public ::testing::TestWithParam<KeyCase> {};

// Keys are compared whole: every inline byte, the 01 that ends the inline part, any extra codes
// and the final 00 must all match.
TEST_P(CollationKeys, MatchesTheKeyAccessStores)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(jet::collation::sortKey(c.text), c.key) << c.what;
}

// In these rows the shortest key, for empty text, is 01 00. Case, trailing blanks and NUL add
// nothing, while an inner blank gets one inline byte and a tab two.
INSTANTIATE_TEST_SUITE_P(
    Access, CollationKeys,
    ::testing::Values(
        // Known from real Access keys.
        KeyCase{"letters", u"abcdefg", {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x01, 0x00}},
        KeyCase{"case does not show", u"ABCdefG", {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x01, 0x00}},
        KeyCase{"empty", u"", {0x01, 0x00}}, KeyCase{"trailing blanks dropped", u"ab  ", {0x4A, 0x4C, 0x01, 0x00}},
        KeyCase{"inner blank kept", u"a b", {0x4A, 0x07, 0x4C, 0x01, 0x00}},
        KeyCase{"digits", u"09", {0x36, 0x48, 0x01, 0x00}},
        // Accents: base letter inline, accent codes after 0x01, 0x02 for letters without one.
        KeyCase{"grave at the end", u"città", {0x4D, 0x59, 0x6D, 0x6D, 0x4A, 0x01, 0x02, 0x02, 0x02, 0x02, 0x0F, 0x00}},
        KeyCase{"acute first", u"é", {0x51, 0x01, 0x0E, 0x00}},
        KeyCase{"accent then plain letters", u"Èra", {0x51, 0x69, 0x4A, 0x01, 0x0F, 0x00}},
        KeyCase{"two-letter expansions", u"Æß", {0x4A, 0x51, 0x6B, 0x6B, 0x01, 0x00}},
        // Apostrophe and hyphen leave the inline part; their place goes after 01 01 01.
        KeyCase{"apostrophe", u"l'a", {0x5E, 0x4A, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x80, 0x00}},
        KeyCase{"hyphen first", u"-a", {0x4A, 0x01, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06, 0x82, 0x00}},
        KeyCase{"accent and apostrophe",
                u"d'è",
                {0x4F, 0x51, 0x01, 0x02, 0x0F, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x80, 0x00}},
        KeyCase{"nul is ignored", std::u16string(u"a\0b", 3), {0x4A, 0x4C, 0x01, 0x00}},
        KeyCase{"tab", u"a\tb", {0x4A, 0x08, 0x03, 0x4C, 0x01, 0x00}}));

// Each byte of the ascending key is subtracted from 0xFF and a 00 is appended. For 'ab', 4A 4C 01
// 00 gives 0xFF - 0x4A = 0xB5 and 0xFF - 0x4C = 0xB3, then FE FF and the closing 00.
TEST(Collation, DescendingInvertsTheKeyAndEndsWithZero)
{
    EXPECT_EQ(jet::collation::sortKeyDescending(u"ab"), (Bytes{0xB5, 0xB3, 0xFE, 0xFF, 0x00}));
}

// 300 'a' give the same key as their first 255. Each 'a' is one inline byte, so the key is 255 + 2
// = 257 bytes including the closing 01 00.
TEST(Collation, IndexesKeepOnly255Characters)
{
    const std::u16string longText(300, u'a');
    EXPECT_EQ(jet::collation::sortKey(longText), jet::collation::sortKey(longText.substr(0, 255)));
    EXPECT_EQ(jet::collation::sortKey(longText).size(), 257u);
}

// A lone half, high or low, makes sortKey throw CollationError. In 'ab' + low + high the low half
// comes first and is lone, so its index, 2, is the one reported.
TEST(Collation, OnlyLoneSurrogateHalvesAreRefusedAndTheMessageNamesThem)
{
    // Every code unit of the BMP has its code; a surrogate half has one only in a pair.
    const char16_t high = 0xD840, low = 0xDC0B;
    for (const std::u16string& s :
         {std::u16string(u"prezzo ") + high, std::u16string(1, low) + u"x", std::u16string(u"ab") + low + high}) {
        try {
            (void)jet::collation::sortKey(s);
            ADD_FAILURE() << "no error";
        } catch (const CollationError& e) {
            // The error's character must be the code unit at the index firstUnsupported returns
            // for the same text.
            EXPECT_EQ(e.character(), s[*jet::collation::firstUnsupported(s)]);
            // The message shows the half as a U+D... code, never as a '?' replacement.
            const std::string what = e.what();
            EXPECT_NE(what.find("U+D"), std::string::npos) << what;
            EXPECT_EQ(what.find('?'), std::string::npos) << what;
        }
        // Ordering never fails on a stored value.
        EXPECT_NO_THROW((void)jet::collation::compare(u"a", s));
        // orderKey and compare, unlike sortKey, must accept the same text without throwing.
        EXPECT_NO_THROW((void)jet::collation::orderKey(s));
    }
    // A high half followed by its low half, here U+2000B, is supported, so firstUnsupported
    // returns nothing.
    EXPECT_FALSE(jet::collation::firstUnsupported(std::u16string{u"\U0002000B ok"}));
    // A printable character is quoted together with its code, while a surrogate half is shown by
    // its code alone.
    EXPECT_EQ(jet::collation::describe(u'\u0107'), "'\u0107' (U+0107)");
    EXPECT_EQ(jet::collation::describe(high), "U+D840");
}

TEST(Collation, EveryLatin1CharacterHasACode)
{
    // char16_t reaches 0x100 without wrapping, so the loop stops after checking every unit from 0
    // to 0xFF, control characters included.
    for (char16_t c = 0; c <= 0xFF; ++c)
        EXPECT_TRUE(jet::collation::isSupported(c)) << static_cast<int>(c);
}

// A u16string_view built from a literal stops at the terminator, so exactly the listed characters
// are checked.
TEST(Collation, EveryWindows1252CharacterHasACode)
{
    // What users type and paste from word processors: the 27 characters Windows-1252 puts
    // at 0x80-0x9F besides Latin-1.
    for (const char16_t c : std::u16string_view(u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"))
        EXPECT_TRUE(jet::collation::isSupported(c)) << static_cast<int>(c);
}

// Unlike the ASCII apostrophe, the typographic apostrophe and the quotes stay inline. The en and
// em dashes leave the inline part as the hyphen does, and the caron counts as an accent code.
INSTANTIATE_TEST_SUITE_P(
    Windows1252, CollationKeys,
    ::testing::Values(KeyCase{"typographic apostrophe stays inline", u"l’a", {0x5E, 0x2B, 0x38, 0x4A, 0x01, 0x00}},
                      KeyCase{"quotes", u"“a”", {0x2B, 0x3B, 0x4A, 0x2B, 0x3C, 0x01, 0x00}},
                      KeyCase{"euro", u"5 €", {0x40, 0x07, 0x35, 0xA1, 0x01, 0x00}},
                      KeyCase{"caron is an accent", u"Šž", {0x6B, 0x78, 0x01, 0x14, 0x14, 0x00}},
                      KeyCase{"oe ligature as two letters", u"Œuvre", {0x64, 0x51, 0x6F, 0x71, 0x69, 0x51, 0x01, 0x00}},
                      KeyCase{"dash left out like the hyphen",
                              u"a–b",
                              {0x4A, 0x4C, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x89, 0x00}},
                      KeyCase{"ellipsis and trade mark", u"…™", {0x34, 0xB9, 0x6E, 0x04, 0x01, 0x00}},
                      KeyCase{"Y diaeresis, em dash after the accents, oe ligature",
                              u"Ÿvonne—œ",
                              {0x76, 0x71, 0x64, 0x62, 0x62, 0x51, 0x64, 0x51, 0x01, 0x13, 0x01, 0x01, 0x01, 0x80, 0x1F,
                               0x06, 0x8B, 0x00}}));

// Keys Access 2003 wrote into a text index (Jackcess's testUnicodeCompV2003.mdb), byte for byte.
INSTANTIATE_TEST_SUITE_P(
    AccessBeyondLatin1, CollationKeys,
    ::testing::Values(
        KeyCase{"Cyrillic", u"Мир", {0x79, 0x43, 0x79, 0x3B, 0x79, 0x48, 0x01, 0x00}},
        KeyCase{"Greek, polytonic vowels ignored",
                // ϰαὶ τότ' ἐγὼ Κύϰλωπα, with the fixture's polytonic code points
                u"\u03F0\u03B1\u1F76 \u03C4\u1F79\u03C4' \u1F10\u03B3\u1F7C \u039A\u1F7B\u03F0\u03BB\u03C9\u03C0\u03B1",
                {0x79, 0x15, 0x79, 0x0C, 0x07, 0x79, 0x1E, 0x79, 0x1E, 0x07, 0x79, 0x0E, 0x07, 0x79, 0x15,
                 0x79, 0x15, 0x79, 0x16, 0x79, 0x23, 0x79, 0x1B, 0x79, 0x0C, 0x01, 0x03, 0x02, 0x02, 0x02,
                 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01, 0x01, 0x80, 0x1B, 0x06, 0x80, 0x00}},
        // The inline codes of "漢字仮名交じり文" as Access wrote them, without the kana.
        KeyCase{"kanji",
                u"漢字仮名交文",
                {0xC0, 0xB6, 0xAC, 0xAC, 0xA0, 0x0D, 0xA5, 0x47, 0x9F, 0xBE, 0xB6, 0xF6, 0x01, 0x00}},
        // The whole entry, kana with their voiced mark and the kana tail.
        KeyCase{"kanji and kana",
                u"漢字仮名交じり文",
                {0xC0, 0xB6, 0xAC, 0xAC, 0xA0, 0x0D, 0xA5, 0x47, 0x9F, 0xBE, 0x7F, 0x13, 0x7F, 0x43, 0xB6, 0xF6,
                 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}}));

// Names from every script an archive meets, against Access's General order as its public code
// tables give it (an independent engine computed the expected bytes).
INSTANTIATE_TEST_SUITE_P(
    Scripts, CollationKeys,
    ::testing::Values(
        KeyCase{"Croatian: caron and acute are extra codes",
                u"Šimić",
                {0x6B, 0x59, 0x60, 0x59, 0x4D, 0x01, 0x14, 0x02, 0x02, 0x02, 0x0E, 0x00}},
        KeyCase{"Polish: Ł is a letter of its own, no extra code",
                u"Łukasz",
                {0x5E, 0x6F, 0x5C, 0x4A, 0x6B, 0x78, 0x01, 0x1F, 0x00}},
        KeyCase{"Romanian: S with comma below unknown to Access 2000, left out",
                u"Ștefănescu",
                {0x6D, 0x51, 0x53, 0x4A, 0x62, 0x51, 0x6B, 0x4D, 0x6F, 0x01, 0x02, 0x02, 0x02, 0x15, 0x00}},
        KeyCase{"Czech", u"Dvořák", {0x4F, 0x71, 0x64, 0x69, 0x4A, 0x5C, 0x01, 0x02, 0x02, 0x02, 0x14, 0x0E, 0x00}},
        KeyCase{"Hungarian double acute", u"Erdős", {0x51, 0x69, 0x4F, 0x64, 0x6B, 0x01, 0x02, 0x02, 0x02, 0x1D, 0x00}},
        KeyCase{"Serbian Đ",
                u"Đorđević",
                {0x4F, 0x64, 0x69, 0x4F, 0x51, 0x71, 0x59, 0x4D, 0x01, 0x1E, 0x02, 0x02, 0x1E, 0x02, 0x02, 0x02, 0x0E,
                 0x00}},
        KeyCase{"Vietnamese stacked accents",
                u"Nguyễn",
                {0x62, 0x55, 0x6F, 0x76, 0x51, 0x62, 0x01, 0x02, 0x02, 0x02, 0x02, 0x29, 0x00}},
        KeyCase{"Greek tonos",
                u"Ωμέγα",
                {0x79, 0x23, 0x79, 0x17, 0x79, 0x10, 0x79, 0x0E, 0x79, 0x0C, 0x01, 0x02, 0x02, 0x05, 0x00}},
        KeyCase{"Cyrillic",
                u"Иванов",
                {0x79, 0x3B, 0x79, 0x31, 0x79, 0x2F, 0x79, 0x44, 0x79, 0x46, 0x79, 0x31, 0x01, 0x00}},
        KeyCase{"Hebrew", u"כהן", {0x79, 0x9E, 0x79, 0x98, 0x79, 0xA1, 0x01, 0x00}},
        KeyCase{"Arabic: width codes for every letter",
                u"محمد",
                {0x79, 0xC6, 0x79, 0xB2, 0x79, 0xC6, 0x79, 0xB4, 0x01, 0x08, 0x08, 0x08, 0x08, 0x00}},
        KeyCase{"Chinese", u"王小明", {0xC5, 0x2D, 0xAD, 0x6A, 0xB7, 0x81, 0x01, 0x00}},
        KeyCase{"Hangul", u"김민준", {0x83, 0x47, 0x91, 0x49, 0x9E, 0xF0, 0x01, 0x00}},
        KeyCase{"katakana: plain kana marks are dropped, the tail stays",
                u"カタカナ",
                {0x7F, 0x0A, 0x7F, 0x1A, 0x7F, 0x0A, 0x7F, 0x22, 0x01, 0x01, 0x01, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}},
        KeyCase{"small and large kana: three marks per byte",
                u"ぁあぃいァア",
                {0x7F, 0x02, 0x7F, 0x02, 0x7F, 0x03, 0x7F, 0x03, 0x7F, 0x02, 0x7F, 0x02,
                 0x01, 0x01, 0x01, 0xAE, 0xB8, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0x00}},
        KeyCase{"kana then a hyphen",
                u"ァ-x",
                {0x7F, 0x02, 0x75, 0x01, 0x01, 0x01, 0xA0, 0xFF, 0x02, 0x80, 0xFF, 0x80, 0xFF, 0x01, 0x80, 0x0B, 0x06,
                 0x82, 0x00}},
        KeyCase{"ligature ĳ as ij", u"ĳssel", {0x59, 0x5B, 0x6B, 0x6B, 0x51, 0x5E, 0x01, 0x00}},
        KeyCase{"full-width letters as plain ones", u"ＡＢＣ", {0x4A, 0x4C, 0x4D, 0x01, 0x00}},
        KeyCase{"zero-width space", u"a\u200Bb", {0x4A, 0x08, 0x13, 0x4C, 0x01, 0x00}},
        KeyCase{"a character beyond the BMP: its surrogate pair",
                u"\U0002000B",
                {0xB0, 0x42, 0xB5, 0x05, 0x01, 0x3F, 0x3F, 0x00}},
        KeyCase{"combining cedilla adds to the letter's extra code",
                u"a\u0327-b",
                {0x4A, 0x4C, 0x01, 0x1C, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x82, 0x00}},
        KeyCase{"combining cedilla first",
                u"\u0327a-b",
                {0x4A, 0x4C, 0x01, 0x1A, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x82, 0x00}},
        KeyCase{"two extra bytes move a hyphen's position",
                u"\u01C4-a",
                {0x4F, 0x78, 0x4A, 0x01, 0x02, 0x14, 0x01, 0x01, 0x01, 0x80, 0x0F, 0x06, 0x82, 0x00}}));

// Sorting the reversed list must restore it. Because stable_sort keeps equal keys in their
// reversed order, the check only passes if each name compares strictly less than the next.
TEST(Collation, NamesFromEveryScriptOrderAsAccessOrdersThem)
{
    // Expected: the order of Access's keys.
    const std::vector<std::u16string> expected = {
        u"3 Ω",      u"Dordevic",   u"Đorđević", u"Dvorak",     u"Dvořák", u"Erdos",  u"Erdös",  u"Erdős",
        u"ĳssel",    u"Lucca",      u"Lukas",    u"Łukasz",     u"Nguyen", u"Nguyễn", u"Simić",  u"Šimić",
        u"Simon",    u"Stefanescu", u"Stefani",  u"Ștefănescu", u"Zoë",    u"Zürich", u"Αλέξης", u"Παπαδόπουλος",
        u"Ωμέγα",    u"Андреев",    u"Иванов",   u"Яковлев",    u"אברהם",  u"כהן",    u"أحمد",   u"محمد",
        u"カタカナ", u"ひらがな",   u"김민준",   u"이서연",     u"李",     u"王小明",
    };
    std::vector<std::u16string> shuffled(expected.rbegin(), expected.rend());
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [](const auto& a, const auto& b) { return jet::collation::compare(a, b) < 0; });
    EXPECT_EQ(shuffled, expected);
    // Ligatures expand and case never shows: these are one key each.
    EXPECT_EQ(jet::collation::compare(u"IJssel", u"ĳssel"), 0);
    EXPECT_EQ(jet::collation::compare(u"Œuvre", u"oeuvre"), 0);
    EXPECT_EQ(jet::collation::compare(u"Žaba", u"žaba"), 0);
}

// Letters decide across the whole word before accents or left-out marks are looked at. Citta and
// città tie on letters, and the accent puts città second; coop and co-op tie the same way, and the
// hyphen's position puts co-op second.
TEST(Collation, ItalianWordsSortLetterFirstThenAccentsCaseIgnored)
{
    // Expected order as Access gives it: letters decide first; an accent only breaks ties.
    const std::vector<std::u16string> expected = {
        u"",       u"1 Gennaio", u"10",    u"2",          u"àbaco",
        u"Abete",  u"Citta",     u"città", u"CITTÀ ALTA", u"Città di Castello",
        u"coop",   u"co-op",     u"cosi'", u"Così",       u"D'Angelo",
        u"Dante",  u"dell'Erba", u"e'",    u"è",          u"perche'",
        u"Perché", u"Zoe",       u"Zoë",
    };
    // '1 Gennaio' sorts before '10' because the inner blank's inline byte, 0x07 in the 'inner
    // blank kept' row, is below the digit 0's 0x36.
    std::vector<std::u16string> shuffled(expected.rbegin(), expected.rend());
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [](const auto& a, const auto& b) { return jet::collation::compare(a, b) < 0; });
    EXPECT_EQ(shuffled, expected);

    // ROMA and roma tie completely, while Roma sorts below Romà only because of Romà's accent
    // code.
    EXPECT_EQ(jet::collation::compare(u"ROMA", u"roma"), 0);
    EXPECT_LT(jet::collation::compare(u"Roma", u"Romà"), 0);
    // Romà's letters R, o, m, a are a prefix of Romano's, so the letters place it first before its
    // accent is considered.
    EXPECT_LT(jet::collation::compare(u"Romà", u"Romano"), 0); // the letters decide before the accent
}

// A null value sorts before every text, the empty one included, and two nulls compare equal.
TEST(Collation, NullsComeFirst)
{
    using jet::collation::compareNullable;
    EXPECT_LT(compareNullable(std::nullopt, std::u16string_view(u"")), 0);
    EXPECT_GT(compareNullable(std::u16string_view(u"a"), std::nullopt), 0);
    EXPECT_EQ(compareNullable(std::nullopt, std::nullopt), 0);
}

} // namespace
