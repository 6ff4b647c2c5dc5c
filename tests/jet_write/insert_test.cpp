// Adding rows to copies of real Access files: values read back exactly by our reader and by the
// independent readers, every index still matching its rows, refusals leaving the file untouched.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include <algorithm>

#include <random>

#include "test_paths.h"
#include "write_helpers.h"

namespace {

using jet::FieldValue;
using jet::Value;

// Opens the table on a connection the caller already holds and reads every row in storage order. A
// failure is recorded as a non-fatal expectation, so the test goes on with whatever rows were
// read, which is none if the table did not open. Because it takes a live connection, it can read
// through either of two connections that are open at once.
std::vector<std::vector<Value>> readAll(jet::Database& db, const std::string& table)
{
    std::unique_ptr<jet::Table> t;
    EXPECT_TRUE(db.openTable(table, &t).isOk());
    std::vector<std::vector<Value>> rows;
    if (t) {
        EXPECT_TRUE(t->readAll(&rows).isOk());
    }
    return rows;
}

// Opens a new read-write connection for each call and lets it go on return, so each row is written
// out and the file is closed before the caller looks at its bytes or inserts again. If the open
// fails, it returns an I/O error and nothing is attempted.
jet::Status insert(const std::string& path, const std::string& table, const std::vector<FieldValue>& values,
                   jet::InsertResult* result = nullptr)
{
    auto db = jwtest::openRw(path);
    if (!db)
        return jet::Status::ioError("open");
    return jet::insertRow(*db, table, values, result);
}

// The oracle script compares jetdb's reading of every file in the folder with the other reader's.

TEST(Insert, EveryFixedAndTextKindReadsBackExactly)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    const std::vector<std::vector<FieldValue>> rows = {
        {{"A", std::u16string(u"perché però")},
         {"B", std::u16string(u"Città di Castello")},
         {"C", std::int64_t(255)},
         {"D", std::int64_t(-32768)},
         {"E", std::int64_t(2147483647)},
         {"F", 3.141592653589793},
         {"G", jet::DateTime{40000.5}},
         {"H", jet::Currency{-12345678}},
         {"I", true}},
        // D is set null explicitly: left out, it would take its DefaultValue 0.
        {{"A", std::u16string(u"x")}, {"B", Value()}, {"C", std::int64_t(0)}, {"D", Value()}, {"I", false}},
        {{"A", std::u16string(1, char16_t{0xD800})}, {"B", std::u16string(u"\u65E5\u672C")}, {"F", -0.0}},
        {{"A", std::u16string(u"zz")},
         {"B", std::u16string(50, u'\u00E8')},
         {"E", std::int64_t(-2147483647 - 1)},
         {"H", std::int64_t(7)},
         {"F", std::int64_t(12)}},
    };
    // A lone surrogate half, the one character without a sort code, is refused before anything
    // is written.
    for (const auto& r : rows) {
        // Each row is inserted through its own connection; the row whose first value is the lone
        // surrogate 0xD800 must come back Unsupported, and it is skipped before the success
        // assert.
        const jet::Status st = insert(path, "Table1", r);
        if (std::holds_alternative<std::u16string>(r[0].value) &&
            std::get<std::u16string>(r[0].value) == std::u16string(1, char16_t{0xD800})) {
            EXPECT_EQ(st.code(), jet::Status::Code::Unsupported) << st.toString();
            continue;
        }
        ASSERT_TRUE(st.isOk()) << st.toString();
    }
    auto db = jwtest::openRo(path);
    const auto all = readAll(*db, "Table1");
    // Four rows are tried and one is refused, so three are added; five rows read back means the
    // fixture held two, and they come first, which puts the first inserted row at index 2.
    ASSERT_EQ(all.size(), 5u);
    const auto& first = all[2];
    EXPECT_EQ(first[0], Value(std::u16string(u"perché però")));
    EXPECT_EQ(first[1], Value(std::u16string(u"Città di Castello")));
    EXPECT_EQ(first[2], Value(std::int64_t(255)));
    EXPECT_EQ(first[3], Value(std::int64_t(-32768)));
    EXPECT_EQ(first[4], Value(std::int64_t(2147483647)));
    EXPECT_EQ(first[5], Value(3.141592653589793));
    EXPECT_EQ(first[6], Value(jet::DateTime{40000.5}));
    EXPECT_EQ(first[7], Value(jet::Currency{-12345678}));
    EXPECT_EQ(first[8], Value(true));
    const auto& second = all[3];
    // B and D were given explicit nulls and must read back null rather than empty or zero.
    EXPECT_TRUE(jet::isNull(second[1]));
    EXPECT_TRUE(jet::isNull(second[3]));
    EXPECT_EQ(second[8], Value(false));
    const auto& last = all[4];
    EXPECT_EQ(last[1], Value(std::u16string(50, u'\u00E8')));
    EXPECT_EQ(last[4], Value(std::int64_t(-2147483647 - 1)));
    // H was given the plain integer 7 and reads back as the currency 70000, whole units scaled by
    // ten thousand; F was given the integer 12 and reads back as the double 12.0.
    EXPECT_EQ(last[7], Value(jet::Currency{70000}));
    EXPECT_EQ(last[5], Value(12.0));
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

TEST(Insert, AutonumberIsAssignedAndReturned)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    std::vector<std::int64_t> given;
    for (int i = 0; i < 3; ++i) {
        jet::InsertResult r;
        // Column b is the only value given, and the test requires the writer to report the
        // autonumber it assigned.
        ASSERT_TRUE(insert(path, "Table3", {{"b", std::u16string(u"riga")}}, &r).isOk());
        ASSERT_TRUE(r.autoNumber.has_value());
        given.push_back(*r.autoNumber);
    }
    // Each insert uses a separate connection, so consecutive numbers show the counter is kept in
    // the file and not just in memory.
    EXPECT_EQ(given[1], given[0] + 1);
    EXPECT_EQ(given[2], given[0] + 2);
    auto db = jwtest::openRo(path);
    const auto rows = readAll(*db, "Table3");
    // Exactly three rows after three inserts means Table3 starts empty, and storage order matches
    // insertion order.
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i][0], Value(given[i]));
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition("Table3", &def).isOk());
    EXPECT_EQ(def.rowCount, 3u);
    // The stored counter must equal the last number handed out, not the next one to be handed out.
    EXPECT_EQ(std::int64_t(def.nextAutoNumber), given[2]);
    EXPECT_EQ(jwtest::checkText(path), "");
}

TEST(Insert, LongValuesInlineOnePageAndChained)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("test2V2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture test2V2000.mdb not found";
    std::u16string shortMemo = u"breve è";
    // The values are sized so one stays inline, one fills a page and one goes past a page; the
    // Cyrillic first character keeps wideMemo from being stored compressed.
    std::u16string pageMemo;
    for (int i = 0; i < 1500; ++i)
        pageMemo += char16_t(u'a' + i % 26);
    std::u16string wideMemo = u"\u0416" + std::u16string(3000, u'z'); // not compressible, over one page
    jet::Bytes ole(23000);
    // A varying byte pattern, so a page of the 23000-byte value that is missing or out of order
    // reads back different.
    for (std::size_t i = 0; i < ole.size(); ++i)
        ole[i] = std::uint8_t(i * 7 + 3);
    ASSERT_TRUE(insert(path, "MSP_PROJECTS",
                       {{"PROJ_ID", std::int64_t(77)},
                        {"PROJ_NAME", std::u16string(u"Nuovo")},
                        {"PROJ_PROP_AUTHOR", shortMemo},
                        {"PROJ_PROP_CATEGORY", pageMemo},
                        {"PROJ_PROP_COMPANY", wideMemo},
                        {"RESERVED_BINARY_DATA", ole}})
                    .isOk());
    auto db = jwtest::openRo(path);
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable("MSP_PROJECTS", &t).isOk());
    jet::RowCursor c = t->scan();
    bool has = false;
    bool found = false;
    // The loop stops at the end of the table or on a read error; only the row with PROJ_ID 77 is
    // compared, and found proves that row was reached.
    while (c.next(&has).isOk() && has) {
        if (*c.value("PROJ_ID") != Value(std::int64_t(77)))
            continue;
        found = true;
        EXPECT_EQ(*c.value("PROJ_PROP_AUTHOR"), Value(shortMemo));
        EXPECT_EQ(*c.value("PROJ_PROP_CATEGORY"), Value(pageMemo));
        EXPECT_EQ(*c.value("PROJ_PROP_COMPANY"), Value(wideMemo));
        EXPECT_EQ(*c.value("RESERVED_BINARY_DATA"), Value(ole));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

TEST(Insert, NumericValuesKeepTheirDigits)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("fixedNumericTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture fixedNumericTestV2000.mdb not found";
    jet::Numeric big;
    big.negative = true;
    big.magnitude = {0x2345678Fu, 0x0DE0B6B3u, 0}; // 18 digits
    big.scale = 0;
    ASSERT_TRUE(
        insert(path, "test", {{"col1", std::u16string(u"n")}, {"col2", big}, {"col3", std::int64_t(-5)}}).isOk());
    jet::Numeric tooBig;
    tooBig.magnitude = {0, 0, 1}; // 20 digits
    const auto before = jwtest::fileBytes(path);
    // The 20-digit value is too large for the column and must be refused, leaving every byte of
    // the file as it was.
    EXPECT_FALSE(insert(path, "test", {{"col2", tooBig}}).isOk());
    EXPECT_EQ(jwtest::fileBytes(path), before);
    auto db = jwtest::openRo(path);
    const auto rows = readAll(*db, "test");
    // Two rows read back after one accepted insert, so the fixture held one row and the new one is
    // rows[1].
    ASSERT_EQ(rows.size(), 2u);
    const auto& n = std::get<jet::Numeric>(rows[1][1]);
    EXPECT_TRUE(n.negative);
    EXPECT_EQ(n.magnitude, big.magnitude);
    // The integer -5 given for col3 is converted to the column's numeric form: a negative sign
    // with magnitude 5 in the first, least significant word.
    ASSERT_TRUE(std::holds_alternative<jet::Numeric>(rows[1][2]));
    EXPECT_TRUE(std::get<jet::Numeric>(rows[1][2]).negative);
    EXPECT_EQ(std::get<jet::Numeric>(rows[1][2]).magnitude, (std::array<std::uint32_t, 3>{5u, 0u, 0u}));
    jwtest::expectOraclesAgree(path);
}

struct Refusal {
    const char* name;
    const char* table;
    std::vector<FieldValue> values;
    jet::Status::Code code;
    // Left at None, only the status code is checked for that case.
    jet::Status::Error error = jet::Status::Error::None; // checked when given
};

TEST(Insert, RefusalsLeaveTheFileByteIdentical)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    // A row with key "chiave" goes in before the snapshot of the file's bytes, so the duplicate
    // cases have a row to collide with.
    ASSERT_TRUE(insert(path, "Table1", {{"A", std::u16string(u"chiave")}}).isOk());
    // The "CHIAVE" case expects the primary key to compare text regardless of case, and 0xDC01 is
    // a lone low surrogate, refused like 0xD800 above.
    const std::vector<Refusal> cases = {
        {"duplicate primary key",
         "Table1",
         {{"A", std::u16string(u"chiave")}},
         jet::Status::Code::InvalidArgument,
         jet::Status::Error::DuplicateValues},
        {"same key in another case",
         "Table1",
         {{"A", std::u16string(u"CHIAVE")}},
         jet::Status::Code::InvalidArgument,
         jet::Status::Error::DuplicateValues},
        {"null primary key", "Table1", {{"B", std::u16string(u"b")}}, jet::Status::Code::InvalidArgument},
        {"text too long", "Table1", {{"A", std::u16string(51, u'a')}}, jet::Status::Code::InvalidArgument},
        {"byte out of range",
         "Table1",
         {{"A", std::u16string(u"q")}, {"C", std::int64_t(256)}},
         jet::Status::Code::InvalidArgument},
        {"wrong kind",
         "Table1",
         {{"A", std::u16string(u"q")}, {"E", std::u16string(u"1")}},
         jet::Status::Code::InvalidArgument},
        {"unknown column",
         "Table1",
         {{"A", std::u16string(u"q")}, {"Z", std::int64_t(1)}},
         jet::Status::Code::NotFound,
         jet::Status::Error::NoSuchField},
        {"unknown table",
         "Nessuna",
         {{"A", std::u16string(u"q")}},
         jet::Status::Code::NotFound,
         jet::Status::Error::NoSuchTable},
        {"unsorted character", "Table1", {{"A", std::u16string(1, char16_t{0xDC01})}}, jet::Status::Code::Unsupported},
    };
    const auto before = jwtest::fileBytes(path);
    for (const auto& c : cases) {
        // Each attempt opens and closes its own connection, so the byte comparison that follows
        // sees everything the attempt could have written.
        const jet::Status st = insert(path, c.table, c.values);
        EXPECT_EQ(st.code(), c.code) << c.name << ": " << st.toString();
        if (c.error != jet::Status::Error::None) {
            EXPECT_EQ(st.error(), c.error) << c.name << ": " << st.toString();
        }
        if (c.error == jet::Status::Error::DuplicateValues) {
            // For duplicate keys the status names the table as its first subject.
            EXPECT_EQ(st.subject(0), "Table1") << c.name; // then the index
        }
        EXPECT_EQ(jwtest::fileBytes(path), before) << c.name;
    }
    auto ro = jwtest::openRo(path);
    // An insert through a read-only connection must fail with InvalidArgument and write nothing.
    EXPECT_EQ(jet::insertRow(*ro, "Table1", {{"A", std::u16string(u"r")}}).code(), jet::Status::Code::InvalidArgument);
    EXPECT_EQ(jwtest::fileBytes(path), before);
}

TEST(Insert, TypographicCharactersGoIntoTextIndexes)
{
    // Text pasted from a word processor, in the indexed columns of an Access-built table.
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    const std::u16string names[] = {u"Dell’Orto", u"“Prezzo” 5 €", u"Œuvre – Šara… ™", u"‚‹›„†‡‰•—˜ƒˆŸžš"};
    // Each name goes into both A and B, so the primary key and the text index both have to take
    // these characters; the UTF-8 form labels any failure.
    for (const auto& n : names)
        ASSERT_TRUE(insert(path, "Table1", {{"A", n}, {"B", n}}).isOk()) << jet::toUtf8(n);
    EXPECT_EQ(jwtest::checkText(path), "");
    auto db = jwtest::openRo(path);
    const auto all = readAll(*db, "Table1");
    // Each name must be found in column A; storage order is not relied on.
    for (const auto& n : names)
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& r) { return r[0] == Value(n); }))
            << jet::toUtf8(n);
    db.reset();
    jwtest::expectOraclesAgree(path);
}

TEST(Insert, IgnoreNullsAndUniqueRules)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testIndexPropertiesV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testIndexPropertiesV2000.mdb not found";
    // Several all-null keys are allowed in a unique index; a repeated value is not. (data2 is set
    // null explicitly: left out, it would take its DefaultValue 0.)
    EXPECT_TRUE(insert(path, "TableUnique2_temp", {{"row", std::u16string(u"n1")}, {"data2", Value()}}).isOk());
    EXPECT_TRUE(insert(path, "TableUnique2_temp", {{"row", std::u16string(u"n2")}, {"data2", Value()}}).isOk());
    EXPECT_TRUE(insert(path, "TableUnique2_temp",
                       {{"row", std::u16string(u"v1")}, {"data1", std::u16string(u"k")}, {"data2", std::int64_t(1)}})
                    .isOk());
    // v2 differs from v1 only in the case of data1, and it is expected to be refused; v3 changes
    // data2 and is accepted.
    EXPECT_FALSE(insert(path, "TableUnique2_temp",
                        {{"row", std::u16string(u"v2")}, {"data1", std::u16string(u"K")}, {"data2", std::int64_t(1)}})
                     .isOk());
    EXPECT_TRUE(insert(path, "TableUnique2_temp",
                       {{"row", std::u16string(u"v3")}, {"data1", std::u16string(u"k")}, {"data2", std::int64_t(2)}})
                    .isOk());
    // Ignore-nulls indexes leave all-null rows out.
    EXPECT_TRUE(insert(path, "TableIgnoreNulls2", {{"row", std::u16string(u"zz-null")}, {"data2", Value()}}).isOk());
    // This row has data2 set, so it is only partly null and is expected to be accepted.
    EXPECT_TRUE(
        insert(path, "TableIgnoreNulls2", {{"row", std::u16string(u"zz-half")}, {"data2", std::int64_t(9)}}).isOk());
    EXPECT_EQ(jwtest::checkText(path), "");
}

// Random keys until pages split several levels deep; the check walks every index afterwards.
struct ManyCase {
    const char* fixture;
    const char* table;
    int rows;
};

// Runs the same body once for each ManyCase listed in the instantiation below.
class ManyInserts : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManyInserts, IndexesStayExact)
{
    const ManyCase mc = GetParam();
    jwtest::Scratch s;
    const std::string path = s.copyFixture(mc.fixture);
    if (path.empty())
        GTEST_SKIP() << "fixture " << mc.fixture << " not found";
    // A fixed seed makes the keys, and so the page splits, the same on every run.
    std::mt19937 rng(12345);
    const std::u16string alphabet = u"abcdefghijklmnopqrstuvwxyzàèéìòù ABCXYZ0123456789-'";
    // Draws a length from 1 to maxLen, then that many characters from the alphabet; with maxLen
    // 20, for example, the length is 1 + rng() % 20, between 1 and 20.
    auto text = [&](std::size_t maxLen) {
        std::u16string t;
        const std::size_t n = 1 + rng() % maxLen;
        for (std::size_t i = 0; i < n; ++i)
            t += alphabet[rng() % alphabet.size()];
        return t;
    };
    auto db = jwtest::openRw(path);
    ASSERT_TRUE(db);
    const std::string table = mc.table;
    int done = 0;
    for (int i = 0; i < mc.rows; ++i) {
        std::vector<FieldValue> v;
        // In the big-index table col1 alternates between keys of up to 250 and up to 20
        // characters, and every eleventh row (i = 0, 11, 22, and so on) sets it to null.
        if (table == "Table1" && std::string(mc.fixture) == "bigIndexTestV2000.mdb") {
            v = {{"col1", text(i % 2 == 0 ? 250 : 20)}, {"col2", text(30)}};
            if (i % 11 == 0)
                v[0].value = Value();
        } else if (table == "Table1") {
            // The cast turns the random 32-bit draw into a signed Long, so keys fall on both sides
            // of zero.
            v = {{"CD_AGENTE", std::int64_t(std::int32_t(rng()))}, {"RS_AGENTE", text(50)}};
        } else {
            v = {{"row", std::u16string(u"r") + text(20) + char16_t(u'0' + i % 10)},
                 {"data1", text(8)},
                 {"data2", std::int64_t(rng() % 100)}};
        }
        // One connection carries all the inserts; only a duplicate key, reported as
        // InvalidArgument, is accepted as a refusal.
        const jet::Status st = jet::insertRow(*db, table, v);
        if (st.isOk())
            ++done;
        else
            ASSERT_EQ(st.code(), jet::Status::Code::InvalidArgument) << st.toString(); // a random duplicate
    }
    // More than nine in ten must succeed, so over 2700 of 3000 or 1800 of 2000 rows.
    EXPECT_GT(done, mc.rows * 9 / 10);
    // The connection is closed before the check and the other readers open the file.
    db.reset();
    EXPECT_EQ(jwtest::checkText(path), "");
    // Entries put into Access-written leaves where they lie: the independent readers agree.
    jwtest::expectOraclesAgree(path);
    auto ro = jwtest::openRo(path);
    jet::TableDef def;
    ASSERT_TRUE(ro->tableDefinition(table, &def).isOk());
    // At least as many rows as were added, since the fixtures already hold rows of their own.
    EXPECT_GE(def.rowCount, std::uint32_t(done));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ManyInserts,
                         ::testing::Values(ManyCase{"bigIndexTestV2000.mdb", "Table1", 3000},
                                           ManyCase{"compIndexTestV2000.mdb", "Table1", 3000},
                                           ManyCase{"testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", 2000}),
                         [](const auto& paramInfo) {
                             // The test name is the fixture's name without its extension;
                             // "bigIndexTestV2000.mdb" becomes "bigIndexTestV2000".
                             std::string n = paramInfo.param.fixture;
                             return n.substr(0, n.find('.'));
                         });

} // namespace

namespace {

// Runs of equal keys spread over several leaf pages: whether a key is new is decided from the
// neighbours of its place, also when they sit on the leaf before or after, so the distinct-key
// counts of a new table stay exact (the check reports any disagreement as a note).
TEST(Insert, DistinctKeyCountsStayExactWhenEqualKeysSpanPages)
{
    jwtest::Scratch s;
    const std::string path = s.path("chiavi.mdb");
    // Starts from a new empty database, so every index page is written by this code.
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    constexpr int kDistinct = 37;
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        jet::TableSpec t;
        t.name = "DOCUMENTI";
        t.columns = {{"ID", jet::ColumnType::Long, 0, true},
                     {"CLASSE", jet::ColumnType::Text, 120},
                     {"NUMERO", jet::ColumnType::Integer},
                     {"QUANDO", jet::ColumnType::DateTime}};
        t.indexes = {{"PrimaryKey", {{"ID"}}, true},
                     {"CLASSE", {{"CLASSE"}}},
                     {"CLASSE_NUMERO", {{"CLASSE"}, {"NUMERO", true}}},
                     {"QUANDO", {{"QUANDO", true}}, false, false, true}};
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        std::mt19937 rng(777);
        for (int i = 0; i < 2500; ++i) {
            // Each class number from 0 to 36 gives a distinct key; c = 30, for instance, yields
            // forty 'e' characters (30 % 26 = 4) followed by '1' (30 / 26 = 1).
            const int c = int(rng() % kDistinct);
            // Long keys: a leaf holds a few dozen, so each run of equal keys crosses pages.
            std::u16string classe = u"classe documentale " + std::u16string(std::size_t(40), u'a' + char16_t(c % 26)) +
                                    char16_t(u'0' + c / 26);
            std::vector<FieldValue> v = {{"CLASSE", classe}, {"NUMERO", std::int64_t(rng() % 5)}};
            // Three rows in four get a date; when i is a multiple of 4, QUANDO is left out.
            if (i % 4 != 0)
                v.push_back({"QUANDO", jet::Value(jet::DateTime{40000.0 + double(rng() % 90)})});
            ASSERT_TRUE(jet::insertRow(*db, "DOCUMENTI", v).isOk());
        }
    }
    auto db = jwtest::openRo(path);
    std::vector<std::string> problems, notes;
    ASSERT_TRUE(jet::checkDatabase(*db, &problems, &notes).isOk());
    EXPECT_TRUE(problems.empty()) << problems.front();
    // The check reports any distinct-key count it disagrees with as a note, so an empty list means
    // every count matched.
    EXPECT_TRUE(notes.empty()) << notes.front();
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition("DOCUMENTI", &def).isOk());
    EXPECT_EQ(def.rowCount, 2500u);
    for (const auto& ix : def.indexes)
        if (ix.name == "CLASSE") {
            // The CLASSE index must count exactly 37 distinct keys, so each class has to be drawn
            // at least once among the 2500 draws of the fixed seed.
            EXPECT_EQ(def.realIndexes.at(std::size_t(ix.realIndex)).uniqueEntryCount, std::uint32_t(kDistinct));
        }
}

// A table that grows past the 512 pages its inline usage map can describe: the map turns into a
// reference map, and the independent readers, which find the table's pages through it, still
// read every row.
TEST(Insert, UsageMapsOutgrowTheirInlineRangeAndTurnIntoReferenceMaps)
{
    jwtest::Scratch s;
    const std::string path = s.path("grande.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    constexpr int kRows = 1200;
    {
        auto db = jwtest::openRw(path);
        jet::TableSpec t;
        t.name = "GRANDE";
        t.columns = {{"ID", jet::ColumnType::Long, 0, true},
                     {"A", jet::ColumnType::Text, 255},
                     {"B", jet::ColumnType::Text, 255},
                     {"C", jet::ColumnType::Text, 255},
                     {"D", jet::ColumnType::Text, 255}};
        t.indexes = {{"PrimaryKey", {{"ID"}}, true}};
        // Four text columns of 255 characters each, with the primary key on ID.
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        // Characters above U+00FF are stored two bytes each: two rows fill a page.
        const std::u16string wide(255, u'\u0101');
        for (int i = 0; i < kRows; ++i)
            ASSERT_TRUE(jet::insertRow(*db, "GRANDE", {{"A", wide}, {"B", wide}, {"C", wide}, {"D", wide}}).isOk());
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    auto db = jwtest::openRo(path);
    jet::TableDef def;
    ASSERT_TRUE(db->tableDefinition("GRANDE", &def).isOk());
    EXPECT_EQ(def.rowCount, std::uint32_t(kRows));
    std::vector<std::uint8_t> page;
    // ownedPagesRow holds a page number above its low 8 bits and a row number in them; this reads
    // that page.
    ASSERT_TRUE(db->readPage(def.ownedPagesRow >> 8, &page).isOk());
    const std::size_t slot = 14 + 2 * (def.ownedPagesRow & 0xFF);
    // Row offsets are 16-bit little-endian entries from byte 14; the low 13 bits give the row's
    // start. For example, row 3 has its offset at bytes 20 and 21.
    const std::size_t start = (page[slot] | (page[slot + 1] << 8)) & 0x1FFF;
    // The map row's first byte gives its kind; the test requires 1, and the message treats any
    // other value as the inline form.
    EXPECT_EQ(page[start], 1) << "the owned-pages map is still inline";
    db.reset();
    jwtest::expectOraclesAgree(path);
}

// The program-wide connection and a run's own one, on one file in one process.
TEST(Insert, TwoConnectionsSeeEachOthersWrites)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("testV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture testV2000.mdb not found";
    auto a = jwtest::openRw(path);
    // Both connections stay open at once on the same file for the whole test.
    auto b = jwtest::openRw(path);
    ASSERT_TRUE(a && b);
    jet::InsertResult r1, r2;
    ASSERT_TRUE(jet::insertRow(*a, "Table3", {{"b", std::u16string(u"da a")}}, &r1).isOk());
    ASSERT_TRUE(jet::insertRow(*b, "Table3", {{"b", std::u16string(u"da b")}}, &r2).isOk());
    // b's autonumber follows a's, so b sees the counter a has just written.
    EXPECT_EQ(*r2.autoNumber, *r1.autoNumber + 1);
    jet::TableSpec t;
    t.name = "Nuova";
    t.columns = {{"X", jet::ColumnType::Long}};
    ASSERT_TRUE(jet::createTable(*a, t).isOk());
    // The table a created is visible to b straight away, and the row b adds to it is visible to a.
    EXPECT_TRUE(jet::insertRow(*b, "Nuova", {{"X", std::int64_t(1)}}).isOk());
    EXPECT_EQ(readAll(*a, "Nuova").size(), 1u);
    // a and b each added one row to Table3, which starts empty.
    EXPECT_EQ(readAll(*b, "Table3").size(), 2u);
    a.reset();
    b.reset();
    EXPECT_EQ(jwtest::checkText(path), "");
}

} // namespace
