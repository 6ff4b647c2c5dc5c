#pragma once
// Inside the engine errors travel as exceptions; every public entry point turns them into a Status.
#include <jet/status.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace jet {

class JetError : public std::exception {
public:
    explicit JetError(Status s) : status_(std::move(s)) {}
    const Status& status() const { return status_; }
    const char* what() const noexcept override { return status_.message().c_str(); }

private:
    Status status_;
};

// Why opening `path` failed with the system error `err`: missing, in use, read-only file,
// read-only file system, permission denied or another I/O error. `fileWritable`: the file has a
// write permission bit for someone.
Status openFailure(const std::string& path, int err, bool writing, bool fileWritable);
// Another operation on `path` held its lock past `seconds`; `otherUsers` names who has it open.
Status lockTimeout(const std::string& path, long seconds, const std::string& otherUsers);
// A change refused while other Jet users are connected, from these computers.
Status usedByOthers(const std::vector<std::string>& computers);

[[noreturn]] void throwStatus(Status s);
[[noreturn]] void throwCorrupt(const std::string& what);
[[noreturn]] void throwInvalid(const std::string& what);

// Runs f, turning engine errors (and allocation failures) into a Status.
template <class F>
Status guarded(F&& f)
{
    try {
        f();
        return Status::ok();
    } catch (const JetError& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return Status::corrupt("not enough memory for a structure of the file");
    } catch (const std::length_error&) {
        return Status::corrupt("impossible length");
    }
}

} // namespace jet
