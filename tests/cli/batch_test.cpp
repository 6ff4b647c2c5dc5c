// The batch commands on a demo database, through the real executable: a step that cannot be done
// is skipped and named, the run goes on, repeated row notices are gathered per archive, and no
// window system is needed.
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "process_run.h"

namespace {

using testsupport::Ran;

QString built(const char* name) { return QString::fromStdString(testsupport::builtExecutable(name)); }

class CliBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        bin_ = dir_.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin_));
        ASSERT_TRUE(QFile::copy(built("put_KORVALIS-cli"), bin_ + "/put_KORVALIS-cli"));
        const Ran demo = run({"demo", dir_.filePath("demo"), "--documents", "40"});
        ASSERT_EQ(demo.exitCode, 0) << demo.err.toStdString();
        database_ = dir_.filePath("demo/KORVALIS/Kvsystem.mdb");
        exportFolder_ = dir_.filePath("demo/Export/");
        QFile cfg(bin_ + "/put_KORVALIS.CFG");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(("Demo\r\nRoma\r\n" + database_ + "\r\n" + exportFolder_ + "\r\nlocalhost\r\n/\r\nutente\r\n\r\n")
                      .toUtf8());
    }

    // The demo's own settings (its mappings) are those of every command here.
    Ran run(const QStringList& args, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        env.insert("XDG_CONFIG_HOME", dir_.filePath("demo/impostazioni"));
        return testsupport::runProcess(bin_ + "/put_KORVALIS-cli", args, {env, {}});
    }

    // A catalogue row whose document table does not exist, listed before the others of its area.
    void addArchiveWithoutTable()
    {
        QProcess p;
        p.start(built("jetdb"), {"--password", "vorteplix47", "insert", database_, "DB_ELENCO"});
        p.write(R"({"sys_seriale":"991231000000DEAD","ID_AREA":3,"ID_CLASSE":0,"ID_UTENTE":1,)"
                R"("ARCHIVIO":"Archivio perduto","SYS_DOSSIER":0,"SYS_VERSIONE":900,)"
                R"("sys_path_docs":"/nowhere/","ANNUALE":true,"anno":2010,"TIPO_ARCH":1,)"
                R"("CODFIS":"RSSMRA70A01H501S","PROTOCOLLO":0,"ANNO_SUCC":0})"
                "\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // A catalogue row as the product writes it on Windows, in area "Fatture passive", sharing the
    // document table (and so the export names) of "Fatture fornitori 2010".
    void addWindowsArchive(const QString& folder)
    {
        QProcess p;
        p.start(built("jetdb"), {"--password", "vorteplix47", "insert", database_, "DB_ELENCO"});
        QString json = R"({"sys_seriale":"1013101432360ABC","ID_AREA":3,"ID_CLASSE":0,"ID_UTENTE":1,)"
                       R"("ARCHIVIO":"Copia fornitori","SYS_DOSSIER":0,"SYS_VERSIONE":900,)"
                       R"("sys_path_docs":"FOLDER","ANNUALE":true,"anno":2010,"TIPO_ARCH":1,)"
                       R"("CODFIS":"RSSMRA70A01H501S","PROTOCOLLO":0,"ANNO_SUCC":0})";
        json.replace("FOLDER", QString(folder).replace("\\", "\\\\"));
        p.write(json.toUtf8() + "\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    int exported() const { return int(QDir(exportFolder_).entryList(QDir::Files).size()); }

    QTemporaryDir dir_;
    QString bin_, database_, exportFolder_;
};

// The demo for a new user: one command makes the data and the settings the programs need, in a
// folder of its own; the user's configuration and mappings in ~/.config stay as they were, and
// the programs started on the demo's settings find everything without a path typed by hand.
TEST(CliDemo, WritesItsOwnSettingsAndLeavesTheUsersAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli")),
                            bin + "/put_KORVALIS-cli"));
    const QString home = dir.filePath("home");
    const QString userFolder = home + "/.config/put_KORVALIS";
    ASSERT_TRUE(QDir().mkpath(userFolder));
    const QByteArray userIni = "[Percorsi]\n1\\Windows=Z:\\\\\n1\\Locale=/mnt/z\nsize=1\n";
    const QByteArray userCfg = "Ditta\r\nRoma\r\n/srv/vero.mdb\r\n/srv/export/\r\nftp\r\n/\r\nio\r\n\r\n";
    for (const auto& [name, bytes] :
         {std::pair{"/put_KORVALIS.ini", userIni}, std::pair{"/put_KORVALIS.CFG", userCfg}}) {
        QFile f(userFolder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("XDG_CONFIG_HOME");
    const QString demo = dir.filePath("demo");
    const Ran made = testsupport::runProcess(bin + "/put_KORVALIS-cli", {"demo", demo, "--documents", "20"}, {env, {}});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains("XDG_CONFIG_HOME='" + demo + "/impostazioni' put_KORVALIS"))
        << made.out.toStdString();

    for (const auto& [name, bytes] :
         {std::pair{"/put_KORVALIS.ini", userIni}, std::pair{"/put_KORVALIS.CFG", userCfg}}) {
        QFile f(userFolder + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << name;
    }
    QFile cfg(demo + "/impostazioni/put_KORVALIS/put_KORVALIS.CFG");
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = cfg.readAll().split('\n');
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[2], (demo + "/KORVALIS/Kvsystem.mdb\r").toUtf8());
    EXPECT_EQ(lines[3], (demo + "/Export/\r").toUtf8());

    env.insert("XDG_CONFIG_HOME", demo + "/impostazioni");
    const Ran prepared = testsupport::runProcess(
        bin + "/put_KORVALIS-cli", {"prepare", "--area", "Fatture passive", "--dates", "01/01/2000", "31/12/2099"},
        {env, {}});
    EXPECT_NE(prepared.exitCode, -1);
    EXPECT_FALSE(QDir(demo + "/Export").entryList(QDir::Files).isEmpty()) << prepared.err.toStdString();
}

TEST_F(CliBatch, PrepareSkipsAnArchiveWhoseTableIsMissingAndGoesOn)
{
    addArchiveWithoutTable();
    const Ran r = run({"prepare", "--dates", "01/01/2000", "31/12/2099"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // The other archives were exported all the same.
    EXPECT_GT(exported(), 0);
    // Something asked for was not exported: the closing message does not claim success.
    EXPECT_TRUE((r.out + r.err).contains("Preparazione file terminata con errori.")) << r.out.toStdString();
    EXPECT_FALSE((r.out + r.err).contains("Preparazione file effettuata con successo.")) << r.out.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("prepara: 8 archivi selezionati, 6 esportati")) << lines.last().toStdString();
    EXPECT_TRUE(r.err.contains("  saltato: Archivio perduto: tabella dei documenti non leggibile"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("  saltato: Libro giornale: manca il campo 'protocollo'")) << r.err.toStdString();
}

// A folder under no mapping is said once for its archive, which is left out; given a mapping on the
// command line it is read (in the case found on disk). Two archives sharing one table give the
// same export names: the second is reported, not written over the first.
TEST_F(CliBatch, PrepareMapsWindowsFoldersAndNeverOverwritesInOneRun)
{
    const QString folder = "Q:\\KORVALIS\\FATTURE_PASSIVE\\fatture_fornitori_2010\\";
    addWindowsArchive(folder);
    const QStringList args = {"prepare", "--area", "Fatture passive", "--dates", "01/01/2000", "31/12/2099"};
    const Ran unmapped = run(args);
    EXPECT_EQ(unmapped.exitCode, 1);
    const QString said = "percorso " + folder + " non mappato: aggiungere la corrispondenza in Configurazione";
    EXPECT_EQ((unmapped.out + unmapped.err).count(said), 3)
        << unmapped.err.toStdString(); // message, closing message, summary
    EXPECT_TRUE(unmapped.err.contains("  saltato: Copia fornitori: " + said)) << unmapped.err.toStdString();
    EXPECT_FALSE((unmapped.out + unmapped.err).contains("ERRORE COPIANDO")) << unmapped.out.toStdString();
    const int alone = exported();
    EXPECT_GT(alone, 0);

    QDir(exportFolder_).removeRecursively();
    QDir().mkpath(exportFolder_);
    const Ran mapped = run(args + QStringList{"--path-map", "q:\\korvalis=" + dir_.filePath("demo/Documenti")});
    EXPECT_EQ(mapped.exitCode, 1);
    EXPECT_FALSE((mapped.out + mapped.err).contains("non mappato")) << mapped.err.toStdString();
    EXPECT_FALSE((mapped.out + mapped.err).contains("ERRORE COPIANDO")) << mapped.err.toStdString();
    EXPECT_TRUE(mapped.err.contains("è già stato usato in questa preparazione da: archivio Copia fornitori"))
        << mapped.err.toStdString();
    const QRegularExpression summary(
        R"(prepara: .* (\d+) document[io] esportat[io], .*, (\d+) non esportat[io] perché il nome di esportazione era già usato)");
    const QRegularExpressionMatch m = summary.match(mapped.out);
    ASSERT_TRUE(m.hasMatch()) << mapped.out.toStdString();
    // The closing counts match the files present: a document and its XML file each.
    EXPECT_EQ(exported(), 2 * m.captured(1).toInt());
    EXPECT_EQ(exported(), alone);
    EXPECT_GT(m.captured(2).toInt(), 0);

    // A bad pair is refused as a bad command line.
    EXPECT_EQ(run(args + QStringList{"--path-map", "Q:relative"}).exitCode, 2);
}

// An area whose parent no longer exists is listed under its own name: an unattended run over
// another area is not stopped by it, and the orphan itself can be named.
TEST_F(CliBatch, AnOrphanedAreaStopsNoRun)
{
    QProcess p;
    p.start(built("jetdb"), {"--password", "vorteplix47", "insert", database_, "AREE"});
    p.write(R"({"area":"Orfana","ID_PARENT":999})"
            "\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const QString parent = dir_.filePath("nuove");
    ASSERT_TRUE(QDir().mkpath(parent));
    const Ran r = run({"duplicate", "--area", "Fatture passive", "--name", "Copia", "--parent-path", parent, "--year",
                       "2027", "--path-map", "N:=" + dir_.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE((r.out + r.err).contains("LeggAree")) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("duplica: 2 archivi selezionati, 2 copiati, 0 saltati, 0 errori"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("cartella N:\\nuove\\Copi\\Fatt_forn_2010\\")) << r.out.toStdString();

    const Ran orphan = run({"prepare", "--area", "Orfana"});
    EXPECT_FALSE((orphan.out + orphan.err).contains("LeggAree")) << orphan.err.toStdString();
    EXPECT_FALSE((orphan.out + orphan.err).contains("nessuna area")) << orphan.err.toStdString();
}

// A quiet run still names the documents it could not copy.
TEST_F(CliBatch, QuietRunNamesTheDocumentsItCouldNotCopy)
{
    const QString missing =
        dir_.filePath("demo/Documenti/Fatture_passive/Fatture_fornitori_2010/00000000/DOC000000001.tif");
    ASSERT_TRUE(QFile::remove(missing));
    const Ran r = run({"prepare", "--quiet", "--area", "Fatture passive", "--dates", "01/01/2000", "31/12/2099"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("ERRORE COPIANDO IL FILE: " + missing)) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("1 copia non riuscita")) << r.out.toStdString();
}

// Why the database did not open is a problem, said even by a quiet run (and not as a success).
TEST_F(CliBatch, QuietRunStillSaysWhyTheDatabaseDidNotOpen)
{
    const QString missing = dir_.filePath("altrove/Kvsystem.mdb");
    QFile cfg(bin_ + "/put_KORVALIS.CFG");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(
        ("Demo\r\nRoma\r\n" + missing + "\r\n" + exportFolder_ + "\r\nlocalhost\r\n/\r\nutente\r\n\r\n").toUtf8());
    cfg.close();
    for (const QStringList& args : {QStringList{"prepare"}, QStringList{"prepare", "--quiet"}}) {
        const Ran r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        // Plain words naming the file and what to do; the provider's number is for the window's box.
        EXPECT_TRUE(r.err.contains("Il file del database KORVALIS non è stato trovato:\n    " + missing))
            << args.join(' ').toStdString() << ": " << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Imposta > Configurazione")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("-2147467259")) << r.err.toStdString();
    }
}

// A wrong database password given to an unattended run is mended in the file it came from: the
// advice names that file, not the credential store's command, and never shows the password.
TEST_F(CliBatch, WrongUnattendedDatabasePasswordNamesItsFile)
{
    const QString secrets = dir_.filePath("secrets");
    ASSERT_TRUE(QDir().mkpath(secrets));
    QFile file(secrets + "/db-password");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Sbagliata-77\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QFile list(dir_.filePath("elenco"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("db-password=Sbagliata-78\n");
    list.close();
    ASSERT_TRUE(list.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    const struct {
        const char* variable;
        QString value;
        QString named;
    } cases[] = {
        {"CREDENTIALS_DIRECTORY", secrets, secrets + "/db-password"},
        {"PUT_KORVALIS_CREDENTIALS_FILE", dir_.filePath("elenco"), dir_.filePath("elenco")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("CREDENTIALS_DIRECTORY");
        env.remove("PUT_KORVALIS_CREDENTIALS_FILE");
        env.insert(c.variable, c.value);
        const Ran r = run({"prepare", "--quiet"}, env);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("letta da " + c.named + " non è quella del database")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("set-password")) << r.err.toStdString();
        EXPECT_FALSE((r.out + r.err).contains("Sbagliata-7")) << r.err.toStdString();
    }
}

TEST_F(CliBatch, RowsWithoutProtocolAreOneLinePerArchiveAndQuietLeavesOnlyProblems)
{
    const Ran loud = run({"prepare", "--dates", "01/01/2000", "31/12/2099"});
    // Done, with documents left out for their data: its own status, so a transfer may follow.
    EXPECT_EQ(loud.exitCode, 3);
    const QString said = loud.out + loud.err;
    EXPECT_TRUE(said.contains("Preparazione file terminata: non tutti i documenti sono stati esportati."))
        << said.toStdString();
    EXPECT_FALSE((loud.out + loud.err).contains("con successo")) << loud.out.toStdString();
    EXPECT_TRUE(said.contains(QRegularExpression("Documenti senza protocollo \\(non esportati\\): [1-9]")))
        << said.toStdString();
    EXPECT_TRUE(said.contains("- Libro giornale: manca il campo 'protocollo'")) << said.toStdString();
    EXPECT_FALSE(loud.err.contains("Protocollo mancante.")) << loud.err.toStdString();
    const QRegularExpression perArchive(
        R"(^Archivio (.+): protocollo mancante in (\d+) documenti, non esportati \(SYS_RECORD \d+(, \d+)*(, \.\.\.)?\)$)",
        QRegularExpression::MultilineOption);
    QStringList archives;
    int rows = 0;
    for (auto it = perArchive.globalMatch(loud.err); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        archives << m.captured(1);
        rows += m.captured(2).toInt();
    }
    EXPECT_FALSE(archives.isEmpty()) << loud.err.toStdString();
    archives.removeDuplicates();
    EXPECT_EQ(archives.size(), loud.err.count(perArchive));
    EXPECT_TRUE(loud.out.contains(QStringLiteral("%1 senza protocollo").arg(rows))) << loud.out.toStdString();
    EXPECT_TRUE(loud.out.contains("Preparazione file in corso..."));

    QDir(exportFolder_).removeRecursively();
    QDir().mkpath(exportFolder_);
    const Ran quiet = run({"prepare", "--quiet", "--dates", "01/01/2000", "31/12/2099"});
    EXPECT_EQ(quiet.exitCode, 3);
    const QStringList lines = quiet.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << quiet.out.toStdString();
    EXPECT_TRUE(lines.front().startsWith("prepara: "));
    EXPECT_EQ(quiet.err.count(perArchive), loud.err.count(perArchive));
}

TEST_F(CliBatch, BatchCommandsNeedNoWindowSystem)
{
    // A display that cannot be reached: a command that made a window would fail to start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ":99999");
    env.remove("WAYLAND_DISPLAY");
    const Ran prepare = run({"prepare", "--area", "Fatture passive", "--dates", "01/01/2000", "31/12/2099"}, env);
    EXPECT_NE(prepare.exitCode, -1);
    EXPECT_TRUE(prepare.out.contains("prepara: ")) << prepare.err.toStdString();
    EXPECT_GT(exported(), 0);
    // Under the demo's mapped folder: the product reaches the copies there.
    const Ran duplicate = run(
        {"duplicate", "--area", "Fatture passive", "--name", "Copia", "--parent-path", dir_.filePath("demo/Documenti")},
        env);
    EXPECT_EQ(duplicate.exitCode, 0) << duplicate.err.toStdString();
    EXPECT_TRUE(duplicate.out.contains("duplica: ")) << duplicate.out.toStdString();
}

} // namespace

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing %1>").arg(path);
}

QString shellQuoted(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

// Export runs while other processes add rows to a document table the export reads and to the areas
// the archive list joins: every run sees the database whole (the same summary, problems and files
// as a run before the writers started, never a damaged file), and no row is lost or doubled.
TEST_F(CliBatch, PrepareRunsWhileOtherProcessesInsertSeeAWholeDatabase)
{
    const QString jetdb = built("jetdb");
    ASSERT_TRUE(QFile::exists(jetdb));
    const QString documents = "1013101432360ABC"; // Fatture fornitori 2010, exported by every run
    auto jet = [&](const QStringList& args) {
        QProcess p;
        p.start(jetdb, QStringList{"--password", "vorteplix47"} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    const int documentsBefore = int(jet({"rows", database_, documents}).size());
    const int areasBefore = int(jet({"rows", database_, "AREE"}).size());
    ASSERT_GT(documentsBefore, 0);

    // The reference: what a run on the quiet database reports and writes.
    const Ran reference = run({"prepare", "--quiet", "--dates", "01/01/2000", "31/12/2099"});
    ASSERT_EQ(reference.exitCode, 3) << reference.err.toStdString();
    ASSERT_TRUE(reference.err.contains("  saltato: Libro giornale: manca il campo 'protocollo'"));
    ASSERT_TRUE(reference.out.startsWith("prepara: 7 archivi selezionati, 6 esportati")) << reference.out.toStdString();
    const QStringList referenceFiles = QDir(exportFolder_).entryList(QDir::Files, QDir::Name);
    ASSERT_GT(referenceFiles.size(), 20);

    // Writers: new documents dated before the export range (so no run selects them, but every run
    // reads past them), and new areas; one of each kind in batches.
    struct Writer {
        QString table, batch;
        int first, count;
    };
    const QList<Writer> writers = {{documents, "", 100001, 150},
                                   {documents, "--batch 10", 200001, 200},
                                   {"AREE", "", 1, 100},
                                   {"AREE", "--batch 7", 1001, 200}};
    QString script = "cd " + shellQuoted(dir_.path()) +
                     "\nexport XDG_CONFIG_HOME=" + shellQuoted(dir_.filePath("demo/impostazioni")) + "\n";
    for (int w = 0; w < writers.size(); ++w) {
        QFile in(dir_.filePath(QStringLiteral("in%1").arg(w)));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        for (int i = writers[w].first; i < writers[w].first + writers[w].count; ++i) {
            if (writers[w].table == "AREE")
                in.write(QStringLiteral(R"({"AREA":"Area aggiunta %1","ID_PARENT":0})").arg(i).toUtf8() + "\n");
            else
                in.write(
                    QStringLiteral(R"({"SYS_RECORD":%1,"SYS_FILENAME":"NUOVO%1.pdf","SYS_DATA":"1990-01-01T00:00:00",)"
                                   R"("num_attiva":1,"num_registro":1,"num_prot":%1,)"
                                   R"("SYS_NOTE":"Documento %1 aggiunto durante la preparazione dei file"})")
                        .arg(i)
                        .toUtf8() +
                    "\n");
        }
        in.close();
        script +=
            QStringLiteral("( %1 --password vorteplix47 insert %2 %3 %4 < in%5 > ack%5 2> err%5; echo $? > rc%5 ) &\n")
                .arg(shellQuoted(jetdb), writers[w].batch, shellQuoted(database_), writers[w].table)
                .arg(w);
        script += "writer" + QString::number(w) + "=$!\n";
    }
    // Readers: each from its own copy of the program, whose configuration names its own export
    // folder, emptied before every run; they go on until the writers are done.
    const int kReaders = 3;
    for (int k = 0; k < kReaders; ++k) {
        const QString bin = dir_.filePath(QStringLiteral("bin%1").arg(k));
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QFile::copy(bin_ + "/put_KORVALIS-cli", bin + "/put_KORVALIS-cli"));
        QFile cfg(bin + "/put_KORVALIS.CFG");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(("Demo\r\nRoma\r\n" + database_ + "\r\n" + dir_.filePath(QStringLiteral("exp%1").arg(k)) +
                   "/\r\nlocalhost\r\n/\r\nutente\r\n\r\n")
                      .toUtf8());
        script += QStringLiteral("( n=0; while [ $n -lt 80 ] && { [ $n -eq 0 ] || [ ! -e written ]; }; do n=$((n+1)); "
                                 "rm -rf exp%1; mkdir exp%1; bin%1/put_KORVALIS-cli prepare --quiet --dates 01/01/2000 "
                                 "31/12/2099 > out%1.$n 2> err%1.$n; echo $? > rc%1.$n; ls exp%1 > files%1.$n; done; "
                                 "echo $n > runs%1 ) &\n")
                      .arg(k);
    }
    script += "wait $writer0 $writer1 $writer2 $writer3; touch written; wait\n";
    ASSERT_EQ(QProcess::execute("sh", {"-c", script}), 0);

    // Every writer finished with every row acknowledged.
    QSet<QString> autonumbers;
    int areaRows = 0;
    for (int w = 0; w < writers.size(); ++w) {
        EXPECT_EQ(readText(dir_.filePath(QStringLiteral("rc%1").arg(w))), "0\n")
            << readText(dir_.filePath(QStringLiteral("err%1").arg(w))).toStdString();
        const QStringList acks =
            readText(dir_.filePath(QStringLiteral("ack%1").arg(w))).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(acks.size(), writers[w].count) << "writer " << w;
        if (writers[w].table == "AREE") {
            areaRows += writers[w].count;
            for (const QString& a : acks)
                autonumbers.insert(a.mid(a.indexOf("\"autonumber\":")));
        }
    }
    EXPECT_EQ(autonumbers.size(), areaRows); // never the same area number twice

    // Every export run saw what the reference saw.
    int runs = 0;
    for (int k = 0; k < kReaders; ++k) {
        const int n = readText(dir_.filePath(QStringLiteral("runs%1").arg(k))).trimmed().toInt();
        ASSERT_GT(n, 0) << "reader " << k;
        runs += n;
        for (int i = 1; i <= n; ++i) {
            const QString at = QStringLiteral("%1.%2").arg(k).arg(i);
            const QString out = readText(dir_.filePath("out" + at)), err = readText(dir_.filePath("err" + at));
            EXPECT_FALSE((out + err).contains("danneggiato")) << at.toStdString() << err.toStdString();
            EXPECT_EQ(readText(dir_.filePath("rc" + at)), "3\n") << at.toStdString() << err.toStdString();
            EXPECT_EQ(out, reference.out) << at.toStdString();
            EXPECT_EQ(err, reference.err) << at.toStdString();
            EXPECT_EQ(readText(dir_.filePath("files" + at)).split('\n', Qt::SkipEmptyParts), referenceFiles)
                << at.toStdString();
        }
    }
    EXPECT_GT(runs, kReaders);

    // Each new row is there exactly once.
    QMap<QString, int> seen;
    for (const QString& line : jet({"rows", database_, documents}))
        if (line.contains("\"SYS_FILENAME\":\"NUOVO"))
            ++seen[line.section("\"SYS_FILENAME\":\"", 1).section('"', 0, 0)];
    QMap<QString, int> expected;
    for (const Writer& w : writers)
        for (int i = w.first; w.table == documents && i < w.first + w.count; ++i)
            expected[QStringLiteral("NUOVO%1.pdf").arg(i)] = 1;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(int(jet({"rows", database_, documents}).size()), documentsBefore + expected.size());
    QMap<QString, int> areas;
    QSet<QString> areaIds;
    const QStringList areaLines = jet({"rows", database_, "AREE"});
    for (const QString& line : areaLines) {
        areaIds.insert(line.section(',', 0, 0));
        if (line.contains("Area aggiunta "))
            ++areas[line.section("\"AREA\":\"", 1).section('"', 0, 0)];
    }
    EXPECT_EQ(areaLines.size(), areasBefore + areaRows);
    EXPECT_EQ(areas.size(), areaRows);
    EXPECT_EQ(areaIds.size(), areaLines.size());
    for (auto it = areas.cbegin(); it != areas.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(jet({"check", database_}), QStringList{"ok"});
}

} // namespace
