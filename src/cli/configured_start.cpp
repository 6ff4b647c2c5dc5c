#include "cli/configured_start.h"

#include "cli/command.h"
#include "cli/console_interaction.h"
#include "cli/unattended_credentials.h"

#include "core/config.h"
#include "db/program_connection.h"
#include "platform/app_error.h"

#include <QFileInfo>

namespace cli {

bool readConfiguration(const QString& commandName, ConsoleInteraction& console, bool unattendedSecrets)
{
    const QString configFile = configFilePath();
    if (!QFileInfo(configFile).isFile()) {
        console.error(QStringLiteral("%1: file di configurazione non trovato: %2").arg(commandName, configFile));
        return false;
    }
    if (unattendedSecrets && !installUnattendedCredentials(commandName, console))
        return false;
    try {
        LeggConf();
    } catch (const platform::AppError& e) {
        console.error(
            QStringLiteral("%1: %2 - %3 (%4)").arg(commandName).arg(e.number()).arg(e.description(), configFile));
        return false;
    }
    return true;
}

bool openConfiguredDatabase(const QString& commandName, ConsoleInteraction& console)
{
    if (!readConfiguration(commandName, console))
        return false;
    // Not through OpenBase's message box: a failed open is a problem even for a quiet run.
    try {
        db::openDbConn(CfgParams().PathDatabase, DbPassword());
    } catch (const platform::AppError& e) {
        QString advice = db::openFailureAdvice(e);
        advice.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        console.error(QStringLiteral("%1: %2\n%3").arg(commandName, db::openFailureText(e), advice));
        ClosBase();
        return false;
    }
    return true;
}

int refuseOpened(const QString& commandName, ConsoleInteraction& console, const QString& problem)
{
    console.error(QStringLiteral("%1: %2").arg(commandName, problem));
    ClosBase();
    return ExitUsage;
}

QString knownAreas(const QList<db::AreaItem>& areas)
{
    QStringList known;
    for (const db::AreaItem& a : areas)
        known << a.text;
    return known.join(QStringLiteral(", "));
}

std::optional<core::PathMappings> pathMapArguments(const QString& commandName, ConsoleInteraction& console,
                                                   const QStringList& values)
{
    core::PathMappings out;
    for (const QString& v : values) {
        const std::optional<core::PathMapping> m = core::parsePathMapping(v);
        if (!m) {
            console.error(QStringLiteral("%1: --path-map needs WINDOWS=LOCAL, a drive (K:\\...) or network "
                                         "(\\\\server\\share...) prefix and an absolute local folder (\"%2\")")
                              .arg(commandName, v));
            return std::nullopt;
        }
        out = core::mergedPathMappings(out, {*m});
    }
    return out;
}

QString pathMapHelp()
{
    return QStringLiteral("reach the catalogue's Windows folders under WINDOWS (K:\\KORVALIS or \\\\SERVER\\share) "
                          "through the local folder LOCAL; may be repeated, added to section [Percorsi] of "
                          "put_KORVALIS.ini");
}

db::RunContext batchRunContext(ConsoleInteraction& console, const core::PathMappings& extraPaths)
{
    db::RunContext context = db::programRunContext();
    context.pathMap = core::mergedPathMappings(core::storedPathMappings(), extraPaths);
    context.ui = &console;
    context.batch = true;
    return context;
}

} // namespace cli
