// The export over the demo product database (the real engine): the batch command and the window
// produce the same export folder, and every metadata document has the expected bytes.
#include "shell/frm_prep.h"

#include "core/config.h"
#include "db/demo_database.h"
#include "db/program_connection.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "test_paths.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// gtest finds this overload when a QString assertion fails and prints the value as quoted UTF-8
// text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace exportprep;

namespace {

// A selection that ignores its three flags and always answers with 1 Jan 2000 to 31 Dec 2099, the
// same range the batch command gets through --dates, so both runs consider the same documents.
struct Wide : DocumentSelection {
    std::optional<SelectionRanges> choose(bool, bool, bool) override
    {
        SelectionRanges r;
        r.dini = QDate(2000, 1, 1);
        r.dfin = QDate(2099, 12, 31);
        return r;
    }
};

// Every file of a folder with a digest of its bytes.
QMap<QString, QByteArray> folderDigest(const QString& folder)
{
    // Only regular non-hidden files are listed, so hidden staged files never enter the comparison;
    // a file that cannot be opened records a failure and is hashed as empty bytes.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile f(QDir(folder).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        files[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return files;
}

TEST(PrepareOnDemo, BatchCommandAndWindowGiveTheSameExportFolder)
{
    const QString cli = QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"));
    if (!QFile::exists(cli))
        GTEST_SKIP() << "put_KORVALIS-cli is not built";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    db::DemoOptions options;
    options.folder = tmp.filePath("demo");
    options.documents = 120;
    const db::DemoResult demo = db::makeDemo(options);

    // The batch command, from a copy of the program with its configuration beside it.
    const QString bin = tmp.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(cli, bin + "/put_KORVALIS-cli"));
    QFile::setPermissions(bin + "/put_KORVALIS-cli", QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    const QString batchExport = tmp.filePath("batch");
    QDir().mkpath(batchExport);
    // The batch command reads this file from beside its executable; the database path goes on the
    // third line and the export folder on the fourth, both written with CRLF endings.
    QFile cfg(bin + "/put_KORVALIS.CFG");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(("Demo\r\nRoma\r\n" + demo.databasePath + "\r\n" + batchExport + "\r\nlocalhost\r\n/\r\nutente\r\n\r\n")
                  .toUtf8());
    cfg.close();

    QProcess p;
    p.start(bin + "/put_KORVALIS-cli", {"prepare", "--dates", "01/01/2000", "31/12/2099"});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString said = out + QString::fromUtf8(p.readAllStandardError());
    // Empty lines are dropped, so the last element is the final summary line even when the output
    // ends with a newline.
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("prepara: ")) << out.toStdString();
    // The demo leaves rows without a protocol out on purpose: counted, never "con successo".
    EXPECT_TRUE(said.contains("Preparazione file terminata: non tutti i documenti sono stati esportati."))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Documenti senza protocollo (non esportati): ")) << said.toStdString();
    // The demo leaves documents out, so the message from msgFinished must not appear, even though
    // the run itself ends normally.
    EXPECT_FALSE(said.contains(msgFinished()));

    // The window, in this process, on the same database with the same ranges.
    platform::MemoryCredentialStore credentials;
    // The window works on process-wide state (credential store, CfgParams, interaction scope); the
    // configuration is saved here and restored after ClosBase so later tests see the original
    // values.
    platform::setCredentialStore(&credentials);
    const CfgParamsRecord saved = CfgParams();
    const QString windowExport = tmp.filePath("window");
    QDir().mkpath(windowExport);
    CfgParams().PathDatabase = demo.databasePath;
    CfgParams().PathExport = windowExport;
    platform::ScriptedInteraction ui;
    platform::InteractionScope scope(ui);
    OpenBase();
    {
        Wide selection;
        frmPrep w(nullptr, nullptr, &selection);
        w.cmbFlds2->setCurrentIndex(0);
        // More than one archive is needed, and every archive is selected so the window exports
        // what the batch command exports.
        ASSERT_GT(w.nArch(), 1);
        for (ArchExpo& a : w.aArch)
            a.bSelez = true;
        w.cmdPrep_Click();
        EXPECT_EQ(w.lastOutcome(), ExportRun::Outcome::Finished);
        const RunTotals& t = w.lastTotals();
        EXPECT_GT(t.exported, 0);
        // The batch command reports a failure status exactly when something failed, and its own
        // status when documents were only left out for their data.
        const bool failed = t.failed();
        // A run is clean only when nothing failed and nothing was left out; the demo's rows
        // without a protocol make missingProtocol positive, so with no failure the expected exit
        // code is 3.
        const bool clean = !failed && t.missingProtocol == 0 && t.refused == 0;
        EXPECT_EQ(p.exitCode(), failed ? 1 : clean ? 0 : 3);
        // The summary ends with the count and a singular or plural phrase, for example "1
        // documento esportato" or "57 documenti esportati".
        EXPECT_TRUE(lines.last().contains(QStringLiteral("%1 %2")
                                              .arg(t.exported)
                                              .arg(t.exported == 1 ? "documento esportato" : "documenti esportati")))
            << lines.last().toStdString();
    }
    ClosBase();
    CfgParams() = saved;
    platform::setCredentialStore(nullptr);

    const QMap<QString, QByteArray> batch = folderDigest(batchExport), window = folderDigest(windowExport);
    // The name lists are compared first so a missing or extra file shows up readably; the map
    // comparison then also checks every digest.
    EXPECT_EQ(batch.keys(), window.keys());
    EXPECT_TRUE(batch == window);
    int xml = 0;
    for (const QString& name : window.keys()) {
        if (!name.endsWith(".xml"))
            continue;
        ++xml;
        QFile f(QDir(windowExport).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Each metadata document starts with a UTF-8 byte order mark and the root tag, ends with
        // the collegato element and the closing tag, and has exactly 13 CRLF line breaks.
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<DATI_FILE_KORVALIS>\r\n"));
        EXPECT_TRUE(bytes.endsWith("\r\n<collegato>0</collegato>\r\n</DATI_FILE_KORVALIS>"));
        EXPECT_EQ(bytes.count("\r\n"), 13);
        // chopped(4) drops ".xml", so for "ABC.xml" the document must contain
        // "<CDEF_Info_File>ABC".
        EXPECT_TRUE(bytes.contains("<CDEF_Info_File>" + name.chopped(4).toUtf8()));
    }
    EXPECT_GT(xml, 0);
}

TEST(PrepareOnDemo, BadArgumentsAreRefused)
{
    const QString cli = QString::fromStdString(testsupport::builtExecutable("put_KORVALIS-cli"));
    if (!QFile::exists(cli))
        GTEST_SKIP() << "put_KORVALIS-cli is not built";
    // An impossible date, an empty protocol bound, a lone value after --activities and an unknown
    // option; each must end with exit code 2 and some text on standard error.
    const QList<QStringList> cases = {{"prepare", "--dates", "31/02/2024", "01/03/2024"},
                                      {"prepare", "--protocols", "", "9"},
                                      {"prepare", "--activities", "1"},
                                      {"prepare", "--bogus"}};
    for (const QStringList& args : cases) {
        QProcess p;
        p.start(cli, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

} // namespace
