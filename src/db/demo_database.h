#pragma once
// A demo product database and document tree, for trying the program and for benchmarks:
//
//   DIR/KORVALIS/Kvsystem.mdb         areas, catalogue, archive types, taxpayers and one document
//                                     table per archive, protected by the default database password
//   DIR/Documenti/<area>/<archive>/   each archive's folder tree: group folders of 500 records
//                                     with small valid TIF and PDF files
//   DIR/Export/                       an empty export folder
//
// The catalogue keeps the archives' folders as the product writes them on Windows: under the
// drive path K:\KORVALIS_DEMO\Documenti\, one under the network path \\KVSERVER\KORVALIS_DEMO\,
// one in capitals (as a Windows user may have typed it), one as a local path. Both Windows
// prefixes are mapped to DIR/Documenti in the settings store (section "Percorsi").
#include "core/path_map.h"
#include <QByteArray>
#include <QString>
#include <functional>

namespace db {

struct DemoOptions {
    QString folder;                               // DIR; created when missing, must not hold a database already
    int documents = 300;                          // spread over the archives that have a document table
    QString password;                             // empty: the program's default database password
    std::function<void(const QString&)> progress; // optional progress lines
    bool storePathMap = true;                     // add the demo's two mappings to the settings store
};

struct DemoResult {
    QString databasePath;
    QString documentsFolder;
    QString exportFolder;
    int documents = 0;
    core::PathMappings pathMap; // the Windows prefixes of the catalogue and DIR/Documenti
};

// The Windows prefixes of the demo catalogue.
inline const QString kDemoDrivePrefix = QStringLiteral("K:\\KORVALIS_DEMO\\Documenti");
inline const QString kDemoSharePrefix = QStringLiteral("\\\\KVSERVER\\KORVALIS_DEMO");

class Connection;

// The product's own tables, empty, made as the demo makes them: AREE, SYS_TATD,
// FISCO_ANAGRAFICHE, DB_ELENCO (tied to AREE and SYS_TATD) and SYS_REGISTRI.
void createProductTables(Connection& conn);
// An archive's document table as the product makes one: SYS_RECORD, SYS_FILENAME, SYS_DATA, the
// number columns asked for (num_attiva, num_registro, num_prot) and SYS_NOTE.
void createDocumentTable(Connection& conn, const QString& name, bool activity, bool registry, bool protocol);

// Builds the demo; platform::AppError on failure.
DemoResult makeDemo(const DemoOptions& options);

// A small valid bilevel TIFF (uncompressed, 200 dpi) and a one-page PDF carrying `caption`.
QByteArray demoTiff(int width, int height, quint32 seed);
QByteArray demoPdf(const QString& caption);

} // namespace db
