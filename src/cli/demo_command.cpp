// put_KORVALIS-cli demo DIR [--documents N]: a demo product database and document tree.
#include "command.h"
#include "console_interaction.h"

#include "db/demo_database.h"
#include "platform/app_error.h"
#include "platform/staged_file.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

int runDemo(const QStringList& arguments, ConsoleInteraction& console)
{
    QString folder;
    int documents = 300;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            console.info(QStringLiteral(
                "usage: put_KORVALIS-cli demo DIR [--documents N]\n"
                "Makes a demo product database DIR/KORVALIS/Kvsystem.mdb (protected by the default\n"
                "database password), the archives' document folders under DIR/Documenti with small\n"
                "TIF and PDF files, and an empty export folder DIR/Export.\n"
                "  --documents N  how many documents (default 300)\n"
                "Exit status: 0 when made, 1 when something failed, 2 on a bad command line."));
            return ExitOk;
        }
        QString value;
        if (a == QLatin1String("--documents") && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (a.startsWith(QLatin1String("--documents=")))
            value = a.mid(12);
        else if (a.startsWith(QLatin1String("-"))) {
            console.error(QStringLiteral("put_KORVALIS-cli demo: unknown argument \"%1\"").arg(a));
            return ExitUsage;
        } else if (folder.isEmpty()) {
            folder = a;
            continue;
        } else {
            console.error(QStringLiteral("put_KORVALIS-cli demo: one folder only (\"%1\")").arg(a));
            return ExitUsage;
        }
        bool ok = false;
        documents = value.toInt(&ok);
        if (!ok || documents < 0 || documents > 10000000) {
            console.error(QStringLiteral("put_KORVALIS-cli demo: bad number of documents \"%1\"").arg(value));
            return ExitUsage;
        }
    }
    if (folder.isEmpty()) {
        console.error(QStringLiteral("usage: put_KORVALIS-cli demo DIR [--documents N]"));
        return ExitUsage;
    }

    db::DemoOptions options;
    options.folder = folder;
    options.documents = documents;
    options.progress = [&](const QString& line) { console.info(line); };
    try {
        const db::DemoResult result = db::makeDemo(options);
        console.info(QStringLiteral("Database:  %1\nDocumenti: %2\nExport:    %3")
                         .arg(result.databasePath, result.documentsFolder, result.exportFolder));
    } catch (const platform::AppError& e) {
        // The engine words a full disk in the system's terms: name it for the user.
        QString text = e.description();
        const bool full = platform::isDiskFull(e.systemError()) ||
                          text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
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
