#pragma once
// One listed archive of the duplication window, completed by the run when it is copied.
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
    QString Archivio;     // the name of the copy: the catalogue's ARCHIVIO, or the user's edit
    QString Tabella;      // sys_seriale of the source, lower case: its document table
    QString Seriale;      // serial of the copy (set by the run): also its document table
    QString PathDocs;     // folder of the copy as the catalogue keeps it (set by the run), ending
                          // with a separator: its Windows form when it lies under a mapped folder
    QString LocalDocs;    // the same folder as reached here (set by the run)
    QString PathOrig;     // sys_path_docs of the source (empty when null)
    bool bCopied = false; // its catalogue row was saved (set by the run)
    bool bSelez = false;  // ticked
    qint16 TipoArch = 5;  // TIPO_ARCH of the source (5 when null)
    QDateTime DataCrea;   // when the copy of this archive started (set by the run)
};

// Listed archive n (1 to nArch) is aArch[n - 1]; nArch is aArch.size().
using ArchCopyList = QList<ArchCopy>;

// The archives of one area as the duplication lists them, all ticked; read through `conn`,
// failures reported as "frmCopy".
ArchCopyList areaArchives(core::FailurePolicy& policy, db::Connection* conn, qint32 area);

} // namespace duplicate
