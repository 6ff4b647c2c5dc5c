#pragma once
#include <QString>

// The program's folder (the executable's folder), where put_KORVALIS.CFG and Loading.gif live.
// Tests point it elsewhere with setProgramFolderForTesting().
QString programFolder();
void setProgramFolderForTesting(const QString& folder);

// A folder and a name joined with the platform's separator.
QString joinPath(const QString& folder, const QString& name);
