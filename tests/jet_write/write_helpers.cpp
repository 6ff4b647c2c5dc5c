/*
 * Supports the write tests, which copy a fixture into a private scratch folder, open it with jet,
 * write to it, and then check the result. Scratch makes the folder under /dev/shm when it exists
 * and removes it on destruction. The open helpers and checkText wrap jet::Database::open and
 * jet::checkDatabase, and record any failure in the running test. run shells out through popen.
 * runWithInput, killedAt and TmpfsMount build the shell commands for tests that drive jetdb.
 * expectOraclesAgree has a node script compare the mdbtools and mdb-reader readings with jetdb's.
 */
#include "write_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "test_paths.h"

namespace fs = std::filesystem;

namespace jwtest {

Scratch::Scratch()
{
    // Memory-backed when possible: every write operation syncs the file.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "jetw-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why a mutable copy is passed. If
    // it fails, dir_ stays empty.
    char* made = ::mkdtemp(tmpl.data());
    dir_ = made ? made : "";
}

Scratch::~Scratch()
{
    std::error_code ec;
    // Setting JETW_KEEP_SCRATCH to any value keeps the folder for inspection. The error_code
    // overload keeps the destructor from throwing.
    if (!dir_.empty() && !std::getenv("JETW_KEEP_SCRATCH"))
        fs::remove_all(dir_, ec);
}

std::string Scratch::copyFixture(const std::string& name) const
{
    const std::string from = testsupport::fixturePath(name);
    if (from.empty())
        return {};
    const std::string to = path(name);
    // Overwriting lets the same fixture be copied twice into one folder.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The copy is made owner-writable so that a read-only fixture can still be opened for writing.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

std::unique_ptr<jet::Database> openRw(const std::string& path, const std::string& password)
{
    jet::OpenOptions o;
    o.readOnly = false;
    o.password = password;
    std::unique_ptr<jet::Database> db;
    const jet::Status st = jet::Database::open(path, o, &db);
    // A failed open records a test failure but still returns the null pointer.
    EXPECT_TRUE(st.isOk()) << st.toString();
    return db;
}

std::unique_ptr<jet::Database> openRo(const std::string& path, const std::string& password)
{
    jet::OpenOptions o;
    o.password = password;
    std::unique_ptr<jet::Database> db;
    const jet::Status st = jet::Database::open(path, o, &db);
    EXPECT_TRUE(st.isOk()) << st.toString();
    return db;
}

std::string checkText(const std::string& path, const std::string& password)
{
    auto db = openRo(path, password);
    if (!db)
        return "cannot open";
    std::vector<std::string> problems;
    const jet::Status st = jet::checkDatabase(*db, &problems);
    // When checkDatabase itself fails, its status comes first, followed by each problem on its own
    // line.
    std::string out = st ? "" : st.toString() + "\n";
    for (const auto& p : problems)
        out += p + "\n";
    return out;
}

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file. A missing file gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int rc = ::pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& size) : dir_(dir)
{
    int status = 0;
    // The mount succeeds only where the process may mount. Otherwise mounted_ stays false and the
    // destructor skips the umount.
    run("mount -t tmpfs -o size=" + size + " tmpfs '" + dir_ + "' 2>&1", &status);
    mounted_ = status == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (!mounted_)
        return;
    int ignored = 0;
    run("umount '" + dir_ + "' 2>&1", &ignored);
}

bool haveCommand(const std::string& name)
{
    int st = 0;
    run("command -v " + name + " >/dev/null 2>&1", &st);
    return st == 0;
}

std::string jetdb() { return testsupport::builtExecutable("jetdb"); }

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

int runWithInput(const Scratch& scratch, const std::string& command, const std::string& input, std::string* out)
{
    // The static counter gives every call a new file (stdin-1, stdin-2 and so on), so earlier
    // inputs are never overwritten.
    static int inputs = 0;
    const std::string in = scratch.path("stdin-" + std::to_string(++inputs));
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the command runs.
    std::ofstream(in) << input;
    int status = 0;
    const std::string text = run(command + " < " + shellQuoted(in) + " 2>&1", &status);
    if (out)
        *out = text;
    return status;
}

std::string killedAt(const std::string& call, int n)
{
    // For example, killedAt("fsync", 3) yields a strace prefix that sends SIGKILL at the third
    // fsync. The trailing space lets the command be appended directly.
    return "strace -f -o /dev/null -e trace=" + call + " -e inject=" + call +
           ":signal=SIGKILL:when=" + std::to_string(n) + " ";
}

std::string killTestsUnavailable()
{
    if (!std::filesystem::exists(jetdb()))
        return "jetdb is not built";
    if (!haveCommand("strace"))
        return "strace is not installed";
    return {};
}

namespace {

// A missing reader is a skip with its reason; where the test run requires the readers (CI sets
// KORVALIS_REQUIRE_ORACLES), it is a failure, so a machine without them cannot pass unseen.
void oracleUnavailable(const std::string& reason)
{
    // The requirement applies when the variable is set, non-empty, and does not start with '0'.
    if (const char* required = std::getenv("KORVALIS_REQUIRE_ORACLES"); required && *required && *required != '0')
        ADD_FAILURE() << "independent reader required but unavailable: " << reason;
    else
        GTEST_SKIP() << "independent reader unavailable: " << reason;
}

} // namespace

void expectOraclesAgree(const std::string& file, const std::string& password)
{
    if (!haveCommand("node")) {
        oracleUnavailable("node is not installed");
        // GTEST_SKIP only returns from oracleUnavailable, so the caller must return on its own.
        return;
    }
    const std::string jetdb = testsupport::builtExecutable("jetdb");
    const std::string script = std::string(KORVALIS_SOURCE_DIR) + "/tests/jet_write/oracle_compare.mjs";
    for (const char* oracle : {"mdbtools", "mdb-reader"}) {
        int status = 0;
        const std::string out = run("cd '" + std::string(KORVALIS_SOURCE_DIR) + "/tests/oracle' && node '" + script +
                                        "' " + oracle + " '" + jetdb + "' '" + file + "' '" + password + "' 2>&1",
                                    &status);
        // The script exits with 77 when a reader is missing. Any other status must be 0.
        if (status == 77) {
            oracleUnavailable(std::string(oracle) + ": " + out);
            continue;
        }
        EXPECT_EQ(status, 0) << oracle << " on " << file << ":\n" << out;
    }
}

} // namespace jwtest
