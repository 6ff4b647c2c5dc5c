#pragma once
#include <QString>

// The program's folder (the executable's folder), where a portable put_KORVALIS.CFG lives.
// Tests point it elsewhere with setProgramFolderForTesting().
QString programFolder();
void setProgramFolderForTesting(const QString& folder);

// The per-user folder of the configuration when none lies next to the program:
// $XDG_CONFIG_HOME/put_KORVALIS (~/.config/put_KORVALIS when the variable is unset or not an
// absolute path). Tests point it elsewhere with setUserConfigFolderForTesting().
QString userConfigFolder();
void setUserConfigFolderForTesting(const QString& folder);

// The folders an installed program keeps beside its executable's folder: the private one for
// helper programs (coreftp), and the one for its data (Loading.gif, translations). Both are
// given relative to the program's folder, so a relocated installation still finds them.
QString privateProgramFolder();
QString dataFolder();

// A folder and a name joined with the platform's separator.
QString joinPath(const QString& folder, const QString& name);
