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
    // listed beside it, in order, by their names in Subjects; the English message always says
    // everything.
    enum class Error : std::uint8_t {
        None,
        FileNotFound,         // path
        InvalidPassword,      //
        NotADatabase,         // path, reason
        Corrupt,              // what (is damaged)
        FileInUse,            // path
        LockTimeout,          // path, seconds (waited), users ("" when unknown)
        LockFileUnusable,     // path (of the lock-information file), reason
        TooManyUsers,         //
        UsedByOthers,         // computers: the other users' computers, one subject each ("" when unnamed)
        ReadOnlyFile,         // path
        ReadOnlyFileSystem,   // path
        AccessDenied,         // path
        OpenedForReading,     // a change asked of a database opened for reading
        JournalNeedsWriting,  // path, journal
        JournalDamaged,       // path, journal, readRefused ("read" when reading was refused too)
        NoJournal,            // path
        JournalLeftBehind,    // journal, reason, folderOnly ("folder" when only the folder's sync failed;
                              // a warning: the change is written)
        JournalSetAsideAfter, // as JournalLeftBehind
        DiskError,            // what (failed)
        NoSuchTable,          // table
        NoSuchField,          // field, table
        FieldRequired,        // field ("table.field")
        ZeroLengthText,       // field ("table.field")
        FieldRuleBroken,      // field ("table.field"), rule, ruleText (the field's validation text)
        TableRuleBroken,      // table, rule, ruleText (the table's validation text)
        RelatedRecordMissing, // relatedTable, relationship
        RelatedRowsMissing,   // relationship, table (with rows), relatedTable (making a relationship)
        RelatedRecordsExist,  // relatedTable (whose rows still point to the row: deleting or changing it)
        DuplicateValues,      // table, index
        TooBig,               // the operation or the database exceeds a limit
        SqlSyntax,            // what (the text at fault, when known)
        SqlUnknownName,       // name
        SqlAmbiguousName,     // name
        SqlTypeMismatch,      // what (the mismatch, when known)
        SqlNoSortOrder,       //
        InvalidRequest,       // the caller asked for something that cannot be
        NotSupported,         // a valid feature this engine does not handle
    };

    // The subjects of an error by name (see Error for which it carries); "" for the others.
    struct Subjects {
        std::string path;         // the database, or the lock-information file
        std::string journal;      // the journal beside the database
        std::string reason;       // why, as the system or the engine said it
        std::string what;         // what is damaged or failed; the SQL text at fault
        std::string table;        // the table concerned
        std::string field;        // the field concerned
        std::string rule;         // a validation rule
        std::string ruleText;     // its validation text
        std::string relationship; // a relationship's name
        std::string relatedTable; // the table at a relationship's other end
        std::string index;        // an index's name
        std::string name;         // the SQL name at fault
        std::string seconds;      // how long a lock was waited for
        std::string users;        // the other users of the file, as the lock file names them
        std::vector<std::string> computers;
        bool readRefused = false; // a damaged journal refused reading too
        bool folderOnly = false;  // only the journal folder's sync failed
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
    // The subjects by name.
    Subjects named() const;
    // Subject `i` of the error in the order Error lists them, "" past the last.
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
