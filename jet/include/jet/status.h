#pragma once
// Outcome of an engine operation: ok, or an error with the number and description Jet/ADO give it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jet {

class Status {
public:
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

    Status() = default;
    static Status ok() { return {}; }
    static Status fileNotFound(const std::string& path);
    static Status invalidPassword();
    static Status notADatabase(const std::string& path, const std::string& why);
    static Status corrupt(const std::string& what);
    static Status inUse(const std::string& path);
    // "File in use" with its own description (the locking-information file cannot be used).
    static Status inUseBecause(const std::string& description);
    // A write refused while other Jet users are connected; names the computers they use.
    static Status usedByOthers(const std::vector<std::string>& computers);
    static Status readOnlyFile(const std::string& path);
    static Status readOnlyFileSystem(const std::string& path);
    static Status accessDenied(const std::string& path);
    static Status ioError(const std::string& what);
    static Status notFound(const std::string& what);
    static Status invalidArgument(const std::string& what);
    static Status unsupported(const std::string& what);
    // A row refused by one of the table's rules, with Jet's own number for it (3201 related
    // record missing, 3314 required, 3315 zero-length text, 3316 table rule, 3317 field rule).
    static Status ruleViolation(int jetError, const std::string& description);
    // Any kind of error with a description of its own.
    static Status described(Code code, int jetError, const std::string& description);
    // Done: the change is on disk; `what` says what went wrong after that and what to do.
    static Status writtenBut(const std::string& what);

    bool isOk() const { return code_ == Code::Ok; }
    explicit operator bool() const { return isOk(); }
    Code code() const { return code_; }
    bool isCorrupt() const { return code_ == Code::Corrupt; }
    // Ok, with something the user should know about a step after the change reached the disk.
    bool hasWarning() const { return isOk() && !description_.empty(); }

    // The number ADO reports (for example -2147467259, -2147217843); 0 when ok.
    std::int32_t number() const { return number_; }
    // Jet's own error number (3024 file not found, 3031 password, 3343 format, 3049 corrupt, ...).
    int jetError() const { return jetError_; }
    // Italian description for the user (for an ok outcome: its warning, usually empty).
    const std::string& description() const { return description_; }
    // "{number} - {description}"
    std::string toString() const;

private:
    Status(Code c, std::int32_t n, int jet, std::string d)
        : code_(c), number_(n), jetError_(jet), description_(std::move(d))
    {}
    Code code_ = Code::Ok;
    std::int32_t number_ = 0;
    int jetError_ = 0;
    std::string description_;
};

} // namespace jet
