/*
 * Implements the program's Connection over the jet library: JetConnection holds an open
 * jet::Database and converts values, definitions and errors between the program and the engine. A
 * plain SELECT * FROM table streams through ScanCursor, and any other SQL runs whole and is read
 * through ResultCursor. Writes need the shared read-write mode, and indexes and relationships need
 * tables listed in created_, the ones this connection made. Every write passes through
 * finishWrite, which throws on failure and keeps warnings for takeWriteWarnings. refresh reopens
 * the file whenever another connection may have changed the catalog.
 */
#include "db/jet_connection.h"

#include "db/db_errors.h"

#include <jet/database.h>
#include <jet/sql.h>
#include <jet/table.h>
#include <jet/writer.h>

#include "db/queries.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace db {

namespace {

// Holds the whole SQL result in memory and walks it by position; value() may be called only while
// atEnd() is false.
class ResultCursor final : public Cursor {
public:
    explicit ResultCursor(jet::sql::Result result) : result_(std::move(result))
    {
        for (const jet::sql::ColumnInfo& c : result_.columns)
            names_ << QString::fromStdString(c.name);
    }
    QStringList columnNames() const override { return names_; }
    bool atEnd() const override { return pos_ >= result_.rows.size(); }
    void advance() override { ++pos_; }
    Value value(int column) const override { return Value(result_.rows[pos_].at(static_cast<std::size_t>(column))); }
    qint64 rowCount() const override { return qint64(result_.rows.size()); }

private:
    jet::sql::Result result_;
    QStringList names_;
    std::size_t pos_ = 0;
};

// A whole table streamed row by row: the documents of an archive can be many.
class ScanCursor final : public Cursor {
public:
    // table_ is declared before cursor_, so it is built first and the scan can start from it. The
    // first advance() here loads the first row, so atEnd() is already correct before any call.
    explicit ScanCursor(std::unique_ptr<jet::Table> table) : table_(std::move(table)), cursor_(table_->scan())
    {
        for (const jet::ColumnDef& c : table_->definition().columns)
            names_ << QString::fromStdString(c.name);
        advance();
    }
    QStringList columnNames() const override { return names_; }
    bool atEnd() const override { return !has_; }
    void advance() override
    {
        // On an engine error the cursor marks its end before throwing, so a caller that catches
        // the error does not read a stale row.
        const jet::Status st = cursor_.next(&has_);
        if (!st) {
            has_ = false;
            throw engineError(st);
        }
    }
    Value value(int column) const override { return Value(cursor_.value(static_cast<std::size_t>(column))); }
    // The table definition keeps its row count: no pass over the rows to learn it.
    qint64 rowCount() const override { return qint64(table_->definition().rowCount); }

private:
    std::unique_ptr<jet::Table> table_;
    jet::RowCursor cursor_;
    QStringList names_;
    bool has_ = false;
};

// "SELECT * FROM name" or "SELECT * FROM [name]" (with "]]" for "]"): the table's name.
std::optional<QString> wholeTableName(const QString& sql)
{
    // Matches either a bracketed name, where any character but a lone ] may appear and ]] stands
    // for ], or a bare name of letters, digits and underscores. A trailing semicolon and spaces
    // are allowed. A column list or a WHERE clause does not match, so that text runs as SQL.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*SELECT\s+\*\s+FROM\s+(?:\[((?:[^\]]|\]\])+)\]|([A-Za-z0-9_]+))\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(sql);
    if (!m.hasMatch())
        return std::nullopt;
    // Group 1 is non-empty only when the bracket form matched: "SELECT * FROM [A]]B];" gives A]B.
    if (!m.captured(1).isEmpty())
        return m.captured(1).replace(QStringLiteral("]]"), QStringLiteral("]"));
    return m.captured(2);
}

} // namespace

// The file is opened at once, so a wrong path or password throws from the constructor.
JetConnection::JetConnection(const QString& path, const QString& password, OpenMode mode)
    : path_(path), password_(password), mode_(mode)
{
    refresh();
}

JetConnection::~JetConnection() = default;

// Opens read-only for OpenMode::Queries. db_ is replaced only after a successful open, so a
// failure leaves the old handle in place.
void JetConnection::refresh()
{
    jet::OpenOptions options;
    options.password = password_.toStdString();
    options.readOnly = mode_ == OpenMode::Queries;
    std::unique_ptr<jet::Database> db;
    const jet::Status st = jet::Database::open(path_.toStdString(), options, &db);
    if (!st)
        throw engineError(st);
    db_ = std::move(db);
}

// Afterwards every call that goes through requireOpen throws objectClosedError.
void JetConnection::close() { db_.reset(); }

void JetConnection::checkWriteAllowed()
{
    requireOpen();
    const jet::Status st = db_->checkForeignUsers();
    if (!st)
        throw engineError(st);
}

void JetConnection::requireOpen() const
{
    if (!db_)
        throw objectClosedError();
}

Recordset JetConnection::query(const QString& sql)
{
    requireOpen();
    // Whole-table queries stream their rows instead of loading them. A name missing from the
    // catalog triggers one refresh, since another connection may have just made the table, and
    // then fails with noSuchTableError.
    if (const std::optional<QString> name = wholeTableName(sql)) {
        const std::string utf8 = name->toStdString();
        if (!db_->findTable(utf8))
            refresh();
        if (!db_->findTable(utf8))
            throw noSuchTableError(*name);
        std::unique_ptr<jet::Table> table;
        const jet::Status st = db_->openTable(utf8, &table);
        if (!st)
            throw engineError(st);
        return Recordset(std::make_unique<ScanCursor>(std::move(table)));
    }
    const std::string text = sql.toStdString();
    // The query reads one committed state: other processes' writes wait until it ends, and it
    // sees every write they committed before.
    jet::sql::Result result;
    jet::Status st = jet::sql::execute(*db_, text, &result);
    if (st.code() == jet::Status::Code::NotFound) {
        // A table another connection has just created: look again once.
        refresh();
        st = jet::sql::execute(*db_, text, &result);
    }
    if (!st)
        throw engineError(st);
    return Recordset(std::make_unique<ResultCursor>(std::move(result)));
}

QStringList JetConnection::tableNames()
{
    // Always reopens first, so the list includes tables other connections made after this one
    // opened.
    requireOpen();
    refresh();
    QStringList names;
    for (const std::string& n : db_->tableNames())
        names << QString::fromStdString(n);
    return names;
}

// A missing table gets the same single refresh as query() but fails with itemNotFoundError. Types,
// sizes and attributes come back in the program's codes through daoType, daoSize and
// daoAttributes, and the table's own attributes are always 0.
TableDef JetConnection::tableDef(const QString& table)
{
    requireOpen();
    const std::string utf8 = table.toStdString();
    if (!db_->findTable(utf8))
        refresh();
    if (!db_->findTable(utf8))
        throw itemNotFoundError(table);
    jet::TableDef src;
    const jet::Status st = db_->tableDefinition(utf8, &src);
    if (!st)
        throw engineError(st);

    TableDef def;
    def.name = QString::fromStdString(src.name);
    def.attributes = 0;
    for (const jet::ColumnDef& c : src.columns) {
        FieldDef f;
        f.name = QString::fromStdString(c.name);
        f.type = static_cast<qint16>(c.daoType());
        f.size = c.daoSize();
        f.attributes = c.daoAttributes();
        f.ordinalPosition = static_cast<qint16>(c.ordinal);
        f.required = c.required;
        def.fields << f;
    }
    for (const jet::IndexDef& i : src.indexes) {
        IndexDef x;
        x.name = QString::fromStdString(i.name);
        x.primary = i.primary;
        x.unique = i.unique;
        x.clustered = i.clustered;
        x.ignoreNulls = i.ignoreNulls;
        x.required = i.required;
        x.foreign = i.foreign;
        for (const jet::IndexColumn& c : i.columns)
            x.fields << IndexField{QString::fromStdString(c.name), c.descending};
        def.indexes << x;
    }
    return def;
}

namespace {

// Maps each program type code to one engine column type; any other code throws ErrInvalidFieldType
// naming the field.
jet::ColumnType columnType(const FieldDef& field)
{
    switch (field.type) {
    case TypeBoolean: return jet::ColumnType::Boolean;
    case TypeByte: return jet::ColumnType::Byte;
    case TypeInteger: return jet::ColumnType::Integer;
    case TypeLong: return jet::ColumnType::Long;
    case TypeCurrency: return jet::ColumnType::Currency;
    case TypeSingle: return jet::ColumnType::Single;
    case TypeDouble: return jet::ColumnType::Double;
    case TypeDate: return jet::ColumnType::DateTime;
    case TypeBinary: return jet::ColumnType::Binary;
    case TypeText: return jet::ColumnType::Text;
    case TypeLongBinary: return jet::ColumnType::Ole;
    case TypeMemo: return jet::ColumnType::Memo;
    case TypeGuid: return jet::ColumnType::Guid;
    case TypeDecimal: return jet::ColumnType::Numeric;
    default:
        throw engineError(ErrInvalidFieldType,
                          QStringLiteral("Tipo di dati del campo '%1' non valido.").arg(field.name));
    }
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value as the column keeps it, converted the way an assignment to the column converts it.
jet::Value columnValue(const Value& v, const jet::ColumnDef& c)
{
    // A null value passes through as the engine's null for every column type, before any
    // conversion.
    if (v.isNull())
        return std::monostate{};
    const jet::Value& raw = v.raw();
    switch (c.type) {
    case jet::ColumnType::Boolean: return v.toBool();
    case jet::ColumnType::Byte: {
        // A Byte column takes only 0 to 255, so -1 or 256 throws overflowError after the 16-bit
        // conversion.
        const qint16 n = v.toInt16();
        if (n < 0 || n > 255)
            throw overflowError();
        return std::int64_t(n);
    }
    case jet::ColumnType::Integer: return std::int64_t(v.toInt16());
    case jet::ColumnType::Long: return std::int64_t(v.toInt32());
    case jet::ColumnType::Currency:
        if (std::holds_alternative<jet::Currency>(raw))
            return raw;
        // Currency is kept as a whole number of ten-thousandths: 12.34567 becomes
        // llround(123456.7) = 123457. A value that is already Currency passes unchanged.
        return jet::Currency{std::llround(v.toDouble() * 10000.0)};
    case jet::ColumnType::Single: return static_cast<float>(v.toDouble());
    case jet::ColumnType::Double: return v.toDouble();
    case jet::ColumnType::DateTime:
        if (std::holds_alternative<jet::DateTime>(raw))
            return raw;
        // A value that is not already an engine date goes through toDateTime and is stored as a
        // day count by daysFromDateTime.
        return jet::DateTime{daysFromDateTime(v.toDateTime())};
    case jet::ColumnType::Text:
    case jet::ColumnType::Memo: return v.toText().toStdU16String();
    // Binary, OLE, GUID and numeric columns take only a value already of a matching engine kind,
    // which for numeric includes a 64-bit integer; nothing is converted.
    case jet::ColumnType::Binary:
    case jet::ColumnType::Ole:
        if (std::holds_alternative<jet::Bytes>(raw))
            return raw;
        throw typeMismatchError();
    case jet::ColumnType::Guid:
        if (std::holds_alternative<jet::Guid>(raw))
            return raw;
        throw typeMismatchError();
    case jet::ColumnType::Numeric:
        if (std::holds_alternative<jet::Numeric>(raw) || std::holds_alternative<std::int64_t>(raw))
            return raw;
        throw typeMismatchError();
    }
    throw typeMismatchError();
}

} // namespace

// A size is passed only for Text and Binary. AutoNumber is read from the FieldAutoIncrement bit,
// and the default expression is passed on as text.
jet::ColumnSpec engineColumn(const FieldDef& field)
{
    jet::ColumnSpec c;
    c.name = field.name.toStdString();
    c.type = columnType(field);
    if (c.type == jet::ColumnType::Text || c.type == jet::ColumnType::Binary)
        c.size = field.size;
    c.autoNumber = (field.attributes & FieldAutoIncrement) != 0;
    c.required = field.required;
    c.defaultValue = field.defaultValue.toStdString();
    return c;
}

// Only SharedReadWrite may write; Queries and any other mode throw notSupportedError.
void JetConnection::requireWritable() const
{
    requireOpen();
    if (mode_ != OpenMode::SharedReadWrite)
        throw notSupportedError();
}

void JetConnection::createTable(const TableDef& definition)
{
    requireWritable();
    if (!isValidTableName(definition.name))
        throw invalidNameError(definition.name);
    if (hasTable(definition.name))
        throw tableExistsError(definition.name);
    if (definition.fields.isEmpty())
        throw engineError(ErrIndexExists, QStringLiteral("La tabella '%1' non ha campi.").arg(definition.name));
    // Each field is checked against only the fields before it in the list; for i = 0 that list is
    // empty.
    for (qsizetype i = 0; i < definition.fields.size(); ++i)
        checkNewField(definition.fields.first(i), definition.fields.at(i));
    // The table with its fields is one operation, written now: a failure is this step's.
    QList<FieldDef> fields = definition.fields;
    // Columns are laid out by ordinalPosition. stable_sort keeps fields with equal positions in
    // list order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldDef& a, const FieldDef& b) { return a.ordinalPosition < b.ordinalPosition; });
    jet::TableSpec spec;
    spec.name = definition.name.toStdString();
    for (const FieldDef& f : fields)
        spec.columns.push_back(engineColumn(f));
    finishWrite(jet::createTable(*db_, spec));
    // The name is recorded only after the write succeeded, since finishWrite throws otherwise;
    // createIndex and createRelationship check this list.
    created_ << definition.name;
}

// Indexes and relationships go only on tables this connection created: the product's own
// tables stay as they are.
void JetConnection::requireCreatedHere(const QString& table)
{
    requireWritable();
    for (const QString& name : std::as_const(created_))
        if (sameName(name, table))
            return;
    // A missing table fails with itemNotFoundError, and an existing table not made here fails with
    // notSupportedError.
    if (!hasTable(table))
        throw itemNotFoundError(table);
    throw notSupportedError();
}

void JetConnection::createIndex(const QString& table, const IndexDef& index)
{
    requireCreatedHere(table);
    // A blank name or an empty field list is refused before the definition is read.
    if (index.name.trimmed().isEmpty() || index.fields.isEmpty())
        throw engineError(ErrInvalidIndex, QStringLiteral("Indice '%1' non valido.").arg(index.name));
    // The definition is read fresh, so indexes made earlier count. A second index with the same
    // name in any case, or a second primary key, is refused, and each field must be a column of
    // the table.
    const TableDef current = tableDef(table);
    for (const IndexDef& existing : current.indexes) {
        if (sameName(existing.name, index.name))
            throw engineError(ErrIndexExists, QStringLiteral("Indice già esistente."));
        if (existing.primary && index.primary)
            throw engineError(ErrInvalidIndex, QStringLiteral("Chiave primaria già esistente."));
    }
    for (const IndexField& f : index.fields)
        if (current.fieldIndex(f.name) < 0)
            throw itemNotFoundError(f.name);
    // Each index is one more operation, written now.
    jet::IndexSpec x;
    x.name = index.name.toStdString();
    for (const IndexField& f : index.fields)
        x.columns.push_back(jet::IndexColumnSpec{f.name.toStdString(), f.descending});
    x.primary = index.primary;
    // A primary key is forced unique here as well, whatever the IndexDef says.
    x.unique = index.unique || index.primary;
    x.ignoreNulls = index.ignoreNulls;
    x.required = index.required;
    x.clustered = index.clustered;
    finishWrite(jet::createIndex(*db_, table.toStdString(), x));
}

// A failed status throws. A successful one may still carry a warning, which is kept until
// takeWriteWarnings hands the list over and empties it.
void JetConnection::finishWrite(const jet::Status& status)
{
    if (!status)
        throw engineError(status);
    if (status.hasWarning())
        writeWarnings_ << engineWarning(status);
}

QStringList JetConnection::takeWriteWarnings() { return std::exchange(writeWarnings_, {}); }

void JetConnection::createRelationship(const RelationDef& relation)
{
    // Both tables must have been made by this connection, and this is checked before anything is
    // written; the name may be empty, as the demo passes it.
    for (const QString& table : {relation.table, relation.foreignTable})
        requireCreatedHere(table);
    jet::RelationshipSpec spec;
    spec.name = relation.name.toStdString();
    spec.table = relation.table.toStdString();
    spec.foreignTable = relation.foreignTable.toStdString();
    for (const QString& f : relation.fields)
        spec.columns.push_back(f.toStdString());
    for (const QString& f : relation.foreignFields)
        spec.foreignColumns.push_back(f.toStdString());
    finishWrite(jet::createRelationship(*db_, spec));
}

namespace {

// The table's definition as the engine reads it; an unknown table throws the engine's error.
jet::TableDef definitionOf(jet::Database& db, const std::string& table)
{
    jet::TableDef def;
    const jet::Status found = db.tableDefinition(table, &def);
    if (!found)
        throw engineError(found);
    return def;
}

} // namespace

// Returns what the row holds, in the order of columns. A column is left out of the insert and
// shown as null until the engine fills it when it is not marked in assigned, lies past assigned's
// end, or is AutoNumber. values must be at least as long as columns.
QList<Value> JetConnection::insertRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                                      const QList<bool>& assigned)
{
    requireWritable();
    const std::string name = table.toStdString();
    const jet::TableDef def = definitionOf(*db_, name);

    std::vector<jet::FieldValue> fields;
    QList<Value> stored = values;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const jet::ColumnDef* c = def.column(columns.at(i).toStdString());
        if (!c)
            throw itemNotFoundError(columns.at(i));
        if (i >= assigned.size() || !assigned.at(i) || c->isAutoNumber()) {
            stored[i] = Value();
            continue;
        }
        jet::Value v = columnValue(values.at(i), *c);
        // The converted value is returned, not the caller's, so a Currency column reports the
        // rounded amount.
        stored[i] = Value(v);
        fields.push_back(jet::FieldValue{c->name, std::move(v)});
    }
    jet::InsertResult result;
    finishWrite(jet::insertRow(*db_, name, fields, &result));
    const Value autoGuid = result.autoGuid ? Value(jet::Value(*result.autoGuid)) : Value();
    const Value autoNumber = result.autoNumber ? Value(jet::Value(*result.autoNumber)) : Value();
    // The engine's AutoNumber or GUID replaces the null of an AutoNumber column, and a column
    // filled by its default gets that value. c cannot be null here, because the first pass threw
    // for unknown columns.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const jet::ColumnDef* c = def.column(columns.at(i).toStdString());
        if (c->isAutoNumber() && c->type == jet::ColumnType::Guid && result.autoGuid)
            stored[i] = autoGuid;
        else if (c->isAutoNumber() && result.autoNumber)
            stored[i] = autoNumber;
        // A column the row left out holds what its DefaultValue gave it.
        for (const jet::FieldValue& d : result.defaults)
            if (d.column == c->name)
                stored[i] = Value(d.value);
    }
    return stored;
}

// Checks a row without writing it. A value that cannot be converted becomes a problem for its
// column and is left out of the engine's check. The engine's refusals follow, each with the rule,
// index or relationship that refused the row.
QList<RowProblem> JetConnection::checkRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                                          const QList<bool>& assigned) const
{
    requireOpen();
    const std::string name = table.toStdString();
    const jet::TableDef def = definitionOf(*db_, name);
    QList<RowProblem> problems;
    std::vector<jet::FieldValue> fields;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const jet::ColumnDef* c = def.column(columns.at(i).toStdString());
        if (!c)
            throw itemNotFoundError(columns.at(i));
        if (i >= assigned.size() || !assigned.at(i) || c->isAutoNumber())
            continue;
        try {
            fields.push_back(jet::FieldValue{c->name, columnValue(values.at(i), *c)});
        } catch (const platform::AppError& e) {
            problems << RowProblem{QString::fromStdString(c->name), QString(), QString(), e};
        }
    }
    std::vector<jet::RowProblem> refused;
    const jet::Status st = jet::checkRow(*db_, name, fields, &refused);
    if (!st)
        throw engineError(st);
    for (const jet::RowProblem& p : refused) {
        RowProblem problem{QString::fromStdString(p.column), QString(), QString(), engineError(p.status)};
        using E = jet::Status::Error;
        const jet::Status::Subjects n = p.status.named();
        switch (p.status.error()) {
        case E::FieldRuleBroken:
        case E::TableRuleBroken:
            problem.rule = QString::fromStdString(n.rule);
            problem.ruleText = QString::fromStdString(n.ruleText);
            break;
        case E::DuplicateValues: problem.rule = QString::fromStdString(n.index); break;
        case E::RelatedRecordMissing:
            // A missing related record names the relationship, or the related table when the
            // relationship has no name.
            problem.rule = QString::fromStdString(n.relationship.empty() ? n.relatedTable : n.relationship);
            break;
        default: break;
        }
        problems << problem;
    }
    return problems;
}

// Runs body in one engine write operation, so its writes commit together or not at all. An
// exception from opening the operation, from body or from the commit reopens the file before it is
// rethrown. A failure to reopen is ignored, so the caller sees the original error.
void JetConnection::writeAsOne(const std::function<void()>& body)
{
    requireWritable();
    bool done = false;
    try {
        jet::Database::WriteOperation operation(*db_);
        if (!operation.status())
            throw engineError(operation.status());
        body();
        finishWrite(operation.commit());
        done = true;
    } catch (...) {
        // The operation forgot its writes when it ended; the catalog this connection holds may
        // still name tables it made, so the file is opened again.
        if (!done)
            platform::IgnoreFailure([&] { refresh(); });
        throw;
    }
}

qint64 JetConnection::deleteRows(const QString& table, const QString& column, qint64 value)
{
    requireWritable();
    const std::string name = table.toStdString();
    const jet::TableDef def = definitionOf(*db_, name);
    // The column is found once, and the predicate then reads it by position from each row.
    const int index = def.columnIndex(column.toStdString());
    if (index < 0)
        throw itemNotFoundError(column);
    const std::size_t at = std::size_t(index);
    jet::ChangeResult result;
    finishWrite(jet::deleteRows(
        *db_, name,
        [at, value](const jet::TableDef&, const std::vector<jet::Value>& values) {
            // Nulls and rows too short for the position never match. A value matches when it
            // converts to the same double as value, so 5 and 5.0 both match 5; a value that cannot
            // convert simply does not match.
            if (at >= values.size() || jet::isNull(values[at]))
                return false;
            // Only whole numbers name a row here; anything else is another row's value.
            bool matches = false;
            platform::IgnoreFailure([&] { matches = Value(values[at]).toDouble() == double(value); });
            return matches;
        },
        &result));
    return qint64(result.rows);
}

void JetConnection::dropTable(const QString& table)
{
    requireWritable();
    finishWrite(jet::dropTable(*db_, table.toStdString()));
    // The name is dropped from created_ only after the drop succeeded.
    created_.removeIf([&](const QString& name) { return sameName(name, table); });
}

// Each call of the returned function opens a new JetConnection, so open errors are thrown from
// that call.
DatabaseOpener jetOpener()
{
    return [](const QString& path, const QString& password, OpenMode mode) -> std::unique_ptr<Connection> {
        return std::make_unique<JetConnection>(path, password, mode);
    };
}

} // namespace db
