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

// Prefix of every message this command prints, so each console line can be traced back to the
// prepare command.
const QString kName = QStringLiteral("put_KORVALIS-cli prepare");

// The ranges as the command line gives them, checked the way the selection window checks them.
class ArgumentSelection : public exportprep::DocumentSelection {
public:
    // Filled by runPrepare only after convertSelection accepts the texts, before the run starts;
    // choose hands these same ranges back on every call.
    exportprep::SelectionRanges ranges;
    // Each is true only when its option supplied at least two values (pair returned true). They
    // are used for nothing but the notice in choose.
    bool activityGiven = false, registerGiven = false;
    // Must be set before the run, since choose dereferences it whenever it prints the notice.
    ConsoleInteraction* console = nullptr;

    // Answers each selection question from the command line instead of a window, ignoring the
    // third parameter. If activity or register ranges were typed but the archive lacks either
    // flag, the notice is printed and the ranges are still returned. For example, --activities 1 5
    // with an archive reported as activity=false prints the notice once for that call.
    std::optional<exportprep::SelectionRanges> choose(bool activity, bool registerNo, bool) override
    {
        if ((activityGiven || registerGiven) && !(activity && registerNo))
            console->info(QStringLiteral("%1: gli intervalli di attività e di registro valgono solo per un archivio "
                                         "la cui tabella ha num_attiva e num_registro; non applicati")
                              .arg(kName));
        return ranges;
    }
};

// Options are parsed and the ranges checked before the database is opened, so a bad command line
// exits with 2 without touching the catalogue. Then the area is resolved, archives are ticked, the
// export runs, and the totals decide the exit status.
int runPrepare(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption areaOption(
        QStringLiteral("area"), QStringLiteral("l'area, come la elenca la finestra (predefinito: <TUTTE>, ogni area)"),
        QStringLiteral("NOME"));
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("un archivio dell'area da esportare, ripetibile (predefinito: tutti quelli elencati)"),
        QStringLiteral("NOME"));
    // Like the other three range options, it takes a pair; the pair is read below as the last two
    // values the parser collected.
    const QCommandLineOption datesOption(
        QStringLiteral("dates"),
        QStringLiteral("giorni di acquisizione DA A, gg/mm/aaaa, compresi (predefinito: oggi)"),
        QStringLiteral("DA A"));
    const QCommandLineOption protocolsOption(
        QStringLiteral("protocols"), QStringLiteral("numeri di protocollo DA A (predefinito: da 0 a 9999999999)"),
        QStringLiteral("DA A"));
    const QCommandLineOption activitiesOption(
        QStringLiteral("activities"),
        QStringLiteral("numeri di attività DA A (predefinito: da 0 a 9; solo con un archivio)"),
        QStringLiteral("DA A"));
    const QCommandLineOption registersOption(
        QStringLiteral("registers"),
        QStringLiteral("numeri di registro DA A (predefinito: da 0 a 9; solo con un archivio)"),
        QStringLiteral("DA A"));
    const QCommandLineOption pathMapOption(QStringLiteral("path-map"), pathMapHelp(), QStringLiteral("WINDOWS=LOCALE"));
    parser.addOptions(
        {areaOption, archiveOption, datesOption, protocolsOption, activitiesOption, registersOption, pathMapOption});
    // A value here means parsing already settled the outcome (help or an error), and it is
    // returned as the exit status. The four range option names are passed so they can carry their
    // two values.
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral("uso: put_KORVALIS-cli prepare [--area NOME] [--archive NOME]... [--dates DA A]\n"
                       "                              [--protocols DA A] [--activities DA A] [--registers DA A]\n"
                       "                              [--path-map WINDOWS=LOCALE]... [--quiet]\n"
                       "Copia i documenti degli archivi scelti nella cartella di esportazione della configurazione\n"
                       "(put_KORVALIS-cli --help dice quale file), ciascuno con il suo file XML di metadati."),
        QStringLiteral("Un archivio che non si può esportare è saltato e nominato nel riepilogo finale.\n"
                       "Stato di uscita: 0 se ogni documento scelto è stato esportato; 3 se l'esecuzione è finita\n"
                       "ma documenti o archivi sono stati esclusi per i loro dati (senza numero di protocollo,\n"
                       "senza colonna del protocollo), così un trasferimento può seguire; 1 se qualcosa non è\n"
                       "riuscito (una copia, un file di metadati, un passo del database, un disco pieno) o nulla\n"
                       "si è potuto esportare; 2 se la riga di comando è sbagliata."),
        arguments,
        {QStringLiteral("dates"), QStringLiteral("protocols"), QStringLiteral("activities"),
         QStringLiteral("registers")},
        console);
    if (done)
        return *done;

    // Defaults match the help text and are set before pair runs, so any range not given on the
    // command line keeps them.
    exportprep::SelectionTexts texts;
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    texts.atti[0] = QStringLiteral("0"), texts.atti[1] = QStringLiteral("9");
    texts.regi[0] = QStringLiteral("0"), texts.regi[1] = QStringLiteral("9");
    texts.prot[0] = QStringLiteral("0"), texts.prot[1] = QStringLiteral("9999999999");
    texts.data[0] = today, texts.data[1] = today;
    ArgumentSelection selection;
    selection.console = &console;
    // Copies the last two values given for an option, so a repeated option overrides earlier ones.
    // For example, values "5","9","10","20" give 10 and 20. With fewer than two values, into is
    // left at its default and false is returned.
    auto pair = [&](const QCommandLineOption& option, QString* into) {
        const QStringList values = parser.values(option);
        if (values.size() < 2)
            return false;
        into[0] = values.at(values.size() - 2);
        into[1] = values.at(values.size() - 1);
        return true;
    };
    // Only the activity and register results are kept, because only they feed the notice in
    // choose.
    pair(datesOption, texts.data);
    pair(protocolsOption, texts.prot);
    selection.activityGiven = pair(activitiesOption, texts.atti);
    selection.registerGiven = pair(registersOption, texts.regi);
    QString problem;
    // All four pairs are checked together. On failure, problem holds the reason, and it is printed
    // with exit status 2.
    const std::optional<exportprep::SelectionRanges> ranges = exportprep::convertSelection(texts, &problem);
    if (!ranges) {
        console.error(QStringLiteral("%1: %2").arg(kName, problem));
        return ExitUsage;
    }
    selection.ranges = *ranges;
    // An empty result rejects the mappings with exit status 2; no further message is printed here.
    const std::optional<core::PathMappings> pathMap = pathMapArguments(kName, console, parser.values(pathMapOption));
    if (!pathMap)
        return ExitUsage;
    // Names are trimmed so they compare with the trimmed Archivio values in the ticking loop.
    QStringList archives;
    for (const QString& a : parser.values(archiveOption))
        archives << a.trimmed();

    BatchCatalogue catalogue(kName, console);
    // Failing to open the catalogue is a run failure (1), not a usage error.
    if (!catalogue.open())
        return ExitFailed;

    // The area as the window's combo would offer it; <TUTTE> (every area) unless one is named.
    std::optional<qint32> area;
    // A name findArea does not know is refused, unless it is the literal <TUTTE>, which leaves
    // area empty so every area is listed. If an area is found, its id is used.
    if (parser.isSet(areaOption)) {
        const QString typed = parser.value(areaOption);
        QString unknown;
        const std::optional<db::AreaItem> found = catalogue.findArea(typed, QString(), &unknown);
        if (!found && typed != QLatin1String("<TUTTE>"))
            return catalogue.refuse(unknown);
        if (found)
            area = found->id;
    }
    // Lists the archives of the chosen area, or of all areas when area is empty.
    exportprep::ArchList aArch = exportprep::exportArchives(catalogue.lists(), catalogue.connection(), area);

    // missing starts with every requested name and loses each one a listed archive matches.
    // removeAll drops duplicate names too. With no --archive, every listed archive is ticked and
    // missing stays empty.
    QStringList missing = archives;
    int ticked = 0;
    for (exportprep::ArchExpo& a : aArch) {
        a.bSelez = archives.isEmpty() || archives.contains(a.Archivio.trimmed());
        if (a.bSelez) {
            missing.removeAll(a.Archivio.trimmed());
            ++ticked;
        }
    }
    // Any requested archive that the area does not list stops the command before anything is
    // exported.
    if (!missing.isEmpty())
        return catalogue.refuse(QStringLiteral("non elencati nell'area: %1").arg(missing.join(", ")));

    exportprep::ExportRun run(batchRunContext(console, *pathMap), aArch, selection);
    const exportprep::ExportRun::Outcome outcome = run.run();
    // Called after the run, whatever its outcome, and before the summary is printed.
    ClosBase();

    const exportprep::RunTotals& t = run.totals();
    reportSkipped(console, t.skipped);
    // The summary is printed even when the run failed. missingProtocol is printed as a bare
    // number.
    console.info(QStringLiteral("prepara: %1, %2; %3, %4, %5 senza protocollo, %6, %7%8")
                     .arg(counted(ticked, "archivio selezionato", "archivi selezionati"),
                          counted(t.archives, "esportato", "esportati"),
                          counted(t.exported, "documento esportato", "documenti esportati"),
                          counted(t.copyFailures, "copia non riuscita", "copie non riuscite"))
                     .arg(t.missingProtocol)
                     .arg(counted(t.refused, "rifiutato", "rifiutati"), counted(t.errors, "errore", "errori"),
                          t.nameTaken > 0 ? QStringLiteral(", %1 perché il nome di esportazione era già usato")
                                                .arg(counted(t.nameTaken, "non esportato", "non esportati"))
                                          : QString()));
    // Exit 1 if the run did not finish, the totals record a failure, or the console recorded
    // skipped steps. Otherwise exit 3 if leftSomethingOut reports exclusions, else 0.
    const bool finished = outcome == exportprep::ExportRun::Outcome::Finished;
    if (!finished || t.failed() || !console.skippedSteps().isEmpty())
        return ExitFailed;
    return exportprep::leftSomethingOut(t) ? ExitLeftOut : ExitOk;
}

// Pairs the name "prepare" and the description that usage lists beside it with runPrepare.
const CommandRegistration registration{
    {"prepare", "copia i documenti scelti nella cartella di esportazione con i loro file XML di metadati",
     &runPrepare}};

} // namespace

} // namespace cli
