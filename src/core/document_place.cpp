/*
 * Turns a catalogue folder and a record number into a document's file path. toLocalPath maps the
 * folder, then findEntry corrects the letter case of each component below the mapped one.
 * groupFolder adds the record's group folder, and DocumentLocator shares these answers among
 * threads, sending foundPath lookups to one case cache behind a mutex.
 */
#include "core/document_place.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace core {

namespace {

const QChar kBack = QLatin1Char('\\');
const QChar kSlash = QLatin1Char('/');

// `name` inside `folder`: as given when it exists, else the one entry that differs only by case.
QString findEntry(const QString& folder, const QString& name)
{
    // The exact name is probed first, which spares a folder listing whenever it already matches
    // the disk; "." and ".." are kept as they are since no listing holds them.
    const QString direct = folder.endsWith(kSlash) ? folder + name : folder + kSlash + name;
    if (name == QLatin1String(".") || name == QLatin1String("..") || QFileInfo::exists(direct))
        return name;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QString found;
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return name; // two candidates: none is the one
        found = e;
    }
    // When no entry matches in any letter case, the name comes back unchanged rather than another
    // one being chosen.
    return found.isEmpty() ? name : found;
}

} // namespace

std::optional<QString> groupFolder(const QString& baseFolder, double record)
{
    // For 1234 the group is floor(2.468) = 2, giving "00000002"; for -1 it is floor(-0.002) = -1,
    // written "-00000001" because the digits are padded before the sign is added.
    const double group = std::floor(record / 500.0);
    // NaN, infinities and values beyond what qint64 holds have no group, so the cast below stays
    // in range.
    if (!std::isfinite(group) || std::fabs(group) >= 9.2e18)
        return std::nullopt;
    const qint64 n = static_cast<qint64>(group);
    QString digits = QStringLiteral("%1").arg(n < 0 ? -n : n, 8, 10, QLatin1Char('0'));
    if (n < 0)
        digits.prepend(QLatin1Char('-'));
    return baseFolder + digits + QDir::separator();
}

QString resolveCase(const QString& base, const QString& relative)
{
    QString current = base;
    QString rel = relative;
    rel.replace(kBack, kSlash);
    const bool closing = rel.endsWith(kSlash);
    // Backslashes become slashes and empty components are skipped; each component is looked up
    // under the folder already resolved, so the next lookup lists that folder by its on-disk name.
    const QStringList parts = rel.split(kSlash, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString name = findEntry(current, part);
        current = current.endsWith(kSlash) ? current + name : current + kSlash + name;
    }
    if (closing && !current.endsWith(kSlash))
        current += kSlash;
    return current;
}

LocalPath toLocalPath(const QString& catalogPath, const PathMappings& mappings)
{
    LocalPath local = mapCatalogPath(catalogPath, mappings);
    if (local.kind != LocalPath::Mapped)
        return local;
    const bool closing = local.path.endsWith(kSlash);
    // Only the part below the mapped folder is corrected; the mapped folder itself is used as the
    // mapping gives it, and unmapped results returned above untouched.
    local.path = resolveCase(local.mappedFolder, local.path.mid(local.mappedFolder.size()));
    if (closing && !local.path.endsWith(kSlash))
        local.path += kSlash;
    return local;
}

DocumentLocator::DocumentLocator(PathMappings mappings, qsizetype maxNames)
    : mappings_(std::move(mappings)), cache_(maxNames)
{}

LocalPath DocumentLocator::archiveFolder(const QString& catalogFolder) const
{
    return toLocalPath(catalogFolder, mappings_);
}

std::optional<QString> DocumentLocator::storedPath(const QString& localFolder, double record, const QString& fileName)
{
    const std::optional<QString> folder = groupFolder(localFolder, record);
    if (!folder)
        return std::nullopt;
    return *folder + fileName;
}

QString DocumentLocator::foundPath(const QString& localFolder, const QString& stored, bool recheck)
{
    // A stored path outside the local folder cannot be split into folder and relative part, so it
    // is returned as it is.
    if (!stored.startsWith(localFolder))
        return stored;
    // The cache is shared by every caller of this locator; the lock keeps each resolve to one
    // thread at a time.
    std::lock_guard<std::mutex> guard(lock_);
    return cache_.resolve(localFolder, stored.mid(localFolder.size()), recheck);
}

int DocumentLocator::listings() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return cache_.listings();
}

} // namespace core
