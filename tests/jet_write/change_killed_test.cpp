// Deletes, updates that move rows and drops, each a real jetdb process killed by strace at each of
// its page writes, its syncs and its journal removal: the next process finds the file exactly as
// it was, checking clean, and the operation then goes through whole.
#include <gtest/gtest.h>

#include "test_paths.h"
#include "write_helpers.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using jwtest::jetdb;
using jwtest::shellQuoted;

// Schema sent to create-table on stdin. ID is an autonumber primary key, CODICE has a unique index
// and TITOLO a plain one, so each change to a row reaches three indexes. NOTE is a memo that
// rowJson fills only for every third row.
const char* kDocTable =
    R"({"name":"DOCUMENTI","columns":[{"name":"ID","type":"long","autonumber":true},)"
    R"({"name":"CODICE","type":"text","size":20},{"name":"TITOLO","type":"text","size":200},)"
    R"({"name":"NOTE","type":"memo"}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},)"
    R"({"name":"CODICE","columns":["CODICE"],"unique":true},{"name":"TITOLO","columns":["TITOLO"]}]})";

std::string rowJson(int i)
{
    // For i = 3: CODICE is "C100003", and TITOLO is "documento " plus 40 'v' (3*7 mod 26 = 21)
    // plus "550" (3*7919 mod 1009). The codes stay distinct, as the unique index requires.
    std::string row = "{\"CODICE\":\"C" + std::to_string(100000 + i) + "\",\"TITOLO\":\"documento " +
                      std::string(std::size_t(40), char('a' + (i * 7) % 26)) + std::to_string((i * 7919) % 1009) + "\"";
    // NOTE holds 300 to 799 'n' characters, e.g. 303 for i = 3.
    if (i % 3 == 0)
        row += ",\"NOTE\":\"" + std::string(std::size_t(300 + i % 500), 'n') + "\"";
    return row + "}\n";
}

class ChangeKilled : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = jwtest::killTestsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        base = s.path("base.mdb");
        // Each test builds base afresh: an empty file, then the table, then all 200 rows as
        // newline-separated JSON in a single batch of 200.
        ASSERT_EQ(sh(shellQuoted(jetdb()) + " new " + shellQuoted(base)), 0);
        ASSERT_EQ(sh(shellQuoted(jetdb()) + " create-table " + shellQuoted(base), kDocTable), 0);
        std::string rows;
        for (int i = 0; i < 200; ++i)
            rows += rowJson(i);
        ASSERT_EQ(sh(shellQuoted(jetdb()) + " insert --batch 200 " + shellQuoted(base) + " DOCUMENTI", rows), 0);
    }
    int sh(const std::string& command, const std::string& input = "", std::string* out = nullptr)
    {
        return jwtest::runWithInput(s, command, input, out);
    }
    // The snapshot is the table list plus the rows of DOCUMENTI, read only while that table is
    // listed. After a drop the text therefore differs through the list alone.
    std::string state(const std::string& file)
    {
        std::string out, tables;
        sh(shellQuoted(jetdb()) + " tables " + shellQuoted(file), "", &tables);
        if (tables.find("DOCUMENTI") != std::string::npos)
            sh(shellQuoted(jetdb()) + " rows " + shellQuoted(file) + " DOCUMENTI", "", &out);
        return tables + out;
    }
    std::string check(const std::string& file)
    {
        std::string out;
        sh(shellQuoted(jetdb()) + " check " + shellQuoted(file) + " 2>/dev/null", "", &out);
        return out;
    }
    // Runs the whole command on a throwaway probe copy, so base is untouched. It runs under strace
    // -f so child processes count too, and tallies log lines holding "syscall(": 37 lines with
    // "pwrite64(" return 37.
    int calls(const std::string& command, const std::string& syscall)
    {
        const std::string probe = s.path("probe.mdb"), log = s.path("strace.log");
        fs::copy_file(base, probe, fs::copy_options::overwrite_existing);
        sh("strace -f -o " + shellQuoted(log) + " -e trace=" + syscall + " " + command + " " + shellQuoted(probe) +
           args);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        int n = 0;
        for (std::string line; std::getline(text, line);)
            n += line.find(syscall + "(") != std::string::npos ? 1 : 0;
        return n;
    }
    // Kills `jetdb CMD FILE ARGS` at each write, sync and journal removal.
    void killEverywhere(const std::string& cmd)
    {
        const std::string command = shellQuoted(jetdb()) + " " + cmd;
        const std::string before = state(base);
        const std::string cut = s.path("cut.mdb");
        const int writes = calls(command, "pwrite64");
        // With at least five writes, cuts ends at writes + 3, so at least 8.
        ASSERT_GT(writes, 4);
        struct Point {
            std::string call;
            int count;
        };
        int cuts = 0;
        // Cut points in order: each page write, the first two fdatasync calls and the first
        // unlink. The sync and unlink counts are fixed rather than measured.
        for (const Point& p : {Point{"pwrite64", writes}, Point{"fdatasync", 2}, Point{"unlink", 1}}) {
            for (int n = 1; n <= p.count; ++n) {
                // Each cut starts from a fresh copy of base, so no interrupted run builds on
                // another.
                fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
                std::string out;
                const int st = sh(jwtest::killedAt(p.call, n) + command + " " + shellQuoted(cut) + args, "", &out);
                const std::string where = cmd + " killed at " + p.call + " " + std::to_string(n);
                ASSERT_NE(st, 0) << where << ": " << out;
                ++cuts;
                ASSERT_EQ(state(cut), before) << where;
                ASSERT_FALSE(fs::exists(cut + "-journal")) << where;
                ASSERT_EQ(check(cut), "ok\n") << where;
                // The independent readers are compared only once, at the middle write: with 37
                // writes, at n = 18.
                if (p.call == "pwrite64" && n == p.count / 2)
                    jwtest::expectOraclesAgree(cut);
            }
        }
        // Run again, whole: it goes through and checks clean.
        std::string out;
        // Reuses the copy left by the last cut, the one at unlink, which still matched before.
        ASSERT_EQ(sh(command + " " + shellQuoted(cut) + args, "", &out), 0) << out;
        EXPECT_NE(state(cut), before);
        EXPECT_EQ(check(cut), "ok\n");
        jwtest::expectOraclesAgree(cut);
        EXPECT_GT(cuts, 5);
    }

    jwtest::Scratch s;
    std::string base;
    std::string args;
};

TEST_F(ChangeKilled, DeleteIsWholeOrAbsent)
{
    args = " \"DELETE FROM DOCUMENTI WHERE ID Mod 3 = 0\"";
    killEverywhere("sql");
}

TEST_F(ChangeKilled, UpdateThatMovesRowsIsWholeOrAbsent)
{
    // TITOLO holds at most 10 + 40 + 4 = 54 characters, since the suffix is below 1009. The 120
    // 'z' bring it to at most 174, within its size of 200.
    args = " \"UPDATE DOCUMENTI SET TITOLO = TITOLO & '" + std::string(120, 'z') + "' WHERE ID Mod 7 = 1\"";
    killEverywhere("sql");
}

TEST_F(ChangeKilled, DropIsWholeOrAbsent)
{
    args = " DOCUMENTI";
    killEverywhere("drop-table");
}

} // namespace
