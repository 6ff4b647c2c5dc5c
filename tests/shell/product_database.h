#pragma once
// A small product database for one window test, made through our engine: the product's own tables
// as the demo makes them (areas, archive types, taxpayers, the catalogue tied to areas and types),
// empty, then exactly the rows the test states. Windows reach it as the program does, through the
// real opener with the default database password (or the one given); point
// CfgParams().PathDatabase at path() for the runs that open their own session.
//
//   ProductDatabase db;
//   const qint32 area = db.addArea("Contabilità");
//   db.addArchiveType(5, 7);
//   db.addArchive(CatalogueRow("Fatture", area, "doc_1").withFolder("/d/"));
//   auto conn = db.open();
#include "db/connection.h"
#include "platform/app_error.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>

// One catalogue row (DB_ELENCO); columns not named here take the values the product gives a new
// archive (zero numbers, ANNUALE true).
struct CatalogueRow {
    CatalogueRow(db::Value archive, qint32 inArea, db::Value documentTable = {})
        : name(std::move(archive)), area(inArea), serial(std::move(documentTable))
    {}
    CatalogueRow& withType(db::Value v)
    {
        type = std::move(v);
        return *this;
    }
    CatalogueRow& withFolder(db::Value v)
    {
        folder = std::move(v);
        return *this;
    }
    CatalogueRow& withOwner(db::Value v)
    {
        owner = std::move(v);
        return *this;
    }
    CatalogueRow& withYear(db::Value v)
    {
        year = std::move(v);
        return *this;
    }

    db::Value name;     // ARCHIVIO
    qint32 area = 0;    // ID_AREA: an area of the database
    db::Value serial;   // sys_seriale: the document table's name
    db::Value type = 5; // TIPO_ARCH: null or an archive type of the database
    db::Value folder;   // sys_path_docs
    db::Value owner;    // CODFIS
    db::Value year;     // anno
};

class ProductDatabase {
public:
    // With productTables false the file has no table at all: a test makes the odd table it needs.
    // An empty password: the program's default database password.
    explicit ProductDatabase(bool productTables = true, const QString& password = QString());
    ~ProductDatabase();
    ProductDatabase(const ProductDatabase&) = delete;
    ProductDatabase& operator=(const ProductDatabase&) = delete;

    const QString& path() const { return path_; }
    const QString& password() const { return password_; }

    // Rows, written at once; each returns the key the database gave when it has one.
    qint32 addArea(const db::Value& name, qint32 parent = 0);
    void addArchiveType(qint16 type, qint32 documentType);
    qint32 addTaxpayer(const db::Value& code, const db::Value& name);
    qint32 addArchive(const CatalogueRow& row);
    // A document table as the product makes one (with num_prot), and any row of any table.
    void addDocumentTable(const QString& name);
    void addRow(const QString& table, const QList<std::pair<QString, db::Value>>& values);
    void createTable(const db::TableDef& definition);

    // A connection through the program's opener, as the windows and the runs get theirs.
    std::unique_ptr<db::Connection> open(db::OpenMode mode = db::OpenMode::Queries) const;
    // What a query gives: one line per row, the columns' texts joined by "|" (null as "<null>").
    QStringList rows(const QString& sql, const QStringList& columns) const;

private:
    db::Connection& writer();
    QTemporaryDir dir_;
    QString path_;
    QString password_;
    std::unique_ptr<db::Connection> writer_;
};

// A real connection whose queries fail on cue, for the failures a real file cannot give when a
// test wants them (a lookup that fails, then works on the retry). Everything else reaches the
// real connection; rows cannot be written through it.
class FaultyConnection : public db::Connection {
public:
    using Which = std::function<bool(const QString& sql)>;
    explicit FaultyConnection(std::unique_ptr<db::Connection> real) : real_(std::move(real)) {}

    // The next `times` queries that `which` picks fail with `error`.
    void failQuery(Which which, const platform::AppError& error, int times = 1);
    // How many queries `which` picks were asked (failed ones included).
    int asked(const Which& which) const;
    static bool anyQuery(const QString&) { return true; }

    bool isOpen() const override { return real_->isOpen(); }
    void close() override { real_->close(); }
    db::Recordset query(const QString& sql) override;
    QStringList tableNames() override { return real_->tableNames(); }
    db::TableDef tableDef(const QString& table) override { return real_->tableDef(table); }
    void createTable(const db::TableDef& definition) override { real_->createTable(definition); }
    void createIndex(const QString& table, const db::IndexDef& index) override { real_->createIndex(table, index); }

protected:
    QList<db::Value> insertRow(const QString&, const QStringList&, const QList<db::Value>&,
                               const QList<bool>&) override;

private:
    struct Failure {
        Which which;
        platform::AppError error;
        int times;
    };
    std::unique_ptr<db::Connection> real_;
    QList<Failure> failures_;
    QStringList asked_;
};
