/*
 * Finds the program's folder: the test override first, then the running application's executable
 * folder, then the current directory. It also joins a folder and a name with a single separator.
 */
#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString g_testFolder;
}

QString programFolder()
{
    if (!g_testFolder.isEmpty())
        return g_testFolder;
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    return QDir::toNativeSeparators(QDir::currentPath());
}

void setProgramFolderForTesting(const QString& folder) { g_testFolder = folder; }

QString joinPath(const QString& folder, const QString& name)
{
    const QChar sep = QDir::separator();
    if (folder.isEmpty())
        return name;
    // Either separator counts as already present, so "C:/data/" and "x" give "C:/data/x", not a
    // doubled separator.
    if (folder.endsWith(sep) || folder.endsWith(u'/'))
        return folder + name;
    return folder + sep + name;
}
