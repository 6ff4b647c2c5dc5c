#pragma once
// The transfer run: lists the prepared documents of the export folder, uploads them with the
// command-line FTP client (TIF, then PDF, then XML) and moves what was sent into TRASFERITI.
// A plain class behind the interaction seam, so the window, the tests and the batch command
// drive the same code.
#include "core/config.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {
class Interaction;
}

namespace transfer {

// Window caption (title of the run's messages) and the program title (of its completion).
QString windowCaption();
QString programTitle();

// The run's user texts.
namespace text {
inline const QString folderMissing =
    QStringLiteral("La cartella per l'esportazione dei file non esiste o non è definita.");
inline const QString nothingToTransfer = QStringLiteral("Nessun file da trasferire.");
inline const QString transferError = QStringLiteral("Si è verificato un errore durante il trasferimento");
inline const QString transferTimeout =
    QStringLiteral("E' stato superato il tempo previsto per il trasferimento dei files.");
inline const QString transferDone = QStringLiteral("Trasferimento file terminato");
inline const QString notMovedHead =
    QStringLiteral("Non è stato possibile spostare nella cartella 'TRASFERITI' i file seguenti:");
inline const QString moving = QStringLiteral("Spostamento files nella cartella 'TRASFERITI' ...");
QString uploading(const QString& type); // "Trasferimento file TIF in corso..."
// Why an encrypted connection was refused, from the client's exit status (empty for others).
QString tlsRefusal(int exitStatus, const QString& host, const QString& caFile);
// A document that reached TRASFERITI and could not be put back when its XML failed to follow.
QString leftWithoutCompanion(const QString& name);
} // namespace text

// Name of the subfolder that receives the transferred files.
inline const QString kTrasferiti = QStringLiteral("TRASFERITI");
// The variable through which the client receives the password (kept off the process list).
inline const QString kPasswordVariable = QStringLiteral("COREFTP_PASSWORD");
// The variable naming the file in which the client reports each file sent, and its failure.
inline const QString kReportVariable = QStringLiteral("COREFTP_REPORT");

// The record of what was sent: $XDG_STATE_HOME/put_KORVALIS/trasferimenti.log (the state home
// defaults to ~/.local/state), one line per file: time, local name, remote path, size, result.
QString transferLogPath();

// What to do about a failure the client reported (its one line), in the user's words.
QString failureAdvice(const QString& reason);

// One start of the client, as handed to the runner.
struct ClientCall {
    QString commandLine;
    QString workFolder;
    qint32 windowStyle = 1;
    qint32 timeLimit = -1;
    QStringList environment; // extra "NAME=value" entries (the password travels here)
};

// What the runner says: EsegAtte's result (0 / 258 / -1) and the client's exit status.
struct ClientResult {
    qint32 result = -1;
    int exitStatus = -1;
    QString startError;
};

using ClientRunner = std::function<ClientResult(const ClientCall&)>;

// The runner the program uses: EsegAtte.
ClientResult runClientWithEsegAtte(const ClientCall& call);

enum class Outcome {
    FolderMissing,     // nothing changed
    NothingToTransfer, // no document with a companion XML
    ClientFailed,      // the client did not start, failed or its wait failed; nothing moved
    ClientTimedOut,    // the time limit passed; nothing moved
    Done,              // everything uploaded and moved
    DoneNotAllMoved,   // everything uploaded; some files could not be moved (listed)
};

// True for the outcomes in which everything that had to happen did.
bool succeeded(Outcome outcome);

class TransferRun {
public:
    // The configuration is taken as it is at the moment the run is made.
    // `ui` shows the run's messages and wait window (the installed interaction when none).
    explicit TransferRun(CfgParamsRecord config, platform::Interaction* ui = nullptr);

    void setClientRunner(ClientRunner runner) { runner_ = std::move(runner); }
    // Milliseconds each client run may take; -1 (the default) waits without a limit.
    void setTimeLimit(qint32 milliseconds) { timeLimit_ = milliseconds; }
    // TLS for every server (the "ftps://" prefix asks for it per server), and the site's CA file;
    // both start from the per-user settings.
    void setTlsRequired(bool required) { tlsRequired_ = required; }
    void setCaFile(const QString& file) { caFile_ = file; }
    bool tlsRequired() const { return tlsRequired_; }
    // Whether this run's connection is encrypted.
    bool usesTls() const;
    // Called when the run has passed the folder check and starts working (buttons to "running").
    void setOnRunning(std::function<void()> callback) { onRunning_ = std::move(callback); }

    // The whole run, with its messages and wait window through the interaction seam.
    Outcome run();

    // Deletes "import_ok" and lists the documents that have a companion XML.
    void ElenFile();
    // Moves each listed document and then its companion into TRASFERITI; a pair that cannot
    // move whole stays in the export folder.
    void SposFile();

    const QStringList& ListFile() const { return listFile_; }
    qsizetype NumFile() const { return listFile_.size(); }
    // Names that could not be moved into TRASFERITI, and those moved, in the order tried.
    const QStringList& notMoved() const { return notMoved_; }
    const QStringList& moved() const { return moved_; }
    // Documents left in TRASFERITI without their XML (the move back failed too).
    const QStringList& split() const { return split_; }
    // Every client start of the last run, in order.
    const QList<ClientCall>& clientCalls() const { return calls_; }
    // Why the last run failed, for logs and the console (never holds the password).
    const QString& failureDetail() const { return failureDetail_; }
    // The client's reason for the last failure, as it said it (empty when it said nothing).
    const QString& failureReason() const { return failureReason_; }
    // Files the last run sent (local names, in order) and their total size.
    const QStringList& sent() const { return sent_; }
    qint64 sentBytes() const { return sentBytes_; }
    // The counts of the closing message: sent, moved into TRASFERITI, and the log file.
    QString countsText() const;

    // The export folder, absolute, with a closing "/"; empty when not configured.
    QString exportFolder() const;
    // The client command line for one extension ("tif", "pdf", "xml"); no password in it.
    QString clientCommandLine(const QString& ext) const;
    // The extra environment of every client start.
    QStringList clientEnvironment() const;

private:
    bool moveGroup(const QString& companion, const QStringList& documents, const QString& target);

    CfgParamsRecord config_;
    platform::Interaction& ui_;
    ClientRunner runner_;
    qint32 timeLimit_ = -1;
    bool tlsRequired_ = false;
    QString caFile_;
    std::function<void()> onRunning_;
    QStringList listFile_;
    QStringList notMoved_;
    QStringList moved_;
    QStringList split_;
    QList<ClientCall> calls_;
    QString failureDetail_;
    QString failureReason_;
    QStringList sent_;
    qint64 sentBytes_ = 0;
    // Reads what the client reported for one call, logs it, and counts what was sent.
    void takeReport(const QString& reportFile, const QStringList& matching, bool callSucceeded);
};

} // namespace transfer
