#include "shell/pickers.h"

#include "core/app_paths.h"

platform::FileDialogRequest ScelFileRequest()
{
    platform::FileDialogRequest r;
    r.title = QStringLiteral("Percorso Database KORVALIS");
    r.initialFolder = programFolder();
    r.initialName = QStringLiteral("KVSystem.mdb");
    r.defaultSuffix = QStringLiteral("mdb");
    r.filters = {QStringLiteral("Microsoft Office Access (*.mdb *.mda *.mde *.adp *.ade)"),
                 QStringLiteral("DataBase Microsoft Office Access (*.mdb)"),
                 QStringLiteral("Tutti i File (*)")};
    r.selectedFilter = 1;
    return r;
}

QString ScelCart(QWidget* owner, const QString& title) { return platform::interaction().pickFolder(owner, title); }

QString ScelFile(QWidget* owner) { return platform::interaction().pickFile(owner, ScelFileRequest()); }
