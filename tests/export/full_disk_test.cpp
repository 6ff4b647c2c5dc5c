// The export onto a full disk, through the real batch command on a demo database: a small tmpfs
// fills up during the run. Nothing partial or empty may be left for the transfer to upload, an
// existing file keeps its bytes, the run ends with a failure that names the full disk, and the
// demo command names it too.
#include "export/export_run.h"

#include "db/demo_database.h"
#include "test_paths.h"
#include "transfer/transfer_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "process_run.h"

#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using testsupport::Ran;

// Standard output and error together, as a user at a terminal reads them.
Ran run(const QString& program, const QStringList& args)
{
    testsupport::RunOptions options;
    options.mergeChannels = true;
    options.timeoutMs = 180000;
    return testsupport::runProcess(program, args, options);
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

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"))))
            GTEST_SKIP() << "put_KORVALIS-cli is not built";
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        ASSERT_TRUE(tmp.isValid());
        small = tmp.filePath("small");
        ASSERT_TRUE(QDir().mkpath(small));
        const Ran m = run("mount", {"-t", "tmpfs", "-o", "size=400k", "tmpfs", small});
        if (m.exitCode != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << m.output.toStdString();
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            run("umount", {small});
    }

    QTemporaryDir tmp;
    QString small;
    bool mounted = false;
};

TEST_F(FullDisk, ExportLeavesOnlyWholePairsAndSaysTheDiskIsFull)
{
    db::DemoOptions options;
    options.folder = tmp.filePath("demo");
    options.documents = 240;
    const db::DemoResult demo = db::makeDemo(options);

    // The same export onto a roomy disk: what every file must hold.
    const QString roomy = tmp.filePath("roomy");
    QDir().mkpath(roomy);
    const QString cliRoomy = installCli(tmp.filePath("bin1"), demo.databasePath, roomy);
    ASSERT_FALSE(cliRoomy.isEmpty());
    const Ran reference = run(cliRoomy, {"prepare", "--dates", "01/01/2000", "31/12/2099"});
    ASSERT_TRUE(reference.output.contains("Documenti esportati: ")) << reference.output.toStdString();
    ASSERT_FALSE(reference.output.contains("terminata con errori")) << reference.output.toStdString();
    const QStringList names = QDir(roomy).entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 200) << "the reference export must not fit in 400 KB of tmpfs pages";

    // Good files already in the small export folder under names the run will try to write.
    const QString out = small + "/Export";
    ASSERT_TRUE(QDir().mkpath(out));
    const QStringList existing = {names.first(), names.at(names.size() / 2), names.last()};
    for (const QString& name : existing) {
        QFile f(out + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("existing good file");
    }

    const QString cli = installCli(tmp.filePath("bin2"), demo.databasePath, out);
    const Ran full = run(cli, {"prepare", "--dates", "01/01/2000", "31/12/2099"});
    EXPECT_EQ(full.exitCode, 1) << full.output.toStdString();
    EXPECT_TRUE(full.output.contains("Disco pieno")) << full.output.toStdString();
    EXPECT_TRUE(full.output.contains("Preparazione file interrotta: disco pieno")) << full.output.toStdString();
    EXPECT_FALSE(full.output.contains(exportprep::msgFinished())) << full.output.toStdString();

    // Every file is whole: the bytes of the roomy export, or an untouched existing file; every
    // document has its XML and every XML its document; no temporary file is left behind.
    const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int pairs = 0;
    for (const QString& name : left) {
        const QByteArray bytes = readAll(out + "/" + name);
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        if (existing.contains(name) && bytes == "existing good file")
            continue;
        ASSERT_TRUE(names.contains(name)) << "stray file " << name.toStdString();
        EXPECT_EQ(bytes, readAll(roomy + "/" + name)) << name.toStdString();
        const QString base = name.left(name.lastIndexOf('.'));
        if (name.endsWith(".xml")) {
            ++pairs;
            QXmlStreamReader xml(bytes);
            while (!xml.atEnd())
                xml.readNext();
            EXPECT_FALSE(xml.hasError()) << name.toStdString();
            bool hasDocument = false;
            for (const QString& other : left)
                hasDocument =
                    hasDocument || (other != name && other.startsWith(base + ".") && !existing.contains(other));
            EXPECT_TRUE(hasDocument) << "XML without its document: " << name.toStdString();
        } else {
            EXPECT_TRUE(left.contains(base + ".xml")) << "document without its XML: " << name.toStdString();
        }
    }
    EXPECT_GT(pairs, 0);
    for (const QString& name : existing) {
        const QByteArray bytes = readAll(out + "/" + name);
        EXPECT_TRUE(bytes == "existing good file" || bytes == readAll(roomy + "/" + name)) << name.toStdString();
    }

    // What a transfer would now send: nothing empty.
    CfgParamsRecord config;
    config.PathExport = out;
    transfer::TransferRun transferRun(config);
    transferRun.ElenFile();
    EXPECT_GT(transferRun.NumFile(), 0);
    for (const QString& name : transferRun.ListFile()) {
        EXPECT_GT(QFileInfo(out + "/" + name).size(), 0) << name.toStdString();
        EXPECT_GT(QFileInfo(out + "/" + name.left(name.lastIndexOf('.')) + ".xml").size(), 0) << name.toStdString();
    }

    // The demo command on the same full disk names it as such.
    const Ran demoFull = run(cli, {"demo", small + "/demo"});
    EXPECT_EQ(demoFull.exitCode, 1) << demoFull.output.toStdString();
    EXPECT_TRUE(demoFull.output.contains("Disco pieno")) << demoFull.output.toStdString();
}

} // namespace
