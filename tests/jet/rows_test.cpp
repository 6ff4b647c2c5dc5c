// Rows of every type, read the way Access wrote them.
#include "jet_test_util.h"

#include <test_paths.h>

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/value_text.h>

#include <gtest/gtest.h>

namespace {

// The definition and every row of one table, each row holding one Value per column in definition
// order.
struct Read {
    jet::TableDef def;
    std::vector<std::vector<jet::Value>> rows;
};

// If opening the file or the table fails, the failure is recorded and a Read with an empty
// definition and no rows comes back, so callers check rows.size() before indexing.
Read readTable(const std::string& path, const std::string& table, const std::string& password = {})
{
    Read r;
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions opt;
    opt.password = password;
    jet::Status st = jet::Database::open(path, opt, &db);
    EXPECT_TRUE(st) << st.toString();
    if (!st)
        return r;
    std::unique_ptr<jet::Table> t;
    st = db->openTable(table, &t);
    EXPECT_TRUE(st) << st.toString();
    if (!st)
        return r;
    r.def = t->definition();
    st = t->readAll(&r.rows);
    EXPECT_TRUE(st) << st.toString();
    return r;
}

// A row as "name=json" pairs, for readable comparisons.
std::string rowText(const Read& r, std::size_t i)
{
    std::string s;
    for (std::size_t c = 0; c < r.def.columns.size(); ++c)
        s += (c ? " " : "") + r.def.columns[c].name + "=" + jet::toJson(r.rows.at(i).at(c));
    return s;
}

} // namespace

TEST(JetRows, EveryFixedTypeAndText)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    const Read r = readTable(path, "Table1");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(rowText(r, 0), "A=\"abcdefg\" B=\"hijklmnop\" C=2 D=222 E=333333333 F=444.555 "
                             "G=\"1974-09-21T00:00:00\" H=3.5 I=true");
    EXPECT_EQ(rowText(r, 1), "A=\"a\" B=\"b\" C=0 D=0 E=0 F=0 G=\"1981-12-12T00:00:00\" H=0 I=false");
    // The typed values behind the text.
    EXPECT_EQ(std::get<jet::Currency>(r.rows[0][7]).scaled, 35000);
    EXPECT_EQ(std::get<std::u16string>(r.rows[0][0]), u"abcdefg");
    // Column 6 is G: the date is held as a DateTime value, not as the text shown in the JSON.
    EXPECT_TRUE(std::holds_alternative<jet::DateTime>(r.rows[0][6]));
}

TEST(JetRows, NumericColumns)
{
    KORVALIS_REQUIRE_FIXTURE(path, "fixedNumericTestV2000.mdb");
    const Read r = readTable(path, "test");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(rowText(r, 0), "col1=\"some data\" col2=1 col3=0 col4=0 col5=4 col6=-1 col7=1");
    // Column 5 is col6, shown as -1: the sign is held as a flag apart from the digits, and its
    // precision is 18.
    const auto& n = std::get<jet::Numeric>(r.rows[0][5]);
    EXPECT_TRUE(n.negative);
    EXPECT_EQ(n.precision, 18);
}

TEST(JetRows, MemoAndMultiPageOle)
{
    KORVALIS_REQUIRE_FIXTURE(path, "test2V2000.mdb");
    const Read r = readTable(path, "MSP_PROJECTS");
    ASSERT_FALSE(r.rows.empty());
    // columnIndex returns a negative value for an unknown name, which the two checks below reject.
    const int ole = r.def.columnIndex("RESERVED_BINARY_DATA");
    const int memo = r.def.columnIndex("PROJ_PROP_AUTHOR");
    ASSERT_GE(ole, 0);
    ASSERT_GE(memo, 0);
    const auto& bytes = std::get<jet::Bytes>(r.rows[0][std::size_t(ole)]);
    // The OLE value is 22970 bytes long and is read in full across its pages.
    EXPECT_EQ(bytes.size(), 22970u);
    const auto& text = std::get<std::u16string>(r.rows[0][std::size_t(memo)]);
    EXPECT_EQ(jet::toUtf8(text).rfind("Jon Iles this is a a vawesrasoih", 0), 0u);
    // The memo is longer than 255 UTF-16 code units and begins with the given text.
    EXPECT_GT(text.size(), 255u);
    EXPECT_TRUE(jet::isNull(r.rows[0][std::size_t(r.def.columnIndex("PROJ_PROP_CATEGORY"))]));
}

TEST(JetRows, DeletedAndOverflowRowsAndCursorByName)
{
    KORVALIS_REQUIRE_FIXTURE(del, "delTestV2000.mdb");
    // Deleted rows are skipped, so only two remain.
    EXPECT_EQ(readTable(del, "Table").rows.size(), 2u);

    KORVALIS_REQUIRE_FIXTURE(ovf, "overflowTestV2000.mdb");
    const Read r = readTable(ovf, "Table1");
    ASSERT_EQ(r.rows.size(), 7u);
    // Rows moved to another page by an update come where they are stored now.
    std::vector<std::string> first;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const auto& v = r.rows[i][1];
        first.push_back(jet::isNull(v) ? "-" : jet::toUtf8(std::get<std::u16string>(v)));
    }
    // The second column in scan order, with "-" for null; the order follows where each row is
    // stored now, not the order of insertion.
    EXPECT_EQ(first, (std::vector<std::string>{"-", "row2col3", "row4col2", "row6col2", "-", "row3col3", "row5col2"}));

    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::open(ovf, {}, &db));
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable("table1", &t));
    jet::RowCursor c = t->scan();
    bool has = false;
    ASSERT_TRUE(c.next(&has));
    ASSERT_TRUE(has);
    // Lookup by column name ignores case, and an unknown name gives nullptr rather than an error.
    ASSERT_NE(c.value("DATA1"), nullptr);
    EXPECT_EQ(std::get<std::u16string>(*c.value("DATA1")), u"row1col1");
    EXPECT_TRUE(c.isNull("data3"));
    EXPECT_EQ(c.value("nope"), nullptr);
    // Starts at 1 because the first row has already been read above.
    std::size_t n = 1;
    jet::Status st;
    while ((st = c.next(&has)) && has)
        ++n;
    EXPECT_TRUE(st);
    EXPECT_EQ(n, 7u);
    // Once the end is reached, next still succeeds and keeps reporting no row.
    EXPECT_TRUE(c.next(&has)); // stays at the end
    EXPECT_FALSE(has);
}

TEST(JetRows, RowCountsAgreeWithTheDefinitions)
{
    for (const char* name : {"testV2000.mdb", "test2V2000.mdb", "compIndexTestV2000.mdb", "indexTestV2000.mdb",
                             "testPromotionV2000.mdb", "fixedTextTestV2000.mdb", "testIndexPropertiesV2000.mdb"}) {
        KORVALIS_REQUIRE_FIXTURE(path, name);
        std::unique_ptr<jet::Database> db;
        ASSERT_TRUE(jet::Database::open(path, {}, &db));
        for (const auto& table : db->tableNames()) {
            std::unique_ptr<jet::Table> t;
            ASSERT_TRUE(db->openTable(table, &t));
            std::vector<std::vector<jet::Value>> rows;
            ASSERT_TRUE(t->readAll(&rows));
            // For every user table, the number of rows scanned must equal the row count kept in
            // its definition.
            EXPECT_EQ(rows.size(), t->definition().rowCount) << name << " " << table;
        }
    }
}
