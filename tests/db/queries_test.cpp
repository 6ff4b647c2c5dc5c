// The query texts, byte for byte, and the quoting of catalogue table names.
#include "db/db_errors.h"
#include "db/queries.h"

#include <jet/names.h>
#include <jet/sql.h>

#include <gtest/gtest.h>

// Compares UTF-8 bytes, so every space counts, such as the two after the asterisk in
// areaArchivesQuery. areasQuery drops its WHERE only for 0, while negative ids keep it.
// exportArchivesQuery adds a WHERE only when given an id.
TEST(QueryTexts, ExactTexts)
{
    // documentsQuery lower-cases the name, wraps it in brackets and doubles each closing bracket
    // inside it. The last case therefore stays one bracketed name, semicolon and dashes included.
    const std::pair<QString, const char*> cases[] = {
        {db::areasQuery(0), "SELECT * FROM AREE ORDER BY AREA"},
        {db::areasQuery(12), "SELECT * FROM AREE WHERE ID_PARENT = 12 ORDER BY AREA"},
        {db::areasQuery(-3), "SELECT * FROM AREE WHERE ID_PARENT = -3 ORDER BY AREA"},
        {db::parentAreaQuery(7), "SELECT * FROM AREE WHERE ID_AREA = 7"},
        {db::parentAreaQuery(0), "SELECT * FROM AREE WHERE ID_AREA = 0"},
        {db::taxpayersQuery(), "SELECT * FROM FISCO_ANAGRAFICHE ORDER BY ContribuenteCodFisc"},
        {db::exportArchivesQuery(std::nullopt),
         "SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC FROM (DB_ELENCO INNER JOIN AREE ON "
         "DB_ELENCO.ID_AREA = AREE.ID_AREA) INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = "
         "SYS_TATD.ID_TIPOARC ORDER BY AREA, ARCHIVIO"},
        {db::exportArchivesQuery(2147483647),
         "SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC FROM (DB_ELENCO INNER JOIN AREE ON "
         "DB_ELENCO.ID_AREA = AREE.ID_AREA) INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = "
         "SYS_TATD.ID_TIPOARC WHERE AREE.ID_AREA = 2147483647 ORDER BY AREA, ARCHIVIO"},
        {db::areaArchivesQuery(5), "SELECT *  FROM DB_ELENCO WHERE ID_AREA = 5 ORDER BY ARCHIVIO"},
        {db::documentsQuery(QStringLiteral("1013101432360ABC")), "SELECT * FROM [1013101432360abc]"},
        {db::documentsQuery(QStringLiteral("Fatture 2010")), "SELECT * FROM [fatture 2010]"},
        {db::documentsQuery(QStringLiteral("x] ; DROP TABLE AREE --")), "SELECT * FROM [x]] ; drop table aree --]"},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual.toUtf8(), QByteArray(expected));
}

// Each of these names makes documentsQuery raise ErrInvalidName instead of returning a statement.
// They contain an opening bracket, a dot, an exclamation mark, a backtick, a leading space or a
// line break, or are empty or 65 characters long. 64 characters still pass.
TEST(QueryTexts, CatalogueValuesCannotChangeTheDocumentsStatement)
{
    const QString refused[] = {
        QStringLiteral("[a"),
        QStringLiteral("aree.area"),
        QStringLiteral("msys!x"),
        QStringLiteral("a`b"),
        QStringLiteral(" leading"),
        QStringLiteral("line\nbreak"),
        QString(),
        QString(65, QLatin1Char('a')),
    };
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        try {
            db::documentsQuery(name);
            ADD_FAILURE() << "accepted";
        } catch (const platform::AppError& e) {
            EXPECT_EQ(e.number(), db::ErrInvalidName);
        }
    }
    EXPECT_TRUE(db::isValidTableName(QString(64, QLatin1Char('a'))));
}

TEST(QueryTexts, OneNameRuleForTheProgramAndTheEngine)
{
    // Each name is judged alike by the documents query, the engine's quoting and its rule.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("fatture 2010"), true},
        {QStringLiteral("x]y"), true},
        {QString::fromUtf8("Šifre € “doc”"), true},
        {QString(64, QLatin1Char('a')), true},
        {QStringLiteral("a\x7f"
                        "b"),
         false}, // DEL is a control character too
        {QStringLiteral("a\x1f"
                        "b"),
         false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral(" a"), false},
        {QString(65, QLatin1Char('a')), false},
        {QString(), false},
    };
    // For each name, the program's isValidTableName, the engine's isValidObjectName and whether
    // quoteIdentifier throws SqlError must all match the expected verdict. The three rules
    // therefore cannot drift apart unnoticed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(db::isValidTableName(c.name), c.valid);
        // The QString's UTF-16 code units are handed to the engine as char16_t unchanged, while
        // quoteIdentifier receives the UTF-8 text of the same name.
        const std::u16string u(reinterpret_cast<const char16_t*>(c.name.utf16()), std::size_t(c.name.size()));
        EXPECT_EQ(jet::isValidObjectName(u), c.valid);
        bool quoted = true;
        try {
            (void)jet::sql::quoteIdentifier(c.name.toStdString());
        } catch (const jet::sql::SqlError&) {
            quoted = false;
        }
        EXPECT_EQ(quoted, c.valid);
    }
}
