#include "duplicate/duplication_run.h"

#include "core/document_place.h"
#include "core/error_report.h"
#include "core/file_system.h"
#include "core/path_map.h"
#include "db/connection.h"
#include "db/db_errors.h"
#include "duplicate/structure_copy.h"
#include "duplicate/undo_duplication.h"
#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace duplicate {

namespace {

const QString kModule = QStringLiteral("frmCopy");
const QString kCreaCopy = QStringLiteral("CreaCopy");
const QString kRun = QStringLiteral("cmdCopy_Click");
const QString kCrLf = QStringLiteral("\r\n");

QString withSeparator(QString path)
{
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}

QString withoutSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(QDir::separator()))
        path.chop(1);
    return path;
}

} // namespace

QString msgNoneTicked() { return QStringLiteral("Devi selezionare un archivio!"); }
QString msgNameRequired() { return QStringLiteral("Il nome dell'AREA nuova è obbligatorio."); }
QString msgParentPathRequired() { return QStringLiteral("Il percorso dell'area PARENT è obbligatorio."); }
QString msgParentPathMissing() { return QStringLiteral("Percorso dell'area PARENT inesistente"); }
QString msgAreaFolderFailed()
{
    return QStringLiteral("Errore durante la creazione della cartella della nuova AREA.") + kCrLf +
           QStringLiteral("impossibile continuare.");
}
QString msgSourceTableMissing(const QString& archivio)
{
    return QStringLiteral("Impossiile trovare la tabella origine dell'archivio") + kCrLf + archivio + kCrLf +
           QStringLiteral("La tabella non è stata duplicata.");
}
QString msgArchiveFolderFailed(const QString& archivio)
{
    return QStringLiteral("Errore durante la creazione della cartella per l'archivio") + kCrLf + archivio + kCrLf +
           QStringLiteral("La tabella non è stata duplicata.");
}
QString msgFinished() { return QStringLiteral("Duplicazione AREA terminata."); }
QString msgWrittenBut(const QStringList& warnings)
{
    return QStringLiteral("La nuova area è stata scritta nel database. Da controllare:\r\n") +
           warnings.join(QStringLiteral("\r\n"));
}
QString msgParentPathUnmapped(const QString& parentPath)
{
    return QStringLiteral("Il percorso dell'area PARENT %1 non corrisponde a nessuna cartella di Windows configurata:")
               .arg(parentPath) +
           kCrLf + QStringLiteral("il prodotto non potrebbe aprire gli archivi copiati.") + kCrLf + kCrLf +
           QStringLiteral("Aggiungere la corrispondenza in Configurazione (\"Percorsi Windows\"). "
                          "Nessuna cartella e nessuna tabella è stata creata.");
}
QString msgInvalidInputs(const QStringList& problems)
{
    return QStringLiteral("I dati seguenti non possono essere scritti nel database:") + kCrLf + problems.join(kCrLf) +
           kCrLf + kCrLf + QStringLiteral("Nessuna cartella e nessuna tabella è stata creata.");
}

QString msgRowsRefused(const QStringList& problems)
{
    return QStringLiteral("Il database rifiuterebbe le righe seguenti della nuova AREA:") + kCrLf +
           problems.join(kCrLf) + kCrLf + kCrLf + QStringLiteral("Nessuna cartella e nessuna tabella è stata creata.");
}

QString FolderName(const QString& name, bool areaName)
{
    QString source = name;
    if (areaName)
        source.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList pieces = source.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (QString& piece : pieces)
        piece = piece.left(4);
    return pieces.join(QLatin1Char('_'));
}

QString MakeSeriale(const QDateTime& when, quint16 random)
{
    return when.toString(QStringLiteral("yyddMMHHmmss")) +
           QStringLiteral("%1").arg(random, 4, 16, QLatin1Char('0')).toUpper();
}

bool isSafeFolderName(const QString& folderName)
{
    if (folderName.isEmpty() || folderName == QLatin1String(".") || folderName == QLatin1String(".."))
        return false;
    return !folderName.contains(QLatin1Char('/')) && !folderName.contains(QLatin1Char('\\')) &&
           !folderName.contains(QChar(0));
}

bool DuplicationRun::buttonEnabledAfter(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NothingListed:
    case Outcome::NoneTicked:
    case Outcome::NameRequired:
    case Outcome::ParentPathRequired:
    case Outcome::ParentPathMissing:
    case Outcome::ParentPathUnmapped:
    case Outcome::InvalidInputs: return true;
    default: return false;
    }
}

DuplicationRun::DuplicationRun(db::RunContext context, ArchCopyList& aArch, DuplicationInputs inputs, QString caption)
    : context_(std::move(context)), ui_(*context_.ui), aArch_(aArch), inputs_(std::move(inputs)),
      caption_(std::move(caption))
{
    clock_ = [] { return QDateTime::currentDateTime(); };
}

// Runs `body` under the run's failure policy.
template <class Step>
bool DuplicationRun::step(const QString& routine, Step&& body)
{
    return RunStep(context_.failures(), kModule, routine, QString(), std::forward<Step>(body));
}

DuplicationRun::~DuplicationRun()
{
    // Closing after a failure: nothing more to report.
    if (DbSess_)
        IgnoreFailure([&] { DbSess_->close(); });
}

void DuplicationRun::show(const QString& text, platform::MsgIcon icon)
{
    ui_.message(text, platform::MsgButtons::Ok, icon, caption_);
}

DuplicationRun::Outcome DuplicationRun::run()
{
    using platform::MsgIcon;
    if (aArch_.isEmpty())
        return Outcome::NothingListed;
    bool anyTicked = false;
    for (const ArchCopy& a : aArch_)
        anyTicked = anyTicked || a.bSelez;
    if (!anyTicked) {
        show(msgNoneTicked(), MsgIcon::Exclamation);
        return Outcome::NoneTicked;
    }
    const QString name = inputs_.newAreaName.trimmed();
    QString parentPath = inputs_.parentPath.trimmed();
    if (name.isEmpty()) {
        show(msgNameRequired(), MsgIcon::Information);
        return Outcome::NameRequired;
    }
    if (parentPath.isEmpty()) {
        show(msgParentPathRequired(), MsgIcon::Information);
        return Outcome::ParentPathRequired;
    }
    // A PARENT folder given in the product's form is reached through its mapping.
    pathMap_ = context_.pathMappings();
    const QString typedParent = parentPath;
    if (core::isWindowsPath(parentPath)) {
        const core::LocalPath local = core::toLocalPath(parentPath, pathMap_);
        if (local.kind == core::LocalPath::Unmapped) {
            show(msgParentPathUnmapped(typedParent), MsgIcon::Information);
            return Outcome::ParentPathUnmapped;
        }
        parentPath = local.path;
    }
    if (!context_.files().folderExists(parentPath)) {
        show(msgParentPathMissing(), MsgIcon::Information);
        return Outcome::ParentPathMissing;
    }

    // A folder name that would lead out of the PARENT folder is treated as a folder that
    // cannot be made.
    const QString areaFolder = FolderName(name, true);
    pathArea_ = withSeparator(parentPath) + areaFolder;
    if (!isSafeFolderName(areaFolder)) {
        show(msgAreaFolderFailed(), MsgIcon::Critical);
        return Outcome::AreaFolderFailed;
    }

    // The catalogue keeps the copies' folders in the form the product opens: a folder the product
    // reaches through a Windows path is written back in that form; copies of archives kept under
    // Windows paths into a folder under no mapping could not be opened, and are not made.
    windowsArea_ = core::toWindowsPath(withSeparator(pathArea_), pathMap_);
    bool windowsOrigin = false;
    for (const ArchCopy& a : aArch_)
        windowsOrigin = windowsOrigin || (a.bSelez && core::isWindowsPath(a.source.PathDocs));
    if (windowsOrigin && !windowsArea_) {
        show(msgParentPathUnmapped(typedParent), MsgIcon::Information);
        return Outcome::ParentPathUnmapped;
    }

    // Nothing is written anywhere, the area folder included, while the database refuses writes
    // (read-only, or the product open on another workstation: the report's Retry asks again),
    // and every value the run will write is checked against the catalogue's own columns before
    // the first folder or row is made.
    if (!openDatabase()) {
        closeSession();
        return Outcome::SessionFailed;
    }
    QStringList problems = checkInputs(withSeparator(pathArea_));
    problems << checkUniqueIndexes(withSeparator(pathArea_));
    problems << checkFolders(withSeparator(pathArea_));
    problems.removeDuplicates();
    if (!problems.isEmpty()) {
        closeSession();
        show(msgInvalidInputs(problems), MsgIcon::Information);
        return Outcome::InvalidInputs;
    }

    // Archives whose document table is gone are told and left out before anything is written;
    // every serial is drawn now, while looking up a table needs no write lock.
    for (ArchCopy& arch : aArch_) {
        arch.bCopied = false;
        if (!arch.bSelez)
            continue;
        bool sourceFound = false;
        if (!step(kCreaCopy, [&] { sourceFound = DbSess_->hasTable(arch.source.Tabella); }))
            ++totals_.errors;
        if (!sourceFound) {
            show(msgSourceTableMissing(arch.Archivio), MsgIcon::Information);
            ++totals_.skipped;
            leftOut_.insert(int(&arch - aArch_.data()));
            continue;
        }
        arch.DataCrea = clock_();
        arch.Seriale = newSeriale(arch.DataCrea);
    }
    pathArea_ = withSeparator(pathArea_);

    // Everything is written as one operation of the engine: the database gets the whole area or
    // nothing of it. No question waits for the user while it holds the write lock: a failed step
    // ends it unwritten, the folders it made are removed, and the user's answer (Retry, Ignore on
    // that step) starts it again from the beginning.
    for (;;) {
        const Attempt attempt = writeArea();
        switch (attempt.ending) {
        case Attempt::Written: break;
        case Attempt::RowsRefused:
            closeSession();
            show(msgRowsRefused(attempt.problems), MsgIcon::Information);
            return Outcome::InvalidInputs;
        case Attempt::AreaFolderFailed:
            closeSession();
            show(msgAreaFolderFailed(), MsgIcon::Critical);
            return Outcome::AreaFolderFailed;
        case Attempt::ArchiveFolderFailed: {
            ArchCopy& arch = aArch_[attempt.archive];
            show(msgArchiveFolderFailed(arch.Archivio), MsgIcon::Information);
            ++totals_.skipped;
            leftOut_.insert(attempt.archive);
            continue;
        }
        case Attempt::StepFailed: {
            const GestErroResult answer =
                context_.failures().stepFailed(attempt.module, attempt.routine, QString(), *attempt.error);
            ++totals_.errors;
            if (answer == GestErroRetry)
                continue;
            if (answer == GestErroIgnore && attempt.unit) {
                ignored_.insert(*attempt.unit);
                continue;
            }
            if (answer != GestErroIgnore)
                context_.failures().abort();
            // Ignore on the operation itself: nothing of the area was written.
            closeSession();
            return Outcome::SessionFailed;
        }
        }
        break;
    }
    for (ArchCopy& arch : aArch_)
        if (arch.bCopied)
            ++totals_.copied;
    recordMade();
    closeSession();
    if (!totals_.writeWarnings.isEmpty())
        show(msgWrittenBut(totals_.writeWarnings), MsgIcon::Exclamation);
    show(msgFinished(), MsgIcon::Information);
    return Outcome::Finished;
}

bool DuplicationRun::openDatabase()
{
    // Reported like any other failure; Ignore stops the run before anything is written.
    const bool opened = step(kRun, [&] {
        if (!DbSess_)
            DbSess_ = context_.openSession(db::OpenMode::SharedReadWrite);
        DbSess_->checkWriteAllowed();
    });
    if (!opened)
        ++totals_.errors;
    return opened;
}

namespace {

// How an attempt inside the write operation ends early: nothing of it is written.
struct Abandon {};

// The failure policy inside the write operation: a step ignored before is passed over, any
// other failure ends the attempt (kept for the user, who is asked once the lock is released);
// no question is answered.
class DeferredPolicy final : public core::FailurePolicy {
public:
    explicit DeferredPolicy(const QSet<QString>& ignored) : ignored_(ignored) {}

    static QString unitOf(const QString& module, const QString& routine, const QString& query,
                          const platform::AppError& error, const QString& archive)
    {
        return QStringList{module, routine, query, QString::number(error.number()), error.description(), archive}.join(
            QChar(0x1f));
    }

    GestErroResult stepFailed(const QString& module, const QString& routine, const QString& query,
                              const platform::AppError& error) override
    {
        const QString unit = unitOf(module, routine, query, error, archive);
        if (ignored_.contains(unit)) {
            ++ignoredSteps;
            return GestErroIgnore;
        }
        failed.emplace(error);
        failedModule = module;
        failedRoutine = routine;
        failedUnit = unit;
        throw Abandon{};
    }
    [[noreturn]] void abort() override { throw Abandon{}; }

    QString archive; // the archive being written, part of what identifies a step
    int ignoredSteps = 0;
    std::optional<platform::AppError> failed;
    QString failedModule, failedRoutine, failedUnit;

private:
    const QSet<QString>& ignored_;
};

} // namespace

DuplicationRun::Attempt DuplicationRun::writeArea()
{
    Attempt attempt;
    if (!DbSess_ && !openDatabase()) {
        attempt.ending = Attempt::StepFailed;
        attempt.error.emplace(
            platform::AppError(db::ErrAccessDenied, QStringLiteral("Il database non può essere aperto.")));
        return attempt;
    }
    DeferredPolicy policy(ignored_);
    QStringList madeFolders; // made by this attempt, removed when it is not written
    QStringList madeIds;
    totals_.newAreaId.reset();
    elencoIds_.clear();
    for (ArchCopy& arch : aArch_)
        arch.bCopied = false;

    auto deferred = [&](auto&& body) { return RunStep(policy, kModule, kCreaCopy, QString(), body); };
    auto makeFolder = [&](const QString& folder) {
        if (context_.files().folderExists(folder))
            return true;
        if (!IgnoreFailure([&] { context_.files().createFolder(folder); }))
            return false;
        madeFolders << folder;
        return true;
    };

    try {
        DbSess_->writeAsOne([&] {
            // The area's row, then every catalogue row checked as the engine would add it, before
            // the first folder is made.
            policy.archive.clear();
            std::optional<db::NewRow> area;
            RunStep(policy, kModule, kRun, QString(), [&] {
                area.emplace(DbSess_->newRow(QStringLiteral("AREE")));
                area->set(QStringLiteral("area"), db::Value(inputs_.newAreaName));
                area->set(QStringLiteral("ID_PARENT"), db::Value(inputs_.parentArea.value_or(0)));
            });
            if (!area)
                throw Abandon{};
            for (const db::RowProblem& p : area->check())
                attempt.problems << problemLine(QString(), QStringLiteral("AREE"), p, *area);
            if (!attempt.problems.isEmpty()) {
                attempt.ending = Attempt::RowsRefused;
                throw Abandon{};
            }
            RunStep(policy, kModule, kRun, QString(), [&] {
                area->save();
                totals_.newAreaId = area->field(QStringLiteral("ID_AREA")).toInt32();
            });
            if (!totals_.newAreaId)
                throw Abandon{};

            QList<std::optional<db::NewRow>> rows(aArch_.size());
            for (qsizetype i = 0; i < aArch_.size(); ++i) {
                ArchCopy& arch = aArch_[i];
                if (!arch.bSelez || leftOut_.contains(int(i)))
                    continue;
                policy.archive = arch.Archivio;
                rows[i] = catalogueRow(arch, policy);
                if (!rows[i])
                    continue;
                for (const db::RowProblem& p : rows[i]->check())
                    attempt.problems << problemLine(arch.Archivio, QStringLiteral("DB_ELENCO"), p, *rows[i]);
            }
            if (!attempt.problems.isEmpty()) {
                attempt.ending = Attempt::RowsRefused;
                throw Abandon{};
            }

            if (!makeFolder(withoutSeparator(pathArea_))) {
                attempt.ending = Attempt::AreaFolderFailed;
                throw Abandon{};
            }
            for (qsizetype i = 0; i < aArch_.size(); ++i) {
                ArchCopy& arch = aArch_[i];
                if (!rows[i])
                    continue;
                policy.archive = arch.Archivio;
                // A folder that cannot be made is told by the run's own message, and the
                // archive left out of the next attempt.
                if (!isSafeFolderName(FolderName(arch.Archivio.trimmed(), false)) ||
                    !makeFolder(withoutSeparator(arch.LocalDocs))) {
                    attempt.ending = Attempt::ArchiveFolderFailed;
                    attempt.archive = int(i);
                    throw Abandon{};
                }
                deferred([&] {
                    const QString id = arch.LocalDocs + QStringLiteral("KVDoc.id");
                    context_.files().writeTextLines(id, {QString(), arch.Seriale, arch.Archivio,
                                                         arch.DataCrea.toString(QStringLiteral("dd/MM/yyyy")),
                                                         QString(), QString(), QString()});
                    madeIds << id;
                });
                CopiStru(policy, *DbSess_, arch.source.Tabella, arch.Seriale);
                deferred([&] {
                    rows[i]->save();
                    arch.bCopied = true;
                });
                // Only for the record of what was made: a catalogue without the column has none.
                IgnoreFailure([&] { elencoIds_[int(i)] = rows[i]->field(QStringLiteral("ID_ELENCO")); });
            }
        });
        attempt.ending = Attempt::Written;
        ignoredSteps_ = policy.ignoredSteps;
        return attempt;
    } catch (const Abandon&) {
        if (policy.failed) {
            attempt.ending = Attempt::StepFailed;
            attempt.error = policy.failed;
            attempt.module = policy.failedModule;
            attempt.routine = policy.failedRoutine;
            attempt.unit = policy.failedUnit;
        }
    } catch (const platform::AppError& e) {
        // The operation itself failed (its lock, its commit): nothing of it was written.
        attempt.ending = Attempt::StepFailed;
        attempt.error.emplace(e);
        attempt.module = kModule;
        attempt.routine = kRun;
    }
    totals_.newAreaId.reset();
    for (ArchCopy& arch : aArch_)
        arch.bCopied = false;
    removeMade(madeIds, madeFolders);
    return attempt;
}

QList<std::pair<const ArchCopy*, QString>> DuplicationRun::tickedFolders() const
{
    QList<std::pair<const ArchCopy*, QString>> out;
    for (const ArchCopy& arch : aArch_) {
        if (!arch.bSelez)
            continue;
        const QString folder = FolderName(arch.Archivio.trimmed(), false);
        if (isSafeFolderName(folder))
            out.append({&arch, folder});
    }
    return out;
}

QStringList DuplicationRun::checkFolders(const QString& pathArea)
{
    QStringList problems;
    // Two archives of this run whose names give one folder (Windows does not tell case apart).
    QHash<QString, QString> byFolder; // folder name, case-folded -> first archive
    const QList<std::pair<const ArchCopy*, QString>> ticked = tickedFolders();
    for (const auto& entry : ticked) {
        const ArchCopy& arch = *entry.first;
        const QString& folder = entry.second;
        const QString key = folder.toCaseFolded();
        if (byFolder.contains(key))
            problems << QStringLiteral("Gli archivi \"%1\" e \"%2\" avrebbero la stessa cartella %3: rinominarne uno.")
                            .arg(byFolder.value(key), arch.Archivio, pathArea + folder);
        else
            byFolder.insert(key, arch.Archivio);
    }
    // A folder whose identification file names an archive still in the catalogue belongs to
    // it; one naming no catalogued archive (a run that was stopped) is taken over.
    QHash<QString, QString> catalogued; // serial, case-folded -> archive
    bool read = false;
    for (const auto& entry : ticked) {
        const ArchCopy& arch = *entry.first;
        const QString& folder = entry.second;
        QFile id(pathArea + folder + QDir::separator() + QStringLiteral("KVDoc.id"));
        if (!id.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = id.read(4096).split('\n');
        const QString serial = lines.size() > 1 ? QString::fromLatin1(lines.at(1)).trimmed() : QString();
        if (serial.isEmpty())
            continue;
        if (!read) {
            read = true;
            // A catalogue that cannot be read here is read again when it is written to.
            IgnoreFailure([&] {
                db::Recordset rs = DbSess_->query(QStringLiteral("SELECT * FROM DB_ELENCO"));
                for (; !rs.eof(); rs.moveNext())
                    catalogued.insert(
                        rs.field(QStringLiteral("sys_seriale")).textOr(QString()).trimmed().toCaseFolded(),
                        rs.field(QStringLiteral("ARCHIVIO")).textOr(QString()));
                rs.close();
            });
        }
        const auto it = catalogued.constFind(serial.toCaseFolded());
        if (it != catalogued.constEnd())
            problems << QStringLiteral("La cartella %1 appartiene all'archivio \"%2\" (seriale %3) del catalogo: "
                                       "l'archivio \"%4\" non può usarla. Cambiare il nome o la cartella PARENT.")
                            .arg(pathArea + folder, it.value(), serial, arch.Archivio);
    }
    return problems;
}

void DuplicationRun::recordMade()
{
    // One JSON line per finished run in the user's state folder: what an undo needs to find
    // the area again. Losing it loses nothing of the area itself.
    const QString path = duplicationLogPath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        return;
    QJsonArray archives;
    for (qsizetype i = 0; i < aArch_.size(); ++i) {
        const ArchCopy& arch = aArch_.at(i);
        if (!arch.bCopied)
            continue;
        QJsonObject a;
        a.insert(QStringLiteral("archivio"), arch.Archivio);
        a.insert(QStringLiteral("ID_ELENCO"), elencoIds_.contains(int(i)) && !elencoIds_.value(int(i)).isNull()
                                                  ? QJsonValue(elencoIds_.value(int(i)).toInt32())
                                                  : QJsonValue());
        a.insert(QStringLiteral("tabella"), arch.Seriale);
        a.insert(QStringLiteral("cartella"), arch.LocalDocs);
        a.insert(QStringLiteral("sys_path_docs"), arch.PathDocs);
        archives.append(a);
    }
    QJsonObject run;
    run.insert(QStringLiteral("quando"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    run.insert(QStringLiteral("database"), context_.config.PathDatabase);
    run.insert(QStringLiteral("area"), inputs_.newAreaName);
    run.insert(QStringLiteral("ID_AREA"), totals_.newAreaId ? QJsonValue(*totals_.newAreaId) : QJsonValue());
    run.insert(QStringLiteral("cartella_area"), pathArea_);
    run.insert(QStringLiteral("archivi"), archives);
    QFile log(path);
    if (log.open(QIODevice::Append | QIODevice::WriteOnly))
        log.write(QJsonDocument(run).toJson(QJsonDocument::Compact) + '\n');
}

void DuplicationRun::removeMade(const QStringList& ids, const QStringList& folders)
{
    // Only what this attempt made goes: an identification file it wrote, then each folder it made
    // (the deepest first), only when nothing else is in it.
    for (const QString& id : ids)
        QFile::remove(id);
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        QDir().rmdir(*it);
}

QString DuplicationRun::catalogueFolderOf(const ArchCopy& arch, const QString& pathArea) const
{
    const QString folder = FolderName(arch.Archivio.trimmed(), false);
    return windowsArea_ ? catalogFolder(folder) : withSeparator(pathArea + folder);
}

QList<DuplicationRun::CatalogueValue> DuplicationRun::catalogueValues(const ArchCopy& arch, const QString& pathDocs,
                                                                      const QString& created,
                                                                      const std::optional<QString>& serial,
                                                                      std::optional<qint32> areaId) const
{
    QList<CatalogueValue> values;
    if (serial)
        values.append({"sys_seriale", db::Value(*serial)});
    if (areaId)
        values.append({"ID_AREA", db::Value(*areaId)});
    values.append({"ID_CLASSE", db::Value(0)});
    values.append({"ID_UTENTE", db::Value(1)});
    values.append({"CREAZIONE", db::Value(created)});
    values.append({"ARCHIVIO", db::Value(arch.Archivio)});
    values.append({"SYS_DOSSIER", db::Value(0)});
    values.append({"SYS_VERSIONE", db::Value(900)});
    values.append({"sys_path_docs", db::Value(pathDocs)});
    values.append({"SYS_AIPA_RESTRICT", db::Value(0)});
    values.append({"SYS_AIPA_USER_ID", db::Value(0)});
    values.append({"SYS_AIPA_SIGN_ALL_FILES", db::Value(0)});
    values.append({"SYS_DB_SECRET", db::Value(0)});
    values.append({"SYS_WEB", db::Value(0)});
    values.append({"ANNUALE", db::Value(true)});
    values.append({"anno", db::Value(inputs_.year)});
    values.append({"tipo_doc", db::Value(0), true});
    values.append({"TIPO_ARCH", db::Value(arch.source.TipoArch), true});
    values.append({"CODFIS", db::Value(inputs_.fiscalCode), true});
    values.append({"PROTOCOLLO", db::Value(0)});
    values.append({"ANNO_SUCC", db::Value(0)});
    return values;
}

std::optional<db::NewRow> DuplicationRun::catalogueRow(ArchCopy& arch, core::FailurePolicy& policy)
{
    const QString folder = FolderName(arch.Archivio.trimmed(), false);
    arch.LocalDocs = withSeparator(pathArea_ + folder);
    arch.PathDocs = catalogueFolderOf(arch, pathArea_);
    const QString created = arch.DataCrea.toString(QStringLiteral("dd/MM/yyyy"));

    std::optional<db::NewRow> row;
    RunStep(policy, kModule, kCreaCopy, QString(), [&] { row.emplace(DbSess_->newRow(QStringLiteral("DB_ELENCO"))); });
    if (!row)
        return row;
    // Each column is its own step: Ignore passes over that column alone.
    DeferredPolicy* deferred = dynamic_cast<DeferredPolicy*>(&policy);
    const QString archive = deferred ? deferred->archive : QString();
    for (const CatalogueValue& v :
         catalogueValues(arch, arch.PathDocs, created, arch.Seriale, totals_.newAreaId.value_or(0))) {
        if (deferred)
            deferred->archive = archive + QChar(0x1f) + QLatin1String(v.column);
        const QString column = QString::fromLatin1(v.column);
        RunStep(policy, kModule, kCreaCopy, QString(), [&] {
            // Columns a catalogue may lack: their absence (error 3265) is passed over without a
            // word; a value the column refuses is reported like any other failed step.
            if (v.optional)
                platform::PassOverError(db::ErrItemNotFound, [&] { row->set(column, v.value); });
            else
                row->set(column, v.value);
        });
    }
    if (deferred)
        deferred->archive = archive;
    return row;
}

QString DuplicationRun::problemLine(const QString& archive, const QString& table, const db::RowProblem& problem,
                                    const db::NewRow& row) const
{
    QString where = archive.isEmpty() ? QStringLiteral("Nuova AREA \"%1\"").arg(inputs_.newAreaName)
                                      : QStringLiteral("Archivio \"%1\"").arg(archive);
    where += QStringLiteral(" (%1)").arg(table);
    if (!problem.column.isEmpty()) {
        db::Value value;
        for (qsizetype i = 0; i < row.columnNames().size(); ++i)
            if (row.columnNames().at(i).compare(problem.column, Qt::CaseInsensitive) == 0)
                value = row.valueAt(i);
        where += QStringLiteral(", campo %1 = %2")
                     .arg(problem.column, value.isNull() ? QStringLiteral("Null")
                                                         : QStringLiteral("\"%1\"").arg(value.textOr(QString())));
    }
    QString what;
    const qint32 n = problem.error.number();
    if (!problem.rule.isEmpty() && (n == db::ErrFieldRule || n == db::ErrTableRule)) {
        what = QStringLiteral("non rispetta la regola di convalida %1").arg(problem.rule);
        if (!problem.ruleText.isEmpty())
            what += QStringLiteral(" (\"%1\")").arg(problem.ruleText);
        what += QStringLiteral(" [errore %1]").arg(n);
    } else {
        what = QStringLiteral("errore %1: %2").arg(n).arg(problem.error.description());
        if (!problem.rule.isEmpty() && !problem.error.description().contains(problem.rule))
            what += QStringLiteral(" (%1)").arg(problem.rule);
    }
    return where + QStringLiteral(": ") + what;
}

QStringList DuplicationRun::checkInputs(const QString& pathArea)
{
    QStringList problems;
    // The year goes into export names with four digits.
    const QString year = inputs_.year.trimmed();
    bool numeric = false;
    const int yearValue = year.toInt(&numeric);
    const bool yearOk = numeric && year.size() == 4 && yearValue >= 1000;
    if (!yearOk)
        problems << QStringLiteral("Anno \"%1\": deve essere un numero di quattro cifre.").arg(inputs_.year);

    db::TableDef aree, elenco;
    try {
        aree = DbSess_->tableDef(QStringLiteral("AREE"));
        elenco = DbSess_->tableDef(QStringLiteral("DB_ELENCO"));
    } catch (const platform::AppError&) {
        return problems; // a missing table is reported when it is written
    }
    auto fieldOf = [](const db::TableDef& t, const QString& column) -> const db::FieldDef* {
        for (const db::FieldDef& f : t.fields) {
            if (f.name.compare(column, Qt::CaseInsensitive) == 0)
                return &f;
        }
        return nullptr;
    };
    auto check = [&](const db::TableDef& t, const QString& column, const db::Value& value, const QString& what) {
        const db::FieldDef* f = fieldOf(t, column);
        if (!f)
            return; // a column the catalogue lacks is reported (or passed over) when set
        const QString problem = db::valueProblem(*f, value);
        if (!problem.isEmpty())
            problems << QStringLiteral("%1 \"%2\": %3.").arg(what, value.textOr(QString()), problem);
    };
    check(aree, QStringLiteral("area"), db::Value(inputs_.newAreaName), QStringLiteral("Nome dell'AREA"));
    check(aree, QStringLiteral("ID_PARENT"), db::Value(inputs_.parentArea.value_or(0)), QStringLiteral("AREA PARENT"));
    check(elenco, QStringLiteral("CODFIS"), db::Value(inputs_.fiscalCode), QStringLiteral("Codice fiscale"));
    if (yearOk)
        check(elenco, QStringLiteral("anno"), db::Value(inputs_.year), QStringLiteral("Anno"));
    check(elenco, QStringLiteral("CREAZIONE"), db::Value(clock_().toString(QStringLiteral("dd/MM/yyyy"))),
          QStringLiteral("Data di creazione"));
    check(elenco, QStringLiteral("sys_seriale"), db::Value(MakeSeriale(clock_(), 0xFFFF)), QStringLiteral("Seriale"));
    for (const ArchCopy& arch : aArch_) {
        if (!arch.bSelez)
            continue;
        check(elenco, QStringLiteral("ARCHIVIO"), db::Value(arch.Archivio), QStringLiteral("Nome dell'archivio"));
        if (isSafeFolderName(FolderName(arch.Archivio.trimmed(), false)))
            check(elenco, QStringLiteral("sys_path_docs"), db::Value(catalogueFolderOf(arch, pathArea)),
                  QStringLiteral("Cartella dell'archivio"));
    }
    problems.removeDuplicates();
    return problems;
}

void DuplicationRun::closeSession()
{
    if (!DbSess_)
        return;
    totals_.writeWarnings << DbSess_->takeWriteWarnings();
    totals_.writeWarnings.removeDuplicates();
    if (!step(kRun, [&] { DbSess_->close(); }))
        ++totals_.errors;
    DbSess_.reset();
}

QString DuplicationRun::newSeriale(const QDateTime& when)
{
    // Seeded from the clock at each archive. Two archives copied within the same second could
    // draw the same number: a serial that already names a table is drawn again.
    QRandomGenerator generator(quint32(QDateTime::currentMSecsSinceEpoch()) ^
                               quint32(QRandomGenerator::system()->generate()));
    auto draw = [&]() -> quint16 { return random_ ? random_() : quint16(generator.bounded(1, 65536)); };
    QString serial = MakeSeriale(when, draw());
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A failed lookup counts as free: the table creation will report it.
        bool taken = false;
        if (!IgnoreFailure([&] { taken = DbSess_ && DbSess_->hasTable(serial); }))
            taken = false;
        if (!taken)
            break;
        serial = MakeSeriale(when, draw());
    }
    return serial;
}

QString DuplicationRun::catalogFolder(const QString& folderName) const
{
    // The product's separators, ending with a backslash.
    QString area = windowsArea_.value_or(withSeparator(pathArea_));
    if (!area.endsWith(QLatin1Char('\\')))
        area += QLatin1Char('\\');
    return area + folderName + QLatin1Char('\\');
}

namespace {

// A value as a unique index of Jet compares it: text without regard to case, numbers by value,
// dates by moment. None for null or a value the column would not take.
std::optional<QString> indexKey(const db::FieldDef& field, const db::Value& value)
{
    if (value.isNull())
        return std::nullopt;
    std::optional<QString> key;
    // A value the column would not take has no key here: its write reports it.
    IgnoreFailure([&] {
        switch (field.type) {
        case db::TypeText:
        case db::TypeMemo: key = value.toText().toCaseFolded(); break;
        case db::TypeDate: key = value.toDateTime().toString(Qt::ISODate); break;
        case db::TypeBoolean: key = QString::number(value.toBool() ? -1 : 0); break;
        case db::TypeBinary:
        case db::TypeLongBinary:
        case db::TypeGuid: key = value.toText(); break;
        default: key = QString::number(value.toDouble(), 'g', 17); break;
        }
    });
    return key;
}

} // namespace

QStringList DuplicationRun::checkUniqueIndexes(const QString& pathArea)
{
    using Planned = QHash<QString, db::Value>; // column name, case-folded -> value
    QStringList problems;
    auto checkTable = [&](const QString& table, const QList<Planned>& rows) {
        db::TableDef def;
        // A table that cannot be read is not checked before the writes, which report it.
        if (!IgnoreFailure([&] { def = DbSess_->tableDef(table); }))
            return;
        auto fieldOf = [&](const QString& column) -> const db::FieldDef* {
            for (const db::FieldDef& f : def.fields)
                if (f.name.compare(column, Qt::CaseInsensitive) == 0)
                    return &f;
            return nullptr;
        };
        for (const db::IndexDef& index : def.indexes) {
            if (!(index.unique || index.primary) || index.fields.isEmpty())
                continue;
            // Only an index whose every column the run sets itself can be checked here (an
            // autonumber, the new area's number and the drawn serial are not known yet).
            QList<const db::FieldDef*> fields;
            bool known = true;
            for (const db::IndexField& f : index.fields) {
                const db::FieldDef* def_ = fieldOf(f.name);
                known = known && def_ && rows.first().contains(f.name.toCaseFolded());
                fields << def_;
            }
            if (!known)
                continue;
            auto keyOf = [&](auto&& valueOf) -> std::optional<QString> {
                QStringList parts;
                for (qsizetype i = 0; i < fields.size(); ++i) {
                    const std::optional<QString> k = indexKey(*fields.at(i), valueOf(index.fields.at(i).name));
                    if (!k)
                        return std::nullopt; // nulls never collide
                    parts << *k;
                }
                return parts.join(QChar(0x1f));
            };
            QHash<QString, int> seen; // key -> 0 existing row, 1 planned row
            // Rows that cannot be read are not compared: the table's own index still refuses a
            // repeated value when the row is saved, and that failure is reported.
            IgnoreFailure([&] {
                db::Recordset rs = DbSess_->query(QStringLiteral("SELECT * FROM ") + def.name);
                for (; !rs.eof(); rs.moveNext()) {
                    std::optional<QString> k;
                    IgnoreFailure([&] { k = keyOf([&](const QString& c) { return rs.field(c); }); });
                    if (k)
                        seen.insert(*k, 0);
                }
                rs.close();
            });
            QStringList columnNames;
            for (const db::IndexField& f : index.fields)
                columnNames << f.name;
            for (const Planned& row : rows) {
                const std::optional<QString> k = keyOf([&](const QString& c) { return row.value(c.toCaseFolded()); });
                if (!k)
                    continue;
                QStringList values;
                for (const db::IndexField& f : index.fields)
                    values << row.value(f.name.toCaseFolded()).textOr(QString());
                const auto it = seen.constFind(*k);
                if (it != seen.constEnd()) {
                    problems << QStringLiteral("%1 \"%2\" (%3): %4 ha già un valore uguale e l'indice %5 non ammette "
                                               "duplicati.")
                                    .arg(columnNames.join(QStringLiteral(", ")), values.join(QStringLiteral("\", \"")),
                                         table,
                                         it.value() == 0 ? QStringLiteral("la tabella")
                                                         : QStringLiteral("un altro archivio da copiare"),
                                         index.name);
                    continue;
                }
                seen.insert(*k, 1);
            }
        }
    };

    Planned area;
    area.insert(QStringLiteral("area"), db::Value(inputs_.newAreaName));
    area.insert(QStringLiteral("id_parent"), db::Value(inputs_.parentArea.value_or(0)));
    checkTable(QStringLiteral("AREE"), {area});

    const QString created = clock_().toString(QStringLiteral("dd/MM/yyyy"));
    QList<Planned> rows;
    for (const ArchCopy& arch : aArch_) {
        if (!arch.bSelez)
            continue;
        Planned r;
        for (const CatalogueValue& v :
             catalogueValues(arch, catalogueFolderOf(arch, pathArea), created, std::nullopt, std::nullopt))
            r.insert(QString::fromLatin1(v.column).toCaseFolded(), v.value);
        rows << r;
    }
    if (!rows.isEmpty())
        checkTable(QStringLiteral("DB_ELENCO"), rows);
    return problems;
}

} // namespace duplicate
