#pragma once
// What the commands that work on the user's setup do first: read the configuration file next to
// the program and, for those that need it, open the program-wide database connection the way
// the program does at start-up.
#include "core/path_map.h"
#include "db/archive_lists.h"
#include "db/run_context.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace core {
class FailurePolicy;
}

namespace cli {

class ConsoleInteraction;

// Reads put_KORVALIS.CFG; false, with the reason on the console under `commandName`, when it is
// missing or cannot be read. The unattended secrets are installed first unless the command stores
// secrets itself.
bool readConfiguration(const QString& commandName, ConsoleInteraction& console, bool unattendedSecrets = true);
// The configuration, then the database connection; false when either fails (the connection's
// own error has then been shown through the error report).
bool openConfiguredDatabase(const QString& commandName, ConsoleInteraction& console);
// A bad command line found once the database is open: the problem on the console under
// `commandName`, the database closed; returns ExitUsage.
int refuseOpened(const QString& commandName, ConsoleInteraction& console, const QString& problem);
// The areas as a refusal of an unknown area names them: "A, B, C".
QString knownAreas(const QList<db::AreaItem>& areas);
// The pairs of repeated --path-map "WINDOWS=LOCAL" options; none, with the problem on the console
// under `commandName`, when one does not read as a pair.
std::optional<core::PathMappings> pathMapArguments(const QString& commandName, ConsoleInteraction& console,
                                                   const QStringList& values);
// The help line of --path-map.
QString pathMapHelp();
// A count with its noun agreeing: "1 archivio", "2 archivi", "0 archivi".
QString counted(qint64 n, const char* one, const char* many);

// The start every command on the catalogue shares: the configuration read and the database
// opened as the program opens them, the areas as the windows list them, and the lists read under
// the batch's policy (a failed step skipped and recorded).
class BatchCatalogue {
public:
    BatchCatalogue(QString commandName, ConsoleInteraction& console);
    ~BatchCatalogue();
    BatchCatalogue(const BatchCatalogue&) = delete;
    BatchCatalogue& operator=(const BatchCatalogue&) = delete;

    // openConfiguredDatabase: false, with the reason on the console, when either failed.
    bool open();
    // The batch's policy, for the lists read from the database.
    core::FailurePolicy& lists() { return *policy_; }
    // The program's connection.
    db::Connection* connection() const;
    // The areas, read on first use.
    const QList<db::AreaItem>& areas();
    // The area a user names; none, with `problem` saying which areas there are ("nessuna area
    // {label}\"typed\"; aree: ..."), when no area reads so.
    std::optional<db::AreaItem> findArea(const QString& typed, const QString& label, QString* problem);
    // A bad command line found once the database is open: refuseOpened.
    int refuse(const QString& problem);

private:
    QString commandName_;
    ConsoleInteraction& console_;
    std::unique_ptr<core::FailurePolicy> policy_;
    std::optional<QList<db::AreaItem>> areas_;
};

// The closing lines of what was skipped: `skipped` (each with its reason) and then every step the
// batch's policy skipped, one "  saltato: ..." line each on stderr.
void reportSkipped(ConsoleInteraction& console, QStringList skipped = {});

// The program's run context, asking nobody: the console speaks, the batch's policy skips a failed
// step and answers no question, and the run knows it is batch.
// `extraPaths` are added to the mappings kept in the settings store.
db::RunContext batchRunContext(ConsoleInteraction& console, const core::PathMappings& extraPaths = {});

} // namespace cli
