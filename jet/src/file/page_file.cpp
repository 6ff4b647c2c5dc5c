#include "file/page_file.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "file/file_lock.h"
#include "file/rc4.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace jet {

using namespace journal;

namespace {

// The files this process has open, by device and inode. A process is one user of a file, as
// an Access instance is: one entry in its .ldb, one owner of its locks, one cache. Connections to
// the same file join the open one, so a read on one connection during a write on another of the
// same process does not wait for its own lock. (The table belongs to the process for the reason
// SQLite keeps its list of open inodes: what it describes is the process's.)
std::mutex registryMutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<PageFile>>& registry()
{
    static std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<PageFile>> r;
    return r;
}

constexpr std::chrono::milliseconds kLockWait = filelock::kOperationWait;
// A process that already reads and now wants to write waits less: another process doing the
// same would wait for it forever.
constexpr std::chrono::milliseconds kUpgradeWait{5000};

} // namespace

void maskHeader(std::uint8_t* page0)
{
    static const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    Rc4 rc4(key);
    rc4.apply(std::span<std::uint8_t>(page0 + fmt::kHeaderMaskStart, fmt::kHeaderMaskLength));
}

Status PageFile::open(const std::string& path, bool readWrite, std::shared_ptr<PageFile>* out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::fileNotFound(path);
        return Status::ioError(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        return Status::notADatabase(path, "not a regular file");

    std::lock_guard lock(registryMutex);
    const auto key = std::make_pair(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
    auto& reg = registry();
    if (auto it = reg.find(key); it != reg.end()) {
        if (auto existing = it->second.lock()) {
            if (readWrite && !existing->writable_) {
                if (!existing->fdWritable_) {
                    // The shared handle is read-only because the file refused writing: say why.
                    const int probe = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                    const int err = probe < 0 ? errno : EACCES;
                    if (probe >= 0)
                        ::close(probe);
                    return openFailure(path, err, true, (st.st_mode & 0222) != 0);
                }
                existing->writable_ = true;
                existing->capacity_ = kWritingCapacity;
                if (!existing->users_->joined())
                    existing->users_ = LockInfoFile::join(existing->realPath_);
            }
            *out = existing;
            return Status::ok();
        }
    }

    // Read-write whenever the file allows it, even for reading: rolling back a journal left by
    // a dead writer and the exclusive lock both need it.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool fdWritable = fd >= 0;
    const int writeError = errno;
    if (fd < 0 && !readWrite && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return openFailure(path, readWrite ? writeError : errno, readWrite, (st.st_mode & 0222) != 0);
    std::shared_ptr<PageFile> pf(new PageFile());
    pf->path_ = path;
    pf->realPath_ = resolvedPath(path);
    pf->fd_ = fd;
    pf->fdWritable_ = fdWritable;
    pf->writable_ = readWrite;
    if (readWrite)
        pf->capacity_ = kWritingCapacity;
    pf->pageCount_ = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size) / fmt::kPageSize, 0xFFFFFF));
    pf->fileKey_[0] = key.first;
    pf->fileKey_[1] = key.second;
    pf->users_ = LockInfoFile::join(pf->realPath_);
    reg[key] = pf;
    *out = std::move(pf);
    return Status::ok();
}

PageFile::~PageFile()
{
    {
        std::lock_guard lock(registryMutex);
        auto& reg = registry();
        auto it = reg.find({fileKey_[0], fileKey_[1]});
        if (it != reg.end() && it->second.expired())
            reg.erase(it);
    }
    if (commitFd_ >= 0)
        ::close(commitFd_);
    if (fd_ >= 0)
        ::close(fd_); // releases this process's locks on the file
}

// --- Locks ------------------------------------------------------------------------------------

// A lock wait that ran out: who else has the file open, where that can be known.
Status PageFile::lockTimeout(std::chrono::milliseconds limit) const
{
    std::string names;
    if (users_)
        for (const std::string& u : users_->otherUsers())
            names += (names.empty() ? "" : ", ") + u;
    const long seconds = long(limit.count() / 1000);
    return jet::lockTimeout(path_, seconds, names);
}

Status PageFile::lockDataShared()
{
    // Through the gate: a writer waiting for the readers to finish holds it.
    if (!filelock::wait(fd_, F_RDLCK, kLockGate, kLockWait))
        return lockTimeout(kLockWait);
    const bool got = filelock::wait(fd_, F_RDLCK, kLockData, kLockWait);
    filelock::release(fd_, kLockGate);
    if (!got)
        return lockTimeout(kLockWait);
    dataLocked_ = true;
    return Status::ok();
}

Status PageFile::lockExclusive(bool bounded)
{
    if (!fdWritable_)
        return Status::openedForReading();
    const auto limit = bounded ? kUpgradeWait : kLockWait;
    if (!filelock::wait(fd_, F_WRLCK, kLockWriter, limit))
        return lockTimeout(limit);
    if (!filelock::wait(fd_, F_WRLCK, kLockGate, limit)) {
        filelock::release(fd_, kLockWriter);
        return lockTimeout(limit);
    }
    // A shared lock this process holds is converted in place.
    const bool got = filelock::wait(fd_, F_WRLCK, kLockData, limit);
    filelock::release(fd_, kLockGate);
    if (!got) {
        filelock::release(fd_, kLockWriter);
        return lockTimeout(limit);
    }
    dataLocked_ = true;
    return Status::ok();
}

void PageFile::unlockExclusive()
{
    if (readDepth_ > 0)
        filelock::set(fd_, F_RDLCK, kLockData); // back to shared for the reads still open
    else {
        filelock::release(fd_, kLockData);
        dataLocked_ = false;
    }
    filelock::release(fd_, kLockWriter);
}

Status PageFile::beginRead()
{
    if (readDepth_ > 0 || writeDepth_ > 0) {
        ++readDepth_;
        return Status::ok();
    }
    for (int attempt = 0;; ++attempt) {
        Status st = lockDataShared();
        if (!st)
            return st;
        // A journal seen under the shared lock belongs to a writer that died: nobody writes now.
        if (::access(journalPath().c_str(), F_OK) != 0) {
            refresh();
            ++readDepth_;
            return Status::ok();
        }
        const JournalState j = inspectJournal(realPath_);
        using K = JournalState::Kind;
        const bool untouched = j.kind == K::None || (j.kind == K::Damaged && !j.pagesMayBeChanged);
        // Where the journal cannot be dealt with (a read-only mount), one that never protected a
        // page change, or belongs to an earlier state of the file, still leaves it readable.
        const bool readableAsIs = !fdWritable_ && (j.kind == K::Unwritten || j.kind == K::Foreign);
        if (untouched || readableAsIs) {
            // A kept journal whose write never touched a page: the file reads as it is.
            refresh();
            ++readDepth_;
            return Status::ok();
        }
        filelock::release(fd_, kLockData);
        dataLocked_ = false;
        if (j.kind == JournalState::Kind::Damaged)
            return journalRefusal(path_, j, true);
        if (attempt > 2)
            return Status::ioError("the journal of '" + path_ + "' cannot be rolled back");
        if (!fdWritable_)
            return Status::make(Status::Error::JournalNeedsWriting,
                                "Cannot read '" + path_ + "': an interrupted write left the journal '" + j.path +
                                    "', which must be rolled back before reading, and that needs write "
                                    "permission on the file and its folder.",
                                {path_, j.path});
        st = lockExclusive(false);
        if (!st)
            return st;
        st = settleJournal(true);
        unlockExclusive();
        if (!st)
            return st;
    }
}

void PageFile::endRead()
{
    if (readDepth_ <= 0)
        return;
    if (--readDepth_ == 0 && writeDepth_ == 0 && dataLocked_) {
        filelock::release(fd_, kLockData);
        dataLocked_ = false;
    }
}

Status PageFile::beginWrite()
{
    if (!writable())
        return Status::openedForReading();
    if (writeDepth_ > 0) {
        ++writeDepth_;
        return Status::ok();
    }
    Status st = lockExclusive(readDepth_ > 0);
    if (!st)
        return st;
    // The writer that left a journal is dead: we hold the exclusive lock it would hold.
    st = settleJournal(false);
    if (!st) {
        unlockExclusive();
        return st;
    }
    // The autonumber counters and free space this operation reads are the committed ones.
    refresh();
    writeDepth_ = 1;
    nestedFailed_ = false;
    originalPageCount_ = pageCount_;
    return Status::ok();
}

void PageFile::endWrite()
{
    if (writeDepth_ <= 0)
        return;
    if (--writeDepth_ > 0)
        return;
    if (!dirtyOrder_.empty())
        discard();
    nestedFailed_ = false;
    unlockExclusive();
}

// --- Coherence --------------------------------------------------------------------------------

// <file>-commit holds a random number (new when the file is made) and a counter every writer
// raises: either differing means another process committed. The database's size and change time
// are part of it too, so a Jet user's writes usually count as well.
PageFile::Generation PageFile::currentGeneration()
{
    Generation g;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        g.size = std::int64_t(st.st_size);
        g.mtimeSec = std::int64_t(st.st_mtim.tv_sec);
        g.mtimeNsec = std::int64_t(st.st_mtim.tv_nsec);
    }
    if (commitFd_ >= 0) {
        struct stat cs {};
        if (::fstat(commitFd_, &cs) != 0 || cs.st_nlink == 0) { // removed meanwhile: look again
            ::close(commitFd_);
            commitFd_ = -1;
            commitMissingAt_ = {-2, -2};
        }
    }
    // A missing <file>-commit is looked for again only once the database moved: whoever
    // creates it writes the database in the same operation.
    const std::pair<std::int64_t, std::int64_t> dbStamp{g.size, g.mtimeSec * 1000000000 + g.mtimeNsec};
    if (commitFd_ < 0 && dbStamp != commitMissingAt_) {
        openCommitFile(false);
        commitMissingAt_ = commitFd_ < 0 ? dbStamp : std::pair<std::int64_t, std::int64_t>{-2, -2};
    }
    commitNumbers(commitFd_, &g.nonce, &g.counter);
    return g;
}

void PageFile::refresh()
{
    const Generation g = currentGeneration();
    if (g == known_)
        return;
    dropCache();
    if (g.size >= 0)
        pageCount_ = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(g.size) / fmt::kPageSize, 0xFFFFFF));
    known_ = g;
}

bool PageFile::openCommitFile(bool create)
{
    if (commitFd_ >= 0 && (!create || fdWritable_))
        return true;
    if (commitFd_ >= 0)
        ::close(commitFd_);
    const int flags = (fdWritable_ ? O_RDWR : O_RDONLY) | (create && fdWritable_ ? O_CREAT : 0) | O_CLOEXEC;
    commitFd_ = ::open(commitPath().c_str(), flags, 0666);
    return commitFd_ >= 0;
}

bool PageFile::readCommit(std::uint64_t* nonce, std::uint64_t* counter)
{
    if (!openCommitFile(true))
        return false;
    commitNumbers(commitFd_, nonce, counter);
    return true;
}

bool PageFile::writeCommit(std::uint64_t nonce, std::uint64_t counter)
{
    std::uint8_t b[16];
    std::vector<std::uint8_t> v(16);
    bytes::putLe64(v, 0, nonce);
    bytes::putLe64(v, 8, counter);
    std::memcpy(b, v.data(), 16);
    return commitFd_ >= 0 && writeFully(commitFd_, b, 16, 0);
}

void PageFile::bumpGeneration()
{
    std::uint64_t nonce = 0, counter = 0;
    if (!readCommit(&nonce, &counter))
        return; // readers still see the size and change time move
    if (nonce == 0)
        nonce = randomNumber() | 1;
    writeCommit(nonce, counter + 1);
}

std::pair<std::int64_t, std::int64_t> PageFile::stamp() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return {-1, -1};
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void PageFile::dropCache()
{
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (!it->second.dirty) {
            lru_.erase(it->second.lru);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

// --- Journal ----------------------------------------------------------------------------------

Status PageFile::settleJournal(bool reading)
{
    const std::string jpath = journalPath();
    const int jfd = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0)
        return errno == ENOENT ? Status::ok() : Status::ioError(jpath + ": " + std::strerror(errno));
    JournalHeader h;
    const JournalState j = classify(jpath, jfd, fd_, commitPath(), &h);
    Status st;
    switch (j.kind) {
    case JournalState::Kind::None: break;
    case JournalState::Kind::Damaged:
        ::close(jfd);
        // Kept as it is, for a person to look at; reading goes on only where no page changed.
        return reading && !j.pagesMayBeChanged ? Status::ok() : journalRefusal(path_, j, reading);
    case JournalState::Kind::Foreign: {
        // Never applied: putting its pages back would undo a later commit.
        ::close(jfd);
        const std::string target = jpath + ".da-parte-" + timeTag();
        if (::rename(jpath.c_str(), target.c_str()) != 0)
            return Status::ioError(jpath + ": " + std::strerror(errno));
        syncDirectory(target);
        dropCache();
        return Status::ok();
    }
    case JournalState::Kind::Hot: st = rollBack(jfd, h); break;
    case JournalState::Kind::Unwritten: break;
    }
    ::close(jfd);
    if (!st)
        return st;
    if (::unlink(jpath.c_str()) != 0 && errno != ENOENT)
        return Status::ioError(jpath + ": " + std::strerror(errno));
    syncDirectory(jpath);
    bumpGeneration();
    dropCache();
    return Status::ok();
}

Status PageFile::rollBack(int jfd, const JournalHeader& h)
{
    std::vector<std::uint8_t> rec(kJournalRecord);
    for (std::uint32_t i = 0; i < h.records; ++i) {
        // Checked whole just before: a record that reads differently now stops before any write.
        if (!readFully(jfd, rec.data(), rec.size(), off_t(kJournalHeader + std::size_t(i) * kJournalRecord)))
            return Status::ioError("reading the journal of '" + path_ + "'");
        const std::uint32_t page = bytes::le32(rec, 0);
        if (bytes::le32(rec, 4) != recordChecksum(h.version, h.seed ^ page, rec.data() + 8))
            return Status::ioError("the journal of '" + path_ + "' changed during the rollback");
    }
    for (std::uint32_t i = 0; i < h.records; ++i) {
        if (!readFully(jfd, rec.data(), rec.size(), off_t(kJournalHeader + std::size_t(i) * kJournalRecord)))
            return Status::ioError("reading the journal of '" + path_ + "'");
        const std::uint32_t page = bytes::le32(rec, 0);
        if (!io_->write(fd_, rec.data() + 8, fmt::kPageSize, off_t(page) * fmt::kPageSize))
            return Status::ioError("restoring page " + std::to_string(page) + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && std::uint64_t(st.st_size) > h.oldLength && !io_->truncate(fd_, off_t(h.oldLength)))
        return Status::ioError(std::string("restoring the file's length: ") + std::strerror(errno));
    if (!io_->syncData(fd_))
        return Status::ioError(std::string("syncing the file: ") + std::strerror(errno));
    return Status::ok();
}

Status PageFile::commit()
{
    // A nested operation's changes are the outer one's: it commits them, or forgets them all.
    if (writeDepth_ > 1)
        return Status::ok();
    if (nestedFailed_) {
        discard();
        return Status::invalidArgument("A nested operation failed: nothing was written.");
    }
    if (dirtyOrder_.empty())
        return Status::ok();
    const std::string jpath = journalPath();
    // 1. The old images of the pages changed in place, and the old length, synced first; the
    // journal names the counter this write raises, so that it is never applied after a later one.
    std::vector<std::uint32_t> inPlace;
    for (const std::uint32_t number : dirtyOrder_) {
        auto it = cache_.find(number);
        if (it != cache_.end() && it->second.dirty && number < originalPageCount_)
            inPlace.push_back(number);
    }
    std::uint64_t nonce = 0, counter = 0;
    if (!readCommit(&nonce, &counter))
        return Status::ioError(commitPath() + ": " + std::strerror(errno));
    // A first write finds no nonce yet (0 in the journal: any nonce its own raise picks matches).
    JournalHeader h;
    h.version = kJournalVersion;
    h.oldLength = std::uint64_t(originalPageCount_) * fmt::kPageSize;
    h.records = std::uint32_t(inPlace.size());
    h.seed = std::uint32_t(randomNumber());
    h.pid = std::uint32_t(::getpid());
    h.nonce = nonce;
    h.stamp = counter + 1;
    h.newPages = pageCount_;
    std::vector<std::uint8_t> journal(kJournalHeader + inPlace.size() * kJournalRecord, 0);
    for (std::size_t i = 0; i < inPlace.size(); ++i) {
        const std::size_t rec = kJournalHeader + i * kJournalRecord;
        bytes::putLe32(journal, rec, inPlace[i]);
        std::uint8_t* image = journal.data() + rec + 8;
        if (!io_->read(fd_, image, fmt::kPageSize, off_t(inPlace[i]) * fmt::kPageSize))
            return Status::ioError("reading page " + std::to_string(inPlace[i]));
        bytes::putLe32(journal, rec + 4, recordChecksum(h.version, h.seed ^ inPlace[i], image));
    }
    const int jfd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (jfd < 0)
        return Status::ioError(jpath + ": " + std::strerror(errno));
    // The records first, synced, then the header, synced: a header on disk implies its records on
    // disk, whatever a power cut keeps of writes not yet synced. A journal without a header (a
    // writer that died, or a power cut, before it was synced) never protected a page change.
    std::uint8_t header[kJournalHeader];
    encodeHeader(h, header);
    const bool journaled = (inPlace.empty() || (writeFully(jfd, journal.data() + kJournalHeader,
                                                           journal.size() - kJournalHeader, off_t(kJournalHeader)) &&
                                                ::fdatasync(jfd) == 0)) &&
                           writeFully(jfd, header, kJournalHeader, 0) && ::fdatasync(jfd) == 0;
    const int journalErr = errno;
    ::close(jfd);
    if (!journaled || !syncDirectory(jpath)) {
        const int err = journaled ? errno : journalErr;
        ::unlink(jpath.c_str());
        return Status::ioError(jpath + ": " + std::strerror(err));
    }
    // Other processes drop what they cached, whatever happens next.
    if (nonce == 0)
        nonce = randomNumber() | 1;
    writeCommit(nonce, h.stamp);

    // 2. The pages: the new ones at the end, then the ones that point at them; synced.
    Status failed;
    for (const bool appendedPass : {true, false}) {
        for (const std::uint32_t number : dirtyOrder_) {
            if (!failed.isOk())
                break;
            auto it = cache_.find(number);
            if (it == cache_.end() || !it->second.dirty || it->second.appended != appendedPass)
                continue;
            const PageData disk = encodeForDisk(number, *it->second.data);
            if (!io_->write(fd_, disk.data(), disk.size(), off_t(number) * fmt::kPageSize))
                failed = Status::ioError("writing page " + std::to_string(number) + ": " + std::strerror(errno));
        }
    }
    if (failed.isOk() && !io_->syncData(fd_))
        failed = Status::ioError(std::string("syncing the file: ") + std::strerror(errno));
    if (!failed.isOk()) {
        // Put the file back from the journal now; if even that fails the journal stays, and the
        // next operation of any process finishes the job.
        discard();
        dropCache();
        settleJournal(false);
        refresh();
        return failed;
    }

    // 3. The database holds the new pages: the write is done. The journal goes; if that fails
    // the counter moves past its stamp (synced), so that nobody ever applies it.
    Status outcome;
    const bool removed = ::unlink(jpath.c_str()) == 0;
    if (!removed || !syncDirectory(jpath)) {
        const std::string err = std::strerror(errno);
        const bool disowned = writeCommit(nonce, h.stamp + 1) && ::fdatasync(commitFd_) == 0;
        // Removed but its folder not synced: a power cut could bring the journal back.
        const std::string what = removed ? "syncing the folder of the journal '" + jpath +
                                               "' failed after the journal was deleted (" + err + ")"
                                         : "the journal '" + jpath + "' could not be deleted (" + err + ")";
        outcome = Status::writtenBut(
            disowned ? Status::Error::JournalSetAsideAfter : Status::Error::JournalLeftBehind,
            what + ". " +
                (disowned  ? "It will not be applied: the next access sets it aside. "
                 : removed ? "If it is there again after a power cut, run 'jetdb journal --set-aside' on the "
                             "database before using it. "
                           : "Run 'jetdb journal --set-aside' on the database before using it again. ") +
                "Check the disk or the network; do not repeat the operation.",
            {jpath, err, removed ? "folder" : ""});
    }
    for (const std::uint32_t number : dirtyOrder_) {
        auto it = cache_.find(number);
        if (it != cache_.end()) {
            it->second.dirty = false;
            it->second.appended = false;
        }
    }
    dirtyOrder_.clear();
    known_ = currentGeneration();
    originalPageCount_ = pageCount_;
    evict();
    return outcome;
}

void PageFile::discard()
{
    if (writeDepth_ > 1)
        nestedFailed_ = true;
    for (const std::uint32_t number : dirtyOrder_) {
        auto it = cache_.find(number);
        if (it != cache_.end()) {
            lru_.erase(it->second.lru);
            cache_.erase(it);
        }
    }
    dirtyOrder_.clear();
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        pageCount_ = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size) / fmt::kPageSize, 0xFFFFFF));
}

// --- Cache ------------------------------------------------------------------------------------

void PageFile::evict()
{
    // Drop least recently used clean pages; dirty pages stay until written.
    auto it = lru_.end();
    while (cache_.size() > capacity_ && it != lru_.begin()) {
        --it;
        auto ce = cache_.find(*it);
        if (ce != cache_.end() && !ce->second.dirty) {
            auto victim = it;
            ++it;
            // A page nobody holds any more is read into again (a scan walks many pages).
            if (ce->second.data.use_count() == 1 && ce->second.data->size() == fmt::kPageSize &&
                spare_.size() < kReadAhead)
                spare_.push_back(std::move(ce->second.data));
            cache_.erase(ce);
            lru_.erase(victim);
        }
    }
}

PagePtr PageFile::load(std::uint32_t number)
{
    if (number >= pageCount_)
        throwCorrupt("page " + std::to_string(number) + " beyond the end of the file (" + std::to_string(pageCount_) +
                     " pages)");
    // Read ahead: the following pages not yet cached come in the same call (scans go forward).
    // Page 0 comes alone: the encoding key for the others is read from it.
    std::uint32_t count = 1;
    while (number != 0 && count < kReadAhead && number + count < pageCount_ && !cache_.count(number + count))
        ++count;
    std::shared_ptr<PageData> pages[kReadAhead];
    struct iovec iov[kReadAhead];
    for (std::uint32_t k = 0; k < count; ++k) {
        if (!spare_.empty()) {
            pages[k] = std::move(spare_.back());
            spare_.pop_back();
        } else {
            pages[k] = std::make_shared<PageData>(fmt::kPageSize);
        }
        iov[k].iov_base = pages[k]->data();
        iov[k].iov_len = fmt::kPageSize;
    }
    if (!io_->readPages(fd_, iov, int(count), off_t(number) * fmt::kPageSize))
        throwStatus(Status::ioError("reading page " + std::to_string(number)));
    PagePtr first;
    for (std::uint32_t k = count; k-- > 0;) {
        const std::uint32_t n = number + k;
        auto& data = pages[k];
        if (n == 0)
            maskHeader(data->data());
        else if (encodingKey_ != 0)
            rc4Page(encodingKey_, n, *data);
        lru_.push_front(n);
        cache_[n] = Entry{data, false, false, lru_.begin()};
        if (k == 0)
            first = data;
    }
    evict();
    return first;
}

void PageFile::setEncodingKey(std::uint32_t key)
{
    if (key == encodingKey_)
        return;
    encodingKey_ = key;
    // Pages decoded under the old key are wrong now (page 0 is never encoded).
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->first != 0 && !it->second.dirty) {
            lru_.erase(it->second.lru);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

PagePtr PageFile::read(std::uint32_t number)
{
    auto it = cache_.find(number);
    if (it != cache_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        return it->second.data;
    }
    return load(number);
}

void PageFile::limitOperation()
{
    if (dirtyOrder_.size() >= kMaxOperationPages)
        throwStatus(Status::make(Status::Error::TooBig,
                                 "The operation would change more than " + std::to_string(kMaxOperationPages) +
                                     " pages of the database (" + std::to_string(kMaxOperationPages / 256) +
                                     " MB): it was not carried out."));
}

std::shared_ptr<PageData> PageFile::modify(std::uint32_t number)
{
    if (!writable())
        throwStatus(Status::openedForReading());
    if (writeDepth_ == 0)
        throwStatus(Status::invalidArgument("write outside an operation"));
    PagePtr current = read(number);
    auto it = cache_.find(number);
    if (it == cache_.end()) {
        // Evicted at once (the cache is full of dirty pages): keep it again.
        lru_.push_front(number);
        it =
            cache_.emplace(number, Entry{std::const_pointer_cast<PageData>(current), false, false, lru_.begin()}).first;
    }
    current.reset();
    Entry& e = it->second;
    if (!e.dirty) {
        limitOperation();
        e.dirty = true;
        dirtyOrder_.push_back(number);
    }
    // Readers holding the old snapshot keep it; the cache gets its own copy.
    if (e.data.use_count() > 1)
        e.data = std::make_shared<PageData>(*e.data);
    return e.data;
}

std::uint32_t PageFile::append(std::shared_ptr<PageData>* page)
{
    if (!writable())
        throwStatus(Status::openedForReading());
    if (writeDepth_ == 0)
        throwStatus(Status::invalidArgument("write outside an operation"));
    if (pageCount_ >= 0xFFFFFF)
        throwStatus(Status::make(Status::Error::TooBig, "The database has reached its maximum size."));
    limitOperation();
    const std::uint32_t number = pageCount_++;
    auto data = std::make_shared<PageData>(fmt::kPageSize, 0);
    lru_.push_front(number);
    cache_[number] = Entry{data, true, true, lru_.begin()};
    dirtyOrder_.push_back(number);
    if (page)
        *page = data;
    return number;
}

PageData PageFile::encodeForDisk(std::uint32_t number, const PageData& decoded) const
{
    PageData out = decoded;
    if (number == 0)
        maskHeader(out.data());
    else if (encodingKey_ != 0)
        rc4Page(encodingKey_, number, out);
    return out;
}

} // namespace jet
