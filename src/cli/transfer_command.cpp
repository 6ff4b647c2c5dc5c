// put_KORVALIS-cli transfer: the transfer run of the "Trasferisci File" window, unattended.
// Reads the configuration file (see configFilePath); needs no database.
#include "cli/command.h"
#include "cli/configured_start.h"
#include "cli/console_interaction.h"

#include "core/config.h"
#include "platform/credential_store.h"
#include "transfer/transfer_run.h"

#include <QCommandLineParser>

namespace cli {

namespace {

// The time limit is checked, then the configuration is read, then a usable FTP password is
// confirmed. Only then does the run start, so a missing password sends nothing.
int runTransfer(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    // Takes whole seconds; they are converted to milliseconds below.
    const QCommandLineOption limitOption(
        QStringLiteral("time-limit"),
        QStringLiteral("interrompe un'esecuzione del client che dura di più (predefinito: nessun limite)"),
        QStringLiteral("SECONDI"));
    // A plain flag; it is passed to the run only when set.
    const QCommandLineOption requireTlsOption(
        QStringLiteral("require-tls"),
        QStringLiteral("cifra (TLS esplicito) qualunque cosa dica la riga del server, e rifiuta un server che\n"
                       "non può, prima che nome utente e password siano inviati"));
    const QCommandLineOption caFileOption(
        QStringLiteral("ca-file"),
        QStringLiteral("considera affidabile l'autorità di certificazione del sito in FILE (PEM)"),
        QStringLiteral("FILE"));
    parser.addOptions({limitOption, requireTlsOption, caFileOption});
    // No option takes a value pair here, hence the empty list.
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral(
            "uso: put_KORVALIS-cli transfer [--time-limit=SECONDI] [--require-tls] [--ca-file=FILE] [--quiet]\n"
            "Invia i file TIF, PDF e XML della cartella di esportazione al server FTP della\n"
            "configurazione (put_KORVALIS-cli --help dice quale file) e sposta ogni documento con il\n"
            "suo file XML in TRASFERITI."),
        QStringLiteral(
            "Un prefisso \"ftps://\" nella riga del server chiede TLS per quel server; le impostazioni\n"
            "RichiediTLS=1 e FileCA=FILE nella sezione [FTP] di ~/.config/put_KORVALIS/put_KORVALIS.ini\n"
            "fanno lo stesso delle due opzioni per il programma e per questo comando. Con TLS il\n"
            "certificato e il nome del server sono verificati; un errore non è mai ritentato in chiaro.\n"
            "Ogni file inviato è registrato in $XDG_STATE_HOME/put_KORVALIS/trasferimenti.log\n"
            "(~/.local/state/... se non è impostata): ora, nome locale, percorso remoto, dimensione, esito.\n"
            "Stato di uscita: 0 se tutto è stato inviato e spostato (o non c'era nulla da inviare),\n"
            "1 se qualcosa non è riuscito o non è stata trovata la password FTP, 2 se la riga di\n"
            "comando è sbagliata."),
        arguments, {}, console);
    if (done)
        return *done;
    // -1 stands for no limit and is passed to setTimeLimit unchanged.
    qint32 timeLimitMs = -1;
    if (parser.isSet(limitOption)) {
        bool ok = false;
        const int seconds = parser.value(limitOption).toInt(&ok);
        // Accepts 1 to 2000000 seconds. The upper bound keeps seconds * 1000 within qint32:
        // 2000000 becomes 2000000000, below 2147483647. For example, "30" becomes 30000, while
        // "0", "-5" and "abc" exit with status 2.
        if (!ok || seconds <= 0 || seconds > 2000000) {
            console.error(QStringLiteral("put_KORVALIS-cli transfer: valore non valido in --time-limit=%1")
                              .arg(parser.value(limitOption)));
            return ExitUsage;
        }
        timeLimitMs = seconds * 1000;
    }
    const bool requireTls = parser.isSet(requireTlsOption);
    // Empty when the option is absent; in that case setCaFile is never called.
    const QString caFile = parser.value(caFileOption);

    if (!readConfiguration(QStringLiteral("put_KORVALIS-cli transfer"), console))
        return ExitFailed;

    // No password from any source: said plainly instead of a login the server refuses (an
    // anonymous account needs none, and an empty password kept in the store counts as given).
    const QString user = CfgParams().NomeUtente.trimmed();
    // After trimming, "anonymous" or "ftp" in any letter case counts as anonymous, so " FTP "
    // needs no password.
    const bool anonymous = user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0 ||
                           user.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
    if (CfgParams().Password.isEmpty() && !anonymous) {
        // What the configuration's reading met already, so an unanswered store is not waited for twice.
        platform::CredentialResult stored;
        // The error text found during configuration reading is carried into the message as an
        // unreachable store.
        if (const QString problem = CredentialStoreProblem(); !problem.isEmpty()) {
            stored.status = platform::CredentialResult::Status::Unreachable;
            stored.error = problem;
        } else {
            // Keyed by the untrimmed configured user name, the same key set-password --ftp writes
            // under.
            stored = platform::credentialStore().read(CfgParams().NomeUtente);
        }
        if (!stored.ok()) {
            QString where = stored.unreachable()
                                ? QStringLiteral("l'archivio protetto delle credenziali non è raggiungibile")
                                : QStringLiteral("l'archivio protetto delle credenziali non ne contiene una");
            // The store's own error text, when it gives one, is appended in parentheses.
            if (!stored.error.isEmpty())
                where += QStringLiteral(" (") + stored.error + u')';
            console.error(
                QStringLiteral(
                    "put_KORVALIS-cli transfer: nessuna password FTP trovata per l'utente \"%1\": non è in "
                    "$CREDENTIALS_DIRECTORY/ftp-password né nel file indicato da PUT_KORVALIS_CREDENTIALS_FILE, e %2.\n"
                    "Impostarla con \"put_KORVALIS-cli set-password --ftp\" oppure con una delle fonti per le "
                    "esecuzioni "
                    "automatiche (man put_KORVALIS-cli). Nessun file è stato inviato.")
                    .arg(CfgParams().NomeUtente, where));
            // Returned before any connection is attempted.
            return ExitFailed;
        }
    }

    // Unlike prepare, the context is built without path mappings.
    transfer::TransferRun run(batchRunContext(console));
    run.setTimeLimit(timeLimitMs);
    // Setters are called only for options given, so an absent option leaves whatever the run
    // already has.
    if (requireTls)
        run.setTlsRequired(true);
    if (!caFile.isEmpty())
        run.setCaFile(caFile);
    const transfer::Outcome outcome = run.run();
    // The detail is printed only for a failed outcome, and only if the run supplied one.
    if (!transfer::succeeded(outcome) && !run.failureDetail().isEmpty())
        console.error(QStringLiteral("put_KORVALIS-cli transfer: %1").arg(run.failureDetail()));
    // The closing line, even when quiet: what was sent and moved, and where the record is.
    console.info(QStringLiteral("trasferimento: %1 (%2 byte), %3 in %4; registro: %5")
                     .arg(counted(run.sent().size(), "file inviato", "file inviati"))
                     .arg(run.sentBytes())
                     .arg(counted(run.moved().size(), "spostato", "spostati"), transfer::kTrasferiti,
                          transfer::transferLogPath()));
    // Only 0 or 1 are possible here; there is no partial-success status as in prepare.
    return transfer::succeeded(outcome) ? ExitOk : ExitFailed;
}

// Pairs the name "transfer" and the description that usage lists beside it with runTransfer.
const CommandRegistration registration{
    {"transfer", "invia la cartella di esportazione al server FTP e sposta in TRASFERITI quanto inviato",
     &runTransfer}};

} // namespace

} // namespace cli
