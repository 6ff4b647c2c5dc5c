/*
 * Serves the connection interface from a MemoryDatabase that several connections share through a
 * shared pointer. MemoryDatabase holds the tables, relations, canned query answers and queued
 * failures. MemoryConnection checks its open state and mode, then reads or changes that shared
 * state. A query is checked in a fixed order: it is recorded, then a queued failure is raised,
 * then a canned answer is returned, and only then is a plain "SELECT * FROM" text parsed. Inserts
 * apply the field defaults, required checks and enforced relations before numbering the row
 * through MemoryDatabase::addRow.
 */
#include "db/memory_connection.h"

#include "db/db_errors.h"
#include "db/jet_connection.h"

#include <jet/writer.h>

#include <QRegularExpression>

namespace db {

namespace {

// A forward cursor over rows copied in at construction, so later changes to the table do not show
// in it.
class RowsCursor : public Cursor {
public:
    RowsCursor(QStringList columns, QList<QList<Value>> rows) : columns_(std::move(columns)), rows_(std::move(rows)) {}
    QStringList columnNames() const override { return columns_; }
    bool atEnd() const override { return pos_ >= rows_.size(); }
    void advance() override { ++pos_; }
    Value value(int column) const override
    {
        const QList<Value>& row = rows_.at(pos_);
        // A column past the end of a short row reads as a null Value.
        return column < row.size() ? row.at(column) : Value();
    }
    qint64 rowCount() const override { return rows_.size(); }

private:
    QStringList columns_;
    QList<QList<Value>> rows_;
    qsizetype pos_ = 0;
};

// Column names in the definition's field order, which matches the stored row order.
QStringList fieldNames(const TableDef& def)
{
    QStringList names;
    for (const FieldDef& f : def.fields)
        names << f.name;
    return names;
}

} // namespace

MemoryTable& MemoryDatabase::addTable(const QString& name, const QStringList& columns)
{
    TableDef def;
    def.name = name;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        FieldDef f;
        f.name = columns.at(i);
        // Fields are numbered by their position in the list, from 0.
        f.ordinalPosition = static_cast<qint16>(i);
        def.fields << f;
    }
    return addTable(def);
}

MemoryTable& MemoryDatabase::addTable(const TableDef& definition)
{
    // Names are compared without regard to case, so "aree" clashes with "AREE".
    if (table(definition.name))
        throw tableExistsError(definition.name);
    MemoryTable t;
    t.definition = definition;
    tables_.append(t);
    return tables_.last();
}

void MemoryDatabase::addRow(const QString& name, const QList<Value>& row)
{
    MemoryTable* t = table(name);
    if (!t)
        throw noSuchTableError(name);
    QList<Value> stored = row;
    // Short rows are padded with nulls and extra values are dropped, so every stored row has one
    // value per field.
    stored.resize(t->definition.fields.size());
    for (qsizetype i = 0; i < t->definition.fields.size(); ++i) {
        const FieldDef& f = t->definition.fields.at(i);
        if (!(f.attributes & FieldAutoIncrement))
            continue;
        if (stored.at(i).isNull())
            stored[i] = Value(t->nextAutoNumber);
        // The counter moves past any number given explicitly. If a row brings 5 while the counter
        // is 1, the counter becomes 6, and the next row with a null gets 6.
        t->nextAutoNumber = std::max<qint64>(t->nextAutoNumber, stored.at(i).toInt32() + qint64(1));
    }
    t->rows.append(stored);
}

// Linear search; the first table whose name matches without regard to case is returned.
MemoryTable* MemoryDatabase::table(const QString& name)
{
    for (MemoryTable& t : tables_) {
        if (t.definition.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

QStringList MemoryDatabase::tableNames() const
{
    QStringList names;
    for (const MemoryTable& t : tables_)
        names << t.definition.name;
    return names;
}

void MemoryDatabase::setQueryResult(const QString& sql, const QStringList& columns, const QList<QList<Value>>& rows)
{
    // A second answer for the same exact text replaces the first.
    results_.insert(sql, QueryResult{columns, rows});
}

void MemoryDatabase::failQuery(const QString& sql, const platform::AppError& error, int times)
{
    // Failures queue per text and are consumed in the order they were added.
    queryFailures_[sql].append(Failure{error, times});
}

void MemoryDatabase::failOpen(const platform::AppError& error, int times)
{
    openFailures_.append(Failure{error, times});
}

MemoryConnection::MemoryConnection(std::shared_ptr<MemoryDatabase> database, OpenMode mode)
    : db_(std::move(database)), mode_(mode)
{
    // Every live connection counts in openConnections until close() runs once.
    ++db_->openConnections;
}

MemoryConnection::~MemoryConnection() { close(); }

// The path and password are ignored. A queued open failure is raised before the opens counter
// moves, so failed opens are not counted.
DatabaseOpener MemoryConnection::opener(std::shared_ptr<MemoryDatabase> database)
{
    return
        [database = std::move(database)](const QString&, const QString&, OpenMode mode) -> std::unique_ptr<Connection> {
            if (!database->openFailures_.isEmpty()) {
                MemoryDatabase::Failure& f = database->openFailures_.first();
                const platform::AppError error = f.error;
                // With times 2 the next two opens fail. A count of 0 or less still fails once
                // before it is removed.
                if (--f.times <= 0)
                    database->openFailures_.removeFirst();
                throw error;
            }
            ++database->opens;
            return std::make_unique<MemoryConnection>(database, mode);
        };
}

void MemoryConnection::close()
{
    // A second close, including the one in the destructor, leaves the count alone.
    if (!open_)
        return;
    open_ = false;
    --db_->openConnections;
}

void MemoryConnection::requireOpen() const
{
    if (!open_)
        throw objectClosedError();
}

void MemoryConnection::requireWritable() const
{
    requireOpen();
    // Only SharedReadWrite may change the data. Any other mode fails with notSupportedError.
    if (mode_ != OpenMode::SharedReadWrite)
        throw notSupportedError();
}

Recordset MemoryConnection::query(const QString& sql)
{
    requireOpen();
    // The text is recorded before any failure or answer, so failed queries also appear in
    // `queries`.
    db_->queries << sql;

    // Queued failures take priority over a canned answer for the same text.
    auto failures = db_->queryFailures_.find(sql);
    if (failures != db_->queryFailures_.end() && !failures->isEmpty()) {
        MemoryDatabase::Failure& f = failures->first();
        const platform::AppError error = f.error;
        if (--f.times <= 0)
            failures->removeFirst();
        throw error;
    }

    auto canned = db_->results_.constFind(sql);
    if (canned != db_->results_.constEnd())
        return Recordset(std::make_unique<RowsCursor>(canned->columns, canned->rows));

    // Group 1 is a bracketed name, in which "]]" stands for "]". Group 2 is a bare name of
    // letters, digits and underscores.
    static const QRegularExpression whole(
        QStringLiteral(R"(^\s*SELECT\s+\*\s+FROM\s+(?:\[((?:[^\]]|\]\])+)\]|([A-Za-z0-9_]+))\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = whole.match(sql);
    if (!m.hasMatch())
        throw syntaxError(sql);
    // "[a]]b]" names the table "a]b"; "AREE" names itself.
    const QString name =
        m.captured(1).isEmpty() ? m.captured(2) : m.captured(1).replace(QStringLiteral("]]"), QStringLiteral("]"));
    const MemoryTable* t = db_->table(name);
    if (!t)
        throw noSuchTableError(name);
    // Rows come back in insertion order under the field names.
    return Recordset(std::make_unique<RowsCursor>(fieldNames(t->definition), t->rows));
}

QStringList MemoryConnection::tableNames()
{
    requireOpen();
    return db_->tableNames();
}

TableDef MemoryConnection::tableDef(const QString& table)
{
    requireOpen();
    const MemoryTable* t = db_->table(table);
    // A missing table here raises itemNotFoundError, while query() raises noSuchTableError.
    if (!t)
        throw itemNotFoundError(table);
    return t->definition;
}

void MemoryConnection::createTable(const TableDef& definition)
{
    requireWritable();
    TableDef def = definition;
    // The new table starts with no indexes; indexes come only through createIndex.
    def.indexes.clear();
    db_->addTable(def);
}

void MemoryConnection::createIndex(const QString& table, const IndexDef& index)
{
    requireWritable();
    MemoryTable* t = db_->table(table);
    if (!t)
        throw itemNotFoundError(table);
    // Index names must be unique within the table, compared without regard to case.
    for (const IndexDef& existing : t->definition.indexes) {
        if (existing.name.compare(index.name, Qt::CaseInsensitive) == 0)
            throw tableExistsError(index.name);
    }
    for (const IndexField& f : index.fields)
        if (t->definition.fieldIndex(f.name) < 0)
            throw itemNotFoundError(f.name);
    t->definition.indexes << index;
}

void MemoryConnection::createRelationship(const RelationDef& relation)
{
    requireWritable();
    const MemoryTable* one = db_->table(relation.table);
    const MemoryTable* many = db_->table(relation.foreignTable);
    if (!one || !many)
        throw itemNotFoundError(one ? relation.foreignTable : relation.table);
    for (const QString& f : relation.fields)
        if (one->definition.fieldIndex(f) < 0)
            throw itemNotFoundError(f);
    for (const QString& f : relation.foreignFields)
        if (many->definition.fieldIndex(f) < 0)
            throw itemNotFoundError(f);
    RelationDef stored = relation;
    if (stored.name.isEmpty())
        stored.name = one->definition.name + many->definition.name;
    db_->relations_ << stored;
}

namespace {

// A left-out column's value as the engine gives it to a row added to the file.
Value defaultOf(const FieldDef& field)
{
    // The engine's own column default is used, so a left-out column gets the value the file would
    // give it.
    jet::Value value;
    const jet::Status st = jet::columnDefault(engineColumn(field), &value);
    if (!st)
        throw engineError(st);
    return Value(value);
}

} // namespace

QList<Value> MemoryConnection::insertRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                                         const QList<bool>& assigned)
{
    requireWritable();
    MemoryTable* t = db_->table(table);
    if (!t)
        throw noSuchTableError(table);
    // Values are taken by field position, not by the listed column names.
    Q_UNUSED(columns);
    QList<Value> row = values;
    row.resize(t->definition.fields.size());
    for (qsizetype i = 0; i < t->definition.fields.size(); ++i) {
        const FieldDef& f = t->definition.fields.at(i);
        // `assigned` runs parallel to the fields. Any position past its end counts as not set.
        const bool isSet = i < assigned.size() && assigned.at(i);
        if ((f.attributes & FieldAutoIncrement) && !isSet)
            row[i] = Value();
        else if (!isSet && !f.defaultValue.isEmpty())
            row[i] = defaultOf(f);
        // The required check runs after the defaults are applied. Auto-increment fields are exempt
        // because they are numbered later.
        if (f.required && row.at(i).isNull() && !(f.attributes & FieldAutoIncrement))
            throw requiredNullError(f.name);
    }
    // Enforced relationships in which this table is the many side.
    for (const RelationDef& r : db_->relations()) {
        if (r.foreignTable.compare(t->definition.name, Qt::CaseInsensitive) != 0)
            continue;
        const MemoryTable* one = db_->table(r.table);
        QList<Value> key;
        bool anyNull = false;
        for (const QString& f : r.foreignFields) {
            const qsizetype c = t->definition.fieldIndex(f);
            key << (c < 0 ? Value() : row.at(c));
            anyNull = anyNull || key.last().isNull();
        }
        // A key with any null value, or a relation whose one-side table is missing, is not
        // checked.
        if (anyNull || !one)
            continue;
        bool found = false;
        for (const QList<Value>& parent : one->rows) {
            bool same = true;
            for (qsizetype k = 0; k < r.fields.size() && same; ++k) {
                const qsizetype c = one->definition.fieldIndex(r.fields.at(k));
                // Keys are compared as text, so the number 1 matches the text "1".
                same = c >= 0 && c < parent.size() && parent.at(c).toText() == key.at(k).toText();
            }
            found = found || same;
        }
        if (!found)
            throw relatedRecordMissingError(one->definition.name);
    }
    // The row is stored through addRow, which numbers it. The stored row, with that number, is
    // returned.
    db_->addRow(t->definition.name, row);
    return t->rows.last();
}

qint64 MemoryConnection::deleteRows(const QString& table, const QString& column, qint64 value)
{
    requireWritable();
    MemoryTable* t = db_->table(table);
    if (!t)
        throw itemNotFoundError(table);
    const qsizetype c = t->definition.fieldIndex(column);
    if (c < 0)
        throw itemNotFoundError(column);
    const qsizetype before = t->rows.size();
    t->rows.removeIf([&](const QList<Value>& row) {
        // A row too short for the column gives a null, and a null never matches.
        const Value v = row.value(c);
        // Values are compared as doubles, so a stored 3.0 or "3" can match a value of 3.
        return !v.isNull() && v.toDouble() == double(value);
    });
    // The count returned is the number of rows removed, 0 when none matched.
    return before - t->rows.size();
}

void MemoryConnection::dropTable(const QString& table)
{
    requireWritable();
    if (!db_->table(table))
        throw itemNotFoundError(table);
    // Every table whose name matches without regard to case is removed.
    db_->tables_.removeIf(
        [&](const MemoryTable& t) { return t.definition.name.compare(table, Qt::CaseInsensitive) == 0; });
}

void MemoryConnection::writeAsOne(const std::function<void()>& body)
{
    // Copies of the tables and relations are kept. If `body` throws anything, both are put back
    // before the exception is rethrown. The query log, counters, canned answers and queued
    // failures are not put back.
    const QList<MemoryTable> tables = db_->tables_;
    const QList<RelationDef> relations = db_->relations_;
    try {
        body();
    } catch (...) {
        db_->tables_ = tables;
        db_->relations_ = relations;
        throw;
    }
}

} // namespace db
