#include "duplicate/arch_copy.h"

#include "db/archive_lists.h"

namespace duplicate {

ArchCopyList areaArchives(core::FailurePolicy& policy, db::Connection* conn, qint32 area)
{
    ArchCopyList list;
    for (const db::ArchiveRow& row : db::readAreaArchives(policy, conn, area, QStringLiteral("frmCopy"))) {
        ArchCopy a;
        a.Archivio = row.Archivio;
        a.Tabella = row.Tabella;
        a.TipoArch = row.TipoArch;
        a.PathOrig = row.PathDocs;
        a.bSelez = true;
        list.push_back(a);
    }
    return list;
}

} // namespace duplicate
