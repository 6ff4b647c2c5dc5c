// The query texts the utility sends, on small in-memory tables shaped like the archive database.
#include <gtest/gtest.h>

#include <jet/sql.h>

#include <clocale>
#include <ostream>
#include <string>
#include <vector>

namespace {

using jet::ColumnType;
using jet::Value;
using jet::sql::ColumnInfo;
using jet::sql::SqlError;

// Shorthands for a text value, an integer value and a null in the table literals below.
Value T(const char16_t* s) { return std::u16string(s); }
Value N(std::int64_t v) { return v; }
const Value Null{};

// Small tables with the archive's columns, filled with the rows the cases turn on: names that
// differ only in accent or case, nulls, an archive with no matching area and one with no type.
jet::sql::MemoryTables archiveDatabase()
{
    jet::sql::MemoryTables db;
    // Rows 2 and 3, and rows 5 and 6, differ only in accent and case; row 4 has no name.
    db.add("AREE", {{"ID_AREA", ColumnType::Long}, {"AREA", ColumnType::Text}, {"ID_PARENT", ColumnType::Long}},
           {
               {N(1), T(u"Zona Nord"), N(0)},
               {N(2), T(u"àmbito fiscale"), N(0)},
               {N(3), T(u"Ambito Fiscale"), N(0)},
               {N(4), Null, N(0)},
               {N(5), T(u"Contabilità"), N(2)},
               {N(6), T(u"contabilita"), N(2)},
               {N(7), T(u"Amministrazione"), N(2)},
               {N(8), T(u"Èrbe"), N(3)},
           });
    // Row 14 points at area 99 and row 15 has no type, so both drop out of any inner join with
    // AREE and SYS_TATD. Rows 16 and 17 differ only by the accent on the first letter.
    db.add(
        "DB_ELENCO",
        {{"ID_ARCHIVIO", ColumnType::Long},
         {"ARCHIVIO", ColumnType::Text},
         {"ID_AREA", ColumnType::Long},
         {"TIPO_ARCH", ColumnType::Integer},
         {"sys_seriale", ColumnType::Text},
         {"sys_path_docs", ColumnType::Text},
         {"CODFIS", ColumnType::Text},
         {"anno", ColumnType::Integer}},
        {
            {N(10), T(u"Fatture passive"), N(2), N(1), T(u"A1B2C3D4E5F6A7B8"), T(u"/doc/fp/"), T(u"RSSMRA"), N(2010)},
            {N(11), T(u"fatture attive"), N(2), N(1), T(u"B1"), T(u"/doc/fa/"), Null, N(2011)},
            {N(12), T(u"Bilanci"), N(2), N(2), T(u"C1"), Null, T(u"VRDGPP"), Null},
            {N(13), Null, N(2), N(1), T(u"D1"), T(u"/doc/d1/"), T(u"X"), N(2012)},
            {N(14), T(u"Orfano"), N(99), N(1), T(u"E1"), T(u"/doc/e1/"), T(u"X"), N(2012)},    // no such area
            {N(15), T(u"Senza tipo"), N(5), Null, T(u"F1"), T(u"/doc/f1/"), T(u"X"), N(2012)}, // no type
            {N(16), T(u"Èsercizio"), N(5), N(2), T(u"G1"), T(u"/doc/g1/"), T(u"X"), N(2013)},
            {N(17), T(u"Esercizio"), N(5), N(2), T(u"H1"), T(u"/doc/h1/"), T(u"X"), N(2013)},
        });
    // Archives use types 1 and 2; type 3 matches none.
    db.add("SYS_TATD", {{"ID_TIPOARC", ColumnType::Integer}, {"ID_TIPODOC", ColumnType::Long}},
           {{N(1), N(7)}, {N(2), N(42)}, {N(3), N(99)}});
    // The codes mix digits, lower and upper case and a null, for the ORDER BY on
    // ContribuenteCodFisc: null first, then the digits, then bnclra, RSSMRA and VRDGPP, with case
    // ignored.
    db.add("FISCO_ANAGRAFICHE",
           {{"ContribuenteCodice", ColumnType::Long},
            {"ContribuenteCodFisc", ColumnType::Text},
            {"ContribuenteDenominazione", ColumnType::Text}},
           {
               {N(1), T(u"VRDGPP80A01H501U"), T(u"Verdi Giuseppe")},
               {N(2), T(u"01234567890"), T(u"Ditta S.r.l.")},
               {N(3), Null, T(u"Senza codice")},
               {N(4), T(u"bnclra70b41f205x"), T(u"Bianchi Clara")},
               {N(5), T(u"RSSMRA75C12L219K"), Null},
           });
    // The table is named like archive 10's sys_seriale. The padded file name checks that text
    // comes back with its spaces.
    db.add("A1B2C3D4E5F6A7B8",
           {{"SYS_RECORD", ColumnType::Double},
            {"SYS_FILENAME", ColumnType::Text},
            {"SYS_DATA", ColumnType::DateTime},
            {"num_attiva", ColumnType::Integer},
            {"num_registro", ColumnType::Integer},
            {"num_prot", ColumnType::Long}},
           {
               {0.0, T(u" 00000000.tif "), jet::DateTime{40000.5}, N(1), N(2), N(100)},
               {499.0, T(u"00000499.pdf"), Null, Null, Null, Null},
               {500.0, Null, jet::DateTime{40001}, N(1), N(1), N(0)},
           });
    return db;
}

// Column names of the result, in result order.
std::vector<std::string> names(const jet::sql::Result& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.columns)
        out.push_back(c.name);
    return out;
}

// One column of the result, as text ("null" for null, numbers in decimal).
std::vector<std::string> column(const jet::sql::Result& r, const std::string& name)
{
    // columnIndex gives -1 for an unknown name; that is reported, and an empty list is returned so
    // the comparison with the expected values fails.
    const int i = r.columnIndex(name);
    EXPECT_GE(i, 0) << name;
    std::vector<std::string> out;
    if (i < 0)
        return out;
    // Doubles are cut to whole numbers before printing, so 499.0 reads as 499.
    for (const auto& row : r.rows) {
        const Value& v = row[static_cast<std::size_t>(i)];
        if (jet::isNull(v))
            out.push_back("null");
        else if (const auto* s = std::get_if<std::u16string>(&v)) {
            std::string u;
            for (char16_t c : *s) {
                // Units below 0x80 become one byte. Any other unit becomes 0xC0 or'd with its high
                // bits, then 0x80 or'd with its low six, so à (0xE0) gives 0xC3 0xA0, the bytes
                // the UTF-8 literals in the expected lists hold.
                if (c < 0x80)
                    u.push_back(static_cast<char>(c));
                else {
                    u.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    u.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
            }
            out.push_back(u);
        } else if (const auto* n = std::get_if<std::int64_t>(&v))
            out.push_back(std::to_string(*n));
        else if (const auto* d = std::get_if<double>(&v))
            out.push_back(std::to_string(static_cast<long long>(*d)));
        else
            out.push_back("?");
    }
    return out;
}

using Strings = std::vector<std::string>;

// One parameterised query: a label, the SQL, the column to read, and that column's values in the
// expected row order.
struct QueryCase {
    const char* what;
    std::string sql;
    const char* column;
    Strings expected;
};

// Lets gtest name each case by its label in test output.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.what; }

class UtilityQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(UtilityQueries, GiveTheRowsInOrder)
{
    const QueryCase& c = GetParam();
    auto db = archiveDatabase();
    // Each case runs on a fresh copy of the tables; run returns the result or throws SqlError.
    const auto r = jet::sql::run(db, c.sql);
    EXPECT_EQ(column(r, c.column), c.expected) << c.what;
}

// Worked orders: under ID_PARENT = 2, Amministrazione (7) precedes contabilita (6) and Contabilità
// (5), unaccented before accented. The export join drops archives 14 and 15, puts àmbito fiscale
// before Contabilità, and within an area puts the null ARCHIVIO first, giving 13, 12, 11, 10, 17,
// 16. DESC reverses the whole order, so àmbito (2) precedes Ambito (3) and the null comes last. In
// the last case area 99 (14) leads, then area 5 by name.
INSTANTIATE_TEST_SUITE_P(
    Texts, UtilityQueries,
    ::testing::Values(
        // Areas: nulls first; letters before accents; case does not separate.
        QueryCase{"areas",
                  "SELECT * FROM AREE ORDER BY AREA",
                  "AREA",
                  {"null", "Ambito Fiscale", "àmbito fiscale", "Amministrazione", "contabilita", "Contabilità", "Èrbe",
                   "Zona Nord"}},
        QueryCase{"sub-areas", "SELECT * FROM AREE WHERE ID_PARENT = 2 ORDER BY AREA", "ID_AREA", {"7", "6", "5"}},
        QueryCase{"parent", "SELECT * FROM AREE WHERE ID_AREA = 3", "AREA", {"Ambito Fiscale"}},
        QueryCase{"missing parent", "SELECT * FROM AREE WHERE ID_AREA = 77", "AREA", {}},
        QueryCase{"taxpayers",
                  "SELECT * FROM FISCO_ANAGRAFICHE ORDER BY ContribuenteCodFisc",
                  "ContribuenteDenominazione",
                  {"Senza codice", "Ditta S.r.l.", "Bianchi Clara", "null", "Verdi Giuseppe"}},
        QueryCase{"archives for export, all areas",
                  "SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC FROM (DB_ELENCO INNER JOIN AREE ON "
                  "DB_ELENCO.ID_AREA = AREE.ID_AREA) INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = SYS_TATD.ID_TIPOARC "
                  "ORDER BY AREA, ARCHIVIO",
                  "ID_ARCHIVIO",
                  {"13", "12", "11", "10", "17", "16"}},
        QueryCase{"archives for export, one area",
                  "SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC FROM (DB_ELENCO INNER JOIN AREE ON "
                  "DB_ELENCO.ID_AREA = AREE.ID_AREA) INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = SYS_TATD.ID_TIPOARC "
                  "WHERE AREE.ID_AREA = 5 ORDER BY AREA, ARCHIVIO",
                  "ID_TIPODOC",
                  {"42", "42"}},
        QueryCase{"archives of one area",
                  "SELECT *  FROM DB_ELENCO WHERE ID_AREA = 2 ORDER BY ARCHIVIO",
                  "ARCHIVIO",
                  {"null", "Bilanci", "fatture attive", "Fatture passive"}},
        QueryCase{"documents, lower-cased table name",
                  "SELECT * FROM a1b2c3d4e5f6a7b8",
                  "SYS_FILENAME",
                  {" 00000000.tif ", "00000499.pdf", "null"}},
        // Beyond the six texts: brackets, text equality, AND, DESC, several keys.
        QueryCase{"brackets and case", "SELECT [aree].[area] FROM [Aree] WHERE [id_area] = 8", "AREA", {"Èrbe"}},
        QueryCase{"text equality ignores case, not accents",
                  "SELECT ID_AREA FROM AREE WHERE AREA = 'ambito fiscale' AND ID_PARENT = 0",
                  "ID_AREA",
                  {"3"}},
        QueryCase{"quote inside a string", "SELECT * FROM AREE WHERE AREA = 'l''x'", "AREA", {}},
        QueryCase{"descending, nulls last",
                  "SELECT * FROM AREE WHERE ID_PARENT = 0 ORDER BY AREA DESC",
                  "ID_AREA",
                  {"1", "2", "3", "4"}},
        QueryCase{"two keys",
                  "SELECT * FROM DB_ELENCO ORDER BY ID_AREA DESC, ARCHIVIO ASC;",
                  "ID_ARCHIVIO",
                  {"14", "17", "16", "15", "13", "12", "11", "10"}}));

// Area 2 leaves archives 10 to 13, each joined to àmbito fiscale. No two tables share these names,
// so all stay bare, and TIPO_ARCH keeps its Integer type.
TEST(Sql, ExportQueryNamesItsColumnsAsJetDoes)
{
    auto db = archiveDatabase();
    const auto r =
        jet::sql::run(db, "SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC FROM (DB_ELENCO INNER JOIN AREE ON "
                          "DB_ELENCO.ID_AREA = AREE.ID_AREA) INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = "
                          "SYS_TATD.ID_TIPOARC WHERE AREE.ID_AREA = 2 ORDER BY AREA, ARCHIVIO");
    EXPECT_EQ(names(r), (Strings{"ID_ARCHIVIO", "ARCHIVIO", "ID_AREA", "TIPO_ARCH", "sys_seriale", "sys_path_docs",
                                 "CODFIS", "anno", "AREA", "ID_TIPODOC"}));
    ASSERT_EQ(r.rows.size(), 4u);
    EXPECT_EQ(r.columns[3].type, ColumnType::Integer);
    EXPECT_EQ(column(r, "AREA"), (Strings(4, "àmbito fiscale")));
}

TEST(Sql, StarOverAJoinQualifiesSharedNames)
{
    auto db = archiveDatabase();
    // Only ID_AREA is in both tables, so under * both of its copies are qualified by table; the
    // WHERE on ID_ARCHIVIO resolves because only DB_ELENCO has it.
    const auto r = jet::sql::run(db, "SELECT * FROM DB_ELENCO INNER JOIN AREE ON DB_ELENCO.ID_AREA = AREE.ID_AREA "
                                     "WHERE ID_ARCHIVIO = 10");
    EXPECT_EQ(names(r), (Strings{"ID_ARCHIVIO", "ARCHIVIO", "DB_ELENCO.ID_AREA", "TIPO_ARCH", "sys_seriale",
                                 "sys_path_docs", "CODFIS", "anno", "AREE.ID_AREA", "AREA", "ID_PARENT"}));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(column(r, "AREE.ID_AREA"), Strings{"2"});
}

TEST(Sql, JoinOperandsMayBeNestedOnEitherSide)
{
    auto db = archiveDatabase();
    // ID_TIPODOC 42 belongs to type 2, which leaves archives 12, 16 and 17, sorted Bilanci,
    // Esercizio, Èsercizio.
    const auto r = jet::sql::run(db, "SELECT ARCHIVIO FROM SYS_TATD INNER JOIN (AREE INNER JOIN DB_ELENCO ON "
                                     "AREE.ID_AREA = DB_ELENCO.ID_AREA) ON SYS_TATD.ID_TIPOARC = DB_ELENCO.TIPO_ARCH "
                                     "WHERE ID_TIPODOC = 42 ORDER BY ARCHIVIO");
    EXPECT_EQ(column(r, "ARCHIVIO"), (Strings{"Bilanci", "Esercizio", "Èsercizio"}));
}

// One refused query: the expected kind of SqlError, a text the message must contain, and
// optionally the name the error must report.
struct ErrorCase {
    std::string sql;
    SqlError::Kind kind;
    const char* mentions;  // the message names this
    const char* name = ""; // the name the error concerns, where it carries one
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.sql; }

class RefusedQueries : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RefusedQueries, FailNamingTheCause)
{
    const ErrorCase& c = GetParam();
    auto db = archiveDatabase();
    // An exception other than SqlError is not caught here, and gtest reports it as a failure.
    try {
        (void)jet::sql::run(db, c.sql);
        ADD_FAILURE() << "ran: " << c.sql;
    } catch (const SqlError& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        // An empty name means this case does not check e.name().
        if (*c.name) {
            EXPECT_EQ(e.name(), c.name) << e.what();
        }
    }
}

// Only = comparisons, AND and INNER JOIN get through. Any other construct is a syntax error
// quoting the token where parsing stopped, such as 'OR', 'TOP', a literal left of = or a
// double-quoted string; a second statement after ';' fails at 'DROP'. Names that match nothing or
// two tables, and values of the wrong type, have their own kinds, and a table joined to itself is
// refused as appearing twice.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedQueries,
    ::testing::Values(
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA > 3", SqlError::Kind::Syntax, "'>'"},
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA <> 3", SqlError::Kind::Syntax, "'<>'"},
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA = 1 OR ID_AREA = 2", SqlError::Kind::Syntax, "'OR'"},
        ErrorCase{"SELECT * FROM DB_ELENCO LEFT JOIN AREE ON DB_ELENCO.ID_AREA = AREE.ID_AREA", SqlError::Kind::Syntax,
                  "'LEFT'"},
        ErrorCase{"SELECT DISTINCT AREA FROM AREE", SqlError::Kind::Syntax, "'DISTINCT'"},
        ErrorCase{"SELECT TOP 5 * FROM AREE", SqlError::Kind::Syntax, "'TOP'"},
        ErrorCase{"SELECT COUNT(*) FROM AREE", SqlError::Kind::Syntax, "'('"},
        ErrorCase{"SELECT AREA AS Nome FROM AREE", SqlError::Kind::Syntax, "'AS'"},
        ErrorCase{"SELECT * FROM AREE WHERE AREA > 'a'", SqlError::Kind::Syntax, "'>'"},
        ErrorCase{"SELECT * FROM AREE WHERE AREA IS NULL", SqlError::Kind::Syntax, "'IS'"},
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA = ?", SqlError::Kind::Syntax, "'?'"},
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA = 1 GROUP BY AREA", SqlError::Kind::Syntax, "'GROUP'"},
        ErrorCase{"SELECT * FROM AREE, DB_ELENCO", SqlError::Kind::Syntax, "','"},
        ErrorCase{"SELECT * FROM AREE WHERE AREA = \"x\"", SqlError::Kind::Syntax, "'\"x\"'"},
        ErrorCase{"SELECT * FROM AREE WHERE 3 = ID_AREA", SqlError::Kind::Syntax, "'3'"},
        ErrorCase{"SELECT * FROM AREE WHERE AREA = 'x", SqlError::Kind::Syntax, "unclosed string"},
        ErrorCase{"SELECT * FROM [AREE", SqlError::Kind::Syntax, "square bracket"},
        ErrorCase{"SELECT * FROM", SqlError::Kind::Syntax, "end of the statement"},
        ErrorCase{"DELETE FROM AREE", SqlError::Kind::Syntax, "'DELETE'"},
        ErrorCase{"SELECT * FROM AREE; DROP TABLE AREE", SqlError::Kind::Syntax, "'DROP'"},
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA = 12abc", SqlError::Kind::Syntax, "'12abc'"},
        ErrorCase{"SELECT * FROM NESSUNA", SqlError::Kind::UnknownTable, "'NESSUNA'", "NESSUNA"},
        ErrorCase{"SELECT * FROM AREE ORDER BY NOME", SqlError::Kind::UnknownColumn, "'NOME'", "NOME"},
        ErrorCase{"SELECT DB_ELENCO.AREA FROM DB_ELENCO", SqlError::Kind::UnknownColumn, "DB_ELENCO.AREA",
                  "DB_ELENCO.AREA"},
        ErrorCase{"SELECT X.* FROM AREE", SqlError::Kind::UnknownColumn, "'X'", "X.*"},
        ErrorCase{"SELECT * FROM DB_ELENCO INNER JOIN AREE ON DB_ELENCO.ID_AREA = AREE.ID_AREA WHERE ID_AREA = 2",
                  SqlError::Kind::Ambiguous, "'ID_AREA'", "ID_AREA"},
        ErrorCase{"SELECT * FROM AREE WHERE ID_AREA = '3'", SqlError::Kind::TypeMismatch, "ID_AREA = '3'"},
        ErrorCase{"SELECT * FROM AREE WHERE AREA = 3", SqlError::Kind::TypeMismatch, "AREA = 3"},
        ErrorCase{"SELECT * FROM DB_ELENCO INNER JOIN AREE ON DB_ELENCO.ARCHIVIO = AREE.ID_AREA",
                  SqlError::Kind::TypeMismatch, "DB_ELENCO.ARCHIVIO = AREE.ID_AREA"},
        ErrorCase{"SELECT * FROM AREE INNER JOIN AREE ON AREE.ID_AREA = AREE.ID_PARENT", SqlError::Kind::Syntax,
                  "appears twice"}));

TEST(Sql, EveryStoredTextIsOrdered)
{
    // Names in any script, and even a lone surrogate half no index would take, order without
    // failing the listing.
    jet::sql::MemoryTables db;
    // The lone high surrogate 0xD800 is ordered, after Šimić and before the Cyrillic name, instead
    // of making run throw.
    db.add("T", {{"N", ColumnType::Text}},
           {{T(u"prezzo \u0100")},
            {T(u"Šimić")},
            {T(u"abc")},
            {T(u"Łukasz")},
            {Value(std::u16string(u"x") + char16_t{0xD800})},
            {T(u"Иванов")},
            {T(u"王")}});
    const auto r = jet::sql::run(db, "SELECT * FROM T ORDER BY N");
    std::vector<std::u16string> got;
    for (const auto& row : r.rows)
        got.push_back(std::get<std::u16string>(row[0]));
    const std::vector<std::u16string> expected = {
        u"abc", u"Łukasz", u"prezzo \u0100", u"Šimić", std::u16string(u"x") + char16_t{0xD800}, u"Иванов", u"王"};
    EXPECT_EQ(got, expected);
    const auto eq = jet::sql::run(db, "SELECT * FROM T WHERE N = 'simic'");
    EXPECT_EQ(eq.rows.size(), 0u); // the accents count in equality
    // Case folds for Latin letters beyond Latin-1 too, so the upper-case text finds Šimić.
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE N = 'ŠIMIĆ'").rows.size(), 1u);
}

TEST(Sql, TypographicCharactersAreOrdered)
{
    // Names pasted from a word processor: every Windows-1252 character has its place.
    jet::sql::MemoryTables db;
    db.add("AREE", {{"AREA", ColumnType::Text}},
           {{T(u"Dell’Orto")},
            {T(u"Œuvre")},
            {T(u"Dell'Orto")},
            {T(u"Dello")},
            {T(u"“Zeta”")},
            {T(u"Šima")},
            {T(u"Sala")},
            {T(u"5 €")}});
    // With the plain apostrophe left out, Dell'Orto compares like DellOrto and follows Dello,
    // which is its prefix. The typographic apostrophe is a symbol that sorts before o, so
    // Dell’Orto precedes Dello.
    const auto r = jet::sql::run(db, "SELECT AREA FROM AREE ORDER BY AREA");
    std::vector<std::u16string> got;
    for (const auto& row : r.rows)
        got.push_back(std::get<std::u16string>(row[0]));
    // The typographic apostrophe is a symbol, sorted before the letters; the plain one is
    // left out like a hyphen.
    const std::vector<std::u16string> expected = {u"“Zeta”",    u"5 €",   u"Dell’Orto", u"Dello",
                                                  u"Dell'Orto", u"Œuvre", u"Sala",      u"Šima"};
    EXPECT_EQ(got, expected);
}

TEST(Sql, JoinsOnMemoColumnsAreRefused)
{
    jet::sql::MemoryTables db;
    db.add("A", {{"M", ColumnType::Memo}}, {{T(u"x")}});
    db.add("B", {{"M", ColumnType::Text}}, {{T(u"x")}});
    // The values are equal, yet a Memo column in the ON condition makes the join a type mismatch.
    try {
        (void)jet::sql::run(db, "SELECT * FROM A INNER JOIN B ON A.M = B.M");
        ADD_FAILURE();
    } catch (const SqlError& e) {
        EXPECT_EQ(e.kind(), SqlError::Kind::TypeMismatch) << e.what();
    }
}

TEST(Sql, NumbersCompareAcrossKindsOfColumn)
{
    jet::sql::MemoryTables db;
    // Currency{15000} matches 1.5 and Currency{10000} matches 1 below, so a currency unit is a
    // ten-thousandth.
    db.add("T",
           {{"C", ColumnType::Currency},
            {"D", ColumnType::Double},
            {"B", ColumnType::Boolean},
            {"I", ColumnType::Integer}},
           {{jet::Currency{15000}, 2.5, true, N(-3)}, {jet::Currency{10000}, 1.0, false, N(4)}});
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE C = 1.5").rows.size(), 1u);
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE C = 1").rows.size(), 1u);
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE D = 2.5").rows.size(), 1u);
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE B = -1").rows.size(), 1u); // True is -1
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE I = -3").rows.size(), 1u);
    // No rounding: 4.5 matches neither -3 nor 4 in the Integer column.
    EXPECT_EQ(jet::sql::run(db, "SELECT * FROM T WHERE I = 4.5").rows.size(), 0u);
    const auto byBool = jet::sql::run(db, "SELECT I FROM T ORDER BY B");
    EXPECT_EQ(column(byBool, "I"), (Strings{"-3", "4"})); // True (-1) sorts before False (0)
}

TEST(Sql, NumbersReadTheSameUnderAnItalianLocale)
{
    // The program runs with the user's locale, where the decimal separator is a comma.
    const char* before = std::setlocale(LC_ALL, nullptr);
    // The name is copied at once, because the next setlocale call may overwrite the string the
    // pointer points at.
    const std::string saved = before ? before : "C";
    if (!std::setlocale(LC_ALL, "it_IT.UTF-8"))
        GTEST_SKIP() << "locale it_IT.UTF-8 is not installed";
    jet::sql::MemoryTables db;
    db.add("T", {{"D", ColumnType::Double}}, {{1.5}, {1.0}});
    const auto r = jet::sql::run(db, "SELECT * FROM T WHERE D = 1.5");
    // Restored right after the query and before any check, so later tests run under the saved
    // locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(r.rows.size(), 1u);
}

TEST(Sql, NamesFoldCaseAsTheEngineLookupDoes)
{
    // Letters beyond Latin-1 too: the engine's catalogue lookup finds Šifra for šifra.
    jet::sql::MemoryTables db;
    db.add("ŠIFRE", {{"Šifra", ColumnType::Text}, {"Ωρα", ColumnType::Text}, {"Дата", ColumnType::Text}},
           {{T(u"a"), T(u"b"), T(u"c")}});
    // Each query spells the table and columns in another case; each must find the single row, and
    // columnIndex must fold case as well.
    for (const char* q : {"SELECT šifra FROM šifre", "SELECT ŠIFRA, ωρα, дата FROM Šifre ORDER BY šifra",
                          "SELECT Šifre.šifra FROM ŠIFRE WHERE ŠiFrA = 'a'"}) {
        SCOPED_TRACE(q);
        const auto r = jet::sql::run(db, q);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0][0], T(u"a"));
        EXPECT_EQ(r.columnIndex("šIFRA"), 0);
    }
}

TEST(Sql, QuoteIdentifierKeepsDataOutOfTheStatement)
{
    using jet::sql::quoteIdentifier;
    // A valid name is wrapped in brackets, and a ']' inside it is doubled, so x]y becomes [x]]y].
    EXPECT_EQ(quoteIdentifier("a1b2c3d4e5f6a7b8"), "[a1b2c3d4e5f6a7b8]");
    EXPECT_EQ(quoteIdentifier("x]y"), "[x]]y]");
    // Refused: an empty name, a leading space, '.', '!', '`', '[' and a tab; a 65-character name
    // is refused as well.
    for (const char* bad : {"", " lead", "a.b", "a!b", "a`b", "a[b", "a\tb"})
        EXPECT_THROW((void)quoteIdentifier(bad), SqlError) << bad;
    EXPECT_THROW((void)quoteIdentifier(std::string(65, 'x')), SqlError);

    // A name built to break out of the brackets stays one (missing) table name.
    auto db = archiveDatabase();
    try {
        (void)jet::sql::run(db, "SELECT * FROM " + quoteIdentifier("AREE] WHERE 1 = 1 OR ID_AREA = 1"));
        ADD_FAILURE();
    } catch (const SqlError& e) {
        EXPECT_EQ(e.kind(), SqlError::Kind::UnknownTable) << e.what();
    }
    jet::sql::MemoryTables odd;
    // A table really named with ']' is still found through its quoted name.
    odd.add("we]ird", {{"A", ColumnType::Long}}, {{N(1)}});
    EXPECT_EQ(jet::sql::run(odd, "SELECT * FROM " + quoteIdentifier("we]ird")).rows.size(), 1u);
}

} // namespace
