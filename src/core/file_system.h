#pragma once
// The shared file-system service: one object through which the export, transfer and
// duplication runs test, copy, move and delete files. Created on first use by FsObj(), released
// by ClosBase (the next use creates it again).
//
// Failures throw platform::AppError with the numbers and Italian texts of the classic file
// system object (source "Microsoft VBScript runtime error"): 53 file not found, 57 device I/O
// error, 58 file already exists, 70 permission denied, 76 path not found; errno is kept as the system error code.
#include <QString>
#include <QStringList>

namespace platform {
class AppError;
}

class FileSystem {
public:
    bool folderExists(const QString& path) const;
    bool fileExists(const QString& path) const;
    // Creates one folder (its parent must exist): error 58 when it exists, 76 when the parent
    // does not. The new folder's entry is synced to disk before it returns (error 57 otherwise).
    void createFolder(const QString& path);
    // Copies a file, replacing an existing destination (also a read-only one).
    void copyFile(const QString& source, const QString& destination);
    // Moves (renames) a file; error 58 when the destination exists, 53 when the source does not.
    void moveFile(const QString& source, const QString& destination);
    // Deletes a file, also a read-only one; error 53 when it does not exist.
    void deleteFile(const QString& path);
    // Names (not paths) of the files of a folder matching a pattern such as "*.tif" (case
    // insensitive, "*" and "?"), sorted by name; folders are not listed.
    QStringList listFiles(const QString& folder, const QString& pattern) const;
    // Writes lines of text, each ended by CR LF, in Windows-1252, creating or replacing the file;
    // the file and its folder are synced to disk before it returns (error 57 otherwise).
    void writeTextLines(const QString& path, const QStringList& lines);

    // The error source text of this service.
    static QString errorSource();
};

// The shared service, created on first use.
FileSystem& FsObj();
// Releases the shared service (ClosBase); harmless when there is none.
void ReleaseFsObj();
// True while the shared service exists (tests).
bool FsObjExists();
