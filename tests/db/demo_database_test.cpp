// The demo database made through our engine, read back through the connections and the list
// fillers: order of the lists, joins, document files where CartDocs says, and the two
// connections working on one file.
#include "core/config.h"
#include "core/document_place.h"
#include "core/path_map.h"
#include "core/path_settings.h"
#include "db/archive_lists.h"
#include "db/connection.h"
#include "db/demo_database.h"
#include "db/queries.h"
#include "platform/app_error.h"
#include "platform/scripted_interaction.h"
#include "shell/area_combos.h"

#include <jet/database.h>
#include <jet/writer.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture that builds one demo database for the whole suite, because building it writes 700
// documents. Each test gets its own scripted interaction, and tests that write work on a copy so
// the shared file stays as the other tests expect.
class DemoDatabase : public ::testing::Test {
protected:
    // Runs once before the first test. The two static pointers stay set until TearDownTestSuite,
    // so no test may delete them or the folder they point into.
    static void SetUpTestSuite()
    {
        // Held through a pointer so the folder and everything makeDemo writes into it are removed
        // only when the suite ends, not after each test.
        dir = new QTemporaryDir;
        db::DemoOptions options;
        options.folder = dir->path();
        // The count checked twice later: made->documents must equal it, and the document rows over
        // all archive tables must add up to it.
        options.documents = 700;
        made = new db::DemoResult(db::makeDemo(options));
    }
    // Frees the result before removing the folder that its paths point into.
    static void TearDownTestSuite()
    {
        delete made;
        delete dir;
    }
    // Each call opens a new connection to the shared demo file with the default password. Queries
    // gives the list connection and SharedReadWrite the session, as the application uses them.
    std::unique_ptr<db::Connection> open(db::OpenMode mode)
    {
        return db::openDatabase(made->databasePath, QString::fromLatin1(kDefaultDbPassword), mode);
    }

    static QTemporaryDir* dir;
    static db::DemoResult* made;
    platform::ScriptedInteraction ui; // any error report fails the test (no scripted answer)
    // Declared after ui because members are built in declaration order, so ui exists when the
    // scope takes it. The scope lasts exactly as long as the test.
    platform::InteractionScope scope{ui};
};

QTemporaryDir* DemoDatabase::dir = nullptr;
db::DemoResult* DemoDatabase::made = nullptr;

// Returns the item texts in index order, so comparing with a QStringList checks both the content
// and the order of the list.
QStringList texts(const QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

} // namespace

TEST_F(DemoDatabase, FileIsConsistentAndProtectedByTheDefaultPassword)
{
    EXPECT_EQ(made->documents, 700);
    std::unique_ptr<jet::Database> file;
    jet::OpenOptions wrong;
    // The wrong password must be refused with InvalidPassword. That shows the file cannot be
    // opened without the right password.
    wrong.password = "sbagliata";
    EXPECT_EQ(jet::Database::open(made->databasePath.toStdString(), wrong, &file).code(),
              jet::Status::Code::InvalidPassword);
    jet::OpenOptions right;
    right.password = kDefaultDbPassword;
    ASSERT_TRUE(jet::Database::open(made->databasePath.toStdString(), right, &file));
    std::vector<std::string> problems;
    // checkDatabase walks the file and appends each inconsistency it finds to problems, so both
    // the result and an empty list are expected.
    EXPECT_TRUE(jet::checkDatabase(*file, &problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    // makeDemo creates the export folder but leaves it empty.
    EXPECT_TRUE(QDir(made->exportFolder).isEmpty());
}

TEST_F(DemoDatabase, AreaAndTaxpayerListsInAccessOrder)
{
    std::unique_ptr<db::Connection> dbConn = open(db::OpenMode::Queries);
    QComboBox combo;
    LeggAree(&combo, 0, true, true, dbConn.get());
    // Expected shape: "<TUTTE>" first, then areas and sub-areas. A sub-area is its name, three
    // spaces, a dash, two spaces and its parent's name. The order ignores case and accents, so
    // "amministrazione sede" follows "Amministrazione" and "Èrario" follows "Contabilità".
    EXPECT_EQ(texts(combo), (QStringList{"<TUTTE>", "Amministrazione", "amministrazione sede   -  Amministrazione",
                                         "Contabilità", "Contabilità  clienti   -  Contabilità", "Èrario e tributi",
                                         "Fatture passive   -  Contabilità", "Personale"}));

    QString names;
    // The names come back joined by ';'. The piece at index i names combo item i, and there is one
    // piece more than there are items.
    LeggCFis(&combo, false, names, dbConn.get());
    const QStringList pieces = names.split(QLatin1Char(';'));
    ASSERT_EQ(pieces.size(), combo.count() + 1);
    EXPECT_EQ(texts(combo).first(), QStringLiteral("00743110157"));
    EXPECT_EQ(pieces.first(), QStringLiteral("Ferramenta Lombarda S.r.l."));
    const int ricci = combo.findText(QStringLiteral("rcclnz71d22f839p"));
    ASSERT_GE(ricci, 0);
    EXPECT_EQ(pieces.at(ricci), QStringLiteral("Ricci Lorenzo"));
    EXPECT_EQ(combo.findText(QStringLiteral("MNTSLV85E50A944R")), -1); // null name: not listed
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(DemoDatabase, DocumentFilesLieWhereCartDocsSays)
{
    std::unique_ptr<db::Connection> dbConn = open(db::OpenMode::Queries);
    std::unique_ptr<db::Connection> dbSess = open(db::OpenMode::SharedReadWrite);
    // Lists every archive with its area. The loop below keeps an area only when it differs from
    // the previous row, so the final check also proves that rows of one area come together and in
    // area order.
    db::Recordset archives = dbConn->query(db::exportArchivesQuery(std::nullopt));
    int tables = 0, documents = 0, groups = 0;
    QStringList areas;
    QMap<int, int> kinds; // how many archives keep their folder in each form
    for (; !archives.eof(); archives.moveNext()) {
        const QString area = archives.field(QStringLiteral("AREA")).toText();
        if (areas.isEmpty() || areas.last() != area)
            areas << area;
        const db::Value serial = archives.field(QStringLiteral("sys_seriale"));
        const db::Value path = archives.field(QStringLiteral("sys_path_docs"));
        // Catalogue rows with no serial, no folder or no table in the file are skipped. Only the
        // remaining rows count toward tables, documents and groups.
        if (serial.isNull() || path.isNull() || !dbSess->hasTable(serial.toText()))
            continue;
        ++tables;
        // The catalogue keeps Windows folders, reached through the demo's mappings (stored for
        // the user too).
        EXPECT_EQ(core::storedPathMappings(), made->pathMap);
        // The stored Windows folder becomes a local path. kind records whether a mapping was used,
        // whether the folder was already local, or whether no mapping matched; the final checks
        // expect 6, 1 and 0 of these.
        const core::LocalPath local = core::toLocalPath(path.toText(), made->pathMap);
        ++kinds[local.kind];
        if (local.kind == core::LocalPath::Mapped) {
            // A mapped folder must start with the demo drive prefix (case ignored) or with the
            // demo share prefix. Those are the only two roots the demo maps.
            EXPECT_TRUE(path.toText().startsWith(db::kDemoDrivePrefix, Qt::CaseInsensitive) ||
                        path.toText().startsWith(db::kDemoSharePrefix))
                << path.toText().toStdString();
        }
        // The stored folder must end with a separator, native or backslash, because CartDocs
        // appends the group folder to the base without adding one.
        EXPECT_TRUE(path.toText().endsWith(QDir::separator()) || path.toText().endsWith(QLatin1Char('\\')));
        QSet<QString> seenGroups;
        db::Recordset docs = dbSess->query(db::documentsQuery(serial.toText()));
        for (; !docs.eof(); docs.moveNext(), ++documents) {
            // The record number picks the group folder of 500 records. For example, record 1234
            // gives 1234 / 500 = 2, so the folder is base + "00000002" + separator.
            const QString folder = CartDocs(local.path, docs.field(QStringLiteral("SYS_RECORD")).toDouble());
            seenGroups.insert(folder);
            // The file name is trimmed of surrounding spaces before being joined to the group
            // folder.
            const QString file = folder + docs.field(QStringLiteral("SYS_FILENAME")).toText().trimmed();
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        }
        // Counts distinct group folders per table; the sum must exceed the table count.
        groups += int(seenGroups.size());
    }
    // Accents and case do not separate words before the letters do.
    EXPECT_EQ(areas, (QStringList{"Amministrazione", "amministrazione sede", "Contabilità", "Èrario e tributi",
                                  "Fatture passive", "Personale"}));
    EXPECT_EQ(tables, 7);
    EXPECT_EQ(kinds.value(core::LocalPath::Mapped), 6);
    EXPECT_EQ(kinds.value(core::LocalPath::Local), 1);
    EXPECT_EQ(kinds.value(core::LocalPath::Unmapped), 0);
    EXPECT_EQ(documents, 700);
    EXPECT_GT(groups, tables); // records spread over several group folders

    // Checks specific demo tables: one lacks num_prot, and another has num_prot but neither of the
    // other two number columns.
    EXPECT_FALSE(dbSess->tableColumns(QStringLiteral("1102111015440C21")).contains(QStringLiteral("num_prot")));
    const QStringList noNumbers = dbSess->tableColumns(QStringLiteral("1103110917051a2b"));
    EXPECT_TRUE(noNumbers.contains(QStringLiteral("num_prot")));
    EXPECT_FALSE(noNumbers.contains(QStringLiteral("num_attiva")));
    EXPECT_FALSE(noNumbers.contains(QStringLiteral("num_registro")));
}

TEST_F(DemoDatabase, SessionWritesReachTheListConnection)
{
    // On a copy: this test writes.
    QTemporaryDir copyDir;
    // Copy of the shared file: the session below writes, and the other tests read the original.
    const QString copy = copyDir.filePath(QStringLiteral("Kvsystem.mdb"));
    ASSERT_TRUE(QFile::copy(made->databasePath, copy));
    const QString password = QString::fromLatin1(kDefaultDbPassword);
    std::unique_ptr<db::Connection> dbConn = db::openDatabase(copy, password, db::OpenMode::Queries);
    std::unique_ptr<db::Connection> dbSess = db::openDatabase(copy, password, db::OpenMode::SharedReadWrite);

    QComboBox combo;
    LeggAree(&combo, 0, false, false, dbConn.get());
    // Baseline count; after the session adds one area, the list connection must show exactly one
    // more.
    const int before = combo.count();

    // ID_AREA is not set here. The engine assigns it at save, and this demo's counter gives 9.
    db::NewRow area = dbSess->newRow(QStringLiteral("AREE"));
    area.set(QStringLiteral("area"), db::Value("Nuova_Area prova"));
    area.set(QStringLiteral("ID_PARENT"), db::Value(0));
    area.save();
    const qint32 id = area.field(QStringLiteral("ID_AREA")).toInt32();
    EXPECT_EQ(id, 9);

    // A table with the structure of another, indexes added one by one.
    db::TableDef def = dbSess->tableDef(QStringLiteral("1013101432360abc"));
    const QList<db::IndexDef> indexes = def.indexes;
    // Renamed before creation; keeping the original name would be refused as an existing table.
    def.name = QStringLiteral("1612260740000001");
    dbSess->createTable(def);
    for (const db::IndexDef& i : indexes)
        dbSess->createIndex(def.name, i);
    db::NewRow archive = dbSess->newRow(QStringLiteral("DB_ELENCO"));
    archive.set(QStringLiteral("sys_seriale"), db::Value(def.name));
    archive.set(QStringLiteral("ID_AREA"), db::Value(id));
    archive.set(QStringLiteral("CREAZIONE"), db::Value("16/12/2026")); // text read day first
    archive.set(QStringLiteral("ARCHIVIO"), db::Value("Copia"));
    archive.set(QStringLiteral("TIPO_ARCH"), db::Value(1));
    archive.save();
    // The text "16/12/2026" is read day first and stored as 16 December 2026.
    EXPECT_EQ(archive.field(QStringLiteral("CREAZIONE")).toDate(), QDate(2026, 12, 16));

    // Reread through the list connection; the area the session just saved must appear without
    // reopening.
    LeggAree(&combo, 0, false, false, dbConn.get());
    EXPECT_EQ(combo.count(), before + 1);
    EXPECT_GE(combo.findText(QStringLiteral("Nuova_Area prova")), 0);
    db::Recordset rs = dbConn->query(db::areaArchivesQuery(id));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field(QStringLiteral("ARCHIVIO")).toText(), QStringLiteral("Copia"));
    const db::TableDef copied = dbConn->tableDef(def.name);
    // The list connection sees the copied table with as many fields and indexes as the source, so
    // no index was doubled.
    EXPECT_EQ(copied.fields.size(), def.fields.size());
    EXPECT_EQ(copied.indexes.size(), indexes.size());
    // The new archive table has no documents yet.
    EXPECT_TRUE(dbConn->query(db::documentsQuery(def.name)).eof());
    // Closes the session while copyDir still exists.
    dbSess->close();
}

// Designed as Access designs a product database: Number fields default to 0 and the catalogue's
// area is required, read from the column properties by an independent reader.
TEST_F(DemoDatabase, FieldsCarryTheDefaultsAndRulesAnAccessDesignGives)
{
    // The test depends on mdb-prop being on PATH. The shell exits non-zero when it is missing, and
    // the test is then skipped rather than failed.
    if (QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("command -v mdb-prop >/dev/null")}) != 0)
        GTEST_SKIP() << "mdbtools missing";
    QProcess prop;
    prop.start(QStringLiteral("mdb-prop"), {made->databasePath, QStringLiteral("DB_ELENCO")});
    // Waits up to 60 s for mdb-prop to finish before reading its whole output.
    ASSERT_TRUE(prop.waitForFinished(60000));
    const QString all = QString::fromUtf8(prop.readAllStandardOutput());
    // Returns the part of the output from "name: COLUMN" followed by a newline up to the next
    // "name: " (or to the end). The search starts 6 characters on, the length of "name: ", to skip
    // the current header. It returns an empty string when the column is absent.
    auto section = [&](const QString& column) {
        const qsizetype at = all.indexOf(QStringLiteral("name: ") + column + QLatin1Char('\n'));
        if (at < 0)
            return QString();
        const qsizetype end = all.indexOf(QStringLiteral("name: "), at + 6);
        return all.mid(at, end < 0 ? -1 : end - at);
    };
    // Each Number column of DB_ELENCO listed here must carry DefaultValue: 0.
    for (const char* number : {"ID_AREA", "ID_CLASSE", "SYS_VERSIONE", "PROTOCOLLO", "ANNO_SUCC", "TIPO_ARCH"})
        EXPECT_TRUE(section(QString::fromLatin1(number)).contains(QStringLiteral("DefaultValue: 0")))
            << number << "\n"
            << all.toStdString();
    EXPECT_TRUE(section(QStringLiteral("ID_AREA")).contains(QStringLiteral("Required: yes"))) << all.toStdString();
    EXPECT_FALSE(section(QStringLiteral("ID_ELENCO")).contains(QStringLiteral("DefaultValue"))) << "a counter";
    EXPECT_FALSE(section(QStringLiteral("ARCHIVIO")).contains(QStringLiteral("DefaultValue")));
}

// Built as the product's designer ties the catalogue: an archive needs an existing area and type,
// the journal's documents an existing register; the relationships are Access's, readable by
// another reader.
TEST_F(DemoDatabase, RelationshipsKeepTheCatalogueTied)
{
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("Kvsystem.mdb"));
    ASSERT_TRUE(QFile::copy(made->databasePath, copy));
    std::unique_ptr<db::Connection> conn =
        db::openDatabase(copy, QString::fromLatin1(kDefaultDbPassword), db::OpenMode::SharedReadWrite);
    const db::TableDef elenco = conn->tableDef(QStringLiteral("DB_ELENCO"));
    QStringList foreign;
    for (const db::IndexDef& ix : elenco.indexes)
        if (ix.foreign)
            foreign << ix.name;
    EXPECT_EQ(foreign, (QStringList{QStringLiteral("AREEDB_ELENCO"), QStringLiteral("SYS_TATDDB_ELENCO")}));

    // Copies the file bytes, then builds a row with area 1 and type 1, overrides one column and
    // saves. On an AppError it checks that the file bytes did not change and returns the error
    // number. When save succeeds it returns 0 and the row stays written.
    const auto refused = [&](const QString& column, const db::Value& value) {
        QFile before(copy);
        before.open(QIODevice::ReadOnly);
        const QByteArray bytes = before.readAll();
        before.close();
        db::NewRow row = conn->newRow(QStringLiteral("DB_ELENCO"));
        row.set(QStringLiteral("ID_AREA"), 1);
        row.set(QStringLiteral("TIPO_ARCH"), 1);
        row.set(column, value);
        try {
            row.save();
        } catch (const platform::AppError& e) {
            QFile after(copy);
            after.open(QIODevice::ReadOnly);
            EXPECT_EQ(after.readAll(), bytes) << column.toStdString();
            return e.number();
        }
        return 0;
    };
    // 3201 is the related-record-missing number, as the engine-error test maps it. Area 999 and
    // type 77 have no matching record.
    EXPECT_EQ(refused(QStringLiteral("ID_AREA"), 999), 3201);
    EXPECT_EQ(refused(QStringLiteral("TIPO_ARCH"), 77), 3201);
    // A null type passes the relationship check, so this save succeeds and returns 0.
    EXPECT_EQ(refused(QStringLiteral("TIPO_ARCH"), db::Value()), 0) << "an archive without a type is allowed";
    // Closed before mdb-schema reads the copy, so it sees the file as written.
    conn->close();

    QProcess schema;
    // "$0" expands to the copy's path, passed as the argument after the script. Because of the &&,
    // a missing mdb-schema gives a non-zero exit, and the test is skipped below.
    schema.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                        QStringLiteral("command -v mdb-schema >/dev/null && "
                                                       "mdb-schema --relations \"$0\" postgres"),
                                        copy});
    ASSERT_TRUE(schema.waitForFinished(60000));
    if (schema.exitCode() != 0)
        GTEST_SKIP() << "mdbtools missing";
    // Lowercased, so the expected foreign-key texts are written in lower case.
    const QString sql = QString::fromUtf8(schema.readAllStandardOutput()).toLower(); // its names in lower case
    EXPECT_TRUE(sql.contains(QStringLiteral("foreign key (\"id_area\") references \"aree\"(\"id_area\")")))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("foreign key (\"tipo_arch\") references \"sys_tatd\"(\"id_tipoarc\")")))
        << sql.toStdString();
    EXPECT_TRUE(
        sql.contains(QStringLiteral("foreign key (\"num_registro\") references \"sys_registri\"(\"id_registro\")")))
        << sql.toStdString();
}
