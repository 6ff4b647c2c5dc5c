// put_KORVALIS-cli: the command table and the unattended transfer against a real FTP server.
#include "ftp_server.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::FtpServer;

namespace {

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

Ran run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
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

QString built(const char* name) { return QString::fromStdString(testsupport::builtExecutable(name)); }

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

TEST(CliCommands, HelpListsEachCommandOnItsOwnLine)
{
    const Ran help = run(built("put_KORVALIS-cli"), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    bool listed = false;
    for (const QString& line : help.out.split(u'\n')) {
        if (line.startsWith("  transfer  ") && line.size() > 12)
            listed = true;
    }
    EXPECT_TRUE(listed) << help.out.toStdString();

    const Ran none = run(built("put_KORVALIS-cli"), {});
    EXPECT_EQ(none.exitCode, 2);
    const Ran unknown = run(built("put_KORVALIS-cli"), {"no-such-command"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("no-such-command"));
    const Ran badArg = run(built("put_KORVALIS-cli"), {"transfer", "--bogus"});
    EXPECT_EQ(badArg.exitCode, 2);
}

// The program as installed: the batch companion and the client side by side, with the
// configuration file next to them.
class CliTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new FtpServer(QStringLiteral("tavi"), QStringLiteral("s3cr@t:pw")); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        KORVALIS_REQUIRE_FTP(*server_);
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + "/bin/";
        exportFolder_ = dir_.path() + "/Export/";
        QDir().mkpath(program_);
        QDir().mkpath(exportFolder_);
        for (const char* name : {"put_KORVALIS-cli", "coreftp"})
            ASSERT_TRUE(QFile::copy(built(name), program_ + name)) << name;
    }
    void writeConfig(const QString& password, const QString& server, const QString& file = {})
    {
        // Eight CR LF lines; the password on line 8, as files written before the credential
        // store still have it. The database does not exist: the transfer does not need it.
        const QStringList lines{"Ditta", "Siracusa", dir_.path() + "/missing/Kvsystem.mdb", exportFolder_,
                                server, "/", "tavi", password};
        writeFile(file.isEmpty() ? program_ + "put_KORVALIS.CFG" : file, (lines.join("\r\n") + "\r\n").toLatin1());
    }
    Ran transfer() { return run(program_ + "put_KORVALIS-cli", {"transfer"}); }

    static FtpServer* server_;
    QTemporaryDir dir_;
    QString program_;
    QString exportFolder_;
};

FtpServer* CliTransfer::server_ = nullptr;

TEST_F(CliTransfer, UploadsAndMovesWithoutADatabase)
{
    writeConfig(server_->password(), server_->address());
    for (const QString& n : {"D1.tif", "D1.xml", "D2.pdf", "D2.xml", "import_ok"})
        writeFile(exportFolder_ + n, n.toUtf8());
    const Ran r = transfer();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Trasferimento file TIF in corso...")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Trasferimento file terminato")) << r.out.toStdString();
    EXPECT_FALSE((r.out + r.err).contains(server_->password()));
    EXPECT_TRUE(filesIn(exportFolder_).isEmpty());
    EXPECT_EQ(filesIn(exportFolder_ + "TRASFERITI"), QStringList({"D1.tif", "D1.xml", "D2.pdf", "D2.xml"}));
    EXPECT_EQ(filesIn(server_->root() + "/put_korvalis"), QStringList({"D1.tif", "D1.xml", "D2.pdf", "D2.xml"}));

    const Ran again = transfer();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.contains("Nessun file da trasferire.")) << again.out.toStdString();
}

TEST_F(CliTransfer, InstalledWithoutAFileNextToItUsesTheUsersConfigurationFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir_.path() + "/xdg");
    const QString userFile = dir_.path() + "/xdg/put_KORVALIS/put_KORVALIS.CFG";
    const Ran missing = run(program_ + "put_KORVALIS-cli", {"transfer"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(userFile)) << missing.err.toStdString();
    const Ran help = run(program_ + "put_KORVALIS-cli", {"--help"}, env);
    EXPECT_TRUE(help.out.contains("the one used here: " + userFile)) << help.out.toStdString();

    writeConfig(server_->password(), server_->address(), userFile);
    writeFile(exportFolder_ + "U.pdf", "u");
    writeFile(exportFolder_ + "U.xml", "u");
    const Ran r = run(program_ + "put_KORVALIS-cli", {"transfer"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(filesIn(exportFolder_ + "TRASFERITI"), QStringList({"U.pdf", "U.xml"}));

    // A file next to the program is used from then on.
    writeConfig("Wrong-Pass-1", server_->address());
    const Ran help2 = run(program_ + "put_KORVALIS-cli", {"--help"}, env);
    EXPECT_TRUE(help2.out.contains("the one used here: " + program_ + "put_KORVALIS.CFG")) << help2.out.toStdString();
}

TEST_F(CliTransfer, FailuresGiveANonZeroStatusAndMoveNothing)
{
    const struct {
        const char* name;
        bool config;
        QString password;
        QString server;
        const char* says;
    } cases[] = {
        {"wrong password", true, "Wrong-Pass-1", server_->address(), "Si è verificato un errore durante il trasferimento"},
        {"server down", true, "Wrong-Pass-1", QStringLiteral("127.0.0.1:%1").arg(testsupport::closedPort()),
         "Si è verificato un errore durante il trasferimento"},
        {"no configuration", false, {}, {}, "put_KORVALIS.CFG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program_ + "put_KORVALIS.CFG");
        if (c.config)
            writeConfig(c.password, c.server);
        writeFile(exportFolder_ + "F.tif", "f");
        writeFile(exportFolder_ + "F.xml", "f");
        const Ran r = transfer();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE((r.out + r.err).contains("Wrong-Pass-1"));
        EXPECT_EQ(filesIn(exportFolder_), QStringList({"F.tif", "F.xml"}));
    }
}

} // namespace
