/*
 * Keeps the list of batch commands and the command-line handling they share. Each command's static
 * CommandRegistration appends it to a function-local vector. commands() returns a sorted copy for
 * listings, and findCommand looks a command up by name. parseArguments adds --help and --quiet to
 * the command's parser, spreads two-valued options into repeated single ones, and parses them. It
 * then either ends the command (help shown, or a usage error on stderr) or applies --quiet and
 * lets it go on. parseOptions also refuses positional arguments, and parser errors are reworded in
 * Italian before they are printed.
 */
#include "cli/command.h"

#include "cli/console_interaction.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace cli {

namespace {

// Built on first use, so registrations from any file's static initialisation find it ready.
std::vector<Command>& registry()
{
    static std::vector<Command> all;
    return all;
}

// Unknown options are named with one dash when they are one character long and with two otherwise:
// ["x","foo"] gives "opzioni sconosciute -x, --foo". Any error other than the two matched patterns
// passes through in the parser's own English.
QString parserErrorText(const QCommandLineParser& parser)
{
    // The parser words its errors in English; the few it has are said here in Italian.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QStringList named;
        for (const QString& n : unknown)
            named << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        return (named.size() == 1 ? QStringLiteral("opzione sconosciuta ") : QStringLiteral("opzioni sconosciute ")) +
               named.join(QStringLiteral(", "));
    }
    const QString text = parser.errorText();
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    if (const QRegularExpressionMatch m = missing.match(text); m.hasMatch())
        return QStringLiteral("manca il valore dopo %1").arg(m.captured(1));
    if (const QRegularExpressionMatch m = unexpected.match(text); m.hasMatch())
        return QStringLiteral("%1 non vuole un valore").arg(m.captured(1));
    return text;
}

} // namespace

CommandRegistration::CommandRegistration(const Command& command) { registry().push_back(command); }

std::vector<Command> commands()
{
    // The copy is sorted, so the registry keeps its registration order. Names compare as Latin-1
    // byte strings, so uppercase names sort before lowercase ones.
    std::vector<Command> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return QLatin1String(a.name) < QLatin1String(b.name); });
    return sorted;
}

std::optional<int> parseArguments(QCommandLineParser& parser, const QString& usage, const QString& footer,
                                  QStringList arguments, const QStringList& pairs, ConsoleInteraction& console)
{
    // Words 1 to 2 of "uso: put_KORVALIS-cli demo DIR ..." give "put_KORVALIS-cli demo", which is
    // both the parser's program name and the prefix of every error.
    const QString name = usage.section(QLatin1Char(' '), 1, 2); // "put_KORVALIS-cli NAME"
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("questo testo"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("sulla console solo i problemi e il riepilogo finale"));
    parser.addOption(help);
    parser.addOption(quiet);
    // In this mode "-quiet" is read as "--quiet", not as the short options q, u, i, e and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

    // "--option FROM TO" becomes "--option FROM --option TO", which the parser reads as two values.
    QStringList expanded;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a.startsWith(QLatin1String("--")) && pairs.contains(a.mid(2))) {
            // Both values must follow the option: for ["--x","A"], i+2 is 2, which is not below
            // the size 2, so the command stops with ExitUsage.
            if (i + 2 >= arguments.size()) {
                console.error(QStringLiteral("%1: %2 vuole 2 valori").arg(name, a));
                return int(ExitUsage);
            }
            // The FROM value comes before the TO value, so parser.values(option) returns them in
            // the order they were written.
            expanded << a << arguments.at(i + 1) << a << arguments.at(i + 2);
            i += 2;
            continue;
        }
        expanded << a;
    }
    // The name goes in front because the parser takes the first element as the program and skips
    // it.
    if (!parser.parse(QStringList{name} + expanded)) {
        console.error(QStringLiteral("%1: %2").arg(name, parserErrorText(parser)));
        return int(ExitUsage);
    }
    if (parser.isSet(help)) {
        // The parser's own text, without its first line (its idea of the usage line).
        QString options = parser.helpText();
        // If there is no newline, indexOf gives -1 and mid(0) keeps the whole text.
        options = options.mid(options.indexOf(QLatin1Char('\n')) + 1).trimmed();
        options.replace(QRegularExpression(QStringLiteral("^Options:$"), QRegularExpression::MultilineOption),
                        QStringLiteral("Opzioni:"));
        options.replace(QRegularExpression(QStringLiteral("^Arguments:$"), QRegularExpression::MultilineOption),
                        QStringLiteral("Argomenti:"));
        console.info(usage + QLatin1Char('\n') + options + QLatin1Char('\n') + footer);
        return int(ExitOk);
    }
    // --quiet is applied only after a successful parse without --help, so usage errors and help
    // are always printed.
    console.setQuiet(parser.isSet(quiet));
    return std::nullopt;
}

std::optional<int> parseOptions(QCommandLineParser& parser, const QString& usage, const QString& footer,
                                QStringList arguments, const QStringList& pairs, ConsoleInteraction& console)
{
    if (const std::optional<int> done = parseArguments(parser, usage, footer, arguments, pairs, console))
        return done;
    // Only the first stray argument is named in the error, even when there are several.
    if (!parser.positionalArguments().isEmpty()) {
        const QString name = usage.section(QLatin1Char(' '), 1, 2);
        console.error(
            QStringLiteral("%1: argomento sconosciuto \"%2\"").arg(name, parser.positionalArguments().front()));
        return int(ExitUsage);
    }
    return std::nullopt;
}

const Command* findCommand(const QString& name)
{
    for (const Command& c : registry()) {
        // The match is exact and case-sensitive. If two commands share a name, the first one
        // registered is found.
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

} // namespace cli
