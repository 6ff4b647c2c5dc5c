#pragma once
// The duplication run started by "&Duplica": a new area folder and AREE row, then for each
// ticked archive its folder, its KVDoc.id, an empty document table with the source's structure
// and a DB_ELENCO row. It reaches the user only through the interaction seam and the error
// report, so the window and the batch command share it. A finished run is recorded for
// UndoDuplicationRun ("Annulla duplicazione"), the only way an area it made is taken back.
#include "db/connection.h"
#include "db/run_context.h"
#include "duplicate/arch_copy.h"
#include "platform/app_error.h"
#include "platform/interaction.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace db {
class Connection;
class NewRow;
} // namespace db

namespace duplicate {

// What the window hands to the run besides the archive list.
struct DuplicationInputs {
    QString newAreaName;              // as typed (trimmed for the checks and the folder)
    QString parentPath;               // folder under which the area folder is made
    std::optional<qint32> parentArea; // ID_AREA of the chosen PARENT area; none: 0 is stored
    QString fiscalCode;               // stored in CODFIS
    QString year;                     // stored in anno
};

// Texts the run shows (CR LF line ends).
QString msgNoneTicked();
QString msgNameRequired();
QString msgParentPathRequired();
QString msgParentPathMissing();
QString msgAreaFolderFailed();
QString msgSourceTableMissing(const QString& archivio);
QString msgArchiveFolderFailed(const QString& archivio);
QString msgFinished();
// Everything was written, but a step after some write failed: what to look at, one line each.
QString msgWrittenBut(const QStringList& warnings);
// The PARENT folder lies under no mapped folder while the origin's archives keep Windows paths
// (or is itself a Windows path under no mapping): the product could not open the copies.
QString msgParentPathUnmapped(const QString& parentPath);
// Inputs that the catalogue's columns cannot hold, one line each; nothing has been written.
QString msgInvalidInputs(const QStringList& problems);
// Catalogue rows the database would refuse, one line each; nothing has been written.
QString msgRowsRefused(const QStringList& problems);

// Folder name made from a name: the first four characters of every blank-separated piece,
// joined by "_"; for an area name "_" separates pieces too.
QString FolderName(const QString& name, bool areaName);
// The 16-character serial: "yyddMMhhmmss" of `when` followed by `random` (1-65535) as four
// upper-case hexadecimal digits.
QString MakeSeriale(const QDateTime& when, quint16 random);
// A folder name that names a folder inside its parent (no separators, not "." or "..", not
// empty): names from the catalogue or the keyboard never lead a path elsewhere.
bool isSafeFolderName(const QString& folderName);

// What a run did, for the batch command's summary and the tests.
struct DuplicationTotals {
    std::optional<qint32> newAreaId; // ID_AREA of the AREE row added
    int copied = 0;                  // archives whose catalogue row was saved
    int skipped = 0;                 // archives left out (missing table, folder failure)
    int errors = 0;                  // failures reported through the error report
    QStringList writeWarnings;       // "Scritto, ma …": written, with a later step that failed
};

class DuplicationRun {
public:
    enum class Outcome {
        NothingListed, // empty list: nothing shown
        NoneTicked,    // "Devi selezionare un archivio!"
        NameRequired,
        ParentPathRequired,
        ParentPathMissing,
        ParentPathUnmapped, // the folders would be written in a form the product cannot open
        InvalidInputs,      // an input does not fit its column: nothing written
        AreaFolderFailed,   // nothing written to the database
        SessionFailed,      // the database could not be opened, refused writes (nothing
                            // written, no folder made) or the AREE row was not added
        Finished,           // "Duplicazione AREA terminata." shown
    };
    // After these the window enables "&Duplica" again; after the others it stays disabled.
    static bool buttonEnabledAfter(Outcome outcome);

    // aArch: the window's archive list (listed archive n is aArch[n - 1]); the run fills
    // DataCrea, Seriale and PathDocs of the ticked ones.
    DuplicationRun(db::RunContext context, ArchCopyList& aArch, DuplicationInputs inputs,
                   QString caption = QStringLiteral("Duplicazione AREE"));
    ~DuplicationRun();
    DuplicationRun(const DuplicationRun&) = delete;
    DuplicationRun& operator=(const DuplicationRun&) = delete;

    // The whole run (until the final message; the window then refreshes its lists).
    Outcome run();

    const DuplicationTotals& totals() const { return totals_; }
    const QString& PathArea() const { return pathArea_; }

    // The random part of the serials (tests fix it); by default a generator seeded from the
    // clock at each archive.
    void setRandomSource(std::function<quint16()> source) { random_ = std::move(source); }
    // The clock (tests fix it).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    // Opens the session and asks whether writes may begin now, through the error report.
    bool openDatabase();
    // One attempt at writing the whole area as one operation of the engine; ended early,
    // nothing of it is written and the folders and identification files it made are removed.
    struct Attempt {
        enum Ending { Written, RowsRefused, AreaFolderFailed, ArchiveFolderFailed, StepFailed };
        Ending ending = StepFailed;
        QStringList problems;                    // RowsRefused: one line each
        int archive = -1;                        // ArchiveFolderFailed: which one
        std::optional<platform::AppError> error; // StepFailed: what failed, where
        QString module, routine;
        std::optional<QString> unit; // the failed step, to pass over after Ignore
    };
    Attempt writeArea();
    // The catalogue row of one archive, every column set (failures through `policy`).
    std::optional<db::NewRow> catalogueRow(ArchCopy& arch, core::FailurePolicy& policy);
    // One column of a new catalogue row; `optional`: a catalogue may lack that column.
    struct CatalogueValue {
        const char* column;
        db::Value value;
        bool optional = false;
    };
    // The values of the new catalogue row of `arch`, in the order they are set: the one source of
    // what is checked before the writes and what is written. The serial and the new area's
    // number are not known before the writes: none leaves them out.
    QList<CatalogueValue> catalogueValues(const ArchCopy& arch, const QString& pathDocs, const QString& created,
                                          const std::optional<QString>& serial, std::optional<qint32> areaId) const;
    // The folder of the copy of `arch` as the catalogue keeps it, the area folder being `pathArea`
    // (ending with a separator).
    QString catalogueFolderOf(const ArchCopy& arch, const QString& pathArea) const;
    // The ticked archives whose folder names stay inside the area folder, with those names.
    QList<std::pair<const ArchCopy*, QString>> tickedFolders() const;
    QString problemLine(const QString& archive, const QString& table, const db::RowProblem& problem,
                        const db::NewRow& row) const;
    static void removeMade(const QStringList& ids, const QStringList& folders);
    // Writes what the finished run made, for an undo (best effort: the area is written).
    void recordMade();
    // What the run would write that the target columns cannot hold, one line per problem.
    QStringList checkInputs(const QString& pathArea);
    // Values the new rows would repeat in a unique index of AREE or DB_ELENCO, one line each.
    QStringList checkUniqueIndexes(const QString& pathArea);
    // Target folders that belong to a catalogued archive, or that two archives would share.
    QStringList checkFolders(const QString& pathArea);
    // The folder of a copy as the catalogue keeps it: its Windows form under a mapped folder.
    QString catalogFolder(const QString& folderName) const;
    void closeSession();
    void show(const QString& text, platform::MsgIcon icon);
    QString newSeriale(const QDateTime& when);

    template <class Step>
    bool step(const QString& routine, Step&& body);

    db::RunContext context_;
    platform::Interaction& ui_;
    ArchCopyList& aArch_;
    DuplicationInputs inputs_;
    QString caption_;
    QString pathArea_;
    core::PathMappings pathMap_;
    std::optional<QString> windowsArea_; // PathArea in the product's form, when mapped
    std::unique_ptr<db::Connection> DbSess_;
    DuplicationTotals totals_;
    std::function<quint16()> random_;
    std::function<QDateTime()> clock_;
    QSet<int> leftOut_;               // archives left out: no document table, no folder
    QSet<QString> ignored_;           // steps the user chose to pass over
    int ignoredSteps_ = 0;            // of the written attempt
    QHash<int, db::Value> elencoIds_; // ID_ELENCO of each archive written
};

} // namespace duplicate
