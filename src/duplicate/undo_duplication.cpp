/*
 * Undoes a recorded area duplication: it finds the last duplication of an area in an append-only
 * JSON-lines log, checks that the database rows, document tables and folders are still exactly as
 * that duplication left them, and only then deletes them. run() sets the order: log lookup,
 * session open and a write-permission check. It then takes one of two paths: a folder-only path
 * when the database already lacks the area, or an unlocked findProblems pass, a confirmation and
 * one writeAsOne operation that repeats the checks under the lock before deleting. finish() then
 * removes the emptied folders and appends an undo line, which lastMadeArea later reads to mark
 * that duplication undone. made_, problems_, warnings_ and the session DbSess_ are shared by these
 * members across one run.
 */
#include "duplicate/undo_duplication.h"

#include "core/ansi_text.h"
#include "core/document_place.h"
#include "core/error_report.h"
#include "core/path_map.h"
#include "db/db_errors.h"
#include "duplicate/duplication_run.h"
#include "platform/app_error.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace duplicate {

namespace {

const QString kModule = QStringLiteral("frmCopy");
const QString kRoutine = QStringLiteral("cmdUndo_Click");
const QString kCrLf = QStringLiteral("\r\n");
const QString kIdFile = QStringLiteral("KVDoc.id");

// Why the write operation ends unwritten: the problems found under its lock.
struct Refusal {
    QStringList problems;
};

// Accepts only a JSON number that survives a round trip through qint32: 12.0 gives 12, while 12.5,
// the string "12" or a missing key give nullopt.
std::optional<qint32> intOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Comparing the value with its own qint32 cast rejects fractions, so a log line with a
    // non-integer ID is treated like one without an ID.
    if (d != double(qint32(d)))
        return std::nullopt;
    return qint32(d);
}

// Compares canonical paths when both files exist, because canonicalFilePath is empty for a missing
// file. Otherwise it falls back to cleaned absolute paths, so "/d/x/../db.mdb" and "/d/db.mdb"
// still match.
bool sameDatabase(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// A path from the record or the catalogue that could step out of the folder it names: a "." or
// ".." component, or not absolute once made local.
bool hasDotComponent(const QString& path)
{
    // Both slash kinds count as separators, so "C:\a\..\b" and "/a/../b" are each caught. Empty
    // parts from doubled separators are skipped rather than taken for ".".
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    for (const QString& part : path.split(separators, Qt::SkipEmptyParts))
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return true;
    return false;
}

QString clean(const QString& path) { return QDir::cleanPath(path); }

// A serial names a document table: 16 letters and digits, nothing a query text could take for
// something else.
bool isSerial(const QString& table)
{
    static const QRegularExpression serial(QStringLiteral("^[0-9A-Za-z]{16}$"));
    return serial.match(table).hasMatch();
}

// Takes the list by value so the sort does not touch the caller's list. Seven names give the first
// five in sorted order, followed by "… (7 in tutto)".
QString listed(QStringList names)
{
    names.sort();
    const qsizetype total = names.size();
    if (total > 5) {
        names = names.first(5);
        names << QStringLiteral("… (%1 in tutto)").arg(total);
    }
    return names.join(QStringLiteral(", "));
}

// Whether `bytes` is the KVDoc.id the duplication wrote for `arch`: seven CR LF lines, the
// serial second, the archive third, a date fourth, the others empty.
bool isOurIdFile(const QByteArray& bytes, const MadeArchive& arch)
{
    // Splits only on CR LF. Trailing bytes without a final CR LF make the file not ours, and an
    // empty file gives zero lines and fails the count of seven.
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", from);
        if (end < 0)
            return false;
        lines << bytes.mid(from, end - from);
        from = end + 2;
    }
    // The serial and the archive are compared as bytes of their ANSI form. The date is only
    // required to parse as dd/MM/yyyy, and any valid date is accepted.
    return lines.size() == 7 && lines.at(0).isEmpty() && lines.at(1) == toAnsi(arch.tabella) &&
           lines.at(2) == toAnsi(arch.archivio) &&
           QDate::fromString(QString::fromLatin1(lines.at(3)), QStringLiteral("dd/MM/yyyy")).isValid() &&
           lines.at(4).isEmpty() && lines.at(5).isEmpty() && lines.at(6).isEmpty();
}

} // namespace

QString duplicationLogPath()
{
    // XDG_STATE_HOME is used only when it is set and absolute. Otherwise the log lives under
    // ~/.local/state/put_KORVALIS.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/put_KORVALIS/duplicazioni.jsonl");
}

// Reads the whole log and keeps the last matching duplication, so a later duplication of the same
// area replaces an earlier one. A missing or unreadable log gives nullopt.
std::optional<MadeArea> lastMadeArea(const QString& logPath, const QString& area, std::optional<qint32> areaId,
                                     const QString& database)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<MadeArea> last;
    const QString wanted = area.trimmed();
    while (!log.atEnd()) {
        // Blank lines and lines that are not a JSON object are skipped, so one damaged line does
        // not hide the records around it.
        const QByteArray line = log.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        // When areaId is given it alone selects the lines. Otherwise the area name is matched
        // trimmed and case-insensitively. In both cases the line's database must be the same file
        // as `database`.
        const bool named =
            areaId ? intOf(o.value(QStringLiteral("ID_AREA"))) == areaId
                   : o.value(QStringLiteral("area")).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
        if (!named || !sameDatabase(o.value(QStringLiteral("database")).toString(), database))
            continue;
        // An undo line marks the duplication found so far only when its "duplicazione" equals that
        // record's "quando" and its ID_AREA matches. An undo line for an older duplication changes
        // nothing, and a later duplication line starts fresh with undone false.
        if (o.value(QStringLiteral("annullata")).toBool()) {
            if (last && o.value(QStringLiteral("duplicazione")).toString() == last->quando &&
                intOf(o.value(QStringLiteral("ID_AREA"))) == last->idArea)
                last->undone = true;
            continue;
        }
        MadeArea m;
        m.quando = o.value(QStringLiteral("quando")).toString();
        m.database = o.value(QStringLiteral("database")).toString();
        m.area = o.value(QStringLiteral("area")).toString();
        m.idArea = intOf(o.value(QStringLiteral("ID_AREA")));
        m.cartellaArea = o.value(QStringLiteral("cartella_area")).toString();
        const QJsonArray archivi = o.value(QStringLiteral("archivi")).toArray();
        // Each archive keeps whatever the line holds. Missing keys become empty strings or a
        // nullopt ID_ELENCO and are judged later by findProblems and folderProblems.
        for (qsizetype i = 0; i < archivi.size(); ++i) {
            const QJsonObject a = archivi.at(i).toObject();
            MadeArchive arch;
            arch.archivio = a.value(QStringLiteral("archivio")).toString();
            arch.idElenco = intOf(a.value(QStringLiteral("ID_ELENCO")));
            arch.tabella = a.value(QStringLiteral("tabella")).toString();
            arch.cartella = a.value(QStringLiteral("cartella")).toString();
            arch.sysPathDocs = a.value(QStringLiteral("sys_path_docs")).toString();
            m.archivi << arch;
        }
        last = m;
    }
    return last;
}

QString msgUndoNotRecorded(const QString& area, const QString& database)
{
    return QStringLiteral("L'AREA \"%1\" non risulta creata da put_KORVALIS nel database %2:").arg(area, database) +
           kCrLf + QStringLiteral("nessuna duplicazione registrata in %1.").arg(duplicationLogPath()) + kCrLf +
           QStringLiteral("La duplicazione non può essere annullata.");
}

QString msgUndoAlreadyDone(const QString& area)
{
    return QStringLiteral("La duplicazione dell'AREA \"%1\" è già stata annullata.").arg(area);
}

QString msgUndoRefused(const QString& area, const QStringList& problems)
{
    return QStringLiteral("La duplicazione dell'AREA \"%1\" non può essere annullata:").arg(area) + kCrLf +
           problems.join(kCrLf) + kCrLf + kCrLf + QStringLiteral("Nulla è stato cancellato.");
}

// Lists each recorded archive with its serial table, so the user sees exactly what the write will
// delete before answering.
QString msgUndoConfirm(const MadeArea& made)
{
    QStringList archives;
    for (const MadeArchive& a : made.archivi)
        archives << QStringLiteral("  %1 (tabella %2)").arg(a.archivio, a.tabella);
    return QStringLiteral("Annullare la duplicazione dell'AREA \"%1\"?").arg(made.area) + kCrLf + kCrLf +
           QStringLiteral("Saranno cancellati dal database l'AREA, i suoi archivi e le loro tabelle vuote:") + kCrLf +
           archives.join(kCrLf) + kCrLf + QStringLiteral("e rimosse le cartelle create in %1.").arg(made.cartellaArea);
}

QString msgUndoFinished(const QString& area)
{
    return QStringLiteral("Duplicazione dell'AREA \"%1\" annullata.").arg(area);
}

QString msgUndoWrittenBut(const QString& area, const QStringList& warnings)
{
    return QStringLiteral("L'AREA \"%1\" è stata cancellata dal database. Da controllare:").arg(area) + kCrLf +
           warnings.join(kCrLf);
}

// ui_ is bound to the ui of context_ after the move into the member, not to the moved-from
// parameter. logPath_ is fixed here, so lookup and recordUndone use the same file.
UndoDuplicationRun::UndoDuplicationRun(db::RunContext context, QString area, bool confirm, QString caption)
    : context_(std::move(context)), ui_(*context_.ui), area_(std::move(area)), confirm_(confirm),
      caption_(std::move(caption)), logPath_(duplicationLogPath())
{}

UndoDuplicationRun::~UndoDuplicationRun()
{
    // Closing after a failure: nothing more to report.
    if (DbSess_)
        IgnoreFailure([&] { DbSess_->close(); });
}

void UndoDuplicationRun::show(const QString& text, platform::MsgIcon icon)
{
    ui_.message(text, platform::MsgButtons::Ok, icon, caption_);
}

// Resetting after the close makes later calls, and the destructor, do nothing for this session.
void UndoDuplicationRun::closeSession()
{
    if (!DbSess_)
        return;
    IgnoreFailure([&] { DbSess_->close(); }); // every write is already on disk or forgotten
    DbSess_.reset();
}

// Opens the session only once. Its failure goes through RunStep, so the user's Retry repeats the
// open and Ignore or Abort returns false.
bool UndoDuplicationRun::openDatabase()
{
    return RunStep(context_.failures(), kModule, kRoutine, QString(), [&] {
        if (!DbSess_)
            DbSess_ = context_.openSession(db::OpenMode::SharedReadWrite);
    });
}

UndoDuplicationRun::Outcome UndoDuplicationRun::run()
{
    using platform::MsgIcon;
    const QString name = area_.trimmed();
    // Either a name or an ID_AREA set beforehand is enough to look up the log.
    if (name.isEmpty() && !areaId_) {
        show(msgNameRequired(), MsgIcon::Information);
        return Outcome::NameRequired;
    }
    made_ = lastMadeArea(logPath_, name, areaId_, context_.config.PathDatabase);
    // A record without a usable integer ID_AREA cannot be matched to AREE or DB_ELENCO rows, so it
    // is reported as not recorded.
    if (!made_ || !made_->idArea) {
        show(msgUndoNotRecorded(name, context_.config.PathDatabase), MsgIcon::Exclamation);
        return Outcome::NotRecorded;
    }
    if (made_->undone) {
        show(msgUndoAlreadyDone(made_->area), MsgIcon::Exclamation);
        return Outcome::NotRecorded;
    }
    if (!openDatabase()) {
        closeSession();
        return Outcome::SessionFailed;
    }
    // A Jet user on another workstation: nothing is asked, nothing is written.
    auto inUse = [&](const platform::AppError& e) {
        problems_ = QStringList{e.description()};
        closeSession();
        show(msgUndoRefused(made_->area, problems_), MsgIcon::Exclamation);
        return Outcome::Refused;
    };
    // Any other reason writes cannot begin (a read-only file or share) goes through the report.
    std::optional<platform::AppError> foreignUser;
    // ErrFileInUse is caught inside the step so RunStep does not report it and returns true. That
    // is why foreignUser is tested before allowed. Any other error is rethrown and reported by
    // RunStep.
    const bool allowed = RunStep(context_.failures(), kModule, kRoutine, QString(), [&] {
        try {
            DbSess_->checkWriteAllowed();
        } catch (const platform::AppError& e) {
            if (e.number() != db::ErrFileInUse)
                throw;
            foreignUser.emplace(e);
        }
    });
    if (foreignUser)
        return inUse(*foreignUser);
    if (!allowed) {
        closeSession();
        return Outcome::SessionFailed;
    }
    // An undo stopped after its database write (killed, a folder in use) has left only folders:
    // they are taken back the same way.
    bool written = false;
    // True means no AREE or DB_ELENCO row carries the ID and no recorded table exists. This is the
    // state after an undo that stopped past its database write, so only the folder checks, the
    // confirmation and finish() remain.
    if (!RunStep(context_.failures(), kModule, kRoutine, QString(), [&] { written = databaseWithoutArea(); })) {
        closeSession();
        return Outcome::SessionFailed;
    }
    // The session is closed before asking, since this path writes nothing more to the database.
    if (written) {
        closeSession();
        problems_ = folderProblems();
        if (!problems_.isEmpty()) {
            show(msgUndoRefused(made_->area, problems_), MsgIcon::Exclamation);
            return Outcome::Refused;
        }
        if (confirm_ && ui_.message(msgUndoConfirm(*made_), platform::MsgButtons::YesNo, MsgIcon::Question, caption_) !=
                            platform::MsgAnswer::Yes)
            return Outcome::Cancelled;
        return finish();
    }
    // Checked first without the lock, so the user is not asked about an undo that would be refused.
    if (!RunStep(context_.failures(), kModule, kRoutine, QString(), [&] { problems_ = findProblems(); })) {
        closeSession();
        return Outcome::SessionFailed;
    }
    if (!problems_.isEmpty()) {
        closeSession();
        show(msgUndoRefused(made_->area, problems_), MsgIcon::Exclamation);
        return Outcome::Refused;
    }
    if (confirm_ && ui_.message(msgUndoConfirm(*made_), platform::MsgButtons::YesNo, MsgIcon::Question, caption_) !=
                        platform::MsgAnswer::Yes) {
        closeSession();
        return Outcome::Cancelled;
    }

    // One operation of the engine: the area's rows and tables all go, or none. Checked again
    // under its lock: a document added meanwhile refuses it.
    const qint32 areaId = *made_->idArea;
    // A Retry answer from the failure policy restarts the whole writeAsOne, including the checks
    // under the lock.
    for (;;) {
        try {
            DbSess_->writeAsOne([&] {
                QStringList problems = findProblems();
                if (!problems.isEmpty())
                    throw Refusal{problems};
                // A second guard under the lock: the deleted count must equal the recorded archive
                // count. For example, 3 archives recorded but 4 rows deleted throws a Refusal, and
                // the operation writes nothing.
                const qint64 rows = DbSess_->deleteRows(QStringLiteral("DB_ELENCO"), QStringLiteral("ID_AREA"), areaId);
                if (rows != made_->archivi.size())
                    throw Refusal{{QStringLiteral("Il catalogo DB_ELENCO ha %1 archivi nell'AREA, la duplicazione "
                                                  "ne aveva creati %2.")
                                       .arg(rows)
                                       .arg(made_->archivi.size())}};
                // Tables are dropped only after their catalogue rows are deleted in the same
                // operation. Each name passed isSerial in findProblems just above, or the Refusal
                // was thrown.
                for (const MadeArchive& a : std::as_const(made_->archivi))
                    DbSess_->dropTable(a.tabella);
                // Exactly one AREE row must go. Zero means the area vanished after the checks, and
                // that also refuses the whole operation.
                if (DbSess_->deleteRows(QStringLiteral("AREE"), QStringLiteral("ID_AREA"), areaId) != 1)
                    throw Refusal{{QStringLiteral("L'AREA \"%1\" (ID_AREA %2) non è più nel database.")
                                       .arg(made_->area)
                                       .arg(areaId)}};
            });
            break;
        } catch (const Refusal& r) {
            problems_ = r.problems;
            closeSession();
            show(msgUndoRefused(made_->area, problems_), MsgIcon::Exclamation);
            return Outcome::Refused;
        } catch (const platform::AppError& e) {
            // Nothing of the operation was written.
            if (e.number() == db::ErrFileInUse)
                return inUse(e);
            // The engine's own description of the related rows becomes the single refusal reason.
            if (e.number() == db::ErrRelatedRecordsExist) {
                problems_ = QStringList{e.description()};
                closeSession();
                show(msgUndoRefused(made_->area, problems_), MsgIcon::Exclamation);
                return Outcome::Refused;
            }
            // Retry loops, and Ignore ends without aborting. Any other answer closes the session
            // and also calls abort() on the failure policy.
            const GestErroResult answer = context_.failures().stepFailed(kModule, kRoutine, QString(), e);
            if (answer == GestErroRetry)
                continue;
            closeSession();
            if (answer != GestErroIgnore)
                context_.failures().abort();
            return Outcome::SessionFailed;
        }
    }
    // Warnings left by the write are collected before the session is closed and shown by finish().
    warnings_ << DbSess_->takeWriteWarnings();
    closeSession();
    return finish();
}

// Folders go only after the database write. The undo line is appended even when a folder could not
// be removed, so later runs report the duplication as already undone and leave such folders to the
// warning shown here.
UndoDuplicationRun::Outcome UndoDuplicationRun::finish()
{
    removeFolders();
    recordUndone();
    if (!warnings_.isEmpty())
        show(msgUndoWrittenBut(made_->area, warnings_), platform::MsgIcon::Exclamation);
    show(msgUndoFinished(made_->area), platform::MsgIcon::Information);
    return Outcome::Undone;
}

// Checks every row in the client against ID_AREA rather than filtering in SQL, comparing the field
// as a double. A recorded table name that fails isSerial makes this false, so findProblems gets to
// report it.
bool UndoDuplicationRun::databaseWithoutArea()
{
    const qint32 areaId = *made_->idArea;
    auto anyRow = [&](const QString& table) {
        db::Recordset rs = DbSess_->query(QStringLiteral("SELECT * FROM ") + table);
        for (; !rs.eof(); rs.moveNext()) {
            const db::Value id = rs.field(QStringLiteral("ID_AREA"));
            if (!id.isNull() && id.toDouble() == double(areaId))
                return true;
        }
        return false;
    };
    // One leftover row, in either AREE or DB_ELENCO, means the database write has not happened
    // yet.
    if (anyRow(QStringLiteral("AREE")) || anyRow(QStringLiteral("DB_ELENCO")))
        return false;
    for (const MadeArchive& a : made_->archivi)
        if (!isSerial(a.tabella) || DbSess_->hasTable(a.tabella))
            return false;
    return true;
}

// Collects every reason to refuse rather than stopping at the first, except when the area row
// itself is gone. It runs once without the lock and again inside writeAsOne.
QStringList UndoDuplicationRun::findProblems()
{
    QStringList problems;
    const MadeArea& made = *made_;
    const qint32 areaId = *made.idArea;

    // The AREE row: the one the duplication added, under its name, and no area under it.
    bool ours = false;
    QStringList namesakes;
    QStringList children;
    {
        db::Recordset rs = DbSess_->query(QStringLiteral("SELECT * FROM AREE"));
        for (; !rs.eof(); rs.moveNext()) {
            const db::Value id = rs.field(QStringLiteral("ID_AREA"));
            const QString areaName = rs.field(QStringLiteral("area")).textOr(QString());
            const db::Value parent = rs.field(QStringLiteral("ID_PARENT"));
            // A row is ours by ID_AREA only. Its name must still equal the recorded one, trimmed
            // and case-insensitive, or the rename is reported.
            const bool isOurs = !id.isNull() && id.toInt32() == areaId;
            if (isOurs) {
                ours = true;
                if (areaName.trimmed().compare(made.area.trimmed(), Qt::CaseInsensitive) != 0)
                    problems << QStringLiteral("L'AREA con ID_AREA %1 ora si chiama \"%2\"; la duplicazione l'aveva "
                                               "chiamata \"%3\".")
                                    .arg(areaId)
                                    .arg(areaName, made.area);
            } else if (areaName.trimmed().compare(made.area.trimmed(), Qt::CaseInsensitive) == 0) {
                // Other rows with the recorded name are gathered but reported only when our ID is
                // absent, to show which ID_AREA the name now has.
                namesakes << id.textOr(QStringLiteral("Null"));
            }
            // Any other area whose ID_PARENT is this area's ID blocks the undo, since deleting the
            // area would leave it orphaned.
            if (!isOurs && !parent.isNull() && parent.toDouble() == double(areaId))
                children << QStringLiteral("\"%1\"").arg(areaName);
        }
        rs.close();
    }
    if (!ours) {
        if (!namesakes.isEmpty())
            problems << QStringLiteral("L'AREA \"%1\" nel database ha ID_AREA %2; la duplicazione registrata ha creato "
                                       "ID_AREA %3.")
                            .arg(made.area, namesakes.join(QStringLiteral(", ")))
                            .arg(areaId);
        else
            problems << QStringLiteral("L'AREA \"%1\" (ID_AREA %2) non è più nel database.").arg(made.area).arg(areaId);
        // Without the area row, the catalogue, table and folder checks are skipped. This single
        // problem already refuses the undo.
        return problems;
    }
    if (!children.isEmpty())
        problems << QStringLiteral("Le aree %1 hanno come PARENT l'AREA \"%2\".")
                        .arg(children.join(QStringLiteral(", ")), made.area);

    // The catalogue rows of the area: exactly those the duplication wrote, as it wrote them.
    QHash<QString, const MadeArchive*> bySerial;
    // Only names passing isSerial enter the lookup, so no other recorded name is ever placed into
    // a query text below. Keys are case-folded, and two archives with the same serial keep the
    // last.
    for (const MadeArchive& a : made.archivi) {
        if (!isSerial(a.tabella)) {
            problems << QStringLiteral("Il registro nomina per l'archivio \"%1\" una tabella non valida: \"%2\".")
                            .arg(a.archivio, a.tabella);
            continue;
        }
        bySerial.insert(a.tabella.toCaseFolded(), &a);
    }
    QSet<QString> found;
    {
        db::Recordset rs = DbSess_->query(QStringLiteral("SELECT * FROM DB_ELENCO"));
        for (; !rs.eof(); rs.moveNext()) {
            const db::Value id = rs.field(QStringLiteral("ID_AREA"));
            const QString serial = rs.field(QStringLiteral("sys_seriale")).textOr(QString()).trimmed();
            const QString archive = rs.field(QStringLiteral("ARCHIVIO")).textOr(QString());
            db::Value idElenco;
            // When the catalogue has no ID_ELENCO column the field stays default-constructed. A
            // recorded ID_ELENCO then shows as a difference below.
            IgnoreFailure([&] { idElenco = rs.field(QStringLiteral("ID_ELENCO")); }); // a catalogue may lack it
            const bool inArea = !id.isNull() && id.toDouble() == double(areaId);
            const MadeArchive* ourArchive = bySerial.value(serial.toCaseFolded());
            // Our serial catalogued under another area is a problem. Rows of other areas without
            // our serials are ignored.
            if (!inArea) {
                if (ourArchive)
                    problems << QStringLiteral("La tabella %1 è nel catalogo anche per l'archivio \"%2\" dell'AREA con "
                                               "ID_AREA %3.")
                                    .arg(serial, archive, id.textOr(QStringLiteral("Null")));
                continue;
            }
            if (!ourArchive) {
                problems << QStringLiteral(
                                "Il catalogo DB_ELENCO ha nell'AREA l'archivio \"%1\" (ID_ELENCO %2, tabella "
                                "%3), che la duplicazione non ha creato.")
                                .arg(archive, idElenco.textOr(QStringLiteral("Null")), serial);
                continue;
            }
            found.insert(serial.toCaseFolded());
            auto differs = [&](const QString& column, const QString& now, const QString& written) {
                problems << QStringLiteral("L'archivio \"%1\" nel catalogo ha %2 \"%3\"; la duplicazione aveva scritto "
                                           "\"%4\".")
                                .arg(ourArchive->archivio, column, now, written);
            };
            // ARCHIVIO and sys_path_docs must match exactly, case included. ID_ELENCO is compared
            // only when the log recorded one.
            if (archive != ourArchive->archivio)
                differs(QStringLiteral("ARCHIVIO"), archive, ourArchive->archivio);
            const QString pathDocs = rs.field(QStringLiteral("sys_path_docs")).textOr(QString());
            if (pathDocs != ourArchive->sysPathDocs)
                differs(QStringLiteral("sys_path_docs"), pathDocs, ourArchive->sysPathDocs);
            if (ourArchive->idElenco && (idElenco.isNull() || idElenco.toDouble() != double(*ourArchive->idElenco)))
                differs(QStringLiteral("ID_ELENCO"), idElenco.textOr(QStringLiteral("Null")),
                        QString::number(*ourArchive->idElenco));
        }
        rs.close();
    }
    // Each valid recorded serial not met in the area's rows means its catalogue row is gone, or
    // has moved to another area and was already reported there.
    for (const MadeArchive& a : made.archivi)
        if (isSerial(a.tabella) && !found.contains(a.tabella.toCaseFolded()))
            problems << QStringLiteral(
                            "L'archivio \"%1\" (tabella %2) creato dalla duplicazione non è più nel catalogo "
                            "DB_ELENCO.")
                            .arg(a.archivio, a.tabella);

    // The document tables: there, and empty.
    for (const MadeArchive& a : made.archivi) {
        if (!isSerial(a.tabella))
            continue;
        if (!DbSess_->hasTable(a.tabella)) {
            problems << QStringLiteral("La tabella %1 dell'archivio \"%2\" non esiste più.").arg(a.tabella, a.archivio);
            continue;
        }
        qint64 documents = 0;
        // Rows are counted by walking the recordset. Any document at all, even one, refuses the
        // undo.
        db::Recordset rs = DbSess_->query(QStringLiteral("SELECT * FROM [%1]").arg(a.tabella));
        for (; !rs.eof(); rs.moveNext())
            ++documents;
        rs.close();
        if (documents > 0)
            problems << QStringLiteral("La tabella %1 dell'archivio \"%2\" contiene %3 documenti.")
                            .arg(a.tabella, a.archivio)
                            .arg(documents);
    }
    problems << folderProblems();
    return problems;
}

// Validates the recorded folders against the catalogue and the disk without changing anything.
// removeFolders relies on this having passed for the same made_, which run() ensures on both of
// its paths.
QStringList UndoDuplicationRun::folderProblems()
{
    QStringList problems;
    const MadeArea& made = *made_;
    const QString areaFolder = clean(made.cartellaArea);
    // The area folder must be absolute and free of "." and "..", so the prefix test for each
    // archive folder below cannot be bypassed.
    if (made.cartellaArea.isEmpty() || QDir::isRelativePath(made.cartellaArea) || hasDotComponent(made.cartellaArea)) {
        problems << QStringLiteral("La cartella dell'AREA registrata non è valida: \"%1\".").arg(made.cartellaArea);
        return problems;
    }
    const QFileInfo areaInfo(areaFolder);
    // A missing area folder is accepted. A symlink or a file in its place is not.
    if (areaInfo.isSymLink() || (areaInfo.exists() && !areaInfo.isDir())) {
        problems << QStringLiteral("%1 non è più la cartella creata dalla duplicazione.").arg(areaFolder);
        return problems;
    }
    const core::PathMappings mappings = context_.pathMappings();
    QSet<QString> ourFolders; // names inside the area folder
    for (const MadeArchive& a : made.archivi) {
        // The folder as the catalogue keeps it, made local as the duplication made it, must be the
        // recorded one, directly inside the area folder.
        const core::LocalPath local = core::toLocalPath(a.sysPathDocs, mappings);
        if (local.kind == core::LocalPath::Unmapped) {
            problems << core::msgUnmappedPath(a.sysPathDocs);
            continue;
        }
        const QString folder = clean(a.cartella);
        const QString name = QFileInfo(folder).fileName();
        // For example, area folder /srv/doc/A and cartella /srv/doc/A/X1 pass only if
        // sys_path_docs maps locally to /srv/doc/A/X1. A cartella of /srv/doc/B/X1 or
        // /srv/doc/A/X1/sub is refused.
        if (hasDotComponent(a.sysPathDocs) || hasDotComponent(a.cartella) || clean(local.path) != folder ||
            clean(QFileInfo(folder).path()) != areaFolder || !isSafeFolderName(name)) {
            problems << QStringLiteral("La cartella dell'archivio \"%1\" (%2) non è dentro la cartella dell'AREA %3.")
                            .arg(a.archivio, a.sysPathDocs, areaFolder);
            continue;
        }
        // Only validated names are remembered, so an invalid archive folder also counts as foreign
        // in the area folder check below.
        ourFolders.insert(name);
        const QFileInfo info(folder);
        if (!info.exists() && !info.isSymLink())
            continue; // already gone: nothing to remove
        if (info.isSymLink() || !info.isDir()) {
            problems << QStringLiteral("%1 non è più la cartella creata dalla duplicazione.").arg(folder);
            continue;
        }
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QStringList others;
        for (const QString& e : entries)
            if (e != kIdFile)
                others << e;
        if (!others.isEmpty())
            problems << QStringLiteral("La cartella %1 dell'archivio \"%2\" contiene %3.")
                            .arg(folder, a.archivio, listed(others));
        if (entries.contains(kIdFile)) {
            const QString idPath = folder + QLatin1Char('/') + kIdFile;
            QFile id(idPath);
            const QFileInfo idInfo(idPath);
            QByteArray bytes;
            // A symlink, a non-regular file or anything over 4096 bytes is not read. The empty
            // bytes then fail isOurIdFile and are reported.
            if (!idInfo.isSymLink() && idInfo.isFile() && idInfo.size() <= 4096 && id.open(QIODevice::ReadOnly))
                bytes = id.readAll();
            if (!isOurIdFile(bytes, a))
                problems << QStringLiteral("Il file %1 non è quello scritto dalla duplicazione (seriale %2, archivio "
                                           "\"%3\").")
                                .arg(idPath, a.tabella, a.archivio);
        }
    }
    // Every entry of the area folder, hidden ones included, must be a recorded archive folder
    // name, matched case-sensitively.
    if (areaInfo.isDir()) {
        QStringList others;
        for (const QString& e :
             QDir(areaFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!ourFolders.contains(e))
                others << e;
        if (!others.isEmpty())
            problems << QStringLiteral("La cartella dell'AREA %1 contiene %2, che la duplicazione non ha creato.")
                            .arg(areaFolder, listed(others));
    }
    return problems;
}

void UndoDuplicationRun::removeFolders()
{
    // Only folders that still hold nothing but the duplication's KVDoc.id, emptied and then
    // removed one level at a time (never a recursive delete).
    const MadeArea& made = *made_;
    // A folder already gone is skipped. A KVDoc.id that is not ours is left in place, and the
    // rmdir that follows fails and becomes a warning.
    for (const MadeArchive& a : made.archivi) {
        const QString folder = clean(a.cartella);
        if (!QFileInfo(folder).isDir())
            continue;
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QString idPath = folder + QLatin1Char('/') + kIdFile;
        if (entries == QStringList{kIdFile}) {
            QFile id(idPath);
            const bool ours =
                QFileInfo(idPath).size() <= 4096 && id.open(QIODevice::ReadOnly) && isOurIdFile(id.readAll(), a);
            id.close();
            // When the id file cannot be removed, the rmdir is skipped because it could not
            // succeed.
            if (ours && !QFile::remove(idPath)) {
                warnings_ << QStringLiteral("Il file %1 non è stato cancellato.").arg(idPath);
                continue;
            }
        }
        // rmdir removes only an empty directory, so content that appeared after the checks is kept
        // and reported.
        if (!QDir().rmdir(folder))
            warnings_
                << QStringLiteral("La cartella %1 non è stata rimossa: non è vuota o non è accessibile.").arg(folder);
    }
    // The area folder is removed last, after its archive folders, and only when it is already
    // empty.
    const QString areaFolder = clean(made.cartellaArea);
    if (QFileInfo(areaFolder).isDir() && !QDir().rmdir(areaFolder))
        warnings_
            << QStringLiteral("La cartella %1 non è stata rimossa: non è vuota o non è accessibile.").arg(areaFolder);
}

void UndoDuplicationRun::recordUndone()
{
    // A line appended and synced; the duplication's own line stays as it was.
    const MadeArea& made = *made_;
    // The duplicazione field holds the duplication's own quando, and lastMadeArea uses it with
    // ID_AREA to set undone.
    QJsonObject undone;
    undone.insert(QStringLiteral("annullata"), true);
    undone.insert(QStringLiteral("quando"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    undone.insert(QStringLiteral("database"), made.database);
    undone.insert(QStringLiteral("area"), made.area);
    undone.insert(QStringLiteral("ID_AREA"), *made.idArea);
    undone.insert(QStringLiteral("duplicazione"), made.quando);
    QFile log(logPath_);
    const QByteArray line = QJsonDocument(undone).toJson(QJsonDocument::Compact) + '\n';
    // The chain stops at the first failure, so fsync is never called on an unopened file. Any
    // failure becomes a warning, because the database change has already been made.
    if (!log.open(QIODevice::Append | QIODevice::WriteOnly) || log.write(line) != line.size() || !log.flush() ||
        ::fsync(log.handle()) != 0)
        warnings_ << QStringLiteral("Il registro delle duplicazioni %1 non è stato aggiornato: l'annullamento non vi "
                                    "risulta.")
                         .arg(logPath_);
}

} // namespace duplicate
