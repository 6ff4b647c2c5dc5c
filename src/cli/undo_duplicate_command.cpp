// put_KORVALIS-cli undo-duplicate: "Annulla duplicazione" of the "Duplicazione AREE" window,
// unattended: the area named is taken back when the record of the duplications says this program
// made it in the configured database and nothing has been added to it since.
#include "cli/command.h"
#include "cli/configured_start.h"
#include "cli/console_interaction.h"

#include "db/program_connection.h"
#include "db/run_context.h"
#include "duplicate/undo_duplication.h"

#include <QCommandLineParser>

namespace cli {

namespace {

const QString kName = QStringLiteral("put_KORVALIS-cli undo-duplicate");

// Exit statuses: ExitUsage for a bad command line, ExitFailed when the configuration cannot be
// read or the undo is not done, ExitOk, and ExitWrittenBut when the area was undone with warnings.
int runUndoDuplicate(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption areaOption(QStringLiteral("area"),
                                        QStringLiteral("l'AREA creata dalla duplicazione da annullare"),
                                        QStringLiteral("NOME"));
    const QCommandLineOption pathMapOption(QStringLiteral("path-map"), pathMapHelp(), QStringLiteral("WINDOWS=LOCALE"));
    parser.addOptions({areaOption, pathMapOption});
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral("uso: put_KORVALIS-cli undo-duplicate --area NOME [--path-map WINDOWS=LOCALE]... [--quiet]\n"
                       "Annulla la duplicazione che ha creato l'AREA NOME nel database della configurazione\n"
                       "(put_KORVALIS.CFG accanto al programma), come la registra il programma in\n"
                       "$XDG_STATE_HOME/put_KORVALIS/duplicazioni.jsonl: cancella in un'unica scrittura le righe\n"
                       "DB_ELENCO dell'AREA, le tabelle dei documenti (vuote) e la riga AREE, poi rimuove le\n"
                       "cartelle che contengono soltanto il KVDoc.id scritto dalla duplicazione."),
        QStringLiteral("Rifiuta, senza cancellare nulla, quando l'AREA non è stata creata da questo programma,\n"
                       "quando una tabella contiene documenti, una cartella contiene altri file, le righe\n"
                       "dell'AREA sono cambiate o il database è aperto da un altro utente.\n"
                       "Stato di uscita: 0 duplicazione annullata, 1 rifiutata o fallita, 2 riga di comando\n"
                       "errata, 4 AREA cancellata dal database ma con un passo successivo non riuscito\n"
                       "(cartelle o registro: i messaggi dicono cosa controllare)."),
        arguments, {}, console);
    // A value from parseOptions ends the run with that status before the configuration or the
    // database is touched.
    if (done)
        return *done;
    // An area of only spaces counts as missing: "--area '  '" ends with ExitUsage.
    if (!parser.isSet(areaOption) || parser.value(areaOption).trimmed().isEmpty()) {
        console.error(QStringLiteral("%1: serve --area NOME (--help per i dettagli)").arg(kName));
        return ExitUsage;
    }
    const std::optional<core::PathMappings> pathMap = pathMapArguments(kName, console, parser.values(pathMapOption));
    if (!pathMap)
        return ExitUsage;
    // The configuration is read only after the whole command line has been checked, so usage
    // errors never depend on it.
    if (!readConfiguration(kName, console))
        return ExitFailed;

    duplicate::UndoDuplicationRun run(batchRunContext(console, *pathMap), parser.value(areaOption), false);
    const duplicate::UndoDuplicationRun::Outcome outcome = run.run();
    // ClosBase runs whatever the outcome, before the skipped items are reported.
    ClosBase();
    reportSkipped(console);
    using Outcome = duplicate::UndoDuplicationRun::Outcome;
    // A refusal was said as a warning, on standard error (--quiet keeps it).
    if (outcome != Outcome::Undone)
        return ExitFailed;
    // Undone but with warnings gives ExitWrittenBut: the area is gone, yet a later step (folders
    // or the record) needs checking.
    return run.warnings().isEmpty() ? ExitOk : ExitWrittenBut;
}

const CommandRegistration registration{
    {"undo-duplicate", "annulla la duplicazione che ha creato un'AREA", &runUndoDuplicate}};

} // namespace

} // namespace cli
