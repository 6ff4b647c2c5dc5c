// The JSON Lines written straight from the stored rows must be byte for byte the text the decoded
// values give (appendJson of each value, in the keys' order): every column type, nulls after
// values, text that needs escapes, Latin-1, characters beyond it, dates at the edges of the day
// and of Access's range, long memos, and text switching between one-byte and two-byte runs.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/value_text.h>
#include <jet/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "jet_test_util.h"
#include "write_helpers.h"

namespace {

using jet::ColumnType;
using jet::FieldValue;
using jet::Value;

// The table's rows as the cursor's values written as JSON Lines.
std::string linesFromValues(jet::Table& table)
{
    std::string out;
    jet::RowCursor c = table.scan();
    bool has = false;
    jet::Status st;
    while ((st = c.next(&has)) && has) {
        out += '{';
        for (std::size_t i = 0; i < c.values().size(); ++i) {
            if (i)
                out += ',';
            jet::appendJsonString(out, table.definition().columns[i].name);
            out += ':';
            jet::appendJson(out, c.values()[i]);
        }
        out += "}\n";
    }
    EXPECT_TRUE(st.isOk()) << st.toString();
    return out;
}

std::string linesWritten(jet::Table& table, std::size_t* pieces = nullptr)
{
    std::string out;
    std::size_t n = 0;
    const jet::Status st = table.writeJsonLines([&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        EXPECT_EQ(piece.back(), '\n') << "a piece ends inside a line";
        out += piece;
        ++n;
    });
    EXPECT_TRUE(st.isOk()) << st.toString();
    if (pieces)
        *pieces = n;
    return out;
}

void expectSameLines(const std::string& path, const std::string& table, std::size_t expectedRows)
{
    auto db = jwtest::openRo(path);
    ASSERT_TRUE(db);
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable(table, &t).isOk());
    const std::string want = linesFromValues(*t);
    EXPECT_EQ(std::size_t(std::count(want.begin(), want.end(), '\n')), expectedRows);
    const std::string got = linesWritten(*t);
    if (got == want)
        return;
    // The first line that differs, rather than two walls of text.
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    const std::size_t lineStart = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
    ADD_FAILURE() << table << ": first difference at byte " << at
                  << "\n  values give: " << want.substr(lineStart, want.find('\n', at) - lineStart)
                  << "\n  written:     " << got.substr(lineStart, got.find('\n', at) - lineStart);
}

TEST(JsonLines, EveryKindOfValueAsTheValuesGiveIt)
{
    jwtest::Scratch s;
    const std::string path = s.path("json.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        jet::TableSpec t;
        t.name = "TUTTO";
        t.columns = {{"Id", ColumnType::Long},
                     {"Sì", ColumnType::Boolean},
                     {"B", ColumnType::Byte},
                     {"I", ColumnType::Integer},
                     {"Cur", ColumnType::Currency},
                     {"Sng", ColumnType::Single},
                     {"Dbl", ColumnType::Double},
                     {"Quando", ColumnType::DateTime},
                     {"G", ColumnType::Guid},
                     {"Num", ColumnType::Numeric},
                     {"Bin", ColumnType::Binary, 20},
                     {"Titolo \"q\"", ColumnType::Text, 255},
                     {"Largo", ColumnType::Text, 255, false, false, false},
                     {"Nota", ColumnType::Memo},
                     {"Ole", ColumnType::Ole}};
        t.columns[9].precision = 20;
        t.columns[9].scale = 4;
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        // Texts: plain, every escape, Latin-1, beyond Latin-1 (stored two bytes a character),
        // a pair of surrogates, long enough for the runs copied sixteen bytes at a time.
        const std::vector<std::u16string> texts = {
            u"",
            u"Documento numero 1 dell'archivio di prova, con un titolo di media lunghezza",
            u"virgolette \" e barra \\ dopo sedici caratteri \"\\\"\\",
            std::u16string(u"a\u0001b\u001fc\td\ne\rf\bg\fh") + std::u16string(u"\u0000i", 2) + u" fine",
            u"perché però città è più: àèéìòù ÀÈÉÌÒÙ ÿ ©®° «»",
            u"Ελληνικά и кириллица 日本語のテキスト",
            u"😀 emoji fuori dal piano di base 😀",
            std::u16string(200, u'x') + u"\u00e8",
        };
        const std::vector<double> dates = {
            0.0,         40000.5,       40000.999994, 40000.99999421296, 40000.999999, // rounding to the next day
            -1.25,       -657434.25,    2958465.999,  2958466.0,         -657435.5,    1e300,
            0.000005787, 45000.0000057, 36526.25,     40000.00390625,    -1.00390625, // 337.5 seconds into the day: the
                                                                                      // half second rounds up
        };
        std::vector<std::vector<FieldValue>> rows;
        for (int i = 0; i < 700; ++i) {
            std::vector<FieldValue> r = {{"Id", std::int64_t(i)}};
            // Every third row leaves the columns null, after rows that held values.
            if (i % 3 != 2) {
                jet::Guid g;
                for (std::size_t b = 0; b < 16; ++b)
                    g.bytes[b] = std::uint8_t(i * 7 + int(b));
                jet::Numeric n;
                n.negative = i % 2;
                n.magnitude[0] = std::uint32_t(i * 12345 + 1);
                n.precision = 20;
                n.scale = 4;
                r.push_back({"Sì", i % 2 == 0});
                r.push_back({"B", std::int64_t(i % 256)});
                r.push_back({"I", std::int64_t(i % 2 ? -32768 + i : 32767 - i)});
                r.push_back({"Cur", jet::Currency{std::int64_t(i) * 12345 - 4000000}});
                r.push_back({"Sng", Value(float(i) / 3.0f)});
                r.push_back({"Dbl", Value(i % 5 ? double(i) / 7.0 : -1e300)});
                r.push_back({"Quando", Value(jet::DateTime{dates[std::size_t(i) % dates.size()]})});
                r.push_back({"G", Value(g)});
                r.push_back({"Num", Value(n)});
                r.push_back({"Bin", Value(jet::Bytes(std::size_t(i % 20), std::uint8_t(i)))});
                r.push_back({"Titolo \"q\"", texts[std::size_t(i) % texts.size()]});
                r.push_back({"Largo", texts[std::size_t(i + 3) % texts.size()]});
                // Short memos stay in the row; long ones go to pages of their own.
                r.push_back({"Nota", i % 4 == 0 ? std::u16string(5000 + std::size_t(i), u'm') + u"è"
                                                : texts[std::size_t(i + 5) % texts.size()]});
                if (i % 50 == 0)
                    r.push_back({"Ole", Value(jet::Bytes(std::size_t(3000 + i), std::uint8_t(i)))});
            }
            rows.push_back(std::move(r));
        }
        ASSERT_TRUE(jet::insertRows(*db, t.name, rows).isOk());
        // A table of fixed columns only keeps no variable-column table in its rows.
        jet::TableSpec f;
        f.name = "FISSA";
        f.columns = {{"N", ColumnType::Long}, {"D", ColumnType::DateTime}, {"V", ColumnType::Boolean}};
        ASSERT_TRUE(jet::createTable(*db, f).isOk());
        std::vector<std::vector<FieldValue>> fixed;
        for (int i = 0; i < 300; ++i)
            fixed.push_back(i % 3 == 1 ? std::vector<FieldValue>{{"V", true}}
                                       : std::vector<FieldValue>{{"N", std::int64_t(i)},
                                                                 {"D", Value(jet::DateTime{39000.25 + i})}});
        ASSERT_TRUE(jet::insertRows(*db, f.name, fixed).isOk());
    }
    expectSameLines(path, "TUTTO", 700);
    expectSameLines(path, "FISSA", 300);
}

// Dates across Access's whole range, at every kind of time of day (whole seconds, halves, a
// hair before midnight), written from the stored bytes as the decoded values write them.
TEST(JsonLines, DatesAcrossTheWholeRange)
{
    jwtest::Scratch s;
    const std::string path = s.path("date.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    std::mt19937_64 rng(1712);
    std::uniform_real_distribution<double> anyDay(-657434.0, 2958465.99999);
    const double times[] = {0.0, 0.25, 0.5 / 86400, 1.5 / 86400, 86399.5 / 86400, 0.9999999, 0.00390625, 0.75};
    std::vector<std::vector<FieldValue>> rows;
    for (int i = 0; i < 6000; ++i) {
        double v = i % 2 ? anyDay(rng) : std::floor(anyDay(rng)) + times[std::size_t(i / 2) % std::size(times)];
        if (i % 7 == 0)
            v = double(i) * 493.0 + times[std::size_t(i) % std::size(times)]; // days 0 to ~2958000
        rows.push_back({{"N", std::int64_t(i)}, {"D", Value(jet::DateTime{v})}});
    }
    // The days around the ends of February and of the year in every century, where the
    // calendar's leap rules meet.
    for (int y = 100; y <= 9900; y += 100) {
        for (const char* md : {"-02-28", "-03-01", "-12-31"}) {
            char text[16];
            std::snprintf(text, sizeof text, "%04d%s", y, md);
            jet::DateTime d;
            ASSERT_TRUE(jet::parseDateTime(text, &d)) << text;
            for (const double step : {-1.0, 0.0, 1.0})
                rows.push_back({{"N", std::int64_t(rows.size())}, {"D", Value(jet::DateTime{d.days + step})}});
        }
    }
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        jet::TableSpec t;
        t.name = "DATE";
        t.columns = {{"N", ColumnType::Long}, {"D", ColumnType::DateTime}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        ASSERT_TRUE(jet::insertRows(*db, t.name, rows).isOk());
    }
    expectSameLines(path, "DATE", rows.size());
}

// Text stored as a one-byte run that switches to two-byte characters and back (as Access stores
// a text with a few characters beyond Latin-1): the switch may come inside the first sixteen
// bytes or after them.
TEST(JsonLines, TextSwitchingBetweenOneAndTwoByteRuns)
{
    jwtest::Scratch s;
    const std::string path = s.path("runs.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    const std::u16string early = u"AB" + std::u16string(30, u'k');
    const std::u16string late = u"CD" + std::u16string(30, u'k');
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        jet::TableSpec t;
        t.name = "RUNS";
        t.columns = {{"T", ColumnType::Text, 100}, {"M", ColumnType::Memo}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        ASSERT_TRUE(jet::insertRows(*db, t.name, {{{"T", early}, {"M", late}}, {{"T", late}, {"M", early}}}).isOk());
    }
    // In the stored one-byte run, a zero byte, a two-byte character and a zero byte back replace
    // four characters: "AB" + "kk" + 0 + U+03E8 + 0 + ...
    std::vector<std::uint8_t> image = jettest::readFile(path);
    int patched = 0;
    for (const char* lead : {"AB", "CD"}) {
        for (std::size_t at = 0; at + 34 <= image.size(); ++at) {
            if (image[at] != 0xFF || image[at + 1] != 0xFE || image[at + 2] != std::uint8_t(lead[0]) ||
                image[at + 3] != std::uint8_t(lead[1]) || image[at + 4] != 'k')
                continue;
            const std::size_t k = std::string(lead) == "AB" ? 6 : 22; // where the switch goes
            const std::uint8_t run[] = {0x00, 0xE8, 0x03, 0x00};
            std::memcpy(image.data() + at + k, run, sizeof run);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 4) << "the stored texts were not found";
    jettest::writeFile(path, image);
    expectSameLines(path, "RUNS", 2);
    // And the text is what the switch says.
    auto db = jwtest::openRo(path);
    ASSERT_TRUE(db);
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable("RUNS", &t).isOk());
    const std::string got = linesWritten(*t);
    EXPECT_NE(got.find("\"T\":\"ABkk\xCF\xA8kkkk"), std::string::npos) << got;
}

// Large tables go out in several pieces of whole lines, none of them empty.
TEST(JsonLines, ManyRowsGoOutInPiecesOfWholeLines)
{
    jwtest::Scratch s;
    const std::string path = s.path("pieces.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        jet::TableSpec t;
        t.name = "MOLTE";
        t.columns = {{"N", ColumnType::Long}, {"T", ColumnType::Text, 255}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        std::vector<std::vector<FieldValue>> rows;
        for (int i = 0; i < 6000; ++i)
            rows.push_back(
                {{"N", std::int64_t(i)}, {"T", std::u16string(std::size_t(i % 200), u'a' + char16_t(i % 26))}});
        ASSERT_TRUE(jet::insertRows(*db, t.name, rows).isOk());
    }
    auto db = jwtest::openRo(path);
    ASSERT_TRUE(db);
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable("MOLTE", &t).isOk());
    std::size_t pieces = 0;
    EXPECT_EQ(linesWritten(*t, &pieces), linesFromValues(*t));
    EXPECT_GT(pieces, 1u);
}

} // namespace
