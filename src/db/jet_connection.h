#pragma once
// The connection over our own Access (Jet 4) engine: the file opened with its password, queries
// run by the engine's SQL layer, table definitions from the file. Connections to the same file
// in one process share the engine's page cache, so a session's writes reach the list connection.
#include "db/connection.h"
#include "platform/app_error.h"

#include <memory>
#include <optional>

namespace jet {
class Database;
class Status;
struct ColumnSpec;
} // namespace jet

namespace db {

class JetConnection final : public Connection {
public:
    // Opens the file; the engine's errors (3024 missing file, 3031 wrong password, ...).
    JetConnection(const QString& path, const QString& password, OpenMode mode);
    ~JetConnection() override;

    // createTable writes the table with its fields, and each createIndex one index, when they
    // are called: a failure comes out of the step that failed, and repeating that step after it
    // is all a retry needs. Indexes are added only to tables this connection created.

    bool isOpen() const override { return db_ != nullptr; }
    void close() override;
    Recordset query(const QString& sql) override;
    QStringList tableNames() override;
    TableDef tableDef(const QString& table) override;
    void createTable(const TableDef& definition) override;
    void createIndex(const QString& table, const IndexDef& index) override;
    void createRelationship(const RelationDef& relation) override;
    void checkWriteAllowed() override;
    QStringList takeWriteWarnings() override;
    void writeAsOne(const std::function<void()>& body) override;
    qint64 deleteRows(const QString& table, const QString& column, qint64 value) override;
    void dropTable(const QString& table) override;

protected:
    QList<Value> insertRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                           const QList<bool>& assigned) override;
    QList<RowProblem> checkRow(const QString& table, const QStringList& columns, const QList<Value>& values,
                               const QList<bool>& assigned) const override;

private:
    void requireOpen() const;
    void requireWritable() const;
    // Writable, and `table` made by this connection (3265 when there is no such table, 3251
    // for one of the product's own).
    void requireCreatedHere(const QString& table);
    // Opens the file again so the catalog shows tables another connection created.
    void refresh();
    // A completed write: its warning, if any, is kept for takeWriteWarnings; a failure is thrown.
    void finishWrite(const jet::Status& status);
    QStringList writeWarnings_;
    std::unique_ptr<jet::Database> db_;
    QStringList created_; // tables this connection created
    QString path_;
    QString password_;
    OpenMode mode_;
};

// A field as the engine makes its column in a new table; 3259 for a type it has no column for.
jet::ColumnSpec engineColumn(const FieldDef& field);

// The opener of the real engine; openDatabase() uses it when no other opener is installed.
DatabaseOpener jetOpener();

} // namespace db
