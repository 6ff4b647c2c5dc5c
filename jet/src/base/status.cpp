/*
 * Builds Status values: each factory formats an English message, records a specific Error, and
 * keeps the message's variable parts as an ordered list of subject strings. codeOf folds each
 * Error into a coarser Code that callers can branch on. named() turns the subject list back into
 * named fields, relying on each factory passing its subjects in the order named() expects.
 * openFailure translates a system error number from opening a file into one of these statuses. The
 * throw helpers wrap a Status in a JetError, which guarded in error.h turns back into the same
 * Status.
 */
#include <jet/status.h>

#include "base/error.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace jet {

namespace {

// With no default label, a value outside the listed enumerators falls through to the
// InvalidArgument after the switch.
Status::Code codeOf(Status::Error e)
{
    using E = Status::Error;
    using C = Status::Code;
    switch (e) {
    case E::None:
    // These two journal errors map to Code::Ok, so they describe a completed operation rather than
    // a failure.
    case E::JournalLeftBehind:
    case E::JournalSetAsideAfter: return C::Ok;
    case E::FileNotFound: return C::FileNotFound;
    case E::InvalidPassword: return C::InvalidPassword;
    case E::NotADatabase: return C::NotADatabase;
    case E::Corrupt: return C::Corrupt;
    case E::FileInUse:
    case E::LockTimeout:
    case E::LockFileUnusable:
    case E::TooManyUsers:
    case E::UsedByOthers: return C::InUse;
    case E::ReadOnlyFile:
    case E::ReadOnlyFileSystem:
    // A journal that needs writing counts as ReadOnly, alongside the file and file-system cases.
    case E::JournalNeedsWriting: return C::ReadOnly;
    case E::AccessDenied: return C::AccessDenied;
    case E::JournalDamaged:
    case E::DiskError: return C::IoError;
    case E::NoJournal:
    case E::NoSuchTable:
    case E::NoSuchField: return C::NotFound;
    case E::OpenedForReading:
    case E::FieldRequired:
    case E::ZeroLengthText:
    case E::FieldRuleBroken:
    case E::TableRuleBroken:
    case E::RelatedRecordMissing:
    case E::RelatedRowsMissing:
    case E::RelatedRecordsExist:
    case E::DuplicateValues:
    case E::SqlSyntax:
    case E::SqlUnknownName:
    case E::SqlAmbiguousName:
    case E::SqlTypeMismatch:
    case E::InvalidRequest: return C::InvalidArgument;
    case E::TooBig:
    case E::SqlNoSortOrder:
    case E::NotSupported: return C::Unsupported;
    }
    return C::InvalidArgument;
}

} // namespace

// The code is always derived from the error here, so the two agree unless a caller such as
// writtenBut overrides code_ afterwards.
Status Status::make(Error error, std::string message, std::vector<std::string> subjects)
{
    Status s;
    s.code_ = codeOf(error);
    s.error_ = error;
    s.message_ = std::move(message);
    s.subjects_ = std::move(subjects);
    return s;
}

Status::Subjects Status::named() const
{
    using E = Error;
    Subjects n;
    // The fields an error carries, in the order of its subjects.
    auto fill = [&](std::initializer_list<std::string Subjects::*> fields) {
        std::size_t i = 0;
        for (std::string Subjects::*field : fields)
            n.*field = subject(i++);
    };
    using S = Subjects;
    switch (error_) {
    case E::None:
    case E::InvalidPassword:
    case E::TooManyUsers:
    case E::OpenedForReading:
    case E::TooBig:
    case E::SqlNoSortOrder:
    case E::InvalidRequest:
    case E::NotSupported: break;
    case E::FileNotFound:
    case E::FileInUse:
    case E::ReadOnlyFile:
    case E::ReadOnlyFileSystem:
    case E::AccessDenied:
    case E::NoJournal: fill({&S::path}); break;
    case E::NotADatabase:
    case E::LockFileUnusable: fill({&S::path, &S::reason}); break;
    case E::Corrupt:
    case E::DiskError:
    case E::SqlSyntax:
    case E::SqlTypeMismatch: fill({&S::what}); break;
    // Matches lockTimeout below, which passes the path, the seconds as decimal text, and the
    // users.
    case E::LockTimeout: fill({&S::path, &S::seconds, &S::users}); break;
    // The whole subject list is taken as the computers, however many there are.
    case E::UsedByOthers: n.computers = subjects_; break;
    case E::JournalNeedsWriting: fill({&S::path, &S::journal}); break;
    case E::JournalDamaged:
        fill({&S::path, &S::journal});
        // Only a third subject equal to "read" sets readRefused; any other value, or no third
        // subject, leaves it false.
        n.readRefused = subject(2) == "read";
        break;
    case E::JournalLeftBehind:
    case E::JournalSetAsideAfter:
        fill({&S::journal, &S::reason});
        n.folderOnly = subject(2) == "folder";
        break;
    case E::NoSuchTable: fill({&S::table}); break;
    case E::NoSuchField: fill({&S::field, &S::table}); break;
    case E::FieldRequired:
    case E::ZeroLengthText: fill({&S::field}); break;
    case E::FieldRuleBroken: fill({&S::field, &S::rule, &S::ruleText}); break;
    case E::TableRuleBroken: fill({&S::table, &S::rule, &S::ruleText}); break;
    case E::RelatedRecordMissing: fill({&S::relatedTable, &S::relationship}); break;
    case E::RelatedRowsMissing: fill({&S::relationship, &S::table, &S::relatedTable}); break;
    case E::RelatedRecordsExist: fill({&S::relatedTable}); break;
    case E::DuplicateValues: fill({&S::table, &S::index}); break;
    case E::SqlUnknownName:
    case E::SqlAmbiguousName: fill({&S::name}); break;
    }
    return n;
}

const std::string& Status::subject(std::size_t i) const
{
    // A static empty string lets an out-of-range index still return a reference that stays valid
    // for the life of the program.
    static const std::string none;
    return i < subjects_.size() ? subjects_[i] : none;
}

Status Status::fileNotFound(const std::string& path)
{
    return make(Error::FileNotFound, "File '" + path + "' not found.", {path});
}
Status Status::invalidPassword() { return make(Error::InvalidPassword, "Wrong database password."); }
Status Status::notADatabase(const std::string& path, const std::string& why)
{
    // An empty `why` ends the message with a period after the path; otherwise ": why." is
    // appended. Both subjects are kept, even an empty `why`.
    return make(Error::NotADatabase, "'" + path + "' is not a Jet 4 database" + (why.empty() ? "." : ": " + why + "."),
                {path, why});
}
Status Status::corrupt(const std::string& what)
{
    return make(Error::Corrupt, "The database is damaged: " + what + ".", {what});
}
Status Status::inUse(const std::string& path)
{
    return make(Error::FileInUse, "'" + path + "' is in use by someone else.", {path});
}
Status Status::readOnlyFile(const std::string& path)
{
    return make(Error::ReadOnlyFile, "'" + path + "' cannot be opened for writing: the file is read-only.", {path});
}
Status Status::readOnlyFileSystem(const std::string& path)
{
    return make(Error::ReadOnlyFileSystem,
                "'" + path + "' cannot be opened for writing: its disk or share is read-only.", {path});
}
Status Status::accessDenied(const std::string& path)
{
    return make(Error::AccessDenied, "'" + path + "' cannot be opened: this user is not allowed to.", {path});
}
Status Status::openedForReading() { return make(Error::OpenedForReading, "The database is open for reading only."); }
Status Status::ioError(const std::string& what)
{
    return make(Error::DiskError, "Disk or network error: " + what + ".", {what});
}
Status Status::noSuchTable(const std::string& table)
{
    return make(Error::NoSuchTable, "No table or query named '" + table + "'.", {table});
}
Status Status::noSuchField(const std::string& field, const std::string& table)
{
    return make(Error::NoSuchField, "Table '" + table + "' has no field '" + field + "'.", {field, table});
}
Status Status::invalidArgument(const std::string& what) { return make(Error::InvalidRequest, what); }
Status Status::unsupported(const std::string& what) { return make(Error::NotSupported, what); }
Status Status::writtenBut(Error warning, const std::string& message, std::vector<std::string> subjects)
{
    // The warning stays the error, so named() still reports its subjects, while the code is forced
    // to Ok and the message gains the prefix "Written, but ".
    Status s = make(warning, "Written, but " + message, std::move(subjects));
    s.code_ = Code::Ok;
    return s;
}

std::string Status::toString() const
{
    // An OK status with no message prints "OK"; one carrying a warning prints "OK: " and then the
    // message.
    if (isOk())
        return message_.empty() ? "OK" : "OK: " + message_;
    return message_;
}

Status lockTimeout(const std::string& path, long seconds, const std::string& otherUsers)
{
    // With 30 seconds and no other users, the message reads "... did not end within 30 seconds.
    // Try again later."
    return Status::make(Status::Error::LockTimeout,
                        "'" + path + "' is in use: another operation on the file did not end within " +
                            std::to_string(seconds) + " seconds" +
                            (otherUsers.empty() ? std::string(".") : " (open on: " + otherUsers + ").") +
                            " Try again later.",
                        {path, std::to_string(seconds), otherUsers});
}

Status usedByOthers(const std::vector<std::string>& computers)
{
    std::string names;
    // Computers {"A", ""} give "A, (unnamed computer)"; the subjects keep the raw list, including
    // the empty name.
    for (const std::string& c : computers)
        names += (names.empty() ? "" : ", ") + (c.empty() ? std::string("(unnamed computer)") : c);
    return Status::make(Status::Error::UsedByOthers,
                        "The database is in use by other users, on: " + names +
                            ". Close the program on those computers and try again.",
                        computers);
}

Status openFailure(const std::string& path, int err, bool writing, bool fileWritable)
{
    switch (err) {
    case ENOENT:
    // ENOTDIR, a path through a non-directory, is reported as file-not-found too.
    case ENOTDIR: return Status::fileNotFound(path);
    case EROFS: return Status::readOnlyFileSystem(path);
    case EACCES:
    case EPERM:
        // Without any write permission bit the file itself is read-only; otherwise this user
        // is not allowed what the bits allow others.
        return writing && !fileWritable ? Status::readOnlyFile(path) : Status::accessDenied(path);
    case ETXTBSY:
    case EBUSY:
    // A busy file or a lock that would block is reported as in use by someone else.
    case EWOULDBLOCK: return Status::inUse(path);
    // Any other error number becomes a disk error, with the path and the system's text for that
    // number as its subject.
    default: return Status::ioError(path + ": " + std::strerror(err));
    }
}

// Each thrower wraps its Status in a JetError; guarded in error.h catches it and hands the same
// Status back.
void throwStatus(Status s) { throw JetError(std::move(s)); }
void throwCorrupt(const std::string& what) { throw JetError(Status::corrupt(what)); }
void throwInvalid(const std::string& what) { throw JetError(Status::invalidArgument(what)); }

} // namespace jet
