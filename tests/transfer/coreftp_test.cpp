// coreftp against a real FTP server on the loopback interface.
#include "ftp_server.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using testsupport::FtpServer;

namespace {

// Exit code -1 means killed after the time limit or ended by a signal.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built coreftp with no standard input and waits up to 60 s; on timeout it is killed and
// err holds "did not end" for the failure message. Output is decoded with the local 8-bit
// encoding.
Ran runCoreftp(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(testsupport::builtExecutable("coreftp")), args);
    Ran r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not end");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// ASSERT_TRUE in a void helper ends only this helper; the failure is recorded, but the calling
// test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker makes a missing file compare unequal to any expected content, an empty one
    // included.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Percent-encodes everything but letters, digits and -._~, so the suite password p@ss:w/rd becomes
// p%40ss%3Aw%2Frd and cannot split the URL at @, : or /.
QString enc(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

class CoreftpTest : public ::testing::Test {
protected:
    // One server for the whole suite, made before its first test; if it cannot start, SetUp skips
    // every test through KORVALIS_REQUIRE_FTP.
    static void SetUpTestSuite() { server_ = new FtpServer(QStringLiteral("tavi"), QStringLiteral("p@ss:w/rd")); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        KORVALIS_REQUIRE_FTP(*server_);
        ASSERT_TRUE(local_.isValid());
        // gtest builds the fixture anew for each test, so local_ is a fresh temporary folder each
        // time; folder_ keeps a trailing slash for plain concatenation.
        folder_ = local_.path() + u'/';
    }
    QString url(const QString& path, const QString& password) const
    {
        // path must begin with a slash, since it follows host:port directly.
        return QStringLiteral("ftp://%1:%2@%3%4").arg(enc(server_->user()), enc(password), server_->address(), path);
    }

    static FtpServer* server_;
    QTemporaryDir local_;
    QString folder_;
};

FtpServer* CoreftpTest::server_ = nullptr;

TEST_F(CoreftpTest, UploadsEveryMatchingFileCreatingTheRemoteFolders)
{
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) & 0xff); // every byte value, CR and LF included: binary mode
    writeFile(folder_ + "A0001.tif", big);
    writeFile(folder_ + "A 0002.tif", "second");
    writeFile(folder_ + "A0004.TIF", "upper case");
    writeFile(folder_ + "A0003.pdf", "not this one");
    writeFile(folder_ + ".hidden.tif", "nor this");
    // A hidden match, a folder named like a match and a .pdf check that only visible regular *.tif
    // files go; A0004.TIF checks that the extension matches regardless of case.
    QDir(folder_).mkdir("sub.tif");

    const Ran r = runCoreftp({"-s", "-O", "-u", folder_ + "*.tif", url("/one/two/put_korvalis", server_->password())});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // -s must keep standard output empty, -O allows replacing, and the folders
    // one/two/put_korvalis must be created on the server.
    EXPECT_TRUE(r.out.isEmpty()) << "silent mode printed: " << r.out.toStdString();
    const QString remote = server_->root() + "/one/two/put_korvalis/";
    EXPECT_EQ(readFile(remote + "A0001.tif"), big);
    EXPECT_EQ(readFile(remote + "A 0002.tif"), QByteArray("second"));
    // Hidden entries and folders are listed too, so a stray upload of .hidden.tif or sub.tif would
    // show; name order puts the space in "A 0002" before the digits.
    EXPECT_EQ(QDir(remote).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"A 0002.tif", "A0001.tif", "A0004.TIF"}));
}

TEST_F(CoreftpTest, OverwritesOnlyWithCapitalO)
{
    const QString remote = server_->root() + "/ow/put_korvalis/";
    ASSERT_TRUE(QDir().mkpath(remote));
    writeFile(remote + "X.xml", "old");
    writeFile(folder_ + "X.xml", "new");

    // Without -O the existing X.xml must stay unchanged and be named in the error.
    const Ran refused = runCoreftp({"-s", "-u", folder_ + "*.xml", url("/ow/put_korvalis", server_->password())});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("X.xml")) << refused.err.toStdString();
    EXPECT_EQ(readFile(remote + "X.xml"), QByteArray("old"));

    const Ran replaced =
        runCoreftp({"-s", "-O", "-u", folder_ + "*.xml", url("/ow/put_korvalis", server_->password())});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(readFile(remote + "X.xml"), QByteArray("new"));
}

// One Italian line naming the file and the address as they are: the password never reaches the
// text, so nothing in it is masked (stars where a one-letter password's letter fell would tell it).
TEST_F(CoreftpTest, FailuresGiveOneLineWithoutThePassword)
{
    writeFile(folder_ + "F.tif", "data");
    const QString wrong = QStringLiteral("Secr3t-Wrong");
    const QString down = QStringLiteral("127.0.0.1:%1").arg(testsupport::closedPort());
    struct Case {
        const char* name;
        QString password;
        QString address;
        QString pattern;
        QString mentions;
    } cases[] = {
        {"wrong password", wrong, url("/put_korvalis", wrong), folder_ + "*.tif",
         "F.tif: non inviato a " + server_->address() + "/put_korvalis: il server ha rifiutato l'accesso"},
        {"one-letter password", "p", url("/put_korvalis", "p"), folder_ + "*.tif",
         "F.tif: non inviato a " + server_->address() + "/put_korvalis: il server ha rifiutato l'accesso"},
        {"server down", wrong, QStringLiteral("ftp://tavi:%1@%2/put_korvalis").arg(wrong, down), folder_ + "*.tif",
         "F.tif: non inviato a " + down + "/put_korvalis: la connessione al server non è riuscita"},
        {"server down, one-letter password", "p", QStringLiteral("ftp://tavi:p@%1/put_korvalis").arg(down),
         folder_ + "*.tif", down + "/put_korvalis"},
        {"no matching file", wrong, url("/put_korvalis", wrong), folder_ + "*.pdf", "nessun file corrisponde a "},
        {"missing folder", "p", url("/put_korvalis", "p"), folder_ + "nowhere/*.tif", folder_ + "nowhere/*.tif"},
        {"not an ftp address", wrong, QStringLiteral("http://tavi:%1@127.0.0.1/").arg(wrong), folder_ + "*.tif",
         "ftp://"},
    };
    // Each case must fail with exactly one error line that names what it should and holds no
    // masking stars.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran r = runCoreftp({"-s", "-O", "--connect-timeout=5", "-u", c.pattern, c.address});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.mentions)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("***")) << r.err.toStdString();
        // A one-letter password such as p occurs in the text anyway (in put_korvalis), so its
        // absence is checked only for longer ones.
        if (c.password.size() > 1) {
            EXPECT_FALSE(r.err.contains(c.password)) << r.err.toStdString();
        }
    }
    // No case may have left the file on the server.
    EXPECT_FALSE(QFileInfo::exists(server_->root() + "/put_korvalis/F.tif"));
}

TEST_F(CoreftpTest, TakesThePasswordFromTheEnvironmentWhenTheAddressHasNone)
{
    writeFile(folder_ + "E.pdf", "env");
    const QString address = QStringLiteral("ftp://%1@%2/envdir/put_korvalis").arg(server_->user(), server_->address());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first, so a value inherited from the test's own environment cannot make the first
    // run succeed.
    env.remove("COREFTP_PASSWORD");
    const Ran without = runCoreftp({"-s", "-O", "-u", folder_ + "*.pdf", address}, env);
    EXPECT_NE(without.exitCode, 0);

    env.insert("COREFTP_PASSWORD", server_->password());
    const Ran with = runCoreftp({"-s", "-O", "-u", folder_ + "*.pdf", address}, env);
    EXPECT_EQ(with.exitCode, 0) << with.err.toStdString();
    EXPECT_EQ(readFile(server_->root() + "/envdir/put_korvalis/E.pdf"), QByteArray("env"));
}

TEST_F(CoreftpTest, TakesTheFolderOfThePatternLiterally)
{
    const QString odd = folder_ + "exp[1]*/";
    ASSERT_TRUE(QDir().mkpath(odd));
    writeFile(odd + "K.tif", "k");
    // Read as a wildcard, exp[1]* would match this decoy's name; only K.tif, from the folder taken
    // literally, may arrive.
    writeFile(folder_ + "exp1x.tif", "decoy");
    const Ran r = runCoreftp({"-s", "-O", "-u", odd + "*.tif", url("/lit/put_korvalis", server_->password())});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(server_->root() + "/lit/put_korvalis").entryList(QDir::Files), QStringList({"K.tif"}));
}

TEST(CoreftpArguments, RejectsWhatItDoesNotKnow)
{
    // Cases: nothing, -u without a pattern, no address, an unknown option, an extra argument, a
    // non-numeric timeout, --cacert without --tls and an empty --cacert. Each must end with status
    // 2 and a message on standard error; this test needs no server.
    for (const QStringList& args :
         {QStringList{}, QStringList{"-u"}, QStringList{"-u", "/tmp/*.tif"},
          QStringList{"-x", "-u", "/tmp/*.tif", "ftp://h/p"}, QStringList{"-u", "/tmp/*.tif", "ftp://h/p", "extra"},
          QStringList{"--connect-timeout=abc", "-u", "/tmp/*.tif", "ftp://h/p"},
          QStringList{"--cacert=/tmp/ca.pem", "-u", "/tmp/*.tif", "ftp://h/p"},
          QStringList{"--tls", "--cacert=", "-u", "/tmp/*.tif", "ftp://h/p"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Ran r = runCoreftp(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_FALSE(r.err.isEmpty());
    }
}

} // namespace
