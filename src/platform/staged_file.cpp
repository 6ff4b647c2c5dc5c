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
#include <unistd.h>

namespace platform {

namespace {

std::atomic<unsigned> g_counter{0};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

} // namespace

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

StagedFile::StagedFile(QString target) : target_(std::move(target)) {}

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
    const QFileInfo info(target_);
    // A hidden name without the target's extension: neither the transfer's listing nor the FTP
    // client's "*.tif" pattern picks up a file still being written.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = info.dir().filePath(QStringLiteral(".%1.%2-%3.tmp")
                                        .arg(info.completeBaseName())
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(g_counter.fetch_add(1)));
        fd_ = ::open(native(temp_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    temp_.clear();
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

bool StagedFile::finish()
{
    if (fd_ < 0)
        return fail(EBADF);
    const int rc = ::close(fd_);
    fd_ = -1;
    // A close can be the first to hear of a failed write (network file systems, quotas).
    if (rc != 0 && errno != EINTR)
        return fail(errno);
    finished_ = true;
    return error_ == 0;
}

bool StagedFile::commit()
{
    if (!finished_ || error_ != 0)
        return fail(EBADF);
    if (::rename(native(temp_).constData(), native(target_).constData()) != 0)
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
    if (!temp_.isEmpty() && !committed_)
        ::unlink(native(temp_).constData());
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
