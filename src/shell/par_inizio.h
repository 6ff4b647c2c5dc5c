#pragma once
// parInizio: start-up: the configuration (the settings window on a first start), then DbConn
// (OpenBase and ClosBase are in db/program_connection.h).
#include <QString>

class QAction;

// Makes sure a configuration exists (reads the file, or on a first start shows the settings
// window and ends the program at once when it is not confirmed) and opens DbConn.
// settingsItem: the main window's "&Configurazione" item for the settings window (may be null).
void OpenConn(QAction* settingsItem = nullptr);

// "Ver.: {major}.{minor}.{revision}", the status bar's version panel.
QString VersionText(int major, int minor, int revision);
// The program's own version text (from the project's version number).
QString ProgramVersionText();
