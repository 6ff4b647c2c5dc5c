/*
 * Implements the shared file service on Qt and POSIX calls. Each operation checks its
 * preconditions in a fixed order and throws a numbered AppError through fsError, with errno as the
 * system code. Creating a folder or writing a file syncs the new entry to disk before returning.
 * One instance lives in g_fs, made by FsObj on demand and dropped by ReleaseFsObj.
 */
#include "core/file_system.h"

#include "core/ansi_text.h"
#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::unique_ptr<FileSystem> g_fs;

platform::AppError fsError(qint32 number, int sys)
{
    QString text;
    switch (number) {
    case 53: text = QStringLiteral("Impossibile trovare il file"); break;
    case 58: text = QStringLiteral("File già esistente"); break;
    case 70: text = QStringLiteral("Autorizzazione negata"); break;
    case 57: text = QStringLiteral("Errore di I/O della periferica"); break;
    case 76: text = QStringLiteral("Impossibile trovare il percorso"); break;
    // A number without its own text gets the generic access error text.
    default: text = QStringLiteral("Errore di accesso al percorso/file"); break;
    }
    return platform::AppError(number, text, FileSystem::errorSource(), sys);
}

void makeWritable(const QString& path)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
}

// Makes the folder's entries (a file or folder just made in it) durable. File systems that cannot
// sync a folder (EINVAL) keep their entries as they keep everything else.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw fsError(57, errno);
    const int rc = ::fsync(fd);
    // errno is read before close, which could overwrite it.
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL)
        throw fsError(57, err);
}

} // namespace

QString FileSystem::errorSource() { return QStringLiteral("Microsoft VBScript runtime error"); }

bool FileSystem::folderExists(const QString& path) const { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool FileSystem::fileExists(const QString& path) const
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

void FileSystem::createFolder(const QString& path)
{
    const QFileInfo info(path);
    // An existing name fails with 58 even when it is a file, before the parent is checked.
    if (info.exists())
        throw fsError(58, EEXIST);
    if (!QFileInfo(info.absolutePath()).isDir())
        throw fsError(76, ENOENT);
    // errno is cleared first so that a failure that does not set it reports EACCES instead of a
    // stale code.
    errno = 0;
    if (!QDir().mkdir(path))
        throw fsError(70, errno ? errno : EACCES);
    // A folder that a record is about to name must survive a power cut: its entry in its parent
    // is synced before the call returns.
    syncFolder(info.absolutePath());
}

void FileSystem::copyFile(const QString& source, const QString& destination)
{
    if (!fileExists(source))
        throw fsError(53, ENOENT);
    const QFileInfo dest(destination);
    if (!QFileInfo(dest.absolutePath()).isDir())
        throw fsError(76, ENOENT);
    if (dest.isDir())
        throw fsError(70, EISDIR);
    // QFile::copy does not overwrite an existing file, so the destination is made writable and
    // removed first; if the copy then fails, the old destination is already gone.
    if (dest.exists()) {
        makeWritable(destination);
        errno = 0;
        if (!QFile::remove(destination))
            throw fsError(70, errno ? errno : EACCES);
    }
    errno = 0;
    if (!QFile::copy(source, destination))
        throw fsError(70, errno ? errno : EACCES);
}

void FileSystem::moveFile(const QString& source, const QString& destination)
{
    if (!fileExists(source))
        throw fsError(53, ENOENT);
    const QFileInfo dest(destination);
    // The order of checks decides which error wins: a missing source gives 53 before an existing
    // destination gives 58 or a missing parent 76.
    if (dest.exists())
        throw fsError(58, EEXIST);
    if (!QFileInfo(dest.absolutePath()).isDir())
        throw fsError(76, ENOENT);
    errno = 0;
    if (!QFile::rename(source, destination))
        throw fsError(70, errno ? errno : EACCES);
}

void FileSystem::deleteFile(const QString& path)
{
    if (!fileExists(path))
        throw fsError(53, ENOENT);
    makeWritable(path);
    errno = 0;
    if (!QFile::remove(path))
        throw fsError(70, errno ? errno : EACCES);
}

QStringList FileSystem::listFiles(const QString& folder, const QString& pattern) const
{
    if (!folderExists(folder))
        return {};
    QDir dir(folder);
    // An empty pattern lists every file; a missing folder gives an empty list rather than an
    // error.
    return dir.entryList(QStringList{pattern.isEmpty() ? QStringLiteral("*") : pattern},
                         QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
}

void FileSystem::writeTextLines(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    // The whole text is encoded before the file is opened, so an existing file is truncated only
    // once the bytes are built.
    for (const QString& line : lines)
        bytes += toAnsi(line) + "\r\n";
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fsError(QFileInfo(QFileInfo(path).absolutePath()).isDir() ? 70 : 76, errno ? errno : EACCES);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw platform::AppError(61, QStringLiteral("Disco pieno"), errorSource(), errno);
    // The text and the file's entry in its folder are on disk when the call returns.
    if (::fsync(file.handle()) != 0)
        throw fsError(57, errno);
    // The data was synced through the handle above; after closing, the folder is synced so the
    // file's entry is durable too.
    file.close();
    syncFolder(QFileInfo(path).absolutePath());
}

FileSystem& FsObj()
{
    // After ReleaseFsObj a new service is made here on the next use.
    if (!g_fs)
        g_fs = std::make_unique<FileSystem>();
    return *g_fs;
}

void ReleaseFsObj() { g_fs.reset(); }

bool FsObjExists() { return g_fs != nullptr; }
