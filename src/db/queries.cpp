/*
 * Builds each query as a string by concatenation. Numbers enter only through QString::number, and
 * the one text value, a table name, is checked against the engine's naming rule and bracket-quoted
 * before use.
 */
#include "db/queries.h"

#include "db/db_errors.h"

#include <jet/names.h>

namespace db {

QString areasQuery(qint32 parentArea)
{
    QString sql = QStringLiteral("SELECT * FROM AREE");
    // Zero means no filter: areasQuery(0) gives "SELECT * FROM AREE ORDER BY AREA", while
    // areasQuery(5) adds " WHERE ID_PARENT = 5" before the ORDER BY.
    if (parentArea != 0)
        sql += QStringLiteral(" WHERE ID_PARENT = ") + QString::number(parentArea);
    return sql + QStringLiteral(" ORDER BY AREA");
}

QString parentAreaQuery(qint32 parentArea)
{
    return QStringLiteral("SELECT * FROM AREE WHERE ID_AREA = ") + QString::number(parentArea);
}

QString taxpayersQuery() { return QStringLiteral("SELECT * FROM FISCO_ANAGRAFICHE ORDER BY ContribuenteCodFisc"); }

QString exportArchivesQuery(std::optional<qint32> area)
{
    QString sql = QStringLiteral("SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC ") +
                  QStringLiteral("FROM (DB_ELENCO INNER JOIN AREE ON DB_ELENCO.ID_AREA = AREE.ID_AREA) "
                                 "INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = SYS_TATD.ID_TIPOARC");
    // Here an area of 0 still filters; only an absent optional leaves the WHERE out.
    if (area)
        sql += QStringLiteral(" WHERE AREE.ID_AREA = ") + QString::number(*area);
    return sql + QStringLiteral(" ORDER BY AREA, ARCHIVIO");
}

QString areaArchivesQuery(qint32 area)
{
    return QStringLiteral("SELECT * ") + QStringLiteral(" FROM DB_ELENCO ") + QStringLiteral("WHERE ID_AREA = ") +
           QString::number(area) + QStringLiteral(" ORDER BY ARCHIVIO");
}

bool isValidTableName(const QString& name)
{
    return jet::isValidObjectName(
        std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<std::size_t>(name.size())));
}

QString documentsQuery(const QString& tableName)
{
    // The name is lower-cased before validation, so the name checked is the name used: "Docs"
    // gives "SELECT * FROM [docs]".
    const QString name = tableName.toLower();
    if (!isValidTableName(name))
        throw invalidNameError(name);
    // Brackets keep the name one identifier; a "]" inside is doubled.
    QString quoted = name;
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QStringLiteral("SELECT * FROM [") + quoted + QLatin1Char(']');
}

} // namespace db
