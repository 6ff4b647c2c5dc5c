/*
 * Runs ExportRun end to end against an in-memory database, a scripted user interaction and a
 * scripted range window. The fixture points the program-wide configuration at a temporary export
 * folder and builds archives whose tables live in the memory database and whose files lie under
 * tmp/docs. runExport installs the database opener and the interaction only for the length of one
 * run. Each test then checks the outcome, the files left in the export folder, the messages in
 * order with their icons and titles, the progress counters and the RunTotals copied from the run.
 */
#include "export/export_document.h"
#include "export/export_run.h"

#include "core/config.h"
#include "core/path_map.h"
#include "db/memory_connection.h"
#include "db/run_context.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failures for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace exportprep;
using platform::MsgIcon;

namespace {

// The order matters: addDoc passes row values by position in this order, so the date is third and
// the protocol last.
const QStringList kDocColumns = {QStringLiteral("SYS_RECORD"),   QStringLiteral("SYS_FILENAME"),
                                 QStringLiteral("SYS_DATA"),     QStringLiteral("num_attiva"),
                                 QStringLiteral("num_registro"), QStringLiteral("num_prot")};

// Plays the range window. It counts calls, records which ranges the run asked for (activity,
// register, protocol) and returns the answer the test set; an empty answer means the user
// cancelled.
struct FakeSelection : DocumentSelection {
    std::optional<SelectionRanges> answer;
    int calls = 0;
    bool atti = false, regi = false, prot = false;
    std::optional<SelectionRanges> choose(bool a, bool r, bool p) override
    {
        ++calls;
        atti = a;
        regi = r;
        prot = p;
        return answer;
    }
};

class ExportRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default answer spans 2000 to 2100, so any document dated in between passes the date
        // range. The other ranges keep their SelectionRanges defaults.
        ASSERT_TRUE(tmp.isValid());
        exportDir = tmp.filePath(QStringLiteral("export"));
        ASSERT_TRUE(QDir().mkpath(exportDir));
        // CfgParams is shared by the whole program, so it is saved before changing and restored in
        // TearDown for the next test.
        savedCfg = CfgParams();
        CfgParams().PathExport = exportDir;
        CfgParams().PathDatabase = tmp.filePath(QStringLiteral("korvalis.mdb"));
        platform::setCredentialStore(&credentials);
        SelectionRanges wide;
        wide.dini = QDate(2000, 1, 1);
        wide.dfin = QDate(2100, 1, 1);
        selection.answer = wide;
    }
    void TearDown() override
    {
        // The credential store was set to this fixture's member, which dies with the test, so it
        // is cleared here.
        platform::setCredentialStore(nullptr);
        CfgParams() = savedCfg;
    }

    // A listed archive whose documents lie under tmp/docs/<table>/.
    ArchExpo& addArchive(const QString& table, const QString& codFis = QStringLiteral("ABCDEF12G34H567I"),
                         const QStringList& columns = kDocColumns, bool ticked = true)
    {
        // The table is registered in the memory database with the given columns. Archivio is
        // padded with spaces; the messages checked below show it as "Archivio doc_a". PathDocs
        // ends with a separator and points at tmp/docs/<table>/.
        mem->addTable(table, columns);
        ArchExpo a;
        a.Archivio = QStringLiteral("  Archivio ") + table + QStringLiteral(" ");
        a.Area = QStringLiteral("Area");
        a.CodFis = codFis;
        a.IdTipoDoc = 7;
        a.Anno = 2010;
        a.Tabella = table;
        a.PathDocs = tmp.filePath(QStringLiteral("docs/") + table) + QLatin1Char('/');
        a.bSelez = ticked;
        aArch.push_back(a);
        return aArch.back();
    }
    // A document row; its file is created unless `withFile` is false.
    void addDoc(const QString& table, double record, const db::Value& file, const db::Value& date,
                const db::Value& prot, const db::Value& atti = {}, const db::Value& regi = {}, bool withFile = true)
    {
        // Values go in kDocColumns order; activity and register default to null.
        mem->addRow(table, {record, file, date, atti, regi, prot});
        if (withFile && !file.isNull()) {
            // Files are grouped 500 records per subfolder, named by record / 500 in eight
            // zero-padded digits: 1234 goes to 00000002, 500 and 600 to 00000001, 3 to 00000000.
            // The name is trimmed, so " scan.tif " is stored as scan.tif.
            const QString folder = tmp.filePath(
                QStringLiteral("docs/%1/%2").arg(table).arg(qint64(record) / 500, 8, 10, QLatin1Char('0')));
            QDir().mkpath(folder);
            QFile f(folder + QLatin1Char('/') + file.toText().trimmed());
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("document " + QByteArray::number(record) + " of " + table.toUtf8());
        }
    }

    ExportRun::Outcome runExport()
    {
        // Both scopes end with this call, so each run opens whatever mem holds at that moment.
        // Tests that replace mem get a fresh database.
        db::DatabaseOpenerScope opener(db::MemoryConnection::opener(mem));
        platform::InteractionScope scope(ui);
        db::RunContext context = db::programRunContext();
        context.pathMap = pathMap;
        context.batch = batch;
        ExportRun exportRun(context, aArch, selection);
        const ExportRun::Outcome outcome = exportRun.run();
        // Totals are copied while exportRun still exists, for checks after the call.
        totals = exportRun.totals();
        return outcome;
    }

    // Sorted by name, so expectations list files alphabetically.
    QStringList exported() const { return QDir(exportDir).entryList(QDir::Files, QDir::Name); }
    QByteArray read(const QString& name) const
    {
        QFile f(QDir(exportDir).filePath(name));
        // A missing file reads as empty bytes instead of failing the test.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& m : ui.messages)
            texts << m.text;
        return texts;
    }

    QTemporaryDir tmp;
    QString exportDir;
    CfgParamsRecord savedCfg;
    platform::MemoryCredentialStore credentials;
    std::shared_ptr<db::MemoryDatabase> mem = std::make_shared<db::MemoryDatabase>();
    platform::ScriptedInteraction ui;
    FakeSelection selection;
    ArchList aArch;
    RunTotals totals;
    core::PathMappings pathMap;
    bool batch = false;
};

TEST_F(ExportRunTest, WorkedExampleGivesTheDocumentAndItsMetadata)
{
    addArchive(QStringLiteral("doc_a"));
    // Record 1234 with a padded file name and a time of day. The xml must match metadataBytes
    // built from the three-letter owner and the date alone.
    addDoc(QStringLiteral("doc_a"), 1234, " scan.tif ", QDateTime(QDate(2010, 3, 5), QTime(9, 30)), 345, 1, 2);

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(exported(), (QStringList{"ABC0072010000001234.tif", "ABC0072010000001234.xml"}));
    EXPECT_EQ(read("ABC0072010000001234.tif"), QByteArray("document 1234 of doc_a"));
    DocumentMetadata d;
    d.ownerCode = "ABC";
    d.docType = 7;
    d.year = 2010;
    d.exportName = "ABC0072010000001234";
    d.extension = ".tif";
    d.acquired = QDate(2010, 3, 5);
    d.activity = 1;
    d.registerNo = 2;
    d.protocol = 345;
    EXPECT_EQ(read("ABC0072010000001234.xml"), metadataBytes(d));
    ASSERT_EQ(ui.messages.size(), 1);
    // Nothing left out: the success text, then the count.
    EXPECT_EQ(ui.messages[0].text, msgFinished() + "\r\n\r\nDocumenti esportati: 1");
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Esportazione Documenti"));
    EXPECT_EQ(totals.exported, 1);
    EXPECT_EQ(mem->openConnections, 0) << "DbSess closed at the end";
    // Progress: all rows of the archive handled.
    EXPECT_EQ(ui.waitShows, 1);
    EXPECT_EQ(ui.waitCloses, 1);
    EXPECT_EQ(ui.waitMessages, QStringList{msgInProgress()});
    EXPECT_EQ(ui.lastDone, 1);
    EXPECT_EQ(ui.lastTotal, 1);
}

TEST_F(ExportRunTest, MissingExportFolderStopsBeforeTheDatabase)
{
    addArchive(QStringLiteral("doc_a"));
    // An empty setting and a folder that does not exist both stop the run before the database is
    // opened or the range window asked.
    for (const QString& folder : {QString(), tmp.filePath(QStringLiteral("nowhere"))}) {
        ui.messages.clear();
        CfgParams().PathExport = folder;
        EXPECT_EQ(runExport(), ExportRun::Outcome::NoExportFolder);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].text,
                  QStringLiteral("La cartella per l'esportazione dei file non esiste o non è definita."));
        EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
    }
    EXPECT_EQ(mem->opens, 0);
    EXPECT_EQ(selection.calls, 0);
}

// A document whose copy fails gets no metadata document (the transfer would upload it alone
// forever), and the closing message says what was not exported.
TEST_F(ExportRunTest, RowMessagesInOrderAndFailedCopyGetsNoMetadata)
{
    addArchive(QStringLiteral("doc_a"));
    const QDateTime in(QDate(2010, 3, 5), QTime(0, 0));
    const QDateTime out(QDate(1990, 1, 1), QTime(0, 0));
    // Rows are reported in table order. Record 1 is reported for its missing protocol even though
    // its date is out of range, and protocol 0 counts as missing, like null.
    addDoc("doc_a", 1, "a.tif", out, db::Value());     // null protocol, out of range: message
    addDoc("doc_a", 2, "b.tif", in, 0);                // protocol 0: message
    addDoc("doc_a", 3, "c.pdf", in, 7, {}, {}, false); // file missing: copy message, no xml
    addDoc("doc_a", 4, db::Value(), in, 8);            // no file name: skipped silently
    addDoc("doc_a", 500, "d.tif", in, 9);              // exported, group 00000001

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    // Record 3 belongs to group 00000000, so the message gives that full path, the record and the
    // file name, and the cause.
    const QString missing = tmp.filePath("docs/doc_a/00000000/c.pdf");
    ASSERT_EQ(ui.messages.size(), 4);
    const QStringList expected = {msgMissingProtocol(), msgMissingProtocol(),
                                  "ERRORE COPIANDO IL FILE: " + missing +
                                      "\r\nSYS_RECORD = 3\r\nSYS_FILENAME = c.pdf\r\nCausa: il file non esiste",
                                  msgFinishedWithFailures(totals, QDir::toNativeSeparators(exportDir))};
    EXPECT_EQ(messageTexts(), expected);
    EXPECT_EQ(msgMissingProtocol(),
              QStringLiteral("ATTENZIONE!!!\r\nProtocollo mancante.\r\n\r\nIl documento non sarà esportato"));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Critical);
    // In an interactive run a copy failure has no icon and its own title; the unattended test
    // shows the other case.
    EXPECT_EQ(ui.messages[2].icon, MsgIcon::None);
    EXPECT_EQ(ui.messages[2].title, QStringLiteral("put_KORVALIS"));
    EXPECT_EQ(ui.messages[3].text, QStringLiteral("Preparazione file terminata con errori.\r\n\r\n"
                                                  "Documenti esportati: 1\r\nDocumenti non esportati: 1\r\n"
                                                  "- copia del documento non riuscita: 1\r\n"
                                                  "Documenti senza protocollo (non esportati): 2"));
    EXPECT_EQ(ui.messages[3].icon, MsgIcon::Exclamation);
    EXPECT_EQ(exported(), (QStringList{"ABC0072010000000500.tif", "ABC0072010000000500.xml"}));
    EXPECT_EQ(totals.missingProtocol, 2);
    EXPECT_EQ(totals.copyFailures, 1);
    EXPECT_EQ(totals.exported, 1);
    EXPECT_TRUE(totals.failed());
    // All five rows count toward progress, including the skipped and the reported ones.
    EXPECT_EQ(ui.lastDone, 5);
    EXPECT_EQ(ui.lastTotal, 5);
}

// The progress total comes from the engine, not from a second pass over the table; it counts
// the rows read, so the bar ends full even when the ranges leave most rows out.
TEST_F(ExportRunTest, EachDocumentTableIsReadOnceAndTheBarEndsFull)
{
    addArchive(QStringLiteral("doc_a"));
    // Owner "BBB" keeps doc_b's export names apart from doc_a's.
    addArchive(QStringLiteral("doc_b"), QStringLiteral("BBB")); // export names of its own
    for (int i = 1; i <= 7; ++i)
        addDoc("doc_a", i, QStringLiteral("a%1.tif").arg(i), QDate(i <= 2 ? 2010 : 1990, 1, 1), i);
    addDoc("doc_b", 1, "b.tif", QDate(2010, 1, 1), 1);
    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(mem->queries.count(QStringLiteral("SELECT * FROM [doc_a]")), 1) << mem->queries.join(" | ").toStdString();
    EXPECT_EQ(mem->queries.count(QStringLiteral("SELECT * FROM [doc_b]")), 1);
    EXPECT_EQ(totals.exported, 3);
    // The bar shows the last archive read: doc_b's single row at 1 of 1.
    EXPECT_EQ(ui.lastDone, 1);
    EXPECT_EQ(ui.lastTotal, 1);

    // The first archive alone: seven rows read, two exported, the bar at 7 of 7.
    aArch[1].bSelez = false;
    aArch[0].bSelez = true;
    mem->queries.clear();
    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(mem->queries.count(QStringLiteral("SELECT * FROM [doc_a]")), 1);
    EXPECT_EQ(ui.lastDone, 7);
    EXPECT_EQ(ui.lastTotal, 7);
}

// A value the metadata document cannot hold refuses the document before anything is written.
TEST_F(ExportRunTest, ControlCharactersRefuseTheDocument)
{
    // The owner code contains U+0001, and doc_b's first file name contains a tab, which lands in
    // its extension ".t\tf". Both are refused, and each message shows the character as "?" and
    // names its code.
    addArchive("doc_a", QStringLiteral("A\x01"
                                       "C"));
    addArchive("doc_b", QStringLiteral("BBB"));
    addDoc("doc_a", 1, "a.tif", QDate(2010, 1, 1), 1);
    addDoc("doc_b", 1, QStringLiteral("b.t\tf"), QDate(2010, 1, 1), 1);
    addDoc("doc_b", 2, "ok.pdf", QDate(2010, 1, 1), 2);

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    ASSERT_EQ(ui.messages.size(), 3);
    EXPECT_EQ(ui.messages[0].text, msgBadMetadata(1, "codice fiscale \"A?C\" (carattere U+0001)"));
    EXPECT_EQ(ui.messages[1].text, msgBadMetadata(1, "estensione del file \".t?f\" (carattere U+0009)"));
    // The closing message counts both refusals.
    EXPECT_TRUE(ui.messages[2].text.contains("rifiutati (nomi o valori non validi): 2"));
    EXPECT_EQ(exported(), (QStringList{"BBB0072010000000002.pdf", "BBB0072010000000002.xml"}));
    EXPECT_EQ(totals.refusedDocuments, 2);
}

TEST_F(ExportRunTest, TableWithoutProtocolColumnLeavesTheRun)
{
    // doc_a has no num_prot column. It is reported once, unticked and left out, while doc_b runs
    // on; totals.archives counts only the archive that ran.
    addArchive("doc_a", "ABC", {"SYS_RECORD", "SYS_FILENAME", "SYS_DATA", "num_attiva", "num_registro"});
    addArchive("doc_b");
    addDoc("doc_b", 1, "x.tif", QDate(2010, 1, 1), 5, 3, 3);

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("ATTENZIONE!!!\r\nNella tabella Archivio doc_a\r\nmanca il "
                                                  "campo 'protocollo'.\r\n\r\nLa tabella non verrà esportata."));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(aArch[0].bSelez);
    // The dropped archive's flags stay set for the run: one archive left, both ranges apply.
    EXPECT_TRUE(selection.atti);
    EXPECT_TRUE(selection.regi);
    EXPECT_TRUE(selection.prot);
    EXPECT_EQ(totals.archives, 1);
    EXPECT_EQ(totals.exported, 1);
}

TEST_F(ExportRunTest, NothingLeftToExport)
{
    // Nothing ticked: no connection at all.
    addArchive("doc_a", "ABC", kDocColumns, false);
    EXPECT_EQ(runExport(), ExportRun::Outcome::NothingToExport);
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Devi selezionare almeno un archivio!")});
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(mem->opens, 0);

    // Every ticked archive lacks num_prot: the connection opened for them is closed again.
    ui.messages.clear();
    // doc_a is still unticked, so doc_b is the only ticked archive, and it lacks num_prot.
    addArchive("doc_b", "ABC", {"SYS_RECORD", "SYS_FILENAME", "SYS_DATA"});
    EXPECT_EQ(runExport(), ExportRun::Outcome::NothingToExport);
    EXPECT_EQ(messageTexts(), (QStringList{msgMissingProtColumn("Archivio doc_b"), msgNoArchive()}));
    // Exactly one connection is opened and then closed, and the range window is never asked.
    EXPECT_EQ(mem->opens, 1);
    EXPECT_EQ(mem->openConnections, 0);
    EXPECT_EQ(selection.calls, 0);
}

TEST_F(ExportRunTest, CancelKeepsTheTicksAndWritesNothing)
{
    addArchive("doc_a");
    addArchive("doc_b", "ABC", kDocColumns, false);
    addDoc("doc_a", 1, "x.tif", QDate(2010, 1, 1), 5);
    // With no answer the window counts as cancelled. The ticks stay as they were, including
    // doc_b's unticked state, nothing is written and the connection is closed.
    selection.answer.reset();

    EXPECT_EQ(runExport(), ExportRun::Outcome::Cancelled);
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Elaborazione interrotta.")});
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(aArch[0].bSelez);
    EXPECT_FALSE(aArch[1].bSelez);
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_EQ(mem->openConnections, 0);
}

// Which rows pass the ranges, for one or two ticked archives and the tables' number columns.
TEST_F(ExportRunTest, RangesDependOnTheArchivesTicked)
{
    struct Case {
        const char* what;
        bool twoArchives;
        bool withRegister;
        bool expectAtti, expectRegi;
        QStringList expected; // records of doc_a exported
    } cases[] = {
        {"one archive with both columns: activity and register ranges apply", false, true, true, true, {"1", "2"}},
        {"one archive without num_registro (only NUM_REGISTRO): no activity range either",
         false,
         false,
         true,
         false,
         {"1", "2", "3", "4"}},
        {"two archives: no activity or register range", true, true, false, false, {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh database, archive list and export folder for each case, so no rows or files
        // carry over; runExport opens whichever mem is current.
        mem = std::make_shared<db::MemoryDatabase>();
        aArch.clear();
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // A table whose register column has another name has no num_registro.
        QStringList columns = kDocColumns;
        if (!c.withRegister)
            columns[4] = "num_registro_vecchio";
        addArchive("doc_a", "AAA", columns);
        if (c.twoArchives)
            addArchive("doc_b", "BBB");
        const QDate day(2010, 1, 1);
        // Bounds belong to the range: activity 2..3, register 4..5.
        addDoc("doc_a", 1, "a.tif", day, 10, 2, 4);
        addDoc("doc_a", 2, "a.tif", day, 11, 3, 5);
        addDoc("doc_a", 3, "a.tif", day, 12, 4, 5);
        addDoc("doc_a", 4, "a.tif", day, 13, 2, 6);
        SelectionRanges r = *selection.answer;
        r.aini = 2, r.afin = 3, r.rini = 4, r.rfin = 5;
        selection.answer = r;

        EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
        EXPECT_EQ(selection.atti, c.expectAtti);
        EXPECT_EQ(selection.regi, c.expectRegi);
        EXPECT_TRUE(selection.prot);
        QStringList records;
        for (const QString& f : exported())
            if (f.startsWith("AAA") && f.endsWith(".tif"))
                records << QString::number(f.mid(10, 9).toInt());
        EXPECT_EQ(records, c.expected);
    }
}

TEST_F(ExportRunTest, ProtocolAndDateRanges)
{
    addArchive("doc_a");
    const QDate today = QDate::currentDate();
    // Dates are compared by day: the time of day is ignored and a null date counts as today. The
    // protocol bounds 5 and 9 are both inclusive.
    addDoc("doc_a", 1, "a.tif", QDateTime(today, QTime(10, 0)), 5);              // today 10:00: in
    addDoc("doc_a", 2, "a.tif", QDateTime(today, QTime(23, 59, 59)), 5);         // last moment of today: in
    addDoc("doc_a", 3, "a.tif", QDateTime(today.addDays(-1), QTime(23, 59)), 5); // yesterday: out
    addDoc("doc_a", 4, "a.tif", db::Value(), 5);                                 // null date = today: in
    addDoc("doc_a", 5, "a.tif", QDateTime(today.addDays(1), QTime(0, 0)), 5);    // tomorrow: out
    addDoc("doc_a", 6, "a.tif", today, 4);                                       // protocol below: out
    addDoc("doc_a", 7, "a.tif", today, 9);                                       // protocol bound: in
    SelectionRanges r; // the window's defaults, both dates today
    r.dini = r.dfin = today;
    r.pini = 5;
    r.pfin = 9;
    selection.answer = r;

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    QStringList records;
    for (const QString& f : exported())
        if (f.endsWith(".tif"))
            records << QString::number(f.mid(10, 9).toInt());
    EXPECT_EQ(records, (QStringList{"1", "2", "4", "7"}));
    // Record 4's null date is written into its metadata as today in dd/MM/yyyy.
    EXPECT_TRUE(read("ABC0072010000000004.xml").contains("<CDEF_Info_Data>" + today.toString("dd/MM/yyyy").toUtf8()));
}

TEST_F(ExportRunTest, DefaultProtocolRangeLetsEveryPositiveNumberThrough)
{
    addArchive("doc_a");
    // SetUp's answer sets only dates. The default protocol range passes 1 and 2147483647 but not
    // -5, so four files remain: tif and xml for records 1 and 2.
    addDoc("doc_a", 1, "a.tif", QDate(2010, 1, 1), 1);
    addDoc("doc_a", 2, "a.tif", QDate(2010, 1, 1), 2147483647);
    addDoc("doc_a", 3, "a.tif", QDate(2010, 1, 1), -5);
    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(exported().size(), 4);
    EXPECT_TRUE(read("ABC0072010000000002.xml").contains("<prot>2147483647</prot>"));
}

// Two archives giving one export name in the same run: the first keeps it, the later one is
// reported instead of silently replacing it; a file from an earlier run is replaced.
TEST_F(ExportRunTest, SameExportNameInOneRunKeepsTheFirst)
{
    // Only the first three characters of the owner code are used, so both archives produce
    // XYZ0072010000000009.
    addArchive("doc_a", "XYZ1");
    addArchive("doc_b", "XYZ2");
    addDoc("doc_a", 9, "a.tif", QDate(2010, 1, 1), 1);
    addDoc("doc_b", 9, "b.tif", QDate(2010, 1, 2), 2);
    // The stale file is longer than the new content; the exact match below shows it is replaced
    // whole, not overwritten in place.
    QFile stale(QDir(exportDir).filePath("XYZ0072010000000009.tif"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older export of the same name that is longer than the new one");
    stale.close();

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(exported(), (QStringList{"XYZ0072010000000009.tif", "XYZ0072010000000009.xml"}));
    EXPECT_EQ(read("XYZ0072010000000009.tif"), QByteArray("document 9 of doc_a"));
    EXPECT_TRUE(read("XYZ0072010000000009.xml").contains("<prot>1</prot>"));
    EXPECT_EQ(totals.archives, 2);
    EXPECT_EQ(totals.exported, 1);
    EXPECT_EQ(totals.nameTaken, 1);
    ASSERT_EQ(ui.messages.size(), 2);
    // The message names the later archive and record, the taken file name, and the archive and
    // record that got it first.
    EXPECT_EQ(ui.messages[0].text,
              msgNameTaken(aArch[1].Archivio, 9, "XYZ0072010000000009.tif", "archivio Archivio doc_a, SYS_RECORD = 9"));
}

TEST_F(ExportRunTest, NamesThatWouldLeaveTheirFoldersAreRefused)
{
    // Owner "../x" gives the target "../0072010000000001.tif" and "B\\C" gives one with a
    // backslash, so both are refused. In doc_c, source names that climb out of the document folder
    // are refused before any copy, and record 2 is exported.
    addArchive("doc_a", "../x");
    addArchive("doc_b", "B\\C");
    addArchive("doc_c", "CCC");
    addDoc("doc_a", 1, "a.tif", QDate(2010, 1, 1), 1);
    addDoc("doc_b", 1, "a.tif", QDate(2010, 1, 1), 1);
    addDoc("doc_c", 1, "../../doc_a/00000000/a.tif", QDate(2010, 1, 1), 1, {}, {}, false);
    addDoc("doc_c", 2, "ok.tif", QDate(2010, 1, 1), 1);
    addDoc("doc_c", 3, "b.x/../../y", QDate(2010, 1, 1), 1, {}, {}, false);

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(messageTexts(),
              (QStringList{msgUnsafeTarget("../0072010000000001.tif"), msgUnsafeTarget("B\\C0072010000000001.tif"),
                           msgUnsafeSource("../../doc_a/00000000/a.tif"), msgUnsafeSource("b.x/../../y"),
                           msgFinishedWithFailures(totals, QDir::toNativeSeparators(exportDir))}));
    EXPECT_EQ(exported(), (QStringList{"CCC0072010000000002.tif", "CCC0072010000000002.xml"}));
    // Nothing may land in tmp, the export folder's parent, which a "../" target would reach.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("0072010000000001.tif")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("0072010000000001.xml")));
    EXPECT_EQ(totals.refused, 4);
}

TEST_F(ExportRunTest, TableThatCannotBeReadGoesToTheErrorReport)
{
    addArchive("doc_a");
    // The table does not exist, so reading it raises the error report with Abort/Retry/Ignore.
    // Ignore unticks that archive, counts one error, and the run goes on with doc_b.
    aArch[0].Tabella = "missing_table";
    addArchive("doc_b");
    addDoc("doc_b", 1, "a.tif", QDate(2010, 1, 1), 1);
    ui.answer(platform::MsgAnswer::Ignore);

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_TRUE(ui.messages[0].text.contains("nel modulo: frmPrep,"));
    EXPECT_FALSE(aArch[0].bSelez);
    EXPECT_EQ(totals.errors, 1);
    EXPECT_EQ(totals.exported, 1);
}

// The catalogue as Windows writes it: drive and network folders reached through their mapped
// local folders (a folder kept in another case found as it is on disk), local folders as they are,
// and an unmapped folder said once for its archive, which leaves the run.
TEST_F(ExportRunTest, WindowsFoldersAreReadThroughTheMapping)
{
    const QDate day(2010, 1, 1);
    addArchive("doc_a", "AAA");
    addArchive("doc_b", "BBB");
    addArchive("doc_c", "CCC");
    addArchive("doc_d", "DDD");
    for (const char* t : {"doc_a", "doc_b", "doc_c", "doc_d"}) {
        addDoc(t, 1, "one.tif", day, 1);
        addDoc(t, 600, "two.pdf", day, 2);
    }
    // The file on disk is Two.PDF; the catalogue says two.pdf.
    ASSERT_TRUE(
        QFile::rename(tmp.filePath("docs/doc_a/00000001/two.pdf"), tmp.filePath("docs/doc_a/00000001/Two.PDF")));
    // K:\KORVALIS maps to tmp, so DOCS\DOC_A resolves to the lower-case docs/doc_a as it is on
    // disk. The network prefix is mapped as SERVER while the catalogue writes server.
    aArch[0].PathDocs = "K:\\KORVALIS\\DOCS\\DOC_A\\";
    aArch[1].PathDocs = "\\\\server\\korvalis\\doc_b\\";
    // doc_c keeps its local folder.
    aArch[3].PathDocs = "Q:\\Altrove\\doc_d\\";
    pathMap = {{"K:\\KORVALIS", tmp.path()}, {"\\\\SERVER\\KORVALIS", tmp.filePath("docs")}};

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(exported(),
              (QStringList{"AAA0072010000000001.tif", "AAA0072010000000001.xml", "AAA0072010000000600.pdf",
                           "AAA0072010000000600.xml", "BBB0072010000000001.tif", "BBB0072010000000001.xml",
                           "BBB0072010000000600.pdf", "BBB0072010000000600.xml", "CCC0072010000000001.tif",
                           "CCC0072010000000001.xml", "CCC0072010000000600.pdf", "CCC0072010000000600.xml"}));
    // The file renamed to Two.PDF is still found; the exported name takes ".pdf" from the
    // catalogue.
    EXPECT_EQ(read("AAA0072010000000600.pdf"), QByteArray("document 600 of doc_a"));
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0].text, msgUnmappedArchive(aArch[3].Archivio, "Q:\\Altrove\\doc_d\\"));
    EXPECT_TRUE(ui.messages[0].text.contains("percorso Q:\\Altrove\\doc_d\\ non mappato: aggiungere la "
                                             "corrispondenza in Configurazione"));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Critical);
    EXPECT_EQ(ui.messages[1].text, msgFinishedWithFailures(totals, QDir::toNativeSeparators(exportDir)));
    // Six, from two documents in each of the three archives that ran.
    EXPECT_EQ(totals.exported, 6);
    EXPECT_EQ(totals.unmapped, 1);
    EXPECT_EQ(totals.copyFailures, 0);
    EXPECT_TRUE(totals.failed());
    EXPECT_FALSE(aArch[3].bSelez);
}

// One run writes each export name once: archives of the same owner, type and year that both
// number their rows from 1 do not replace each other's files; files of an earlier run are replaced.
TEST_F(ExportRunTest, AnExportNameIsWrittenOncePerRun)
{
    const QDate day(2010, 1, 1);
    for (const char* t : {"doc_a", "doc_b", "doc_c"}) {
        // Owner "ABCDEF" becomes "ABC" in all three archives, so records 1 and 2 give the same
        // names in each.
        addArchive(t, "ABCDEF");
        addDoc(t, 1, "one.tif", day, 1);
        addDoc(t, 2, "two.tif", day, 2);
    }
    addDoc("doc_c", 3, "three.tif", day, 3);
    QFile earlier(QDir(exportDir).filePath("ABC0072010000000003.tif"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("from yesterday");
    earlier.close();

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(exported(),
              (QStringList{"ABC0072010000000001.tif", "ABC0072010000000001.xml", "ABC0072010000000002.tif",
                           "ABC0072010000000002.xml", "ABC0072010000000003.tif", "ABC0072010000000003.xml"}));
    EXPECT_EQ(read("ABC0072010000000001.tif"), QByteArray("document 1 of doc_a"));
    EXPECT_EQ(read("ABC0072010000000002.tif"), QByteArray("document 2 of doc_a"));
    EXPECT_EQ(read("ABC0072010000000003.tif"), QByteArray("document 3 of doc_c"));
    EXPECT_EQ(totals.exported, 3);
    // Records 1 and 2 of doc_b and of doc_c are the four collisions. doc_c's record 3 is new and
    // replaces the earlier file.
    EXPECT_EQ(totals.nameTaken, 4);
    // Each exported document leaves exactly its file and its metadata, nothing more.
    EXPECT_EQ(int(exported().size()), 2 * totals.exported);
    ASSERT_EQ(ui.messages.size(), 5);
    EXPECT_EQ(ui.messages[0].text,
              msgNameTaken(aArch[1].Archivio, 1, "ABC0072010000000001.tif", "archivio Archivio doc_a, SYS_RECORD = 1"));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(ui.messages[4].text.contains("nome di esportazione era già usato: 4"));
}

// Column names are matched as the engine matches them, without regard to case.
TEST_F(ExportRunTest, NumberColumnsMatchWithoutRegardToCase)
{
    // Column names in mixed case. The row is added by position in that order, and an empty
    // document file is created in group 00000000.
    addArchive("doc_a", "ABC", {"sys_record", "Sys_FileName", "SYS_DATA", "NUM_ATTIVA", "Num_Registro", "NUM_PROT"});
    mem->addRow("doc_a", {1.0, "a.tif", QDate(2010, 1, 1), 3, 4, 9});
    QDir().mkpath(tmp.filePath("docs/doc_a/00000000"));
    QFile f(tmp.filePath("docs/doc_a/00000000/a.tif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    // bProt is set once NUM_PROT is found, and the run asks for all three ranges.
    EXPECT_TRUE(aArch[0].bProt);
    EXPECT_TRUE(selection.atti && selection.regi && selection.prot);
    EXPECT_EQ(totals.exported, 1);
    EXPECT_EQ(messageTexts(), QStringList{msgFinished() + "\r\n\r\nDocumenti esportati: 1"});
}

// Unattended, a document that could not be copied is an error, so a quiet console still says it.
TEST_F(ExportRunTest, UnattendedCopyFailuresAreErrors)
{
    addArchive("doc_a");
    // No file is created, so the copy fails in an unattended run.
    addDoc("doc_a", 3, "c.pdf", QDate(2010, 1, 1), 7, {}, {}, false);
    batch = true;
    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    ASSERT_GE(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith("ERRORE COPIANDO IL FILE: "));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Critical);
}

// A date before 30/12/1899 with a time of day is read as the engine keeps it; a row whose value
// cannot be read is named in the report.
TEST_F(ExportRunTest, EarlyDatesAreReadAndABadRowIsNamed)
{
    addArchive("doc_a");
    addDoc("doc_a", 1, "a.tif", QDateTime(QDate(100, 1, 1), QTime(6, 0)), 1); // kept as -657434.25
    addDoc("doc_a", 2, "b.tif", QDate(2010, 1, 1), 2);
    addDoc("doc_a", 5, "c.tif", "non è una data", 3);
    // Ignore answers the error report for record 5's unreadable date, so the run finishes.
    ui.answer(platform::MsgAnswer::Ignore);
    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    // The year-100 row lies outside 2000 to 2100 and is not exported, but it is read without
    // error. Only record 5 causes an error.
    EXPECT_EQ(exported(), (QStringList{"ABC0072010000000002.tif", "ABC0072010000000002.xml"}));
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_TRUE(ui.messages[0].text.contains("Archivio doc_a, SYS_RECORD = 5")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(totals.errors, 1);

    // With the range reaching back to year 100, that row is exported with its day.
    ui.messages.clear();
    // Drops record 5, the last row added, so the second run has no unreadable row.
    mem->table("doc_a")->rows.removeLast();
    SelectionRanges r = *selection.answer;
    r.dini = QDate(100, 1, 1);
    selection.answer = r;
    EXPECT_EQ(runExport(), ExportRun::Outcome::Finished);
    EXPECT_EQ(totals.exported, 2);
    // Both rows export and only the closing message is shown.
    EXPECT_EQ(messageTexts(), QStringList{msgFinished() + "\r\n\r\nDocumenti esportati: 2"});
}

} // namespace
