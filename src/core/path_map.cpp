/*
 * Turns catalogue folders written in Windows form into local paths, and local folders back into
 * Windows form, through a list of prefix-to-folder pairs. normalWindows puts Windows text into one
 * form, and makePathMapping applies it to each prefix, so matching is a plain text comparison.
 * mapCatalogPath also resolves dots, then swaps the longest whole-component prefix (letter case
 * ignored) for its local folder. toWindowsPath tests each local folder both as written and with
 * links resolved through realPath, keeps the longest folder that holds the path, and rebuilds the
 * rest with backslashes.
 */
#include "core/path_map.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace core {

namespace {

const QChar kBack = QLatin1Char('\\');
const QChar kSlash = QLatin1Char('/');

bool isDriveLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Backslashes only, runs of them folded (the leading pair of a network path kept), no closing one.
QString normalWindows(QString path)
{
    // Slashes become backslashes before folding, so "K:/A//B/" and "K:\A\\B\" both end as
    // "K:\A\B".
    path.replace(kSlash, kBack);
    const bool unc = path.startsWith(QLatin1String("\\\\"));
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        // A backslash that follows another is dropped, except as the second character of a network
        // path: "\\\srv" becomes "\\srv".
        if (path.at(i) == kBack && !out.isEmpty() && out.endsWith(kBack) && !(unc && i == 1))
            continue;
        out += path.at(i);
    }
    // A closing backslash goes unless only two characters remain, so "K:\" becomes "K:" while a
    // bare "\\" stays.
    while (out.endsWith(kBack) && out.size() > 2)
        out.chop(1);
    return out;
}

// "." and ".." taken by name, as Windows takes them, never above the root: the drive ("K:") or
// the share ("\\server\share"). `path` is in normalWindows' form.
QString resolveDots(const QString& path)
{
    QStringList parts = path.split(kBack);
    // A drive root is one part: "K:\A\..\..\B" gives "K:\B", because the second ".." finds nothing
    // above the drive to remove.
    qsizetype rootParts = 1; // "K:"
    if (path.startsWith(QLatin1String("\\")))
        rootParts = std::min<qsizetype>(parts.size(), 4); // "", "", server, share
    QStringList out = parts.mid(0, rootParts);
    for (qsizetype i = rootParts; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part == QLatin1String(".") || part.isEmpty())
            continue;
        if (part == QLatin1String("..")) {
            if (out.size() > rootParts)
                out.removeLast();
            continue;
        }
        out << part;
    }
    return out.join(kBack);
}

// The path with every link resolved, for a folder not made yet too: its nearest existing
// ancestor resolved, the rest as it stands. Empty when no part of it exists.
QString realPath(const QString& clean)
{
    // Walks up until some part exists, collecting what was cut: for "/mnt/a/new/sub" with only
    // "/mnt/a" present, existing ends as "/mnt/a" and rest as "/new/sub".
    QString existing = clean;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(kSlash);
        if (cut < 0)
            return {};
        rest = existing.mid(cut) + rest;
        existing = cut == 0 ? QStringLiteral("/") : existing.left(cut);
        if (cut == 0 && existing == QLatin1String("/") && !QFileInfo::exists(existing))
            return {};
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    // A canonical root adds nothing, since rest already starts with "/".
    return canonical == QLatin1String("/") ? rest : canonical + rest;
}

QString normalLocal(const QString& folder)
{
    QString clean = QDir::cleanPath(folder);
    return clean;
}

} // namespace

bool isWindowsPath(const QString& path)
{
    if (path.size() >= 2 && isDriveLetter(path.at(0)) && path.at(1) == u':')
        return path.size() == 2 || path.at(2) == kBack || path.at(2) == kSlash;
    return path.startsWith(QLatin1String("\\\\"));
}

std::optional<PathMapping> makePathMapping(const QString& windowsPrefix, const QString& localFolder)
{
    const QString win = windowsPrefix.trimmed();
    const QString local = localFolder.trimmed();
    if (win.isEmpty() || local.isEmpty() || !isWindowsPath(win) || !QDir::isAbsolutePath(local))
        return std::nullopt;
    // Both sides are now in normal form, so "\\" or "\\\" (folded to "\\", size 2) is refused
    // below as naming no server, while "\\s" passes.
    PathMapping m{normalWindows(win), normalLocal(local)};
    // A network prefix names at least a server.
    if (m.windowsPrefix.startsWith(QLatin1String("\\\\")) && m.windowsPrefix.size() < 3)
        return std::nullopt;
    return m;
}

std::optional<PathMapping> parsePathMapping(const QString& text)
{
    // Only the first "=" splits, so "K:=/mnt/a=b" keeps "/mnt/a=b" as the local folder.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return makePathMapping(text.left(eq), text.mid(eq + 1));
}

QString pathMappingText(const PathMapping& mapping) { return mapping.windowsPrefix + u'=' + mapping.localFolder; }

PathMappings mergedPathMappings(PathMappings base, const PathMappings& extra)
{
    for (const PathMapping& e : extra) {
        // A pair from extra with a matching prefix overwrites base's entry in place, which keeps
        // base's order; new prefixes go to the end.
        auto same = std::find_if(base.begin(), base.end(), [&](const PathMapping& m) {
            return m.windowsPrefix.compare(e.windowsPrefix, Qt::CaseInsensitive) == 0;
        });
        if (same != base.end())
            *same = e;
        else
            base.append(e);
    }
    return base;
}

LocalPath mapCatalogPath(const QString& catalogPath, const PathMappings& mappings)
{
    if (!isWindowsPath(catalogPath))
        return {LocalPath::Local, catalogPath, {}};
    // Dots resolved before the mapping: the result lies inside the mapped folder it names.
    const QString path = resolveDots(normalWindows(catalogPath));
    const PathMapping* best = nullptr;
    for (const PathMapping& m : mappings) {
        const QString& prefix = m.windowsPrefix;
        if (!path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Whole components only: K:\KORVALIS does not take K:\KORVALIS2.
        if (path.size() > prefix.size() && path.at(prefix.size()) != kBack && !prefix.endsWith(kBack))
            continue;
        // Only a strictly longer prefix replaces best, so of two equal prefixes the earlier
        // mapping wins.
        if (!best || prefix.size() > best->windowsPrefix.size())
            best = &m;
    }
    if (!best)
        return {LocalPath::Unmapped, catalogPath, {}};
    // For "K:\A\B" under "K:\A" mapped to "/mnt/a", rest is "\B", then "/B", and the result is
    // "/mnt/a/B".
    QString rest = path.mid(best->windowsPrefix.size());
    // normalWindows dropped the closing separator, so it is read from the original text.
    const bool closing = catalogPath.endsWith(kBack) || catalogPath.endsWith(kSlash);
    if (closing)
        rest += kBack;
    rest.replace(kBack, kSlash);
    QString local = best->localFolder;
    // A rest of only "/" adds nothing here, and the closing check below restores it; a local
    // folder of "/" drops rest's leading slash to avoid "//".
    if (!rest.isEmpty() && rest != QString(kSlash)) {
        if (!local.endsWith(kSlash) && !rest.startsWith(kSlash))
            local += kSlash;
        local += local.endsWith(kSlash) && rest.startsWith(kSlash) ? rest.mid(1) : rest;
    }
    if (closing && !local.endsWith(kSlash))
        local += kSlash;
    return {LocalPath::Mapped, local, best->localFolder};
}

std::optional<QString> toWindowsPath(const QString& localPath, const PathMappings& mappings)
{
    const bool closing = localPath.endsWith(kSlash) || localPath.endsWith(QDir::separator());
    const QString clean = QDir::cleanPath(QDir(localPath).absolutePath());
    const QString canonical = realPath(clean);
    const PathMapping* best = nullptr;
    QString rest;
    for (const PathMapping& m : mappings) {
        // Each mapping is tried as written, then with links resolved on both sides; the first form
        // that holds the path settles that mapping.
        const QString canonicalFolder = QFileInfo(m.localFolder).canonicalFilePath();
        for (const auto& [path, folder] : {std::pair{clean, m.localFolder}, std::pair{canonical, canonicalFolder}}) {
            if (path.isEmpty() || folder.isEmpty())
                continue;
            // The folder must equal the path or be followed by "/", so "/mnt/k2" is not under
            // "/mnt/k"; a folder of "/" holds every path.
            const bool under = path == folder || folder == QLatin1String("/") || path.startsWith(folder + kSlash);
            if (!under)
                continue;
            if (!best || folder.size() > best->localFolder.size()) {
                best = &m;
                // "/mnt/k/a/b" under "/mnt/k" leaves "a/b", which becomes "K:\X\a\b" with the
                // prefix "K:\X".
                rest = folder == QLatin1String("/") ? path.mid(1) : path.mid(folder.size() + 1);
            }
            break;
        }
    }
    if (!best)
        return std::nullopt;
    QString out = best->windowsPrefix;
    if (!rest.isEmpty()) {
        rest.replace(kSlash, kBack);
        if (!out.endsWith(kBack))
            out += kBack;
        out += rest;
    }
    if (closing && !out.endsWith(kBack))
        out += kBack;
    return out;
}

QString msgUnmappedPath(const QString& path)
{
    return QStringLiteral("percorso %1 non mappato: aggiungere la corrispondenza in Configurazione "
                          "(\"Percorsi Windows\")")
        .arg(path);
}

} // namespace core
