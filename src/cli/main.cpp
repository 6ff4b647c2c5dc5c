// put_KORVALIS-cli: the batch companion of put_KORVALIS. Runs one job unattended, with its
// messages on the console and an exit status that says whether everything succeeded.
#include "cli/command.h"
#include "cli/console_interaction.h"
#include "core/failure_policy.h"

#include "core/config.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#ifndef KORVALIS_VERSION_TEXT
#define KORVALIS_VERSION_TEXT "0.0.0"
#endif

namespace {

void usage(cli::ConsoleInteraction& console, bool toError)
{
    QString text = QStringLiteral("uso: put_KORVALIS-cli COMANDO [opzioni]\n"
                                  "     put_KORVALIS-cli COMANDO --help\n"
                                  "comandi:");
    // The descriptions in one column, after the longest command name.
    qsizetype nameWidth = 0;
    for (const cli::Command& c : cli::commands())
        nameWidth = std::max(nameWidth, QLatin1String(c.name).size());
    for (const cli::Command& c : cli::commands())
        text += QStringLiteral("\n  %1  %2")
                    .arg(QLatin1String(c.name), -int(nameWidth))
                    .arg(QString::fromUtf8(c.description));
    text += QStringLiteral("\nconfigurazione: put_KORVALIS.CFG accanto al programma, se c'è, altrimenti\n"
                           "$XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG (~/.config/... se non è impostata);\n"
                           "quella usata qui: %1\n"
                           "password: l'archivio protetto delle credenziali del desktop (Secret Service), come le\n"
                           "conserva il programma; esecuzioni automatiche: credenziali di systemd o un file privato\n"
                           "(man put_KORVALIS-cli)")
                .arg(configFilePath());
    toError ? console.error(text) : console.info(text);
}

} // namespace

int main(int argc, char** argv)
{
    // Unattended: no display and no window; the commands call the runs directly.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));

    cli::ConsoleInteraction console;
    platform::InteractionScope scope(console);

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        usage(console, true);
        return cli::ExitUsage;
    }
    if (args.front() == QLatin1String("--version")) {
        console.info(QStringLiteral("put_KORVALIS-cli %1").arg(QLatin1String(KORVALIS_VERSION_TEXT)));
        return cli::ExitOk;
    }
    if (args.front() == QLatin1String("--help") || args.front() == QLatin1String("-h") ||
        args.front() == QLatin1String("help")) {
        usage(console, false);
        return cli::ExitOk;
    }
    const cli::Command* command = cli::findCommand(args.front());
    if (!command) {
        console.error(QStringLiteral("put_KORVALIS-cli: comando sconosciuto \"%1\"").arg(args.front()));
        usage(console, true);
        return cli::ExitUsage;
    }
    try {
        return command->run(args.mid(1), console);
    } catch (const core::UnansweredQuestion& question) {
        // A question reached an unattended run: a fault of the program, never answered for the user.
        console.error(QStringLiteral("put_KORVALIS-cli: domanda senza risposta in un'esecuzione non presidiata, "
                                     "esecuzione interrotta: %1")
                          .arg(question.text()));
        return cli::ExitFailed;
    }
}
