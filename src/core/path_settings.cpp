/*
 * Keeps the path mappings as numbered keys of one settings section. Storing clears the section and
 * writes Mappa1, Mappa2 and so on in list order. Reading collects keys with that prefix (any
 * letter case), orders them by number and parses each value, dropping any that is not a pair.
 */
#include "core/path_settings.h"

#include "platform/settings_store.h"

#include <algorithm>

namespace core {

namespace {

const QString kKeyPrefix = QStringLiteral("Mappa");

} // namespace

PathMappings storedPathMappings()
{
    platform::SettingsStore& store = platform::settingsStore();
    QList<QPair<int, QString>> numbered;
    for (const QString& key : store.keys(kPathSection)) {
        if (!key.startsWith(kKeyPrefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = key.mid(kKeyPrefix.size()).toInt(&ok);
        if (ok)
            numbered.append({n, key});
    }
    // Sorting by the number rather than the key text keeps Mappa10 after Mappa2.
    std::sort(numbered.begin(), numbered.end());
    PathMappings out;
    for (const auto& [n, key] : numbered) {
        if (const auto m = parsePathMapping(store.get(kPathSection, key, QString())))
            out.append(*m);
    }
    return out;
}

void storePathMappings(const PathMappings& mappings)
{
    platform::SettingsStore& store = platform::settingsStore();
    // Removing the section first keeps no keys left over from a longer earlier list.
    store.removeSection(kPathSection);
    for (qsizetype i = 0; i < mappings.size(); ++i)
        store.save(kPathSection, kKeyPrefix + QString::number(i + 1), pathMappingText(mappings.at(i)));
}

} // namespace core
