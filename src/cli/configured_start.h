#pragma once
// What the commands that work on the user's setup do first: read the configuration file next to
// the program and, for those that need it, open the program-wide database connection the way
// the program does at start-up.
#include "core/path_map.h"
#include "db/archive_lists.h"
#include "db/run_context.h"

#include <QString>
#include <QStringList>
#include <optional>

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

// The program's run context, asking nobody: the console answers and the run knows it is batch.
// `extraPaths` are added to the mappings kept in the settings store.
db::RunContext batchRunContext(ConsoleInteraction& console, const core::PathMappings& extraPaths = {});

} // namespace cli
