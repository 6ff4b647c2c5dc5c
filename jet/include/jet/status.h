#pragma once
// Outcome of an engine operation: ok, or which error it was, an English text for developers and
// logs, and the names it concerns (file, table, field) for the program to word it for its user.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jet {

class Status {
public:
    // The kind of failure, what callers branch on.
    enum class Code : std::uint8_t {
        Ok,
        FileNotFound,    // no such file
        InvalidPassword, // the database password does not match
        NotADatabase,    // not a Jet 4 file (Jet 3, ACCDB, anything else)
        Corrupt,         // a structure in the file is impossible
        InUse,           // the file is locked by someone else / cannot be opened as asked
        IoError,         // the operating system failed a read or a write
        NotFound,        // no such table / column / object
        InvalidArgument, // the caller asked for something that cannot be
        Unsupported,     // a valid file feature this engine does not handle
        ReadOnly,        // writing was asked of a read-only file or file system
        AccessDenied,    // the operating system refuses this user the file
    };

    // Which error exactly: each has its own wording for the user. The subjects it carries are
    // listed beside it, in order; the English message always says everything.
    enum class Error : std::uint8_t {
        None,
        FileNotFound,         // path
        InvalidPassword,      //
        NotADatabase,         // path, why
        Corrupt,              // what is damaged
        FileInUse,            // path
        LockTimeout,          // path, seconds waited, the other users ("" when unknown)
        LockFileUnusable,     // lock-information file path
        TooManyUsers,         //
        UsedByOthers,         // the other users' computers, one subject each ("" when unnamed)
        ReadOnlyFile,         // path
        ReadOnlyFileSystem,   // path
        AccessDenied,         // path
        OpenedForReading,     // a change asked of a database opened for reading
        JournalNeedsWriting,  // path, journal path
        JournalDamaged,       // path, journal path, "read" when reading was refused too
        NoJournal,            // path
        JournalLeftBehind,    // journal path, why, "folder" when only the folder's sync failed (a warning:
                              // the change is written)
        JournalSetAsideAfter, // as JournalLeftBehind
        DiskError,            // what failed
        NoSuchTable,          // table
        NoSuchField,          // field, table
        FieldRequired,        // table.field
        ZeroLengthText,       // table.field
        FieldRuleBroken,      // table.field, rule, the field's validation text
        TableRuleBroken,      // table, rule, the table's validation text
        RelatedRecordMissing, // the related table, the relationship
        RelatedRowsMissing,   // relationship, table with rows, related table (making a relationship)
        RelatedRecordsExist,  // the related table whose rows still point to the row (deleting or changing it)
        DuplicateValues,      // table, index
        TooBig,               // the operation or the database exceeds a limit
        SqlSyntax,            //
        SqlUnknownName,       //
        SqlAmbiguousName,     //
        SqlTypeMismatch,      //
        SqlNoSortOrder,       //
        InvalidRequest,       // the caller asked for something that cannot be
        NotSupported,         // a valid feature this engine does not handle
    };

    Status() = default;
    static Status ok() { return {}; }
    // Any error, with its English message and its subjects.
    static Status make(Error error, std::string message, std::vector<std::string> subjects = {});
    static Status fileNotFound(const std::string& path);
    static Status invalidPassword();
    static Status notADatabase(const std::string& path, const std::string& why);
    static Status corrupt(const std::string& what);
    static Status inUse(const std::string& path);
    static Status readOnlyFile(const std::string& path);
    static Status readOnlyFileSystem(const std::string& path);
    static Status accessDenied(const std::string& path);
    static Status openedForReading();
    static Status ioError(const std::string& what);
    static Status noSuchTable(const std::string& table);
    static Status noSuchField(const std::string& field, const std::string& table);
    static Status invalidArgument(const std::string& what);
    static Status unsupported(const std::string& what);
    // Done: the change is on disk; the message says what went wrong after that and what to do.
    static Status writtenBut(Error warning, const std::string& message, std::vector<std::string> subjects);

    bool isOk() const { return code_ == Code::Ok; }
    explicit operator bool() const { return isOk(); }
    Code code() const { return code_; }
    Error error() const { return error_; }
    bool isCorrupt() const { return code_ == Code::Corrupt; }
    // Ok, with something the user should know about a step after the change reached the disk.
    bool hasWarning() const { return isOk() && error_ != Error::None; }

    // English, for developers and logs (for an ok outcome: its warning, usually empty).
    const std::string& message() const { return message_; }
    // Subject `i` of the error (see Error), "" past the last.
    const std::string& subject(std::size_t i) const;
    const std::vector<std::string>& subjects() const { return subjects_; }
    // The message, or "OK".
    std::string toString() const;

private:
    Code code_ = Code::Ok;
    Error error_ = Error::None;
    std::string message_;
    std::vector<std::string> subjects_;
};

} // namespace jet
