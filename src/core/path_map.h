#pragma once
// The catalogue keeps every archive's folder as Windows writes it: a drive path
// (K:\KORVALIS\Documenti\Fatture\) or a network path (\\SERVER\KORVALIS\...). Here those folders
// are reached through local folders (mount points): a list of pairs "Windows prefix -> local
// folder", kept per user in section "Percorsi" of the settings store (put_KORVALIS.ini), turns a
// catalogue path into the local one for reading and a local folder back into the Windows form the
// product opens. The mapping alone: the settings keep the pairs (path_settings.h), the disk is
// asked for letter case where documents are found (document_place.h).
#include <QList>
#include <QString>
#include <optional>

namespace core {

struct PathMapping {
    QString windowsPrefix; // "K:", "K:\KORVALIS", "\\SERVER\share": backslashes, no closing one
    QString localFolder;   // "/mnt/korvalis": no closing separator (except the root itself)
    bool operator==(const PathMapping&) const = default;
};
using PathMappings = QList<PathMapping>;

// A drive path ("K:", "K:\...", "K:/...") or a network path ("\\server\share...").
bool isWindowsPath(const QString& path);

// One pair from "WINDOWS=LOCAL" (split at the first "="): none when either side is empty, the
// Windows side is not a drive or network prefix, or the local side is not an absolute folder.
std::optional<PathMapping> parsePathMapping(const QString& text);
// The same pair from its two halves (the settings window's table).
std::optional<PathMapping> makePathMapping(const QString& windowsPrefix, const QString& localFolder);
// "WINDOWS=LOCAL", as parsePathMapping reads it back.
QString pathMappingText(const PathMapping& mapping);

// `base` followed by those of `extra` whose Windows prefix it does not hold yet; an extra pair
// with a prefix already present replaces that entry.
PathMappings mergedPathMappings(PathMappings base, const PathMappings& extra);

// A catalogue path made local.
struct LocalPath {
    enum Kind {
        Local,    // not a Windows path: used as it stands
        Mapped,   // a Windows path under a mapped prefix
        Unmapped, // a Windows path under no mapped prefix
    };
    Kind kind = Local;
    QString path;         // the local path (Local, Mapped); the catalogue's own text (Unmapped)
    QString mappedFolder; // Mapped: the mapping's local folder that `path` begins with
};

// Reading, without asking the disk: the longest matching prefix (letter case ignored, whole
// components) is replaced by its local folder and "\" become "/"; the rest keeps its stored
// case. A closing separator is kept.
LocalPath mapCatalogPath(const QString& catalogPath, const PathMappings& mappings);

// Writing back: the Windows form of a local folder that lies under a mapped local folder (the
// longest one), "\" separators, ending with "\" when `localPath` ends with a separator; none when
// it lies under no mapping.
std::optional<QString> toWindowsPath(const QString& localPath, const PathMappings& mappings);

// The message of a catalogue folder under no mapped prefix, naming the setting.
QString msgUnmappedPath(const QString& path);

} // namespace core
