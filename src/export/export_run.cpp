#include "export_run.h"

#include "db/area_lists.h"
#include "db/connection.h"
#include "db/program_connection.h"
#include "db/queries.h"
#include "export/export_document.h"
#include "platform/interaction.h"
#include "shell/app_paths.h"
#include "shell/config.h"
#include "shell/error_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace exportprep {

using platform::MsgButtons;
using platform::MsgIcon;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kModule = QStringLiteral("frmPrep");

// Runs `step`; a failure goes to the error report: Retry runs it again, Ignore gives false,
// Abort ends the program.
template <class Step>
bool guarded(const QString& routine, const QString& query, int& errors, Step&& step)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (const platform::AppError& e) {
            ++errors;
            switch (GestErro(kModule, routine, query, e)) {
            case GestErroRetry:
                continue;
            case GestErroIgnore:
                return false;
            default:
                platform::interaction().abortProgram();
            }
        }
    }
}

// Copies `source` onto `target`, replacing a file of that name. The source is opened first, so
// a missing or unreadable source leaves an existing target as it was.
bool copyReplacing(const QString& source, const QString& target, QByteArray& buffer)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
    return out.flush() && out.error() == QFileDevice::NoError;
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
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Nella tabella ") + archivio.trimmed()
           + kCrLf + QStringLiteral("manca il campo 'protocollo'.") + kCrLf + kCrLf
           + QStringLiteral("La tabella non verrà esportata.");
}

QString msgNoArchive() { return QStringLiteral("Devi selezionare almeno un archivio!"); }

QString msgCancelled() { return QStringLiteral("Elaborazione interrotta."); }

QString msgMissingProtocol()
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Protocollo mancante.") + kCrLf + kCrLf
           + QStringLiteral("Il documento non sarà esportato");
}

QString msgCopyFailed(const QString& source, double record, const QString& fileName)
{
    return QStringLiteral("ERRORE COPIANDO IL FILE: ") + source + kCrLf + QStringLiteral("SYS_RECORD = ")
           + recordText(record) + kCrLf + QStringLiteral("SYS_FILENAME = ") + fileName;
}

QString msgFinished() { return QStringLiteral("Preparazione file effettuata con successo."); }

QString msgUnsafeTarget(const QString& target)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Il nome di esportazione \"") + target
           + QStringLiteral("\" porterebbe il file fuori dalla cartella per l'esportazione.") + kCrLf + kCrLf
           + QStringLiteral("Il documento non sarà esportato");
}

QString msgUnsafeSource(const QString& fileName)
{
    return QStringLiteral("ATTENZIONE!!!") + kCrLf + QStringLiteral("Il nome del file archiviato \"")
           + fileName + QStringLiteral("\" esce dalla cartella del documento.") + kCrLf + kCrLf
           + QStringLiteral("Il documento non sarà esportato");
}

QString msgInProgress() { return QStringLiteral("Preparazione file in corso..."); }

ExportRun::ExportRun(ArchList& aArch, DocumentSelection& selection, QString caption)
    : aArch_(aArch), selection_(selection), caption_(std::move(caption))
{
}

ExportRun::~ExportRun() { ChiuBase(); }

void ExportRun::show(const QString& text, int icon, const QString& title)
{
    platform::interaction().message(text, MsgButtons::Ok, static_cast<MsgIcon>(icon), title);
}

ExportRun::Outcome ExportRun::run()
{
    // The export folder must exist before anything is opened; an empty path counts as missing.
    exportFolder_ = CfgParams().PathExport;
    if (exportFolder_.isEmpty() || !QFileInfo(exportFolder_).isDir()) {
        show(msgNoExportFolder(), int(MsgIcon::Information), caption_);
        return Outcome::NoExportFolder;
    }

    // A run starts from nothing: no archive counted, no number column seen, no totals.
    nSelez_ = 0;
    flagAtti_ = flagRegi_ = flagProt_ = false;
    totals_ = RunTotals{};

    // Each ticked archive is examined for the number columns; one that cannot be read or has no
    // protocol number leaves the run, counted as refused.
    for (ArchExpo& arch : aArch_) {
        arch.bAttiva = arch.bRegistro = arch.bProt = false;
        if (!arch.bSelez)
            continue;
        ++nSelez_;
        if (!sessOpened_ && !openSession()) {
            ChiuBase();
            return Outcome::Stopped;
        }
        if (!examineArchive(arch)) {
            // The table could not be read: the archive leaves the run.
            arch.bSelez = false;
            --nSelez_;
            ++totals_.refused;
            continue;
        }
        if (!arch.bProt) {
            show(msgMissingProtColumn(arch.Archivio), int(MsgIcon::Critical), caption_);
            arch.bSelez = false;
            --nSelez_;
            ++totals_.refused;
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

    // Each archive still ticked is exported in list order.
    for (int n = 1; n <= aArch_.size(); ++n) {
        if (aArch_[n - 1].bSelez)
            EspoArch(n);
    }

    // The session is closed, pending repaints are let through so the window shows the final
    // progress, and then the end is announced.
    ChiuBase();
    QCoreApplication::processEvents();
    show(msgFinished(), int(MsgIcon::Information), caption_);
    return Outcome::Finished;
}

bool ExportRun::openSession()
{
    const bool ok = guarded(QStringLiteral("cmdPrep_Click"), QString(), totals_.errors,
                            [&] { DbSess_ = db::openDbSess(db::OpenMode::Queries); });  // only reads
    sessOpened_ = ok && DbSess_ != nullptr;
    return sessOpened_;
}

bool ExportRun::examineArchive(ArchExpo& arch)
{
    QStringList columns;
    if (!guarded(QStringLiteral("cmdPrep_Click"), QString(), totals_.errors,
                 [&] { columns = DbSess_->tableColumns(arch.Tabella); }))
        return false;
    // Exact, case-sensitive names.
    for (const QString& name : columns) {
        if (name == QLatin1String("num_attiva")) {
            arch.bAttiva = true;
            flagAtti_ = true;
        } else if (name == QLatin1String("num_registro")) {
            arch.bRegistro = true;
            flagRegi_ = true;
        } else if (name == QLatin1String("num_prot")) {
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

int ExportRun::countRows(const QString& sql)
{
    // Only for the progress bar: a failure here just leaves the total unknown.
    try {
        db::Recordset rs = DbSess_->query(sql);
        int n = 0;
        while (!rs.eof()) {
            ++n;
            rs.moveNext();
        }
        return n;
    } catch (const platform::AppError&) {
        return 0;
    }
}

void ExportRun::EspoArch(int n)
{
    const ArchExpo& arch = aArch_[n - 1];
    const QString routine = QStringLiteral("EspoArch");
    QString sql;
    db::Recordset rs;
    if (!guarded(routine, QString(), totals_.errors, [&] { sql = db::documentsQuery(arch.Tabella); }))
        return;
    if (!guarded(routine, sql, totals_.errors, [&] { rs = DbSess_->query(sql); }))
        return;
    const int total = countRows(sql);
    ++totals_.archives;

    platform::Interaction& ui = platform::interaction();
    ui.waitShow(msgInProgress());
    ui.waitProgress(0, total);
    const int step = total > 200 ? total / 100 : 1;

    int done = 0;
    for (;;) {
        bool atEnd = true;
        if (!guarded(routine, sql, totals_.errors, [&] { atEnd = rs.eof(); }) || atEnd)
            break;
        exportRow(arch, rs);
        ++done;
        if (done % step == 0 || done == total)
            ui.waitProgress(done, std::max(total, done));
        if (!guarded(routine, sql, totals_.errors, [&] { rs.moveNext(); }))
            break;
    }
    rs.close();
    ui.waitClose();
}

void ExportRun::exportRow(const ArchExpo& arch, const db::Recordset& rs)
{
    const QString routine = QStringLiteral("EspoArch");
    RowValues row;
    bool ok = guarded(routine, QString(), totals_.errors, [&] {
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
        show(msgMissingProtocol(), int(MsgIcon::Critical), caption_);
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
        show(msgUnsafeSource(row.fileName), int(MsgIcon::Critical), caption_);
        return;
    }
    if (!isPlainFileName(name + extension) || !isPlainFileName(name + QStringLiteral(".xml"))) {
        ++totals_.refused;
        show(msgUnsafeTarget(name + extension), int(MsgIcon::Critical), caption_);
        return;
    }

    QString source;
    if (!guarded(routine, QString(), totals_.errors,
                 [&] { source = CartDocs(arch.PathDocs, row.record) + row.fileName; }))
        return;
    const QString target = joinPath(exportFolder_, name + extension);
    const bool copied = copyReplacing(source, target, copyBuffer_);
    if (!copied) {
        ++totals_.copyFailures;
        show(msgCopyFailed(source, row.record, row.fileName), int(MsgIcon::None),
             QStringLiteral("put_KORVALIS"));
    }

    // The metadata document is written whether or not the copy succeeded.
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
    if (guarded(routine, QString(), totals_.errors, [&] { writeMetadata(exportFolder_, doc); }) && copied)
        ++totals_.exported;
}

} // namespace exportprep
