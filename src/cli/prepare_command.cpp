// put_KORVALIS-cli prepare: the export run of the "Prepara File" window, unattended. The archive
// list is read from the database as the window reads it, the archives are ticked from the
// command line, and the command line answers the selection window; no window is made.
#include "cli/command.h"
#include "cli/configured_start.h"
#include "cli/console_interaction.h"

#include "db/archive_lists.h"
#include "db/program_connection.h"
#include "db/run_context.h"
#include "export/export_run.h"
#include "export/selection.h"

#include <QCommandLineParser>
#include <QDate>

namespace cli {

namespace {

const QString kName = QStringLiteral("put_KORVALIS-cli prepare");

// The ranges as the command line gives them, checked the way the selection window checks them.
class ArgumentSelection : public exportprep::DocumentSelection {
public:
    exportprep::SelectionRanges ranges;
    bool activityGiven = false, registerGiven = false;
    ConsoleInteraction* console = nullptr;

    std::optional<exportprep::SelectionRanges> choose(bool activity, bool registerNo, bool) override
    {
        if ((activityGiven || registerGiven) && !(activity && registerNo))
            console->info(QStringLiteral("%1: gli intervalli di attività e di registro valgono solo per un archivio "
                                         "la cui tabella ha num_attiva e num_registro; non applicati")
                              .arg(kName));
        return ranges;
    }
};

int runPrepare(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption areaOption(
        QStringLiteral("area"), QStringLiteral("the area as the window lists it (default: <TUTTE>, every area)"),
        QStringLiteral("NAME"));
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("an archive of the area to export, may be repeated (default: all listed)"),
        QStringLiteral("NAME"));
    const QCommandLineOption datesOption(
        QStringLiteral("dates"), QStringLiteral("acquisition days FROM TO, dd/mm/yyyy, both included (default: today)"),
        QStringLiteral("FROM TO"));
    const QCommandLineOption protocolsOption(QStringLiteral("protocols"),
                                             QStringLiteral("protocol numbers FROM TO (default: 0 to 9999999999)"),
                                             QStringLiteral("FROM TO"));
    const QCommandLineOption activitiesOption(
        QStringLiteral("activities"),
        QStringLiteral("activity numbers FROM TO (default: 0 to 9; only with one archive)"), QStringLiteral("FROM TO"));
    const QCommandLineOption registersOption(
        QStringLiteral("registers"),
        QStringLiteral("register numbers FROM TO (default: 0 to 9; only with one archive)"), QStringLiteral("FROM TO"));
    const QCommandLineOption pathMapOption(QStringLiteral("path-map"), pathMapHelp(), QStringLiteral("WINDOWS=LOCAL"));
    parser.addOptions(
        {areaOption, archiveOption, datesOption, protocolsOption, activitiesOption, registersOption, pathMapOption});
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral(
            "usage: put_KORVALIS-cli prepare [--area NAME] [--archive NAME]... [--dates FROM TO]\n"
            "                                [--protocols FROM TO] [--activities FROM TO] [--registers FROM TO]\n"
            "                                [--path-map WINDOWS=LOCAL]... [--quiet]\n"
            "Copies the documents of the chosen archives into the export folder of the configuration\n"
            "(put_KORVALIS-cli --help says which file), each with its XML metadata file."),
        QStringLiteral("An archive that cannot be exported is skipped and named in the closing summary.\n"
                       "Exit status: 0 when every chosen document was exported; 3 when the run was done but\n"
                       "documents or archives were left out for their data (no protocol number, no protocol\n"
                       "column), so a transfer may still follow; 1 when something failed (a copy, a metadata\n"
                       "file, a step of the database, a full disk) or nothing could be exported; 2 on a bad\n"
                       "command line."),
        arguments,
        {QStringLiteral("dates"), QStringLiteral("protocols"), QStringLiteral("activities"),
         QStringLiteral("registers")},
        console);
    if (done)
        return *done;

    exportprep::SelectionTexts texts;
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    texts.atti[0] = QStringLiteral("0"), texts.atti[1] = QStringLiteral("9");
    texts.regi[0] = QStringLiteral("0"), texts.regi[1] = QStringLiteral("9");
    texts.prot[0] = QStringLiteral("0"), texts.prot[1] = QStringLiteral("9999999999");
    texts.data[0] = today, texts.data[1] = today;
    ArgumentSelection selection;
    selection.console = &console;
    auto pair = [&](const QCommandLineOption& option, QString* into) {
        const QStringList values = parser.values(option);
        if (values.size() < 2)
            return false;
        into[0] = values.at(values.size() - 2);
        into[1] = values.at(values.size() - 1);
        return true;
    };
    pair(datesOption, texts.data);
    pair(protocolsOption, texts.prot);
    selection.activityGiven = pair(activitiesOption, texts.atti);
    selection.registerGiven = pair(registersOption, texts.regi);
    QString problem;
    const std::optional<exportprep::SelectionRanges> ranges = exportprep::convertSelection(texts, &problem);
    if (!ranges) {
        console.error(QStringLiteral("%1: %2").arg(kName, problem));
        return ExitUsage;
    }
    selection.ranges = *ranges;
    const std::optional<core::PathMappings> pathMap = pathMapArguments(kName, console, parser.values(pathMapOption));
    if (!pathMap)
        return ExitUsage;
    QStringList archives;
    for (const QString& a : parser.values(archiveOption))
        archives << a.trimmed();

    if (!openConfiguredDatabase(kName, console))
        return ExitFailed;

    // The area as the window's combo would offer it; <TUTTE> (every area) unless one is named.
    std::optional<qint32> area;
    if (parser.isSet(areaOption)) {
        const QString typed = parser.value(areaOption);
        const QList<db::AreaItem> areas = db::readAreas(console, db::DbConn(), 0, true);
        const std::optional<db::AreaItem> found = db::findArea(areas, typed);
        if (!found && typed != QLatin1String("<TUTTE>"))
            return refuseOpened(kName, console,
                                QStringLiteral("nessuna area \"%1\"; aree: %2").arg(typed, knownAreas(areas)));
        if (found)
            area = found->id;
    }
    exportprep::ArchList aArch = exportprep::exportArchives(console, db::DbConn(), area);

    QStringList missing = archives;
    int ticked = 0;
    for (exportprep::ArchExpo& a : aArch) {
        a.bSelez = archives.isEmpty() || archives.contains(a.Archivio.trimmed());
        if (a.bSelez) {
            missing.removeAll(a.Archivio.trimmed());
            ++ticked;
        }
    }
    if (!missing.isEmpty())
        return refuseOpened(kName, console, QStringLiteral("non elencati nell'area: %1").arg(missing.join(", ")));

    exportprep::ExportRun run(batchRunContext(console, *pathMap), aArch, selection);
    const exportprep::ExportRun::Outcome outcome = run.run();
    ClosBase();

    const exportprep::RunTotals& t = run.totals();
    QStringList skipped = t.skipped;
    for (const QString& report : console.skippedSteps())
        skipped << QStringLiteral("passo saltato: ") + report;
    for (const QString& s : skipped)
        console.error(QStringLiteral("  saltato: %1").arg(s));
    console.info(
        QStringLiteral("prepara: %1 archivi selezionati, %2 esportati; %3 documenti esportati, "
                       "%4 copie non riuscite, %5 senza protocollo, %6 rifiutati, %7 errori%8")
            .arg(ticked)
            .arg(t.archives)
            .arg(t.exported)
            .arg(t.copyFailures)
            .arg(t.missingProtocol)
            .arg(t.refused)
            .arg(t.errors)
            .arg(
                t.nameTaken > 0
                    ? QStringLiteral(", %1 non esportati perché il nome di esportazione era già usato").arg(t.nameTaken)
                    : QString()));
    const bool finished = outcome == exportprep::ExportRun::Outcome::Finished;
    if (!finished || t.failed() || !console.skippedSteps().isEmpty())
        return ExitFailed;
    return exportprep::leftSomethingOut(t) ? ExitLeftOut : ExitOk;
}

const CommandRegistration registration{
    {"prepare", "copy the chosen documents into the export folder with their XML metadata files", &runPrepare}};

} // namespace

} // namespace cli
