#pragma once
// The commands of put_KORVALIS-cli. Each command lives in its own file and registers itself
// with one static CommandRegistration, so adding a command touches no other file:
//
//     static const cli::CommandRegistration registration{
//         {"name", "one-line description", &runName}};
#include <QStringList>

#include <optional>
#include <vector>

class QCommandLineParser;

namespace cli {

class ConsoleInteraction;

// Exit statuses of the batch companion.
enum ExitCode : int {
    ExitOk = 0,     // everything the command had to do was done
    ExitFailed = 1, // the command ran and something failed
    ExitUsage = 2,  // bad command line
    // The run was done, but documents or archives were left out for their data (no protocol
    // number, no protocol column): a scheduled transfer may still follow.
    ExitLeftOut = 3,
    // Everything was written, but a step after a write failed (a journal not removed, a folder
    // not synced): the data is there; the messages say what to look at.
    ExitWrittenBut = 4,
};

struct Command {
    const char* name;
    const char* description;
    // Runs the command with the arguments after its name; returns an ExitCode. Messages of the
    // run reach the console through `console` (also installed as the interaction seam).
    int (*run)(const QStringList& arguments, ConsoleInteraction& console);
};

// Every registered command, sorted by name.
std::vector<Command> commands();
// The command of that name, or null.
const Command* findCommand(const QString& name);

// Parses the arguments after a command's name with `parser` (which holds the command's options;
// --help and --quiet are added here). An option named in `pairs` takes two values, written
// "--option FROM TO". Returns the exit status when the command is to end at once (--help shown:
// ExitOk; a bad command line, said on stderr: ExitUsage), none when it goes on. --quiet is
// applied to the console.
std::optional<int> parseArguments(QCommandLineParser& parser, const QString& usage, const QString& footer,
                                  QStringList arguments, const QStringList& pairs, ConsoleInteraction& console);

// parseArguments for a command that takes options only: an argument that is not one is refused
// (ExitUsage).
std::optional<int> parseOptions(QCommandLineParser& parser, const QString& usage, const QString& footer,
                                QStringList arguments, const QStringList& pairs, ConsoleInteraction& console);

class CommandRegistration {
public:
    explicit CommandRegistration(const Command& command);
};

} // namespace cli
