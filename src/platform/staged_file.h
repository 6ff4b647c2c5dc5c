#pragma once
// A new file written under a temporary name beside its final place and renamed into place only
// once every write and the close succeeded: a failed write (a full disk) never leaves a partial
// file, and an existing file of the final name stays as it was until the rename. The file is not
// synced here: a run that writes many files syncs their file system once at its end.
#include <QByteArray>
#include <QString>

#include <atomic>

namespace platform {

// A folder many staged files are written into (an export folder): opened once, so each file is
// created and renamed relative to it instead of walking its whole path again.
class StagingFolder {
public:
    explicit StagingFolder(QString path);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    // `name` inside the folder.
    QString filePath(const QString& name) const;
    // Makes everything written to the folder's file system durable, the folder's own entries
    // included. Returns 0, or the errno of the failure: through this handle, opened before the
    // files were written, a write-back error of any of them is reported (once).
    int sync() const;

private:
    friend class StagedFile;
    QString path_;
    int fd_ = -1;
    // Unnamed files (O_TMPFILE) until one is refused: some file systems (network shares) have
    // none. Files are staged from several threads.
    mutable std::atomic<bool> unnamed_{true};
};

// A document to copy, opened once and described by the same handle: regular files only (a
// folder or a device is refused, and a pipe is not waited on).
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool open(const QString& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    qint64 size() const { return size_; }
    // errno of the failed open (ENOENT for a missing file, EISDIR for a folder...), 0 when none.
    int error() const { return error_; }

private:
    int fd_ = -1;
    qint64 size_ = 0;
    int error_ = 0;
};

class StagedFile {
public:
    explicit StagedFile(QString target);
    // `name` inside `folder`, created and renamed relative to the folder's open handle.
    StagedFile(const StagingFolder& folder, const QString& name);
    ~StagedFile(); // removes the temporary file unless committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Copies the whole of `source` (in the kernel where the file systems allow it). False with
    // `sourceFailed` set when the source could not be read, else with this file's error.
    bool copyFrom(const SourceFile& source, bool& sourceFailed);
    // Closes the temporary file (checked) and keeps it under its temporary name.
    bool finish();
    // Renames the finished file into place, replacing a file of the target's name. In a
    // StagingFolder the file is written without a name where the file system allows it, and
    // given the target's name here: a new name costs one entry of the folder, not two and a rename.
    bool commit();
    // Removes the temporary file (after a failure, or when a companion failed).
    void discard();

    const QString& target() const { return target_; }
    const QString& temporaryPath() const { return temp_; }
    // errno of the first failure, 0 when none.
    int error() const { return error_; }
    // The failure in the user's words ("Disco pieno" for a full disk).
    QString errorText() const;

private:
    bool fail(int error);
    bool linkAs(const QByteArray& name);
    bool commitUnnamed();
    bool copyByBuffer(const SourceFile& source, qint64 offset, bool& sourceFailed);

    QString target_;
    QString name_, folder_; // the target's name and folder
    QString temp_;
    // Relative to `dirFd_` when staged in a StagingFolder, otherwise whole paths.
    int dirFd_ = -1;
    const StagingFolder* stagingFolder_ = nullptr;
    QByteArray nativeName_, nativeTemp_;
    bool unnamed_ = false; // an O_TMPFILE file, named only by commit()
    int fd_ = -1;
    int error_ = 0;
    bool finished_ = false;
    bool committed_ = false;
};

// True for the errors of a full disk or an exhausted quota.
bool isDiskFull(int error);
// A system error in the user's words: "Disco pieno" for a full disk, else the system's text.
QString systemErrorText(int error);
// Makes everything written to the file system holding `folder` durable (one call for a whole
// run's files). Returns 0, or the errno of the failure (a write-back error reported late).
int syncFileSystemOf(const QString& folder);

} // namespace platform
