#pragma once
// The path mappings kept per user in section "Percorsi" of the settings store
// (put_KORVALIS.ini), one "WINDOWS=LOCAL" pair a key.
#include "core/path_map.h"

namespace core {

inline const QString kPathSection = QStringLiteral("Percorsi");

// The mappings kept in the settings store, in their order; entries that do not read as a pair
// are left out.
PathMappings storedPathMappings();
// Replaces the kept mappings with `mappings`.
void storePathMappings(const PathMappings& mappings);

} // namespace core
