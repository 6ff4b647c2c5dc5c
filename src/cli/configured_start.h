#pragma once
// What the commands that work on the user's setup do first: read the configuration file next to
// the program and, for those that need it, open the program-wide database connection the way
// the program does at start-up.
#include <QString>

namespace cli {

class ConsoleInteraction;

// Reads put_KORVALIS.CFG; false, with the reason on the console under `commandName`, when it is
// missing or cannot be read.
bool readConfiguration(const QString& commandName, ConsoleInteraction& console);
// The configuration, then the database connection; false when either fails (the connection's
// own error has then been shown through the error report).
bool openConfiguredDatabase(const QString& commandName, ConsoleInteraction& console);

} // namespace cli
