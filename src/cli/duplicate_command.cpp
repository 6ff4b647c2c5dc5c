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

// Every message of this command starts with this prefix.
const QString kName = QStringLiteral("put_KORVALIS-cli duplicate");
// The list editor takes at most this many characters.
constexpr int kMaxArchiveName = 100;

// Every check of the command line (renames, required options, year, path map) runs before the
// database is opened, so a bad command line returns ExitUsage without opening it. After that come
// the areas, the archive list, the ticks and renames, the run, ClosBase and the report.
int runDuplicate(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption areaOption(QStringLiteral("area"),
                                        QStringLiteral("l'area di origine, come la elenca la finestra"),
                                        QStringLiteral("ORIGINE"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("il nome della nuova area"),
                                        QStringLiteral("NOME"));
    const QCommandLineOption pathOption(QStringLiteral("parent-path"),
                                        QStringLiteral("la cartella esistente sotto cui si crea la cartella dell'area"),
                                        QStringLiteral("DIR"));
    const QCommandLineOption parentOption(QStringLiteral("parent-area"),
                                          QStringLiteral("l'area PARENT della nuova area (predefinito: nessuna)"),
                                          QStringLiteral("NOME"));
    const QCommandLineOption codeOption(
        QStringLiteral("fiscal-code"),
        QStringLiteral("il codice fiscale dell'azienda registrato con le copie (predefinito: nessuno)"),
        QStringLiteral("CF"));
    const QCommandLineOption yearOption(QStringLiteral("year"),
                                        QStringLiteral("l'anno registrato con le copie (predefinito: l'anno in corso)"),
                                        QStringLiteral("AAAA"));
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("un archivio dell'area di origine da copiare, ripetibile (predefinito: tutti quelli elencati)"),
        QStringLiteral("NOME"));
    const QCommandLineOption renameOption(QStringLiteral("rename"),
                                          QStringLiteral("copia l'archivio VECCHIO con il nome NUOVO, ripetibile"),
                                          QStringLiteral("VECCHIO=NUOVO"));
    const QCommandLineOption pathMapOption(QStringLiteral("path-map"), pathMapHelp(), QStringLiteral("WINDOWS=LOCALE"));
    parser.addOptions({areaOption, nameOption, pathOption, parentOption, codeOption, yearOption, archiveOption,
                       renameOption, pathMapOption});
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral("uso: put_KORVALIS-cli duplicate --area ORIGINE --name NOME --parent-path DIR\n"
                       "                                [--parent-area NOME] [--fiscal-code CF] [--year AAAA]\n"
                       "                                [--archive NOME]... [--rename VECCHIO=NUOVO]...\n"
                       "                                [--path-map WINDOWS=LOCALE]... [--quiet]\n"
                       "Crea una nuova area nel database della configurazione (put_KORVALIS-cli --help dice\n"
                       "quale file) dagli archivi di un'area esistente: la cartella dell'area sotto DIR e, per\n"
                       "ogni archivio scelto, una cartella con il suo file KVDoc.id, una tabella dei documenti\n"
                       "vuota con la struttura di quella dell'archivio e una riga del catalogo."),
        QStringLiteral("Un passo che non si può fare è saltato e nominato nel riepilogo finale.\n"
                       "Stato di uscita: 0 se ogni archivio scelto è stato copiato, 1 se qualcosa è stato\n"
                       "rifiutato, saltato o non è riuscito, 2 se la riga di comando è sbagliata."),
        arguments, {}, console);
    if (done)
        return *done;

    QList<QPair<QString, QString>> renames;
    // The value is split at the first '=': "A=B=C" gives A as the old name and "B=C" as the new
    // one. The old name is trimmed. The new name is kept untrimmed, but it must not be blank and
    // may have at most kMaxArchiveName characters, so "=X", "A" and "A=  " are refused.
    for (const QString& v : parser.values(renameOption)) {
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        const QString from = eq < 0 ? QString() : v.left(eq).trimmed();
        const QString to = eq < 0 ? QString() : v.mid(eq + 1);
        if (from.isEmpty() || to.trimmed().isEmpty() || to.size() > kMaxArchiveName) {
            console.error(QStringLiteral("%1: --rename vuole VECCHIO=NUOVO, NUOVO da 1 a %2 caratteri (\"%3\")")
                              .arg(kName)
                              .arg(kMaxArchiveName)
                              .arg(v));
            return ExitUsage;
        }
        renames.append({from, to});
    }
    // This check comes after the renames, so a bad --rename is reported before a missing required
    // option.
    if (!parser.isSet(areaOption) || !parser.isSet(nameOption) || !parser.isSet(pathOption)) {
        console.error(
            QStringLiteral("%1: servono --area, --name e --parent-path (--help per saperne di più)").arg(kName));
        return ExitUsage;
    }
    const QString year = parser.value(yearOption);
    // Exactly four digits are required: "25" and "02025" are refused.
    if (parser.isSet(yearOption) && !QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(year).hasMatch()) {
        console.error(QStringLiteral("%1: l'anno deve essere di quattro cifre (\"%2\")").arg(kName, year));
        return ExitUsage;
    }
    QStringList archives;
    // The names are trimmed because they are compared with the trimmed names of the list.
    for (const QString& a : parser.values(archiveOption))
        archives << a.trimmed();
    const std::optional<core::PathMappings> pathMap = pathMapArguments(kName, console, parser.values(pathMapOption));
    if (!pathMap)
        return ExitUsage;

    BatchCatalogue catalogue(kName, console);
    // No message is needed here: the reason was already printed when the open failed.
    if (!catalogue.open())
        return ExitFailed;

    QString problem;
    // An empty label gives "nessuna area \"X\"; aree: ...".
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
    // The default is the current year, padded to four digits, in the same form --year must take.
    inputs.year = parser.isSet(yearOption)
                      ? year
                      : QString::number(QDate::currentDate().year()).rightJustified(4, QLatin1Char('0'));

    duplicate::ArchCopyList aArch = duplicate::areaArchives(catalogue.lists(), catalogue.connection(), origin->id);
    // missing starts with every archive and rename source named on the command line, and each
    // listed name is removed as it is met. Anything left names no archive of the area. A rename
    // source does not have to be among the --archive names.
    QStringList missing = archives;
    for (const auto& [from, to] : renames)
        missing << from;
    missing.removeDuplicates();
    int ticked = 0;
    for (duplicate::ArchCopy& a : aArch) {
        const QString listed = a.Archivio.trimmed();
        // With no --archive, every listed archive is ticked.
        a.bSelez = archives.isEmpty() || archives.contains(listed);
        ticked += a.bSelez ? 1 : 0;
        missing.removeAll(listed);
        // Renames compare against the original listed name, so A=B and B=C do not chain, and if
        // one name is renamed twice the last rename wins. An archive that is not ticked is still
        // renamed.
        for (const auto& [from, to] : renames)
            if (from == listed)
                a.Archivio = to;
    }
    if (!missing.isEmpty())
        return catalogue.refuse(QStringLiteral("non elencati nell'area: %1").arg(missing.join(QStringLiteral(", "))));

    duplicate::DuplicationRun run(batchRunContext(console, *pathMap), aArch, inputs);
    const duplicate::DuplicationRun::Outcome outcome = run.run();
    // The database is closed before the report, which reads only aArch, the totals and the
    // console.
    ClosBase();

    const duplicate::DuplicationTotals& t = run.totals();
    // Only what was copied is listed as copied.
    for (const duplicate::ArchCopy& a : aArch) {
        // An archive is listed only if it was ticked and copied.
        if (!a.bSelez || !a.bCopied)
            continue;
        QString folder = a.PathDocs;
        // The local folder is added in parentheses only when it is set and differs from the
        // catalogue path.
        if (!a.LocalDocs.isEmpty() && a.LocalDocs != a.PathDocs)
            folder += QStringLiteral(" (%1)").arg(a.LocalDocs);
        console.info(QStringLiteral("  %1: tabella %2, cartella %3").arg(a.Archivio, a.Seriale, folder));
    }
    reportSkipped(console);
    console.info(QStringLiteral("duplica: %1, %2, %3, %4, nuova area %5")
                     .arg(counted(ticked, "archivio selezionato", "archivi selezionati"),
                          counted(t.copied, "copiato", "copiati"), counted(t.skipped, "saltato", "saltati"),
                          counted(t.errors, "errore", "errori"),
                          t.newAreaId ? QString::number(*t.newAreaId) : QStringLiteral("nessuna")));
    if (outcome == duplicate::DuplicationRun::Outcome::NothingListed)
        console.error(QStringLiteral("%1: l'area non elenca nessun archivio da copiare").arg(kName));
    // A refusal's reason is a problem: --quiet keeps it, on standard error.
    if (console.quiet() && duplicate::DuplicationRun::buttonEnabledAfter(outcome) &&
        outcome != duplicate::DuplicationRun::Outcome::NothingListed && !console.lastMessage().isEmpty())
        console.error(console.lastMessage());
    // ExitFailed unless the run finished and every ticked archive was copied, with no skip, no
    // error and no step skipped by the policy. For example, 3 ticked and 2 copied gives 1.
    const bool finished = outcome == duplicate::DuplicationRun::Outcome::Finished;
    if (!(finished && t.copied == ticked && t.skipped == 0 && t.errors == 0 && console.skippedSteps().isEmpty()))
        return ExitFailed;
    // When everything was copied, warnings from the steps after the writes turn ExitOk into
    // ExitWrittenBut.
    return t.writeWarnings.isEmpty() ? ExitOk : ExitWrittenBut;
}

// The command is registered during this file's static initialisation.
const CommandRegistration registration{
    {"duplicate", "crea una nuova area dagli archivi di un'area esistente", &runDuplicate}};

} // namespace

} // namespace cli
