#include "shell/par_inizio.h"

#include "core/config.h"
#include "core/error_report.h"
#include "db/program_connection.h"
#include "platform/interaction.h"
#include "shell/frm_conf.h"

#include <QFile>

#include <memory>

#ifndef KORVALIS_VERSION_MAJOR
#define KORVALIS_VERSION_MAJOR 0
#define KORVALIS_VERSION_MINOR 0
#define KORVALIS_VERSION_PATCH 0
#endif

QString VersionText(int major, int minor, int revision)
{
    return QStringLiteral("Ver.: %1.%2.%3").arg(major).arg(minor).arg(revision);
}

QString ProgramVersionText()
{
    return VersionText(KORVALIS_VERSION_MAJOR, KORVALIS_VERSION_MINOR, KORVALIS_VERSION_PATCH);
}

void OpenConn(QAction* settingsItem)
{
    const QString module = QStringLiteral("garInizio");
    const QString routine = QStringLiteral("OpenConn");
    // 1.-2. The configuration file path; read it when it exists.
    bool exists = false;
    RunStep(module, routine, {}, [&] { exists = QFile::exists(configFilePath()); });
    if (exists) {
        RunStep(module, routine, {}, [] { LeggConf(); });
    } else {
        // 3. First start: the settings window, modally.
        bool confirmed = false;
        std::unique_ptr<FrmConf> window;
        RunStep(module, routine, {}, [&] {
            window = std::make_unique<FrmConf>(settingsItem);
            window->checkPaths = true;
            window->load();
            confirmed = RunConfDialog(*window);
        });
        if (!confirmed) {
            // Not confirmed: the program ends at once, silently (the user's choice, not a
            // failure); nothing is saved.
            platform::interaction().abortProgram(0);
        }
        if (window)
            window->unload();
    }
    // 4. The connection.
    RunStep(module, routine, {}, [] { OpenBase(); });
}
