#include "core/case_cache.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

namespace core {

namespace {

const QChar kSlash = QLatin1Char('/');

qint64 changeTime(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

qint64 clockNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A folder changed this close before it was listed may change again within the same tick of
// its time stamp: its listing cannot be trusted to show what is missing from it.
constexpr qint64 kRacyNs = 2000000000;

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(kSlash) ? folder + name : folder + kSlash + name;
}

} // namespace

CaseCache::CaseCache(qsizetype maxNames) : maxNames_(maxNames) {}

void CaseCache::clear()
{
    folders_.clear();
    order_.clear();
    names_ = 0;
}

void CaseCache::read(const QString& folder, Listing& into)
{
    names_ -= into.names;
    into.byFolded.clear();
    into.names = 0;
    into.changed = -1;
    into.listedAt = clockNow();
    ++listings_;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) == 0)
        into.changed = changeTime(st);
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const QString name = QFile::decodeName(n);
        into.byFolded[name.toCaseFolded()].append(name);
        ++into.names;
    }
    ::closedir(dir);
    names_ += into.names;
}

CaseCache::Listing& CaseCache::listing(const QString& folder)
{
    auto it = folders_.find(folder);
    if (it != folders_.end()) {
        order_.splice(order_.begin(), order_, it->age);
        return *it;
    }
    order_.push_front(folder);
    it = folders_.insert(folder, Listing{});
    it->age = order_.begin();
    read(folder, *it);
    trim(folder);
    return folders_[folder];
}

void CaseCache::trim(const QString& keep)
{
    while (names_ > maxNames_ && order_.size() > 1) {
        const QString oldest = order_.back();
        if (oldest == keep)
            break;
        order_.pop_back();
        names_ -= folders_.value(oldest).names;
        folders_.remove(oldest);
    }
}

bool CaseCache::stale(const QString& folder, const Listing& l) const
{
    struct stat st {};
    const qint64 now = ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? changeTime(st) : -1;
    return now != l.changed || (now >= 0 && l.listedAt - now <= kRacyNs);
}

QString CaseCache::findEntry(const QString& folder, const QString& name, bool recheck)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return name;
    const QString key = name.toCaseFolded();
    if (recheck && stale(folder, listing(folder))) {
        read(folder, listing(folder));
        trim(folder);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const Listing& l = listing(folder);
        const QStringList candidates = l.byFolded.value(key);
        if (candidates.contains(name))
            return name;
        QString found;
        int matches = 0;
        for (const QString& c : candidates) {
            if (c.compare(name, Qt::CaseInsensitive) == 0) {
                found = c;
                ++matches;
            }
        }
        if (matches == 1)
            return found;
        if (matches > 1)
            return name; // two candidates: none is the one
        // Not there when listed: listed again only when the folder has changed since (a live
        // archive gains documents while the run reads it), or changed so shortly before the
        // listing that a later change may carry the same time stamp.
        if (pass > 0 || !stale(folder, l))
            break;
        read(folder, listing(folder));
        trim(folder);
    }
    return name;
}

QString CaseCache::resolve(const QString& base, const QString& relative, bool recheck)
{
    QString current = base;
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), kSlash);
    const bool closing = rel.endsWith(kSlash);
    const QStringList parts = rel.split(kSlash, Qt::SkipEmptyParts);
    for (const QString& part : parts)
        current = joined(current, findEntry(current, part, recheck));
    if (closing && !current.endsWith(kSlash))
        current += kSlash;
    return current;
}

} // namespace core
