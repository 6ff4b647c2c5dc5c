#include "export/arch_expo.h"

#include "db/archive_lists.h"

namespace exportprep {

ArchList exportArchives(core::FailurePolicy& policy, db::Connection* conn, std::optional<qint32> area)
{
    ArchList list;
    for (const db::ArchiveRow& row : db::readExportArchives(policy, conn, area, QStringLiteral("frmPrep"))) {
        ArchExpo a;
        a.Archivio = row.Archivio;
        a.Area = row.Area;
        a.CodFis = row.CodFis;
        a.IdTipoDoc = row.IdTipoDoc;
        a.Anno = row.Anno;
        a.Tabella = row.Tabella;
        a.PathDocs = row.PathDocs;
        list.push_back(a);
    }
    return list;
}

} // namespace exportprep
