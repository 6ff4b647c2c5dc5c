/*
 * Positional read and write helpers that loop until every requested byte is moved, retrying calls
 * a signal interrupts. A vectored page read tries one system call and falls back to the
 * page-by-page loop. Directory helpers make directory entries durable and resolve paths. FileIO's
 * virtual methods only forward to the plain functions, and systemFileIO hands every caller one
 * shared default instance.
 */
#include "file/file_io.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace jet {

// Loops because pread may return fewer bytes than asked. A return of 0 (end of file before n
// bytes) counts as failure, so reading past the end gives false rather than a partly filled
// buffer.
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
    // Each iovec is taken to cover one 4096-byte page, so a count of 3 expects exactly 12288
    // bytes.
    const std::size_t want = std::size_t(count) * 4096;
    ssize_t got;
    do
        got = ::preadv(fd, iov, count, at);
    while (got < 0 && errno == EINTR);
    if (got == ssize_t(want))
        return true;
    // Any short result or error is retried page by page, with page k at at + k*4096. The first
    // page that cannot be read whole decides the result and leaves errno set.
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
        // A zero-byte write is treated as failure so the loop cannot spin forever.
        if (put <= 0)
            return false;
        buf += put;
        n -= std::size_t(put);
        at += put;
    }
    return true;
}

// For example, "db.mdb" gives ".", "/db.mdb" gives "/", and "/a/b/db.mdb" gives "/a/b".
std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool syncDirectory(const std::string& path)
{
    const int dfd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    const int rc = ::fsync(dfd);
    ::close(dfd);
    return rc == 0 || errno == EINVAL; // some file systems cannot sync a directory
}

std::string resolvedPath(const std::string& path)
{
    // With a null buffer, realpath allocates its result with malloc, hence the free after copying.
    // If resolving fails, for instance when the file does not exist yet, the path comes back
    // unchanged.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool FileIO::read(int fd, std::uint8_t* buf, std::size_t n, off_t at) { return readFully(fd, buf, n, at); }
bool FileIO::readPages(int fd, struct iovec* iov, int count, off_t at) { return jet::readPages(fd, iov, count, at); }
bool FileIO::write(int fd, const std::uint8_t* buf, std::size_t n, off_t at) { return writeFully(fd, buf, n, at); }
bool FileIO::syncData(int fd) { return ::fdatasync(fd) == 0; }
bool FileIO::truncate(int fd, off_t length) { return ::ftruncate(fd, length) == 0; }

std::shared_ptr<FileIO> systemFileIO()
{
    // A function-local static is built once, thread-safely under C++ rules, and every caller
    // shares that instance.
    static const std::shared_ptr<FileIO> io = std::make_shared<FileIO>();
    return io;
}

} // namespace jet
