#pragma once
// Copies of fixtures in a scratch folder, and the independent readers run on written files.
#include <jet/database.h>
#include <jet/writer.h>

#include <memory>
#include <string>
#include <vector>

namespace jwtest {

// A fresh scratch folder for one test (removed with the object).
class Scratch {
public:
    Scratch();
    ~Scratch();
    const std::string& dir() const { return dir_; }
    // Copies a fixture into the folder (writable); empty when the fixture is absent.
    std::string copyFixture(const std::string& name) const;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::unique_ptr<jet::Database> openRw(const std::string& path, const std::string& password = {});
std::unique_ptr<jet::Database> openRo(const std::string& path, const std::string& password = {});
// Problems jet::checkDatabase finds, joined by newlines ("" when none).
std::string checkText(const std::string& path, const std::string& password = {});
std::vector<std::uint8_t> fileBytes(const std::string& path);

// Runs a command, returning its standard output; sets *status to its exit status (-1 when it
// could not run).
std::string run(const std::string& command, int* status);

// A small tmpfs mounted on `dir` for one test, unmounted when it goes; mounted() is false where
// mounting is not allowed (not root).
class TmpfsMount {
public:
    TmpfsMount(const std::string& dir, const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};
bool haveCommand(const std::string& name);

// The kill tests' way of driving jetdb through the shell.
std::string jetdb();                           // the built tool
std::string shellQuoted(const std::string& s); // in single quotes, for the shell
// Runs `command` with `input` on its standard input (through a file in `scratch`) and its
// standard error joined to its output (into *out when given); returns its exit status.
int runWithInput(const Scratch& scratch, const std::string& command, const std::string& input = "",
                 std::string* out = nullptr);
// What to put before a command for strace to run it and kill it (SIGKILL) at its n-th `call`.
std::string killedAt(const std::string& call, int n);
// Why the kill tests cannot run here ("" when they can): jetdb not built, or strace missing.
std::string killTestsUnavailable();
// mdbtools and mdb-reader (where installed) read every table of the file as our reader does.
void expectOraclesAgree(const std::string& file, const std::string& password = {});

} // namespace jwtest
