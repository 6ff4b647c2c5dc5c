#pragma once
// State shared by a Database and the tables and cursors made from it.
#include "file/header.h"
#include "file/page_file.h"

#include <jet/database.h>

#include <memory>
#include <string>
#include <vector>

namespace jet {

class DatabaseImpl {
public:
    std::string path;
    bool readOnly = true;
    std::shared_ptr<PageFile> file;
    DatabaseHeader header;
    TableDef catalogDef;               // MSysObjects
    std::vector<CatalogEntry> catalog; // type-1 objects (tables), catalog order

    // Reads MSysObjects again (after writes through this or another connection).
    void loadCatalog();
    const CatalogEntry* find(std::string_view name) const;
    // Full definition: pages, names, and the Required property of each column.
    TableDef definition(const CatalogEntry& entry);
};

// The state behind a Database, for the engine's modules (not part of the public interface).
struct DatabaseInternals {
    static const std::shared_ptr<DatabaseImpl>& of(const Database& db) { return db.impl_; }
};

} // namespace jet
