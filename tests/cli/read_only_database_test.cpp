// A product database that cannot be written: the export, which only reads, still runs; the
// duplication refuses before it makes anything; each cause has its own words. Real executables
// over the demo database, on a read-only mount (root) and as an unprivileged user.
#include "core/path_map.h"
#include "db/demo_database.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "process_run.h"

#include <unistd.h>

namespace {

using testsupport::Ran;

// Standard output and error together, as a user at a terminal reads them.
Ran run(const QString& program, const QStringList& args)
{
    testsupport::RunOptions options;
    options.mergeChannels = true;
    options.timeoutMs = 180000;
    return testsupport::runProcess(program, args, options);
}

bool sh(const QString& command) { return QProcess::execute("sh", {"-c", command}) == 0; }

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

class ReadOnlyDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (a read-only mount, and switching to the user nobody)";
        const QString cli = QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"));
        ASSERT_TRUE(QFile::exists(cli));
        ASSERT_TRUE(tmp.isValid());
        QFile::setPermissions(tmp.path(), kOpen);
        db::DemoOptions options;
        options.folder = tmp.filePath("demo");
        options.documents = 20;
        demo = db::makeDemo(options);
        sh("chmod -R a+rX '" + tmp.path() + "'");
        bin = tmp.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QFile::copy(cli, bin + "/put_KORVALIS-cli"));
        QFile::setPermissions(bin, kOpen);
        QFile::setPermissions(bin + "/put_KORVALIS-cli", kOpen);
        exportFolder = tmp.filePath("export") + "/";
        parent = tmp.filePath("aree");
        home = tmp.filePath("home");
        for (const QString& d : {exportFolder, parent, home}) {
            ASSERT_TRUE(QDir().mkpath(d));
            ASSERT_TRUE(sh("chmod 0777 '" + d + "'"));
        }
    }
    void TearDown() override
    {
        if (!mounted.isEmpty())
            sh("umount '" + mounted + "'");
    }

    void configure(const QString& database)
    {
        QFile cfg(bin + "/put_KORVALIS.CFG");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(
            ("Demo\r\nRoma\r\n" + database + "\r\n" + exportFolder + "\r\nlocalhost\r\n/\r\nutente\r\n\r\n").toUtf8());
        cfg.close();
        QFile::setPermissions(bin + "/put_KORVALIS.CFG", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    // The demo database copied onto a small tmpfs that is then made read-only.
    QString onReadOnlyMount()
    {
        const QString dir = tmp.filePath("ro");
        QDir().mkpath(dir);
        if (!sh("mount -t tmpfs -o size=16m tmpfs '" + dir + "'"))
            return {};
        mounted = dir;
        const QString copy = dir + "/Kvsystem.mdb";
        if (!QFile::copy(demo.databasePath, copy) || !sh("mount -o remount,ro '" + dir + "'"))
            return {};
        return copy;
    }
    // The command as root, or as the user nobody.
    // The demo catalogue's Windows folders, and drive N: for this test's own folders, are mapped on
    // the command line (the user nobody does not read this process's settings).
    Ran cli(QStringList args, bool asNobody = false)
    {
        for (const core::PathMapping& m : demo.pathMap)
            args << "--path-map" << core::pathMappingText(m);
        args << "--path-map"
             << "N:=" + tmp.path();
        const QString program = bin + "/put_KORVALIS-cli";
        if (!asNobody)
            return run(program, args);
        return run("setpriv",
                   QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "HOME=" + home, program} +
                       args);
    }
    Ran prepare(bool asNobody = false) { return cli({"prepare", "--dates", "01/01/2000", "31/12/2099"}, asNobody); }
    Ran duplicate(bool asNobody = false)
    {
        return cli({"duplicate", "--area", "Fatture passive", "--name", "Copia", "--parent-path", parent}, asNobody);
    }
    QStringList exported() const { return QDir(exportFolder).entryList(QDir::Files); }

    QTemporaryDir tmp;
    db::DemoResult demo;
    QString bin, exportFolder, parent, home, mounted;
};

TEST_F(ReadOnlyDatabase, OnAReadOnlyMountTheExportRunsAndTheDuplicationMakesNothing)
{
    const QString database = onReadOnlyMount();
    ASSERT_FALSE(database.isEmpty()) << "tmpfs could not be mounted read-only";
    configure(database);

    // (The demo holds one archive without protocol numbers, so the status says a failure.)
    const Ran p = prepare();
    EXPECT_TRUE(p.output.contains("Preparazione file terminata: non tutti i documenti sono stati esportati."))
        << p.output.toStdString();
    EXPECT_FALSE(p.output.contains(QString::fromUtf8("già in uso"))) << p.output.toStdString();
    EXPECT_FALSE(exported().isEmpty());

    const Ran d = duplicate();
    EXPECT_NE(d.exitCode, 0);
    EXPECT_TRUE(d.output.contains(QString::fromUtf8("di sola lettura"))) << d.output.toStdString();
    EXPECT_TRUE(d.output.contains("disco o la condivisione")) << d.output.toStdString();
    EXPECT_TRUE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()); // no area folder
}

TEST_F(ReadOnlyDatabase, EachCauseHasItsOwnMessage)
{
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) not installed";
    const QString database = demo.databasePath;
    configure(database);

    // A file nobody may write (no write bit): read-only file; the export still runs.
    ASSERT_TRUE(QFile::setPermissions(database, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const Ran p = prepare(true);
    EXPECT_TRUE(p.output.contains("Preparazione file terminata: non tutti i documenti sono stati esportati."))
        << p.output.toStdString();
    EXPECT_FALSE(exported().isEmpty());
    const Ran d = duplicate(true);
    EXPECT_NE(d.exitCode, 0);
    EXPECT_TRUE(d.output.contains(QString::fromUtf8("il file è di sola lettura"))) << d.output.toStdString();
    EXPECT_TRUE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Another user's private file: permission denied.
    ASSERT_TRUE(QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner));
    const Ran denied = prepare(true);
    EXPECT_NE(denied.exitCode, 0);
    EXPECT_TRUE(denied.output.contains("accesso negato")) << denied.output.toStdString();
    EXPECT_FALSE(denied.output.contains(QString::fromUtf8("già in uso")));

    // A whole-file flock is not how Jet users share the file (they use byte-range locks, and
    // writers other than Jet are told apart through the .ldb): it does not stop a reader.
    if (QStandardPaths::findExecutable("flock").isEmpty())
        return;
    ASSERT_TRUE(QFile::setPermissions(database, kOpen));
    QProcess holder;
    holder.start("flock", {"-x", database, "sh", "-c", "echo locked; exec sleep 60"});
    ASSERT_TRUE(holder.waitForReadyRead(30000)); // the lock is held once it speaks
    const Ran locked = prepare();
    holder.kill();
    holder.waitForFinished();
    EXPECT_FALSE(locked.output.contains(QString::fromUtf8("già in uso"))) << locked.output.toStdString();
    EXPECT_TRUE(locked.output.contains("Preparazione file terminata: non tutti i documenti sono stati esportati."))
        << locked.output.toStdString();
}

} // namespace
