// put_KORVALIS-cli demo DIR [--documents N]: a demo product database and document tree.
#include "cli/command.h"
#include "cli/console_interaction.h"

#include "db/demo_database.h"
#include "platform/ansi_codec.h"
#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "platform/staged_file.h"

#include <cerrno>
#include <cstring>

#include <QCommandLineParser>
#include <QDir>
#include <QSaveFile>
#include <QSettings>

namespace cli {

namespace {

// Builds the demo tree through db::makeDemo, then writes the demo's configuration file and prints
// where each part was put. A bad command line returns ExitUsage, any AppError returns ExitFailed,
// and a finished run returns ExitOk.
int runDemo(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption documentsOption(QStringLiteral("documents"),
                                             QStringLiteral("quanti documenti (predefinito 300)"), QStringLiteral("N"));
    parser.addOption(documentsOption);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("la cartella da riempire"));
    const std::optional<int> done = parseArguments(
        parser,
        QStringLiteral("uso: put_KORVALIS-cli demo DIR [--documents N]\n"
                       "Crea un database KORVALIS dimostrativo DIR/KORVALIS/Kvsystem.mdb (protetto dalla password\n"
                       "predefinita del database), le cartelle dei documenti degli archivi sotto DIR/Documenti con\n"
                       "piccoli file TIF e PDF, una cartella di esportazione vuota DIR/Export e le impostazioni\n"
                       "proprie della demo in DIR/impostazioni/put_KORVALIS: put_KORVALIS.CFG che punta a questi e\n"
                       "put_KORVALIS.ini, la cui sezione [Percorsi] fa corrispondere le cartelle Windows del\n"
                       "catalogo a DIR/Documenti. La configurazione e le corrispondenze dell'utente restano come\n"
                       "sono; XDG_CONFIG_HOME=DIR/impostazioni avvia i programmi sulla demo."),
        QStringLiteral("Stato di uscita: 0 se creata, 1 se qualcosa non è riuscito, 2 se la riga di comando è "
                       "sbagliata."),
        arguments, {}, console);
    if (done)
        return *done;
    const QStringList positional = parser.positionalArguments();
    // Only one folder is accepted; the error quotes the second one.
    if (positional.size() > 1) {
        console.error(QStringLiteral("put_KORVALIS-cli demo: una sola cartella (\"%1\")").arg(positional.at(1)));
        return ExitUsage;
    }
    if (positional.isEmpty()) {
        console.error(QStringLiteral("uso: put_KORVALIS-cli demo DIR [--documents N]"));
        return ExitUsage;
    }
    const QString folder = positional.front();
    int documents = 300;
    if (parser.isSet(documentsOption)) {
        const QString value = parser.value(documentsOption);
        bool ok = false;
        documents = value.toInt(&ok);
        // The accepted range is 0 to 10,000,000 inclusive: "abc", "-1" and "10000001" are refused,
        // and 0 is accepted.
        if (!ok || documents < 0 || documents > 10000000) {
            console.error(QStringLiteral("put_KORVALIS-cli demo: numero di documenti non valido \"%1\"").arg(value));
            return ExitUsage;
        }
    }

    // The demo's settings live in a folder of its own: the user's configuration and mappings in
    // ~/.config are never touched. Both files sit where the programs look when XDG_CONFIG_HOME
    // names that folder.
    const QString settingsHome = QDir(folder).absoluteFilePath(QStringLiteral("impostazioni"));
    const QString settingsFolder = settingsHome + QStringLiteral("/put_KORVALIS");
    // This comes before makeDemo, so every INI-format, user-scope QSettings created later in this
    // process resolves under settingsHome.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome);

    db::DemoOptions options;
    options.folder = folder;
    options.documents = documents;
    // Progress lines are for a watching user: --quiet keeps only the closing summary and errors.
    options.progress = [&](const QString& line) {
        if (!console.quiet())
            console.info(line);
    };
    try {
        const db::DemoResult result = db::makeDemo(options);
        console.info(QStringLiteral("Database:  %1\nDocumenti: %2\nExport:    %3")
                         .arg(result.databasePath, result.documentsFolder, result.exportFolder));
        // The configuration the programs need for the demo: eight CR LF lines, no FTP password.
        const QString cfgPath = settingsFolder + QStringLiteral("/put_KORVALIS.CFG");
        // The order of the lines matters. The database path is written cleaned and absolute, and
        // the export folder is written absolute with a trailing slash.
        const QStringList lines{QStringLiteral("Azienda Demo"),
                                QStringLiteral("Siracusa"),
                                QDir::cleanPath(QDir(result.databasePath).absolutePath()),
                                QDir(result.exportFolder).absolutePath() + u'/',
                                QStringLiteral("127.0.0.1"),
                                QStringLiteral("/"),
                                QStringLiteral("demo"),
                                QString()};
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += platform::toAnsi(line) + "\r\n";
        // A folder that cannot be made shows up as a failed open below.
        QDir().mkpath(settingsFolder);
        // QSaveFile writes to a temporary file and replaces cfgPath only on commit, so a failed
        // write leaves any earlier file in place.
        QSaveFile cfg(cfgPath);
        // A short write counts as a failure. The AppError thrown here is caught below like one
        // from makeDemo, so the command returns ExitFailed.
        if (!cfg.open(QIODevice::WriteOnly) || cfg.write(bytes) != bytes.size() || !cfg.commit())
            throw platform::AppError(75, QStringLiteral("Impossibile scrivere %1: %2").arg(cfgPath, cfg.errorString()),
                                     QStringLiteral("demo"));
        console.info(QStringLiteral("Configurazione: %1").arg(cfgPath));
        // The catalogue keeps Windows folders: say how they are reached here.
        for (const core::PathMapping& m : result.pathMap)
            console.info(QStringLiteral("Percorso:  %1 -> %2 (in [Percorsi] di %3)")
                             .arg(m.windowsPrefix, m.localFolder, platform::IniSettingsStore::filePath()));
        console.info(QStringLiteral("Per aprire la demo:  XDG_CONFIG_HOME='%1' put_KORVALIS").arg(settingsHome));
    } catch (const platform::AppError& e) {
        // The engine words a full disk in the system's terms: name it for the user.
        QString text = e.description();
        const bool full =
            platform::isDiskFull(e.systemError()) || text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
        // The prefix is checked first so that "Disco pieno" is never added twice.
        if (full && !text.startsWith(QLatin1String("Disco pieno")))
            text = QStringLiteral("Disco pieno: ") + text;
        console.error(QStringLiteral("put_KORVALIS-cli demo: %1 - %2").arg(e.number()).arg(text));
        return ExitFailed;
    }
    return ExitOk;
}

// The command is registered during this file's static initialisation.
const CommandRegistration registration{
    {"demo", "crea un database KORVALIS dimostrativo con le cartelle dei documenti", &runDemo}};

} // namespace

} // namespace cli
