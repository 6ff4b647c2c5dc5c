// put_KORVALIS-cli: the command table and the unattended transfer against a real FTP server.
#include "ftp_server.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "process_run.h"

using testsupport::FtpServer;

namespace {

using testsupport::Ran;

// Every child process in this file is started through here. Callers replace the environment to add
// or strip variables. They pass input only where the program reads a password from standard input;
// otherwise the input is empty.
Ran run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), const QByteArray& input = {})
{
    return testsupport::runProcess(program, args, {env, input});
}

// Gives the path of a freshly built executable as a QString. Tests either run it where it was
// built or copy it into a temporary install folder first.
QString built(const char* name) { return QString::fromStdString(testsupport::builtExecutable(name)); }

// Parent folders are made first, so callers can name nested paths such as a user configuration
// folder that does not exist yet. An ASSERT inside this void helper returns only from the helper,
// not from the calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Lists only regular files, sorted by name, so the result can be compared with a literal
// QStringList. Subfolders are left out. After a successful transfer the export folder lists as
// empty even though its TRASFERITI subfolder exists.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

TEST(CliCommands, HelpListsEachCommandOnItsOwnLine)
{
    const Ran help = run(built("put_KORVALIS-cli"), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    bool listed = false;
    for (const QString& line : help.out.split(u'\n')) {
        // "  transfer  " is exactly 12 characters (2 + 8 + 2). A longer line means a description
        // follows the command name on the same line.
        if (line.startsWith("  transfer  ") && line.size() > 12)
            listed = true;
    }
    EXPECT_TRUE(listed) << help.out.toStdString();

    // Usage errors exit with 2: no command, an unknown command and an unknown option. --help and
    // --version exit with 0.
    const Ran none = run(built("put_KORVALIS-cli"), {});
    EXPECT_EQ(none.exitCode, 2);
    const Ran unknown = run(built("put_KORVALIS-cli"), {"no-such-command"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("no-such-command"));
    const Ran badArg = run(built("put_KORVALIS-cli"), {"transfer", "--bogus"});
    EXPECT_EQ(badArg.exitCode, 2);
    const Ran version = run(built("put_KORVALIS-cli"), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("put_KORVALIS-cli 1.")) << version.out.toStdString();
}

// The batch companion speaks Italian as the program does: its usage, every command's help and the
// parser's refusals; command and option names stay as scripts call them.
TEST(CliCommands, HelpAndRefusalsAreItalian)
{
    const QString cli = built("put_KORVALIS-cli");
    QStringList texts;
    const Ran help = run(cli, {"--help"});
    EXPECT_TRUE(help.out.startsWith("uso: put_KORVALIS-cli COMANDO [opzioni]\n")) << help.out.toStdString();
    texts << help.out;
    QStringList names;
    // A line indented by exactly two spaces is a command entry, and its first word is the command
    // name. Deeper indents are wrapped description text and are skipped.
    for (const QString& line : help.out.split(u'\n'))
        if (line.startsWith("  ") && !line.startsWith("   "))
            names << line.trimmed().section(u' ', 0, 0);
    // Guards against the parse finding no names at all, which would let the per-command loop pass
    // with nothing checked.
    EXPECT_TRUE(names.contains("prepare") && names.contains("set-password")) << help.out.toStdString();
    // Each command's own --help must succeed, start with a usage line naming that command and
    // contain the exit-status section. Its text is also added to the texts scanned for English.
    for (const QString& name : names) {
        const Ran one = run(cli, {name, "--help"});
        EXPECT_EQ(one.exitCode, 0) << name.toStdString();
        EXPECT_TRUE(one.out.startsWith("uso: put_KORVALIS-cli " + name)) << one.out.toStdString();
        EXPECT_TRUE(one.out.contains("Stato di uscita: 0")) << one.out.toStdString();
        texts << one.out;
    }
    // Each malformed invocation is paired with the exact text it must print on standard error. All
    // of them must exit with 2.
    const struct {
        QStringList args;
        const char* says;
    } refusals[] = {
        {{"transfer", "--bogus"}, "put_KORVALIS-cli transfer: opzione sconosciuta --bogus"},
        {{"prepare", "--area"}, "put_KORVALIS-cli prepare: manca il valore dopo --area"},
        {{"prepare", "--dates", "01/01/2020"}, "put_KORVALIS-cli prepare: --dates vuole 2 valori"},
        {{"no-such-command"}, "put_KORVALIS-cli: comando sconosciuto \"no-such-command\""},
    };
    for (const auto& r : refusals) {
        const Ran refused = run(cli, r.args);
        EXPECT_EQ(refused.exitCode, 2) << r.says;
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(r.says))) << refused.err.toStdString();
        texts << refused.err;
    }
    // Every collected help text and refusal is searched for English fragments. " the " carries
    // spaces so it matches the English word only, not the letters inside a longer word.
    for (const QString& text : texts)
        for (const char* english :
             {"usage", "Options:", "Exit status", "default:", "may be repeated", "Unknown", "Missing value", " the "})
            EXPECT_FALSE(text.contains(QString::fromLatin1(english))) << english << " in:\n" << text.toStdString();
    // A --path-map applies to one run: its help does not read as saved.
    const Ran prepare = run(cli, {"prepare", "--help"});
    // simplified() folds line breaks and runs of spaces into single spaces, so the phrase still
    // matches if the help text wraps it across lines.
    EXPECT_TRUE(prepare.out.simplified().contains("vale solo per questa esecuzione e non viene salvata"))
        << prepare.out.toStdString();
}

// The program as installed: the batch companion and the client side by side, with the
// configuration file next to them.
class CliTransfer : public ::testing::Test {
protected:
    // One server serves the whole suite and is created once, before the first test. Its password
    // contains '@' and ':', which separate user, password and host in an ftp URL. A transfer that
    // logs in with it shows both characters reach the server unchanged.
    static void SetUpTestSuite() { server_ = new FtpServer(QStringLiteral("tavi"), QStringLiteral("s3cr@t:pw")); }
    static void TearDownTestSuite()
    {
        // Nulling the pointer after the delete leaves no dangling value behind once the suite
        // ends.
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        KORVALIS_REQUIRE_FTP(*server_);
        ASSERT_TRUE(dir_.isValid());
        // Mirrors an installed layout inside the per-test temporary folder: bin/ holds the
        // executables and Export/ is the folder read for files. Both strings end in "/" so names
        // can be appended directly.
        program_ = dir_.path() + "/bin/";
        exportFolder_ = dir_.path() + "/Export/";
        QDir().mkpath(program_);
        QDir().mkpath(exportFolder_);
        // QFile::copy refuses to overwrite an existing file. This works because each test gets a
        // new fixture and therefore a new, empty dir_.
        for (const char* name : {"put_KORVALIS-cli", "coreftp"})
            ASSERT_TRUE(QFile::copy(built(name), program_ + name)) << name;
    }
    void writeConfig(const QString& password, const QString& server, const QString& file = {})
    {
        // Eight CR LF lines; the password on line 8, as files written before the credential
        // store still have it. The database does not exist: the transfer does not need it.
        const QStringList lines{"Ditta", "Siracusa", dir_.path() + "/missing/Kvsystem.mdb", exportFolder_, server, "/",
                                "tavi",  password};
        writeFile(file.isEmpty() ? program_ + "put_KORVALIS.CFG" : file, (lines.join("\r\n") + "\r\n").toLatin1());
    }
    Ran transfer(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        // Runs the installed copy with "transfer" and no options, so it reads the configuration
        // that sits beside it.
        return run(program_ + "put_KORVALIS-cli", {"transfer"}, env);
    }
    // An environment without any credential store: no session bus at all, as under cron.
    static QProcessEnvironment unattended()
    {
        // Starts from the full system environment so PATH and the rest stay usable. It then
        // removes the bus address and the display, which stops any keyring from being reached. It
        // also removes both unattended credential variables, so each case adds back only the
        // source it means to test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        env.remove("CREDENTIALS_DIRECTORY");
        env.remove("PUT_KORVALIS_CREDENTIALS_FILE");
        return env;
    }
    void writeSecret(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
    {
        writeFile(path, bytes);
        // The permission bits are asserted, not assumed, because the credential cases expect exact
        // modes, such as the 0604 in a refusal message.
        ASSERT_TRUE(QFile::setPermissions(path, mode));
    }

    // Shared by every test of the suite; dir_ and the paths built from it are new for each test.
    static FtpServer* server_;
    QTemporaryDir dir_;
    QString program_;
    QString exportFolder_;
};

FtpServer* CliTransfer::server_ = nullptr;

TEST_F(CliTransfer, QuietRunSaysWhatWasSentAndRecordsEveryFile)
{
    // Into a folder of its own (the other tests look at /put_korvalis), named without its
    // closing "/" as a user may type it.
    const QStringList config{"Ditta",       "Siracusa",         dir_.path() + "/missing/Kvsystem.mdb",
                             exportFolder_, server_->address(), "/quiet",
                             "tavi",        server_->password()};
    // The remote folder is "/quiet" without a closing slash. The log line below still shows
    // "/quiet/put_korvalis/...", with a single slash between the parts.
    writeFile(program_ + "put_KORVALIS.CFG", (config.join("\r\n") + "\r\n").toLatin1());
    // Each file contains its own name. The four six-character names therefore give 6 + 6 + 6 + 6 =
    // 24 bytes, the total the summary line must report.
    for (const QString& n : QStringList{"Q1.tif", "Q1.xml", "Q2.pdf", "Q2.xml"})
        writeFile(exportFolder_ + n, n.toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Redirects the state folder so the transfer log is written inside the temporary folder, at
    // state/put_KORVALIS/trasferimenti.log.
    env.insert("XDG_STATE_HOME", dir_.path() + "/state");
    const Ran r = run(program_ + "put_KORVALIS-cli", {"transfer", "--quiet"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString log = dir_.path() + "/state/put_KORVALIS/trasferimenti.log";
    // The whole of standard output is compared. With --quiet the single summary line, ending in
    // the log path, is all that may be printed.
    EXPECT_EQ(
        r.out,
        QStringLiteral("trasferimento: 4 file inviati (24 byte), 4 spostati in TRASFERITI; registro: %1\n").arg(log));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // SkipEmptyParts drops the empty piece after the final newline, leaving one line per file:
    // four in all.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    // Log fields are separated by tabs: the local path, the remote path, the size (6 for "Q1.tif")
    // and the status word.
    EXPECT_TRUE(lines[0].contains("\t" + exportFolder_ + "Q1.tif\t/quiet/put_korvalis/Q1.tif\t6\tinviato"))
        << lines[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(server_->root() + "/quiet/put_korvalis/Q2.pdf"));
}

TEST_F(CliTransfer, NoPasswordAnywhereIsSaidAndNothingIsSent)
{
    writeConfig(QString(), server_->address());
    for (const QString& n : QStringList{"N1.tif", "N1.xml"})
        writeFile(exportFolder_ + n, n.toUtf8());
    const Ran r = transfer(unattended());
    EXPECT_EQ(r.exitCode, 1);
    // The refusal names the configured user and points to the command that stores an FTP password.
    EXPECT_TRUE(r.err.contains("nessuna password FTP trovata per l'utente \"tavi\"")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("set-password --ftp")) << r.err.toStdString();
    // Exit 1 with both files still in place and none on the server shows the run stops before any
    // upload or move.
    EXPECT_EQ(filesIn(exportFolder_), QStringList({"N1.tif", "N1.xml"}));
    EXPECT_FALSE(QFileInfo::exists(server_->root() + "/put_korvalis/N1.tif"));
}

TEST_F(CliTransfer, UploadsAndMovesWithoutADatabase)
{
    writeConfig(server_->password(), server_->address());
    // import_ok is written alongside the document pairs. The checks below show it is neither
    // uploaded nor moved to TRASFERITI, yet it no longer lies in the export folder afterwards.
    for (const QString& n : QStringList{"D1.tif", "D1.xml", "D2.pdf", "D2.xml", "import_ok"})
        writeFile(exportFolder_ + n, n.toUtf8());
    const Ran r = transfer();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Trasferimento file TIF in corso...")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Trasferimento file terminato")) << r.out.toStdString();
    // The password must not appear on either output channel, even on a successful run.
    EXPECT_FALSE((r.out + r.err).contains(server_->password()));
    EXPECT_TRUE(filesIn(exportFolder_).isEmpty());
    EXPECT_EQ(filesIn(exportFolder_ + "TRASFERITI"), QStringList({"D1.tif", "D1.xml", "D2.pdf", "D2.xml"}));
    EXPECT_EQ(filesIn(server_->root() + "/put_korvalis"), QStringList({"D1.tif", "D1.xml", "D2.pdf", "D2.xml"}));

    // Everything was moved on the first run, so a second run finds nothing to send and still exits
    // with 0.
    const Ran again = transfer();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.contains("Nessun file da trasferire.")) << again.out.toStdString();
}

TEST_F(CliTransfer, InstalledWithoutAFileNextToItUsesTheUsersConfigurationFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no configuration next to the program, the file looked for is
    // put_KORVALIS/put_KORVALIS.CFG under XDG_CONFIG_HOME. Both the error and --help name that
    // path.
    env.insert("XDG_CONFIG_HOME", dir_.path() + "/xdg");
    const QString userFile = dir_.path() + "/xdg/put_KORVALIS/put_KORVALIS.CFG";
    const Ran missing = run(program_ + "put_KORVALIS-cli", {"transfer"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(userFile)) << missing.err.toStdString();
    const Ran help = run(program_ + "put_KORVALIS-cli", {"--help"}, env);
    EXPECT_TRUE(help.out.contains("quella usata qui: " + userFile)) << help.out.toStdString();

    writeConfig(server_->password(), server_->address(), userFile);
    writeFile(exportFolder_ + "U.pdf", "u");
    writeFile(exportFolder_ + "U.xml", "u");
    const Ran r = run(program_ + "put_KORVALIS-cli", {"transfer"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(filesIn(exportFolder_ + "TRASFERITI"), QStringList({"U.pdf", "U.xml"}));

    // A file next to the program is used from then on.
    writeConfig("Wrong-Pass-1", server_->address());
    const Ran help2 = run(program_ + "put_KORVALIS-cli", {"--help"}, env);
    EXPECT_TRUE(help2.out.contains("quella usata qui: " + program_ + "put_KORVALIS.CFG")) << help2.out.toStdString();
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
        {"wrong password", true, "Wrong-Pass-1", server_->address(),
         "Si è verificato un errore durante il trasferimento"},
        {"server down", true, "Wrong-Pass-1", QStringLiteral("127.0.0.1:%1").arg(testsupport::closedPort()),
         "Si è verificato un errore durante il trasferimento"},
        {"no configuration", false, {}, {}, "put_KORVALIS.CFG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration is removed before every case, so the no-configuration case really has
        // none and no earlier case's file carries over.
        QFile::remove(program_ + "put_KORVALIS.CFG");
        if (c.config)
            writeConfig(c.password, c.server);
        writeFile(exportFolder_ + "F.tif", "f");
        writeFile(exportFolder_ + "F.xml", "f");
        const Ran r = transfer();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        // The wrong password must never be echoed, whether the run got as far as a login or not.
        EXPECT_FALSE((r.out + r.err).contains("Wrong-Pass-1"));
        EXPECT_EQ(filesIn(exportFolder_), QStringList({"F.tif", "F.xml"}));
    }
}

TEST_F(CliTransfer, UnattendedRunTakesTheFtpPasswordFromTheCredentialSources)
{
    // Line 8 empty and no session bus: only the unattended sources can give the password.
    writeConfig(QString(), server_->address());
    const QString secrets = dir_.path() + "/secrets/";
    QDir().mkpath(secrets);
    // 0600 is the mode a credentials file is expected to have; one case adds the read bit for
    // others to get 0604.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QByteArray good = server_->password().toUtf8();

    const struct {
        const char* name;
        QByteArray directoryFile; // $CREDENTIALS_DIRECTORY/ftp-password, none when empty
        QByteArray listFile;      // the file named by PUT_KORVALIS_CREDENTIALS_FILE, none when empty
        QFile::Permissions listMode;
        int exitCode;
        const char* says;
    } cases[] = {
        // No source at all: said as such before any login is tried.
        {"nothing given", {}, {}, owner, 1, "nessuna password FTP trovata"},
        {"systemd credentials directory", good + "\n", {}, owner, 0, ""},
        {"credentials file", {}, "# unattended\r\nftp-password=" + good + "\r\ndb-password=x=y\r\n", owner, 0, ""},
        {"directory before file", good, "ftp-password=Wrong-Pass-1\n", owner, 0, ""},
        {"file open to others",
         {},
         "ftp-password=" + good + "\n",
         owner | QFile::ReadOther,
         1,
         "(permessi 0604); rifiutato, renderlo privato con chmod 600"},
        {"unknown line", {}, "Wrong-Pass-1\n", owner, 1, "riga 1: attesa ftp-password="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The secrets folder is rebuilt for each case, so no file from a previous case remains to
        // be found.
        QDir(secrets).removeRecursively();
        QDir().mkpath(secrets + "dir");
        QProcessEnvironment env = unattended();
        if (!c.directoryFile.isEmpty()) {
            // The directory file is written read-only for its owner (0400), narrower than the 0600
            // used for the list file.
            writeSecret(secrets + "dir/ftp-password", c.directoryFile, QFile::ReadOwner);
            env.insert("CREDENTIALS_DIRECTORY", secrets + "dir");
        }
        if (!c.listFile.isEmpty()) {
            writeSecret(secrets + "list", c.listFile, c.listMode);
            env.insert("PUT_KORVALIS_CREDENTIALS_FILE", secrets + "list");
        }
        for (const QString& n : QStringList{"F.tif", "F.xml"})
            writeFile(exportFolder_ + n, "f");
        const Ran r = transfer(env);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE((r.out + r.err).contains(server_->password()));
        EXPECT_FALSE((r.out + r.err).contains("Wrong-Pass-1"));
        // A successful case must leave the export folder empty; a failing one must leave both
        // files untouched.
        if (c.exitCode == 0)
            EXPECT_TRUE(filesIn(exportFolder_).isEmpty());
        else
            EXPECT_EQ(filesIn(exportFolder_), QStringList({"F.tif", "F.xml"}));
        // Clears what this case left behind, so the next case starts with only its own two files.
        QDir(exportFolder_ + "TRASFERITI").removeRecursively();
        QFile::remove(exportFolder_ + "F.tif");
        QFile::remove(exportFolder_ + "F.xml");
    }
}

// set-password against a private session bus with its own unlocked keyring.
class CliSetPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when any of the three tools is missing, since the test needs a private
        // bus, an unlocked keyring and a way to read it back.
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " not installed (scripts/test.sh installs it)";
        }
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + "/bin/";
        QDir().mkpath(program_);
        // A private HOME and runtime folder keep the keyring inside the temporary folder. The
        // runtime folder is set to 0700, the mode the XDG base directory rules require for it.
        QDir().mkpath(dir_.path() + "/home");
        QDir().mkpath(dir_.path() + "/run");
        QFile::setPermissions(dir_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(built("put_KORVALIS-cli"), program_ + "put_KORVALIS-cli"));
        const QStringList lines{"Ditta", "Siracusa", "/db/Kvsystem.mdb", "/exp/", "server", "/", "mario", ""};
        writeFile(program_ + "put_KORVALIS.CFG", (lines.join("\r\n") + "\r\n").toLatin1());
    }
    // Runs `script` in a fresh session bus with an unlocked keyring; $CLI names the program.
    Ran inSession(const QString& script)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path() + "/home");
        env.insert("XDG_RUNTIME_DIR", dir_.path() + "/run");
        env.insert("CLI", program_ + "put_KORVALIS-cli");
        env.remove("DISPLAY");
        // dbus-run-session starts a private session bus for the script. The keyring daemon is
        // unlocked with a fixed password piped on its standard input before the script runs, and
        // $CLI is exported so the script can quote the program's path.
        return run("dbus-run-session",
                   {"--", "sh", "-c",
                    "printf ci-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null; " + script},
                   env);
    }
    QTemporaryDir dir_;
    QString program_;
};

TEST_F(CliSetPassword, StoresBothPasswordsReadFromStandardInput)
{
    // The first input line is the database password and the second the FTP one. secret-tool then
    // reads back each entry by its server and user attributes: the database entry under
    // DbPassword, the FTP entry under the configured user.
    const Ran r =
        inSession("printf 'db-Secret-1\\nftp-Secret-2\\n' | \"$CLI\" set-password --database --ftp; echo \"rc=$?\"; "
                  "echo \"db=$(secret-tool lookup server put_KORVALIS user DbPassword)\"; "
                  "echo \"ftp=$(secret-tool lookup server put_KORVALIS user mario)\"");
    const QStringList lines = r.out.split('\n');
    EXPECT_TRUE(lines.contains("rc=0")) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(lines.contains("db=db-Secret-1")) << r.out.toStdString();
    EXPECT_TRUE(lines.contains("ftp=ftp-Secret-2")) << r.out.toStdString();
    // Exactly two occurrences means the two lookup lines are the only place a secret appears; the
    // program itself printed neither.
    EXPECT_EQ(r.out.count("Secret-"), 2); // only the lookups show them
    EXPECT_FALSE(r.err.contains("Secret-"));
}

TEST_F(CliSetPassword, RefusesPasswordsOnTheCommandLineAndEndedInput)
{
    // The first command stores a known database password and its status is not echoed. A password
    // given as an argument and a call with no option each give 2. A database request whose
    // standard input ends at once gives 1.
    const Ran r = inSession("printf 'db-Before\\n' | \"$CLI\" set-password --database >/dev/null; "
                            "\"$CLI\" set-password --ftp Cmd-Secret-3 </dev/null; echo \"rc=$?\"; "
                            "\"$CLI\" set-password </dev/null; echo \"rc=$?\"; "
                            "\"$CLI\" set-password --database </dev/null; echo \"rc=$?\"; "
                            "echo \"db=$(secret-tool lookup server put_KORVALIS user DbPassword)\"");
    const QStringList lines = r.out.split('\n');
    EXPECT_EQ(lines.count("rc=2"), 2) << r.out.toStdString();
    EXPECT_EQ(lines.count("rc=1"), 1) << r.out.toStdString();
    // The failed request left the stored database password unchanged.
    EXPECT_TRUE(lines.contains("db=db-Before")) << r.out.toStdString(); // left as it was
    EXPECT_FALSE((r.out + r.err).contains("Cmd-Secret-3"));
    EXPECT_TRUE(r.err.contains("l'input standard è finito prima della password del database")) << r.err.toStdString();
}

TEST(CliSetPasswordNoStore, WithoutASessionBusItFailsAtOnceAndSaysWhy)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The bus address points at a socket that does not exist. The program must fail with 1,
    // mention D-Bus and never echo the password it was given.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.remove("DISPLAY");
    const Ran r = run(built("put_KORVALIS-cli"), {"set-password", "--database"}, env, "db-Secret-4\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("archivio protetto delle credenziali non è raggiungibile")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("D-Bus")) << r.err.toStdString();
    EXPECT_FALSE((r.out + r.err).contains("db-Secret-4"));
}

TEST(CliSetPasswordNoStore, OnABusWithoutAnyCredentialServiceItFailsAtOnce)
{
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty())
        GTEST_SKIP() << "dbus-run-session not installed (scripts/test.sh installs it)";
    // A session bus that neither runs nor can start a Secret Service or a wallet.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The configuration lets the bus accept any connection but names no service folders, so no
    // Secret Service or wallet can be started on it.
    writeFile(dir.filePath("bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const Ran r = run(
        "dbus-run-session",
        {"--config-file=" + dir.filePath("bus.conf"), "--", built("put_KORVALIS-cli"), "set-password", "--database"},
        QProcessEnvironment::systemEnvironment(), "db-Secret-5\n");
    // The failure names the Secret Service, and the password read from standard input is never
    // echoed.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Secret Service")) << r.err.toStdString();
    EXPECT_FALSE((r.out + r.err).contains("db-Secret-5"));
}

} // namespace
