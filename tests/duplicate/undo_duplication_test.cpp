// "Annulla duplicazione" through the batch command on the demo product database (the real
// engine): a duplication made by the command is taken back whole, the file checks clean and the
// independent readers read what is left; each thing the duplication did not make refuses it with
// nothing changed; a Jet user on another workstation refuses it; killed at any write it leaves
// the area whole or gone.
#include "duplicate/undo_duplication.h"

#include "core/config.h"
#include "core/path_map.h"
#include "core/path_settings.h"
#include "db/connection.h"
#include "db/demo_database.h"
#include "db/run_context.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "test_paths.h"

#include "demo_batch.h"
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>
#include <jet/database.h>
#include <jet/table.h>
#include <jet/writer.h>

// Lets gtest print a QString in a failed expectation as its text in quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A file that cannot be opened reads as an empty byte array, so a missing file and an empty one
// compare equal in the before/after checks below.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Every entry under `where`, relative, with the content of each file.
QStringList tree(const QString& where)
{
    QStringList out;
    // Hidden and System are included so dot-files such as ".nota" count too, and Subdirectories
    // walks the whole tree. A directory shows only its relative path, while a file also gets the
    // MD5 of its bytes, so any added, removed or rewritten entry changes the list.
    QDirIterator it(where, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString line = QDir(where).relativeFilePath(path);
        if (QFileInfo(path).isFile())
            line +=
                " " + QString::fromLatin1(QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Md5).toHex());
        out << line;
    }
    // Sorted so two listings compare equal whatever order the file system returns entries in.
    out.sort();
    return out;
}

// The record read back: the last duplication of that area in that database, by name (letter case
// and blanks aside) or by number, with a later undo line marking it; lines that do not read and
// lines of other databases are passed over.
TEST(UndoRecord, TheLastDuplicationOfTheAreaInThisDatabaseIsTaken)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath("duplicazioni.jsonl");
    const QString db1 = tmp.filePath("uno.mdb"), db2 = tmp.filePath("due.mdb");
    // One duplication line in the record's JSON shape, with a single archive; `when` is the key an
    // undo line points back to.
    auto made = [](const QString& db, const char* area, int id, const char* when) {
        return QStringLiteral(R"({"quando":"%1","database":"%2","area":"%3","ID_AREA":%4,"cartella_area":"/x/",)"
                              R"("archivi":[{"archivio":"A","ID_ELENCO":3,"tabella":"2612170000000001"}]})")
            .arg(QLatin1String(when), db, QString::fromUtf8(area))
            .arg(id);
    };
    // One undo line, which marks a duplication by repeating its "quando" value in "duplicazione".
    auto undone = [](const QString& db, const char* area, int id, const char* when) {
        return QStringLiteral(R"({"annullata":true,"database":"%1","area":"%2","ID_AREA":%3,"duplicazione":"%4"})")
            .arg(db, QString::fromUtf8(area))
            .arg(id)
            .arg(QLatin1String(when));
    };
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The lines, in order, are: db1 Copia 5 at t1; a line that is not JSON; the undo of t1; db2
    // Copia 6; db1 Copia 7 at t3; db1 Altra 8; and an undo of db1 Copia 7 that names t-other. The
    // garbage line must be skipped and must not stop the reading.
    f.write((QStringList{made(db1, "Copia", 5, "t1"), "{non json", undone(db1, "Copia", 5, "t1"),
                         made(db2, "Copia", 6, "t2"), made(db1, "Copia", 7, "t3"), made(db1, "Altra", 8, "t4"),
                         undone(db1, "Copia", 7, "t-other")}
                 .join('\n') +
             '\n')
                .toUtf8());
    f.close();

    // " copia " matches "Copia" with case and blanks ignored. In db1 the last line with that name
    // is id 7 at t3. Id 8 is passed over because its name is Altra, and id 6 because it belongs to
    // db2.
    const std::optional<duplicate::MadeArea> last = duplicate::lastMadeArea(log, " copia ", std::nullopt, db1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->idArea, 7);
    EXPECT_FALSE(last->undone); // the undo line names another duplication
    ASSERT_EQ(last->archivi.size(), 1);
    EXPECT_EQ(last->archivi[0].idElenco, 3);
    EXPECT_EQ(last->archivi[0].tabella, "2612170000000001");
    // An empty name with number 5 selects the t1 line. The undo line naming t1 comes after it, so
    // that duplication reads as undone.
    const std::optional<duplicate::MadeArea> first = duplicate::lastMadeArea(log, QString(), 5, db1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->undone);
    // For db2 only the id 6 line matches, even though later db1 lines carry the same name.
    EXPECT_EQ(duplicate::lastMadeArea(log, "Copia", std::nullopt, db2)->idArea, 6);
    // An unknown name, a database with no lines, and a record file that does not exist all give no
    // result instead of an error.
    EXPECT_FALSE(duplicate::lastMadeArea(log, "Nessuna", std::nullopt, db1));
    EXPECT_FALSE(duplicate::lastMadeArea(log, "Copia", std::nullopt, tmp.filePath("tre.mdb")));
    EXPECT_FALSE(duplicate::lastMadeArea(tmp.filePath("manca.jsonl"), "Copia", std::nullopt, db1));
}

class UndoOnDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The CLI and the jetdb checker are located among the built programs. Only a missing CLI
        // skips the tests; check() and expectReadersAgree() cope without jetdb.
        cli = QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"));
        jetdb = QString::fromStdString(testsupport::builtExecutable("jetdb"));
        if (!QFile::exists(cli))
            GTEST_SKIP() << "put_KORVALIS-cli is not built";
        ASSERT_TRUE(tmp.isValid());
        // Each test works on its own demo copy inside `tmp`, and the CLI is installed beside its
        // configuration so the runs find that copy.
        demo = duplicatetest::makeReachableDemo(tmp);
        ASSERT_NO_FATAL_FAILURE(duplicatetest::installCliBesideConfig(tmp, cli, demo, &bin));
        parent = tmp.filePath("Nuove aree");
        ASSERT_TRUE(QDir().mkpath(parent));
        state = tmp.filePath("stato");
        env = QProcessEnvironment::systemEnvironment();
        // Child processes get a state directory inside `tmp`. `log` is the record path the tests
        // read under it, so no run touches the user's own state.
        env.insert("XDG_STATE_HOME", state);
        log = state + "/put_KORVALIS/duplicazioni.jsonl";
    }

    QStringList command(const QString& name, const QStringList& args) const
    {
        return QStringList{bin + "/put_KORVALIS-cli", name} + args;
    }
    // Waits up to three minutes. A process that crashed or was killed returns -1 rather than its
    // exit code, so a killed run never reads as success.
    int run(const QStringList& line, QString* out = nullptr, QString* err = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(line.first(), line.mid(1));
        EXPECT_TRUE(p.waitForFinished(180000));
        const QString o = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString e = QString::fromLocal8Bit(p.readAllStandardError());
        if (out)
            *out = o;
        if (err)
            *err = e;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The area "Fatture passive" is duplicated under `parent`, and the fixed fiscal code and year
    // give every run the same inputs.
    QStringList duplicateArgs(const QString& name = "Copia") const
    {
        return command("duplicate", {"--area", "Fatture passive", "--name", name, "--parent-path", parent,
                                     "--fiscal-code", "RSSMRA70A01H501S", "--year", "2027"});
    }
    QStringList undoArgs(const QString& name = "Copia") const { return command("undo-duplicate", {"--area", name}); }

    // Makes the area "Copia" with the batch command; what the record says it made.
    duplicate::MadeArea duplicateArea()
    {
        QString out, err;
        EXPECT_EQ(run(duplicateArgs(), &out, &err), 0) << out.toStdString() << err.toStdString();
        const std::optional<duplicate::MadeArea> made =
            duplicate::lastMadeArea(log, "Copia", std::nullopt, demo.databasePath);
        // The demo origin is expected to yield exactly two archives. leftInDatabase's count of 5
        // for a whole area depends on that.
        EXPECT_TRUE(made && made->idArea && made->archivi.size() == 2);
        return made.value_or(duplicate::MadeArea{});
    }

    // Without jetdb this returns "ok\n", so the `check() == "ok\n"` expectations pass and test
    // only what can be tested. Otherwise stdout and stderr are joined so any complaint shows in
    // the failure.
    QString check() const
    {
        if (!QFile::exists(jetdb))
            return "ok\n";
        QProcess p;
        p.start(jetdb, {"--password", QString::fromLatin1(kDefaultDbPassword), "check", demo.databasePath});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }

    // The independent readers (where installed) read every table of the file as our reader does.
    void expectReadersAgree()
    {
        // The comparison is skipped entirely when node or jetdb is absent.
        if (QProcess::execute("sh", {"-c", "command -v node >/dev/null"}) != 0 || !QFile::exists(jetdb))
            return;
        const QString oracleDir = QStringLiteral(KORVALIS_SOURCE_DIR) + "/tests/oracle";
        for (const char* oracle : {"mdbtools", "mdb-reader"}) {
            QProcess p;
            p.setWorkingDirectory(oracleDir);
            p.start("node",
                    {QStringLiteral(KORVALIS_SOURCE_DIR) + "/tests/jet_write/oracle_compare.mjs",
                     QString::fromLatin1(oracle), jetdb, demo.databasePath, QString::fromLatin1(kDefaultDbPassword)});
            // An ASSERT here returns from this helper only; the calling test goes on.
            ASSERT_TRUE(p.waitForFinished(120000));
            if (p.exitCode() == 77)
                continue; // that reader is not installed here
            EXPECT_EQ(p.exitCode(), 0) << oracle << ": " << p.readAll().toStdString();
        }
    }

    std::unique_ptr<db::Connection> open() const
    {
        return db::openDatabase(demo.databasePath, QString::fromLatin1(kDefaultDbPassword), db::OpenMode::Queries);
    }

    // What is left of the area in the database: its AREE rows, catalogue rows and tables.
    int leftInDatabase(const duplicate::MadeArea& made) const
    {
        std::unique_ptr<db::Connection> conn = open();
        int left = 0;
        for (db::Recordset rs = conn->query("SELECT * FROM AREE"); !rs.eof(); rs.moveNext())
            left += rs.field("ID_AREA").toInt32() == *made.idArea;
        for (db::Recordset rs = conn->query("SELECT * FROM DB_ELENCO"); !rs.eof(); rs.moveNext())
            left += !rs.field("ID_AREA").isNull() && rs.field("ID_AREA").toInt32() == *made.idArea;
        for (const duplicate::MadeArchive& a : made.archivi)
            left += conn->hasTable(a.tabella);
        return left;
    }

    // A change made by another program on the file (the engine directly).
    void engine(const std::function<void(jet::Database&)>& change) const
    {
        jet::OpenOptions o;
        o.readOnly = false;
        o.password = kDefaultDbPassword;
        std::unique_ptr<jet::Database> db;
        ASSERT_TRUE(jet::Database::open(demo.databasePath.toStdString(), o, &db));
        change(*db);
    }
    // Matches rows whose column holds an int64 equal to `value`. A missing column (index -1), a
    // null or a non-integer value never matches.
    static jet::RowFilter whereInt(const char* column, std::int64_t value)
    {
        return [column, value](const jet::TableDef& def, const std::vector<jet::Value>& values) {
            const int c = def.columnIndex(column);
            return c >= 0 && std::holds_alternative<std::int64_t>(values[std::size_t(c)]) &&
                   std::get<std::int64_t>(values[std::size_t(c)]) == value;
        };
    }

    QString cli, jetdb, bin, parent, state, log;
    QProcessEnvironment env;
    QTemporaryDir tmp;
    db::DemoResult demo;
};

TEST_F(UndoOnDemo, TakesBackADuplicationWhole)
{
    const duplicate::MadeArea made = duplicateArea();
    ASSERT_TRUE(made.idArea);
    // 1 + 2 + 2 is one AREE row plus two catalogue rows plus two tables, as counted by
    // leftInDatabase.
    ASSERT_EQ(leftInDatabase(made), 1 + 2 + 2);
    // The duplication must have made folders under `parent`, or the empty listing after the undo
    // would prove nothing.
    ASSERT_FALSE(tree(parent).isEmpty());

    QString out, err;
    EXPECT_EQ(run(undoArgs(), &out, &err), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(duplicate::msgUndoFinished("Copia"))) << out.toStdString();
    EXPECT_EQ(leftInDatabase(made), 0);
    // Everything the duplication put under `parent` is gone, and nothing at all is left there.
    EXPECT_EQ(tree(parent), QStringList{});
    EXPECT_EQ(check(), "ok\n");
    expectReadersAgree();
    // The other areas are as they were: the origin keeps its archives.
    {
        std::unique_ptr<db::Connection> conn = open();
        // Only the duplication's catalogue rows may go. More than two remaining shows that other
        // areas' rows survived the undo.
        int rows = 0;
        for (db::Recordset rs = conn->query("SELECT * FROM DB_ELENCO"); !rs.eof(); rs.moveNext())
            ++rows;
        EXPECT_GT(rows, 2);
    }
    // The record keeps the duplication's line and says it was taken back; a second undo is refused.
    const QStringList lines = QString::fromUtf8(fileBytes(log)).split('\n', Qt::SkipEmptyParts);
    // Exactly two lines: the duplication and the undo that marks it. Nothing is appended for a
    // refusal before this point.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QJsonDocument::fromJson(lines[1].toUtf8()).object().value("annullata").toBool());
    EXPECT_TRUE(duplicate::lastMadeArea(log, "copia", std::nullopt, demo.databasePath)->undone);
    // A refusal exits 1, unlike the 2 given for bad arguments.
    EXPECT_EQ(run(undoArgs(), &out, &err), 1);
    EXPECT_TRUE(err.contains(duplicate::msgUndoAlreadyDone("Copia"))) << err.toStdString();

    // The same name duplicated again is a new area, and can be taken back in turn.
    const duplicate::MadeArea again = duplicateArea();
    // The second "Copia" gets a new ID_AREA, so the record's last line for that name now points at
    // an area not yet undone.
    EXPECT_NE(again.idArea, made.idArea);
    EXPECT_EQ(run(undoArgs(), &out, &err), 0) << err.toStdString();
    EXPECT_EQ(leftInDatabase(again), 0);
    EXPECT_EQ(check(), "ok\n");
}

TEST_F(UndoOnDemo, BadArgumentsAreRefused)
{
    // In turn: no --area, --area with no value, a blank name, an unknown option, and an extra
    // word. Each must exit 2 with a message on stderr.
    for (const QStringList& args : {QStringList{}, QStringList{"--area"}, QStringList{"--area", " "},
                                    QStringList{"--bogus"}, QStringList{"--area", "X", "extra"}}) {
        QString out, err;
        EXPECT_EQ(run(command("undo-duplicate", args), &out, &err), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
    QString out;
    // --help is not an error: it exits 0 and prints the usage on stdout.
    EXPECT_EQ(run(command("undo-duplicate", {"--help"}), &out), 0);
    EXPECT_TRUE(out.contains("uso: put_KORVALIS-cli undo-duplicate --area NOME")) << out.toStdString();
}

// Each thing the duplication did not make, or that no longer matches its record, refuses the
// undo naming it; the database and the folders stay byte for byte as they were.
TEST_F(UndoOnDemo, RefusesNamingWhatItFoundAndChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void(const duplicate::MadeArea&)> change;
        QString area; // the area named; empty: "Copia"
        QString expected;
    };
    // Copied before any duplication, so every case starts from the same database.
    const QString pristine = tmp.filePath("pristine.mdb");
    ASSERT_TRUE(QFile::copy(demo.databasePath, pristine));
    // Rewrites only the last line of the record, in compact JSON. After the per-case reset that
    // line is the duplication just made, so the record disagrees with what is on disk.
    auto setLogField = [&](const std::function<void(QJsonObject&)>& edit) {
        QStringList lines = QString::fromUtf8(fileBytes(log)).split('\n', Qt::SkipEmptyParts);
        QJsonObject o = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        edit(o);
        lines.last() = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((lines.join('\n') + '\n').toUtf8());
    };
    const QList<Case> cases = {
        {"a document in a table",
         [&](const duplicate::MadeArea& m) {
             // One row in the second archive's table makes the table hold a document, which gives
             // the "1 documenti" message.
             engine([&](jet::Database& db) {
                 ASSERT_TRUE(jet::insertRow(
                     db, m.archivi[1].tabella.toStdString(),
                     {{"SYS_RECORD", std::int64_t(1)}, {"SYS_FILENAME", std::u16string(u"fattura.pdf")}}));
             });
         },
         {},
         "contiene 1 documenti"},
        {"another file in an archive folder",
         [&](const duplicate::MadeArea& m) {
             QFile f(m.archivi[0].cartella + "fattura.pdf");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("%PDF");
         },
         {},
         "contiene fattura.pdf"},
        {"a hidden file in the area folder",
         [&](const duplicate::MadeArea& m) {
             // A dot-file in the area folder. `tree` lists hidden entries, so the unchanged check
             // covers it too.
             QFile f(m.cartellaArea + ".nota");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         {},
         "contiene .nota, che la duplicazione non ha creato"},
        {"a KVDoc.id the duplication did not write",
         [&](const duplicate::MadeArea& m) {
             // Overwrites the identification file with different content, so its bytes no longer
             // match what the duplication wrote.
             QFile f(m.archivi[0].cartella + "KVDoc.id");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("\r\nALTRO\r\n");
         },
         {},
         "non è quello scritto dalla duplicazione"},
        {"an area not made by this program", [](const duplicate::MadeArea&) {}, "Contabilità", "non risulta creata"},
        {"a catalogue row of another area moved into it",
         [&](const duplicate::MadeArea& m) {
             // Moves catalogue row 1 into the duplicated area. Requiring exactly one changed row
             // makes sure the refusal really follows a change.
             engine([&](jet::Database& db) {
                 jet::ChangeResult r;
                 ASSERT_TRUE(jet::updateRows(db, "DB_ELENCO", whereInt("ID_ELENCO", 1),
                                             {{"ID_AREA", std::int64_t(*m.idArea)}}, &r));
                 ASSERT_EQ(r.rows, 1u);
             });
         },
         {},
         "che la duplicazione non ha creato"},
        {"the area renamed",
         [&](const duplicate::MadeArea& m) {
             engine([&](jet::Database& db) {
                 ASSERT_TRUE(jet::updateRows(db, "AREE", whereInt("ID_AREA", *m.idArea),
                                             {{"AREA", std::u16string(u"Altro nome")}}));
             });
         },
         {},
         "ora si chiama \"Altro nome\""},
        {"a different ID_AREA in the record",
         [&](const duplicate::MadeArea& m) {
             // Shifts the record's ID_AREA by 1000, so the record names an area id other than the
             // one the database holds under "Copia".
             setLogField([&](QJsonObject& o) { o.insert("ID_AREA", *m.idArea + 1000); });
         },
         {},
         "ha ID_AREA"},
        {"an area under it",
         [&](const duplicate::MadeArea& m) {
             // A new AREE row whose ID_PARENT is the duplicated area, so deleting the area would
             // orphan it.
             engine([&](jet::Database& db) {
                 ASSERT_TRUE(jet::insertRow(
                     db, "AREE", {{"AREA", std::u16string(u"Figlia")}, {"ID_PARENT", std::int64_t(*m.idArea)}}));
             });
         },
         {},
         "hanno come PARENT"},
        {"a catalogue folder changed to one outside the area",
         [&](const duplicate::MadeArea& m) {
             // Points the first archive's catalogue folder at a path outside the area folder.
             engine([&](jet::Database& db) {
                 ASSERT_TRUE(jet::updateRows(db, "DB_ELENCO", whereInt("ID_ELENCO", *m.archivi[0].idElenco),
                                             {{"sys_path_docs", std::u16string(u"/etc/")}}));
             });
         },
         {},
         "sys_path_docs \"/etc/\""},
        {"a recorded folder that leads out of the area folder",
         [&](const duplicate::MadeArea& m) {
             // The record's folder and sys_path_docs for the first archive go through "../../" out
             // of the area folder. The path must be judged by where it leads, not by its prefix.
             setLogField([&](QJsonObject& o) {
                 QJsonArray archives = o.value("archivi").toArray();
                 QJsonObject a = archives[0].toObject();
                 a.insert("cartella", m.cartellaArea + "../../demo/");
                 a.insert("sys_path_docs", m.cartellaArea + "../../demo/");
                 archives[0] = a;
                 o.insert("archivi", archives);
             });
         },
         {},
         "non è dentro la cartella dell'AREA"},
        {"a document table dropped",
         [&](const duplicate::MadeArea& m) {
             // Drops the first archive's table, so the record names a table that no longer exists.
             engine([&](jet::Database& db) { ASSERT_TRUE(jet::dropTable(db, m.archivi[0].tabella.toStdString())); });
         },
         {},
         "non esiste più"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh database, folder and record for each case.
        QFile::remove(demo.databasePath);
        ASSERT_TRUE(QFile::copy(pristine, demo.databasePath));
        // The copy is made writable by its owner so the duplicate and undo runs can write to it.
        QFile::setPermissions(demo.databasePath, QFile::ReadOwner | QFile::WriteOwner);
        QDir(parent).removeRecursively();
        // Removing the state directory empties the record, so the only line afterward is this
        // case's duplication.
        QDir(state).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(parent));
        const duplicate::MadeArea made = duplicateArea();
        ASSERT_TRUE(made.idArea);
        c.change(made);
        // Taken after the change, so the comparisons below measure only what the undo did.
        const QByteArray before = fileBytes(demo.databasePath);
        const QStringList folders = tree(parent);
        const QByteArray record = fileBytes(log);

        QString out, err;
        EXPECT_EQ(run(undoArgs(c.area.isEmpty() ? QStringLiteral("Copia") : c.area), &out, &err), 1)
            << out.toStdString();
        EXPECT_TRUE(err.contains(c.expected)) << err.toStdString();
        // Cases refused for a change on disk say nothing was deleted. The area unknown to the
        // record gets the "non risulta creata" message instead.
        EXPECT_TRUE(err.contains("Nulla è stato cancellato") || err.contains("non risulta creata"))
            << err.toStdString();
        EXPECT_EQ(fileBytes(demo.databasePath), before);
        EXPECT_EQ(tree(parent), folders);
        EXPECT_EQ(fileBytes(log), record);
    }
}

// The window's run asks before it writes; a document added while the question waits is found
// again under the write's lock: nothing is deleted. A No writes nothing either.
TEST_F(UndoOnDemo, ADocumentAddedWhileTheQuestionWaitsRefusesTheWrite)
{
    const duplicate::MadeArea made = duplicateArea();
    ASSERT_TRUE(made.idArea);
    // The in-process run reads credentials through this store, and it is reset to null at the end.
    platform::MemoryCredentialStore credentials;
    platform::setCredentialStore(&credentials);
    // The global configuration is saved here and restored before any ASSERT below, so a failure
    // cannot leave it pointing at the temporary database.
    const CfgParamsRecord saved = CfgParams();
    CfgParams().PathDatabase = demo.databasePath;
    const QStringList folders = tree(parent);

    platform::ScriptedInteraction ui;
    // The first run answers No to its question.
    ui.answer(platform::MsgAnswer::No);
    duplicate::UndoDuplicationRun::Outcome declined;
    {
        platform::InteractionScope scope(ui);
        duplicate::UndoDuplicationRun run(db::programRunContext(), "Copia", true);
        run.setLogPath(log);
        declined = run.run();
    }
    // Cancelled, not Refused, and all 5 parts of the area are still there.
    EXPECT_EQ(declined, duplicate::UndoDuplicationRun::Outcome::Cancelled);
    EXPECT_EQ(leftInDatabase(made), 5);

    ui.messages.clear();
    // When the Yes/No question is shown, a document is inserted into the first archive's table
    // before the answer returns. The row therefore appears between the check the question was
    // based on and the write.
    ui.onMessage = [&](const platform::AskedMessage& m) {
        if (m.buttons == platform::MsgButtons::YesNo)
            engine([&](jet::Database& db) {
                ASSERT_TRUE(jet::insertRow(
                    db, made.archivi[0].tabella.toStdString(),
                    {{"SYS_RECORD", std::int64_t(7)}, {"SYS_FILENAME", std::u16string(u"arrivato.pdf")}}));
            });
    };
    ui.answer(platform::MsgAnswer::Yes);
    duplicate::UndoDuplicationRun::Outcome outcome;
    {
        platform::InteractionScope scope(ui);
        duplicate::UndoDuplicationRun run(db::programRunContext(), "Copia", true);
        run.setLogPath(log);
        outcome = run.run();
        // The write's second look finds exactly the one new document and reports it by table and
        // archive name.
        EXPECT_EQ(run.problems(), QStringList{QStringLiteral("La tabella %1 dell'archivio \"%2\" contiene 1 documenti.")
                                                  .arg(made.archivi[0].tabella, made.archivi[0].archivio)});
    }
    CfgParams() = saved;
    platform::setCredentialStore(nullptr);
    EXPECT_EQ(outcome, duplicate::UndoDuplicationRun::Outcome::Refused);
    // Two messages: the question, then the refusal shown afterward.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_TRUE(ui.messages[1].text.contains("arrivato") || ui.messages[1].text.contains("1 documenti"))
        << ui.messages[1].text.toStdString();
    EXPECT_EQ(leftInDatabase(made), 5);
    EXPECT_EQ(tree(parent), folders);
    EXPECT_EQ(check(), "ok\n");
}

#ifdef JET_USER_STANDIN
// While the product is open on another workstation nothing is deleted anywhere; once it has
// left, the undo goes through.
TEST_F(UndoOnDemo, RefusedWhileAnotherJetUserIsConnected)
{
    const duplicate::MadeArea made = duplicateArea();
    const QFileInfo dbInfo(demo.databasePath);
    // The Jet lock file beside the database, with the same base name and the .ldb extension.
    const QString ldb = dbInfo.path() + "/" + dbInfo.completeBaseName() + ".ldb";
    QProcess standin;
    standin.start(QStringLiteral(JET_USER_STANDIN), {ldb, "PC-UFFICIO"});
    ASSERT_TRUE(standin.waitForReadyRead(20000));
    ASSERT_TRUE(standin.readAllStandardOutput().startsWith("entry "));
    const QByteArray before = fileBytes(demo.databasePath);
    const QStringList folders = tree(parent);

    QString out, err;
    EXPECT_EQ(run(undoArgs(), &out, &err), 1);
    // The refusal names the workstation found in the lock file.
    EXPECT_TRUE(err.contains("PC-UFFICIO")) << err.toStdString();
    EXPECT_TRUE(err.contains("Nulla è stato cancellato")) << err.toStdString();
    EXPECT_EQ(fileBytes(demo.databasePath), before);
    EXPECT_EQ(tree(parent), folders);

    standin.kill();
    standin.waitForFinished();
    EXPECT_EQ(run(undoArgs(), &out, &err), 0) << err.toStdString();
    EXPECT_EQ(leftInDatabase(made), 0);
}
#endif

// The undo killed at each of its writes to the database and each of its removals (strace): the
// file checks clean and holds the whole area (byte for byte as before) or none of it; a repeated
// undo then finishes, the folders included.
TEST_F(UndoOnDemo, KilledAtEachWriteLeavesTheAreaWholeOrGone)
{
    if (QProcess::execute("sh", {"-c", "command -v strace >/dev/null"}) != 0 || !QFile::exists(jetdb))
        GTEST_SKIP() << "strace or jetdb missing";
    const duplicate::MadeArea made = duplicateArea();
    ASSERT_TRUE(made.idArea);
    // The database and folders just after the duplication are kept, so every kill starts from the
    // same state.
    const QString madeDb = tmp.filePath("made.mdb");
    ASSERT_TRUE(QFile::copy(demo.databasePath, madeDb));
    const QByteArray before = fileBytes(madeDb);
    const QByteArray record = fileBytes(log);
    const QString folderCopy = tmp.filePath("cartelle");
    ASSERT_EQ(QProcess::execute("cp", {"-a", parent, folderCopy}), 0);
    // Puts back the database, the folders and the record. The "-journal" file is removed too, so
    // one killed run cannot hand its leftover to the next.
    auto restore = [&] {
        QFile::remove(demo.databasePath);
        QFile::remove(demo.databasePath + "-journal");
        ASSERT_TRUE(QFile::copy(madeDb, demo.databasePath));
        QFile::setPermissions(demo.databasePath, QFile::ReadOwner | QFile::WriteOwner);
        QDir(parent).removeRecursively();
        ASSERT_EQ(QProcess::execute("cp", {"-a", folderCopy, parent}), 0);
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(record);
    };

    // Its writes to the database, then its removals (the journal's, the identification files',
    // the folders'): each one is a place to be killed at.
    int whole = 0, gone = 0;
    // (strace counts each call on its own: one at a time.)
    for (const QString& calls : {QStringLiteral("pwrite64"), QStringLiteral("unlink"), QStringLiteral("rmdir")}) {
        restore();
        const QString trace = tmp.filePath("strace.log");
        // First a full traced run, to count how many calls of this kind the undo makes; each one
        // becomes a kill point below.
        ASSERT_EQ(run(QStringList{"strace", "-f", "-o", trace, "-e", "trace=" + calls} + undoArgs()), 0);
        const QString traced = QString::fromUtf8(fileBytes(trace));
        const int count = int(traced.count(calls + "("));
        ASSERT_GT(count, 1) << calls.toStdString();

        // strace's inject sends SIGKILL at exactly the n-th call of the kind, for n from 1 through
        // the count.
        for (int n = 1; n <= count; ++n) {
            restore();
            const std::string at = "killed at " + calls.toStdString() + " " + std::to_string(n);
            const int status = run(QStringList{"strace", "-f", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                                               "inject=" + calls + ":signal=SIGKILL:when=" + QString::number(n)} +
                                   undoArgs());
            // The killed run must not report success.
            ASSERT_NE(status, 0) << at;
            ASSERT_EQ(check(), "ok\n") << at;
            // The database is either byte-identical to before, in which case all 5 parts must be
            // there, or changed, in which case none may be. A change that leaves some parts would
            // fail one of the two expectations.
            const bool untouched = fileBytes(demo.databasePath) == before;
            const int left = leftInDatabase(made);
            if (untouched) {
                ++whole;
                EXPECT_EQ(left, 5) << at;
            } else {
                ++gone;
                EXPECT_EQ(left, 0) << at;
            }
            // Whatever the kill left, the undo run again finishes it.
            QString out, err;
            // The repeated undo must finish from either state, removing the folders, leaving the
            // file clean and marking the record as undone.
            EXPECT_EQ(run(undoArgs(), &out, &err), 0) << at << ": " << err.toStdString();
            EXPECT_EQ(leftInDatabase(made), 0) << at;
            EXPECT_EQ(tree(parent), QStringList{}) << at;
            EXPECT_EQ(check(), "ok\n") << at;
            EXPECT_TRUE(duplicate::lastMadeArea(log, "Copia", std::nullopt, demo.databasePath)->undone) << at;
        }
    }
    // Over all kill points, both outcomes must occur at least once, so the test has seen kills
    // both before and after the database changed.
    EXPECT_GT(whole, 0);
    EXPECT_GT(gone, 0);
}

} // namespace
