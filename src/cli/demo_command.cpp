// put_KORVALIS-cli demo DIR [--documents N]: a demo product database and document tree.
#include "cli/command.h"
#include "cli/console_interaction.h"

#include "db/demo_database.h"
#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "platform/staged_file.h"

#include <cerrno>
#include <cstring>

#include <QCommandLineParser>

namespace cli {

namespace {

int runDemo(const QStringList& arguments, ConsoleInteraction& console)
{
    QCommandLineParser parser;
    const QCommandLineOption documentsOption(QStringLiteral("documents"),
                                             QStringLiteral("how many documents (default 300)"), QStringLiteral("N"));
    parser.addOption(documentsOption);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("the folder to fill"));
    const std::optional<int> done = parseArguments(
        parser,
        QStringLiteral("usage: put_KORVALIS-cli demo DIR [--documents N]\n"
                       "Makes a demo product database DIR/KORVALIS/Kvsystem.mdb (protected by the default\n"
                       "database password), the archives' document folders under DIR/Documenti with small\n"
                       "TIF and PDF files, and an empty export folder DIR/Export. The catalogue keeps the\n"
                       "folders as Windows paths; their mapping to DIR/Documenti is added to section\n"
                       "[Percorsi] of put_KORVALIS.ini."),
        QStringLiteral("Exit status: 0 when made, 1 when something failed, 2 on a bad command line."), arguments, {},
        console);
    if (done)
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        console.error(QStringLiteral("put_KORVALIS-cli demo: one folder only (\"%1\")").arg(positional.at(1)));
        return ExitUsage;
    }
    if (positional.isEmpty()) {
        console.error(QStringLiteral("usage: put_KORVALIS-cli demo DIR [--documents N]"));
        return ExitUsage;
    }
    const QString folder = positional.front();
    int documents = 300;
    if (parser.isSet(documentsOption)) {
        const QString value = parser.value(documentsOption);
        bool ok = false;
        documents = value.toInt(&ok);
        if (!ok || documents < 0 || documents > 10000000) {
            console.error(QStringLiteral("put_KORVALIS-cli demo: bad number of documents \"%1\"").arg(value));
            return ExitUsage;
        }
    }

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
        // The catalogue keeps Windows folders: say how they are reached here.
        for (const core::PathMapping& m : result.pathMap)
            console.info(QStringLiteral("Percorso:  %1 -> %2 (in [Percorsi] di %3)")
                             .arg(m.windowsPrefix, m.localFolder, platform::IniSettingsStore::filePath()));
    } catch (const platform::AppError& e) {
        // The engine words a full disk in the system's terms: name it for the user.
        QString text = e.description();
        const bool full =
            platform::isDiskFull(e.systemError()) || text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
        if (full && !text.startsWith(QLatin1String("Disco pieno")))
            text = QStringLiteral("Disco pieno: ") + text;
        console.error(QStringLiteral("put_KORVALIS-cli demo: %1 - %2").arg(e.number()).arg(text));
        return ExitFailed;
    }
    return ExitOk;
}

const CommandRegistration registration{{"demo", "make a demo product database and document tree", &runDemo}};

} // namespace

} // namespace cli
