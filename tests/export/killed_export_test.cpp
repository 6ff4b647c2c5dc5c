// The batch export killed at several moments of its run, on the demo database (the real engine):
// every file it leaves under a name the transfer picks up is whole, byte for byte what an
// export that ran to its end writes; only hidden staged files may be left over.
#include "db/demo_database.h"
#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of the batch command with its configuration beside it, exporting into `exportFolder`.
QString installCli(const QString& folder, const QString& database, const QString& exportFolder)
{
    const QString cli = QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"));
    QDir().mkpath(folder);
    const QString copy = folder + "/put_KORVALIS-cli";
    if (!QFile::copy(cli, copy))
        return {};
    QFile::setPermissions(copy, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    QFile cfg(folder + "/put_KORVALIS.CFG");
    if (!cfg.open(QIODevice::WriteOnly))
        return {};
    cfg.write(
        ("Demo\r\nRoma\r\n" + database + "\r\n" + exportFolder + "\r\nlocalhost\r\n/\r\nutente\r\n\r\n").toUtf8());
    return copy;
}

const QStringList kArguments = {"prepare", "--quiet", "--dates", "01/01/2000", "31/12/2099"};

TEST(KilledExport, LeavesOnlyWholeFiles)
{
    if (!QFile::exists(QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"))))
        GTEST_SKIP() << "put_KORVALIS-cli is not built";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    db::DemoOptions options;
    options.folder = tmp.filePath("demo");
    options.documents = 1500;
    const db::DemoResult demo = db::makeDemo(options);
    // One stored name in ten differs from the disk's in letter case.
    int renamed = 0;
    QStringList folders = {demo.documentsFolder};
    while (!folders.isEmpty()) {
        const QDir dir(folders.takeFirst());
        for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
            if (e.isDir()) {
                folders << e.filePath();
            } else if (e.fileName().startsWith("DOC") && renamed++ % 10 == 0) {
                ASSERT_TRUE(QFile::rename(e.filePath(), e.path() + "/" + e.fileName().toLower()));
            }
        }
    }

    const QString reference = tmp.filePath("reference");
    QDir().mkpath(reference);
    QProcess whole;
    whole.start(installCli(tmp.filePath("bin0"), demo.databasePath, reference), kArguments);
    ASSERT_TRUE(whole.waitForFinished(180000));
    const QStringList names = QDir(reference).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_GT(names.size(), 2000) << whole.readAllStandardError().toStdString();
    for (const QString& name : names)
        ASSERT_FALSE(name.startsWith('.')) << name.toStdString();

    // Killed once a few files are there, about half way, and near the end.
    for (const int at : {20, int(names.size()) / 2, int(names.size()) - 40}) {
        const QString out = tmp.filePath(QStringLiteral("killed%1").arg(at));
        QDir().mkpath(out);
        QProcess p;
        p.start(installCli(tmp.filePath(QStringLiteral("bin%1").arg(at)), demo.databasePath, out), kArguments);
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (QDir(out).entryList(QDir::Files).size() < at && p.state() == QProcess::Running &&
               waited.elapsed() < 120000)
            QThread::usleep(200);
        p.kill();
        p.waitForFinished();

        int complete = 0;
        for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            if (name.startsWith('.')) {
                EXPECT_TRUE(name.endsWith(".tmp")) << name.toStdString();
                continue;
            }
            ASSERT_TRUE(names.contains(name)) << "stray file " << name.toStdString();
            EXPECT_EQ(readAll(out + "/" + name), readAll(reference + "/" + name)) << name.toStdString();
            ++complete;
        }
        EXPECT_GE(complete, std::min(at, int(names.size())) - 2) << "killed after " << at;
    }
}

} // namespace
