#pragma once
// The export run started by "&Prepara": checks the export folder and the ticked archives'
// document tables, asks for the ranges, then copies every chosen document into the export folder
// under its export name with its metadata document beside it. It reaches the user only through
// the interaction seam and the selection it is given, so the window and the batch command share it.
#include "db/run_context.h"
#include "export/arch_expo.h"
#include "export/copy_workers.h"
#include "export/selection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace db {
class Connection;
class Recordset;
} // namespace db
namespace platform {
class Interaction;
class StagingFolder;
} // namespace platform
namespace core {
class DocumentLocator;
}

namespace exportprep {

// Texts the run shows (CR LF line ends).
QString msgNoExportFolder();
QString msgMissingProtColumn(const QString& archivio);
QString msgNoArchive();
QString msgCancelled();
QString msgMissingProtocol();
// `cause`: why the document could not be read (missing, no permission, a read error), on a
// line of its own.
QString msgCopyFailed(const QString& source, double record, const QString& fileName, const QString& cause = QString());
QString msgFinished();
QString msgUnsafeTarget(const QString& target);
QString msgUnsafeSource(const QString& fileName);
// The wait window's text while an archive is exported.
QString msgInProgress();
// A copy whose target could not be written: the copy-failure text with the cause ("Disco pieno").
QString msgTargetFailed(const QString& source, double record, const QString& fileName, const QString& target,
                        const QString& cause);
// A metadata document that could not be written (the document is not exported either).
QString msgMetadataFailed(const QString& target, const QString& cause);
// A document refused because a value cannot be written into its metadata document.
QString msgBadMetadata(double record, const QString& problem);
// An archive whose folder is a Windows path under no mapping: it leaves the run.
QString msgUnmappedArchive(const QString& archivio, const QString& path);
// A document whose export name another document of this run already took: it is not exported.
QString msgNameTaken(const QString& archivio, double record, const QString& name, const QString& takenBy);
// Unattended, the rows of one archive without a protocol number, in one line: how many and the
// SYS_RECORD of the first ones.
QString msgMissingProtocolSummary(const QString& archivio, int count, const QList<double>& firstRecords);

// What a run did, for the batch command's summary.
struct RunTotals {
    int archives = 0;         // archives exported (EspoArch run)
    int exported = 0;         // documents copied with their metadata document
    int copyFailures = 0;     // copies that failed (no metadata document is written for them)
    int metadataFailures = 0; // metadata documents that could not be written (nor their document)
    int missingProtocol = 0;  // rows without a protocol number
    int refused = 0;          // archives left out (no num_prot), rows with unsafe names or values
    int refusedDocuments = 0; // of those, the rows (documents not exported)
    int errors = 0;           // failures reported through the error report
    int unmapped = 0;         // archives left out: their folder is a Windows path under no mapping
    int nameTaken = 0;        // documents not exported: their export name was already written by this run
    bool diskFull = false;    // the export folder's disk filled up: the run stopped there
    int syncError = 0;        // errno of the closing sync; 0 when the files are on disk

    // Something the run was asked to export is not there, or may not be on disk.
    bool failed() const
    {
        return copyFailures > 0 || metadataFailures > 0 || refusedDocuments > 0 || errors > 0 || diskFull ||
               syncError != 0 || unmapped > 0 || nameTaken > 0;
    }
    QStringList skipped; // archives left out, each with the reason
};

// The closing message of a run in which something failed: what was exported, what was not and why.
QString msgFinishedWithFailures(const RunTotals& totals, const QString& exportFolder);
// The closing message of a run in which nothing failed: the success text when nothing was left
// out, otherwise that some documents were not exported; then the counts (exported, without
// protocol, archives left out with their reasons).
QString msgFinishedSummary(const RunTotals& totals);
// Nothing failed, yet documents or archives were left out for their data (no protocol number, no
// protocol column): the run is done, but not everything was exported.
bool leftSomethingOut(const RunTotals& totals);

class ExportRun {
public:
    enum class Outcome { NoExportFolder, NothingToExport, Cancelled, Stopped, Finished };

    // aArch: the export window's records (listed archive n is aArch[n - 1]).
    ExportRun(db::RunContext context, ArchList& aArch, DocumentSelection& selection,
              QString caption = QStringLiteral("Esportazione Documenti"));
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    // The whole run; the caller reloads its list when it returns Finished.
    Outcome run();

    // Exports the documents of listed archive n (1-based).
    void EspoArch(int n);
    // Closes DbSess when it was opened.
    void ChiuBase();

    const RunTotals& totals() const { return totals_; }
    const SelectionRanges& ranges() const { return ranges_; }
    bool activityFlag() const { return flagAtti_; }
    bool registerFlag() const { return flagRegi_; }
    bool protocolFlag() const { return flagProt_; }

private:
    bool openSession();
    bool examineArchive(ArchExpo& arch);
    // Makes the archive's folder local; false (said once) when it is a Windows path under no mapping.
    bool mapFolder(ArchExpo& arch);
    void exportRow(const ArchExpo& arch, const db::Recordset& rs);
    // A message, after the documents handed over before it have been reported.
    void show(const QString& text, int icon, const QString& title);
    // A message at once (the reports of finished documents).
    void tell(const QString& text, int icon, const QString& title);
    // Reports the finished documents, waiting up to `wait` for the next one.
    void collect(std::chrono::milliseconds wait);
    // Waits for every document handed over and reports it.
    void settle();
    void report(CopyResult& r);

    template <class Step>
    bool guarded(const QString& routine, const QString& query, Step&& step);

    db::RunContext context_;
    platform::Interaction& ui_;
    ArchList& aArch_;
    DocumentSelection& selection_;
    QString caption_;
    QString exportFolder_;
    std::unique_ptr<db::Connection> DbSess_;
    bool sessOpened_ = false;
    qint16 nSelez_ = 0;
    bool flagAtti_ = false, flagRegi_ = false, flagProt_ = false;
    SelectionRanges ranges_;
    RunTotals totals_;
    // Unattended: rows of the current archive without a protocol number (the first few kept).
    int missingHere_ = 0;
    QList<double> missingRecords_;
    // Export names written by this run (letter case ignored), with the document that took each.
    QHash<QString, QString> written_;
    // Per run: the export folder's open handle, and where documents are (the path mappings, and
    // the listings of document folders read to find names stored in another case).
    std::unique_ptr<platform::StagingFolder> staging_;
    std::unique_ptr<core::DocumentLocator> locator_;
    // The copy workers of the run, and the export names of the documents handed to them and not
    // reported yet.
    std::unique_ptr<CopyWorkers> workers_;
    QSet<QString> inFlight_;
};

} // namespace exportprep
