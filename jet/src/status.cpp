/*
 * Builds each Status the library reports. Every factory pairs a Code with an ADO-style result
 * number from the constants below, a Jet error number and an Italian message, which usually names
 * the path or detail passed in. openFailure turns an errno from opening a file into one of these
 * statuses, and toString formats a status for display. The throw helpers wrap a status in a
 * JetError.
 */
#include <jet/status.h>

#include "error.h"

#include <cerrno>
#include <cstring>

namespace jet {

namespace {
// Only invalidPassword, notFound, invalidArgument and described pick a result number other than
// kAdoFail.
constexpr std::int32_t kAdoFail = -2147467259;       // 0x80004005
constexpr std::int32_t kAdoAuthFailed = -2147217843; // 0x80040E4D
constexpr std::int32_t kAdoInvalidArg = -2147217900; // 0x80040E14, statement/argument errors
constexpr std::int32_t kAdoNotFound = -2147217865;   // 0x80040E37, no such table
} // namespace

Status Status::fileNotFound(const std::string& path)
{
    return {Code::FileNotFound, kAdoFail, 3024, "Impossibile trovare il file '" + path + "'."};
}
Status Status::invalidPassword() { return {Code::InvalidPassword, kAdoAuthFailed, 3031, "Password non valida."}; }
Status Status::notADatabase(const std::string& path, const std::string& why)
{
    return {Code::NotADatabase, kAdoFail, 3343,
            "Formato di database '" + path + "' non riconosciuto" + (why.empty() ? "." : ": " + why + ".")};
}
Status Status::corrupt(const std::string& what)
{
    return {Code::Corrupt, kAdoFail, 3049, "Il database è danneggiato: " + what + "."};
}
Status Status::inUse(const std::string& path)
{
    return {Code::InUse, kAdoFail, 3045, "Impossibile utilizzare '" + path + "'. File già in uso."};
}
// Uses the same code and numbers as inUse, but the caller's own text replaces the message.
Status Status::inUseBecause(const std::string& description) { return {Code::InUse, kAdoFail, 3045, description}; }
Status Status::usedByOthers(const std::vector<std::string>& computers)
{
    // Names are joined with ', ', and an empty name is shown as a placeholder. A single name gets
    // the singular message; any other count, including an empty list, gets the plural text.
    std::string names;
    for (const std::string& c : computers)
        names += (names.empty() ? "" : ", ") + (c.empty() ? std::string("(computer senza nome)") : c);
    if (computers.size() == 1)
        return {Code::InUse, kAdoFail, 3045,
                "Il database è in uso da un altro utente sul computer " + names +
                    ". Chiudere il programma su quel computer e riprovare."};
    return {Code::InUse, kAdoFail, 3045,
            "Il database è in uso da altri utenti sui computer " + names +
                ". Chiudere il programma su quei computer e riprovare."};
}
Status Status::readOnlyFile(const std::string& path)
{
    return {Code::ReadOnly, kAdoFail, 3027,
            "Impossibile aprire '" + path + "' in scrittura: il file è di sola lettura."};
}
Status Status::readOnlyFileSystem(const std::string& path)
{
    return {Code::ReadOnly, kAdoFail, 3027,
            "Impossibile aprire '" + path +
                "' in scrittura: il disco o la condivisione che lo contiene è di sola lettura."};
}
Status Status::accessDenied(const std::string& path)
{
    return {Code::AccessDenied, kAdoFail, 3051,
            "Impossibile aprire '" + path + "': accesso negato, l'utente non ha i permessi necessari sul file."};
}

// Maps an errno from opening path to a status. Missing file or path component, read-only file
// system, permission denied and busy or locked file each get their own status. Anything else
// becomes an I/O error carrying strerror's text.
Status openFailure(const std::string& path, int err, bool writing, bool fileWritable)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return Status::fileNotFound(path);
    case EROFS: return Status::readOnlyFileSystem(path);
    case EACCES:
    case EPERM:
        // Without any write permission bit the file itself is read-only; otherwise this user
        // is not allowed what the bits allow others.
        return writing && !fileWritable ? Status::readOnlyFile(path) : Status::accessDenied(path);
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK: return Status::inUse(path);
    default: return Status::ioError(path + ": " + std::strerror(err));
    }
}

Status Status::ioError(const std::string& what)
{
    return {Code::IoError, kAdoFail, 3043, "Errore del disco o della rete: " + what + "."};
}
Status Status::notFound(const std::string& what) { return {Code::NotFound, kAdoNotFound, 3078, what}; }
Status Status::invalidArgument(const std::string& what) { return {Code::InvalidArgument, kAdoInvalidArg, 3001, what}; }
Status Status::unsupported(const std::string& what) { return {Code::Unsupported, kAdoFail, 3251, what}; }
// Keeps the caller's Jet error number but reports Code::InvalidArgument with kAdoFail, not
// kAdoInvalidArg.
Status Status::ruleViolation(int jetError, const std::string& description)
{
    return {Code::InvalidArgument, kAdoFail, jetError, description};
}
Status Status::described(Code code, int jetError, const std::string& description)
{
    // An Ok code with a description becomes a success that still carries a message, via
    // writtenBut.
    if (code == Code::Ok)
        return writtenBut(description);
    return {code, code == Code::InvalidArgument ? kAdoInvalidArg : kAdoFail, jetError, description};
}
// Uses number 0 and Code::Ok, so the status stays a success while its description carries the
// prefixed message.
Status Status::writtenBut(const std::string& what) { return {Code::Ok, 0, 0, "Scritto, ma " + what}; }

std::string Status::toString() const
{
    // An Ok status prints '0 - OK', or '0 - ' followed by its message when it has one. A failure
    // prints its Jet number and then its message, for example '3024 - ...'.
    if (isOk())
        return description_.empty() ? "0 - OK" : "0 - " + description_;
    return std::to_string(number_) + " - " + description_;
}

void throwStatus(Status s) { throw JetError(std::move(s)); }
void throwCorrupt(const std::string& what) { throw JetError(Status::corrupt(what)); }
void throwInvalid(const std::string& what) { throw JetError(Status::invalidArgument(what)); }

} // namespace jet
