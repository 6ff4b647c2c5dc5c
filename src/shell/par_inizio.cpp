#include "par_inizio.h"

#include "config.h"
#include "db_connection.h"
#include "error_report.h"
#include "file_system.h"
#include "frm_conf.h"
#include "platform/interaction.h"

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
            window->load();
            confirmed = RunConfDialog(*window);
        });
        if (!confirmed) {
            // Not confirmed: the program ends at once, silently; nothing is saved.
            platform::interaction().abortProgram();
        }
        if (window)
            window->unload();
    }
    // 4. The connection.
    RunStep(module, routine, {}, [] { OpenBase(); });
}

void OpenBase()
{
    try {
        const QString path = CfgParams().PathDatabase;
        const QString password = DbPassword();
        shell::setDbConn(shell::createDbConnection());
        shell::DbConn()->open(path, password);
    } catch (const platform::AppError& e) {
        const QString text = QString::number(e.number()) + QStringLiteral(" - ") + maskSecrets(e.description());
        platform::interaction().message(text, platform::MsgButtons::Ok, platform::MsgIcon::None,
                                        QString::fromLatin1(kProductName));
    }
}

void ClosBase()
{
    ReleaseFsObj();
    if (shell::DbConnection* conn = shell::DbConn(); conn && conn->isOpen())
        conn->close();
    shell::setDbConn(nullptr);
}
