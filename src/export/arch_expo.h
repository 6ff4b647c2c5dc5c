#pragma once
// One listed archive of the export window.
#include <QList>
#include <QString>
#include <optional>

namespace db {
class Connection;
}
namespace platform {
class Interaction;
}

namespace exportprep {

struct ArchExpo {
    QString Archivio;
    QString Area;
    QString CodFis; // empty when null
    qint32 IdTipoDoc = 0;
    qint16 Anno = 0;        // 0 when null
    QString Tabella;        // sys_seriale in lower case: the archive's document table
    QString PathDocs;       // sys_path_docs, as the catalogue keeps it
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
ArchList exportArchives(platform::Interaction& ui, db::Connection* conn, std::optional<qint32> area);

} // namespace exportprep
