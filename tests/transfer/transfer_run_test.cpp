// The transfer run: listing, the client runs against a real FTP server, the moves into
// TRASFERITI and every message of the run.
#include "ftp_server.h"
#include "test_paths.h"

#include "core/app_paths.h"
#include "platform/scripted_interaction.h"
#include "transfer/process_runner.h"
#include "transfer/transfer_run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::AskedMessage;
using platform::MsgButtons;
using platform::MsgIcon;
using platform::ScriptedInteraction;
using testsupport::FtpServer;
using transfer::Outcome;
using transfer::TransferRun;

namespace {

// Creates the parent folders first, so names such as "TRASFERITI/A.tif" can be written into a
// folder that does not exist yet. The ASSERT inside this void helper only leaves the helper, so
// the calling test goes on and fails later on its own checks.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// A file that cannot be opened yields the marker "<missing>" rather than an empty array. An absent
// file therefore never compares equal to an empty one, and a failed check prints a readable value.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lists only regular files, hidden ones included, sorted by name. The TRASFERITI folder never
// shows up in a listing of the export folder unless it is a plain file.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// An export folder in a temporary place, with the configuration pointing at it.
class ExportFolder {
public:
    // The path ends with "/" so that operator/, trasferiti() and add() can join names by plain
    // concatenation. Everything lives under the temporary directory, which goes away with the
    // object.
    ExportFolder()
    {
        path_ = dir_.path() + QStringLiteral("/Export/");
        QDir().mkpath(path_);
    }
    const QString& path() const { return path_; }
    // Adds no separator of its own and relies on the trailing "/" of path_.
    QString operator/(const QString& name) const { return path_ + name; }
    // Only builds the path and does not create the folder, so tests can check that a failed run
    // never created it.
    QString trasferiti() const { return path_ + QStringLiteral("TRASFERITI/"); }
    // Each file holds its own name in UTF-8. Its size is the length of its name, which the log
    // check relies on, and readFile tells which copy of a file ended up where.
    void add(const QStringList& names)
    {
        for (const QString& n : names)
            writeFile(path_ + n, n.toUtf8());
    }

private:
    // Declared before path_ and used in the constructor body, so the temporary directory exists
    // before path_ is built from it.
    QTemporaryDir dir_;
    QString path_;
};

// The program's context on this configuration (the installed interaction answers).
core::RunContext contextFor(CfgParamsRecord config)
{
    // Every other field of the context comes from the program's own context, including the
    // installed interaction. Only the configuration is replaced.
    core::RunContext context = core::programRunContext();
    context.config = std::move(config);
    return context;
}

// Without a server, a fixed address and user and an empty password are used. The tests that pass
// no server either never start the client or give the run a FakeClient.
CfgParamsRecord configFor(const QString& exportPath, const FtpServer* server = nullptr)
{
    CfgParamsRecord c;
    c.PathExport = exportPath;
    c.ServerRemoto = server ? server->address() : QStringLiteral("127.0.0.1:1");
    // Sends to the remote root. The TransferRunFtp fixture overrides this with a folder for each
    // test.
    c.PathRemoto = QStringLiteral("/");
    c.NomeUtente = server ? server->user() : QStringLiteral("tavi");
    c.Password = server ? server->password() : QString();
    return c;
}

// Keeps only the texts, so a whole sequence of messages can be compared in a single EXPECT_EQ.
QStringList texts(const QList<AskedMessage>& messages)
{
    QStringList out;
    for (const AskedMessage& m : messages)
        out << m.text;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Listing and moving, without any client run.

TEST(ElenFile, PairsDocumentsWithTheirCompanionAndDropsImportOk)
{
    // Only A.tif, B.pdf, E.tar.gz, F.XML and I.doc have an exact "<name up to last dot>.xml"
    // beside them. G.pdf only has G.XML, and J.tif is a folder.
    ExportFolder ex;
    ex.add({"A.tif", "A.xml",        // a pair
            "B.pdf", "B.xml",        // another pair
            "C.xml",                 // an XML alone is never a document
            "D.tif",                 // no companion
            "E.tar.gz", "E.tar.xml", // companion from the last "."
            "F.XML", "F.xml",        // ".XML" is not ".xml": a document with companion F.xml
            "G.pdf", "G.XML",        // companion looked up with its exact name
            "NODOT", "NODOT.xml",    // no "." at all: nothing to pair
            ".H.tif", ".H.xml",      // hidden files are not listed
            "I.doc", "I.xml"});      // any type of document
    // A folder named like a document, with a matching XML, must still not be listed.
    QDir().mkpath(ex / "J.tif");     // a folder is not a document
    writeFile(ex / "J.xml", "j");
    writeFile(ex / "import_ok", "x");
    QFile::setPermissions(ex / "import_ok", QFileDevice::ReadOwner);

    TransferRun run(contextFor(configFor(ex.path())));
    run.ElenFile();
    QStringList listed = run.ListFile();
    // The order of ListFile is not part of what is checked here, so the list is sorted first.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"A.tif", "B.pdf", "E.tar.gz", "F.XML", "I.doc"}));
    EXPECT_EQ(run.NumFile(), 5);
    EXPECT_FALSE(QFileInfo::exists(ex / "import_ok"));
}

TEST(SposFile, MovesEachDocumentThenItsCompanionAndReplacesSameNamedFiles)
{
    ExportFolder ex;
    ex.add({"A.tif", "A.xml", "B.pdf", "B.xml", "C.tif"});
    writeFile(ex.trasferiti() + "A.tif", "older copy");
    TransferRun run(contextFor(configFor(ex.path())));
    run.ElenFile();
    run.SposFile();

    // Each document is moved and then its companion. C.tif has no companion, so it is never moved
    // and stays in the export folder.
    EXPECT_EQ(run.moved(), QStringList({"A.tif", "A.xml", "B.pdf", "B.xml"}));
    EXPECT_TRUE(run.notMoved().isEmpty());
    EXPECT_EQ(filesIn(ex.path()), QStringList({"C.tif"}));
    EXPECT_EQ(filesIn(ex.trasferiti()), QStringList({"A.tif", "A.xml", "B.pdf", "B.xml"}));
    EXPECT_EQ(readFile(ex.trasferiti() + "A.tif"), QByteArray("A.tif"));
}

// A pair is never split: when one of its files cannot go, neither does the other, and the pair
// is listed again by the next run.
TEST(SposFile, ReadOnlyTargetIsNotForcedAndThePairStaysTogether)
{
    ExportFolder ex;
    // C.pdf and C.tif share one companion, C.xml. Blocking C.xml has to keep both documents back.
    ex.add({"A.tif", "A.xml", "B.tif", "B.xml", "C.xml", "C.pdf", "C.tif"});
    writeFile(ex.trasferiti() + "A.tif", "protected");
    // A read-only A.tif in TRASFERITI is not replaced. A.tif stays in the export folder and takes
    // A.xml back with it.
    QFile::setPermissions(ex.trasferiti() + "A.tif", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    writeFile(ex.trasferiti() + "C.xml", "protected");
    QFile::setPermissions(ex.trasferiti() + "C.xml", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    TransferRun run(contextFor(configFor(ex.path())));
    run.ElenFile();
    run.SposFile();

    EXPECT_EQ(run.notMoved(), QStringList({"A.tif", "A.xml", "C.pdf", "C.tif", "C.xml"}));
    EXPECT_EQ(readFile(ex / "A.tif"), QByteArray("A.tif"));
    EXPECT_EQ(readFile(ex.trasferiti() + "A.tif"), QByteArray("protected"));
    EXPECT_EQ(filesIn(ex.path()), QStringList({"A.tif", "A.xml", "C.pdf", "C.tif", "C.xml"}));
    // TRASFERITI still holds the protected A.tif and C.xml unchanged, next to the B pair that did
    // move.
    EXPECT_EQ(filesIn(ex.trasferiti()), QStringList({"A.tif", "B.tif", "B.xml", "C.xml"}));
    // A second listing finds the documents that stayed, each with its companion, so the next run
    // can send them again.
    run.ElenFile();
    EXPECT_EQ(run.ListFile(), QStringList({"A.tif", "C.pdf", "C.tif"}));
}

// The XML cannot follow its document (gone since the listing): the document comes back.
TEST(SposFile, DocumentComesBackWhenItsXmlCannotMove)
{
    ExportFolder ex;
    ex.add({"A.tif", "A.xml", "B.tif", "B.xml"});
    TransferRun run(contextFor(configFor(ex.path())));
    run.ElenFile();
    // The companion disappears after the listing, so the move of A.xml fails after the document
    // was handled. A.tif has to end up back in the export folder.
    ASSERT_TRUE(QFile::remove(ex / "A.xml"));
    run.SposFile();

    // A.xml counts as not moved even though it no longer exists. split() stays empty because no
    // pair is left half in TRASFERITI.
    EXPECT_EQ(run.notMoved(), QStringList({"A.tif", "A.xml"}));
    EXPECT_TRUE(run.split().isEmpty());
    EXPECT_EQ(filesIn(ex.path()), QStringList({"A.tif"}));
    EXPECT_EQ(filesIn(ex.trasferiti()), QStringList({"B.tif", "B.xml"}));
}

TEST(SposFile, TrasferitiThatCannotBeCreatedKeepsEveryFile)
{
    ExportFolder ex;
    ex.add({"A.tif", "A.xml"});
    // A regular file named TRASFERITI stands where the folder should be created, so no move can
    // take place.
    writeFile(ex / "TRASFERITI", "a file in the way");
    TransferRun run(contextFor(configFor(ex.path())));
    run.ElenFile();
    run.SposFile();
    EXPECT_EQ(run.notMoved(), QStringList({"A.tif", "A.xml"}));
    // The pair stays, and so does the blocking file itself.
    EXPECT_EQ(filesIn(ex.path()), QStringList({"A.tif", "A.xml", "TRASFERITI"}));
}

TEST(SposFile, MoreDocumentsThanA16BitCountHolds)
{
    ExportFolder ex;
    // 32768 + 5 = 32773 documents, more than the 32767 that a signed 16-bit count can hold.
    constexpr int kDocuments = 32768 + 5;
    for (int i = 0; i < kDocuments; ++i) {
        // Six zero-padded digits keep the names distinct and in number order, for example
        // "D000042.". The base ends with the dot, so only the extension is appended.
        const QString base = ex / QStringLiteral("D%1.").arg(i, 6, 10, QLatin1Char('0'));
        // Opening a temporary QFile for writing creates an empty file, which is closed when the
        // temporary is destroyed.
        QFile(base + "tif").open(QIODevice::WriteOnly);
        QFile(base + "xml").open(QIODevice::WriteOnly);
    }
    TransferRun run(contextFor(configFor(ex.path())));
    run.ElenFile();
    EXPECT_EQ(run.NumFile(), kDocuments);
    run.SposFile();
    EXPECT_TRUE(run.notMoved().isEmpty());
    // Each document moves together with its companion: 2 × 32773 = 65546 files.
    EXPECT_EQ(run.moved().size(), 2 * kDocuments);
    EXPECT_EQ(QDir(ex.path()).entryList(QDir::Files).size(), 0);
}

TEST(TransferRunCommandLine, KeepsThePasswordOffTheLineAndEncodesTheAddress)
{
    CfgParamsRecord c = configFor("/data/export/");
    c.NomeUtente = QStringLiteral("us@er:x/y");
    c.Password = QStringLiteral("pa ss@\"word");
    c.ServerRemoto = QStringLiteral("ftp.example.com");
    c.PathRemoto = QStringLiteral("/in box/");
    TransferRun run(contextFor(c));
    // The password never appears on the line. The export path is quoted around the "*.tif"
    // pattern, and the upload goes into put_korvalis under the remote path, with its blank encoded
    // as %20.
    EXPECT_EQ(run.clientCommandLine("tif"),
              "coreftp -s -O -u \"/data/export/*.tif\" ftp://us%40er%3Ax%2Fy@ftp.example.com/in%20box/put_korvalis");
    // The password reaches the client only through this environment entry, blanks, "@" and quotes
    // included.
    EXPECT_EQ(run.clientEnvironment(), QStringList({"COREFTP_PASSWORD=pa ss@\"word"}));
    // coreftp, -s, -O, -u, the quoted pattern and the URL make six parts. The quoted pattern stays
    // a single part.
    EXPECT_EQ(splitCommandLine(run.clientCommandLine("pdf")).size(), 6);

    // With an empty password the variable is still set, with an empty value.
    c.Password.clear();
    // An export path without a closing "/" gets one before the pattern, so the line comes out the
    // same as with the "/".
    c.PathExport = QStringLiteral("/data/export"); // chosen through the folder dialog
    EXPECT_EQ(TransferRun(contextFor(c)).clientCommandLine("xml"),
              "coreftp -s -O -u \"/data/export/*.xml\" ftp://us%40er%3Ax%2Fy@ftp.example.com/in%20box/put_korvalis");
    EXPECT_EQ(TransferRun(contextFor(c)).clientEnvironment(), QStringList({"COREFTP_PASSWORD="}));
}

// ---------------------------------------------------------------------------------------------
// Runs with a stand-in client: the run's reaction to what the runner reports.

struct FakeClient {
    // Result per extension; anything not listed ends with status 0.
    QMap<QString, transfer::ClientResult> results;
    // The extensions of the calls in the order the run made them, so tests can check which steps
    // ran.
    QStringList extensions;
    transfer::ClientResult operator()(const transfer::ClientCall& call)
    {
        const QString ext = call.commandLine.section("*.", 1).left(3);
        extensions << ext;
        // The default result is the one that lets a step succeed, as the Done outcome in
        // GivesItsTimeLimitToTheRunner shows.
        return results.value(ext, transfer::ClientResult{0, 0, {}});
    }
};

TEST(TransferRun, MissingExportFolderChangesNothing)
{
    // Both an empty path and a path that does not exist must stop the run before anything else
    // happens.
    for (const QString& path : {QString(), QStringLiteral("/nonexistent/korvalis/export/")}) {
        // The scope installs the scripted interaction for this loop pass only, so each path sees
        // its own messages.
        ScriptedInteraction seam;
        platform::InteractionScope scope(seam);
        TransferRun run(contextFor(configFor(path)));
        bool running = false;
        // The callback must never fire: the run stops before it counts as running.
        run.setOnRunning([&] { running = true; });
        EXPECT_EQ(run.run(), Outcome::FolderMissing);
        ASSERT_EQ(seam.messages.size(), 1);
        EXPECT_EQ(seam.messages[0].text, "La cartella per l'esportazione dei file non esiste o non è definita.");
        EXPECT_EQ(seam.messages[0].icon, MsgIcon::Information);
        EXPECT_EQ(seam.messages[0].title, "Esportazione Documenti");
        EXPECT_FALSE(running);
        // No wait window is shown for a missing folder.
        EXPECT_EQ(seam.waitShows, 0);
    }
}

TEST(TransferRun, OnlyXmlFilesMeansNothingToTransferAndNoClientRun)
{
    ExportFolder ex;
    // XML files alone are never documents, so there is nothing to send.
    ex.add({"A.xml", "B.xml", "import_ok"});
    ScriptedInteraction seam;
    platform::InteractionScope scope(seam);
    FakeClient client;
    TransferRun run(contextFor(configFor(ex.path())));
    run.setClientRunner(std::ref(client));
    EXPECT_EQ(run.run(), Outcome::NothingToTransfer);
    EXPECT_TRUE(client.extensions.isEmpty());
    EXPECT_EQ(texts(seam.messages), QStringList({"Nessun file da trasferire."}));
    EXPECT_EQ(seam.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(seam.messages[0].title, "Esportazione Documenti");
    EXPECT_EQ(seam.waitShows, 0);
    // The XML files stay, but import_ok is gone even though no client ran.
    EXPECT_EQ(filesIn(ex.path()), QStringList({"A.xml", "B.xml"}));
}

TEST(TransferRun, FailingClientStopsTheRunAndMovesNothing)
{
    // Only the PDF step gets a result of its own. The TIF step takes FakeClient's default and
    // succeeds, so each failure happens in the second step.
    const struct {
        const char* name;
        transfer::ClientResult pdf;
        Outcome outcome;
        QString message;
        MsgIcon icon;
    } cases[] = {
        {"client cannot be started",
         {-1, -1, "program not found: coreftp"},
         Outcome::ClientFailed,
         "Si è verificato un errore durante il trasferimento",
         MsgIcon::Critical},
        {"client ran and failed",
         {0, 1, {}},
         Outcome::ClientFailed,
         "Si è verificato un errore durante il trasferimento",
         MsgIcon::Critical},
        {"time limit passed",
         {258, -1, {}},
         Outcome::ClientTimedOut,
         "E' stato superato il tempo previsto per il trasferimento dei files.",
         MsgIcon::Exclamation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFolder ex;
        ex.add({"A.tif", "A.xml", "B.pdf", "B.xml", "import_ok"});
        ScriptedInteraction seam;
        platform::InteractionScope scope(seam);
        FakeClient client;
        client.results["pdf"] = c.pdf;
        TransferRun run(contextFor(configFor(ex.path())));
        run.setClientRunner(std::ref(client));
        EXPECT_EQ(run.run(), c.outcome);
        // The run stops at the PDF step, so the XML step is never reached.
        EXPECT_EQ(client.extensions, QStringList({"tif", "pdf"})); // XML never sent
        ASSERT_EQ(seam.messages.size(), 1);
        EXPECT_TRUE(seam.messages[0].text.startsWith(c.message)) << seam.messages[0].text.toStdString();
        // Only a client failure carries the reason and the note that no file was moved. A timeout
        // has its own message.
        if (c.outcome == Outcome::ClientFailed) {
            // The reason, and what to do.
            EXPECT_TRUE(seam.messages[0].text.contains("Motivo: ")) << seam.messages[0].text.toStdString();
            EXPECT_TRUE(seam.messages[0].text.contains("Nessun file è stato spostato"));
            EXPECT_FALSE(run.failureReason().isEmpty());
        }
        EXPECT_EQ(seam.messages[0].icon, c.icon);
        EXPECT_EQ(seam.messages[0].title, "Esportazione Documenti");
        // The wait window is hidden again before the failure message is shown.
        EXPECT_FALSE(seam.waitVisible);
        // Every document and XML stays in the export folder, and import_ok is removed as in every
        // listing.
        EXPECT_EQ(filesIn(ex.path()), QStringList({"A.tif", "A.xml", "B.pdf", "B.xml"}));
        // A failed run never creates TRASFERITI.
        EXPECT_FALSE(QFileInfo::exists(ex.trasferiti()));
        // All three cases leave a failure detail, the timeout included.
        EXPECT_FALSE(run.failureDetail().isEmpty());
    }
}

TEST(TransferRun, GivesItsTimeLimitToTheRunner)
{
    ExportFolder ex;
    ex.add({"A.tif", "A.xml"});
    ScriptedInteraction seam;
    platform::InteractionScope scope(seam);
    FakeClient client;
    TransferRun run(contextFor(configFor(ex.path())));
    run.setClientRunner(std::ref(client));
    EXPECT_EQ(run.run(), Outcome::Done);
    // Two calls, TIF and XML: without a PDF file the PDF step is skipped.
    ASSERT_EQ(run.clientCalls().size(), 2);
    // The limit, window style and working folder passed here are the values a fresh run gives the
    // runner.
    EXPECT_EQ(run.clientCalls()[0].timeLimit, -1);
    EXPECT_EQ(run.clientCalls()[0].windowStyle, 1);
    EXPECT_EQ(run.clientCalls()[0].workFolder, ex.path());
    run.setTimeLimit(60000);
    // The first run moved the pair into TRASFERITI, so it is written again for the second run.
    ex.add({"A.tif", "A.xml"});
    EXPECT_EQ(run.run(), Outcome::Done);
    // Index 0 is the first call of the latest run: clientCalls holds only the calls of the latest
    // run.
    EXPECT_EQ(run.clientCalls()[0].timeLimit, 60000);
}

// ---------------------------------------------------------------------------------------------
// Runs with the real client against a real server.

class TransferRunFtp : public ::testing::Test {
protected:
    // A single server serves the whole suite, created once. Its password holds "@", ":", "/", a
    // blank and quotes, so every test also covers the encoding.
    static void SetUpTestSuite() { server_ = new FtpServer(QStringLiteral("tavi"), QStringLiteral("p@ss:w/rd \"x\"")); }
    static void TearDownTestSuite()
    {
        // Runs after the last test of the suite. The pointer is cleared so nothing can use the
        // deleted server.
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp leaves the test body unrun. scope_ then stays empty, and TearDown's
        // reset does nothing.
        KORVALIS_REQUIRE_FTP(*server_);
        // The client is built next to the program, at the top of the build folder.
        setProgramFolderForTesting(QString::fromUtf8(KORVALIS_BINARY_DIR));
        // The real client has to be built and executable next to the program. Otherwise the test
        // fails here instead of with a client error.
        ASSERT_TRUE(QFileInfo(QString::fromStdString(testsupport::builtExecutable("coreftp"))).isExecutable());
        // Held in a pointer so the scope is created only after the checks above, and released in
        // TearDown.
        scope_ = std::make_unique<platform::InteractionScope>(seam_);
    }
    void TearDown() override
    {
        // The interaction scope is released before the program folder is cleared, the reverse of
        // the order set up in SetUp.
        scope_.reset();
        setProgramFolderForTesting(QString());
    }
    // Each test sends into its own remote folder, so tests sharing the server stay apart.
    static QString remotePath()
    {
        // For example "/UploadsTifPdfXmlAndMovesThePairs/". Test names are unique within the
        // suite, so no two tests share a remote folder.
        return QStringLiteral("/%1/").arg(
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    CfgParamsRecord cfg(const QString& exportPath) const
    {
        CfgParamsRecord c = configFor(exportPath, server_);
        c.PathRemoto = remotePath();
        return c;
    }
    // The place on the server's disk where the client's uploads for this test land, under
    // put_korvalis.
    QString remote() const { return server_->root() + remotePath() + QStringLiteral("put_korvalis/"); }

    static FtpServer* server_;
    ScriptedInteraction seam_;
    std::unique_ptr<platform::InteractionScope> scope_;
};

FtpServer* TransferRunFtp::server_ = nullptr;

TEST_F(TransferRunFtp, UploadsTifPdfXmlAndMovesThePairs)
{
    ExportFolder ex;
    // Eight files are sent: three TIF (including LONELY.tif and SCAN0001.TIF), one PDF and four
    // XML. OTHER.doc is not sent.
    ex.add({"ABC0072010000001234.tif", "ABC0072010000001234.xml", "ABC0072010000001235.pdf", "ABC0072010000001235.xml",
            "SCAN0001.TIF", "SCAN0001.xml", // upper-case type: still a TIF
            "LONELY.tif",                   // no companion: sent, stays
            "OTHER.doc", "OTHER.xml",       // other type: not sent, moved
            "import_ok"});
    // Points the state folder at a temporary place, so the transfer log is written here and read
    // back.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    TransferRun run(contextFor(cfg(ex.path())));
    EXPECT_EQ(run.run(), Outcome::Done) << run.failureDetail().toStdString();

    // The record: one line per file sent, with its time, local name, remote path, size, result.
    const QString log = state.path() + "/put_KORVALIS/trasferimenti.log";
    EXPECT_EQ(transfer::transferLogPath(), log);
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    // One line for each sent file: 3 + 1 + 4 = 8.
    ASSERT_EQ(lines.size(), 8) << readFile(log).toStdString();
    for (const QString& line : lines) {
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        EXPECT_TRUE(QDateTime::fromString(f[0], Qt::ISODate).isValid()) << line.toStdString();
        const QString name = QFileInfo(f[1]).fileName();
        EXPECT_EQ(f[1], ex.path() + name);
        EXPECT_EQ(f[2], remotePath() + "put_korvalis/" + name);
        // add() writes each file's name as its content, so the size is the length of the name.
        EXPECT_EQ(f[3], QString::number(name.size())); // each file holds its own name
        EXPECT_EQ(f[4], "inviato");
    }
    EXPECT_EQ(run.sent().size(), 8);
    // Restored before the remaining checks, so later runs and tests use the usual state folder.
    qunsetenv("XDG_STATE_HOME");

    EXPECT_EQ(filesIn(remote()),
              QStringList({"ABC0072010000001234.tif", "ABC0072010000001234.xml", "ABC0072010000001235.pdf",
                           "ABC0072010000001235.xml", "LONELY.tif", "OTHER.xml", "SCAN0001.TIF", "SCAN0001.xml"}));
    // LONELY.tif was sent but has no companion, so it is not moved.
    EXPECT_EQ(filesIn(ex.path()), QStringList({"LONELY.tif"}));
    // OTHER.doc is moved with its XML even though no step sent it.
    EXPECT_EQ(filesIn(ex.trasferiti()),
              QStringList({"ABC0072010000001234.tif", "ABC0072010000001234.xml", "ABC0072010000001235.pdf",
                           "ABC0072010000001235.xml", "OTHER.doc", "OTHER.xml", "SCAN0001.TIF", "SCAN0001.xml"}));
    // An empty first text, then one text for each step that ran, then the text for moving into
    // TRASFERITI.
    EXPECT_EQ(seam_.waitMessages,
              QStringList({"", "Trasferimento file TIF in corso...", "Trasferimento file PDF in corso...",
                           "Trasferimento file XML in corso...", "Spostamento files nella cartella 'TRASFERITI' ..."}));
    EXPECT_FALSE(seam_.waitVisible);
    ASSERT_EQ(seam_.messages.size(), 1);
    EXPECT_TRUE(seam_.messages[0].text.startsWith("Trasferimento file terminato\n\nFile inviati: 8 ("))
        << seam_.messages[0].text.toStdString();
    EXPECT_TRUE(seam_.messages[0].text.contains("File spostati in 'TRASFERITI': 8"));
    EXPECT_TRUE(seam_.messages[0].text.contains(log));
    EXPECT_EQ(seam_.messages[0].icon, MsgIcon::None);
    EXPECT_EQ(seam_.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(seam_.messages[0].title, "put_KORVALIS");
    // No call carries any part of the password on its command line.
    for (const transfer::ClientCall& call : run.clientCalls())
        EXPECT_FALSE(call.commandLine.contains("p@ss")) << call.commandLine.toStdString();

    // The TIF without companion goes again with the next run.
    ex.add({"N.pdf", "N.xml"});
    EXPECT_EQ(run.run(), Outcome::Done);
    // LONELY.tif is still there, so the TIF step runs again, together with the PDF and XML steps.
    ASSERT_EQ(run.clientCalls().size(), 3);
    EXPECT_TRUE(run.clientCalls()[0].commandLine.contains("*.tif"));
}

TEST_F(TransferRunFtp, PdfOnlySkipsTheTifStepAndWorksWithoutClosingSeparator)
{
    ExportFolder ex;
    ex.add({"P1.pdf", "P1.xml", "P2.pdf", "P2.xml"});
    QString folder = ex.path();
    folder.chop(1);
    TransferRun run(contextFor(cfg(folder)));
    EXPECT_EQ(run.run(), Outcome::Done) << run.failureDetail().toStdString();
    ASSERT_EQ(run.clientCalls().size(), 2);
    EXPECT_TRUE(run.clientCalls()[0].commandLine.contains("\"" + ex.path() + "*.pdf\""));
    EXPECT_TRUE(run.clientCalls()[1].commandLine.contains("*.xml"));
    // Index 0 is the empty first text, and the TIF step never appears.
    EXPECT_EQ(seam_.waitMessages.mid(1, 2),
              QStringList({"Trasferimento file PDF in corso...", "Trasferimento file XML in corso..."}));
    EXPECT_TRUE(filesIn(ex.path()).isEmpty());
    EXPECT_EQ(filesIn(ex.trasferiti()), QStringList({"P1.pdf", "P1.xml", "P2.pdf", "P2.xml"}));
    EXPECT_EQ(readFile(remote() + "P2.pdf"), QByteArray("P2.pdf"));
}

TEST_F(TransferRunFtp, RemotePathWithoutClosingSeparatorGetsOne)
{
    ExportFolder ex;
    ex.add({"J.pdf", "J.xml"});
    CfgParamsRecord c = cfg(ex.path());
    c.PathRemoto = remotePath();
    // The run must supply the "/" before put_korvalis, or the files would land elsewhere.
    c.PathRemoto.chop(1); // "/Name", as a user types it
    TransferRun run(contextFor(c));
    EXPECT_EQ(run.run(), Outcome::Done) << run.failureDetail().toStdString();
    EXPECT_EQ(filesIn(remote()), QStringList({"J.pdf", "J.xml"}));
}

TEST_F(TransferRunFtp, UserNameWithAtSignReachesTheRightServer)
{
    // The server's password already holds "@", ":", "/", a blank and quotes; the user is plain
    // on this server, so a user with "@" is checked against a second server.
    FtpServer other(QStringLiteral("mario@rossi"), QStringLiteral("a:b@c"));
    // This second server may be unavailable even when the shared one is not, so it is checked on
    // its own.
    KORVALIS_REQUIRE_FTP(other);
    ExportFolder ex;
    ex.add({"U.tif", "U.xml"});
    TransferRun run(contextFor(configFor(ex.path(), &other)));
    EXPECT_EQ(run.run(), Outcome::Done) << run.failureDetail().toStdString();
    // configFor leaves the remote path at "/", so the files land directly under this server's
    // put_korvalis.
    EXPECT_EQ(filesIn(other.root() + "/put_korvalis"), QStringList({"U.tif", "U.xml"}));
}

// The reason reaches the user in Italian with the address as it is: the password, one letter or a
// real one, is never in the text, and no masking shows where its letters fell. The same goes for
// the transfer log, whose place the message names.
TEST_F(TransferRunFtp, WrongPasswordOrServerDownMovesNothing)
{
    struct Case {
        const char* name;
        QString password;
        bool serverDown;
    } cases[] = {
        {"one-letter password refused", QStringLiteral("p"), false},
        {"real password refused", QStringLiteral("Tr4sf#Korv-2026"), false},
        {"one-letter password, server down", QStringLiteral("p"), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ExportFolder ex;
        ex.add({"W.tif", "W.xml", "import_ok"});
        QTemporaryDir state;
        // A fresh state folder for each case, so each log holds only that case's lines.
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        ScriptedInteraction seam;
        platform::InteractionScope scope(seam);
        CfgParamsRecord c = cfg(ex.path());
        c.Password = k.password;
        if (k.serverDown)
            c.ServerRemoto = QStringLiteral("127.0.0.1:%1").arg(testsupport::closedPort());
        TransferRun run(contextFor(c));
        EXPECT_EQ(run.run(), Outcome::ClientFailed);
        qunsetenv("XDG_STATE_HOME");
        ASSERT_EQ(seam.messages.size(), 1);
        // The client's reason and what to do, in the box the user sees.
        const QString text = seam.messages[0].text;
        // The reason names the first file sent, W.tif, and the remote address exactly as
        // configured.
        EXPECT_TRUE(
            text.startsWith("Si è verificato un errore durante il trasferimento.\n\nMotivo: W.tif: non inviato a " +
                            c.ServerRemoto + remotePath() + "put_korvalis: "))
            << text.toStdString();
        if (k.serverDown) {
            EXPECT_TRUE(text.contains("la connessione al server non è riuscita")) << text.toStdString();
            EXPECT_TRUE(text.contains("non risponde")) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains("il server ha rifiutato l'accesso")) << text.toStdString();
            EXPECT_TRUE(text.contains("set-password --ftp")) << text.toStdString();
        }
        // Not a single "*" may appear, so no masking shows the length or the place of the
        // password.
        EXPECT_FALSE(text.contains(u'*')) << text.toStdString();
        // A one-letter password would match ordinary letters of the text, so only longer passwords
        // are looked for.
        if (k.password.size() > 1) {
            EXPECT_FALSE(text.contains(k.password)) << text.toStdString();
        }
        const QString logPath = state.path() + "/put_KORVALIS/trasferimenti.log";
        EXPECT_TRUE(text.endsWith("Registro dei trasferimenti: " + logPath)) << text.toStdString();
        const QString log = QString::fromUtf8(readFile(logPath));
        EXPECT_TRUE(
            log.contains("non inviato: W.tif: non inviato a " + c.ServerRemoto + remotePath() + "put_korvalis: "))
            << log.toStdString();
        EXPECT_FALSE(log.contains(u'*')) << log.toStdString();
        if (k.password.size() > 1) {
            EXPECT_FALSE(log.contains(k.password)) << log.toStdString();
        }
        // The TIF step already fails, so no further step runs.
        EXPECT_EQ(run.clientCalls().size(), 1);
        EXPECT_FALSE(seam.waitVisible);
        EXPECT_EQ(filesIn(ex.path()), QStringList({"W.tif", "W.xml"}));
        EXPECT_FALSE(QFileInfo::exists(ex.trasferiti()));
    }
}

TEST_F(TransferRunFtp, ClientThatCannotBeStartedDuringThePdfStep)
{
    ExportFolder ex;
    ex.add({"T.tif", "T.xml", "P.pdf", "P.xml"});
    TransferRun run(contextFor(cfg(ex.path())));
    // Wraps the real runner and changes only the call made for the PDF step.
    run.setClientRunner([](const transfer::ClientCall& call) {
        transfer::ClientCall changed = call;
        if (call.commandLine.contains("*.pdf"))
            changed.commandLine.replace(0, 7, "coreftp-missing");
        return transfer::runClientWithEsegAtte(changed);
    });
    EXPECT_EQ(run.run(), Outcome::ClientFailed);
    ASSERT_EQ(seam_.messages.size(), 1);
    EXPECT_TRUE(seam_.messages[0].text.startsWith("Si è verificato un errore durante il trasferimento.\n\nMotivo: "));
    EXPECT_TRUE(seam_.messages[0].text.contains("coreftp-missing")) << seam_.messages[0].text.toStdString();
    // T.tif was sent by the TIF step before the PDF step failed.
    EXPECT_TRUE(seam_.messages[0].text.contains("File inviati prima dell'errore: 1"));
    EXPECT_TRUE(run.failureDetail().contains("coreftp-missing")) << run.failureDetail().toStdString();
    EXPECT_EQ(filesIn(remote()), QStringList({"T.tif"}));
    // Nothing moves after a failure, not even T.tif, which the server already has.
    EXPECT_EQ(filesIn(ex.path()), QStringList({"P.pdf", "P.xml", "T.tif", "T.xml"}));
}

TEST_F(TransferRunFtp, ReadOnlyFileInTrasferitiIsReportedAtTheEnd)
{
    ExportFolder ex;
    ex.add({"R.tif", "R.xml", "S.tif", "S.xml"});
    writeFile(ex.trasferiti() + "R.tif", "kept");
    // The owner can only read this file, so R.tif cannot replace it.
    QFile::setPermissions(ex.trasferiti() + "R.tif", QFileDevice::ReadOwner);
    TransferRun run(contextFor(cfg(ex.path())));
    // The upload itself succeeds, but the blocked pair makes the outcome DoneNotAllMoved.
    EXPECT_EQ(run.run(), Outcome::DoneNotAllMoved);
    ASSERT_EQ(seam_.messages.size(), 1);
    EXPECT_TRUE(seam_.messages[0].text.startsWith("Trasferimento file terminato"));
    // Each file left behind appears on its own line of the final message, R.xml included.
    EXPECT_TRUE(seam_.messages[0].text.contains("\nR.tif")) << seam_.messages[0].text.toStdString();
    EXPECT_EQ(seam_.messages[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(seam_.messages[0].title, "put_KORVALIS");
    EXPECT_TRUE(seam_.messages[0].text.contains("\nR.xml")) << seam_.messages[0].text.toStdString();
    EXPECT_EQ(filesIn(ex.path()), QStringList({"R.tif", "R.xml"}));
    EXPECT_EQ(readFile(ex.trasferiti() + "R.tif"), QByteArray("kept"));
    // succeeded() does not count this outcome as a success.
    EXPECT_FALSE(transfer::succeeded(Outcome::DoneNotAllMoved));
}

} // namespace
