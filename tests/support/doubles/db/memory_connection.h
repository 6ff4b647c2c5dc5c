#pragma once
// An in-memory database behind the connection class, for tests: tables of named columns and
// rows, shared by every connection made on it (so a DbSess write is seen by DbConn).
//
//   auto mem = std::make_shared<db::MemoryDatabase>();
//   mem->addTable("AREE", {"ID_AREA", "AREA", "ID_PARENT"});
//   mem->addRow("AREE", {1, "Fatture", 0});
//   db::MemoryConnection conn(mem);
//   db::DatabaseOpenerScope scope(db::MemoryConnection::opener(mem));  // for code that opens DbSess
//
// Query texts: a result set with setQueryResult() answers that exact text; otherwise
// "SELECT * FROM table" (name bare or in brackets, "]]" for "]") returns the table's rows in insertion order;
// any other text is error 3075. Every text asked is recorded in `queries`.
#include "db/connection.h"
#include "platform/app_error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace db {

struct MemoryTable {
    TableDef definition;      // fields give the column names in definition order
    QList<QList<Value>> rows; // one value per field
    qint64 nextAutoNumber = 1;
};

struct QueryResult {
    QStringList columns;
    QList<QList<Value>> rows;
};

class MemoryDatabase {
public:
    // A table whose columns carry no particular type (text), or with full field definitions.
    MemoryTable& addTable(const QString& name, const QStringList& columns);
    MemoryTable& addTable(const TableDef& definition);
    // Appends a row given in column order (missing trailing values are null).
    void addRow(const QString& table, const QList<Value>& row);

    MemoryTable* table(const QString& name); // without regard to case; null when absent
    const QList<RelationDef>& relations() const { return relations_; }
    QStringList tableNames() const;

    // A fixed answer for one exact query text.
    void setQueryResult(const QString& sql, const QStringList& columns, const QList<QList<Value>>& rows);
    // The next `times` runs of this exact text fail with `error`.
    void failQuery(const QString& sql, const platform::AppError& error, int times = 1);
    // The next `times` opens through opener() fail with `error`.
    void failOpen(const platform::AppError& error, int times = 1);

    QStringList queries; // every query text asked, in order
    int opens = 0;       // connections opened through opener()
    int openConnections = 0;

private:
    friend class MemoryConnection;
    QList<MemoryTable> tables_;
    QList<RelationDef> relations_;
    QHash<QString, QueryResult> results_;
    struct Failure {
        platform::AppError error;
        int times;
    };
    QHash<QString, QList<Failure>> queryFailures_;
    QList<Failure> openFailures_;
};

class MemoryConnection : public Connection {
public:
    explicit MemoryConnection(std::shared_ptr<MemoryDatabase> database, OpenMode mode = OpenMode::Queries);
    ~MemoryConnection() override;

    // An opener that connects to `database` whatever the path and password.
    static DatabaseOpener opener(std::shared_ptr<MemoryDatabase> database);

    OpenMode mode() const { return mode_; }
    bool isOpen() const override { return open_; }
    void close() override;
    Recordset query(const QString& sql) override;
    QStringList tableNames() override;
    TableDef tableDef(const QString& table) override;
    void createTable(const TableDef& definition) override;
    void createIndex(const QString& table, const IndexDef& index) override;
    void createRelationship(const RelationDef& relation) override;
    // The tables as they were put back when `body` throws.
    void writeAsOne(const std::function<void()>& body) override;
    qint64 deleteRows(const QString& table, const QString& column, qint64 value) override;
    void dropTable(const QString& table) override;

protected:
    QList<Value> insertRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                           const QList<bool>& assigned) override;

private:
    void requireOpen() const;
    // Open, and for reading and writing: what every change asks.
    void requireWritable() const;
    std::shared_ptr<MemoryDatabase> db_;
    OpenMode mode_;
    bool open_ = true;
};

} // namespace db
