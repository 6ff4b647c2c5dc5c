#include "db/archive_lists.h"

#include "core/document_place.h"

#include "core/error_report.h"
#include "db/connection.h"
#include "db/db_errors.h"
#include "db/queries.h"

#include <QDir>
#include <cmath>

namespace db {

namespace {

// Walks `sql` row by row; `read` turns a row into an item (false: not listed). A failed move
// stops the walk: ignoring it would read the same row for ever.
template <class Item, class Read>
QList<Item> walk(core::FailurePolicy& policy, Connection* conn, const QString& sql, const QString& module,
                 const QString& routine, const QString& reportedQuery, Read&& read)
{
    QList<Item> items;
    Recordset rs;
    const bool opened = RunStep(policy, module, routine, reportedQuery, [&] {
        if (!conn)
            throw platform::AppError(ErrObjectClosed, QStringLiteral("Connessione al database non aperta."));
        rs = conn->query(sql);
    });
    while (opened) {
        bool atEnd = true;
        if (!RunStep(policy, module, routine, reportedQuery, [&] { atEnd = rs.eof(); }) || atEnd)
            break;
        Item item;
        if (read(rs, item))
            items.push_back(item);
        if (!RunStep(policy, module, routine, reportedQuery, [&] { rs.moveNext(); }))
            break;
    }
    rs.close();
    return items;
}

} // namespace

QList<AreaItem> readAreas(core::FailurePolicy& policy, Connection* conn, qint32 parentArea, bool showParents,
                          const std::function<void(const AreaItem&)>& each)
{
    if (!conn)
        return {};
    const QString module = QStringLiteral("gaComGen");
    const QString routine = QStringLiteral("LeggAree");
    return walk<AreaItem>(
        policy, conn, areasQuery(parentArea), module, routine, QString(), [&](const Recordset& rs, AreaItem& item) {
            bool listed = false;
            Value idParent;
            RunStep(policy, module, routine, QString(), [&] {
                const Value area = rs.field(QStringLiteral("area"));
                listed = !area.isNull();
                if (listed) {
                    item.name = area.toText();
                    idParent = rs.field(QStringLiteral("ID_PARENT"));
                }
            });
            if (!listed)
                return false;
            item.text = item.name;
            bool topLevel = true;
            RunStep(policy, module, routine, QString(), [&] { topLevel = !showParents || idParent.toInt32() == 0; });
            if (!topLevel) {
                // Ignoring a failed parent lookup lists the area by its own name.
                RunStep(policy, module, routine, QString(), [&] {
                    Recordset parent = conn->query(parentAreaQuery(idParent.toInt32()));
                    // A parent that no longer exists (or has no name): the area is listed under its
                    // own name, as one without a parent.
                    if (parent.eof()) {
                        parent.close();
                        return;
                    }
                    const Value parentName = parent.field(QStringLiteral("AREA"));
                    parent.close();
                    if (!parentName.isNull())
                        item.text += QStringLiteral("   -  ") + parentName.toText();
                });
            }
            item.numbered = RunStep(policy, module, routine, QString(),
                                    [&] { item.id = rs.field(QStringLiteral("ID_AREA")).toInt32(); });
            if (!item.numbered)
                item.id = 0;
            if (each)
                each(item);
            return true;
        });
}

std::optional<AreaItem> findArea(const QList<AreaItem>& areas, const QString& typed)
{
    for (const AreaItem& a : areas) {
        if (a.text == typed || a.name == typed)
            return a;
    }
    return std::nullopt;
}

QList<TaxpayerItem> readTaxpayers(core::FailurePolicy& policy, Connection* conn,
                                  const std::function<void(const TaxpayerItem&)>& each)
{
    if (!conn)
        return {};
    const QString module = QStringLiteral("paComGen");
    const QString routine = QStringLiteral("LeggCFis");
    return walk<TaxpayerItem>(
        policy, conn, taxpayersQuery(), module, routine, QString(), [&](const Recordset& rs, TaxpayerItem& item) {
            bool listed = false;
            RunStep(policy, module, routine, QString(), [&] {
                const Value code = rs.field(QStringLiteral("ContribuenteCodFisc"));
                const Value name = rs.field(QStringLiteral("ContribuenteDenominazione"));
                listed = !code.isNull() && !name.isNull();
                if (listed) {
                    item.code = code.toText();
                    item.name = name.toText();
                }
            });
            if (!listed)
                return false;
            item.numbered = RunStep(policy, module, routine, QString(),
                                    [&] { item.id = rs.field(QStringLiteral("ContribuenteCodice")).toInt32(); });
            if (!item.numbered)
                item.id = 0;
            if (each)
                each(item);
            return true;
        });
}

namespace {

// The archives `sql` lists, reported as `module`, "CariList": a row without a serial or a name is
// not listed; `fill` reads the rest of a row into the archive already named (false: not listed).
// The whole row is one step of the report.
template <class Fill>
QList<ArchiveRow> readArchives(core::FailurePolicy& policy, Connection* conn, const QString& sql, const QString& module,
                               Fill&& fill)
{
    const QString routine = QStringLiteral("CariList");
    return walk<ArchiveRow>(policy, conn, sql, module, routine, sql, [&](const Recordset& rs, ArchiveRow& a) {
        bool listed = false;
        RunStep(policy, module, routine, sql, [&] {
            listed = false;
            const Value serial = rs.field(QStringLiteral("sys_seriale"));
            const Value name = rs.field(QStringLiteral("ARCHIVIO"));
            if (serial.isNull() || name.isNull())
                return;
            a = ArchiveRow{};
            a.Archivio = name.toText();
            a.Tabella = serial.toText().toLower();
            listed = fill(rs, a);
        });
        return listed;
    });
}

} // namespace

QList<ArchiveRow> readExportArchives(core::FailurePolicy& policy, Connection* conn, std::optional<qint32> area,
                                     const QString& module)
{
    return readArchives(policy, conn, exportArchivesQuery(area), module, [](const Recordset& rs, ArchiveRow& a) {
        const Value path = rs.field(QStringLiteral("sys_path_docs"));
        // An empty or blank folder names none (it would read the working folder): as a null one.
        if (path.isNull() || path.textOr(QString()).trimmed().isEmpty())
            return false; // nothing to export from
        a.Area = rs.field(QStringLiteral("AREA")).textOr(QString());
        a.CodFis = rs.field(QStringLiteral("CODFIS")).textOr(QString());
        a.IdTipoDoc = rs.field(QStringLiteral("ID_TIPODOC")).toInt32();
        a.Anno = rs.field(QStringLiteral("anno")).int16Or(0);
        a.PathDocs = path.toText();
        return true;
    });
}

QList<ArchiveRow> readAreaArchives(core::FailurePolicy& policy, Connection* conn, qint32 area, const QString& module)
{
    return readArchives(policy, conn, areaArchivesQuery(area), module, [](const Recordset& rs, ArchiveRow& a) {
        // A catalogue without TIPO_ARCH lists its archives as type 5, like a null one.
        if (rs.hasField(QStringLiteral("TIPO_ARCH")))
            a.TipoArch = rs.field(QStringLiteral("TIPO_ARCH")).int16Or(5);
        if (rs.hasField(QStringLiteral("sys_path_docs")))
            a.PathDocs = rs.field(QStringLiteral("sys_path_docs")).textOr(QString());
        return true;
    });
}

} // namespace db

QString CartDocs(const QString& baseFolder, double recordNumber)
{
    const std::optional<QString> folder = core::groupFolder(baseFolder, recordNumber);
    if (!folder)
        throw db::overflowError();
    return *folder;
}
