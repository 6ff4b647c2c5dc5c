/*
 * Wraps a Cursor and reads its current row by column name or by position. Column names are taken
 * once, at construction, into a map from case-folded name to position. A null cursor, or one
 * released by close or by a move, puts the recordset in the closed state, where reads throw
 * objectClosedError.
 */
#include "db/recordset.h"

#include "db/db_errors.h"

namespace db {

namespace {
QString folded(const QString& name) { return name.toCaseFolded(); }
} // namespace

Recordset::Recordset(std::unique_ptr<Cursor> cursor) : cursor_(std::move(cursor))
{
    if (!cursor_)
        return;
    names_ = cursor_->columnNames();
    for (int i = 0; i < names_.size(); ++i) {
        const QString key = folded(names_.at(i));
        // For duplicate names the first column wins: with columns "ID" and "id", field("Id") reads
        // position 0.
        if (!index_.contains(key))
            index_.insert(key, i);
    }
}

Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

bool Recordset::eof() const
{
    if (!cursor_)
        throw objectClosedError();
    return cursor_->atEnd();
}

qint64 Recordset::recordCount() const
{
    if (!cursor_)
        throw objectClosedError();
    return cursor_->rowCount();
}

void Recordset::moveNext()
{
    // eof also throws objectClosedError when the recordset is closed, so a closed recordset never
    // reaches advance.
    if (eof())
        throw noCurrentRecordError();
    cursor_->advance();
}

int Recordset::fieldIndex(const QString& name) const
{
    auto it = index_.constFind(folded(name));
    if (it != index_.constEnd())
        return it.value();
    return -1;
}

Value Recordset::field(const QString& name) const
{
    if (!cursor_)
        throw objectClosedError();
    const int i = fieldIndex(name);
    if (i < 0)
        throw itemNotFoundError(name);
    return field(i);
}

Value Recordset::field(int index) const
{
    if (!cursor_)
        throw objectClosedError();
    // The range is checked before end-of-rows, so a bad position reports itemNotFound even past
    // the last row.
    if (index < 0 || index >= names_.size())
        throw itemNotFoundError(QString::number(index));
    if (cursor_->atEnd())
        throw noCurrentRecordError();
    return cursor_->value(index);
}

QStringList Recordset::columnNames() const { return names_; }

void Recordset::close()
{
    cursor_.reset();
    names_.clear();
    index_.clear();
}

} // namespace db
