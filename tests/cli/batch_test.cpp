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

namespace {

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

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

    Ran run(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(bin_ + "/put_KORVALIS-cli", args);
        Ran r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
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

    int exported() const { return int(QDir(exportFolder_).entryList(QDir::Files).size()); }

    QTemporaryDir dir_;
    QString bin_, database_, exportFolder_;
};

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
    EXPECT_TRUE(lines.last().startsWith("prepare: 8 archive(s) ticked, 6 exported")) << lines.last().toStdString();
    EXPECT_TRUE(r.err.contains("  skipped: Archivio perduto: tabella dei documenti non leggibile"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("  skipped: Libro giornale: manca il campo 'protocollo'")) << r.err.toStdString();
}

TEST_F(CliBatch, RowsWithoutProtocolAreOneLinePerArchiveAndQuietLeavesOnlyProblems)
{
    const Ran loud = run({"prepare", "--dates", "01/01/2000", "31/12/2099"});
    EXPECT_EQ(loud.exitCode, 1);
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
    EXPECT_TRUE(loud.out.contains(QStringLiteral("%1 row(s) without protocol").arg(rows))) << loud.out.toStdString();
    EXPECT_TRUE(loud.out.contains("Preparazione file in corso..."));

    QDir(exportFolder_).removeRecursively();
    QDir().mkpath(exportFolder_);
    const Ran quiet = run({"prepare", "--quiet", "--dates", "01/01/2000", "31/12/2099"});
    EXPECT_EQ(quiet.exitCode, 1);
    const QStringList lines = quiet.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << quiet.out.toStdString();
    EXPECT_TRUE(lines.front().startsWith("prepare: "));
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
    EXPECT_TRUE(prepare.out.contains("prepare: ")) << prepare.err.toStdString();
    EXPECT_GT(exported(), 0);
    const Ran duplicate = run({"duplicate", "--area", "Fatture passive", "--name", "Copia", "--parent-path",
                               dir_.filePath("demo")},
                              env);
    EXPECT_EQ(duplicate.exitCode, 0) << duplicate.err.toStdString();
    EXPECT_TRUE(duplicate.out.contains("duplicate: ")) << duplicate.out.toStdString();
}

} // namespace
