#include "transfer/transfer_run.h"

#include "platform/interaction.h"
#include "transfer/process_runner.h"
#include "core/ftp_security.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
    return QStringLiteral("%1 (spostato in 'TRASFERITI' senza il suo file XML, che è rimasto nella cartella)").arg(name);
}

QString text::uploading(const QString& type)
{
    return QStringLiteral("Trasferimento file %1 in corso...").arg(type);
}

QString text::tlsRefusal(int exitStatus, const QString& host, const QString& caFile)
{
    const QString refused = QStringLiteral(" La connessione è stata rifiutata: nessun file è stato trasferito.");
    switch (exitStatus) {
    case 10:
        return QStringLiteral("Il server non consente una connessione cifrata (TLS), richiesta per questo "
                              "trasferimento: il nome utente e la password non sono stati inviati.");
    case 11:
        return QStringLiteral("Il certificato del server non è rilasciato da un'autorità di certificazione "
                              "riconosciuta (autorità sconosciuta).") + refused;
    case 12:
        return QStringLiteral("Il certificato del server è scaduto.") + refused;
    case 13:
        return QStringLiteral("Il certificato del server non è ancora valido.") + refused;
    case 14:
        return QStringLiteral("Il certificato del server non corrisponde al nome del server \"%1\".").arg(host) + refused;
    case 15:
        return QStringLiteral("Non è stato possibile stabilire una connessione cifrata (TLS) con il server.") + refused;
    case 16:
        return QStringLiteral("Il file dell'autorità di certificazione \"%1\" non può essere letto.").arg(caFile);
    default:
        return {};
    }
}

ClientResult runClientWithEsegAtte(const ClientCall& call)
{
    EsegAtteDetails details;
    ClientResult r;
    r.result = EsegAtte(call.commandLine, call.workFolder, call.windowStyle, call.timeLimit, call.environment, &details);
    r.exitStatus = details.exitStatus;
    r.startError = details.startError;
    return r;
}

bool succeeded(Outcome outcome)
{
    return outcome == Outcome::Done || outcome == Outcome::NothingToTransfer;
}

TransferRun::TransferRun(CfgParamsRecord config, platform::Interaction* ui)
    : config_(std::move(config)), ui_(ui ? *ui : platform::interaction()), runner_(runClientWithEsegAtte),
      tlsRequired_(core::tlsRequiredSetting()),
      caFile_(core::caFileSetting())
{
}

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
    const QString path = QString::fromLatin1(QUrl::toPercentEncoding(config_.PathRemoto, "/"));
    // "ftps://" in the server line, or the setting, asks for explicit TLS: the client then
    // refuses a server that cannot encrypt or whose certificate does not verify.
    const core::FtpServerLine server = core::parseServerLine(config_.ServerRemoto);
    QString tls;
    if (usesTls()) {
        tls = QStringLiteral("--tls ");
        if (!caFile_.isEmpty())
            tls += QStringLiteral("\"--cacert=%1\" ").arg(QFileInfo(caFile_).absoluteFilePath());
    }
    return QStringLiteral("coreftp -s -O %1-u \"%2*.%3\" ftp://%4@%5%6put_korvalis")
        .arg(tls, exportFolder(), ext, user, server.host, path);
}

QStringList TransferRun::clientEnvironment() const
{
    return {kPasswordVariable + u'=' + config_.Password};
}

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

Outcome TransferRun::run()
{
    calls_.clear();
    notMoved_.clear();
    moved_.clear();
    failureDetail_.clear();
    listFile_.clear();
    split_.clear();

    if (config_.PathExport.isEmpty() || !QFileInfo(config_.PathExport).isDir()) {
        failureDetail_ = QStringLiteral("export folder missing");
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
        calls_.push_back(call);
        const ClientResult r = runner_(call);
        if (r.result == EsegAtteTimeout) {
            failureDetail_ = QStringLiteral("the %1 upload did not end within %2 ms").arg(ext.toUpper()).arg(timeLimit_);
            ui_.waitClose();
            ui_.message(text::transferTimeout, MsgButtons::Ok, MsgIcon::Exclamation, windowCaption());
            return Outcome::ClientTimedOut;
        }
        // A client that ran and failed counts as a failure too: its files must not be moved.
        if (r.result != EsegAtteEnded || r.exitStatus != 0) {
            failureDetail_ = r.result != EsegAtteEnded
                                 ? QStringLiteral("the FTP client could not be run for the %1 files: %2")
                                       .arg(ext.toUpper(), r.startError.isEmpty() ? QStringLiteral("wait failed") : r.startError)
                                 : QStringLiteral("the FTP client ended with status %1 on the %2 files")
                                       .arg(r.exitStatus).arg(ext.toUpper());
            QString message = text::transferError;
            const QString why = r.result == EsegAtteEnded
                                    ? text::tlsRefusal(r.exitStatus, core::parseServerLine(config_.ServerRemoto).host, caFile_)
                                    : QString();
            if (!why.isEmpty()) {
                message += QStringLiteral(".\n\n") + why;
                failureDetail_ += QStringLiteral(": ") + why;
            }
            ui_.waitClose();
            ui_.message(message, MsgButtons::Ok, MsgIcon::Critical, windowCaption());
            return Outcome::ClientFailed;
        }
    }

    ui_.waitMessage(text::moving);
    SposFile();
    ui_.waitClose();

    if (notMoved_.isEmpty() && split_.isEmpty()) {
        ui_.message(text::transferDone, MsgButtons::Ok, MsgIcon::None, programTitle());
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
    failureDetail_ = QStringLiteral("%1 file(s) could not be moved into %2").arg(notMoved_.size()).arg(kTrasferiti);
    ui_.message(message, MsgButtons::Ok, MsgIcon::Exclamation, programTitle());
    return Outcome::DoneNotAllMoved;
}

} // namespace transfer
