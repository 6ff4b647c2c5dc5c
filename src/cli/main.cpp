// put_KORVALIS-cli: the batch companion of put_KORVALIS. Runs one job unattended, with its
// messages on the console and an exit status that says whether everything succeeded.
#include "cli/command.h"
#include "cli/console_interaction.h"

#include "platform/scripted_interaction.h"

#include "core/config.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>

#ifndef KORVALIS_VERSION_TEXT
#define KORVALIS_VERSION_TEXT "0.0.0"
#endif

namespace {

void usage(cli::ConsoleInteraction& console, bool toError)
{
    QString text = QStringLiteral("usage: put_KORVALIS-cli COMMAND [options]\n"
                                  "       put_KORVALIS-cli COMMAND --help\n"
                                  "commands:");
    for (const cli::Command& c : cli::commands())
        text += QStringLiteral("\n  %1  %2").arg(QLatin1String(c.name), QString::fromUtf8(c.description));
    text += QStringLiteral("\nconfiguration: put_KORVALIS.CFG next to the program when there is one, otherwise\n"
                           "$XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG (~/.config/... when unset);\n"
                           "the one used here: %1\n"
                           "passwords: the desktop's credential store (Secret Service), as the program keeps them;\n"
                           "unattended runs: systemd credentials or a private file (man put_KORVALIS-cli)")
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
        console.error(QStringLiteral("put_KORVALIS-cli: unknown command \"%1\"").arg(args.front()));
        usage(console, true);
        return cli::ExitUsage;
    }
    return command->run(args.mid(1), console);
}
