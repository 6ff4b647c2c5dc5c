#include "platform/staged_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<unsigned> g_counter{0};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Asked once: the same for every file the process stages.
const QString& processTag()
{
    static const QString tag = QString::number(QCoreApplication::applicationPid());
    return tag;
}

// A hidden name without the target's extension: neither the transfer's listing nor the FTP
// client's "*.tif" pattern picks up a file still being written.
QString temporaryName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return QLatin1Char('.') + (dot < 0 ? name : name.left(dot)) + QLatin1Char('.') + processTag() + QLatin1Char('-') +
           QString::number(g_counter.fetch_add(1)) + QStringLiteral(".tmp");
}

} // namespace

StagingFolder::StagingFolder(QString path) : path_(std::move(path))
{
    fd_ = ::open(native(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

StagingFolder::~StagingFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString StagingFolder::filePath(const QString& name) const
{
    return path_.endsWith(QLatin1Char('/')) ? path_ + name : path_ + QLatin1Char('/') + name;
}

int StagingFolder::sync() const
{
    if (fd_ < 0)
        return EBADF;
#ifdef __linux__
    if (::syncfs(fd_) != 0)
        return errno;
#else
    ::sync();
#endif
    if (::fsync(fd_) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

SourceFile::~SourceFile() { close(); }

bool SourceFile::open(const QString& path)
{
    close();
    error_ = 0;
    // Non-blocking, so that a pipe under a document's name does not hang the run; regular files
    // read the same either way.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error_ = errno;
    else if (!S_ISREG(st.st_mode))
        error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (error_ != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = qint64(st.st_size);
    return true;
}

void SourceFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

QString systemErrorText(int error)
{
    if (isDiskFull(error))
        return QStringLiteral("Disco pieno");
    if (error == EROFS)
        return QStringLiteral("File system di sola lettura");
    if (error == EACCES || error == EPERM)
        return QStringLiteral("Permesso negato");
    if (error == EIO)
        return QStringLiteral("Errore di input/output del disco");
    return QString::fromLocal8Bit(std::strerror(error));
}

StagedFile::StagedFile(QString target) : target_(std::move(target)), dirFd_(AT_FDCWD)
{
    const QFileInfo info(target_);
    name_ = info.fileName();
    folder_ = info.dir().path();
    nativeName_ = native(target_);
}

StagedFile::StagedFile(const StagingFolder& folder, const QString& name)
    : target_(folder.filePath(name)), name_(name), folder_(folder.path()), dirFd_(folder.fd()), stagingFolder_(&folder),
      nativeName_(native(name))
{}

StagedFile::~StagedFile()
{
    if (!committed_)
        discard();
}

bool StagedFile::fail(int error)
{
    if (error_ == 0)
        error_ = error ? error : EIO;
    return false;
}

bool StagedFile::open()
{
    if (dirFd_ == -1)
        return fail(EBADF); // a folder that could not be opened
#ifdef O_TMPFILE
    if (stagingFolder_ && stagingFolder_->unnamed_) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return fail(errno); // a full disk, no permission: as a named file would fail
        stagingFolder_->unnamed_ = false;
    }
#endif
    const bool whole = dirFd_ == AT_FDCWD;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = temporaryName(name_);
        temp_ = folder_.endsWith(QLatin1Char('/')) ? folder_ + name : folder_ + QLatin1Char('/') + name;
        nativeTemp_ = native(whole ? temp_ : name);
        fd_ = ::openat(dirFd_, nativeTemp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    temp_.clear();
    nativeTemp_.clear();
    return fail(err);
}

bool StagedFile::write(const char* data, qint64 size)
{
    if (fd_ < 0)
        return fail(EBADF);
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool StagedFile::copyByBuffer(const SourceFile& source, qint64 offset, bool& sourceFailed)
{
    static thread_local QByteArray buffer(1 << 18, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::pread(source.fd(), buffer.data(), size_t(buffer.size()), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            sourceFailed = true;
            return false;
        }
        if (n == 0)
            return true;
        if (!write(buffer.constData(), n))
            return false;
        offset += n;
    }
}

bool StagedFile::copyFrom(const SourceFile& source, bool& sourceFailed)
{
    sourceFailed = false;
    if (!source.isOpen()) {
        sourceFailed = true;
        return false;
    }
    if (fd_ < 0)
        return fail(EBADF);
#ifdef __linux__
    // The kernel copies between the two files without the bytes passing through here. A size
    // known from the open is copied without a last call to find the end; a file that shrank ends
    // early, one with no size (some special file systems) is read to its end.
    qint64 done = 0;
    const qint64 size = source.size();
    while (size <= 0 || done < size) {
        off64_t in = done;
        const ssize_t n = ::copy_file_range(source.fd(), &in, fd_, nullptr, size_t(1) << 30, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Not offered between these two file systems: copied through memory.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF ||
            errno == ETXTBSY || errno == EPERM)
            return copyByBuffer(source, done, sourceFailed);
        if (isDiskFull(errno) || errno == EFBIG || errno == EROFS)
            return fail(errno);
        // An error of the reading side (EIO on the archive's disk) or of this file: only the
        // read tells which; it is tried once through memory.
        return copyByBuffer(source, done, sourceFailed);
    }
    return true;
#else
    return copyByBuffer(source, 0, sourceFailed);
#endif
}

bool StagedFile::finish()
{
    if (fd_ < 0)
        return fail(EBADF);
    if (unnamed_) {
        // Kept open: closing an unnamed file before it has a name would drop it.
        finished_ = true;
        return error_ == 0;
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    // A close can be the first to hear of a failed write (network file systems, quotas).
    if (rc != 0 && errno != EINTR)
        return fail(errno);
    finished_ = true;
    return error_ == 0;
}

bool StagedFile::linkAs(const QByteArray& name)
{
    // Without the capability to link a handle itself, the handle's entry under /proc names it.
    static std::atomic<bool> byProc{false};
    if (!byProc.load()) {
        if (::linkat(fd_, "", dirFd_, name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM)
            return false;
        byProc = true;
    }
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd_);
    return ::linkat(AT_FDCWD, proc.constData(), dirFd_, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool StagedFile::commitUnnamed()
{
    bool named = linkAs(nativeName_);
    if (!named && errno == EEXIST) {
        // A file of that name from earlier: replaced as a named staged file replaces it, through
        // a temporary name.
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            const QString name = temporaryName(name_);
            nativeTemp_ = native(name);
            if (linkAs(nativeTemp_)) {
                named = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!named) {
            nativeTemp_.clear();
            return fail(errno);
        }
        if (::renameat(dirFd_, nativeTemp_.constData(), dirFd_, nativeName_.constData()) != 0) {
            const int err = errno;
            ::unlinkat(dirFd_, nativeTemp_.constData(), 0);
            nativeTemp_.clear();
            return fail(err);
        }
        nativeTemp_.clear();
    } else if (!named) {
        return fail(errno);
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    // A close that reports a failed write: the name goes again.
    if (rc != 0 && errno != EINTR) {
        const int err = errno;
        ::unlinkat(dirFd_, nativeName_.constData(), 0);
        return fail(err);
    }
    committed_ = true;
    return true;
}

bool StagedFile::commit()
{
    if (!finished_ || error_ != 0)
        return fail(EBADF);
    if (unnamed_)
        return commitUnnamed();
    if (::renameat(dirFd_, nativeTemp_.constData(), dirFd_, nativeName_.constData()) != 0)
        return fail(errno);
    committed_ = true;
    return true;
}

void StagedFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!nativeTemp_.isEmpty() && !committed_)
        ::unlinkat(dirFd_, nativeTemp_.constData(), 0);
}

QString StagedFile::errorText() const { return systemErrorText(error_); }

int syncFileSystemOf(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
#ifdef __linux__
    if (::syncfs(fd) != 0)
        result = errno;
#else
    ::sync();
#endif
    // The folder's own entries (the renames) are on the same file system; fsync them too where
    // syncfs is not there to do it.
    if (result == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        result = errno;
    ::close(fd);
    return result;
}

} // namespace platform
