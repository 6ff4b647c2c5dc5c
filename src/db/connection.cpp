/*
 * Holds the connection-independent part of the database layer: the replaceable opener behind
 * openDatabase, the checks that a value fits a field's type and size, the NewRow buffer for a row
 * about to be inserted, and the default behaviour of Connection. NewRow checks each value as it is
 * set, then hands its columns, values and assigned flags to its owning Connection for insertRow or
 * checkRow. Connection's defaults build on its tableNames and tableDef, and the operations it does
 * not support throw a not-supported error.
 */
#include "db/connection.h"

#include "db/db_errors.h"
#include "db/jet_connection.h"
#include "db/queries.h"

#include <optional>

namespace db {

namespace {
DatabaseOpener& opener()
{
    // A function-local static, so the opener exists on first use whatever the order of static
    // initialisation.
    static DatabaseOpener current;
    return current;
}
} // namespace

namespace {

// Runs a conversion the engine would make when storing the value; its error, if any.
template <class Convert>
std::optional<platform::AppError> conversionError(Convert&& convert)
{
    try {
        // Only platform::AppError is caught and returned; any other exception passes through to
        // the caller.
        convert();
    } catch (const platform::AppError& e) {
        return e;
    }
    return std::nullopt;
}

std::optional<platform::AppError> fitError(const FieldDef& field, const Value& value)
{
    // A null value fits every field type.
    if (value.isNull())
        return std::nullopt;
    switch (field.type) {
    case TypeText: {
        std::optional<platform::AppError> e;
        QString text;
        if ((e = conversionError([&] { text = value.toText(); })))
            return e;
        // A size of 0 or less sets no length limit; a 12-character text into a field of size 10
        // fails with ErrFieldTooSmall.
        if (field.size > 0 && text.size() > field.size)
            return engineError(ErrFieldTooSmall, QStringLiteral("%1 caratteri, il campo %2 ne accetta al massimo %3")
                                                     .arg(text.size())
                                                     .arg(field.name)
                                                     .arg(field.size));
        return std::nullopt;
    }
    case TypeByte:
        return conversionError([&] {
            // Byte values are read as 16-bit integers first, so 300 passes the conversion but
            // fails the range test with an overflow.
            const qint16 n = value.toInt16();
            if (n < 0 || n > 255)
                throw overflowError();
        });
    case TypeInteger: return conversionError([&] { value.toInt16(); });
    case TypeLong: return conversionError([&] { value.toInt32(); });
    case TypeBoolean: return conversionError([&] { value.toBool(); });
    case TypeDate: return conversionError([&] { value.toDateTime(); });
    case TypeCurrency:
    case TypeSingle:
    case TypeDouble: return conversionError([&] { value.toDouble(); });
    // Types not listed here (binary, memo, GUID, decimal) accept any value.
    default: return std::nullopt;
    }
}

} // namespace

qsizetype TableDef::fieldIndex(const QString& field) const
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString valueProblem(const FieldDef& field, const Value& value)
{
    const std::optional<platform::AppError> e = fitError(field, value);
    if (!e)
        return {};
    // The too-small message already gives the lengths and the field name, so it is returned as it
    // is.
    if (e->number() == ErrFieldTooSmall)
        return e->description();
    switch (field.type) {
    case TypeByte: return QStringLiteral("il campo %1 accetta solo numeri interi da 0 a 255").arg(field.name);
    case TypeInteger: return QStringLiteral("il campo %1 accetta solo numeri interi da -32768 a 32767").arg(field.name);
    case TypeLong: return QStringLiteral("il campo %1 accetta solo numeri interi").arg(field.name);
    case TypeDate: return QStringLiteral("il campo %1 accetta solo date").arg(field.name);
    default: return QStringLiteral("il campo %1 non accetta questo valore").arg(field.name);
    }
}

void checkValueFits(const FieldDef& field, const Value& value)
{
    if (const std::optional<platform::AppError> e = fitError(field, value))
        throw *e;
}

NewRow::NewRow(Connection* owner, QString table, QList<FieldDef> fields)
    : owner_(owner), table_(std::move(table)), fields_(std::move(fields))
{
    // columns_, values_ and assigned_ share indexes with fields_, so an index from column()
    // addresses all four.
    for (const FieldDef& f : fields_)
        columns_ << f.name;
    values_.resize(columns_.size());
    // Only assigned columns are marked, so the connection can tell a column left unset from one
    // set to null.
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
    // A saved row cannot be changed.
    if (saved_)
        throw notSupportedError();
    const int i = column(columnName);
    // A value that does not fit throws here and leaves the previous value and flag as they were.
    checkValueFits(fields_.at(i), value);
    values_[i] = value;
    assigned_[i] = true;
}

void NewRow::save()
{
    if (saved_ || !owner_)
        throw notSupportedError();
    // The connection returns the values actually stored, which replace the buffered ones, so
    // field() reads them after the save.
    values_ = owner_->insertRow(table_, columns_, values_, assigned_);
    saved_ = true;
}

QList<RowProblem> NewRow::check() const
{
    if (saved_ || !owner_)
        throw notSupportedError();
    // Checks the row against the table without saving it, and is refused once the row is saved.
    return owner_->checkRow(table_, columns_, values_, assigned_);
}

Value NewRow::field(const QString& columnName) const { return values_.at(column(columnName)); }

bool Connection::hasTable(const QString& table)
{
    // Table names are compared without letter case, like the field names.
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

void Connection::createRelationship(const RelationDef&) { throw notSupportedError(); }

qint64 Connection::deleteRows(const QString&, const QString&, qint64) { throw notSupportedError(); }

void Connection::dropTable(const QString&) { throw notSupportedError(); }

// Runs three checks in order, throwing on the first failure: the field type is one of the listed
// ones, the name is valid, and the name is not already among fieldsSoFar, compared without letter
// case.
void Connection::checkNewField(const QList<FieldDef>& fieldsSoFar, const FieldDef& field) const
{
    switch (field.type) {
    case TypeBoolean:
    case TypeByte:
    case TypeInteger:
    case TypeLong:
    case TypeCurrency:
    case TypeSingle:
    case TypeDouble:
    case TypeDate:
    case TypeBinary:
    case TypeText:
    case TypeLongBinary:
    case TypeMemo:
    case TypeGuid:
    case TypeDecimal: break;
    default:
        throw engineError(ErrInvalidFieldType,
                          QStringLiteral("Tipo di dati del campo '%1' non valido.").arg(field.name));
    }
    if (!isValidTableName(field.name))
        throw invalidNameError(field.name);
    for (const FieldDef& f : fieldsSoFar) {
        if (f.name.compare(field.name, Qt::CaseInsensitive) == 0)
            throw engineError(ErrFieldDefinedTwice,
                              QStringLiteral("Impossibile definire il campo '%1' più di una volta.").arg(field.name));
    }
}

NewRow Connection::newRow(const QString& table)
{
    // The row takes the table name as tableDef reports it, not as the caller spelled it.
    const TableDef def = tableDef(table);
    return NewRow(this, def.name, def.fields);
}

std::unique_ptr<Connection> openDatabase(const QString& path, const QString& password, OpenMode mode)
{
    // With no opener set, the Jet opener is used.
    if (!opener())
        return jetOpener()(path, password, mode);
    return opener()(path, password, mode);
}

DatabaseOpener setDatabaseOpener(DatabaseOpener next)
{
    // The previous opener is returned so a caller can put it back later; passing an empty opener
    // restores the Jet default.
    DatabaseOpener previous = std::move(opener());
    opener() = std::move(next);
    return previous;
}

} // namespace db
