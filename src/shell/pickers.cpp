/*
 * Builds the database file request for the file picker and hands folder and file choices to the
 * program's interaction object.
 */
#include "shell/pickers.h"

#include <QDir>
#include <QFileInfo>

platform::FileDialogRequest ScelFileRequest(const QString& current)
{
    platform::FileDialogRequest r;
    r.title = QStringLiteral("Percorso Database KORVALIS");
    // Example: " /data/kv/KVSystem.mdb " is trimmed and gives /data/kv, which is used only if it
    // is an existing folder; an empty or blank text goes straight to the home folder.
    const QString typedFolder = current.trimmed().isEmpty() ? QString() : QFileInfo(current.trimmed()).absolutePath();
    r.initialFolder = !typedFolder.isEmpty() && QFileInfo(typedFolder).isDir() ? typedFolder : QDir::homePath();
    r.initialName = QStringLiteral("KVSystem.mdb");
    r.defaultSuffix = QStringLiteral("mdb");
    r.filters = {QStringLiteral("Microsoft Office Access (*.mdb *.mda *.mde *.adp *.ade)"),
                 QStringLiteral("DataBase Microsoft Office Access (*.mdb)"), QStringLiteral("Tutti i File (*)")};
    // Index 1 preselects the second filter, the plain *.mdb one.
    r.selectedFilter = 1;
    return r;
}

QString ScelCart(QWidget* owner, const QString& title) { return platform::interaction().pickFolder(owner, title); }

QString ScelFile(QWidget* owner, const QString& current)
{
    return platform::interaction().pickFile(owner, ScelFileRequest(current));
}
