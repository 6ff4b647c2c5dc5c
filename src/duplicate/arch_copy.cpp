/*
 * Turns an area's catalogue rows into duplication entries, each ticked and named as its source,
 * with the row kept as the source.
 */
#include "duplicate/arch_copy.h"

namespace duplicate {

ArchCopyList areaArchives(core::FailurePolicy& policy, db::Connection* conn, qint32 area)
{
    ArchCopyList list;
    for (const db::ArchiveRow& row : db::readAreaArchives(policy, conn, area, QStringLiteral("frmCopy"))) {
        ArchCopy a;
        a.source = row;
        a.Archivio = row.Archivio;
        a.bSelez = true;
        list.push_back(a);
    }
    return list;
}

} // namespace duplicate
