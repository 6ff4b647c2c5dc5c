/*
 * Holds the start-up steps that the catalogue commands share. readConfiguration checks that the
 * configuration file exists, can install unattended credentials, and then reads the file.
 * openConfiguredDatabase adds opening the program-wide connection and calls ClosBase when that
 * fails. BatchCatalogue wraps these steps with its own BatchPolicy and an area list read on first
 * use, and its refuse ends a command through refuseOpened. Smaller helpers turn --path-map values
 * into mappings, write counts with nouns that agree, print the skipped steps, and build the run
 * context a batch run passes on.
 */
#include "cli/configured_start.h"

#include "cli/batch_policy.h"
#include "cli/command.h"
#include "cli/console_interaction.h"
#include "cli/unattended_credentials.h"

#include "core/config.h"
#include "core/path_settings.h"
#include "db/program_connection.h"
#include "platform/app_error.h"

#include <QFileInfo>

namespace cli {

bool readConfiguration(const QString& commandName, ConsoleInteraction& console, bool unattendedSecrets)
{
    const QString configFile = configFilePath();
    // The file is checked before the credentials are installed, so a missing file stops the
    // command before installUnattendedCredentials runs.
    if (!QFileInfo(configFile).isFile()) {
        console.error(QStringLiteral("%1: file di configurazione non trovato: %2").arg(commandName, configFile));
        return false;
    }
    if (unattendedSecrets && !installUnattendedCredentials(commandName, console))
        return false;
    try {
        // LeggConf reports failure by throwing AppError. The message then gives the number, the
        // description and the file, as in "NAME: N - text (path)".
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
        const QString passwordFile = unattendedDbPasswordFile();
        // The plain failure text is the default. It is replaced only when the password came from
        // an unattended password file and the error is a wrong password.
        QString text = db::openFailurePlainText(e, CfgParams().PathDatabase);
        // A password given to an unattended run is mended where it was given.
        if (db::isWrongPassword(e) && !passwordFile.isEmpty())
            text = QStringLiteral("La password del database KORVALIS letta da %1 non è quella del database: "
                                  "correggerla in quel file.")
                       .arg(passwordFile);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        console.error(QStringLiteral("%1: %2").arg(commandName, text));
        // The connection is closed even on a failed open, before false goes back to the caller.
        ClosBase();
        return false;
    }
    return true;
}

int refuseOpened(const QString& commandName, ConsoleInteraction& console, const QString& problem)
{
    console.error(QStringLiteral("%1: %2").arg(commandName, problem));
    ClosBase();
    // ExitUsage fits here because the problem is in the command line; it could only be seen once
    // the database was read, for example an unknown area.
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
        // Each value is parsed on its own. The first one that fails stops the loop with no result,
        // and the message quotes that value.
        const std::optional<core::PathMapping> m = core::parsePathMapping(v);
        if (!m) {
            console.error(QStringLiteral("%1: --path-map vuole WINDOWS=LOCALE: un inizio di percorso con unità "
                                         "(K:\\...) o di rete (\\\\server\\condivisione...) e una cartella locale "
                                         "assoluta (\"%2\")")
                              .arg(commandName, v));
            return std::nullopt;
        }
        // The mappings are merged one at a time, so every later value is combined with those
        // already gathered.
        out = core::mergedPathMappings(out, {*m});
    }
    return out;
}

QString pathMapHelp()
{
    return QStringLiteral(
        "raggiunge le cartelle Windows del catalogo sotto WINDOWS (K:\\KORVALIS o "
        "\\\\SERVER\\condivisione) dalla cartella locale LOCALE; vale solo per questa esecuzione e non "
        "viene salvata in [Percorsi] di put_KORVALIS.ini (si aggiunge alle corrispondenze salvate "
        "lì); ripetibile");
}

QString counted(qint64 n, const char* one, const char* many)
{
    // Only n == 1 takes the singular; 0 and negative counts take the plural, as in counted(0,
    // "archivio", "archivi") giving "0 archivi". The nouns are read as UTF-8.
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

BatchCatalogue::BatchCatalogue(QString commandName, ConsoleInteraction& console)
    : commandName_(std::move(commandName)), console_(console), policy_(std::make_unique<BatchPolicy>(console))
{}

BatchCatalogue::~BatchCatalogue() = default;

bool BatchCatalogue::open() { return openConfiguredDatabase(commandName_, console_); }

db::Connection* BatchCatalogue::connection() const { return db::DbConn(); }

const QList<db::AreaItem>& BatchCatalogue::areas()
{
    // The areas are read once, under the catalogue's policy, and cached; later calls return the
    // same list.
    if (!areas_)
        areas_ = db::readAreas(*policy_, connection(), 0, true);
    return *areas_;
}

std::optional<db::AreaItem> BatchCatalogue::findArea(const QString& typed, const QString& label, QString* problem)
{
    const std::optional<db::AreaItem> found = db::findArea(areas(), typed);
    // problem is written only on failure and only when a pointer is given. The label "PARENT "
    // gives "nessuna area PARENT \"X\"; aree: A, B".
    if (!found && problem)
        *problem = QStringLiteral("nessuna area %1\"%2\"; aree: %3").arg(label, typed, knownAreas(areas()));
    return found;
}

int BatchCatalogue::refuse(const QString& problem) { return refuseOpened(commandName_, console_, problem); }

void reportSkipped(ConsoleInteraction& console, QStringList skipped)
{
    // skipped is taken by value, so the console's steps are added to a local copy: the caller's
    // items are printed first, then the policy's.
    for (const QString& report : console.skippedSteps())
        skipped << QStringLiteral("passo saltato: ") + report;
    for (const QString& s : skipped)
        console.error(QStringLiteral("  saltato: %1").arg(s));
}

db::RunContext batchRunContext(ConsoleInteraction& console, const core::PathMappings& extraPaths)
{
    db::RunContext context = db::programRunContext();
    // The stored mappings and the ones from the command line are merged for this run only.
    context.pathMap = core::mergedPathMappings(core::storedPathMappings(), extraPaths);
    context.ui = &console;
    // This is a second BatchPolicy, separate from the one a BatchCatalogue owns; both report
    // through the same console.
    context.policy = std::make_shared<BatchPolicy>(console);
    context.batch = true;
    return context;
}

} // namespace cli
