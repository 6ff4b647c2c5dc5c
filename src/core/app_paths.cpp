/*
 * Resolves the program's folders. A non-empty test override in a file-scope string wins. Otherwise
 * the executable's folder is used, or the current folder before a QCoreApplication exists. The
 * libexec and data folders derive from it through relative paths that the build may redefine.
 */
#include "core/app_paths.h"

#include <QCoreApplication>
#include <QDir>

#ifndef KORVALIS_LIBEXEC_FROM_BIN
#define KORVALIS_LIBEXEC_FROM_BIN "../libexec/put_KORVALIS"
#endif
#ifndef KORVALIS_DATA_FROM_BIN
#define KORVALIS_DATA_FROM_BIN "../share/put_KORVALIS"
#endif

namespace {
QString g_testFolder;
QString g_testUserConfigFolder;
} // namespace

QString programFolder()
{
    if (!g_testFolder.isEmpty())
        return g_testFolder;
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    return QDir::toNativeSeparators(QDir::currentPath());
}

void setProgramFolderForTesting(const QString& folder) { g_testFolder = folder; }

QString userConfigFolder()
{
    if (!g_testUserConfigFolder.isEmpty())
        return g_testUserConfigFolder;
    // XDG_CONFIG_HOME counts only when absolute; otherwise ~/.config, as desktop programs do.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value such as "cfg" is ignored just like an unset one, so the folder falls back
    // under ~/.config.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::toNativeSeparators(QDir::cleanPath(base + QStringLiteral("/put_KORVALIS")));
}

void setUserConfigFolderForTesting(const QString& folder) { g_testUserConfigFolder = folder; }

QString privateProgramFolder()
{
    // cleanPath folds away the "..": with the default setting, a program folder of /usr/bin
    // becomes /usr/libexec plus the program's subfolder.
    return QDir::cleanPath(programFolder() + u'/' + QStringLiteral(KORVALIS_LIBEXEC_FROM_BIN));
}

QString dataFolder() { return QDir::cleanPath(programFolder() + u'/' + QStringLiteral(KORVALIS_DATA_FROM_BIN)); }

QString joinPath(const QString& folder, const QString& name)
{
    const QChar sep = QDir::separator();
    if (folder.isEmpty())
        return name;
    // A trailing '/' is accepted as well as the native separator, so no second separator is added.
    // An empty folder yields the bare name.
    if (folder.endsWith(sep) || folder.endsWith(u'/'))
        return folder + name;
    return folder + sep + name;
}
