// put_KORVALIS-cli set-password [--database] [--ftp]: stores the database password and the FTP
// password in the credential store. Each is read from the terminal without echo, or from
// standard input when that is not a terminal; never from the command line.
#include "cli/command.h"
#include "cli/configured_start.h"
#include "cli/console_interaction.h"

#include "core/ansi_text.h"
#include "core/config.h"
#include "platform/app_error.h"
#include "platform/credential_store.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

const QString kName = QStringLiteral("put_KORVALIS-cli set-password");

// The terminal's settings while echo is off, put back on every way out (also on Ctrl+C).
struct termios g_saved {};
volatile std::sig_atomic_t g_echoOff = 0;

void restoreTerminal()
{
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_echoOff = 0;
    }
}

void onSignal(int sig)
{
    restoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// One line of standard input without its line end; false at its end.
bool readLine(QString& line)
{
    std::string bytes;
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        bytes.push_back(char(c));
    }
    if (!any)
        return false;
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    line = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Nothing of the secret is left in this buffer.
    std::fill(bytes.begin(), bytes.end(), '\0');
    return true;
}

// Asks on the terminal with echo off.
bool readHidden(const QString& prompt, QString& value)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    struct termios quiet {};
    if (::tcgetattr(STDIN_FILENO, &g_saved) == 0) {
        quiet = g_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        g_echoOff = 1;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = readLine(value);
    restoreTerminal();
    return ok;
}

// One password: twice on a terminal (both must match), one line otherwise.
bool askPassword(const QString& what, ConsoleInteraction& console, QString& value)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (!terminal) {
        if (!readLine(value)) {
            console.error(QStringLiteral("%1: l'input standard è finito prima della %2")
                              .arg(kName, what.left(1).toLower() + what.mid(1)));
            return false;
        }
    } else {
        QString again;
        if (!readHidden(QStringLiteral("%1: ").arg(what), value) ||
            !readHidden(QStringLiteral("Conferma password: "), again)) {
            console.error(QStringLiteral("%1: input finito, nulla è stato salvato").arg(kName));
            return false;
        }
        if (value != again) {
            console.error(QStringLiteral("%1: Le password inserite non coincidono!").arg(kName));
            return false;
        }
    }
    if (value.isEmpty()) {
        console.error(QStringLiteral("%1: %2 vuota, nulla è stato salvato").arg(kName, what));
        return false;
    }
    return true;
}

bool store(const QString& key, const QString& secret, const QString& what, ConsoleInteraction& console)
{
    const platform::CredentialResult r = platform::credentialStore().write(key, secret);
    if (!r.ok()) {
        console.error(
            QStringLiteral("%1: %2 non salvata: l'archivio protetto delle credenziali non è raggiungibile (%3)")
                .arg(kName, what, r.error));
        return false;
    }
    console.info(QStringLiteral("%1 salvata nell'archivio protetto delle credenziali.").arg(what));
    return true;
}

int runSetPassword(const QStringList& arguments, ConsoleInteraction& console)
{
    bool database = false;
    bool ftp = false;
    for (const QString& a : arguments) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            console.info(QStringLiteral(
                "uso: put_KORVALIS-cli set-password [--database] [--ftp]\n"
                "Salva le password nell'archivio protetto delle credenziali (il portachiavi del desktop):\n"
                "  --database  la password del database KORVALIS (DbPassword)\n"
                "  --ftp       la password FTP dell'utente indicato in put_KORVALIS.CFG (\"Nome Utente:\")\n"
                "Almeno una delle due. Da un terminale ogni password è chiesta due volte, senza mostrarla;\n"
                "altrimenti l'input standard dà una riga per password, prima quella del database.\n"
                "Le password non sono mai prese dalla riga di comando.\n"
                "Stato di uscita: 0 se salvate, 1 se qualcosa non è riuscito, 2 se la riga di comando è\n"
                "sbagliata."));
            return ExitOk;
        }
        if (a == QLatin1String("--database")) {
            database = true;
        } else if (a == QLatin1String("--ftp")) {
            ftp = true;
        } else {
            // Not repeated back: it may be a password typed where it does not belong.
            console.error(QStringLiteral("%1: argomento inatteso (le password non sono mai prese dalla riga di "
                                         "comando; vedere --help)")
                              .arg(kName));
            return ExitUsage;
        }
    }
    if (!database && !ftp) {
        console.error(QStringLiteral("uso: put_KORVALIS-cli set-password [--database] [--ftp]"));
        return ExitUsage;
    }

    QString user;
    if (ftp) {
        // The FTP password is kept under the configured user name.
        if (!readConfiguration(kName, console, false))
            return ExitFailed;
        user = CfgParams().NomeUtente;
        if (user.isEmpty()) {
            console.error(QStringLiteral("%1: nessun nome utente FTP in %2").arg(kName, configFilePath()));
            return ExitFailed;
        }
    }

    // Everything is read before anything is stored.
    QString dbSecret;
    QString ftpSecret;
    if (database && !askPassword(QStringLiteral("Password del database"), console, dbSecret))
        return ExitFailed;
    if (ftp && !askPassword(QStringLiteral("Password FTP dell'utente %1").arg(user), console, ftpSecret))
        return ExitFailed;

    bool ok = true;
    if (database)
        ok = store(QString::fromLatin1(platform::kDbPasswordKey), dbSecret, QStringLiteral("Password del database"),
                   console) &&
             ok;
    if (ftp) {
        ok = store(user, ftpSecret, QStringLiteral("Password FTP dell'utente %1").arg(user), console) && ok;
        // A password still on line 8 of the file (as older versions wrote it) is read before the store's.
        QFile file(configFilePath());
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = ansiLines(file.readAll());
            if (lines.size() >= 8 && !lines.at(7).isEmpty())
                console.error(QStringLiteral("%1: attenzione: %2 contiene ancora una password alla riga 8, che è "
                                             "usata al suo posto; confermare una volta la finestra delle impostazioni "
                                             "per spostarla")
                                  .arg(kName, configFilePath()));
        }
    }
    dbSecret.fill(QChar(0));
    ftpSecret.fill(QChar(0));
    return ok ? ExitOk : ExitFailed;
}

const CommandRegistration registration{
    {"set-password",
     "salva la password del database e/o quella FTP nell'archivio protetto delle credenziali (chieste, mai "
     "sulla riga di comando)",
     &runSetPassword}};

} // namespace

} // namespace cli
