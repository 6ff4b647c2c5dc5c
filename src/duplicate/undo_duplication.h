#pragma once
// "Annulla duplicazione": takes back an area the duplication made, from the record the
// duplication left in the user's state folder. The catalogue rows, the empty document tables and
// the AREE row go in one write of the engine; then the folders that hold nothing but the
// KVDoc.id the duplication wrote. Anything found that the duplication did not make (a document,
// a file, a changed row) refuses the whole undo, named. The window and the batch command share
// it; it reaches the user only through the interaction seam and the error report.
#include "db/connection.h"
#include "db/run_context.h"
#include "platform/interaction.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace duplicate {

// The record of the finished duplications: one JSON object a line, appended.
QString duplicationLogPath();

// One archive a recorded duplication made.
struct MadeArchive {
    QString archivio;
    std::optional<qint32> idElenco;
    QString tabella;     // the document table (the serial)
    QString cartella;    // its folder, local
    QString sysPathDocs; // its folder as the catalogue keeps it
};

// One recorded duplication.
struct MadeArea {
    QString quando; // when it was recorded (UTC, ISO)
    QString database;
    QString area;
    std::optional<qint32> idArea;
    QString cartellaArea; // the area folder, local, ending with a separator
    QList<MadeArchive> archivi;
    bool undone = false; // a later line says it was taken back
};

// The last duplication in `logPath` that made, in the database `database`, the area numbered
// `areaId` when one is given, else the area named `area` (letter case aside); none when there is
// none. Lines that do not read are passed over.
std::optional<MadeArea> lastMadeArea(const QString& logPath, const QString& area, std::optional<qint32> areaId,
                                     const QString& database);

// Texts of the undo (CR LF line ends).
QString msgUndoNotRecorded(const QString& area, const QString& database);
QString msgUndoAlreadyDone(const QString& area);
QString msgUndoRefused(const QString& area, const QStringList& problems);
QString msgUndoConfirm(const MadeArea& made);
QString msgUndoFinished(const QString& area);
// The database was changed, but a step after it failed: what to look at, one line each.
QString msgUndoWrittenBut(const QString& area, const QStringList& warnings);

class UndoDuplicationRun {
public:
    enum class Outcome {
        NameRequired, // no area named
        NotRecorded,  // the area is not in the record of this database (or was taken back)
        Refused,      // something the duplication did not make was found, or a Jet user is in
        Cancelled,    // the user answered No to the confirmation
        SessionFailed,
        Undone, // the area is gone from the database (warnings() may name leftovers)
    };

    // `confirm`: ask the user before writing (the window); the batch command does not ask.
    UndoDuplicationRun(db::RunContext context, QString area, bool confirm,
                       QString caption = QStringLiteral("Annulla duplicazione"));
    ~UndoDuplicationRun();
    UndoDuplicationRun(const UndoDuplicationRun&) = delete;
    UndoDuplicationRun& operator=(const UndoDuplicationRun&) = delete;

    Outcome run();

    // Why it was refused, one line each.
    const QStringList& problems() const { return problems_; }
    // Steps after the database write that failed ("Scritto, ma …").
    const QStringList& warnings() const { return warnings_; }
    // The record the run worked from.
    const std::optional<MadeArea>& made() const { return made_; }

    // The area by its ID_AREA (the window's choice) rather than by its name.
    void setAreaId(qint32 id) { areaId_ = id; }
    // The record file (tests); by default duplicationLogPath().
    void setLogPath(QString path) { logPath_ = std::move(path); }

private:
    bool openDatabase();
    // Everything found that the duplication did not make, one line each; reads only.
    QStringList findProblems();
    QStringList folderProblems();
    // No row and no table of the area is left in the database (an undo stopped after its write).
    bool databaseWithoutArea();
    // After the database: the folders, the record, the closing message.
    Outcome finish();
    void removeFolders();
    void recordUndone();
    void show(const QString& text, platform::MsgIcon icon);
    void closeSession();

    db::RunContext context_;
    platform::Interaction& ui_;
    QString area_;
    std::optional<qint32> areaId_;
    bool confirm_;
    QString caption_;
    QString logPath_;
    std::optional<MadeArea> made_;
    std::unique_ptr<db::Connection> DbSess_;
    QStringList problems_;
    QStringList warnings_;
};

} // namespace duplicate
