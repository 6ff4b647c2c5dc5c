#include "transfer/transfer_run.h"

#include "core/ftp_security.h"
#include "platform/interaction.h"
#include "transfer/process_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace transfer {

using platform::MsgButtons;
using platform::MsgIcon;

QString windowCaption() { return QStringLiteral("Esportazione Documenti"); }
QString programTitle() { return QStringLiteral("put_KORVALIS"); }

QString text::leftWithoutCompanion(const QString& name)
{
    return QStringLiteral("%1 (spostato in 'TRASFERITI' senza il suo file XML, che è rimasto nella cartella)")
        .arg(name);
}

QString text::uploading(const QString& type) { return QStringLiteral("Trasferimento file %1 in corso...").arg(type); }

QString text::tlsRefusal(int exitStatus, const QString& host, const QString& caFile)
{
    const QString refused = QStringLiteral(" La connessione è stata rifiutata: nessun file è stato trasferito.");
    switch (exitStatus) {
    case 10:
        return QStringLiteral("Il server non consente una connessione cifrata (TLS), richiesta per questo "
                              "trasferimento: il nome utente e la password non sono stati inviati.");
    case 11:
        return QStringLiteral("Il certificato del server non è rilasciato da un'autorità di certificazione "
                              "riconosciuta (autorità sconosciuta).") +
               refused;
    case 12: return QStringLiteral("Il certificato del server è scaduto.") + refused;
    case 13: return QStringLiteral("Il certificato del server non è ancora valido.") + refused;
    case 14:
        return QStringLiteral("Il certificato del server non corrisponde al nome del server \"%1\".").arg(host) +
               refused;
    case 15:
        return QStringLiteral("Non è stato possibile stabilire una connessione cifrata (TLS) con il server.") + refused;
    case 16: return QStringLiteral("Il file dell'autorità di certificazione \"%1\" non può essere letto.").arg(caFile);
    default: return {};
    }
}

ClientResult runClientWithEsegAtte(const ClientCall& call)
{
    EsegAtteDetails details;
    ClientResult r;
    r.result =
        EsegAtte(call.commandLine, call.workFolder, call.windowStyle, call.timeLimit, call.environment, &details);
    r.exitStatus = details.exitStatus;
    r.startError = details.startError;
    return r;
}

QString transferLogPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/put_KORVALIS/trasferimenti.log"));
}

QString failureAdvice(const QString& reason)
{
    const auto has = [&reason](const char* what) { return reason.contains(QLatin1String(what), Qt::CaseInsensitive); };
    QString advice;
    // The client's reasons are Italian; the English words are those of an older client.
    if (has("rifiutato l'accesso") || has("login denied") || has("530"))
        advice = QStringLiteral("Il server ha rifiutato l'accesso: controllare \"Nome Utente\" e password FTP in "
                                "Imposta > Configurazione (da terminale: put_KORVALIS-cli set-password --ftp).");
    else if (has("nome del server non è stato trovato") || has("resolve"))
        advice = QStringLiteral("Il nome del server remoto non è stato trovato: controllare \"Nome o Indirizzo IP "
                                "Server Remoto\" in Imposta > Configurazione e la connessione alla rete.");
    else if (has("non può essere avviato") || has("cannot be started"))
        advice =
            QStringLiteral("Il programma di trasferimento coreftp non è stato trovato: reinstallare put_KORVALIS.");
    else if (has("connessione") || has("non ha risposto") || has("connect") || has("timed out"))
        advice = QStringLiteral("Il server remoto non risponde: controllare che sia acceso e raggiungibile (rete, "
                                "firewall) e il suo nome o indirizzo in Imposta > Configurazione, poi riprovare.");
    else if (has("permesso negato") || has("spazio esaurito") || has("permission") || has("550") || has("553"))
        advice = QStringLiteral("Il server non consente di scrivere nella cartella remota: controllare \"Path remoto\" "
                                "e i permessi dell'utente FTP.");
    else
        advice = QStringLiteral("Controllare la configurazione e la connessione, poi riprovare con \"Conferma\".");
    return advice + QStringLiteral("\nNessun file è stato spostato in 'TRASFERITI': alla prossima esecuzione "
                                   "verranno inviati di nuovo.");
}

bool succeeded(Outcome outcome) { return outcome == Outcome::Done || outcome == Outcome::NothingToTransfer; }

TransferRun::TransferRun(const core::RunContext& context)
    : config_(context.config), ui_(*context.ui), runner_(runClientWithEsegAtte), tlsRequired_(context.tlsRequired),
      caFile_(context.caFile)
{}

bool TransferRun::usesTls() const { return tlsRequired_ || core::parseServerLine(config_.ServerRemoto).tls; }

QString TransferRun::exportFolder() const
{
    if (config_.PathExport.isEmpty())
        return {};
    // Absolute, so the client (which runs inside the folder) and the moves see the same files.
    QString folder = QDir(config_.PathExport).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString TransferRun::clientCommandLine(const QString& ext) const
{
    // User name and remote path are percent-encoded so "@", ":" or "/" in them cannot move the
    // login elsewhere and blanks cannot split the address; the client decodes them. The password
    // goes through the environment, not the command line that every user can list.
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(config_.NomeUtente));
    // "/incoming" and "/incoming/" name the same folder: the separator is added when missing.
    const QString path =
        QString::fromLatin1(QUrl::toPercentEncoding(core::remoteUploadFolder(config_.PathRemoto), "/"));
    // "ftps://" in the server line, or the setting, asks for explicit TLS: the client then
    // refuses a server that cannot encrypt or whose certificate does not verify.
    const core::FtpServerLine server = core::parseServerLine(config_.ServerRemoto);
    QString tls;
    if (usesTls()) {
        tls = QStringLiteral("--tls ");
        if (!caFile_.isEmpty())
            tls += QStringLiteral("\"--cacert=%1\" ").arg(QFileInfo(caFile_).absoluteFilePath());
    }
    return QStringLiteral("coreftp -s -O %1-u \"%2*.%3\" ftp://%4@%5%6")
        .arg(tls, exportFolder(), ext, user, server.host, path);
}

QStringList TransferRun::clientEnvironment() const { return {kPasswordVariable + u'=' + config_.Password}; }

void TransferRun::ElenFile()
{
    listFile_.clear();
    const QString folder = exportFolder();
    if (folder.isEmpty())
        return;
    const QString importOk = folder + QStringLiteral("import_ok");
    if (QFileInfo(importOk).isFile() || QFileInfo(importOk).isSymLink()) {
        if (!QFile::remove(importOk)) {
            QFile::setPermissions(importOk, QFile::permissions(importOk) | QFileDevice::WriteOwner);
            QFile::remove(importOk);
        }
    }

    // Ordinary files only, sorted by name so every run lists them in the same order.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0)
            continue; // no extension, so no companion can be named
        if (name.mid(dot) == QLatin1String(".xml"))
            continue;
        const QString companion = name.left(dot + 1) + QStringLiteral("xml");
        if (QFileInfo(folder + companion).isFile())
            listFile_.push_back(name);
    }
}

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A same-named file in TRASFERITI that must not be replaced: a folder, or a read-only file
// (not forced).
bool blockedTarget(const QString& to)
{
    const QFileInfo existing(to);
    if (!existing.exists() && !existing.isSymLink())
        return false;
    return existing.isDir() || !(existing.permissions() & QFileDevice::WriteOwner);
}

// Moves one file, replacing a same-named file at `to` in one step.
bool moveFile(const QString& from, const QString& to)
{
    std::error_code ec;
    const std::filesystem::path src = fsPath(from);
    const std::filesystem::path dst = fsPath(to);
    std::filesystem::rename(src, dst, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: copy, and remove the original only once the copy is complete.
        ec.clear();
        std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || std::filesystem::file_size(src, ec) != std::filesystem::file_size(dst, ec)) {
            std::filesystem::remove(dst, ec);
            return false;
        }
        std::filesystem::remove(src, ec);
    }
    return !ec;
}

} // namespace

bool TransferRun::moveGroup(const QString& companion, const QStringList& documents, const QString& target)
{
    const QString folder = exportFolder();
    // Nothing moves when one of the pair cannot: a document never reaches TRASFERITI without
    // its XML, nor the XML without its documents.
    if (blockedTarget(target + companion))
        return false;
    for (const QString& name : documents) {
        if (blockedTarget(target + name))
            return false;
    }
    // Documents first, then their XML; when a later move fails, the documents already moved
    // go back, so the pair stays together and is listed again by the next run.
    QStringList done;
    bool ok = true;
    for (const QString& name : documents) {
        if (!moveFile(folder + name, target + name)) {
            ok = false;
            break;
        }
        done << name;
    }
    if (ok && moveFile(folder + companion, target + companion)) {
        for (const QString& name : done)
            moved_.push_back(name);
        moved_.push_back(companion);
        return true;
    }
    for (const QString& name : done) {
        if (!moveFile(target + name, folder + name)) {
            // Cannot be put back: it stays in TRASFERITI, and the list says so.
            moved_.push_back(name);
            split_.push_back(name);
        }
    }
    return false;
}

void TransferRun::SposFile()
{
    notMoved_.clear();
    moved_.clear();
    split_.clear();
    // One XML may be the companion of several documents (A.tif and A.pdf share A.xml): they
    // move together.
    QStringList companions;
    QHash<QString, QStringList> documentsOf;
    for (const QString& name : listFile_) {
        const QString companion = name.left(name.lastIndexOf(u'.') + 1) + QStringLiteral("xml");
        if (!documentsOf.contains(companion))
            companions << companion;
        documentsOf[companion] << name;
    }
    const QString target = exportFolder() + kTrasferiti + u'/';
    const bool targetReady = QFileInfo(target).isDir() || QDir().mkpath(target);
    for (const QString& companion : companions) {
        const QStringList& documents = documentsOf[companion];
        if (targetReady && moveGroup(companion, documents, target))
            continue;
        for (const QString& name : documents) {
            if (!split_.contains(name))
                notMoved_.push_back(name);
        }
        notMoved_.push_back(companion);
    }
}

namespace {

QString nowText()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

void appendLog(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const QString path = transferLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile log(path);
    if (!log.open(QIODevice::Append | QIODevice::Text))
        return; // the record is an aid; a transfer is never stopped for it
    for (const QString& line : lines)
        log.write(line.toUtf8() + '\n');
}

} // namespace

void TransferRun::takeReport(const QString& reportFile, const QStringList& matching, bool callSucceeded)
{
    const QString folder = exportFolder();
    const QString remote = core::remoteUploadFolder(config_.PathRemoto) + u'/';
    QStringList log;
    QSet<QString> reported;
    QFile report(reportFile);
    if (!reportFile.isEmpty() && report.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(report.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            QStringList f = line.split(u'\t');
            if (f.size() < 5)
                continue;
            if (f[4] == QLatin1String("inviato")) {
                reported.insert(f[1]);
                sent_ << f[1];
                sentBytes_ += f[3].toLongLong();
                f[1] = folder + f[1];
            } else if (f[4].startsWith(QLatin1String("non inviato: "))) {
                failureReason_ = f[4].mid(13);
            }
            log << f.join(u'\t');
        }
        report.close();
        report.remove();
    }
    // A client that does not report: what it was given counts as sent when it ended well.
    if (callSucceeded) {
        for (const QString& name : matching) {
            if (reported.contains(name))
                continue;
            const qint64 size = QFileInfo(folder + name).size();
            sent_ << name;
            sentBytes_ += size;
            log << QStringList{nowText(), folder + name, remote + name, QString::number(size),
                               QStringLiteral("inviato")}
                       .join(u'\t');
        }
    }
    appendLog(log);
}

QString TransferRun::countsText() const
{
    const QLocale it(QLocale::Italian, QLocale::Italy);
    return QStringLiteral("File inviati: %1 (%2 byte)\nFile spostati in '%3': %4\nRegistro dei trasferimenti: %5")
        .arg(sent_.size())
        .arg(it.toString(sentBytes_), kTrasferiti)
        .arg(moved_.size())
        .arg(transferLogPath());
}

Outcome TransferRun::run()
{
    calls_.clear();
    notMoved_.clear();
    moved_.clear();
    failureDetail_.clear();
    failureReason_.clear();
    sent_.clear();
    sentBytes_ = 0;
    listFile_.clear();
    split_.clear();

    if (config_.PathExport.isEmpty() || !QFileInfo(config_.PathExport).isDir()) {
        failureDetail_ = QStringLiteral("la cartella per l'esportazione non esiste");
        ui_.message(text::folderMissing, MsgButtons::Ok, MsgIcon::Information, windowCaption());
        return Outcome::FolderMissing;
    }
    if (onRunning_)
        onRunning_();

    ElenFile();
    if (NumFile() == 0) {
        ui_.message(text::nothingToTransfer, MsgButtons::Ok, MsgIcon::Information, windowCaption());
        return Outcome::NothingToTransfer;
    }

    ui_.waitShow(QString());
    const QString folder = exportFolder();
    // The client reports each file sent, and its failure, in a private file read after each call.
    QTemporaryDir reportDir;
    const QString reportFile = reportDir.isValid() ? reportDir.filePath(QStringLiteral("report")) : QString();
    for (const QString& ext : {QStringLiteral("tif"), QStringLiteral("pdf"), QStringLiteral("xml")}) {
        // Letter case ignored, as the client matches: a document SCAN.TIF is a TIF to upload,
        // not a file to move unsent.
        const QStringList matching = QDir(folder).entryList({QStringLiteral("*.") + ext}, QDir::Files);
        if (matching.isEmpty())
            continue;
        ui_.waitMessage(text::uploading(ext.toUpper()));
        ClientCall call;
        call.commandLine = clientCommandLine(ext);
        call.workFolder = folder;
        call.windowStyle = 1;
        call.timeLimit = timeLimit_;
        call.environment = clientEnvironment();
        if (!reportFile.isEmpty())
            call.environment << kReportVariable + u'=' + reportFile;
        calls_.push_back(call);
        const ClientResult r = runner_(call);
        takeReport(reportFile, matching, r.result == EsegAtteEnded && r.exitStatus == 0);
        if (r.result == EsegAtteTimeout) {
            failureDetail_ =
                QStringLiteral("l'invio dei file %1 non è terminato entro %2 ms").arg(ext.toUpper()).arg(timeLimit_);
            ui_.waitClose();
            ui_.message(text::transferTimeout +
                            QStringLiteral("\n\nRegistro dei trasferimenti: %1").arg(transferLogPath()),
                        MsgButtons::Ok, MsgIcon::Exclamation, windowCaption());
            return Outcome::ClientTimedOut;
        }
        // A client that ran and failed counts as a failure too: its files must not be moved.
        if (r.result != EsegAtteEnded || r.exitStatus != 0) {
            failureDetail_ =
                r.result != EsegAtteEnded
                    ? QStringLiteral("il client FTP non può essere avviato per i file %1: %2")
                          .arg(ext.toUpper(),
                               r.startError.isEmpty() ? QStringLiteral("attesa non riuscita") : r.startError)
                    : QStringLiteral("il client FTP è terminato con lo stato %1 sui file %2")
                          .arg(r.exitStatus)
                          .arg(ext.toUpper());
            QString message = text::transferError;
            const QString why =
                r.result == EsegAtteEnded
                    ? text::tlsRefusal(r.exitStatus, core::parseServerLine(config_.ServerRemoto).host, caFile_)
                    : QString();
            if (!why.isEmpty()) {
                message += QStringLiteral(".\n\n") + why;
                failureDetail_ += QStringLiteral(": ") + why;
            } else {
                // The client's own reason, and what to do about it.
                if (failureReason_.isEmpty())
                    failureReason_ =
                        r.result != EsegAtteEnded
                            ? QStringLiteral("il programma di trasferimento non può essere avviato (%1)")
                                  .arg(r.startError.isEmpty() ? QStringLiteral("attesa non riuscita") : r.startError)
                            : QStringLiteral("il programma di trasferimento è terminato con lo stato %1")
                                  .arg(r.exitStatus);
                else
                    failureDetail_ += QStringLiteral(": ") + failureReason_;
                message += QStringLiteral(".\n\nMotivo: ") + failureReason_ + QStringLiteral("\n\n") +
                           failureAdvice(failureReason_);
            }
            // Where each file's fate is written, also when nothing went: the failure is there too.
            message += QStringLiteral("\n\n");
            if (!sent_.isEmpty())
                message += QStringLiteral("File inviati prima dell'errore: %1.\n").arg(sent_.size());
            message += QStringLiteral("Registro dei trasferimenti: %1").arg(transferLogPath());
            ui_.waitClose();
            ui_.message(message, MsgButtons::Ok, MsgIcon::Critical, windowCaption());
            return Outcome::ClientFailed;
        }
    }

    ui_.waitMessage(text::moving);
    SposFile();
    ui_.waitClose();

    if (notMoved_.isEmpty() && split_.isEmpty()) {
        ui_.message(text::transferDone + QStringLiteral("\n\n") + countsText(), MsgButtons::Ok, MsgIcon::None,
                    programTitle());
        return Outcome::Done;
    }
    constexpr int kShown = 20;
    QString message = text::transferDone + QStringLiteral(".\n\n") + text::notMovedHead;
    for (const QString& name : split_)
        message += u'\n' + text::leftWithoutCompanion(name);
    for (qsizetype i = 0; i < notMoved_.size() && i < kShown; ++i)
        message += u'\n' + notMoved_[i];
    if (notMoved_.size() > kShown)
        message += QStringLiteral("\n... e altri %1 file").arg(notMoved_.size() - kShown);
    message += QStringLiteral("\n\n") + countsText();
    failureDetail_ = QStringLiteral("%1 file non spostati in %2").arg(notMoved_.size()).arg(kTrasferiti);
    ui_.message(message, MsgButtons::Ok, MsgIcon::Exclamation, programTitle());
    return Outcome::DoneNotAllMoved;
}

} // namespace transfer
