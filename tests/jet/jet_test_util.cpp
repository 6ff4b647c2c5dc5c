/*
 * Test helpers that work on raw file images and the built tools: whole-file reads and writes, a
 * fresh scratch directory per call, little-endian field access, RC4 encoding of a plain image,
 * shell commands with captured output, and a full read of a database that checks two row paths
 * against each other. scratchFile and runCommand both build on scratchDir, so each call gets its
 * own directory and nothing written earlier is overwritten. The byte helpers use vector::at, so a
 * read or write past the end throws std::out_of_range instead of touching memory outside the
 * image.
 */
#include "jet_test_util.h"

#include "base/format.h"
#include "file/page_file.h"
#include "file/rc4.h"

#include <gtest/gtest.h>
#include <jet/value_text.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace jettest {

// Reads the whole file as bytes and throws std::runtime_error if it cannot be opened; an empty
// file gives an empty vector.
std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state is checked after the write, so both a failed open and a short write throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string scratchDir()
{
    // The atomic counter and the process id together make each directory name unique within the
    // process and across concurrent test processes; with HOME unset, the folder goes under /tmp.
    static std::atomic<int> counter{0};
    const char* home = std::getenv("HOME");
    std::filesystem::path dir = std::filesystem::path(home ? home : "/tmp") /
                                ("jet-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string scratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = (std::filesystem::path(scratchDir()) / name).string();
    writeFile(path, bytes);
    return path;
}

jet::Status readEverything(const std::string& path, const std::string& password, std::size_t* rows)
{
    jet::OpenOptions opt;
    opt.password = password;
    std::unique_ptr<jet::Database> db;
    jet::Status st = jet::Database::open(path, opt, &db);
    if (!st)
        return st;
    std::size_t n = 0;
    for (const auto& entry : db->catalog()) {
        std::unique_ptr<jet::Table> t;
        st = db->openTable(entry.name, &t);
        if (!st)
            return st;
        jet::RowCursor c = t->scan();
        bool has = false;
        std::string fromValues;
        // The loop ends on the first failing next or when no row remains. st then holds that last
        // status, which is compared below.
        while ((st = c.next(&has)) && has) {
            ++n;
            fromValues += '{';
            for (std::size_t i = 0; i < c.values().size(); ++i) {
                if (i)
                    fromValues += ',';
                // Values are paired with definition columns by position, so the cursor's values
                // must come in the definition's column order.
                jet::appendJsonString(fromValues, t->definition().columns[i].name);
                fromValues += ':';
                jet::appendJson(fromValues, c.values()[i]);
            }
            fromValues += "}\n";
        }
        // The JSON Lines written straight from the stored rows: the same text, or the same error.
        std::string written;
        const jet::Status wst = t->writeJsonLines([&](std::string_view piece) { written += piece; });
        // Statuses are compared as text, so both paths must fail with the same message or both
        // must succeed; the JSON text is compared only when both succeeded.
        EXPECT_EQ(wst.toString(), st.toString()) << entry.name;
        if (st && wst) {
            EXPECT_EQ(written, fromValues) << entry.name;
        }
        if (!st)
            return st;
    }
    // rows receives the count summed over all tables only when every table was read; on an early
    // return it is left untouched.
    if (rows)
        *rows = n;
    return jet::Status::ok();
}

std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Low byte first: bytes 0x34, 0x12 starting at at give 0x1234.
    return std::uint16_t(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Two 16-bit halves, low half first: bytes 0x78 0x56 0x34 0x12 give 0x12345678.
    return std::uint32_t(le16(b, at)) | (std::uint32_t(le16(b, at + 2)) << 16);
}
void putLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b.at(at) = std::uint8_t(v);
    b.at(at + 1) = std::uint8_t(v >> 8);
}
void putLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    putLe16(b, at, std::uint16_t(v));
    putLe16(b, at + 2, std::uint16_t(v >> 16));
}

std::vector<std::uint8_t> encodeImage(std::vector<std::uint8_t> image, std::uint32_t key)
{
    constexpr std::size_t P = jet::fmt::kPageSize;
    jet::maskHeader(image.data());
    putLe32(image, jet::fmt::kHeaderEncodingKey, key);
    // The key is stored between two maskHeader passes over the header.
    jet::maskHeader(image.data());
    // Page 0 is never RC4-encoded, and only whole pages are. With pages of P bytes, an image of
    // 3*P+100 bytes gets pages 1 and 2 encoded and keeps its last 100 bytes plain.
    for (std::size_t p = 1; p < image.size() / P; ++p)
        jet::rc4Page(key, std::uint32_t(p), std::span<std::uint8_t>(image.data() + p * P, P));
    return image;
}

int runCommand(const std::string& command, std::string* out, std::string* err)
{
    const std::string dir = scratchDir();
    const std::string o = dir + "/out", e = dir + "/err";
    // stdout and stderr go to files in a fresh scratch directory and are read back after the
    // command ends.
    const int rc = std::system((command + " >" + o + " 2>" + e).c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    if (out)
        *out = slurp(o);
    if (err)
        *err = slurp(e);
    // A normal exit gives its exit code, and death by a signal gives 128 plus the signal number,
    // so SIGKILL (9) shows as 137.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

} // namespace jettest
