/*
 * Builds the export's archive list for an area, one entry per catalogue row read, with read
 * failures reported under "frmPrep".
 */
#include "export/arch_expo.h"

#include "db/archive_lists.h"

namespace exportprep {

ArchList exportArchives(core::FailurePolicy& policy, db::Connection* conn, std::optional<qint32> area)
{
    ArchList list;
    for (const db::ArchiveRow& row : db::readExportArchives(policy, conn, area, QStringLiteral("frmPrep"))) {
        ArchExpo a;
        static_cast<db::ArchiveRow&>(a) = row;
        list.push_back(a);
    }
    return list;
}

} // namespace exportprep
