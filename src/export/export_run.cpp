#include "export/export_run.h"

#include "core/app_paths.h"
#include "core/config.h"
#include "core/document_place.h"
#include "core/error_report.h"
#include "core/path_map.h"
#include "db/archive_lists.h"
#include "db/connection.h"
#include "db/queries.h"
#include "export/export_document.h"
#include "platform/interaction.h"
#include "platform/staged_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace exportprep {

using platform::MsgButtons;
using platform::MsgIcon;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kModule = QStringLiteral("frmPrep");

// Why a document could not be read, in the user's words; `openError` is the failed open's errno,
// 0 when it opened and the read failed.
QString readCause(int openError)
{
    switch (openError) {
    case 0: return QStringLiteral("errore di lettura");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("il file non esiste");
    case EISDIR: return QStringLiteral("non è un file");
    case EACCES:
    case EPERM: return QStringLiteral("permesso negato");
    default: return QString::fromLocal8Bit(std::strerror(openError));
    }
}

// One document row as the run reads it.
struct RowValues {
    qint16 activity = 0;
    qint16 registerNo = 0;
    qint32 protocol = 0;
    QDate acquired;
    bool hasFile = false;
    QString fileName;
    double record = 0;
};

} // namespace

QString msgNoExportFolder()
{
    return QStringLiteral("La cartella per l'esportazione dei file non esiste o non è definita.");
}

QString msgMissingProtColumn(const QString& archivio)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Nella tabella ") + archivio.trimmed() + kCrLf +
           QStringLiteral("manca il campo 'protocollo'.") + kCrLf + kCrLf +
           QStringLiteral("La tabella non verrà esportata.");
}

QString msgNoArchive() { return QStringLiteral("Devi selezionare almeno un archivio!"); }

QString msgCancelled() { return QStringLiteral("Elaborazione interrotta."); }

QString msgMissingProtocol()
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Protocollo mancante.") + kCrLf + kCrLf +
           QStringLiteral("Il documento non sarà esportato");
}

QString msgCopyFailed(const QString& source, double record, const QString& fileName, const QString& cause)
{
    QString text = QStringLiteral("ERRORE COPIANDO IL FILE: ") + source + kCrLf + QStringLiteral("SYS_RECORD = ") +
                   recordText(record) + kCrLf + QStringLiteral("SYS_FILENAME = ") + fileName;
    if (!cause.isEmpty())
        text += kCrLf + QStringLiteral("Causa: ") + cause;
    return text;
}

QString msgFinished() { return QStringLiteral("Preparazione file effettuata con successo."); }

QString msgUnsafeTarget(const QString& target)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Il nome di esportazione \"") + target +
           QStringLiteral("\" porterebbe il file fuori dalla cartella per l'esportazione.") + kCrLf + kCrLf +
           QStringLiteral("Il documento non sarà esportato");
}

QString msgUnsafeSource(const QString& fileName)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Il nome del file archiviato \"") + fileName +
           QStringLiteral("\" esce dalla cartella del documento.") + kCrLf + kCrLf +
           QStringLiteral("Il documento non sarà esportato");
}

QString msgInProgress() { return QStringLiteral("Preparazione file in corso..."); }

QString msgTargetFailed(const QString& source, double record, const QString& fileName, const QString& target,
                        const QString& cause)
{
    return msgCopyFailed(source, record, fileName) + kCrLf + QStringLiteral("Impossibile scrivere ") + target +
           QStringLiteral(": ") + cause;
}

QString msgMetadataFailed(const QString& target, const QString& cause)
{
    return QStringLiteral("ERRORE SCRIVENDO IL FILE: ") + target + kCrLf + cause + kCrLf + kCrLf +
           QStringLiteral("Il documento non sarà esportato");
}

QString msgBadMetadata(double record, const QString& problem)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("SYS_RECORD = ") + recordText(record) + kCrLf +
           QStringLiteral("Il file XML non può contenere il valore ") + problem + u'.' + kCrLf + kCrLf +
           QStringLiteral("Il documento non sarà esportato");
}

namespace {

// The lines every closing message ends with: what was left out for its data.
QString leftOutLines(const RunTotals& t)
{
    QString text;
    if (t.missingProtocol > 0)
        text += kCrLf + QStringLiteral("Documenti senza protocollo (non esportati): %1").arg(t.missingProtocol);
    if (!t.skipped.isEmpty()) {
        text += kCrLf + QStringLiteral("Archivi esclusi: %1").arg(t.skipped.size());
        for (const QString& s : t.skipped)
            text += kCrLf + QStringLiteral("- ") + s;
    }
    if (t.nameTaken > 0)
        text +=
            kCrLf +
            QStringLiteral("Documenti non esportati perché il nome di esportazione era già usato: %1").arg(t.nameTaken);
    if (t.unmapped > 0)
        text += kCrLf + QStringLiteral("Archivi non esportati (percorso non mappato): %1").arg(t.unmapped);
    return text;
}

} // namespace

bool leftSomethingOut(const RunTotals& t) { return t.missingProtocol > 0 || t.refused > 0 || !t.skipped.isEmpty(); }

QString msgFinishedSummary(const RunTotals& t)
{
    QString text = leftSomethingOut(t)
                       ? QStringLiteral("Preparazione file terminata: non tutti i documenti sono stati esportati.")
                       : msgFinished();
    text += kCrLf + kCrLf + QStringLiteral("Documenti esportati: %1").arg(t.exported);
    return text + leftOutLines(t);
}

QString msgFinishedWithFailures(const RunTotals& t, const QString& folder)
{
    QString text;
    if (t.diskFull)
        text = QStringLiteral("Preparazione file interrotta: disco pieno nella cartella per l'esportazione ") + folder +
               u'.';
    else
        text = QStringLiteral("Preparazione file terminata con errori.");
    text += kCrLf + kCrLf + QStringLiteral("Documenti esportati: %1").arg(t.exported);
    const int notExported = t.copyFailures + t.metadataFailures + t.refusedDocuments;
    if (notExported > 0) {
        text += kCrLf + QStringLiteral("Documenti non esportati: %1").arg(notExported);
        if (t.copyFailures > 0)
            text += kCrLf + QStringLiteral("- copia del documento non riuscita: %1").arg(t.copyFailures);
        if (t.metadataFailures > 0)
            text += kCrLf + QStringLiteral("- file XML non scritto: %1").arg(t.metadataFailures);
        if (t.refusedDocuments > 0)
            text += kCrLf + QStringLiteral("- rifiutati (nomi o valori non validi): %1").arg(t.refusedDocuments);
    }
    text += leftOutLines(t);
    if (t.errors > 0)
        text += kCrLf + QStringLiteral("Errori segnalati: %1").arg(t.errors);
    if (t.syncError != 0)
        text += kCrLf + QStringLiteral("I file esportati potrebbero non essere stati salvati su disco: ") +
                platform::systemErrorText(t.syncError) + u'.';
    return text;
}

QString msgUnmappedArchive(const QString& archivio, const QString& path)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Archivio ") + archivio.trimmed() +
           QStringLiteral(": ") + core::msgUnmappedPath(path) + u'.' + kCrLf + kCrLf +
           QStringLiteral("L'archivio non verrà esportato.");
}

QString msgNameTaken(const QString& archivio, double record, const QString& name, const QString& takenBy)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Archivio ") + archivio.trimmed() +
           QStringLiteral(", SYS_RECORD = ") + recordText(record) + kCrLf + QStringLiteral("Il nome di esportazione ") +
           name + QStringLiteral(" è già stato usato in questa preparazione da: ") + takenBy + u'.' + kCrLf + kCrLf +
           QStringLiteral("Il documento non sarà esportato");
}

QString msgMissingProtocolSummary(const QString& archivio, int count, const QList<double>& firstRecords)
{
    QStringList records;
    for (double r : firstRecords)
        records << recordText(r);
    QString text = QStringLiteral("Archivio %1: protocollo mancante in %2 documenti, non esportati")
                       .arg(archivio.trimmed())
                       .arg(count);
    if (!records.isEmpty())
        text +=
            QStringLiteral(" (SYS_RECORD %1%2)")
                .arg(records.join(QStringLiteral(", ")), count > records.size() ? QStringLiteral(", ...") : QString());
    return text;
}

ExportRun::ExportRun(db::RunContext context, ArchList& aArch, DocumentSelection& selection, QString caption)
    : context_(std::move(context)), ui_(*context_.ui), aArch_(aArch), selection_(selection),
      caption_(std::move(caption))
{}

// Runs `step`; a failure goes to the run's failure policy and is counted.
template <class Step>
bool ExportRun::guarded(const QString& routine, const QString& query, Step&& step)
{
    return RunStep(context_.failures(), kModule, routine, query, std::forward<Step>(step), &totals_.errors);
}

ExportRun::~ExportRun() { ChiuBase(); }

void ExportRun::show(const QString& text, int icon, const QString& title)
{
    // The documents handed over before are reported first: messages keep the rows' order.
    settle();
    tell(text, icon, title);
}

void ExportRun::tell(const QString& text, int icon, const QString& title)
{
    ui_.message(text, MsgButtons::Ok, static_cast<MsgIcon>(icon), title);
}

ExportRun::Outcome ExportRun::run()
{
    // The export folder must exist before anything is opened; an empty path counts as missing.
    exportFolder_ = context_.config.PathExport;
    if (exportFolder_.isEmpty() || !QFileInfo(exportFolder_).isDir()) {
        show(msgNoExportFolder(), int(MsgIcon::Information), caption_);
        return Outcome::NoExportFolder;
    }

    // A run starts from nothing: no archive counted, no number column seen, no totals.
    nSelez_ = 0;
    flagAtti_ = flagRegi_ = flagProt_ = false;
    totals_ = RunTotals{};
    written_.clear();
    // Per run: every file is created relative to the export folder's open handle, and each
    // document folder is listed at most once for names stored in another case.
    staging_ = std::make_unique<platform::StagingFolder>(exportFolder_);
    // The listings kept are bounded (about 50 000 names, a few MB): documents come folder after
    // folder, so only the folders in use need to be kept.
    locator_ = std::make_unique<core::DocumentLocator>(context_.pathMappings(), 50000);
    // Two copy workers beside the reading of the catalogue keep both cores busy (more only
    // contend for the export folder's lock); documents go over 32 at a time, at most four
    // batches waiting, so the memory stays flat.
    inFlight_.clear();
    workers_ = std::make_unique<CopyWorkers>(*staging_, *locator_, 2, 32, 4);

    // Each ticked archive is examined for the number columns; one that cannot be read or has no
    // protocol number leaves the run, counted as refused.
    for (ArchExpo& arch : aArch_) {
        arch.bAttiva = arch.bRegistro = arch.bProt = false;
        if (!arch.bSelez)
            continue;
        ++nSelez_;
        if (!mapFolder(arch)) {
            arch.bSelez = false;
            --nSelez_;
            ++totals_.refused;
            ++totals_.unmapped;
            totals_.skipped << arch.Archivio.trimmed() + QStringLiteral(": ") + core::msgUnmappedPath(arch.PathDocs);
            continue;
        }
        if (!sessOpened_ && !openSession()) {
            ChiuBase();
            return Outcome::Stopped;
        }
        if (!examineArchive(arch)) {
            // The table could not be read: the archive leaves the run.
            arch.bSelez = false;
            --nSelez_;
            ++totals_.refused;
            totals_.skipped << arch.Archivio.trimmed() + QStringLiteral(": tabella dei documenti non leggibile");
            continue;
        }
        if (!arch.bProt) {
            show(msgMissingProtColumn(arch.Archivio), int(MsgIcon::Critical), caption_);
            arch.bSelez = false;
            --nSelez_;
            ++totals_.refused;
            totals_.skipped << arch.Archivio.trimmed() + QStringLiteral(": manca il campo 'protocollo'");
        }
    }

    // Nothing left to export: said once, and the session is closed.
    if (nSelez_ == 0) {
        show(msgNoArchive(), int(MsgIcon::Exclamation), caption_);
        ChiuBase();
        return Outcome::NothingToExport;
    }

    // Activity and register ranges only apply to a single archive.
    if (nSelez_ > 1)
        flagAtti_ = flagRegi_ = false;

    // The user picks the ranges for the number columns found; cancelling ends the run.
    const std::optional<SelectionRanges> chosen = selection_.choose(flagAtti_, flagRegi_, flagProt_);
    if (!chosen) {
        show(msgCancelled(), int(MsgIcon::Information), caption_);
        ChiuBase();
        return Outcome::Cancelled;
    }
    ranges_ = *chosen;

    // Each archive still ticked is exported in list order; a full disk ends the run.
    for (int n = 1; n <= aArch_.size() && !totals_.diskFull; ++n) {
        if (aArch_[n - 1].bSelez)
            EspoArch(n);
    }

    // The session is closed, and the new files reach the disk before the run says they are
    // there: one sync of the export folder's file system for the whole run. Pending repaints
    // are let through so the window shows the final progress, then the end is announced.
    ChiuBase();
    const int flushError = workers_->flushError();
    workers_.reset();
    locator_.reset();
    // Through the folder's handle opened before the files were written: a write-back error of
    // any of them is reported here.
    if (totals_.exported > 0 || totals_.copyFailures > 0 || totals_.metadataFailures > 0) {
        const int last = staging_->isOpen() ? staging_->sync() : platform::syncFileSystemOf(exportFolder_);
        totals_.syncError = flushError ? flushError : last;
    }
    staging_.reset();
    if (totals_.syncError != 0 && platform::isDiskFull(totals_.syncError))
        totals_.diskFull = true;
    QCoreApplication::processEvents();
    if (totals_.failed())
        show(msgFinishedWithFailures(totals_, QDir::toNativeSeparators(exportFolder_)),
             int(totals_.diskFull || totals_.syncError ? MsgIcon::Critical : MsgIcon::Exclamation), caption_);
    else
        show(msgFinishedSummary(totals_), int(leftSomethingOut(totals_) ? MsgIcon::Exclamation : MsgIcon::Information),
             caption_);
    return Outcome::Finished;
}

bool ExportRun::openSession()
{
    const bool ok = guarded(QStringLiteral("cmdPrep_Click"), QString(),
                            [&] { DbSess_ = context_.openSession(db::OpenMode::Queries); }); // only reads
    sessOpened_ = ok && DbSess_ != nullptr;
    return sessOpened_;
}

bool ExportRun::mapFolder(ArchExpo& arch)
{
    const core::LocalPath local = locator_->archiveFolder(arch.PathDocs);
    if (local.kind == core::LocalPath::Unmapped) {
        show(msgUnmappedArchive(arch.Archivio, arch.PathDocs), int(MsgIcon::Critical), caption_);
        arch.LocalDocs.clear();
        arch.bMapped = false;
        return false;
    }
    arch.LocalDocs = local.path;
    arch.bMapped = local.kind == core::LocalPath::Mapped;
    return true;
}

bool ExportRun::examineArchive(ArchExpo& arch)
{
    QStringList columns;
    if (!guarded(QStringLiteral("cmdPrep_Click"), QString(), [&] { columns = DbSess_->tableColumns(arch.Tabella); }))
        return false;
    // The engine matches column names without regard to case: so does the run.
    auto is = [](const QString& name, const char* column) {
        return name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0;
    };
    for (const QString& name : columns) {
        if (is(name, "num_attiva")) {
            arch.bAttiva = true;
            flagAtti_ = true;
        } else if (is(name, "num_registro")) {
            arch.bRegistro = true;
            flagRegi_ = true;
        } else if (is(name, "num_prot")) {
            arch.bProt = true;
            flagProt_ = true;
        }
    }
    return true;
}

void ExportRun::ChiuBase()
{
    if (DbSess_) {
        DbSess_->close();
        DbSess_.reset();
    }
    sessOpened_ = false;
}

void ExportRun::EspoArch(int n)
{
    const ArchExpo& arch = aArch_[n - 1];
    const QString routine = QStringLiteral("EspoArch");
    QString sql;
    db::Recordset rs;
    if (!guarded(routine, QString(), [&] { sql = db::documentsQuery(arch.Tabella); }))
        return;
    if (!guarded(routine, sql, [&] { rs = DbSess_->query(sql); }))
        return;
    // The engine knows how many rows the walk gives: no counting pass over the table. The bar
    // counts rows read, whatever the ranges then leave out; unknown, it just runs.
    qint64 count = -1;
    IgnoreFailure([&] { count = rs.recordCount(); });
    const int total = int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    ++totals_.archives;
    missingHere_ = 0;
    missingRecords_.clear();

    platform::Interaction& ui = ui_;
    ui.waitShow(msgInProgress());
    ui.waitProgress(0, total);
    // The wait window is repainted with the count a few times a second, however fast or slow
    // the documents go.
    QElapsedTimer sinceShown;
    sinceShown.start();
    constexpr qint64 kRepaintMs = 150;

    int done = 0;
    for (;;) {
        bool atEnd = true;
        if (!guarded(routine, sql, [&] { atEnd = rs.eof(); }) || atEnd)
            break;
        if (totals_.diskFull)
            break; // nothing more fits: the closing message says so
        exportRow(arch, rs);
        ++done;
        if (done == total || sinceShown.elapsed() >= kRepaintMs) {
            ui.waitProgress(done, std::max(total, done));
            sinceShown.restart();
        }
        if (!guarded(routine, sql, [&] { rs.moveNext(); }))
            break;
    }
    rs.close();
    // The archive's last documents are finished while the window keeps showing the count.
    while (workers_->pending() > 0) {
        collect(std::chrono::milliseconds(kRepaintMs));
        ui.waitProgress(done, std::max(total, done));
    }
    ui.waitClose();
    if (missingHere_ > 0)
        show(msgMissingProtocolSummary(arch.Archivio, missingHere_, missingRecords_), int(MsgIcon::Exclamation),
             caption_);
}

void ExportRun::exportRow(const ArchExpo& arch, const db::Recordset& rs)
{
    const QString routine = QStringLiteral("EspoArch");
    RowValues row;
    // A row that cannot be read is named in the report (a name that cannot be read either is
    // left out: the read below reports the failure).
    QString rowName;
    IgnoreFailure([&] {
        rowName = QStringLiteral("%1, SYS_RECORD = %2")
                      .arg(arch.Archivio.trimmed(), recordText(rs.field(QStringLiteral("SYS_RECORD")).toDouble()));
    });
    bool ok = guarded(routine, rowName, [&] {
        row = RowValues{};
        if (arch.bAttiva) {
            const db::Value v = rs.field(QStringLiteral("num_attiva"));
            if (!v.isNull())
                row.activity = v.toInt16();
        }
        if (arch.bRegistro) {
            const db::Value v = rs.field(QStringLiteral("num_registro"));
            if (!v.isNull())
                row.registerNo = v.toInt16();
        }
        if (arch.bProt) {
            const db::Value v = rs.field(QStringLiteral("num_prot"));
            if (!v.isNull())
                row.protocol = v.toInt32();
        }
        if (row.protocol == 0)
            return;
        // The day alone: "Al:" a day takes in the whole of that day.
        const db::Value data = rs.field(QStringLiteral("SYS_DATA"));
        row.acquired = data.isNull() ? QDate::currentDate() : data.toDate();
        const db::Value file = rs.field(QStringLiteral("SYS_FILENAME"));
        row.hasFile = !file.isNull();
        if (row.hasFile) {
            row.fileName = file.toText().trimmed();
            row.record = rs.field(QStringLiteral("SYS_RECORD")).toDouble();
        }
    });
    if (!ok)
        return;

    // The protocol test comes before every range test.
    if (row.protocol == 0) {
        ++totals_.missingProtocol;
        if (!context_.batch) {
            show(msgMissingProtocol(), int(MsgIcon::Critical), caption_);
            return;
        }
        // Unattended, one line per archive names the first of these rows.
        ++missingHere_;
        constexpr int kNamed = 5;
        // A record number that cannot be read is only left out of that line.
        if (missingRecords_.size() < kNamed)
            IgnoreFailure([&] { missingRecords_ << rs.field(QStringLiteral("SYS_RECORD")).toDouble(); });
        return;
    }
    if (flagAtti_ && flagRegi_) {
        if (row.activity < ranges_.aini || row.activity > ranges_.afin)
            return;
        if (row.registerNo < ranges_.rini || row.registerNo > ranges_.rfin)
            return;
    }
    if (flagProt_) {
        const double p = row.protocol;
        if (!(ranges_.pini <= p && p <= ranges_.pfin))
            return;
    }
    if (row.acquired < ranges_.dini || row.acquired > ranges_.dfin)
        return;
    if (!row.hasFile)
        return;

    const QString name = exportName(arch.CodFis, arch.IdTipoDoc, arch.Anno, row.record);
    const QString extension = extensionOf(row.fileName);
    if (!row.fileName.isEmpty() && !staysInsideFolder(row.fileName)) {
        ++totals_.refused;
        ++totals_.refusedDocuments;
        show(msgUnsafeSource(row.fileName), int(MsgIcon::Critical), caption_);
        return;
    }
    if (!isPlainFileName(name + extension) || !isPlainFileName(name + QStringLiteral(".xml"))) {
        ++totals_.refused;
        ++totals_.refusedDocuments;
        show(msgUnsafeTarget(name + extension), int(MsgIcon::Critical), caption_);
        return;
    }

    DocumentMetadata doc;
    doc.ownerCode = arch.CodFis;
    doc.docType = arch.IdTipoDoc;
    doc.year = arch.Anno;
    doc.exportName = name;
    doc.extension = extension;
    doc.acquired = row.acquired;
    doc.activity = row.activity;
    doc.registerNo = row.registerNo;
    doc.protocol = row.protocol;
    // A value the XML cannot hold: refused before anything is written.
    if (const QString problem = metadataProblem(doc); !problem.isEmpty()) {
        ++totals_.refused;
        ++totals_.refusedDocuments;
        show(msgBadMetadata(row.record, problem), int(MsgIcon::Critical), caption_);
        return;
    }

    // One run writes each export name once: a second document of the same name would silently
    // replace the first (files from earlier runs are replaced as always).
    const QString nameKey = name.toCaseFolded();
    if (inFlight_.contains(nameKey))
        settle(); // the earlier document of that name may yet fail
    if (const auto taken = written_.constFind(nameKey); taken != written_.constEnd()) {
        ++totals_.nameTaken;
        show(msgNameTaken(arch.Archivio, row.record, name + extension, taken.value()), int(MsgIcon::Critical),
             caption_);
        return;
    }

    const QString base = arch.LocalDocs.isEmpty() ? arch.PathDocs : arch.LocalDocs;
    QString folder;
    if (!guarded(routine, QString(), [&] { folder = CartDocs(base, row.record); }))
        return;

    // The files are written by the copy workers; the name is held from now on, so that a later
    // document of the same name waits for this one's outcome.
    CopyJob job;
    job.base = base;
    job.folder = folder;
    job.fileName = row.fileName;
    job.mapped = arch.bMapped;
    job.docName = name + extension;
    job.xmlName = name + QStringLiteral(".xml");
    job.xml = metadataBytes(doc);
    job.nameKey = nameKey;
    job.archivio = arch.Archivio;
    job.record = row.record;
    inFlight_.insert(nameKey);
    workers_->submit(std::move(job));
    collect(std::chrono::milliseconds(0));
}

void ExportRun::collect(std::chrono::milliseconds wait)
{
    for (CopyResult& r : workers_->take(wait))
        report(r);
}

void ExportRun::settle()
{
    while (workers_ && workers_->pending() > 0)
        collect(std::chrono::milliseconds(100));
}

void ExportRun::report(CopyResult& r)
{
    const CopyJob& job = r.job;
    inFlight_.remove(job.nameKey);
    // Unattended, a document that could not be copied is an error (standard error, also when quiet).
    const int copyIcon = int(context_.batch ? MsgIcon::Critical : MsgIcon::None);
    const QString title = QStringLiteral("put_KORVALIS");
    const QString target = QDir::toNativeSeparators(staging_->filePath(job.docName));
    const QString xmlTarget = QDir::toNativeSeparators(staging_->filePath(job.xmlName));
    auto taken = [&] {
        written_.insert(
            job.nameKey,
            QStringLiteral("archivio %1, SYS_RECORD = %2").arg(job.archivio.trimmed(), recordText(job.record)));
    };
    totals_.diskFull = totals_.diskFull || r.diskFull;
    switch (r.kind) {
    case CopyResult::Skipped: return;
    case CopyResult::SourceFailed:
        ++totals_.copyFailures;
        tell(msgCopyFailed(r.source, job.record, job.fileName, readCause(r.error)), copyIcon, title);
        return;
    case CopyResult::TargetFailed:
    case CopyResult::CopyCommitFailed:
        ++totals_.copyFailures;
        tell(msgTargetFailed(r.source, job.record, job.fileName, target, r.errorText), copyIcon, title);
        return;
    case CopyResult::MetadataFailed:
        ++totals_.metadataFailures;
        tell(msgMetadataFailed(xmlTarget, r.errorText), copyIcon, title);
        return;
    case CopyResult::XmlCommitFailed:
        taken();
        ++totals_.metadataFailures;
        tell(msgMetadataFailed(xmlTarget, r.errorText), copyIcon, title);
        return;
    case CopyResult::Exported:
        taken();
        ++totals_.exported;
        return;
    }
}

} // namespace exportprep
