#pragma once
// A new file written under a temporary name beside its final place and renamed into place only
// once every write and the close succeeded: a failed write (a full disk) never leaves a partial
// file, and an existing file of the final name stays as it was until the rename. The file is not
// synced here: a run that writes many files syncs their file system once at its end.
#include <QByteArray>
#include <QString>

namespace platform {

class StagedFile {
public:
    explicit StagedFile(QString target);
    ~StagedFile(); // removes the temporary file unless committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Closes the temporary file (checked) and keeps it under its temporary name.
    bool finish();
    // Renames the finished file into place, replacing a file of the target's name.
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

    QString target_;
    QString temp_;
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
