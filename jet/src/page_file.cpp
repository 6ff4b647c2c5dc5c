#include "page_file.h"

#include "byte_codec.h"
#include "error.h"
#include "file_lock.h"
#include "format.h"
#include "rc4.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace jet {

namespace {

std::mutex registryMutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<PageFile>>& registry()
{
    static std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<PageFile>> r;
    return r;
}

bool readFully(int fd, std::uint8_t* buf, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buf += got;
        n -= std::size_t(got);
        at += got;
    }
    return true;
}

// One call for several consecutive pages; falls back to page-by-page reads on a short read.
bool readPages(int fd, struct iovec* iov, int count, off_t at)
{
    const std::size_t want = std::size_t(count) * 4096;
    ssize_t got;
    do
        got = ::preadv(fd, iov, count, at);
    while (got < 0 && errno == EINTR);
    if (got == ssize_t(want))
        return true;
    for (int k = 0; k < count; ++k)
        if (!readFully(fd, static_cast<std::uint8_t*>(iov[k].iov_base), iov[k].iov_len, at + off_t(k) * 4096))
            return false;
    return true;
}

bool writeFully(int fd, const std::uint8_t* buf, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, buf, n, at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        buf += put;
        n -= std::size_t(put);
        at += put;
    }
    return true;
}

PageWriteGate& writeGate()
{
    static PageWriteGate gate;
    return gate;
}

constexpr std::chrono::milliseconds kLockWait = filelock::kOperationWait;
// A process that already reads and now wants to write waits less: another process doing the
// same would wait for it forever.
constexpr std::chrono::milliseconds kUpgradeWait{5000};

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

bool syncDirectory(const std::string& path)
{
    const int dfd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    const int rc = ::fsync(dfd);
    ::close(dfd);
    return rc == 0 || errno == EINVAL;  // some file systems cannot sync a directory
}

namespace {

// Journal layout (little-endian): a 64-byte header, then one record per page changed in place.
constexpr char kJournalMagic[8] = {'K', 'V', 'J', 'E', 'T', 'J', 'N', 'L'};
constexpr std::uint32_t kJournalVersion = 1;
constexpr std::size_t kJournalHeader = 64;
constexpr std::size_t kJournalRecord = 8 + 4096;  // page number, checksum, old image

// FNV-1a, seeded: a record left over from an earlier journal does not pass for one of this one.
std::uint32_t checksum(std::uint32_t seed, const std::uint8_t* data, std::size_t n)
{
    std::uint32_t h = 2166136261u ^ seed;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

std::uint64_t randomNumber()
{
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(m);
    return gen();
}

} // namespace

void setPageWriteGate(PageWriteGate gate) { writeGate() = std::move(gate); }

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
        return Status::notADatabase(path, "non è un file");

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
                    existing->users_ = LockInfoFile::join(path);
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
    pf->fd_ = fd;
    pf->fdWritable_ = fdWritable;
    pf->writable_ = readWrite;
    if (readWrite)
        pf->capacity_ = kWritingCapacity;
    pf->pageCount_ = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size) / fmt::kPageSize, 0xFFFFFF));
    pf->fileKey_[0] = key.first;
    pf->fileKey_[1] = key.second;
    pf->users_ = LockInfoFile::join(path);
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
        ::close(fd_);  // releases this process's locks on the file
}

// --- Locks ------------------------------------------------------------------------------------

Status PageFile::lockDataShared()
{
    // Through the gate: a writer waiting for the readers to finish holds it.
    if (!filelock::wait(fd_, F_RDLCK, kLockGate, kLockWait))
        return Status::inUse(path_);
    const bool got = filelock::wait(fd_, F_RDLCK, kLockData, kLockWait);
    filelock::release(fd_, kLockGate);
    if (!got)
        return Status::inUse(path_);
    dataLocked_ = true;
    return Status::ok();
}

Status PageFile::lockExclusive(bool bounded)
{
    if (!fdWritable_)
        return Status::invalidArgument("Il database è aperto in sola lettura.");
    const auto limit = bounded ? kUpgradeWait : kLockWait;
    if (!filelock::wait(fd_, F_WRLCK, kLockWriter, limit))
        return Status::inUse(path_);
    if (!filelock::wait(fd_, F_WRLCK, kLockGate, limit)) {
        filelock::release(fd_, kLockWriter);
        return Status::inUse(path_);
    }
    // A shared lock this process holds is converted in place.
    const bool got = filelock::wait(fd_, F_WRLCK, kLockData, limit);
    filelock::release(fd_, kLockGate);
    if (!got) {
        filelock::release(fd_, kLockWriter);
        return Status::inUse(path_);
    }
    dataLocked_ = true;
    return Status::ok();
}

void PageFile::unlockExclusive()
{
    if (readDepth_ > 0)
        filelock::set(fd_, F_RDLCK, kLockData);  // back to shared for the reads still open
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
        filelock::release(fd_, kLockData);
        dataLocked_ = false;
        if (attempt > 2)
            return Status::ioError("il giornale di '" + path_ + "' non si può annullare");
        if (!fdWritable_)
            return Status::inUse(path_ + "' (una scrittura interrotta va annullata, serve il permesso di scrittura)");
        st = lockExclusive(false);
        if (!st)
            return st;
        st = recoverJournal();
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
        return Status::invalidArgument("Il database è aperto in sola lettura.");
    if (writeDepth_ > 0) {
        ++writeDepth_;
        return Status::ok();
    }
    Status st = lockExclusive(readDepth_ > 0);
    if (!st)
        return st;
    // The writer that left a journal is dead: we hold the exclusive lock it would hold.
    st = recoverJournal();
    if (!st) {
        unlockExclusive();
        return st;
    }
    // The autonumber counters and free space this operation reads are the committed ones.
    refresh();
    writeDepth_ = 1;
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
        if (::fstat(commitFd_, &cs) != 0 || cs.st_nlink == 0) {  // removed meanwhile: look again
            ::close(commitFd_);
            commitFd_ = -1;
        }
    }
    if (commitFd_ < 0)
        commitFd_ = ::open(commitPath().c_str(), (fdWritable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    std::uint8_t b[16];
    if (commitFd_ >= 0 && ::pread(commitFd_, b, 16, 0) == 16) {
        g.nonce = bytes::le64(b, 0);
        g.counter = bytes::le64(b, 8);
    }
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

void PageFile::bumpGeneration()
{
    if (commitFd_ < 0 || !fdWritable_) {
        if (commitFd_ >= 0)
            ::close(commitFd_);
        commitFd_ = ::open(commitPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (commitFd_ < 0)
        return;  // readers still see the size and change time move
    std::uint8_t b[16] = {};
    std::uint64_t nonce = 0, counter = 0;
    if (::pread(commitFd_, b, 16, 0) == 16) {
        nonce = bytes::le64(b, 0);
        counter = bytes::le64(b, 8);
    }
    if (nonce == 0)
        nonce = randomNumber() | 1;
    bytes::putLe64(b, 0, nonce);
    bytes::putLe64(b, 8, counter + 1);
    writeFully(commitFd_, b, 16, 0);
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

Status PageFile::recoverJournal()
{
    const std::string jpath = journalPath();
    const int jfd = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0)
        return errno == ENOENT ? Status::ok() : Status::ioError(jpath + ": " + std::strerror(errno));
    std::uint8_t h[kJournalHeader];
    bool valid = readFully(jfd, h, kJournalHeader, 0) && std::memcmp(h, kJournalMagic, 8) == 0 &&
                 bytes::le32(h, 8) == kJournalVersion && bytes::le32(h, 12) == fmt::kPageSize &&
                 bytes::le32(h, 60) == checksum(0, h, 60);
    // A header that did not reach the disk whole means the journal was never synced, and no
    // page of the database was touched: there is nothing to put back.
    if (valid) {
        const std::uint64_t length = bytes::le64(h, 16);
        const std::uint32_t records = bytes::le32(h, 24);
        const std::uint32_t seed = bytes::le32(h, 28);
        std::vector<std::uint8_t> rec(kJournalRecord);
        for (std::uint32_t i = 0; i < records; ++i) {
            if (!readFully(jfd, rec.data(), rec.size(), off_t(kJournalHeader + std::size_t(i) * kJournalRecord)))
                break;
            const std::uint32_t page = bytes::le32(rec, 0);
            if (bytes::le32(rec, 4) != checksum(seed ^ page, rec.data() + 8, fmt::kPageSize))
                break;  // not synced: the writer had not started on the database
            if (!writeFully(fd_, rec.data() + 8, fmt::kPageSize, off_t(page) * fmt::kPageSize)) {
                ::close(jfd);
                return Status::ioError("ripristino della pagina " + std::to_string(page) + ": " +
                                       std::strerror(errno));
            }
        }
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && std::uint64_t(st.st_size) > length && ::ftruncate(fd_, off_t(length)) != 0) {
            ::close(jfd);
            return Status::ioError(std::string("ripristino della lunghezza del file: ") + std::strerror(errno));
        }
        if (::fdatasync(fd_) != 0) {
            ::close(jfd);
            return Status::ioError(std::string("sincronizzazione del file: ") + std::strerror(errno));
        }
    }
    ::close(jfd);
    if (::unlink(jpath.c_str()) != 0 && errno != ENOENT)
        return Status::ioError(jpath + ": " + std::strerror(errno));
    syncDirectory(jpath);
    bumpGeneration();
    dropCache();
    return Status::ok();
}

Status PageFile::commit()
{
    if (dirtyOrder_.empty())
        return Status::ok();
    const std::string jpath = journalPath();
    // 1. The old images of the pages changed in place, and the old length, synced first.
    std::vector<std::uint32_t> inPlace;
    for (const std::uint32_t number : dirtyOrder_) {
        auto it = cache_.find(number);
        if (it != cache_.end() && it->second.dirty && number < originalPageCount_)
            inPlace.push_back(number);
    }
    std::vector<std::uint8_t> journal(kJournalHeader + inPlace.size() * kJournalRecord, 0);
    const std::uint32_t seed = std::uint32_t(randomNumber());
    std::memcpy(journal.data(), kJournalMagic, 8);
    bytes::putLe32(journal, 8, kJournalVersion);
    bytes::putLe32(journal, 12, fmt::kPageSize);
    bytes::putLe64(journal, 16, std::uint64_t(originalPageCount_) * fmt::kPageSize);
    bytes::putLe32(journal, 24, std::uint32_t(inPlace.size()));
    bytes::putLe32(journal, 28, seed);
    bytes::putLe32(journal, 32, std::uint32_t(::getpid()));
    bytes::putLe32(journal, 60, checksum(0, journal.data(), 60));
    for (std::size_t i = 0; i < inPlace.size(); ++i) {
        const std::size_t rec = kJournalHeader + i * kJournalRecord;
        bytes::putLe32(journal, rec, inPlace[i]);
        std::uint8_t* image = journal.data() + rec + 8;
        if (!readFully(fd_, image, fmt::kPageSize, off_t(inPlace[i]) * fmt::kPageSize))
            return Status::ioError("lettura della pagina " + std::to_string(inPlace[i]));
        bytes::putLe32(journal, rec + 4, checksum(seed ^ inPlace[i], image, fmt::kPageSize));
    }
    const int jfd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (jfd < 0)
        return Status::ioError(jpath + ": " + std::strerror(errno));
    const bool journaled = writeFully(jfd, journal.data(), journal.size(), 0) && ::fdatasync(jfd) == 0;
    ::close(jfd);
    if (!journaled || !syncDirectory(jpath)) {
        const int err = errno;
        ::unlink(jpath.c_str());
        return Status::ioError(jpath + ": " + std::strerror(err));
    }
    // Other processes drop what they cached, whatever happens next.
    bumpGeneration();

    // 2. The pages: the new ones at the end, then the ones that point at them; synced.
    Status failed;
    for (const bool appendedPass : {true, false}) {
        for (const std::uint32_t number : dirtyOrder_) {
            if (!failed.isOk())
                break;
            auto it = cache_.find(number);
            if (it == cache_.end() || !it->second.dirty || it->second.appended != appendedPass)
                continue;
            if (writeGate() && !writeGate()(number)) {
                failed = Status::ioError("scrittura della pagina " + std::to_string(number) + " interrotta");
                break;
            }
            const PageData disk = encodeForDisk(number, *it->second.data);
            if (!writeFully(fd_, disk.data(), disk.size(), off_t(number) * fmt::kPageSize))
                failed = Status::ioError("scrittura della pagina " + std::to_string(number) + ": " +
                                         std::strerror(errno));
        }
    }
    if (failed.isOk() && ::fdatasync(fd_) != 0)
        failed = Status::ioError(std::string("sincronizzazione del file: ") + std::strerror(errno));
    if (!failed.isOk()) {
        // Put the file back from the journal now; if even that fails the journal stays, and the
        // next operation of any process finishes the job.
        discard();
        dropCache();
        recoverJournal();
        refresh();
        return failed;
    }

    // 3. The journal goes: this is the moment the operation counts as done.
    if (::unlink(jpath.c_str()) != 0 || !syncDirectory(jpath)) {
        const Status st = Status::ioError(jpath + ": " + std::strerror(errno));
        discard();
        dropCache();
        return st;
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
    return Status::ok();
}

void PageFile::discard()
{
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
            cache_.erase(ce);
            lru_.erase(victim);
        }
    }
}

PagePtr PageFile::load(std::uint32_t number)
{
    if (number >= pageCount_)
        throwCorrupt("pagina " + std::to_string(number) + " oltre la fine del file (" + std::to_string(pageCount_) +
                     " pagine)");
    // Read ahead: the following pages not yet cached come in the same call (scans go forward).
    // Page 0 comes alone: the encoding key for the others is read from it.
    std::uint32_t count = 1;
    while (number != 0 && count < kReadAhead && number + count < pageCount_ && !cache_.count(number + count))
        ++count;
    std::shared_ptr<PageData> pages[kReadAhead];
    struct iovec iov[kReadAhead];
    for (std::uint32_t k = 0; k < count; ++k) {
        pages[k] = std::make_shared<PageData>(fmt::kPageSize);
        iov[k].iov_base = pages[k]->data();
        iov[k].iov_len = fmt::kPageSize;
    }
    if (!readPages(fd_, iov, int(count), off_t(number) * fmt::kPageSize))
        throwStatus(Status::ioError("lettura della pagina " + std::to_string(number)));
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
        throwStatus(Status::unsupported("L'operazione cambierebbe più di " + std::to_string(kMaxOperationPages) +
                                        " pagine del database (" + std::to_string(kMaxOperationPages / 256) +
                                        " MB): non è stata eseguita."));
}

std::shared_ptr<PageData> PageFile::modify(std::uint32_t number)
{
    if (!writable())
        throwStatus(Status::invalidArgument("Il database è aperto in sola lettura."));
    if (writeDepth_ == 0)
        throwStatus(Status::invalidArgument("scrittura fuori da un'operazione"));
    PagePtr current = read(number);
    auto it = cache_.find(number);
    if (it == cache_.end()) {
        // Evicted at once (the cache is full of dirty pages): keep it again.
        lru_.push_front(number);
        it = cache_.emplace(number, Entry{std::const_pointer_cast<PageData>(current), false, false, lru_.begin()})
                 .first;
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
        throwStatus(Status::invalidArgument("Il database è aperto in sola lettura."));
    if (writeDepth_ == 0)
        throwStatus(Status::invalidArgument("scrittura fuori da un'operazione"));
    if (pageCount_ >= 0xFFFFFF)
        throwStatus(Status::unsupported("Il database ha raggiunto la dimensione massima."));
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
