#pragma once
// Access (Jet 4) database files: open, catalog, definitions, rows.
//
// API overview
//   jet::OpenOptions opts;               // read-only, shared; opts.password for protected files
//   std::unique_ptr<jet::Database> db;
//   jet::Status st = jet::Database::open("/path/x.mdb", opts, &db);
//   if (!st) log(st.toString());        // the English message; the program words it for the user
//   db->tableNames();                    // user tables in catalog order (system tables hidden)
//   std::unique_ptr<jet::Table> t;
//   st = db->openTable("aree", &t);      // name without regard to case
//   const jet::TableDef& def = t->definition();   // columns (definition order), indexes
//   jet::RowCursor c = t->scan();
//   bool has;
//   while ((st = c.next(&has)) && has) {
//       const std::vector<jet::Value>& row = c.values();   // column order, monostate = null
//       const jet::Value* v = c.value("ID_AREA");           // by name, without regard to case
//   }
//   // Raw pages (decoded, as Access wrote them) for checking index keys:
//   std::vector<std::uint8_t> page;
//   st = db->readPage(def.realIndexes[0].firstPage, &page);
//
// Every call returns a Status; nothing throws. Structures read from the file are checked before
// use: an impossible value gives Status::Code::Corrupt naming what was wrong.
// A Database and the tables and cursors made from it are used from one thread at a time.
#include <jet/status.h>
#include <jet/table.h>
#include <jet/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

struct OpenOptions {
    bool readOnly = true; // false: read-write, still shared with other connections
    std::string password; // UTF-8; ignored when the file has no database password
};

// What the catalog (MSysObjects) says about one table.
struct CatalogEntry {
    std::string name;    // UTF-8
    std::int32_t id = 0; // MSysObjects.Id
    std::int32_t parentId = 0;
    std::int16_t type = 0; // 1 local table
    std::int32_t flags = 0;
    std::uint32_t definitionPage = 0; // Id & 0xFFFFFF
    RowId catalogRow;                 // where the catalog row lives
    bool system = false;
};

class DatabaseImpl;
struct DatabaseInternals;

class Database {
public:
    static Status open(const std::string& path, const OpenOptions& options, std::unique_ptr<Database>* db);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const;
    bool readOnly() const;
    // 4096-byte pages in the file.
    std::uint32_t pageCount() const;

    // User tables, in catalog order.
    std::vector<std::string> tableNames() const;
    // Every table of the catalog, system tables included.
    const std::vector<CatalogEntry>& catalog() const;
    // Catalog entry of a table by name, without regard to case; nullptr when none.
    const CatalogEntry* findTable(std::string_view name) const;

    Status openTable(std::string_view name, std::unique_ptr<Table>* table);
    // Definition of a table by name, without regard to case.
    Status tableDefinition(std::string_view name, TableDef* def);

    // Ok when a write may begin now; refused (UsedByOthers, naming the computers) while a
    // Jet user that is not one of our processes holds an entry in the locking-information file,
    // or when this connection could not join that file. Every write operation checks it itself.
    Status checkForeignUsers() const;

    // One page as Access wrote it, after RC4 decoding (page 0 with its header unmasked).
    Status readPage(std::uint32_t number, std::vector<std::uint8_t>* page);

    // Reads under one shared lock, as one operation: writes of other processes wait until it
    // ends, and it sees everything they committed before it began. Nests; every reading call
    // takes one for itself too.
    class ReadOperation {
    public:
        explicit ReadOperation(Database& db);
        ~ReadOperation();
        ReadOperation(const ReadOperation&) = delete;
        ReadOperation& operator=(const ReadOperation&) = delete;
        const Status& status() const { return status_; }

    private:
        std::shared_ptr<DatabaseImpl> impl_;
        Status status_;
    };

    // Several writes as one operation: every write call made while it lives joins it, and
    // reaches the file only with commit(), all together or not at all (after a kill or a power
    // cut as well). Holds the exclusive write lock until it ends: no other process writes or
    // reads meanwhile, so nothing may wait for a person while it lives. Ended without commit(),
    // or after one of its writes failed, nothing of it is written.
    class WriteOperation {
    public:
        explicit WriteOperation(Database& db);
        ~WriteOperation();
        WriteOperation(const WriteOperation&) = delete;
        WriteOperation& operator=(const WriteOperation&) = delete;
        // Why the operation could not begin (read-only, lock timeout, another Jet user).
        const Status& status() const { return status_; }
        // Writes everything at once; refused when a write of it failed (nothing is written then).
        Status commit();

    private:
        std::shared_ptr<DatabaseImpl> impl_;
        Status status_;
        bool begun_ = false;
        bool done_ = false;
    };

private:
    friend struct DatabaseInternals; // the engine's own modules reach the state through it
    explicit Database(std::shared_ptr<DatabaseImpl> impl);
    std::shared_ptr<DatabaseImpl> impl_;
};

} // namespace jet
