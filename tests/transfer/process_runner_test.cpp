// EsegAtte: start, wait, time limit, program lookup and the splitting of the command line.
#include "core/app_paths.h"
#include "transfer/process_runner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Returns "<missing>" for an unreadable file, so comparisons fail with a visible text.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

void writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The #!/bin/sh line lets the file be run directly once it has execute permission.
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Polls every 10 ms; the final check also covers a file that appeared just at the deadline.
bool waitForFile(const QString& path, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    return QFileInfo::exists(path);
}

TEST(SplitCommandLine, BlanksSeparateQuotesGroup)
{
    // Quotes group and join with adjacent text (a"b c"d gives ab cd), empty quotes give an empty
    // argument, an unclosed quote runs to the end, and ; and | stay plain text.
    const struct {
        QString line;
        QStringList parts;
    } cases[] = {
        {"coreftp -s -O", {"coreftp", "-s", "-O"}},
        {"  a \t b  ", {"a", "b"}},
        {"prog \"/my folder/*.tif\" x", {"prog", "/my folder/*.tif", "x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a \"unclosed tail", {"a", "unclosed tail"}},
        {"a;rm -rf x|y", {"a;rm", "-rf", "x|y"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.parts) << c.line.toStdString();
}

class EsegAtteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // findProgram and EsegAtte treat dir/own as the program's own folder; TearDown resets it
        // so later tests see the normal one.
        setProgramFolderForTesting(dir_.path() + "/own");
        QDir().mkpath(dir_.path() + "/own");
    }
    void TearDown() override { setProgramFolderForTesting(QString()); }
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }

    QTemporaryDir dir_;
};

TEST_F(EsegAtteTest, MissingProgramOrFolderFailsAtOnce)
{
    QElapsedTimer t;
    t.start();
    EsegAtteDetails d;
    EXPECT_EQ(EsegAtte("no-such-program-korvalis arg", dir_.path(), 1, -1, {}, &d), -1);
    EXPECT_FALSE(d.startError.isEmpty());
    EXPECT_EQ(d.exitStatus, -1);
    EXPECT_EQ(EsegAtte("sh -c true", path("missing-folder"), 1, -1), -1);
    EXPECT_EQ(EsegAtte("", dir_.path(), 1, -1), -1);
    writeScript(path("own/notexec"), "exit 0");
    QFile::setPermissions(path("own/notexec"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // An existing file without execute permission also gives -1.
    EXPECT_EQ(EsegAtte("notexec", dir_.path(), 1, -1), -1);
    // Under 2 s: none of these failures waits.
    EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(EsegAtteTest, EndedProcessGivesZeroAndReportsItsExitStatus)
{
    EsegAtteDetails d;
    EXPECT_EQ(EsegAtte("sh -c \"exit 7\"", dir_.path(), 1, -1, {}, &d), 0);
    EXPECT_EQ(d.exitStatus, 7);
    EXPECT_EQ(EsegAtte("sh -c \"kill -TERM $$\"", dir_.path(), 1, 5000, {}, &d), 0);
    // Killed by SIGTERM (15), the shell reports 128 + 15 = 143.
    EXPECT_EQ(d.exitStatus, 128 + 15);
    EXPECT_EQ(EsegAtte("true", dir_.path(), 1, 5000, {}, &d), 0);
    EXPECT_EQ(d.exitStatus, 0);
}

TEST_F(EsegAtteTest, NoLimitWaitsForTheEnd)
{
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(EsegAtte("sh -c \"sleep 0.4; echo done > end.txt\"", dir_.path(), 1, -1), 0);
    // The bound sits below the 0.4 s sleep, so only a call that waited for the end passes.
    EXPECT_GE(t.elapsed(), 350);
    EXPECT_EQ(readAll(path("end.txt")), "done\n");
}

TEST_F(EsegAtteTest, LimitPassedLeavesTheProcessRunning)
{
    const QString marker = path("later.txt");
    EsegAtteDetails d;
    // A limit of 0 returns 258 at once, before the 0.5 s sleep writes the marker, and the exit
    // status stays -1.
    EXPECT_EQ(EsegAtte("sh -c \"sleep 0.5; echo alive > later.txt\"", dir_.path(), 1, 0, {}, &d), 258);
    EXPECT_EQ(d.exitStatus, -1);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(EsegAtte("sh -c \"sleep 1\"", dir_.path(), 1, 100), 258);
    // Not killed: it finishes its work after the call returned.
    EXPECT_TRUE(waitForFile(marker, 5000));
}

TEST_F(EsegAtteTest, RunsInTheFolderWithArgumentsAndEnvironmentAndNoShell)
{
    qputenv("KORVALIS_RUNNER_KEEP", "kept");
    qputenv("KORVALIS_RUNNER_OVERRIDE", "old");
    writeScript(path("own/show-args"),
                "pwd > out.txt; for a in \"$@\"; do echo \"[$a]\" >> out.txt; done;"
                " echo \"$KORVALIS_RUNNER_KEEP $KORVALIS_RUNNER_OVERRIDE $KORVALIS_RUNNER_NEW\" >> out.txt");
    QDir().mkpath(path("work dir"));
    // "a b" becomes one argument; ;, ${IFS} and $(id) reach the script as text and '' stays two
    // quote characters, where a shell would have created pwned. The list replaces OVERRIDE, adds
    // NEW split at its first = and keeps the inherited KEEP.
    EXPECT_EQ(EsegAtte("show-args \"a b\" c;touch${IFS}pwned $(id) '' \"\"", path("work dir"), 1, 10000,
                       {"KORVALIS_RUNNER_OVERRIDE=new", "KORVALIS_RUNNER_NEW=x=y"}),
              0);
    // pwd prints the canonical folder, so the expected path is canonicalized too.
    EXPECT_EQ(readAll(path("work dir/out.txt")),
              QDir(path("work dir")).canonicalPath() +
                  "\n[a b]\n[c;touch${IFS}pwned]\n[$(id)]\n['']\n[]\nkept new x=y\n");
    EXPECT_FALSE(QFileInfo::exists(path("work dir/pwned")));
}

TEST_F(EsegAtteTest, LooksInTheProgramsOwnFolderBeforeThePath)
{
    writeScript(path("own/true"), "echo own > which.txt");
    // own/true shadows the system true found on the PATH.
    EXPECT_EQ(EsegAtte("true", dir_.path(), 1, 10000), 0);
    EXPECT_EQ(readAll(path("which.txt")), "own\n");
    EXPECT_EQ(findProgram("true"), path("own/true"));
    EXPECT_EQ(QFileInfo(findProgram("sh")).fileName(), "sh");
    // An absolute path comes back unchanged; sh, absent from own, is found elsewhere.
    EXPECT_EQ(findProgram(path("own/true")), path("own/true"));
}

TEST_F(EsegAtteTest, AnInstalledProgramsPrivateFolderComesBeforeItsOwn)
{
    // dir/own is the program's folder: its private folder is dir/libexec/put_KORVALIS.
    writeScript(path("own/true"), "echo own > which.txt");
    QDir().mkpath(path("libexec/put_KORVALIS"));
    writeScript(path("libexec/put_KORVALIS/true"), "echo private > which.txt");
    // Compared after cleanPath, so a path spelled with .. segments still matches.
    EXPECT_EQ(QDir::cleanPath(findProgram("true")), path("libexec/put_KORVALIS/true"));
    EXPECT_EQ(EsegAtte("true", dir_.path(), 1, 10000), 0);
    EXPECT_EQ(readAll(path("which.txt")), "private\n");
}

} // namespace
