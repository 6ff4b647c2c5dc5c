#include "db/connection.h"

#include "db/db_errors.h"
#include "db/jet_connection.h"
#include "db/queries.h"

namespace db {

namespace {
DatabaseOpener& opener()
{
    static DatabaseOpener current;
    return current;
}
} // namespace

NewRow::NewRow(Connection* owner, QString table, QStringList columns)
    : owner_(owner), table_(std::move(table)), columns_(std::move(columns))
{
    values_.resize(columns_.size());
    assigned_.fill(false, columns_.size());
}

int NewRow::column(const QString& name) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw itemNotFoundError(name);
}

void NewRow::set(const QString& columnName, const Value& value)
{
    if (saved_)
        throw notSupportedError();
    const int i = column(columnName);
    values_[i] = value;
    assigned_[i] = true;
}

void NewRow::save()
{
    if (saved_ || !owner_)
        throw notSupportedError();
    values_ = owner_->insertRow(table_, columns_, values_, assigned_);
    saved_ = true;
}

Value NewRow::field(const QString& columnName) const { return values_.at(column(columnName)); }

bool Connection::hasTable(const QString& table)
{
    const QStringList names = tableNames();
    for (const QString& n : names) {
        if (n.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList Connection::tableColumns(const QString& table)
{
    QStringList names;
    for (const FieldDef& f : tableDef(table).fields)
        names << f.name;
    return names;
}

void Connection::checkNewField(const QList<FieldDef>& fieldsSoFar, const FieldDef& field) const
{
    switch (field.type) {
    case TypeBoolean: case TypeByte: case TypeInteger: case TypeLong: case TypeCurrency: case TypeSingle:
    case TypeDouble: case TypeDate: case TypeBinary: case TypeText: case TypeLongBinary: case TypeMemo:
    case TypeGuid: case TypeDecimal:
        break;
    default:
        throw platform::AppError(3259, QStringLiteral("Tipo di dati del campo '%1' non valido.").arg(field.name),
                                 engineSource(), 0);
    }
    if (!isValidTableName(field.name))
        throw invalidNameError(field.name);
    for (const FieldDef& f : fieldsSoFar) {
        if (f.name.compare(field.name, Qt::CaseInsensitive) == 0)
            throw platform::AppError(3191, QStringLiteral("Impossibile definire il campo '%1' più di una volta.").arg(field.name),
                                     engineSource(), 0);
    }
}

NewRow Connection::newRow(const QString& table)
{
    return NewRow(this, tableDef(table).name, tableColumns(table));
}

std::unique_ptr<Connection> openDatabase(const QString& path, const QString& password, OpenMode mode)
{
    if (!opener())
        return jetOpener()(path, password, mode);
    return opener()(path, password, mode);
}

DatabaseOpener setDatabaseOpener(DatabaseOpener next)
{
    DatabaseOpener previous = std::move(opener());
    opener() = std::move(next);
    return previous;
}

} // namespace db
