#pragma once
// Every query text the program sends, built in one place. Numbers are written in plain decimal.
#include <QString>
#include <optional>

namespace db {

// Areas, with " WHERE ID_PARENT = n" only for a parent other than 0, ordered by name.
QString areasQuery(qint32 parentArea);
// The area whose ID_AREA is the given parent number.
QString parentAreaQuery(qint32 parentArea);
// Taxpayers ordered by fiscal code.
QString taxpayersQuery();
// Archives with their area name and document type; the WHERE piece only when an area is given.
QString exportArchivesQuery(std::optional<qint32> area);
// Archives of one area ordered by name.
QString areaArchivesQuery(qint32 area);
// All rows of an archive's document table: the name lower-cased and quoted as an identifier
// ("[name]", a "]" inside doubled).
// A name that cannot be a table name is refused (error 3125), so no catalogue value can change
// what the statement does.
QString documentsQuery(const QString& tableName);

// True when `name` can name a table: the engine's rule (jet/names.h).
bool isValidTableName(const QString& name);

} // namespace db
