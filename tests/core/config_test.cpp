// The configuration file's bytes and LeggConf.
#include "core_fixture.h"

#include <csignal>
#include <sys/resource.h>

#include "core/ansi_text.h"
#include "core/app_paths.h"
#include "core/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Builds a record with every field set, including letters outside ASCII in the company name and
// city so their bytes on disk can be checked; it returns a new copy on each call, so a test can
// change one without affecting the next.
CfgParamsRecord sample()
{
    CfgParamsRecord c;
    c.NomeAzienda = QString::fromUtf8("Società Àrchivi & Co. – Perché");
    c.Citta = QString::fromUtf8("Città");
    c.PathDatabase = "/dati/Kvsystem.mdb";
    c.PathExport = "/dati/Export/";
    c.ServerRemoto = "192.168.1.10";
    c.PathRemoto = "/in/";
    c.NomeUtente = "tavi";
    c.Password = "segreto";
    return c;
}

} // namespace

TEST_F(CoreTest, ConfigFileIsInTheProgramFolder)
{
    // SetUp registers the temporary folder as both the program folder and the user folder, so the
    // file name sits directly in it, with native separators.
    EXPECT_EQ(configFilePath(), QDir::toNativeSeparators(folder->path()) + QDir::separator() + "put_KORVALIS.CFG");
}

// The program's folder and the user's configuration folder apart.
class ConfigPlaceTest : public CoreTest {
protected:
    void SetUp() override
    {
        // Runs the common set-up first, then points the user folder at a nested path that does not
        // exist yet, so only in these tests do the two places differ.
        CoreTest::SetUp();
        userFolder = QDir::toNativeSeparators(folder->path() + "/home/.config/put_KORVALIS");
        setUserConfigFolderForTesting(userFolder);
    }
    // Lies inside the throwaway folder, so removing that folder in TearDown also removes the user
    // folder.
    QString userFolder;
};

TEST_F(ConfigPlaceTest, WithoutAFileNextToTheProgramTheUsersFolderIsUsedAndCreated)
{
    const QString sep = QDir::separator();
    EXPECT_EQ(configFilePath(), userFolder + sep + "put_KORVALIS.CFG");
    // The defaults lie beside that file, not in a program folder that may not be writable.
    EXPECT_EQ(defaultConfig().PathExport, userFolder + sep + "Export" + sep);
    // The user folder does not exist before this call; the file found at the next check shows
    // ScriConf created it.
    ScriConf(sample());
    EXPECT_TRUE(QFileInfo(userFolder + sep + "put_KORVALIS.CFG").isFile());
    EXPECT_FALSE(QFile::exists(inFolder("put_KORVALIS.CFG")));
    // Eight line ends, one for each field of the record, as the byte-layout test below shows in
    // full.
    EXPECT_EQ(readConfigBytes().count("\r\n"), 8);
    LeggConf();
    EXPECT_EQ(CfgParams().ServerRemoto, "192.168.1.10");
}

TEST_F(ConfigPlaceTest, AFileNextToTheProgramWinsOverTheUsersOne)
{
    ScriConf(sample()); // into the user's folder
    // A one-line file next to the program; once it exists, configFilePath chooses it over the
    // user's file.
    QFile portable(inFolder("put_KORVALIS.CFG"));
    ASSERT_TRUE(portable.open(QIODevice::WriteOnly));
    portable.write("Portatile\r\n");
    portable.close();
    EXPECT_EQ(configFilePath(), QDir::toNativeSeparators(inFolder("put_KORVALIS.CFG")));
    // The defaults follow the chosen place: with the portable file, the database lies in the
    // program folder.
    EXPECT_EQ(defaultConfig().PathDatabase, programFolder() + QDir::separator() + "Kvsystem.mdb");
    LeggConf();
    EXPECT_EQ(CfgParams().NomeAzienda, "Portatile");
    // The user's file names a server, so an empty ServerRemoto shows that the user's file was not
    // read.
    EXPECT_TRUE(CfgParams().ServerRemoto.isEmpty());
}

TEST(UserConfigFolder, FollowsXdgConfigHomeAndIgnoresARelativeOne)
{
    // Saves the variable so it can be set back after the test.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(userConfigFolder(), "/srv/conf/put_KORVALIS");
    // A relative value is ignored and the home-based default is used, the same result as when the
    // variable is unset.
    qputenv("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(userConfigFolder(), QDir::homePath() + "/.config/put_KORVALIS");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userConfigFolder(), QDir::homePath() + "/.config/put_KORVALIS");
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(CoreTest, ConfigFileHasEightCrLfLinesInWindows1252WithLineEightEmpty)
{
    ScriConf(sample());
    const QByteArray bytes = readConfigBytes();
    QByteArray expected;
    expected += "Societ\xE0 \xC0rchivi & Co. \x96 Perch\xE9\r\n"; // à, À, en dash, é
    expected += "Citt\xE0\r\n";
    expected += "/dati/Kvsystem.mdb\r\n";
    expected += "/dati/Export/\r\n";
    expected += "192.168.1.10\r\n";
    expected += "/in/\r\n";
    expected += "tavi\r\n";
    // Line eight stays empty: the password is kept out of the file, as the last check confirms.
    expected += "\r\n";
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.count("\r\n"), 8);
    EXPECT_FALSE(bytes.contains("segreto"));
}

// A write that fails half way (here the file size limit, as a full disk would) leaves the file as
// it was: the settings are refused with "Disco pieno", not lost.
TEST_F(CoreTest, FailedWriteLeavesTheConfigurationFileAsItWas)
{
    ScriConf(sample());
    const QByteArray before = readConfigBytes();
    ASSERT_FALSE(before.isEmpty());
    CfgParamsRecord changed = sample();
    // A 200-character export path makes the new contents longer than the 16-byte limit set below,
    // so the write has to stop part way.
    changed.PathExport = QString(200, QLatin1Char('x'));

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal
    // ending the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be set back at the end.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Stays 0 if ScriConf raises nothing, which makes the check below fail.
    int number = 0;
    try {
        ScriConf(changed);
    } catch (const platform::AppError& e) {
        number = e.number();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(number, 61);
    EXPECT_EQ(readConfigBytes(), before);
    // No file whose name contains ".tmp" is left behind, hidden ones included.
    EXPECT_EQ(QDir(inFolder(QString())).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList());
}

TEST_F(CoreTest, AccentedNamesReadBackUnchanged)
{
    ScriConf(sample());
    LeggConf();
    // These letters have to survive the round trip through the file's single-byte encoding.
    EXPECT_EQ(CfgParams().NomeAzienda, sample().NomeAzienda);
    EXPECT_EQ(CfgParams().Citta, QString::fromUtf8("Città"));
}

TEST_F(CoreTest, FiveLineFileLeavesRemotePathUserAndPasswordEmptyAtStartUp)
{
    // Only five lines: the fields for lines six to eight keep the empty values SetUp left in the
    // record.
    writeConfigBytes("Ditta\r\nSiracusa\r\n/db/K.mdb\r\n/exp/\r\nsrv\r\n");
    LeggConf();
    const CfgParamsRecord& c = CfgParams();
    EXPECT_EQ(c.NomeAzienda, "Ditta");
    EXPECT_EQ(c.Citta, "Siracusa");
    EXPECT_EQ(c.PathDatabase, "/db/K.mdb");
    EXPECT_EQ(c.PathExport, "/exp/");
    EXPECT_EQ(c.ServerRemoto, "srv");
    EXPECT_TRUE(c.PathRemoto.isEmpty());
    EXPECT_TRUE(c.NomeUtente.isEmpty());
    EXPECT_TRUE(c.Password.isEmpty());
}

TEST_F(CoreTest, LeggConfOverwritesOnlyFieldsWhoseLineIsPresent)
{
    // Starting from the defaults instead of the empty record makes the untouched fields visible:
    // from line four on they keep values such as "server" and "/".
    CfgParams() = defaultConfig();
    writeConfigBytes("A\r\nB\r\nC\r\n");
    LeggConf();
    EXPECT_EQ(CfgParams().NomeAzienda, "A");
    EXPECT_EQ(CfgParams().PathDatabase, "C");
    EXPECT_EQ(CfgParams().ServerRemoto, "server");
    EXPECT_EQ(CfgParams().PathRemoto, "/");
    EXPECT_EQ(CfgParams().NomeUtente, "tavi");
}

TEST_F(CoreTest, PasswordOnLineEightIsStillRead)
{
    // The store holds another value for the user named on line seven; a non-empty line eight takes
    // precedence over it.
    credentials.entries.insert("tavi", "from-store");
    writeConfigBytes("A\r\nB\r\nC\r\nD\r\nE\r\nF\r\ntavi\r\nold-pass\r\n");
    LeggConf();
    EXPECT_EQ(CfgParams().Password, "old-pass");
}

TEST_F(CoreTest, EmptyLineEightTakesThePasswordFromTheCredentialStore)
{
    // With line eight empty, the password is looked up in the store under the user name read from
    // line seven.
    credentials.entries.insert("tavi", "from-store");
    writeConfigBytes("A\r\nB\r\nC\r\nD\r\nE\r\nF\r\ntavi\r\n\r\n");
    LeggConf();
    EXPECT_EQ(CfgParams().Password, "from-store");
    EXPECT_TRUE(CredentialStoreProblem().isEmpty());
}

TEST_F(CoreTest, UnreachableCredentialStoreLeavesThePasswordEmptyAndSaysSo)
{
    // When the store is unreachable, LeggConf still completes without throwing and records a
    // non-empty problem text instead.
    credentials.reachable = false;
    writeConfigBytes("A\r\nB\r\nC\r\nD\r\nE\r\nF\r\ntavi\r\n\r\n");
    LeggConf();
    EXPECT_TRUE(CfgParams().Password.isEmpty());
    EXPECT_FALSE(CredentialStoreProblem().isEmpty());
}

TEST_F(CoreTest, LinesEndAtCrOrCrLfAndALoneLfStaysInTheValue)
{
    // Traced: "uno\r" ends line one, "due\r\n" ends line two, "tre\nquattro\r" ends line three
    // with its lone LF kept, the "\r\n" right after it makes line four empty, and "sei" has no
    // line end but is still read as line five.
    writeConfigBytes("uno\rdue\r\ntre\nquattro\r\r\nsei");
    LeggConf();
    EXPECT_EQ(CfgParams().NomeAzienda, "uno");
    EXPECT_EQ(CfgParams().Citta, "due");
    EXPECT_EQ(CfgParams().PathDatabase, "tre\nquattro");
    EXPECT_EQ(CfgParams().PathExport, "");
    EXPECT_EQ(CfgParams().ServerRemoto, "sei");
}

TEST_F(CoreTest, LinesBeyondTheEighthAreIgnored)
{
    // Line eight is the password; lines nine and ten are dropped.
    writeConfigBytes("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n");
    LeggConf();
    EXPECT_EQ(CfgParams().Password, "8");
}

TEST_F(CoreTest, UnreadableConfigFileRaisesAnError)
{
    // SetUp leaves no configuration file, so the very first read fails.
    EXPECT_THROW(LeggConf(), platform::AppError); // no file at all
    // A configuration "file" that exists but cannot be read (a folder of that name; permissions
    // would not stop root).
    ASSERT_TRUE(QDir().mkdir(configFilePath()));
    try {
        LeggConf();
        FAIL() << "no error";
    } catch (const platform::AppError& e) {
        EXPECT_EQ(e.number(), 75);
    }
}

TEST_F(CoreTest, DbPasswordDefaultsToVorteplix47)
{
    // With nothing stored under its own entry, DbPassword falls back to kDefaultDbPassword, and it
    // does the same when the store cannot be reached.
    EXPECT_EQ(DbPassword(), "vorteplix47");
    EXPECT_EQ(QString(kDefaultDbPassword), "vorteplix47");
    credentials.reachable = false;
    EXPECT_EQ(DbPassword(), "vorteplix47");
}

TEST_F(CoreTest, DbPasswordComesFromItsOwnEntry)
{
    // An entry under the user name is not taken as the database password; only the separate
    // "DbPassword" entry counts, and storing that entry leaves the other one as it was.
    credentials.entries.insert("tavi", "ftp-pass");
    EXPECT_EQ(DbPassword(), "vorteplix47");
    ASSERT_TRUE(StoreDbPassword("db-pass"));
    EXPECT_EQ(credentials.entries.value("DbPassword"), "db-pass");
    EXPECT_EQ(DbPassword(), "db-pass");
    EXPECT_EQ(credentials.entries.value("tavi"), "ftp-pass");
}

TEST_F(CoreTest, DefaultsOfTheSettingsWindow)
{
    const CfgParamsRecord d = defaultConfig();
    const QString sep = QDir::separator();
    // The company name comes from companyName(), and the paths are built on programFolder() with
    // the native separator.
    EXPECT_EQ(d.NomeAzienda, companyName());
    EXPECT_FALSE(d.NomeAzienda.isEmpty());
    EXPECT_EQ(d.Citta, "Siracusa");
    EXPECT_EQ(d.PathDatabase, programFolder() + sep + "Kvsystem.mdb");
    EXPECT_EQ(d.PathExport, programFolder() + sep + "Export" + sep);
    EXPECT_EQ(d.ServerRemoto, "server");
    EXPECT_EQ(d.PathRemoto, "/");
    EXPECT_EQ(d.NomeUtente, "tavi");
    EXPECT_TRUE(d.Password.isEmpty());
}
