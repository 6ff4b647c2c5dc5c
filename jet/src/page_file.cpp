#include "page_file.h"

#include "error.h"
#include "format.h"
#include "rc4.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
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
                const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0)
                    return openFailure(path, errno, true, (st.st_mode & 0222) != 0);
                if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
                    ::close(fd);
                    return Status::inUse(path);
                }
                ::close(existing->fd_);
                existing->fd_ = fd;
                existing->writable_ = true;
                existing->capacity_ = kWritingCapacity;
            }
            *out = existing;
            return Status::ok();
        }
    }

    const int fd = ::open(path.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return openFailure(path, errno, readWrite, (st.st_mode & 0222) != 0);
    // Shared lock: an exclusive holder elsewhere keeps us out, other shared users do not.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return Status::inUse(path);
    }
    std::shared_ptr<PageFile> pf(new PageFile());
    pf->path_ = path;
    pf->fd_ = fd;
    pf->writable_ = readWrite;
    if (readWrite)
        pf->capacity_ = kWritingCapacity;
    pf->pageCount_ = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size) / fmt::kPageSize, 0xFFFFFF));
    pf->fileKey_[0] = key.first;
    pf->fileKey_[1] = key.second;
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
    if (fd_ >= 0)
        ::close(fd_);
}

void PageFile::touch(std::uint32_t number)
{
    auto& e = cache_[number];
    lru_.splice(lru_.begin(), lru_, e.lru);
}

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

std::shared_ptr<PageData> PageFile::modify(std::uint32_t number)
{
    if (!writable())
        throwStatus(Status::invalidArgument("Il database è aperto in sola lettura."));
    read(number);
    auto& e = cache_.at(number);
    // Readers holding the old snapshot keep it; the cache gets its own copy.
    if (e.data.use_count() > 1)
        e.data = std::make_shared<PageData>(*e.data);
    if (!e.dirty) {
        e.dirty = true;
        dirtyOrder_.push_back(number);
    }
    return e.data;
}

std::uint32_t PageFile::append(std::shared_ptr<PageData>* page)
{
    if (!writable())
        throwStatus(Status::invalidArgument("Il database è aperto in sola lettura."));
    if (pageCount_ >= 0xFFFFFF)
        throwStatus(Status::unsupported("Il database ha raggiunto la dimensione massima."));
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

Status PageFile::flush()
{
    // Two passes: the new pages, then the pages that may point at them.
    for (const bool appendedPass : {true, false}) {
        for (const std::uint32_t number : dirtyOrder_) {
            auto it = cache_.find(number);
            if (it == cache_.end() || !it->second.dirty || it->second.appended != appendedPass)
                continue;
            if (writeGate() && !writeGate()(number))
                return Status::ioError("scrittura della pagina " + std::to_string(number) + " interrotta");
            const PageData disk = encodeForDisk(number, *it->second.data);
            if (!writeFully(fd_, disk.data(), disk.size(), off_t(number) * fmt::kPageSize))
                return Status::ioError("scrittura della pagina " + std::to_string(number) + ": " +
                                       std::strerror(errno));
            it->second.dirty = false;
            it->second.appended = false;
        }
    }
    dirtyOrder_.clear();
    if (fd_ >= 0 && writable_ && ::fdatasync(fd_) != 0)
        return Status::ioError(std::string("sincronizzazione del file: ") + std::strerror(errno));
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

} // namespace jet
