#pragma once
// Where a document's file is, from its archive's folder as the catalogue keeps it and the
// document's record number: the folder made local through the path mappings (path_map.h), the
// record's group folder under it, and names stored in another letter case than on disk found in
// the folders' listings. The export and the duplication reach archive folders through it.
#include "core/case_cache.h"
#include "core/path_map.h"

#include <mutex>
#include <optional>

namespace core {

// The group folder of a record under `baseFolder`: the record number divided by 500, rounded
// down, with eight digits and leading zeros, then a separator ("base00000002/" for 1234).
// `baseFolder` is used as it stands. None when the number has no group (not finite, too large).
std::optional<QString> groupFolder(const QString& baseFolder, double record);

// `relative` ("00000002/DOC1.TIF", or with "\") under the local folder `base`, each component as
// it is when it exists, else the one entry of its folder that differs from it only by case.
QString resolveCase(const QString& base, const QString& relative);

// A catalogue folder made local: mapCatalogPath, then the folders below the mapped one found as
// resolveCase finds them. A closing separator is kept.
LocalPath toLocalPath(const QString& catalogPath, const PathMappings& mappings);

// The same answers for the many documents of a run: each folder is listed at most once (and
// again only when it changed), from several threads.
class DocumentLocator {
public:
    explicit DocumentLocator(PathMappings mappings, qsizetype maxNames = 50000);

    const PathMappings& mappings() const { return mappings_; }
    // The archive's folder as reached here.
    LocalPath archiveFolder(const QString& catalogFolder) const;
    // The document's file where the catalogue says it is: group folder and stored name under the
    // archive's local folder. None when the record number has no group folder.
    static std::optional<QString> storedPath(const QString& localFolder, double record, const QString& fileName);
    // The file as it is on disk when its stored path (under `localFolder`) is missing: the
    // group folder and the name in the case the disk has them. With `recheck`, folders changed
    // since their listing are listed again (a name found before could not be opened).
    QString foundPath(const QString& localFolder, const QString& stored, bool recheck = false);
    // How many folders were listed (benchmarks, tests).
    int listings() const;

private:
    PathMappings mappings_;
    mutable std::mutex lock_;
    CaseCache cache_;
};

} // namespace core
