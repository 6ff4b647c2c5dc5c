#pragma once
// One listed archive of the duplication window, completed by the run when it is copied.
#include "db/archive_lists.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace db {
class Connection;
}
namespace core {
class FailurePolicy;
}

namespace duplicate {

struct ArchCopy {
    db::ArchiveRow source; // the source as the catalogue lists it (Tabella: its document table,
                           // PathDocs: its folder, TipoArch)
    QString Archivio;      // the name of the copy: the source's ARCHIVIO, or the user's edit
    QString Seriale;       // serial of the copy (set by the run): also its document table
    QString PathDocs;      // folder of the copy as the catalogue keeps it (set by the run), ending
                           // with a separator: its Windows form when it lies under a mapped folder
    QString LocalDocs;     // the same folder as reached here (set by the run)
    bool bCopied = false;  // its catalogue row was saved (set by the run)
    bool bSelez = false;   // ticked
    QDateTime DataCrea;    // when the copy of this archive started (set by the run)
};

// Listed archive n (1 to nArch) is aArch[n - 1]; nArch is aArch.size().
using ArchCopyList = QList<ArchCopy>;

// The archives of one area as the duplication lists them, all ticked; read through `conn`,
// failures reported as "frmCopy".
ArchCopyList areaArchives(core::FailurePolicy& policy, db::Connection* conn, qint32 area);

} // namespace duplicate
