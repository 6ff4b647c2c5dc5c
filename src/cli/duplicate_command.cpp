// put_KORVALIS-cli duplicate: the duplication run of the "Duplicazione AREE" window, unattended.
// The areas and the archive list are read from the database as the window reads them; the
// archives are ticked and renamed from the command line; no window is made.
#include "cli/command.h"
#include "cli/configured_start.h"
#include "cli/console_interaction.h"

#include "db/archive_lists.h"
#include "db/program_connection.h"
#include "db/run_context.h"
#include "duplicate/arch_copy.h"
#include "duplicate/duplication_run.h"

#include <QCommandLineParser>
#include <QDate>
#include <QRegularExpression>

namespace cli {

namespace {

const QString kName = QStringLiteral("put_KORVALIS-cli duplicate");
// The list editor takes at most this many characters.
constexpr int kMaxArchiveName = 100;

int runDuplicate(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption areaOption(
        QStringLiteral("area"), QStringLiteral("the origin area as the window lists it"), QStringLiteral("ORIGIN"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("the name of the new area"),
                                        QStringLiteral("NEWNAME"));
    const QCommandLineOption pathOption(QStringLiteral("parent-path"),
                                        QStringLiteral("the existing folder under which the area folder is made"),
                                        QStringLiteral("DIR"));
    const QCommandLineOption parentOption(QStringLiteral("parent-area"),
                                          QStringLiteral("the PARENT area of the new area (default: none)"),
                                          QStringLiteral("NAME"));
    const QCommandLineOption codeOption(
        QStringLiteral("fiscal-code"),
        QStringLiteral("the company's fiscal code stored with the copies (default: none)"), QStringLiteral("CF"));
    const QCommandLineOption yearOption(QStringLiteral("year"),
                                        QStringLiteral("the year stored with the copies (default: the current year)"),
                                        QStringLiteral("YYYY"));
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("an archive of the origin area to copy, may be repeated (default: every listed archive)"),
        QStringLiteral("NAME"));
    const QCommandLineOption renameOption(QStringLiteral("rename"),
                                          QStringLiteral("copy archive OLD under the name NEW, may be repeated"),
                                          QStringLiteral("OLD=NEW"));
    const QCommandLineOption pathMapOption(QStringLiteral("path-map"), pathMapHelp(), QStringLiteral("WINDOWS=LOCAL"));
    parser.addOptions({areaOption, nameOption, pathOption, parentOption, codeOption, yearOption, archiveOption,
                       renameOption, pathMapOption});
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral("usage: put_KORVALIS-cli duplicate --area ORIGIN --name NEWNAME --parent-path DIR\n"
                       "                                  [--parent-area NAME] [--fiscal-code CF] [--year YYYY]\n"
                       "                                  [--archive NAME]... [--rename OLD=NEW]...\n"
                       "                                  [--path-map WINDOWS=LOCAL]... [--quiet]\n"
                       "Creates a new area in the database of the configuration (put_KORVALIS.CFG next to the\n"
                       "program) from archives of an existing one: the area folder under DIR, and for every\n"
                       "chosen archive a folder with its KVDoc.id file, an empty document table with the\n"
                       "structure of the archive's table, and a catalogue row."),
        QStringLiteral("A step that cannot be done is skipped and named in the closing summary.\n"
                       "Exit status: 0 when every chosen archive was copied, 1 when anything was refused,\n"
                       "skipped or failed, 2 on a bad command line."),
        arguments, {}, console);
    if (done)
        return *done;

    QList<QPair<QString, QString>> renames;
    for (const QString& v : parser.values(renameOption)) {
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        const QString from = eq < 0 ? QString() : v.left(eq).trimmed();
        const QString to = eq < 0 ? QString() : v.mid(eq + 1);
        if (from.isEmpty() || to.trimmed().isEmpty() || to.size() > kMaxArchiveName) {
            console.error(QStringLiteral("%1: --rename needs OLD=NEW, NEW of 1 to %2 characters (\"%3\")")
                              .arg(kName)
                              .arg(kMaxArchiveName)
                              .arg(v));
            return ExitUsage;
        }
        renames.append({from, to});
    }
    if (!parser.isSet(areaOption) || !parser.isSet(nameOption) || !parser.isSet(pathOption)) {
        console.error(QStringLiteral("%1: --area, --name and --parent-path are needed (--help for more)").arg(kName));
        return ExitUsage;
    }
    const QString year = parser.value(yearOption);
    if (parser.isSet(yearOption) && !QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(year).hasMatch()) {
        console.error(QStringLiteral("%1: the year must be four digits (\"%2\")").arg(kName, year));
        return ExitUsage;
    }
    QStringList archives;
    for (const QString& a : parser.values(archiveOption))
        archives << a.trimmed();
    const std::optional<core::PathMappings> pathMap = pathMapArguments(kName, console, parser.values(pathMapOption));
    if (!pathMap)
        return ExitUsage;

    BatchCatalogue catalogue(kName, console);
    if (!catalogue.open())
        return ExitFailed;

    QString problem;
    const std::optional<db::AreaItem> origin = catalogue.findArea(parser.value(areaOption), QString(), &problem);
    if (!origin)
        return catalogue.refuse(problem);
    duplicate::DuplicationInputs inputs;
    if (parser.isSet(parentOption)) {
        const std::optional<db::AreaItem> parent =
            catalogue.findArea(parser.value(parentOption), QStringLiteral("PARENT "), &problem);
        if (!parent)
            return catalogue.refuse(problem);
        inputs.parentArea = parent->id;
    }
    inputs.newAreaName = parser.value(nameOption);
    inputs.parentPath = parser.value(pathOption);
    inputs.fiscalCode = parser.value(codeOption);
    inputs.year = parser.isSet(yearOption)
                      ? year
                      : QString::number(QDate::currentDate().year()).rightJustified(4, QLatin1Char('0'));

    duplicate::ArchCopyList aArch = duplicate::areaArchives(catalogue.lists(), catalogue.connection(), origin->id);
    QStringList missing = archives;
    for (const auto& [from, to] : renames)
        missing << from;
    missing.removeDuplicates();
    int ticked = 0;
    for (duplicate::ArchCopy& a : aArch) {
        const QString listed = a.Archivio.trimmed();
        a.bSelez = archives.isEmpty() || archives.contains(listed);
        ticked += a.bSelez ? 1 : 0;
        missing.removeAll(listed);
        for (const auto& [from, to] : renames)
            if (from == listed)
                a.Archivio = to;
    }
    if (!missing.isEmpty())
        return catalogue.refuse(QStringLiteral("non elencati nell'area: %1").arg(missing.join(QStringLiteral(", "))));

    duplicate::DuplicationRun run(batchRunContext(console, *pathMap), aArch, inputs);
    const duplicate::DuplicationRun::Outcome outcome = run.run();
    ClosBase();

    const duplicate::DuplicationTotals& t = run.totals();
    // Only what was copied is listed as copied.
    for (const duplicate::ArchCopy& a : aArch) {
        if (!a.bSelez || !a.bCopied)
            continue;
        QString folder = a.PathDocs;
        if (!a.LocalDocs.isEmpty() && a.LocalDocs != a.PathDocs)
            folder += QStringLiteral(" (%1)").arg(a.LocalDocs);
        console.info(QStringLiteral("  %1: tabella %2, cartella %3").arg(a.Archivio, a.Seriale, folder));
    }
    reportSkipped(console);
    console.info(QStringLiteral("duplica: %1 archivi selezionati, %2 copiati, %3 saltati, %4 errori, nuova area %5")
                     .arg(ticked)
                     .arg(t.copied)
                     .arg(t.skipped)
                     .arg(t.errors)
                     .arg(t.newAreaId ? QString::number(*t.newAreaId) : QStringLiteral("nessuna")));
    if (outcome == duplicate::DuplicationRun::Outcome::NothingListed)
        console.error(QStringLiteral("%1: the area lists no archive to copy").arg(kName));
    // A refusal's reason is a problem: --quiet keeps it, on standard error.
    if (console.quiet() && duplicate::DuplicationRun::buttonEnabledAfter(outcome) &&
        outcome != duplicate::DuplicationRun::Outcome::NothingListed && !console.lastMessage().isEmpty())
        console.error(console.lastMessage());
    const bool finished = outcome == duplicate::DuplicationRun::Outcome::Finished;
    if (!(finished && t.copied == ticked && t.skipped == 0 && t.errors == 0 && console.skippedSteps().isEmpty()))
        return ExitFailed;
    return t.writeWarnings.isEmpty() ? ExitOk : ExitWrittenBut;
}

const CommandRegistration registration{
    {"duplicate", "create a new area from archives of an existing one", &runDuplicate}};

} // namespace

} // namespace cli
