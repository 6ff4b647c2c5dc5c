#pragma once
// The lists the windows and the batch commands read from the catalogue, as data: areas,
// taxpayers and the archives of an area. Failures go to the error report (Retry, Ignore and
// Abort followed); an ignored row is left out.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace platform {
class Interaction;
}

namespace db {

class Connection;

struct AreaItem {
    QString name;          // AREE.area
    QString text;          // the name, with "   -  " and the parent's name when asked for
    qint32 id = 0;         // ID_AREA; 0 when it could not be read
    bool numbered = false; // ID_AREA was read
};

// The areas (all when parentArea is 0, else the children of parentArea), ordered by name.
// Null `conn`: an empty list; a connection that is not open fails its query into the report.
// `each` sees every item as soon as it is read (a combo filled while the report is open keeps
// what came before an Abort).
QList<AreaItem> readAreas(platform::Interaction& ui, Connection* conn, qint32 parentArea, bool showParents,
                          const std::function<void(const AreaItem&)>& each = {});

// The area a user names: its text as listed or its own name; none when no area reads so.
std::optional<AreaItem> findArea(const QList<AreaItem>& areas, const QString& typed);

struct TaxpayerItem {
    QString code;  // ContribuenteCodFisc
    QString name;  // ContribuenteDenominazione
    qint32 id = 0; // ContribuenteCodice; 0 when it could not be read
    bool numbered = false;
};

QList<TaxpayerItem> readTaxpayers(platform::Interaction& ui, Connection* conn,
                                  const std::function<void(const TaxpayerItem&)>& each = {});

// One archive of the catalogue as the export and duplication lists show it.
struct ArchiveRow {
    QString Archivio;
    QString Area;         // export list only
    QString CodFis;       // export list only; empty when null
    qint32 IdTipoDoc = 0; // export list only
    qint16 Anno = 0;      // export list only; 0 when null
    QString Tabella;      // sys_seriale in lower case: the archive's document table
    QString PathDocs;     // sys_path_docs (empty when null)
    qint16 TipoArch = 5;  // duplication list only; 5 when null or absent
};

// The archives of the export window: every area's when `area` is none. Rows without a
// folder, a serial or a name are not listed. Failures are reported as `module`, "CariList".
QList<ArchiveRow> readExportArchives(platform::Interaction& ui, Connection* conn, std::optional<qint32> area,
                                     const QString& module);
// The archives of one area for the duplication window. Rows without a serial or a name are not
// listed.
QList<ArchiveRow> readAreaArchives(platform::Interaction& ui, Connection* conn, qint32 area, const QString& module);

} // namespace db

// The folder of a document: baseFolder as given, the group number (record / 500, rounded
// down) in eight digits with leading zeros, and the platform's separator.
QString CartDocs(const QString& baseFolder, double recordNumber);
