#pragma once
// One listed archive of the export window.
#include "db/archive_lists.h"

#include <QList>
#include <QString>
#include <optional>

namespace db {
class Connection;
}
namespace core {
class FailurePolicy;
}

namespace exportprep {

// The catalogue's row as the export lists it (Archivio, Area, CodFis, IdTipoDoc, Anno, Tabella,
// PathDocs as the catalogue keeps it), and what the run and the window add to it.
struct ArchExpo : db::ArchiveRow {
    QString LocalDocs;      // that folder as reached here (set by the run; empty: PathDocs)
    bool bMapped = false;   // LocalDocs came from a Windows path (set by the run)
    bool bAttiva = false;   // the document table has num_attiva (set by the run)
    bool bRegistro = false; // ... num_registro
    bool bProt = false;     // ... num_prot
    bool bSelez = false;    // ticked
};

// Listed archive n (1 to nArch) is aArch[n - 1]; nArch is aArch.size().
using ArchList = QList<ArchExpo>;

// The archives the export lists for an area (every area's when none), none ticked; read through
// `conn`, failures reported as "frmPrep".
ArchList exportArchives(core::FailurePolicy& policy, db::Connection* conn, std::optional<qint32> area);

} // namespace exportprep
