// The rules Access keeps beside a table's bytes, applied when a row is added: column defaults,
// Required, AllowZeroLength, validation rules, referential integrity. On the fixtures the
// properties are Access's own; the forms the fixtures lack are given to a table's definition
// as Access would have written them, and the row then goes through the engine's insert path.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include "base/clock.h"
#include "catalog/database_impl.h"
#include "rules/expression.h"
#include "rules/row_rules.h"
#include "storage/write_support.h"
#include "test_paths.h"
#include "write/write_tables.h"
#include "write_helpers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

namespace {

using jet::FieldValue;
using jet::Value;

// Opens the file read-only and reads every row of the table. A failed open or read is recorded as
// a test failure and yields an empty vector, so a caller's size check fails instead of indexing
// into nothing.
std::vector<std::vector<Value>> rowsOf(const std::string& path, const std::string& table)
{
    auto db = jwtest::openRo(path);
    std::unique_ptr<jet::Table> t;
    EXPECT_TRUE(db->openTable(table, &t).isOk());
    std::vector<std::vector<Value>> rows;
    if (t) {
        EXPECT_TRUE(t->readAll(&rows).isOk());
    }
    return rows;
}

// Adds a row the way insertRows does, with the table's definition first changed by `edit` (the
// properties Access would have stored).
jet::Status insertWith(const std::string& path, const std::string& table,
                       const std::function<void(jet::TableDef&)>& edit, const std::vector<FieldValue>& fields)
{
    // Each call opens the file afresh, so every insert starts from what is on disk. A failed open
    // becomes an ioError status, which none of the tests expect.
    auto db = jwtest::openRw(path);
    if (!db)
        return jet::Status::ioError("open");
    const auto& impl = jet::DatabaseInternals::of(*db);
    // The status returned is whatever runWrite reports for this block, including the "no table"
    // throw below. The tests that expect refusals also expect the file's bytes to be unchanged, so
    // a refused block must leave nothing written.
    return jet::wr::runWrite(*impl->file, [&] {
        impl->loadCatalog();
        const jet::CatalogEntry* e = impl->find(table);
        if (!e)
            throw std::runtime_error("no table");
        // The edit changes this copy of the definition. Every later step in the block (defaults,
        // foreign keys, the insert) works from the edited copy, so the rules under test apply to
        // this one insert.
        jet::TableDef def = impl->definition(*e);
        edit(def);
        // `given` marks the columns the row named, even those named with a null. applyDefaults
        // relies on it so that a column set to null keeps its null and only a left-out column
        // takes its default.
        std::vector<bool> given;
        std::vector<Value> values = jet::wr::valuesByName(def, fields, &given);
        jet::wr::applyDefaults(def, values, given);
        // Foreign keys are gathered from the edited definition and passed to insertValues, so
        // referential integrity is checked on this path just as on insertRow's.
        const auto keys = jet::wr::foreignKeys(*impl, def);
        jet::wr::insertValues(*impl->file, def, values, nullptr, true, &keys);
    });
}

// Builds a bare column spec. `size` is the length of a Text column and stays 0 for types that take
// no size.
jet::ColumnSpec col(const char* name, jet::ColumnType type, int size = 0)
{
    jet::ColumnSpec c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

// One column per default form, of the type Access would give it.
struct DefaultCase {
    // The column's name in the table built from these cases, also used to find its index and label
    // failures.
    const char* column;
    jet::ColumnType type;
    const char* expression; // the DefaultValue text as Access stores it
    Value expected;         // what Access stores in the new row
};

// Date values count days, and the fraction is the time of day. Flooring the current moment gives
// the whole day that Date() should produce, so "oggi" and "domani" can be compared exactly.
double today() { return std::floor(jet::currentDate()); }

std::vector<DefaultCase> defaultCases()
{
    // The expected Numeric for "1.25": magnitude 125 with scale 2 reads 125 / 10^2 = 1.25.
    jet::Numeric n;
    n.magnitude = {125, 0, 0};
    n.scale = 2;
    n.precision = 18;
    // Worked values: "2+3*4" is 2+12 = 14, because * binds first. "12.34" as Currency is 12.34 ×
    // 10000 = 123400. "#2000-12-31 13:30:00#" is day 36891 plus 13.5/24 = 0.5625. "#31/12/2000#"
    // is read day first because there is no month 31. "1.5" in a Text column becomes the number's
    // text with a comma. A doubled quote inside a quoted string stands for one quote.
    return {
        {"lungo", jet::ColumnType::Long, "0", Value(std::int64_t(0))},
        {"intero", jet::ColumnType::Integer, "-7", Value(std::int64_t(-7))},
        {"byte", jet::ColumnType::Byte, "2+3*4", Value(std::int64_t(14))},
        {"arrotondato", jet::ColumnType::Long, "5/2", Value(std::int64_t(2))}, // half to even, as Jet stores it
        {"doppio", jet::ColumnType::Double, "10/4", Value(2.5)},
        {"singolo", jet::ColumnType::Single, "0.5", Value(0.5f)},
        {"valuta", jet::ColumnType::Currency, "12.34", Value(jet::Currency{123400})},
        {"decimale", jet::ColumnType::Numeric, "1.25", Value(n)},
        {"si", jet::ColumnType::Boolean, "Yes", Value(true)},
        {"no", jet::ColumnType::Boolean, "No", Value(false)},
        {"vero", jet::ColumnType::Boolean, "True", Value(true)},
        {"falso", jet::ColumnType::Boolean, "False", Value(false)},
        {"testo", jet::ColumnType::Text, "\"Nord\"", Value(std::u16string(u"Nord"))},
        {"unito", jet::ColumnType::Text, "\"Nord\" & \"-\" & 'Est'", Value(std::u16string(u"Nord-Est"))},
        {"citato", jet::ColumnType::Text, "\"detto \"\"così\"\"\"", Value(std::u16string(u"detto \"così\""))},
        {"numtesto", jet::ColumnType::Text, "1.5", Value(std::u16string(u"1,5"))},
        {"nullo", jet::ColumnType::Text, "Null", Value()},
        {"memo", jet::ColumnType::Memo, "\"lungo\"", Value(std::u16string(u"lungo"))},
        {"data", jet::ColumnType::DateTime, "#12/31/2000#", Value(jet::DateTime{36891})},
        {"dataiso", jet::ColumnType::DateTime, "#2000-12-31 13:30:00#", Value(jet::DateTime{36891.5625})},
        {"datait", jet::ColumnType::DateTime, "#31/12/2000#", Value(jet::DateTime{36891})},
        {"oggi", jet::ColumnType::DateTime, "=Date()", Value(jet::DateTime{today()})},
        {"domani", jet::ColumnType::DateTime, "Date()+1", Value(jet::DateTime{today() + 1})},
    };
}

// Builds a fresh table with a key column, one column per default form and two clock columns. It
// inserts one row that leaves them all out and one that sets them all to null, then compares both
// rows with the expected values.
TEST(Defaults, EveryFormAccessWritesTakesItsValue)
{
    jwtest::Scratch s;
    const std::string path = s.path("predefiniti.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    const auto cases = defaultCases();
    jet::TableSpec spec;
    spec.name = "Predefiniti";
    // Only "chiave" is ever set by the first row, so every other column is left to its default.
    spec.columns.push_back(col("chiave", jet::ColumnType::Text, 20));
    for (const auto& c : cases) {
        spec.columns.push_back(col(c.column, c.type, c.type == jet::ColumnType::Text ? 50 : 0));
        // Scale 2 is set on every column, and it matches the scale of the expected Numeric for
        // "decimale".
        spec.columns.back().scale = 2; // numeric
    }
    // Now() and Time() change between runs, so they are not in the cases; their results are
    // checked by range at the end.
    spec.columns.push_back(col("adesso", jet::ColumnType::DateTime));
    spec.columns.push_back(col("ora", jet::ColumnType::DateTime));
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, spec).isOk());
    }
    // The table on disk has no defaults. This edit supplies the DefaultValue texts on each
    // insert's copy of the definition, both for the cases and for the two clock columns.
    auto withDefaults = [&](jet::TableDef& def) {
        for (const auto& c : cases)
            def.columns[std::size_t(def.columnIndex(c.column))].defaultValue = c.expression;
        def.columns[std::size_t(def.columnIndex("adesso"))].defaultValue = "Now()";
        def.columns[std::size_t(def.columnIndex("ora"))].defaultValue = "Time()";
    };
    // `before` and `after` bracket the first insert, so the stored Now() must fall between them.
    const double before = jet::currentDate();
    ASSERT_TRUE(insertWith(path, "Predefiniti", withDefaults, {{"chiave", std::u16string(u"predefiniti")}}).isOk());
    const double after = jet::currentDate();
    // A column the row sets, even to null, keeps what it was given.
    std::vector<FieldValue> given{{"chiave", std::u16string(u"dati")}};
    for (const auto& c : cases)
        given.push_back({c.column, Value()});
    ASSERT_TRUE(insertWith(path, "Predefiniti", withDefaults, given).isOk());

    const auto rows = rowsOf(path, "Predefiniti");
    // rows[0] is read as the row that took the defaults and rows[1] as the row of nulls. The
    // checks below depend on that order.
    ASSERT_EQ(rows.size(), 2u);
    auto db = jwtest::openRo(path);
    jet::TableDef def;
    // The definition is read back to look up each column's index. The same index is used in
    // spec.columns below, so the table's column order must match the spec's.
    ASSERT_TRUE(db->tableDefinition("Predefiniti", &def).isOk());
    for (const auto& c : cases) {
        const auto i = std::size_t(def.columnIndex(c.column));
        EXPECT_EQ(rows[0][i], c.expected) << c.column << " = " << c.expression;
        // The column's default worked out alone is what the row took.
        jet::ColumnSpec alone = spec.columns[i];
        alone.defaultValue = c.expression;
        Value v;
        // columnDefault works the default out from the spec alone, with no table. It must agree
        // with what the insert path stored.
        EXPECT_TRUE(jet::columnDefault(alone, &v).isOk()) << c.column;
        EXPECT_EQ(v, rows[0][i]) << c.column << " = " << c.expression;
        // A Yes/No field has no null: it reads No.
        if (c.type == jet::ColumnType::Boolean)
            EXPECT_EQ(rows[1][i], Value(false)) << c.column;
        else
            EXPECT_TRUE(jet::isNull(rows[1][i])) << c.column;
    }
    // The tolerance is one second, 1/86400 of a day, on each side of the bracket.
    const auto& now = std::get<jet::DateTime>(rows[0][std::size_t(def.columnIndex("adesso"))]).days;
    EXPECT_GE(now, before - 1.0 / 86400);
    EXPECT_LE(now, after + 1.0 / 86400);
    const auto& time = std::get<jet::DateTime>(rows[0][std::size_t(def.columnIndex("ora"))]).days;
    // Time() carries only the fraction of a day, so it lies in [0, 1).
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
    // The read handle is released before checkText and the oracles read the file.
    db.reset();
    // An empty check report means the file's structure is consistent after both inserts.
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

// Each default below fails either to parse or to give a value the column can hold. The insert must
// fail with the listed code, quote the column and the text, and leave the fixture's bytes exactly
// as copied.
TEST(Defaults, AnExpressionNotKnownIsRefusedNamingColumnAndTextBeforeAnythingIsWritten)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("compIndexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture compIndexTestV2000.mdb not found";
    // Captured once before all the cases. Every case is compared with it, so none of the refused
    // inserts may write anything.
    const auto before = jwtest::fileBytes(path);
    struct Bad {
        const char* column;
        const char* expression;
        jet::Status::Code code;
    };
    // Unsupported covers texts the evaluator cannot parse or does not know, such as an impossible
    // date or a string where a number is needed. InvalidArgument covers values that parse but do
    // not fit: 99999999999 is beyond a Long's range, and the quoted text is longer than
    // DC_AGENTE's fifty characters.
    const Bad cases[] = {
        {"CD_AGENTE", "DLookUp(\"x\",\"y\")", jet::Status::Code::Unsupported},
        {"CD_AGENTE", "[RS_AGENTE]", jet::Status::Code::Unsupported},
        {"CD_AGENTE", "1 +", jet::Status::Code::Unsupported},
        {"CD_AGENTE", "#32/13/2000#", jet::Status::Code::Unsupported},
        {"CD_AGENTE", "\"abc\"", jet::Status::Code::Unsupported},         // no number
        {"CD_AGENTE", "99999999999", jet::Status::Code::InvalidArgument}, // beyond a long
        {"DC_AGENTE",
         "\""
         "testo ben più lungo di cinquanta caratteri, quanti il campo ne tiene"
         "\"",
         jet::Status::Code::InvalidArgument},
    };
    for (const auto& c : cases) {
        // The row sets only RS_AGENTE, so the edited column is left out and its default has to be
        // worked out.
        const jet::Status st = insertWith(path, "Table1",
                                          [&](jet::TableDef& def) {
                                              def.columns[std::size_t(def.columnIndex(c.column))].defaultValue =
                                                  c.expression;
                                          },
                                          {{"RS_AGENTE", std::u16string(u"x")}});
        EXPECT_EQ(st.code(), c.code) << c.expression << ": " << st.toString();
        // The column must appear in single quotes and the full expression text must appear in the
        // message.
        EXPECT_NE(st.message().find(std::string("'") + c.column + "'"), std::string::npos) << st.message();
        EXPECT_NE(st.message().find(c.expression), std::string::npos) << st.message();
        EXPECT_EQ(jwtest::fileBytes(path), before) << c.expression;
    }
}

// A column's default worked out without a table is refused as the row's would be.
TEST(Defaults, AColumnsDefaultAloneIsRefusedAsTheRowsWouldBe)
{
    struct Bad {
        jet::ColumnSpec column;
        const char* expression;
        jet::Status::Code code;
    };
    // Refusals come from the column spec alone: an expression naming a field, text for a Long, a
    // number beyond a Long, and text longer than the column's size of 3.
    const Bad cases[] = {
        {col("lungo", jet::ColumnType::Long), "[altro]", jet::Status::Code::Unsupported},
        {col("lungo", jet::ColumnType::Long), "\"abc\"", jet::Status::Code::Unsupported},
        {col("lungo", jet::ColumnType::Long), "99999999999", jet::Status::Code::InvalidArgument},
        {col("testo", jet::ColumnType::Text, 3), "\"abcd\"", jet::Status::Code::InvalidArgument},
        {col("testo", jet::ColumnType::Text, 300), "\"a\"", jet::Status::Code::InvalidArgument}, // no such column
    };
    for (const auto& c : cases) {
        jet::ColumnSpec column = c.column;
        column.defaultValue = c.expression;
        // `v` starts non-null, so the checks show what columnDefault does to the output on
        // refusal. The message check confirms the column is named.
        Value v = std::int64_t(1);
        const jet::Status st = jet::columnDefault(column, &v);
        EXPECT_EQ(st.code(), c.code) << c.expression << ": " << st.toString();
        EXPECT_NE(st.message().find(column.name), std::string::npos) << st.message();
    }
    // No default, or an autonumber: nothing.
    jet::ColumnSpec counter = col("numero", jet::ColumnType::Long);
    // An autonumber column yields null even with a default text set.
    counter.autoNumber = true;
    counter.defaultValue = "5";
    for (const jet::ColumnSpec& column : {col("testo", jet::ColumnType::Text), counter}) {
        // `v` starts as 1, so isNull below proves columnDefault cleared it rather than leaving it
        // untouched.
        Value v = std::int64_t(1);
        EXPECT_TRUE(jet::columnDefault(column, &v).isOk()) << column.name;
        EXPECT_TRUE(jet::isNull(v)) << column.name;
    }
}

// The evaluator alone: operators, literals and functions, with Jet's answers.
TEST(Expressions, EvaluateAsJetDoes)
{
    using jet::expr::Expression;
    using jet::expr::Val;
    struct Case {
        const char* text;
        const char* expected; // the value as text, "Null" for null
    };
    const Case cases[] = {
        {"7 \\ 2", "3"},
        {"7 Mod 3", "1"},
        {"2 ^ 3 ^ 2", "64"},
        {"-2 ^ 2", "-4"},
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"10 / 4", "2,5"},
        {"\"a\" + \"b\"", "ab"},
        {"Null & \"x\"", "x"},
        {"Null + 1", "Null"},
        {"1 = 1 And Null", "Null"},
        {"1 = 2 And Null", "Falso"},
        {"1 = 1 Or Null", "Vero"},
        {"True Xor True", "Falso"},
        {"Not Null", "Null"},
        {"3 In (1, Null)", "Null"},
        {"3 In (1, Null, 3)", "Vero"},
        {"\"abc\" = \"ABC\"", "Vero"},
        {"\"b\" > \"A\"", "Vero"},
        {"#1/2/2003 3:04:05 PM#", "02/01/2003 15:04:05"},
        {"#12:00:00 AM#", "30/12/1899"},
        {"#2003-01-02# + 1", "03/01/2003"},
        {"#1/3/2003# - #1/1/2003#", "2"},
        {"Year(#1/2/2003#)", "2003"},
        {"Month(#1/2/2003#) & \"/\" & Day(#1/2/2003#)", "1/2"},
        {"Len(\"città\")", "5"},
        {"Trim(\"  a b  \") & \"|\"", "a b|"},
        {"Mid(\"abcdef\", 2, 3)", "bcd"},
        {"Right(\"abc\", 5)", "abc"},
        {"UCase(\"perché\")", "PERCHÉ"},
        {"Int(-2.5)", "-3"},
        {"Abs(-4)", "4"},
        {"Nz(Null, 5)", "5"},
        {"IsNull(Null)", "Vero"},
        {"\"x1\" Like \"[a-z]#\"", "Vero"},
        {"\"x\" Like \"[!x]\"", "Falso"},
        {"5 Between 1 And 5", "Vero"},
        {"1.5E3", "1500"},
        {"Yes = -1", "Vero"},
    };
    for (const auto& c : cases) {
        try {
            // An empty Row is enough, since none of these texts names a field.
            const Val v = Expression::parse(c.text, Expression::Mode::TableRule).evaluate(jet::expr::Row{});
            EXPECT_EQ(v.isNull() ? std::string("Null") : jet::toUtf8(jet::expr::toText(v)), c.expected) << c.text;
        } catch (const jet::expr::ExprError& e) {
            ADD_FAILURE() << c.text << ": " << e.what();
        }
    }
    // Each text must throw during parse or evaluate: an unknown function, a dangling operator, an
    // unclosed parenthesis, an unclosed string, an impossible date, an unknown operator, Is Null
    // with nothing to test, and Date given an argument.
    for (const char* bad : {"Foo(1)", "1 +", "(1", "\"open", "#13/13/2003#", "1 @ 2", "Is Null", "Date(1)"}) {
        EXPECT_THROW(Expression::parse(bad, Expression::Mode::TableRule).evaluate(jet::expr::Row{}),
                     jet::expr::ExprError)
            << bad;
    }
}

// Nesting around the limit, in every form that nests: each text is evaluated or refused naming
// the limit, and none exhausts the stack (a crash here ends the test program).
TEST(Expressions, NestingIsEvaluatedUpToTheLimitAndRefusedBeyondWithoutACrash)
{
    using jet::expr::Expression;
    // The nesting depth the evaluator accepts. Every shape is tried just under, at, and just over
    // it.
    constexpr int kLimit = jet::expr::kMaxNesting;
    auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    struct Shape {
        const char* name;
        // Builds the text nested to depth d.
        std::function<std::string(int)> text;
        std::function<std::string(int)> value; // what depth d evaluates to
        bool limited;                          // refused beyond the limit (else always evaluated)
    };
    // Worked values: the innermost Len("12345") is 5, and every outer Len measures the text "5",
    // giving 1. So depth 1 gives "5" and deeper gives "1". A chain "0+1+1…" of d sums gives d.
    // Minus signs and Nots flip with each level, so an odd count gives -7 or Falso.
    const Shape shapes[] = {
        {"parentheses", [&](int d) { return repeat("(", d) + "1" + repeat(")", d); }, [](int) { return "1"; }, true},
        {"Len(", [&](int d) { return repeat("Len(", d) + "12345" + repeat(")", d); },
         [](int d) { return d == 1 ? "5" : "1"; }, true},
        {"Nz(", [&](int d) { return repeat("Nz(", d) + "2" + repeat(")", d); }, [](int) { return "2"; }, true},
        {"a chain of sums", [&](int d) { return "0" + repeat("+1", d); }, [](int d) { return std::to_string(d); },
         true},
        {"unary minus", [&](int d) { return repeat("-", d) + "7"; }, [](int d) { return d % 2 ? "-7" : "7"; }, false},
        {"Not", [&](int d) { return repeat("Not ", d) + "True"; }, [](int d) { return d % 2 ? "Falso" : "Vero"; },
         false},
    };
    for (const Shape& shape : shapes) {
        // 5000 and 20000 lie far past the limit. The test passes only if the limited shapes are
        // refused there and the others still evaluate, without the program crashing.
        for (const int depth : {1, kLimit - 1, kLimit, kLimit + 1, 5000, 20000}) {
            const std::string text = shape.text(depth);
            const std::string label = std::string(shape.name) + " at depth " + std::to_string(depth);
            // Both modes are tried, so neither may allow deeper nesting than the other.
            for (const auto mode : {Expression::Mode::Default, Expression::Mode::TableRule}) {
                try {
                    const auto v = Expression::parse(text, mode).evaluate(jet::expr::Row{});
                    // Reached only when evaluation succeeded, so a limited shape must be within
                    // the limit.
                    EXPECT_TRUE(!shape.limited || depth <= kLimit) << label << " was evaluated";
                    EXPECT_EQ(jet::toUtf8(jet::expr::toText(v)), shape.value(depth)) << label;
                } catch (const jet::expr::ExprError& e) {
                    // A refusal is allowed only for a limited shape past the limit, and its
                    // message must contain the limit's number.
                    EXPECT_TRUE(shape.limited && depth > kLimit) << label << ": " << e.what();
                    EXPECT_NE(std::string(e.what()).find(std::to_string(kLimit)), std::string::npos) << e.what();
                }
            }
        }
    }
}

// Arithmetic that overflows a double is refused as Jet refuses it, and Mid refuses any negative
// length, wherever its start lies.
TEST(Expressions, OverflowAndANegativeLengthAreRefused)
{
    using jet::expr::Expression;
    // Each text must throw with a message that is exactly "overflow" or contains "mid". That
    // covers double overflow in products, sums and powers, a date pushed out of range, and Mid
    // with a negative length, whether its start lies inside or past the end of the text.
    for (const char* bad : {"1E308 * 1E308 > 0", "-1E308 * 10 < 0", "1E308 + 1E308", "10 ^ 400", "(-8) ^ 0.5",
                            "#1/1/2000# + 1E308 * 1E308", "Abs(-1E308 * 1E308)", "Mid(\"abcdef\", 2, -1)",
                            "Mid(\"abcdef\", 9, -1)", "Mid(\"\", 1, -1)"}) {
        try {
            Expression::parse(bad, Expression::Mode::TableRule).evaluate(jet::expr::Row{});
            ADD_FAILURE() << bad << " was evaluated";
        } catch (const jet::expr::ExprError& e) {
            const std::string why = e.what();
            EXPECT_TRUE(why == "overflow" || why.find("mid") != std::string::npos) << bad << ": " << why;
        }
    }
    // Near the edge, still numbers; the smallest whole number negated is not a crash.
    for (const auto& [text, expected] :
         std::vector<std::pair<const char*, const char*>>{{"Mid(\"abcdef\", 9, 0)", ""},
                                                          {"Mid(\"abcdef\", 9)", ""},
                                                          {"1E308 * 1 > 0", "Vero"},
                                                          {"-(-9223372036854775807 - 1) > 0", "Vero"},
                                                          {"Abs(-9223372036854775807 - 1) > 0", "Vero"}}) {
        const auto v = Expression::parse(text, Expression::Mode::TableRule).evaluate(jet::expr::Row{});
        EXPECT_EQ(jet::toUtf8(jet::expr::toText(v)), expected) << text;
    }
}

// The same through the insert path: a rule of a field or the table, or the default of a column
// the row leaves out, nested too deep is refused before anything is written, naming the column
// (or table) and the limit; an overflowing rule is refused alike.
TEST(Rules, AHostileRuleOrDefaultIsRefusedBeforeAnythingIsWritten)
{
    jwtest::Scratch s;
    const std::string path = s.path("ostile.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    {
        jet::TableSpec spec;
        spec.name = "Ostile";
        spec.columns = {col("Num", jet::ColumnType::Long), col("Nome", jet::ColumnType::Text, 30),
                        col("Altro", jet::ColumnType::Long)};
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, spec).isOk());
    }
    const std::string limit = std::to_string(jet::expr::kMaxNesting);
    // Five thousand parentheses around 1, far past the nesting limit.
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    // Five thousand nested Len( calls around 1, built once for reuse.
    const std::string calls = [] {
        std::string t;
        for (int i = 0; i < 5000; ++i)
            t += "Len(";
        return t + "1" + std::string(5000, ')');
    }();
    struct Case {
        const char* name;
        std::function<void(jet::TableDef&)> edit;
        const char* names; // the column or table the message names
        // Text the message must contain: the limit's number, "overflow" or "mid".
        const char* why;
    };
    // Returns a reference into the definition, so each edit changes the copy that insertWith then
    // uses.
    auto column = [](jet::TableDef& def, const char* name) -> jet::ColumnDef& {
        return def.columns[std::size_t(def.columnIndex(name))];
    };
    // A field rule is named as table.column, the table rule by the table alone, and a default by
    // its column alone. The "=" form of a default is accepted like "=Date()" in the defaults
    // cases, so the depth check must apply to it too.
    const Case cases[] = {
        {"field rule of parentheses", [&](jet::TableDef& d) { column(d, "Num").validationRule = ">" + deep; },
         "Ostile.Num", limit.c_str()},
        {"field rule of Len( calls", [&](jet::TableDef& d) { column(d, "Nome").validationRule = "<>" + calls; },
         "Ostile.Nome", limit.c_str()},
        {"table rule", [&](jet::TableDef& d) { d.validationRule = "[Num] < " + deep; }, "Ostile", limit.c_str()},
        {"default of a column left out", [&](jet::TableDef& d) { column(d, "Altro").defaultValue = deep; }, "Altro",
         limit.c_str()},
        {"default of Len( calls", [&](jet::TableDef& d) { column(d, "Altro").defaultValue = "=" + calls; }, "Altro",
         limit.c_str()},
        {"overflow in a rule", [&](jet::TableDef& d) { column(d, "Num").validationRule = "[Num]*1E308*1E308>0"; },
         "Ostile.Num", "overflow"},
        {"overflow in a default", [&](jet::TableDef& d) { column(d, "Altro").defaultValue = "1E308*10"; }, "Altro",
         "overflow"},
        {"Mid with a negative length past the end",
         [&](jet::TableDef& d) { column(d, "Nome").validationRule = "Mid([Nome],9,-1) = \"\""; }, "Ostile.Nome", "mid"},
    };
    const auto before = jwtest::fileBytes(path);
    for (const Case& c : cases) {
        // The row sets Num and Nome and leaves Altro out, so Altro's default is worked out and
        // each field rule is checked against these values.
        const jet::Status st =
            insertWith(path, "Ostile", c.edit, {{"Num", std::int64_t(5)}, {"Nome", std::u16string(u"abc")}});
        EXPECT_EQ(st.code(), jet::Status::Code::Unsupported) << c.name << ": " << st.toString();
        EXPECT_NE(st.message().find(std::string("'") + c.names + "'"), std::string::npos)
            << c.name << ": " << st.message();
        EXPECT_NE(st.message().find(c.why), std::string::npos) << c.name << ": " << st.message();
        // The hostile texts run to over ten thousand characters. A short message shows they are
        // cut rather than quoted whole.
        EXPECT_LT(st.message().size(), 1000u) << c.name << ": the whole text quoted";
        EXPECT_EQ(jwtest::fileBytes(path), before) << c.name;
    }
    // Unary signs fold, however many: 20 000 of them evaluate, and the row is added.
    const std::string signs(20001, '-');
    EXPECT_TRUE(insertWith(path, "Ostile",
                           [&](jet::TableDef& d) { column(d, "Num").validationRule = signs + "[Num] < 0"; },
                           {{"Num", std::int64_t(5)}})
                    .isOk());
    // Only this insert succeeded, so the table holds exactly one row.
    EXPECT_EQ(rowsOf(path, "Ostile").size(), 1u);
}

// An enforced relationship whose row names a missing table or field, or whose one side has no
// unique index over its fields: insert refuses the table, and check reports each such row.
TEST(Relationships, CheckReportsEveryRelationshipInsertWouldRefuse)
{
    jwtest::Scratch s;
    const std::string path = s.path("relazioni.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    {
        auto db = jwtest::openRw(path);
        jet::TableSpec one;
        one.name = "UNO";
        // UNO gets a unique primary key on ID only. Nome has no index, which is why the
        // relationship to Nome must be reported.
        one.columns = {col("ID", jet::ColumnType::Long), col("Nome", jet::ColumnType::Text, 30)};
        jet::IndexSpec pk;
        pk.name = "PrimaryKey";
        pk.columns = {jet::IndexColumnSpec{"ID", false}};
        pk.primary = pk.unique = true;
        one.indexes = {pk};
        ASSERT_TRUE(jet::createTable(*db, one).isOk());
        jet::TableSpec many;
        many.name = "MOLTI";
        many.columns = {col("ID", jet::ColumnType::Long), col("UNO_ID", jet::ColumnType::Long)};
        ASSERT_TRUE(jet::createTable(*db, many).isOk());
    }
    // The file is clean before the relationship rows are added, so every line of the later report
    // comes from them.
    EXPECT_EQ(jwtest::checkText(path), "");
    // Relationship rows as Access keeps them (grbit 0: enforced; 2: not enforced).
    struct Row {
        const char* name;
        int grbit;
        const char* column;
        const char* referencedTable;
        const char* referencedColumn;
    };
    // Each enforced row is broken in one way: a missing many-side field, a missing table, a
    // missing one-side field, or a one-side field with no unique index. NonApplicata names a
    // missing table but has grbit 2, so it must not be reported.
    const Row rows[] = {
        {"SenzaCampo", 0, "MANCANTE", "UNO", "ID"},       {"SenzaTabella", 0, "UNO_ID", "NESSUNA", "ID"},
        {"SenzaCampoUno", 0, "UNO_ID", "UNO", "ASSENTE"}, {"SenzaIndice", 0, "UNO_ID", "UNO", "Nome"},
        {"NonApplicata", 2, "UNO_ID", "NESSUNA", "ID"},
    };
    {
        auto db = jwtest::openRw(path);
        std::vector<std::vector<FieldValue>> relRows;
        for (const Row& r : rows)
            relRows.push_back({{"szRelationship", std::u16string(jet::fromUtf8(r.name))},
                               {"grbit", std::int64_t(r.grbit)},
                               {"ccolumn", std::int64_t(1)},
                               {"icolumn", std::int64_t(0)},
                               {"szObject", std::u16string(u"MOLTI")},
                               {"szColumn", std::u16string(jet::fromUtf8(r.column))},
                               {"szReferencedObject", std::u16string(jet::fromUtf8(r.referencedTable))},
                               {"szReferencedColumn", std::u16string(jet::fromUtf8(r.referencedColumn))}});
        const auto& impl = jet::DatabaseInternals::of(*db);
        // The rows go straight into MSysRelationships through insertValues with no foreign keys.
        // That bypasses the checks, so the catalog holds relationships that insert would refuse.
        ASSERT_TRUE(jet::wr::runWrite(*impl->file, [&] {
                        impl->loadCatalog();
                        const jet::TableDef def = impl->definition(*impl->find("MSysRelationships"));
                        for (const auto& r : relRows)
                            jet::wr::insertValues(*impl->file, def, jet::wr::valuesByName(def, r), nullptr, true,
                                                  nullptr);
                    }).isOk());
    }
    const auto before = jwtest::fileBytes(path);
    {
        auto db = jwtest::openRw(path);
        // The row itself is valid. The insert fails because MOLTI's enforced relationships are
        // broken, and the file must not change.
        const jet::Status st = jet::insertRow(*db, "MOLTI", {{"ID", std::int64_t(1)}, {"UNO_ID", std::int64_t(1)}});
        EXPECT_FALSE(st.isOk());
    }
    EXPECT_EQ(jwtest::fileBytes(path), before);

    const std::string report = jwtest::checkText(path);
    for (const char* name : {"SenzaCampo", "SenzaTabella", "SenzaCampoUno", "SenzaIndice"})
        EXPECT_NE(report.find(std::string("'") + name + "'"), std::string::npos) << name << " missing in:\n" << report;
    EXPECT_NE(report.find("NESSUNA"), std::string::npos) << report;
    EXPECT_NE(report.find("MOLTI.MANCANTE"), std::string::npos) << report;
    EXPECT_NE(report.find("UNO.ASSENTE"), std::string::npos) << report;
    EXPECT_NE(report.find("no unique index"), std::string::npos) << report;
    EXPECT_EQ(report.find("NonApplicata"), std::string::npos) << report;
    // Exactly four lines, one for each enforced broken relationship, and none for NonApplicata.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
}

// Access's own DefaultValue "0" (every Number field Access 2000-2003 designs) through jetdb insert.
TEST(Defaults, JetdbInsertGivesALeftOutNumberFieldAccesssDefault)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("compIndexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture compIndexTestV2000.mdb not found";
    const std::string in = s.path("righe.jsonl");
    // The first line leaves CD_AGENTE out and must take the fixture's default 0. The second sets
    // it to null and must keep the null.
    std::ofstream(in) << "{\"RS_AGENTE\":\"senza codice\"}\n{\"RS_AGENTE\":\"nullo\",\"CD_AGENTE\":null}\n";
    int status = 0;
    // Runs the built tool with the JSON lines on standard input. Standard error is merged into the
    // output, so a failure shows its message in the assertion.
    const std::string out = jwtest::run(
        "'" + testsupport::builtExecutable("jetdb") + "' insert '" + path + "' Table1 < '" + in + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const auto rows = rowsOf(path, "Table1");
    int seen = 0;
    for (const auto& r : rows) {
        // The rows are matched by the text in the second column, and the first column is read as
        // CD_AGENTE.
        if (r[1] == Value(std::u16string(u"senza codice"))) {
            EXPECT_EQ(r[0], Value(std::int64_t(0)));
            ++seen;
        }
        if (r[1] == Value(std::u16string(u"nullo"))) {
            EXPECT_TRUE(jet::isNull(r[0]));
            ++seen;
        }
    }
    // Both inserted rows were found, so neither check above was skipped.
    EXPECT_EQ(seen, 2);
    // Runs only where mdb-json is installed. A separate reader must then see the stored 0.
    if (jwtest::haveCommand("mdb-json")) {
        const std::string json = jwtest::run("mdb-json '" + path + "' Table1", &status);
        EXPECT_NE(json.find("{\"CD_AGENTE\":0,\"RS_AGENTE\":\"senza codice\"}"), std::string::npos) << json;
    }
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

// Field and table rules: a table of rules, values and what Jet answers.
struct RuleCase {
    const char* rule;
    const char* text; // ValidationText ("" none)
    // The value given to the rule's column. Every other column is left out.
    Value value;
    jet::Status::Error error; // None: accepted
};

TEST(Rules, FieldAndTableValidationRulesAreCheckedWithJetsNumbers)
{
    jwtest::Scratch s;
    const std::string path = s.path("regole.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    {
        jet::TableSpec spec;
        spec.name = "Regole";
        spec.columns = {col("n", jet::ColumnType::Long),     col("t", jet::ColumnType::Text, 30),
                        col("d", jet::ColumnType::DateTime), col("a", jet::ColumnType::Long),
                        col("b", jet::ColumnType::Long),     col("s", jet::ColumnType::Boolean)};
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(jet::createTable(*db, spec).isOk());
    }
    const Value nullValue;
    constexpr auto kAccepted = jet::Status::Error::None;
    constexpr auto kBroken = jet::Status::Error::FieldRuleBroken;
    const std::u16string abc = u"abc";
    // Worked values: a bare "0" in "0 Or >100" means equal to 0, so 50 is refused. "<>2*3" with 6
    // is broken because 6 equals 2*3. "Like [a-c]?[!x]" matches abc: a is in a-c, b is any one
    // character, and c is not x. "= UCase(Left([t],1)) & Mid([t],2)" builds "Abc", which equals
    // "abc" without regard to case. Day 36891 is 12/31/2000, and day 100 is long before 2000.
    const std::vector<std::pair<const char*, RuleCase>> cases = {
        {"n", {">0", "", Value(std::int64_t(5)), kAccepted}},
        {"n", {">0", "", Value(std::int64_t(-1)), kBroken}},
        {"n", {">0", "", nullValue, kAccepted}}, // a null passes a rule (Required is another matter)
        {"n", {">=0 And <=100", "Fuori scala", Value(std::int64_t(150)), kBroken}},
        {"n", {"Between 1 And 10", "", Value(std::int64_t(10)), kAccepted}},
        {"n", {"Not Between 1 And 10", "", Value(std::int64_t(3)), kBroken}},
        {"n", {"In (1, 2, 3)", "", Value(std::int64_t(2)), kAccepted}},
        {"n", {"In (1, 2, 3)", "", Value(std::int64_t(4)), kBroken}},
        {"n", {"0 Or >100", "", Value(std::int64_t(0)), kAccepted}},
        {"n", {"0 Or >100", "", Value(std::int64_t(50)), kBroken}},
        {"n", {"Is Not Null", "Obbligatorio", nullValue, kBroken}},
        {"n", {"<>2*3", "", Value(std::int64_t(6)), kBroken}},
        {"n", {"[n] Mod 2 = 0", "", Value(std::int64_t(4)), kAccepted}},
        {"t", {"Like \"A*\"", "", Value(abc), kAccepted}}, // without regard to case
        {"t", {"Like \"A*\"", "", Value(std::u16string(u"xyz")), kBroken}},
        {"t", {"Not Like \"*#*\"", "", Value(std::u16string(u"a1")), kBroken}},
        {"t", {"Like \"[a-c]?[!x]\"", "", Value(abc), kAccepted}},
        {"t", {"<>\"\"", "", Value(std::u16string()), kBroken}},
        {"t", {"Len([t])<=2 Or Is Null", "", Value(abc), kBroken}},
        {"t", {"= UCase(Left([t],1)) & Mid([t],2)", "", Value(abc), kAccepted}},
        {"d", {">=#1/1/2000# And <Date()+1", "", Value(jet::DateTime{36891}), kAccepted}},
        {"d", {">=#1/1/2000#", "", Value(jet::DateTime{100}), kBroken}},
        {"d", {"Year([d])=2000", "", Value(jet::DateTime{36891}), kAccepted}},
    };
    const auto before = jwtest::fileBytes(path);
    int added = 0;
    for (const auto& entry : cases) {
        const auto& column = entry.first; // named, not bound: lambdas capture it below
        const auto& c = entry.second;
        // Each case sets a rule and validation text on one column and inserts a row naming only
        // that column.
        const jet::Status st = insertWith(path, "Regole",
                                          [&](jet::TableDef& def) {
                                              auto& cd = def.columns[std::size_t(def.columnIndex(column))];
                                              cd.validationRule = c.rule;
                                              cd.validationText = c.text;
                                          },
                                          {{column, c.value}});
        const std::string label = std::string(column) + " " + c.rule;
        // Each accepted case adds one row, counted to match the table's size later.
        if (c.error == jet::Status::Error::None) {
            EXPECT_TRUE(st.isOk()) << label << ": " << st.toString();
            ++added;
            continue;
        }
        EXPECT_EQ(st.error(), c.error) << label << ": " << st.toString();
        // The field, its rule and its Validation Text ("" without one), for the user's wording.
        EXPECT_EQ(st.subject(0), std::string("Regole.") + column) << label;
        // The rule and validation text are reported exactly as set.
        EXPECT_EQ(st.subject(1), c.rule) << label;
        EXPECT_EQ(st.subject(2), c.text) << label;
        EXPECT_NE(st.message().find(std::string("'Regole.") + column + "'"), std::string::npos) << st.message();
        EXPECT_NE(st.message().find(std::string("'") + c.rule + "'"), std::string::npos) << st.message();
    }
    // A Yes/No field left out reads No: Required does not refuse it.
    EXPECT_TRUE(insertWith(path, "Regole",
                           [](jet::TableDef& def) { def.columns[std::size_t(def.columnIndex("s"))].required = true; },
                           {{"n", std::int64_t(1)}})
                    .isOk());
    ++added;
    EXPECT_EQ(rowsOf(path, "Regole").size(), std::size_t(added));

    // The table's rule sees the whole row.
    auto tableRule = [](const char* text) {
        return [text](jet::TableDef& def) {
            def.validationRule = "[a] <= [b] Or [b] Is Null";
            def.validationText = text;
        };
    };
    EXPECT_TRUE(insertWith(path, "Regole", tableRule(""), {{"a", std::int64_t(1)}, {"b", std::int64_t(2)}}).isOk());
    // b is left out and reads null, so "[b] Is Null" holds and the row is accepted.
    EXPECT_TRUE(insertWith(path, "Regole", tableRule(""), {{"a", std::int64_t(3)}}).isOk());
    // The bytes after every accepted insert. All the refusals that follow must leave the file
    // exactly this way.
    const auto full = jwtest::fileBytes(path);
    jet::Status st =
        insertWith(path, "Regole", tableRule("a oltre b"), {{"a", std::int64_t(3)}, {"b", std::int64_t(2)}});
    EXPECT_EQ(st.error(), jet::Status::Error::TableRuleBroken);
    EXPECT_EQ(st.subject(0), "Regole");
    EXPECT_EQ(st.subject(1), "[a] <= [b] Or [b] Is Null");
    EXPECT_EQ(st.subject(2), "a oltre b");
    // With no validation text the third subject is empty, and the message must quote the rule
    // instead.
    st = insertWith(path, "Regole", tableRule(""), {{"a", std::int64_t(3)}, {"b", std::int64_t(2)}});
    EXPECT_EQ(st.error(), jet::Status::Error::TableRuleBroken);
    EXPECT_EQ(st.subject(2), "");
    EXPECT_NE(st.message().find("[a] <= [b] Or [b] Is Null"), std::string::npos) << st.message();
    EXPECT_EQ(jwtest::fileBytes(path), full);

    // A rule outside what the evaluator knows refuses the write, naming it.
    for (const char* rule : {"DCount(\"*\",\"Regole\")<10", "[nessuno]>0", ">", "Like"}) {
        st = insertWith(
            path, "Regole",
            [&](jet::TableDef& def) { def.columns[std::size_t(def.columnIndex("n"))].validationRule = rule; },
            {{"n", std::int64_t(1)}});
        EXPECT_EQ(st.code(), jet::Status::Code::Unsupported) << rule << ": " << st.toString();
        EXPECT_NE(st.message().find(rule), std::string::npos) << st.message();
    }
    EXPECT_EQ(jwtest::fileBytes(path), full);
    // The accepted inserts did change the file, so the comparisons with `full` are not trivially
    // true.
    EXPECT_NE(before, full);
    EXPECT_EQ(jwtest::checkText(path), "");
}

// Required and AllowZeroLength as Access wrote them in the fixtures, through the public insert.
TEST(Rules, RequiredAndZeroLengthTextAreRefusedWithTheirNumbersFileUnchanged)
{
    jwtest::Scratch s;
    const std::string users = s.copyFixture("fixedTextTestV2000.mdb");
    const std::string big = s.copyFixture("bigIndexTestV2000.mdb");
    if (users.empty() || big.empty())
        GTEST_SKIP() << "fixtures fixedTextTestV2000.mdb / bigIndexTestV2000.mdb not found";
    struct Case {
        std::string path, table;
        std::vector<FieldValue> values;
        jet::Status::Error error;
        std::string field; // table.field
        std::string message;
    };
    // In fixedTextTestV2000.mdb, c_user_login is marked Required, and leaving it out must be
    // refused. In bigIndexTestV2000.mdb, col1 refuses zero-length text, and an empty string must
    // be refused. Both messages are checked word for word.
    const std::vector<Case> cases = {
        {users,
         "users",
         {{"i_user_id", std::int64_t(99)}},
         jet::Status::Error::FieldRequired,
         "users.c_user_login",
         "Field 'users.c_user_login' cannot be Null: its Required property is True."},
        {big,
         "Table1",
         {{"col1", std::u16string()}, {"col2", std::u16string(u"x")}},
         jet::Status::Error::ZeroLengthText,
         "Table1.col1",
         "Field 'Table1.col1' cannot be a zero-length string."},
    };
    for (const auto& c : cases) {
        const auto before = jwtest::fileBytes(c.path);
        auto db = jwtest::openRw(c.path);
        const jet::Status st = jet::insertRow(*db, c.table, c.values);
        // The database is closed before the file's bytes are compared.
        db.reset();
        EXPECT_EQ(st.error(), c.error) << st.toString();
        EXPECT_EQ(st.subject(0), c.field);
        EXPECT_EQ(st.message(), c.message);
        EXPECT_EQ(jwtest::fileBytes(c.path), before);
    }
    // Text that is not empty goes in.
    auto db = jwtest::openRw(big);
    // Same columns as the refused case, but non-empty, so the refusal came from the zero-length
    // rule alone.
    EXPECT_TRUE(jet::insertRow(*db, "Table1", {{"col1", std::u16string(u"a")}, {"col2", std::u16string(u"b")}}).isOk());
}

// indexTestV2000: Table2 and Table3 1-n Table1 with referential integrity, Table1's number
// fields defaulting to 0 (Table2 has id 0, Table3 has not).
TEST(Relationships, ManySideRowsNeedTheirRelatedRecordOneSideRowsDoNot)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("indexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture indexTestV2000.mdb not found";
    auto insert = [&](const std::string& table, const std::vector<FieldValue>& v) {
        auto db = jwtest::openRw(path);
        return jet::insertRow(*db, table, v);
    };
    struct Case {
        const char* name;
        std::string table;
        std::vector<FieldValue> values;
        const char* missingIn; // nullptr: added
    };
    // Order matters. "missing in Table2" uses otherfk1 5 before Table2 has an id 5, and "new
    // parent then child" uses 5 after "one side is free" adds it. "default 0 found in Table2"
    // leaves otherfk1 out, so it takes 0, which Table2 holds.
    const std::vector<Case> cases = {
        {"both parents exist",
         "Table1",
         {{"id", std::int64_t(10)}, {"otherfk1", std::int64_t(2)}, {"otherfk2", std::int64_t(12)}},
         nullptr},
        {"null keys", "Table1", {{"id", std::int64_t(11)}, {"otherfk1", Value()}, {"otherfk2", Value()}}, nullptr},
        {"default 0 found in Table2", "Table1", {{"id", std::int64_t(12)}, {"otherfk2", std::int64_t(13)}}, nullptr},
        {"missing in Table2",
         "Table1",
         {{"id", std::int64_t(13)}, {"otherfk1", std::int64_t(5)}, {"otherfk2", std::int64_t(10)}},
         "Table2"},
        {"missing in Table3",
         "Table1",
         {{"id", std::int64_t(14)}, {"otherfk1", std::int64_t(1)}, {"otherfk2", std::int64_t(99)}},
         "Table3"},
        // Access's default 0 for otherfk2 has no Table3 row: Access refuses this row too.
        {"default 0 missing in Table3",
         "Table1",
         {{"id", std::int64_t(7)}, {"data", std::u16string(u"nuovo")}},
         "Table3"},
        {"one side is free", "Table2", {{"id", std::int64_t(5)}, {"data", std::u16string(u"padre")}}, nullptr},
        {"new parent then child",
         "Table1",
         {{"id", std::int64_t(15)}, {"otherfk1", std::int64_t(5)}, {"otherfk2", Value()}},
         nullptr},
    };
    for (const auto& c : cases) {
        // Taken per case, so each refusal is checked against the file as it stood just before that
        // insert.
        const auto before = jwtest::fileBytes(path);
        const jet::Status st = insert(c.table, c.values);
        if (!c.missingIn) {
            EXPECT_TRUE(st.isOk()) << c.name << ": " << st.toString();
            continue;
        }
        // A refusal names the one-side table lacking the key, both in the subject and in the fixed
        // message.
        EXPECT_EQ(st.error(), jet::Status::Error::RelatedRecordMissing) << c.name << ": " << st.toString();
        EXPECT_EQ(st.subject(0), c.missingIn) << c.name;
        EXPECT_EQ(st.message(), std::string("The row needs a related record in table '") + c.missingIn + "'.")
            << c.name;
        EXPECT_EQ(jwtest::fileBytes(path), before) << c.name;
    }
    const auto rows = rowsOf(path, "Table1");
    // The four Table1 cases accepted here, on top of the four rows the first term counts for the
    // fixture.
    EXPECT_EQ(rows.size(), 4u + 4u);
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

TEST(Relationships, JetdbInsertOnTheManySideIsCheckedNotRefusedOutright)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("indexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture indexTestV2000.mdb not found";
    const std::string jetdb = testsupport::builtExecutable("jetdb");
    // Writes one JSON line to a fresh file and runs the tool's insert on Table1. Standard error is
    // merged so the refusal text can be searched.
    auto insert = [&](const std::string& line, int* status) {
        const std::string in = s.path("riga.jsonl");
        std::ofstream(in) << line << "\n";
        return jwtest::run("'" + jetdb + "' insert '" + path + "' Table1 < '" + in + "' 2>&1", status);
    };
    int status = 0;
    const auto before = jwtest::fileBytes(path);
    // otherfk2 is left out and takes the default 0. Table3 has no row 0, so the tool must exit
    // with 1, name Table3 and leave the file unchanged.
    std::string out = insert(R"({"id":7,"data":"nuovo"})", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("needs a related record in table 'Table3'"), std::string::npos) << out;
    EXPECT_EQ(jwtest::fileBytes(path), before);
    // The same row with otherfk2 set to 11 must go in. otherfk1 still takes its default 0, which
    // Table2 holds.
    out = insert(R"({"id":7,"data":"nuovo","otherfk2":11})", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(jwtest::checkText(path), "");
}

} // namespace
