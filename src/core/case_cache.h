#pragma once
// Names stored in another letter case than on disk, found for many files of the same folders (a
// run over an archive's documents): each folder is listed once and its listing kept, where
// resolveCase lists it again for every file. The result is resolveCase's: the stored name when
// it exists, else the one entry that differs from it only by case, else the stored name.
#include <QHash>
#include <QString>
#include <QStringList>

#include <list>

namespace core {

class CaseCache {
public:
    // At most about `maxNames` entries are kept; the folders used longest ago go first.
    explicit CaseCache(qsizetype maxNames = 200000);

    // `relative` ("00000002/DOC1.TIF", or with "\") under the local folder `base`. With
    // `recheck`, each folder's listing is read again first when the folder changed since (the
    // name found could not be opened: it may have gone).
    QString resolve(const QString& base, const QString& relative, bool recheck = false);

    // How many times a folder was listed (tests, benchmarks).
    int listings() const { return listings_; }
    void clear();

private:
    struct Listing {
        QHash<QString, QStringList> byFolded; // case-folded name -> the entries of that name
        qint64 changed = -1;                  // the folder's change time when listed; -1 no folder
        qint64 listedAt = 0;                  // when it was listed (same clock, nanoseconds)
        qsizetype names = 0;
        std::list<QString>::iterator age;
    };

    QString findEntry(const QString& folder, const QString& name, bool recheck);
    bool stale(const QString& folder, const Listing& l) const;
    Listing& listing(const QString& folder);
    void read(const QString& folder, Listing& into);
    void trim(const QString& keep);

    QHash<QString, Listing> folders_;
    std::list<QString> order_; // most recently used first
    qsizetype names_ = 0;
    qsizetype maxNames_;
    int listings_ = 0;
};

} // namespace core
