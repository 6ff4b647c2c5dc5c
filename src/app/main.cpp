// put_KORVALIS: creates the main window and shows it. On a first start without a
// configuration file the settings window comes first; cancelling it ends the program silently.
#include "db/program_connection.h"
#include "duplicate/frm_copy.h"
#include "export/frm_prep.h"
#include "platform/interaction.h"
#include "shell/frm_main.h"
#include "shell/qt_interaction.h"
#include "transfer/frm_tras.h"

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

    // The subsystems install their parts here: the database engine behind DbConn
    // (shell::setDbConnectionFactory) and the job windows of "&Gestione"
    // (FrmMain::setJobOpener(FrmMain::Job::Prep / Tras / Copy, ...)).
    db::installDbConnFactory();
    exportprep::installPrepWindow();
    duplicate::installCopyWindow();
    InstallTrasOpener();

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
