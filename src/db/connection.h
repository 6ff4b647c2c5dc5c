#pragma once
// A connection to the product database. The same class serves the program-wide connection
// `DbConn` (list queries, forward only and read-only) and a run's own session `DbSess` (shared,
// read-write: table definitions, new rows, new tables). Two connections may be open on the same
// file at once; what one writes, the next query on the other sees.
#include "db/recordset.h"
#include "db/value.h"
#include "platform/app_error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace db {

// Field and index descriptions with the engine's own codes (the DAO codes: Type 1 Boolean,
// 2 Byte, 3 Integer, 4 Long, 5 Currency, 6 Single, 7 Double, 8 Date, 9 Binary, 10 Text,
// 11 Long binary, 12 Memo, 15 GUID, 20 Decimal; Attributes 1 fixed, 2 variable, 16 autonumber,
// 32 updatable).
enum FieldType : qint16 {
    TypeBoolean = 1,
    TypeByte = 2,
    TypeInteger = 3,
    TypeLong = 4,
    TypeCurrency = 5,
    TypeSingle = 6,
    TypeDouble = 7,
    TypeDate = 8,
    TypeBinary = 9,
    TypeText = 10,
    TypeLongBinary = 11,
    TypeMemo = 12,
    TypeGuid = 15,
    TypeDecimal = 20,
};
enum FieldAttribute : qint32 {
    FieldFixed = 1,
    FieldVariable = 2,
    FieldAutoIncrement = 16,
    FieldUpdatable = 32,
};

struct FieldDef {
    QString name;
    qint16 type = TypeText;
    qint32 size = 255; // bytes for numbers, characters for text
    qint32 attributes = FieldVariable | FieldUpdatable;
    qint16 ordinalPosition = 0;
    bool required = false;
    QString defaultValue; // the DefaultValue property written with a new table (an expression); empty = none
};

struct IndexField {
    QString name;
    bool descending = false;
};

struct IndexDef {
    QString name;
    bool primary = false;
    bool unique = false;
    bool clustered = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreign = false;
    QList<IndexField> fields;
};

// A relationship with referential integrity: rows of `foreignTable` must find their key in
// `table` (the one side, over a unique index of exactly `fields`).
struct RelationDef {
    QString name; // empty: the two table names joined, as Access names it
    QString table;
    QStringList fields;
    QString foreignTable;
    QStringList foreignFields; // in the order of `fields`
};

struct TableDef {
    QString name;
    qint32 attributes = 0;
    QList<FieldDef> fields; // in definition order
    QList<IndexDef> indexes;

    // Place of a field by name, without regard to case, as Access looks names up; -1 when absent.
    qsizetype fieldIndex(const QString& field) const;
};

class Connection;

// One reason the engine would refuse a new row, for the user: the column it concerns (empty for
// the table's own rule), the rule broken (a validation rule, an index, a relationship; empty
// for Required and sizes), Access's own ValidationText when the rule has one, and the error the
// save would give.
struct RowProblem {
    QString column;
    QString rule;
    QString ruleText;
    platform::AppError error;
};

// Why `value` cannot be stored in a column defined by `field` (in the user's words: "26
// caratteri, il campo ne accetta al massimo 16"), empty when it can. Null always fits here.
QString valueProblem(const FieldDef& field, const Value& value);
// The same as the engine's error for NewRow::set.
void checkValueFits(const FieldDef& field, const Value& value);

// A row being added to a table: set columns by name, save, then read back what was stored
// (the autonumber key among it).
class NewRow {
public:
    // Error 3265 for an unknown column; a value the column cannot hold is refused here, for that
    // column alone (3163 text too long, 13 not convertible, 6 out of range), not when saving.
    void set(const QString& column, const Value& value);
    void save(); // once; the stored row is then readable
    // Everything save() would refuse now, every problem at once; writes nothing.
    QList<RowProblem> check() const;
    Value field(const QString& column) const; // after save: the stored value
    const QString& table() const { return table_; }
    const QStringList& columnNames() const { return columns_; }
    // The value of the i-th column as set so far (null when not set).
    Value valueAt(qsizetype i) const { return values_.value(i); }

private:
    friend class Connection;
    NewRow(Connection* owner, QString table, QList<FieldDef> fields);
    int column(const QString& name) const;

    Connection* owner_ = nullptr;
    QString table_;
    QList<FieldDef> fields_;
    QStringList columns_;
    QList<Value> values_;
    QList<bool> assigned_;
    bool saved_ = false;
};

class Connection {
public:
    virtual ~Connection() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0; // harmless when already closed

    // Runs a SELECT text; rows forward only, read-only, in the order its ORDER BY asks.
    virtual Recordset query(const QString& sql) = 0;

    // Table names as the database spells them.
    virtual QStringList tableNames() = 0;
    // Table names match without regard to case.
    virtual bool hasTable(const QString& table);
    // Column names of a table in definition order; error 3265 when there is no such table.
    virtual QStringList tableColumns(const QString& table);
    // The full definition: fields in definition order, indexes; error 3265 when absent.
    virtual TableDef tableDef(const QString& table) = 0;
    // Creates a table with the definition's fields (indexes are created one by one with
    // createIndex); error 3010 when the name is taken.
    virtual void createTable(const TableDef& definition) = 0;
    // Throws the error createTable would give for `field` appended after `fieldsSoFar`: a type
    // the engine cannot make (3259), a name it refuses (3125) or one already used (3191). Lets a
    // caller make a table field by field and leave out only a field that cannot be made.
    virtual void checkNewField(const QList<FieldDef>& fieldsSoFar, const FieldDef& field) const;
    virtual void createIndex(const QString& table, const IndexDef& index) = 0;
    // Ties two tables this connection created by an enforced relationship; error 3201 when rows
    // already there break it.
    virtual void createRelationship(const RelationDef& relation);

    // Starts a new row of a table; error 3265 when there is no such table.
    NewRow newRow(const QString& table);

    // Deletes the rows of `table` whose integer column `column` holds `value`, as the engine
    // deletes (indexes kept, enforced relationships followed: 3200 while other rows point to
    // one); returns how many went. Error 3251 where the connection cannot delete.
    virtual qint64 deleteRows(const QString& table, const QString& column, qint64 value);
    // Drops a table with its definition and pages; 3265 when there is no such table, 3200 or
    // 3251 while an enforced relationship ties it to another table.
    virtual void dropTable(const QString& table);

    // Fails with the engine's refusal (3045, naming the computers) while writes cannot begin now,
    // for instance while the product is open on another workstation. Every write checks this
    // itself; a run asks first, before it writes anything anywhere.
    virtual void checkWriteAllowed() {}

    // Runs `body` as one write: every write it makes reaches the file together when it returns,
    // or none when it throws (after a kill or a power cut as well). Holds the file's write lock
    // all along: `body` must not wait for a person. The writes of an operation that failed are
    // forgotten even when `body` went on.
    virtual void writeAsOne(const std::function<void()>& body) { body(); }

    // What the user must know about writes that reached the file but whose later step failed
    // ("Scritto, ma …": the data is there, something around it needs a look); taken once.
    virtual QStringList takeWriteWarnings() { return {}; }

protected:
    friend class NewRow;
    // Stores a row: `assigned` tells which columns were set (the others take their defaults,
    // autonumbers their next number); returns the row as stored, in column order.
    virtual QList<Value> insertRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                                   const QList<bool>& assigned) = 0;
    // What insertRow would refuse, every problem at once (none known here: only the engine's
    // connection checks rules ahead).
    virtual QList<RowProblem> checkRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                                       const QList<bool>& assigned) const
    {
        (void)table, (void)columns, (void)values, (void)assigned;
        return {};
    }
};

// How a connection is opened: `DbConn` (list queries) or a run's `DbSess` (shared, read-write).
enum class OpenMode { Queries, SharedReadWrite };

// Opens the database file with its password, through the installed opener (tests install an
// in-memory one) or else the real engine; errors 3024 / 3031 and the engine's other errors.
std::unique_ptr<Connection> openDatabase(const QString& path, const QString& password, OpenMode mode);

using DatabaseOpener =
    std::function<std::unique_ptr<Connection>(const QString& path, const QString& password, OpenMode mode)>;

// Replaces the program-wide opener (null: the real engine); returns the previous one.
DatabaseOpener setDatabaseOpener(DatabaseOpener opener);

// Installs an opener for the lifetime of a scope (tests) and puts the previous one back.
class DatabaseOpenerScope {
public:
    explicit DatabaseOpenerScope(DatabaseOpener opener) : previous_(setDatabaseOpener(std::move(opener))) {}
    ~DatabaseOpenerScope() { setDatabaseOpener(std::move(previous_)); }
    DatabaseOpenerScope(const DatabaseOpenerScope&) = delete;
    DatabaseOpenerScope& operator=(const DatabaseOpenerScope&) = delete;

private:
    DatabaseOpener previous_;
};

} // namespace db
