// The batch command over the demo product database (the real engine): a new area with its
// folders, identification files, catalogue rows and empty document tables, and a file the
// engine's checker still finds sound.
#include "duplicate/duplication_run.h"

#include "core/config.h"
#include "core/document_place.h"
#include "core/path_map.h"
#include "core/path_settings.h"
#include "db/connection.h"
#include "db/demo_database.h"
#include "db/queries.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "test_paths.h"

#include "demo_batch.h"
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <jet/database.h>
#include <jet/table.h>
#include <jet/writer.h>

// Lets gtest show a QString in a failed assertion as its text in quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// One row by column name, without regard to case.
struct Row {
    // Keys are column names in lower case, as rows() inserts them. operator[] lowers the asked
    // name the same way, so "ID_AREA" and "id_area" reach the same value. A column the table lacks
    // gives a default db::Value instead of failing.
    QHash<QString, db::Value> values;
    db::Value operator[](const char* column) const { return values.value(QString::fromLatin1(column).toLower()); }
};

// Reads the whole table into memory with SELECT *, one Row per record in the recordset's order.
// The name goes into the SQL as given, so callers pass a document table's serial already inside
// brackets.
QList<Row> rows(db::Connection& conn, const QString& table)
{
    QList<Row> out;
    db::Recordset rs = conn.query(QStringLiteral("SELECT * FROM ") + table);
    while (!rs.eof()) {
        Row r;
        for (const QString& c : rs.columnNames())
            r.values.insert(c.toLower(), rs.field(c));
        out << r;
        rs.moveNext();
    }
    return out;
}

// Each test gets a fresh temporary folder holding the demo database, a copy of the CLI in bin
// beside its configuration, and an empty "Nuove aree" folder. The demo maps N: to the temporary
// folder, so folders made under "Nuove aree" are expected in the catalogue as N:\Nuove aree\...
class DuplicateOnDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        cli = QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"));
        // A build without the CLI skips every test of this fixture instead of failing it.
        if (!QFile::exists(cli))
            GTEST_SKIP() << "put_KORVALIS-cli is not built";
        ASSERT_TRUE(tmp.isValid());
        demo = duplicatetest::makeReachableDemo(tmp);
        // ASSERT_NO_FATAL_FAILURE carries a failed ASSERT inside the helper out to SetUp. Without
        // it, SetUp would go on with an empty bin.
        ASSERT_NO_FATAL_FAILURE(duplicatetest::installCliBesideConfig(tmp, cli, demo, &bin));
        parent = tmp.filePath("Nuove aree");
        ASSERT_TRUE(QDir().mkpath(parent));
    }

    // Runs the copied CLI's duplicate subcommand and returns its exit code. The tests read 0 as
    // finished, 1 as refused or an archive skipped, 2 as bad arguments, and 4 as written but with
    // a later disk error. The 180 s wait uses EXPECT, so a run that times out still has its output
    // read and a code returned.
    int run(const QStringList& args, QString* out = nullptr, QString* err = nullptr)
    {
        QProcess p;
        p.start(bin + "/put_KORVALIS-cli", QStringList{"duplicate"} + args);
        EXPECT_TRUE(p.waitForFinished(180000));
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    }

    // The engine's own checker finds indexes, page maps and catalogue sound (where jetdb is built).
    void expectSoundFile()
    {
        // When jetdb is not built, the check is left out silently rather than failed.
        const QString jetdb = QString::fromStdString(testsupport::builtExecutable("jetdb"));
        if (!QFile::exists(jetdb))
            return;
        QProcess check;
        check.start(jetdb, {"--password", QString::fromLatin1(kDefaultDbPassword), "check", demo.databasePath});
        ASSERT_TRUE(check.waitForFinished(60000));
        // The checker's whole standard output must be exactly "ok\n". Its standard error is shown
        // when it is not.
        EXPECT_EQ(check.readAllStandardOutput(), "ok\n") << check.readAllStandardError().toStdString();
        EXPECT_EQ(check.exitCode(), 0);
    }

    std::unique_ptr<db::Connection> open()
    {
        // Opens the demo database again on each call, so every check sees what the CLI process
        // left on disk.
        return db::openDatabase(demo.databasePath, QString::fromLatin1(kDefaultDbPassword), db::OpenMode::Queries);
    }

    QString cli, bin, parent;
    QTemporaryDir tmp;
    db::DemoResult demo;
};

TEST_F(DuplicateOnDemo, MakesANewAreaFromTheChosenArchives)
{
    QString out, err;
    // The rename gives "Fatture clienti 2010" a new name in the copy. The area's other archive
    // keeps its own name.
    const int status = run({"--area", "Fatture passive", "--name", "Nuova_Area prova", "--parent-path", parent,
                            "--parent-area", "Contabilità", "--fiscal-code", "RSSMRA70A01H501S", "--year", "2027",
                            "--rename", "Fatture clienti 2010=Clienti copia"},
                           &out, &err);
    EXPECT_EQ(status, 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(duplicate::msgFinished())) << out.toStdString();
    // The summary counts both archives of "Fatture passive" as selected and copied.
    EXPECT_TRUE(out.contains("duplica: 2 archivi selezionati, 2 copiati, 0 saltati, 0 errori")) << out.toStdString();

    std::unique_ptr<db::Connection> conn = open();
    const QList<Row> areas = rows(*conn, "AREE");
    qint32 contabilita = -1, source = -1;
    const Row* added = nullptr;
    // Finds by name the parent area given, the source area and the new one. The pointer into areas
    // stays valid for as long as the list lives.
    for (const Row& a : areas) {
        if (a["area"].textOr(QString()) == "Contabilità")
            contabilita = a["ID_AREA"].toInt32();
        if (a["area"].textOr(QString()) == "Fatture passive")
            source = a["ID_AREA"].toInt32();
        if (a["area"].textOr(QString()) == "Nuova_Area prova")
            added = &a;
    }
    ASSERT_TRUE(added);
    // --parent-area places the new area under "Contabilità" in AREE.
    EXPECT_EQ((*added)["ID_PARENT"].toInt32(), contabilita);
    const qint32 newArea = (*added)["ID_AREA"].toInt32();

    // The expected folder names read as each word of the name cut to its first four characters and
    // joined by underscores. For example, "Nuova_Area prova" gives Nuov_Area_prov and "Clienti
    // copia" gives Clie_copi.
    const QString areaFolder = parent + "/Nuov_Area_prov/";
    QMap<QString, Row> copies; // by ARCHIVIO
    QMap<QString, Row> originals;
    for (const Row& r : rows(*conn, "DB_ELENCO")) {
        if (r["ID_AREA"].toInt32() == newArea)
            copies.insert(r["ARCHIVIO"].toText(), r);
        if (r["ID_AREA"].toInt32() == source)
            originals.insert(r["ARCHIVIO"].toText(), r);
    }
    // QMap keys come out sorted, so this asks for exactly these two archives in the new area. Any
    // extra or missing copy fails here.
    ASSERT_EQ(copies.keys(), (QStringList{"Clienti copia", "Fatture fornitori 2010"}));
    const QMap<QString, QString> sourceOf = {{"Clienti copia", "Fatture clienti 2010"},
                                             {"Fatture fornitori 2010", "Fatture fornitori 2010"}};
    const QMap<QString, QString> folderOf = {{"Clienti copia", "Clie_copi"},
                                             {"Fatture fornitori 2010", "Fatt_forn_2010"}};
    // The date written into KVDoc.id is expected to be today's, in day/month/year form.
    const QString today = QDate::currentDate().toString("dd/MM/yyyy");
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        const Row& copy = it.value();
        const Row& original = originals[sourceOf[it.key()]];
        const QString serial = copy["sys_seriale"].toText();
        // Every later check uses this serial, so a serial of the wrong length stops the loop at
        // once.
        ASSERT_EQ(serial.size(), 16) << it.key().toStdString();
        // The product's form: drive, backslashes, a closing backslash.
        EXPECT_EQ(copy["sys_path_docs"].toText(), "N:\\Nuove aree\\Nuov_Area_prov\\" + folderOf[it.key()] + "\\");
        EXPECT_EQ(copy["anno"].toText(), "2027");
        EXPECT_EQ(copy["CODFIS"].toText(), "RSSMRA70A01H501S");
        // The archive type is copied from the source row, not taken from an option.
        EXPECT_EQ(copy["TIPO_ARCH"].toInt32(), original["TIPO_ARCH"].toInt32());
        EXPECT_EQ(copy["SYS_VERSIONE"].toInt32(), 900);
        // Columns the run does not set take the defaults the database's design gives them.
        EXPECT_EQ(copy["SYS_STATO"].toInt32(), 1);
        EXPECT_EQ(copy["SYS_ORIGINE"].toText(), "KORVALIS");
        EXPECT_EQ(copy["SYS_AGGIORNATO"].toDateTime().date(), QDate::currentDate());

        // The folder and its identification file.
        QFile id(areaFolder + folderOf[it.key()] + "/KVDoc.id");
        // ASSERT stops the test at the first identification file that cannot be opened, naming it.
        ASSERT_TRUE(id.open(QIODevice::ReadOnly)) << id.fileName().toStdString();
        // The file is CRLF text: an empty first line, then the serial, the archive's new name and
        // today's date, then four more line ends.
        EXPECT_EQ(QString::fromLatin1(id.readAll()),
                  "\r\n" + serial + "\r\n" + it.key() + "\r\n" + today + "\r\n\r\n\r\n\r\n");

        // The new, empty table has the source's columns.
        const db::TableDef made = conn->tableDef(serial);
        // The source's table is looked up by its catalogue serial in lower case, as the other
        // tests here do.
        const db::TableDef from = conn->tableDef(original["sys_seriale"].toText().toLower());
        QStringList madeColumns, fromColumns;
        for (const db::FieldDef& f : made.fields)
            madeColumns << f.name;
        for (const db::FieldDef& f : from.fields)
            fromColumns << f.name;
        // Column names must match in name and in order.
        EXPECT_EQ(madeColumns, fromColumns);
        // The new document table must hold no rows; the serial is bracketed for the SQL.
        EXPECT_TRUE(rows(*conn, "[" + serial + "]").isEmpty());
    }
    // Only the two archive folders are made inside the area folder.
    EXPECT_EQ(QDir(areaFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"Clie_copi", "Fatt_forn_2010"}));
    // The connection is closed before jetdb reads the same file.
    conn->close();

    expectSoundFile();
}

// An archive whose document table is missing is skipped with its message: the status says so.
// Copies of archives kept under Windows paths go only where the product can reach them: a PARENT
// folder under no mapping is refused before anything is written; given a mapping on the command
// line, the copies are written back in its Windows form.
TEST_F(DuplicateOnDemo, AParentFolderUnderNoMappingIsRefusedAndAMappingGivenMakesIt)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // There is no --parent-area or --fiscal-code here. These arguments are reused in the second
    // run, with a mapping added.
    const QStringList args = {"--area",        "Fatture passive", "--name", "Altrove",
                              "--parent-path", elsewhere.path(),  "--year", "2027"};
    QString out, err;
    // Exit 1: the parent folder lies under no stored mapping, so it is refused.
    EXPECT_EQ(run(args, &out, &err), 1);
    // The message is built with CRLF line ends but is compared with captured output that has LF
    // line ends.
    EXPECT_TRUE((out + err).contains(duplicate::msgParentPathUnmapped(elsewhere.path()).replace("\r\n", "\n")))
        << out.toStdString() << err.toStdString();
    // The refusal comes before anything is made in the folder and before any area is added.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    std::unique_ptr<db::Connection> conn = open();
    for (const Row& a : rows(*conn, "AREE"))
        EXPECT_NE(a["area"].textOr(QString()), "Altrove");
    // The connection is dropped before the CLI runs again on the same file.
    conn.reset();

    // In C++ source this mapping reads \\NAS\copie=<local folder>. It holds for this run only.
    EXPECT_EQ(run(args + QStringList{"--path-map", "\\\\NAS\\copie=" + elsewhere.path()}, &out, &err), 0)
        << out.toStdString() << err.toStdString();
    // The output names each folder in its Windows form, followed by the local path in parentheses.
    EXPECT_TRUE(
        out.contains("cartella \\\\NAS\\copie\\Altr\\Fatt_forn_2010\\ (" + elsewhere.path() + "/Altr/Fatt_forn_2010/)"))
        << out.toStdString();
    EXPECT_TRUE(QFile::exists(elsewhere.path() + "/Altr/Fatt_forn_2010/KVDoc.id"));
    conn = open();
    int copies = 0;
    for (const Row& r : rows(*conn, "DB_ELENCO"))
        copies += r["sys_path_docs"].textOr(QString()).startsWith("\\\\NAS\\copie\\Altr\\") ? 1 : 0;
    EXPECT_EQ(copies, 2);
    // A command-line mapping is for that run only.
    EXPECT_FALSE(core::storedPathMappings().contains(core::PathMapping{"\\\\NAS\\copie", elsewhere.path()}));
}

// --quiet keeps every refusal's reason, on standard error.
TEST_F(DuplicateOnDemo, QuietKeepsTheReasonOfARefusal)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // Each case pairs a description for the failure message, the arguments, and the reason that
    // must reach standard error.
    const struct {
        const char* what;
        QStringList args;
        QString reason;
    } cases[] = {
        {"unmapped PARENT",
         {"--area", "Fatture passive", "--name", "Altrove", "--parent-path", elsewhere.path(), "--quiet"},
         duplicate::msgParentPathUnmapped(elsewhere.path()).replace("\r\n", "\n")},
        {"blank name",
         {"--area", "Fatture passive", "--name", "  ", "--parent-path", parent, "--quiet"},
         duplicate::msgNameRequired()},
        {"missing PARENT folder",
         {"--area", "Fatture passive", "--name", "X", "--parent-path", parent + "/manca", "--quiet"},
         duplicate::msgParentPathMissing()},
    };
    // Every case must give exit 1, with its reason still on standard error despite --quiet.
    for (const auto& c : cases) {
        QString out, err;
        EXPECT_EQ(run(c.args, &out, &err), 1) << c.what;
        EXPECT_TRUE(err.contains(c.reason)) << c.what << ": " << err.toStdString();
    }
}

// The disk fails to remove the journal after the first write reached the file: the run goes on,
// says what was written and what to look at, and ends with its own status, not a failure.
TEST_F(DuplicateOnDemo, AFailureAfterAWriteIsReportedAsWrittenWithItsOwnStatus)
{
    // The command -v check through sh finds whether strace is on PATH; without it the test is
    // skipped.
    if (QProcess::execute("sh", {"-c", "command -v strace >/dev/null"}) != 0)
        GTEST_SKIP() << "strace missing";
    QProcess p;
    const QString journal = demo.databasePath + "-journal";
    // -P limits tracing to the journal file and -e trace to unlink calls. The injection makes the
    // first such call (when=1) fail with EIO, so the journal cannot be removed after the first
    // write. Trace output goes to /dev/null, leaving the CLI's own streams clean.
    p.start("strace",
            QStringList{"-f", "-o", "/dev/null", "-P", journal, "-e", "trace=unlink,unlinkat", "-e",
                        "inject=unlink,unlinkat:error=EIO:when=1", bin + "/put_KORVALIS-cli", "duplicate", "--area",
                        "Fatture passive", "--name", "Avviso", "--parent-path", parent, "--year", "2027"});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Exit 4 sets this apart from a refusal (1) or bad arguments (2): the data was written.
    EXPECT_EQ(p.exitCode(), 4) << out.toStdString() << err.toStdString();
    EXPECT_TRUE((out + err).contains(duplicate::msgWrittenBut({}).replace("\r\n", "\n"))) << err.toStdString();
    EXPECT_TRUE((out + err).contains("Scritto, ma il giornale")) << err.toStdString();
    // Both archives are still counted as copied despite the later error.
    EXPECT_TRUE(out.contains("2 copiati, 0 saltati, 0 errori")) << out.toStdString();
    std::unique_ptr<db::Connection> conn = open();
    int copies = 0;
    for (const Row& r : rows(*conn, "DB_ELENCO"))
        copies += r["sys_path_docs"].textOr(QString()).startsWith("N:\\Nuove aree\\Avvi\\") ? 1 : 0;
    EXPECT_EQ(copies, 2);
}

TEST_F(DuplicateOnDemo, ASkippedArchiveGivesAFailureStatus)
{
    QString out, err;
    // "Contabilità" holds two archives, and the document table of "Protocollo 2009" is missing.
    // One archive is copied and one skipped, and a skip alone gives exit 1.
    EXPECT_EQ(run({"--area", "Contabilità", "--name", "Copia", "--parent-path", parent}, &out, &err), 1);
    EXPECT_TRUE(out.contains(duplicate::msgSourceTableMissing("Protocollo 2009").replace("\r\n", "\n")))
        << out.toStdString();
    // The summary uses singular forms for counts of one.
    EXPECT_TRUE(out.contains("1 copiato, 1 saltato")) << out.toStdString();

    // Only the archive asked for: everything copied.
    EXPECT_EQ(
        run({"--area", "Contabilità", "--name", "Copia 2", "--parent-path", parent, "--archive", "Libro giornale"},
            &out, &err),
        0)
        << out.toStdString() << err.toStdString();
    // "Copia 2" becomes the folder Copi_2 and "Libro giornale" becomes Libr_gior.
    EXPECT_TRUE(QFile::exists(parent + "/Copi_2/Libr_gior/KVDoc.id"));
    // The journal's document table names its register through a relationship; the copy takes
    // its fields and other indexes, not the foreign key.
    std::unique_ptr<db::Connection> conn = open();
    QStringList copies;
    // Leaves out the row whose serial is 1102111015440C21. That is the table the copies are
    // compared with.
    for (const Row& r : rows(*conn, "DB_ELENCO"))
        if (r["ARCHIVIO"].textOr(QString()) == "Libro giornale" && r["sys_seriale"].toText() != "1102111015440C21")
            copies << r["sys_seriale"].toText();
    // Two copies are expected: one from the first run, which copied "Libro giornale" before
    // skipping, and one from the run restricted by --archive.
    ASSERT_EQ(copies.size(), 2);
    for (const QString& serial : copies) {
        QStringList indexes;
        for (const db::IndexDef& ix : conn->tableDef(serial).indexes)
            indexes << ix.name;
        indexes.sort();
        // Sorted index names must be exactly these two, so no index for the relationship is
        // carried over.
        EXPECT_EQ(indexes, (QStringList{"PrimaryKey", "SYS_DATA"})) << serial.toStdString();
        // Columns must match those of the table the copies come from.
        EXPECT_EQ(conn->tableColumns(serial), conn->tableColumns("1102111015440C21"));
    }
}

// Clients and suppliers from everywhere: an area and an archive named beyond Windows-1252 are
// written into the catalogue's indexed columns, listed in name order, exported and duplicated.
TEST_F(DuplicateOnDemo, NamesBeyondWindows1252AreWrittenListedExportedAndDuplicated)
{
    // These names hold letters outside Windows-1252, so they cannot be stored in that code page.
    const QString area = QString::fromUtf8("Đorđević Šimić Łukasz");
    const QString archive = QString::fromUtf8("Faktury Łódź Ștefănescu");
    QString out, err;
    // Only "Fatture clienti 2010" is copied, renamed to the archive name above.
    ASSERT_EQ(run({"--area", "Fatture passive", "--name", area, "--parent-path", parent, "--archive",
                   "Fatture clienti 2010", "--rename", "Fatture clienti 2010=" + archive},
                  &out, &err),
              0)
        << out.toStdString() << err.toStdString();

    // The new archive gets its source's documents, rows and files, as if they had been filed there.
    QString from, to, fromDocs, toDocs;
    {
        std::unique_ptr<db::Connection> conn = open();
        // from is the source's serial in lower case, used as its table name; to is the new
        // archive's serial as stored.
        for (const Row& r : rows(*conn, "DB_ELENCO")) {
            if (r["ARCHIVIO"].textOr(QString()) == "Fatture clienti 2010") {
                from = r["sys_seriale"].toText().toLower();
                fromDocs = r["sys_path_docs"].toText();
            } else if (r["ARCHIVIO"].textOr(QString()) == archive) {
                to = r["sys_seriale"].toText();
                toDocs = r["sys_path_docs"].toText();
            }
        }
        conn->close();
    }
    // Both archives must be in the catalogue, or there is nothing to fill or compare.
    ASSERT_FALSE(from.isEmpty());
    ASSERT_FALSE(to.isEmpty());
    // The catalogue holds the folders in their Windows form: made local as the runs make them.
    const core::PathMappings maps = core::storedPathMappings();
    // Windows folder paths from the catalogue are turned into local paths through the stored
    // mappings. An Unmapped result stops the test.
    const core::LocalPath fromLocal = core::toLocalPath(fromDocs, maps);
    const core::LocalPath toLocal = core::toLocalPath(toDocs, maps);
    ASSERT_NE(fromLocal.kind, core::LocalPath::Unmapped) << fromDocs.toStdString();
    ASSERT_NE(toLocal.kind, core::LocalPath::Unmapped) << toDocs.toStdString();
    fromDocs = fromLocal.path;
    toDocs = toLocal.path;
    int documents = 0;
    {
        // The jet library is opened directly to copy rows with their values as stored. The
        // db::Connection is closed beforehand.
        std::unique_ptr<jet::Database> jdb;
        ASSERT_TRUE(
            jet::Database::open(demo.databasePath.toStdString(), jet::OpenOptions{false, kDefaultDbPassword}, &jdb)
                .isOk());
        std::unique_ptr<jet::Table> source;
        ASSERT_TRUE(jdb->openTable(from.toStdString(), &source).isOk());
        std::vector<std::vector<jet::FieldValue>> copied;
        jet::RowCursor c = source->scan();
        bool has = false;
        // The loop ends at the end of the table or at the first failed step.
        while (c.next(&has).isOk() && has) {
            std::vector<jet::FieldValue> row;
            for (std::size_t i = 0; i < source->definition().columns.size(); ++i)
                row.push_back({source->definition().columns[i].name, c.values()[i]});
            copied.push_back(std::move(row));
        }
        documents = int(copied.size());
        // The demo's source archive must hold documents, or the export count below would prove
        // nothing.
        ASSERT_GT(documents, 0);
        // The rows keep their column names, so they go into the new table whose columns match the
        // source's.
        const jet::Status st = jet::insertRows(*jdb, to.toStdString(), copied);
        ASSERT_TRUE(st.isOk()) << st.toString();
    }
    // Every document file is copied with its path relative to the source folder, so it sits in the
    // new folder as if filed there.
    QDirIterator files(fromDocs, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString f = files.next();
        // The relative path is appended with no separator. This relies on the local folder path
        // ending in one, like the catalogue's form.
        const QString target = toDocs + QDir(fromDocs).relativeFilePath(f);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(f, target)) << target.toStdString();
    }

    // Listed as the windows list them, ordered by name.
    {
        std::unique_ptr<db::Connection> conn = open();
        QStringList areas, archives;
        // The areas and archives are read through the same queries the windows use, so the new
        // names must come back through them.
        for (db::Recordset rs = conn->query(db::areasQuery(0)); !rs.eof(); rs.moveNext())
            areas << rs["AREA"].textOr(QString());
        for (db::Recordset rs = conn->query(db::exportArchivesQuery(std::nullopt)); !rs.eof(); rs.moveNext())
            archives << rs["AREA"].textOr(QString()) + " / " + rs["ARCHIVIO"].textOr(QString());
        EXPECT_TRUE(areas.contains(area)) << areas.join(", ").toStdString();
        EXPECT_TRUE(archives.contains(area + " / " + archive)) << archives.join(", ").toStdString();
        conn->close();
    }

    // Exported: every document of the archive, with its metadata file.
    QProcess prepare;
    // The date range spans every document date, so all copied documents are expected in the
    // export.
    prepare.start(bin + "/put_KORVALIS-cli", {"prepare", "--area", area, "--dates", "01/01/1900", "31/12/2099"});
    ASSERT_TRUE(prepare.waitForFinished(180000));
    const QString prepared = QString::fromUtf8(prepare.readAllStandardOutput());
    EXPECT_EQ(prepare.exitCode(), 0) << prepared.toStdString() << prepare.readAllStandardError().toStdString();
    // The export summary must report the archive and exactly as many documents as were inserted.
    EXPECT_TRUE(
        prepared.contains(QStringLiteral("1 archivio selezionato, 1 esportato; %1 documenti esportati").arg(documents)))
        << prepared.toStdString();

    // Duplicated again, from the new area into one named in Polish.
    const QString again = QString::fromUtf8("Łukasz Żółć");
    // The new area, named beyond Windows-1252, is itself the source of a second duplication.
    EXPECT_EQ(run({"--area", area, "--name", again, "--parent-path", parent}, &out, &err), 0)
        << out.toStdString() << err.toStdString();
    std::unique_ptr<db::Connection> conn = open();
    qint32 againId = -1;
    for (const Row& a : rows(*conn, "AREE"))
        if (a["AREA"].textOr(QString()) == again)
            againId = a["ID_AREA"].toInt32();
    QStringList copies;
    for (const Row& r : rows(*conn, "DB_ELENCO"))
        if (r["ID_AREA"].toInt32() == againId)
            copies << r["ARCHIVIO"].toText();
    // The second copy holds only the single renamed archive, under the same name.
    EXPECT_EQ(copies, QStringList{archive});
    conn->close();

    expectSoundFile();
}

TEST_F(DuplicateOnDemo, BadArgumentsAreRefused)
{
    // Each case is a malformed or unresolvable command line: no path, unknown area, unknown
    // archive, a rename without "=", a two-digit year, an unknown parent area, or an unknown
    // option.
    const QList<QStringList> cases = {
        {"--area", "Contabilità", "--name", "X"},                      // no path
        {"--area", "Nessuna", "--name", "X", "--parent-path", "/tmp"}, // unknown area
        {"--area", "Contabilità", "--name", "X", "--parent-path", "/tmp", "--archive", "Manca"},
        {"--area", "Contabilità", "--name", "X", "--parent-path", "/tmp", "--rename", "Libro giornale"},
        {"--area", "Contabilità", "--name", "X", "--parent-path", "/tmp", "--year", "27"},
        {"--area", "Contabilità", "--name", "X", "--parent-path", "/tmp", "--parent-area", "Nessuna"},
        {"--bogus"},
    };
    for (const QStringList& args : cases) {
        QString out, err;
        // Every case must end with exit 2 and say something on standard error.
        EXPECT_EQ(run(args, &out, &err), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(err.isEmpty()) << args.join(' ').toStdString();
    }
    // Nothing was written.
    std::unique_ptr<db::Connection> conn = open();
    // No area named "X" may have been added by any of the cases.
    for (const Row& a : rows(*conn, "AREE"))
        EXPECT_NE(a["area"].textOr(QString()), "X");
    EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

#ifdef JET_USER_STANDIN
// SHA-256 of the whole file, or an empty array when the file cannot be opened.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// While the product is open on another workstation (a stand-in holding an entry of the
// locking-information file) the run writes nothing anywhere; the error report's Retry goes on
// once it has left.
TEST_F(DuplicateOnDemo, NothingIsWrittenWhileAnotherJetUserIsConnected)
{
    const QFileInfo dbInfo(demo.databasePath);
    // The locking file sits beside the database, with the same base name and the extension .ldb.
    const QString ldb = dbInfo.path() + "/" + dbInfo.completeBaseName() + ".ldb";
    QProcess standin;
    // Started with the locking file and the workstation name the refusal must mention.
    standin.start(QStringLiteral(JET_USER_STANDIN), {ldb, "PC-UFFICIO"});
    // The run must not start until that process has written its entry, announced by a line
    // starting with "entry ".
    ASSERT_TRUE(standin.waitForReadyRead(20000));
    ASSERT_TRUE(standin.readAllStandardOutput().startsWith("entry "));
    // The database's hash is taken before the run, to prove afterwards that not a byte changed.
    const QByteArray before = fileHash(demo.databasePath);

    QString out, err;
    // With another user connected, the CLI refuses with exit 1 and names that workstation.
    EXPECT_EQ(run({"--area", "Fatture passive", "--name", "Bloccata", "--parent-path", parent}, &out, &err), 1);
    EXPECT_TRUE(err.contains("Il database è in uso da un altro utente sul computer PC-UFFICIO. Chiudere il programma "
                             "su quel computer e riprovare."))
        << err.toStdString();
    // The refusal comes before any folder is made or the database changes.
    EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(fileHash(demo.databasePath), before);

    // The window's run: the refusal comes through the error report; Retry after the other user
    // closed goes on with the whole duplication.
    platform::MemoryCredentialStore credentials;
    // The in-process run reads credentials through this store. It is unset again after the run.
    platform::setCredentialStore(&credentials);
    // The configuration is saved, then pointed at the demo database for the in-process run, then
    // restored.
    const CfgParamsRecord saved = CfgParams();
    CfgParams().PathDatabase = demo.databasePath;
    duplicate::ArchCopyList aArch;
    {
        std::unique_ptr<db::Connection> conn = open();
        const QList<Row> catalogue = rows(*conn, "DB_ELENCO");
        ASSERT_FALSE(catalogue.isEmpty());
        duplicate::ArchCopy a;
        // One archive from the first catalogue row is selected, with its table named by its serial
        // in lower case.
        a.Archivio = catalogue[0]["ARCHIVIO"].textOr(QString());
        a.source.Tabella = catalogue[0]["sys_seriale"].textOr(QString()).toLower();
        a.bSelez = true;
        aArch << a;
    }
    platform::ScriptedInteraction ui;
    QString reported;
    // On the first Abort/Retry/Ignore message, its text is kept and the process holding the entry
    // is killed and waited for. Retry then finds no other user.
    ui.onMessage = [&](const platform::AskedMessage& m) {
        if (m.buttons == platform::MsgButtons::AbortRetryIgnore && reported.isEmpty()) {
            reported = m.text;
            standin.kill();
            standin.waitForFinished();
        }
    };
    // Every question is answered Retry, so the run retries instead of giving up.
    ui.answer(platform::MsgAnswer::Retry);
    duplicate::DuplicationInputs in;
    in.newAreaName = QStringLiteral("Dopo la chiusura");
    in.parentPath = parent;
    in.year = QStringLiteral("2027");
    duplicate::DuplicationRun::Outcome outcome;
    {
        // The scripted interaction replaces the real one only inside this scope.
        platform::InteractionScope scope(ui);
        duplicate::DuplicationRun r(db::programRunContext(), aArch, in);
        outcome = r.run();
        // The one selected archive must be copied once the retry goes through.
        EXPECT_EQ(r.totals().copied, 1);
    }
    // The saved configuration and the credential store are put back before the checks.
    CfgParams() = saved;
    platform::setCredentialStore(nullptr);
    // After the retry the run reports Finished and makes the area's folder.
    EXPECT_EQ(outcome, duplicate::DuplicationRun::Outcome::Finished);
    EXPECT_TRUE(reported.contains("PC-UFFICIO")) << reported.toStdString();
    EXPECT_TRUE(QDir(parent + "/Dopo_la_chiu").exists());
    // Once the run is over, the locking file must be gone.
    EXPECT_FALSE(QFile::exists(ldb));
}
#endif

} // namespace

namespace {

// The duplication run killed at a sample of its page writes (strace), then run again: every
// write that finished is whole, the file checks clean, and the areas keep distinct numbers.
TEST_F(DuplicateOnDemo, KilledRunLeavesASoundFileAndCanBeRepeated)
{
    // This test needs strace to kill the process and jetdb to check the file; it is skipped
    // without either.
    const QString jetdb = QString::fromStdString(testsupport::builtExecutable("jetdb"));
    if (QProcess::execute("sh", {"-c", "command -v strace >/dev/null"}) != 0 || !QFile::exists(jetdb))
        GTEST_SKIP() << "strace or jetdb missing";
    // A copy of the untouched database, restored before each killed run.
    const QString pristine = tmp.filePath("pristine.mdb");
    ASSERT_TRUE(QFile::copy(demo.databasePath, pristine));
    // Makes the given folder before returning the command line for a run into it.
    auto args = [&](const QString& where) {
        QDir().mkpath(where);
        return QStringList{
            bin + "/put_KORVALIS-cli", "duplicate", "--area",        "Fatture passive",  "--name", "Copia",
            "--parent-path",           where,       "--fiscal-code", "RSSMRA70A01H501S", "--year", "2027"};
    };
    // Returns the checker's standard output and standard error together, so any complaint shows on
    // failure.
    auto check = [&] {
        QProcess p;
        p.start(jetdb, {"--password", QString::fromLatin1(kDefaultDbPassword), "check", demo.databasePath});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    };
    // Page writes of a whole run.
    QProcess counter;
    const QString log = tmp.filePath("strace.log");
    // A full run under strace counts the page writes. This run changes the database, which is why
    // each iteration restores the copy.
    counter.start("strace", QStringList{"-f", "-o", log, "-e", "trace=pwrite64"} + args(tmp.filePath("conteggio")));
    ASSERT_TRUE(counter.waitForFinished(180000));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const int writes = static_cast<int>(QString::fromUtf8(logFile.readAll()).count("pwrite64("));
    // More than 10 writes are needed for the sample below to fall at distinct points.
    ASSERT_GT(writes, 10);

    // With 40 writes, for example, the run is killed at writes 2, 10, 20 and 37.
    for (const int n : {2, writes / 4, writes / 2, writes - 3}) {
        // The journal is removed too, so nothing from the last run is left.
        QFile::remove(demo.databasePath);
        QFile::remove(demo.databasePath + "-journal");
        ASSERT_TRUE(QFile::copy(pristine, demo.databasePath));
        QFile::setPermissions(demo.databasePath, QFile::ReadOwner | QFile::WriteOwner);
        const QString where = tmp.filePath("taglio" + QString::number(n));
        QProcess killed;
        // SIGKILL is delivered on the nth pwrite64 call.
        killed.start("strace", QStringList{"-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                                           "inject=pwrite64:signal=SIGKILL:when=" + QString::number(n)} +
                                   args(where));
        ASSERT_TRUE(killed.waitForFinished(180000));
        // A killed process must not exit with 0.
        ASSERT_NE(killed.exitCode(), 0) << "killed at write " << n;
        EXPECT_EQ(check(), "ok\n") << "killed at write " << n;

        // Again, into a fresh folder: it finishes, and no area number is used twice.
        QString out, err;
        QProcess again;
        // The same command line, into a fresh folder, run without strace.
        again.start(args(where + "-bis").first(), args(where + "-bis").mid(1));
        ASSERT_TRUE(again.waitForFinished(180000));
        EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardOutput().toStdString();
        EXPECT_EQ(check(), "ok\n") << "after the repeat, killed at write " << n;
        std::unique_ptr<db::Connection> conn = open();
        QSet<qint32> ids;
        const QList<Row> areas = rows(*conn, "AREE");
        for (const Row& a : areas)
            ids.insert(a["ID_AREA"].toInt32());
        // The set drops duplicates, so it keeps one entry per row only when no area number
        // repeats.
        EXPECT_EQ(ids.size(), areas.size()) << "killed at write " << n;
    }
}

} // namespace

namespace {

// After a power cut the catalogue must not name a folder whose identification file is missing:
// each folder the run makes, and each KVDoc.id it writes, is synced (the file, and the folder's
// entry in its parent) before the next write to the database. Seen in the system calls (strace).
TEST_F(DuplicateOnDemo, FoldersAndIdFilesAreOnDiskBeforeTheDatabaseNamesThem)
{
    if (QProcess::execute("sh", {"-c", "command -v strace >/dev/null"}) != 0)
        GTEST_SKIP() << "strace missing";
    const QString log = tmp.filePath("sync.log");
    QProcess traced;
    // -y has strace show each file descriptor's path in angle brackets, which the searches below
    // rely on.
    traced.start("strace",
                 QStringList{"-f", "-y", "-o", log, "-e", "trace=mkdir,openat,fsync,fdatasync,pwrite64",
                             bin + "/put_KORVALIS-cli", "duplicate", "--area", "Fatture passive", "--name", "Copia",
                             "--parent-path", parent, "--fiscal-code", "RSSMRA70A01H501S", "--year", "2027"});
    ASSERT_TRUE(traced.waitForFinished(180000));
    ASSERT_EQ(traced.exitCode(), 0) << traced.readAllStandardOutput().toStdString();
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    // The log is split into lines; the indices of those lines order the calls.
    const QStringList lines = QString::fromUtf8(logFile.readAll()).split('\n');
    // What must be synced after line i: the paths of the fsync calls expected before the next
    // write to the database file.
    struct Made {
        qsizetype line;
        QStringList synced;
        QString what;
    };
    QList<Made> made;
    // Matches a successful mkdir and captures the folder made.
    static const QRegularExpression mkdirCall(QStringLiteral("mkdir\\(\"([^\"]+)\", [0-7]+\\) = 0"));
    // Matches a successful write-only open of an identification file and captures its path.
    static const QRegularExpression idOpen(
        QStringLiteral("openat\\([^\"]*\"([^\"]*KVDoc\\.id)\", O_WRONLY[^)]*\\) = \\d+"));
    // Only the area's own folders: the program's state folder (the record of what was made) is
    // written after the database, by design.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only folders under the fixture's parent count.
        if (const auto m = mkdirCall.match(lines[i]); m.hasMatch() && m.captured(1).startsWith(parent)) {
            const QString folder = m.captured(1);
            // A new folder needs its parent folder synced, so that its entry survives.
            made << Made{i, {QFileInfo(folder).absolutePath()}, folder};
        } else if (const auto k = idOpen.match(lines[i]); k.hasMatch()) {
            const QString file = k.captured(1);
            // A new identification file needs itself and its folder synced.
            made << Made{i, {file, QFileInfo(file).absolutePath()}, file};
        }
    }
    int folders = 0, ids = 0;
    for (const Made& m : made) {
        (m.what.endsWith("KVDoc.id") ? ids : folders) += 1;
        qsizetype next = m.line + 1;
        // Finds the next write to the database file after the event; its fd shows a path ending in
        // .mdb.
        while (next < lines.size() && !(lines[next].contains("pwrite64(") && lines[next].contains(".mdb>")))
            ++next;
        // Every folder or file made must be followed by a database write; otherwise the ordering
        // cannot be checked.
        ASSERT_LT(next, lines.size()) << "no database write after " << m.what.toStdString();
        for (const QString& path : m.synced) {
            bool found = false;
            for (qsizetype j = m.line + 1; j < next && !found; ++j)
                found = lines[j].contains("fsync(") && lines[j].contains("<" + path + ">") && lines[j].endsWith("= 0");
            EXPECT_TRUE(found) << path.toStdString() << " is not synced after " << m.what.toStdString()
                               << " before the database names it";
        }
    }
    EXPECT_GE(folders, 1);
    EXPECT_GE(ids, 1);
}

} // namespace

namespace {

// The duplication killed, or failed with an I/O error, at each of its writes (strace): the
// database is afterwards byte for byte what it was, or holds the whole area; a failed run leaves
// no folder; a killed run's folders hold only identification files naming no catalogued archive,
// and a later run into the same folder finishes.
TEST_F(DuplicateOnDemo, EachWriteKilledOrFailedLeavesTheWholeAreaOrNothing)
{
    const QString jetdb = QString::fromStdString(testsupport::builtExecutable("jetdb"));
    if (QProcess::execute("sh", {"-c", "command -v strace >/dev/null"}) != 0 || !QFile::exists(jetdb))
        GTEST_SKIP() << "strace or jetdb missing";
    const QString pristine = tmp.filePath("pristine.mdb");
    ASSERT_TRUE(QFile::copy(demo.databasePath, pristine));
    // The pristine bytes, for a whole-file comparison after each run.
    const QByteArray before = [&] {
        QFile f(pristine);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto args = [&](const QString& where) {
        QDir().mkpath(where);
        return QStringList{
            bin + "/put_KORVALIS-cli", "duplicate", "--area",        "Fatture passive",  "--name", "Copia",
            "--parent-path",           where,       "--fiscal-code", "RSSMRA70A01H501S", "--year", "2027"};
    };
    auto check = [&] {
        QProcess p;
        p.start(jetdb, {"--password", QString::fromLatin1(kDefaultDbPassword), "check", demo.databasePath});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    };
    // Removes the database and its journal, then copies the pristine file back with owner
    // read/write.
    auto restore = [&] {
        QFile::remove(demo.databasePath);
        QFile::remove(demo.databasePath + "-journal");
        ASSERT_TRUE(QFile::copy(pristine, demo.databasePath));
        QFile::setPermissions(demo.databasePath, QFile::ReadOwner | QFile::WriteOwner);
    };
    // Every file under `where`, relative.
    auto filesUnder = [](const QString& where) {
        QStringList out;
        QDirIterator it(where, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(where).relativeFilePath(it.next());
        out.sort();
        return out;
    };

    // The writes of a whole run, and what it makes.
    QProcess counter;
    const QString log = tmp.filePath("strace.log");
    // A full run counts the writes and makes the area that later cases must match.
    counter.start("strace", QStringList{"-f", "-o", log, "-e", "trace=pwrite64"} + args(tmp.filePath("conteggio")));
    ASSERT_TRUE(counter.waitForFinished(180000));
    // The counting run must succeed, since its result sets the expected number of archives.
    ASSERT_EQ(counter.exitCode(), 0);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const int writes = static_cast<int>(QString::fromUtf8(logFile.readAll()).count("pwrite64("));
    ASSERT_GT(writes, 2);
    // Counts the archives the complete run catalogued under the area "Copia".
    qsizetype archives = 0;
    {
        std::unique_ptr<db::Connection> conn = open();
        for (const Row& a : rows(*conn, "AREE"))
            if (a["area"].textOr(QString()) == "Copia")
                for (const Row& e : rows(*conn, "DB_ELENCO"))
                    archives += !e["ID_AREA"].isNull() && e["ID_AREA"].toInt32() == a["ID_AREA"].toInt32();
    }
    ASSERT_GT(archives, 0);

    // Each write is first killed, then failed with EIO. For 30 writes, for example, that makes 60
    // runs, each followed by a check.
    for (const char* how : {"signal=SIGKILL", "error=EIO"}) {
        const bool killed = QLatin1String(how) == QLatin1String("signal=SIGKILL");
        for (int n = 1; n <= writes; ++n) {
            restore();
            // Each injected run gets its own folder, such as taglio-3 or errore-3.
            const QString where = tmp.filePath(QStringLiteral("%1-%2").arg(killed ? "taglio" : "errore").arg(n));
            QProcess p;
            p.start("strace",
                    QStringList{"-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                                "inject=pwrite64:" + QString::fromLatin1(how) + ":when=" + QString::number(n)} +
                        args(where));
            ASSERT_TRUE(p.waitForFinished(180000));
            const std::string at = std::string(how) + " at write " + std::to_string(n);
            // Whatever happened, the file must still check clean.
            ASSERT_EQ(check(), "ok\n") << at;
            QFile now(demo.databasePath);
            ASSERT_TRUE(now.open(QIODevice::ReadOnly));
            // Equal to the pristine bytes means the run left the database exactly as it was.
            const bool untouched = now.readAll() == before;
            now.close();
            std::unique_ptr<db::Connection> conn = open();
            QSet<QString> serials;
            qsizetype made = 0, areas = 0;
            for (const Row& a : rows(*conn, "AREE")) {
                if (a["area"].textOr(QString()) != "Copia")
                    continue;
                ++areas;
                for (const Row& e : rows(*conn, "DB_ELENCO"))
                    if (!e["ID_AREA"].isNull() && e["ID_AREA"].toInt32() == a["ID_AREA"].toInt32()) {
                        ++made;
                        // Every catalogued archive in the area needs its document table and its
                        // folder's KVDoc.id on disk.
                        EXPECT_TRUE(conn->hasTable(e["sys_seriale"].textOr(QString()))) << at;
                        EXPECT_TRUE(QFile::exists(
                            core::toLocalPath(e["sys_path_docs"].textOr(QString()), core::storedPathMappings()).path +
                            "KVDoc.id"))
                            << at;
                    }
            }
            // Serials are upper-cased so the case of an identification file's serial does not
            // matter.
            for (const Row& e : rows(*conn, "DB_ELENCO"))
                serials.insert(e["sys_seriale"].textOr(QString()).toUpper());
            conn.reset();
            // An untouched database must hold no area named "Copia".
            if (untouched) {
                EXPECT_EQ(areas, 0) << at;
                const QStringList left = filesUnder(where);
                if (!killed) {
                    // A run that failed with EIO must remove everything it made.
                    EXPECT_TRUE(left.isEmpty()) << at << ": " << left.join(", ").toStdString();
                } else {
                    for (const QString& f : left) {
                        // Folders are skipped; only files are checked for what they hold.
                        if (QFileInfo(where + "/" + f).isDir())
                            continue;
                        EXPECT_TRUE(f.endsWith("KVDoc.id")) << at << ": " << f.toStdString();
                        QFile id(where + "/" + f);
                        ASSERT_TRUE(id.open(QIODevice::ReadOnly));
                        // The file begins with CRLF, so the second line is the serial. trimmed()
                        // drops its trailing \r.
                        const QString serial = QString::fromLatin1(id.readAll().split('\n').value(1)).trimmed();
                        EXPECT_FALSE(serials.contains(serial.toUpper())) << at << ": " << f.toStdString();
                    }
                    // A later run into the same folder takes the leftovers over and finishes.
                    const QStringList again = args(where);
                    // The database is untouched at this point, so the repeat must succeed in the
                    // same folder despite the leftovers.
                    EXPECT_EQ(QProcess::execute(again.first(), again.mid(1)), 0) << at;
                    EXPECT_EQ(check(), "ok\n") << at;
                }
            } else {
                // A changed database must hold exactly one new area with all the archives of the
                // complete run.
                EXPECT_EQ(areas, 1) << at;
                EXPECT_EQ(made, archives) << at;
            }
        }
    }
}

} // namespace
