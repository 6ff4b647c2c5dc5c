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

int runTransfer(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption limitOption(QStringLiteral("time-limit"),
                                         QStringLiteral("give up a client run that takes longer (default: no limit)"),
                                         QStringLiteral("SECONDS"));
    const QCommandLineOption requireTlsOption(
        QStringLiteral("require-tls"),
        QStringLiteral("encrypt (explicit TLS) whatever the server line says, and refuse a server that cannot,\n"
                       "before the user name and password are sent"));
    const QCommandLineOption caFileOption(QStringLiteral("ca-file"),
                                          QStringLiteral("trust the site's certificate authority in FILE (PEM)"),
                                          QStringLiteral("FILE"));
    parser.addOptions({limitOption, requireTlsOption, caFileOption});
    const std::optional<int> done = parseOptions(
        parser,
        QStringLiteral(
            "usage: put_KORVALIS-cli transfer [--time-limit=SECONDS] [--require-tls] [--ca-file=FILE] [--quiet]\n"
            "Uploads the TIF, PDF and XML files of the export folder to the FTP server of the\n"
            "configuration (put_KORVALIS-cli --help says which file) and moves every document with\n"
            "its XML file into TRASFERITI."),
        QStringLiteral("An \"ftps://\" prefix on the server line asks for TLS for that server; the settings\n"
                       "RichiediTLS=1 and FileCA=FILE in section [FTP] of ~/.config/put_KORVALIS/put_KORVALIS.ini\n"
                       "do the same as the two options for the program and this command. With TLS the server's\n"
                       "certificate and host name are verified; a failure is never retried in the clear.\n"
                       "Every file sent is recorded in $XDG_STATE_HOME/put_KORVALIS/trasferimenti.log\n"
                       "(~/.local/state/... when unset): time, local name, remote path, size, result.\n"
                       "Exit status: 0 when everything was uploaded and moved (or there was nothing to send),\n"
                       "1 when something failed or no FTP password was found, 2 on a bad command line."),
        arguments, {}, console);
    if (done)
        return *done;
    qint32 timeLimitMs = -1;
    if (parser.isSet(limitOption)) {
        bool ok = false;
        const int seconds = parser.value(limitOption).toInt(&ok);
        if (!ok || seconds <= 0 || seconds > 2000000) {
            console.error(QStringLiteral("put_KORVALIS-cli transfer: bad value in --time-limit=%1")
                              .arg(parser.value(limitOption)));
            return ExitUsage;
        }
        timeLimitMs = seconds * 1000;
    }
    const bool requireTls = parser.isSet(requireTlsOption);
    const QString caFile = parser.value(caFileOption);

    if (!readConfiguration(QStringLiteral("put_KORVALIS-cli transfer"), console))
        return ExitFailed;

    // No password from any source: said plainly instead of a login the server refuses (an
    // anonymous account needs none, and an empty password kept in the store counts as given).
    const QString user = CfgParams().NomeUtente.trimmed();
    const bool anonymous = user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0 ||
                           user.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
    if (CfgParams().Password.isEmpty() && !anonymous) {
        // What the configuration's reading met already, so an unanswered store is not waited for twice.
        platform::CredentialResult stored;
        if (const QString problem = CredentialStoreProblem(); !problem.isEmpty()) {
            stored.status = platform::CredentialResult::Status::Unreachable;
            stored.error = problem;
        } else {
            stored = platform::credentialStore().read(CfgParams().NomeUtente);
        }
        if (!stored.ok()) {
            QString where = stored.unreachable()
                                ? QStringLiteral("l'archivio protetto delle credenziali non è raggiungibile")
                                : QStringLiteral("l'archivio protetto delle credenziali non ne contiene una");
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
            return ExitFailed;
        }
    }

    transfer::TransferRun run(CfgParams(), &console);
    run.setTimeLimit(timeLimitMs);
    if (requireTls)
        run.setTlsRequired(true);
    if (!caFile.isEmpty())
        run.setCaFile(caFile);
    const transfer::Outcome outcome = run.run();
    if (!transfer::succeeded(outcome) && !run.failureDetail().isEmpty())
        console.error(QStringLiteral("put_KORVALIS-cli transfer: %1").arg(run.failureDetail()));
    // The closing line, even when quiet: what was sent and moved, and where the record is.
    console.info(QStringLiteral("trasferimento: %1 file inviati (%2 byte), %3 spostati in %4; registro: %5")
                     .arg(run.sent().size())
                     .arg(run.sentBytes())
                     .arg(run.moved().size())
                     .arg(transfer::kTrasferiti, transfer::transferLogPath()));
    return transfer::succeeded(outcome) ? ExitOk : ExitFailed;
}

const CommandRegistration registration{
    {"transfer", "upload the export folder to the FTP server and move what was sent into TRASFERITI", &runTransfer}};

} // namespace

} // namespace cli
