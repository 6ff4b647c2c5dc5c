// put_KORVALIS: creates the main window and shows it. On a first start without a
// configuration file the settings window comes first; cancelling it ends the program silently.
#include "app/job_windows.h"
#include "platform/interaction.h"
#include "shell/frm_main.h"
#include "shell/qt_interaction.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("put_KORVALIS"));
    QApplication::setOrganizationName(QStringLiteral("put_KORVALIS"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    shell::installItalianTranslation(app);
    shell::applyClassicFont(app);
    shell::applyClassicStyle(app);

    shell::QtInteraction seam;
    platform::setInteraction(&seam);

    // The job windows of "&Gestione"; DbConn is opened by the main window's load step.
    installJobWindows();

    int rc = 0;
    {
        FrmMain frmMain;
        frmMain.load();
        frmMain.show();
        rc = app.exec();
    }
    platform::setInteraction(nullptr);
    return rc;
}
