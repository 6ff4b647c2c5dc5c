// put_KORVALIS: creates the main window and shows it. On a first start without a
// configuration file the settings window comes first; cancelling it ends the program silently.
#include "app/job_windows.h"
#include "platform/interaction.h"
#include "shell/frm_main.h"
#include "shell/qt_interaction.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>

#ifndef KORVALIS_VERSION_TEXT
#define KORVALIS_VERSION_TEXT "0.0.0"
#endif

int main(int argc, char** argv)
{
    // Answered before any display is needed: a terminal without one still gets them.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("put_KORVALIS %s\n", KORVALIS_VERSION_TEXT);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("uso: put_KORVALIS [--help] [--version] [opzioni di Qt, p. es. -platform NOME]\n"
                        "Apre la finestra principale di put_KORVALIS (Prepara File, Trasferisci File,\n"
                        "Duplicazione Aree). Al primo avvio, senza file di configurazione, si apre prima\n"
                        "la finestra \"Parametri di Configurazione\".\n"
                        "Serve uno schermo grafico (DISPLAY o WAYLAND_DISPLAY); senza, usare\n"
                        "put_KORVALIS-cli. Manuale: man put_KORVALIS, man put_KORVALIS-cli.\n");
            return 0;
        }
    }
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
