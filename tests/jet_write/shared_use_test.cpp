// Several processes on one file, and processes killed in the middle of a write: the real jetdb
// executable, killed by strace at a chosen system call or run side by side in the background.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/sql.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include "file/page_file.h"
#include "test_paths.h"
#include "write_helpers.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string jetdb() { return testsupport::builtExecutable("jetdb"); }
std::string q(const std::string& s) { return "'" + s + "'"; }

int countLines(const std::string& text, const std::string& needle = "")
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && (needle.empty() || line.find(needle) != std::string::npos))
            ++n;
    return n;
}

// Long scattered titles: the title index splits a leaf every few rows.
std::string rowJson(int i)
{
    std::string title =
        "documento " + std::string(std::size_t(60), char('a' + (i * 7) % 26)) + std::to_string((i * 7919) % 1009);
    std::string row = "{\"CODICE\":\"C" + std::to_string(100000 + i) + "\",\"TITOLO\":\"" + title + "\"";
    if (i % 3 == 0)
        row += ",\"NOTE\":\"" + std::string(std::size_t(300 + i % 500), 'n') + "\"";
    return row + "}\n";
}

const char* kDocTable =
    R"({"name":"DOCUMENTI","columns":[{"name":"ID","type":"long","autonumber":true},)"
    R"({"name":"CODICE","type":"text","size":20},{"name":"TITOLO","type":"text","size":120},)"
    R"({"name":"NOTE","type":"memo"}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},)"
    R"({"name":"CODICE","columns":["CODICE"],"unique":true},{"name":"TITOLO","columns":["TITOLO"]}]})";

class SharedUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(jetdb()))
            GTEST_SKIP() << "jetdb is not built";
        base = s.path("base.mdb");
        ASSERT_EQ(sh(q(jetdb()) + " new " + q(base)), 0);
        ASSERT_EQ(sh(q(jetdb()) + " create-table " + q(base), kDocTable), 0);
    }
    // Runs a shell command with `input` on standard input; returns its exit status.
    int sh(const std::string& command, const std::string& input = "", std::string* out = nullptr)
    {
        const std::string in = s.path("stdin-" + std::to_string(++inputs));
        std::ofstream(in) << input;
        int status = 0;
        const std::string text = jwtest::run(command + " < " + q(in) + " 2>&1", &status);
        if (out)
            *out = text;
        return status;
    }
    std::string rows(const std::string& file)
    {
        std::string out;
        EXPECT_EQ(sh(q(jetdb()) + " rows " + q(file) + " DOCUMENTI", "", &out), 0) << out;
        return out;
    }
    std::string check(const std::string& file)
    {
        std::string out;
        sh(q(jetdb()) + " check " + q(file), "", &out);
        return out;
    }
    // The number of `syscall` calls a jetdb insert of `input` makes.
    int countCalls(const std::string& file, const std::string& syscall, const std::string& input)
    {
        const std::string log = s.path("strace.log");
        sh("strace -f -o " + q(log) + " -e trace=" + syscall + " " + q(jetdb()) + " insert " + q(file) + " DOCUMENTI",
           input);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return countLines(text.str(), syscall + "(");
    }

    jwtest::Scratch s;
    std::string base;
    int inputs = 0;
};

// A jetdb insert killed at each of its writes, syncs and its journal removal, for rows whose
// insert splits index pages: the file afterwards holds exactly the rows it had, every index
// agrees, and sending the row again adds it once.
TEST_F(SharedUse, InsertKilledAtAnyWriteIsAbsentAndCanBeRepeated)
{
    if (!jwtest::haveCommand("strace"))
        GTEST_SKIP() << "strace is not installed";
    std::string seed;
    for (int i = 0; i < 150; ++i)
        seed += rowJson(i);
    ASSERT_EQ(sh(q(jetdb()) + " insert --batch 50 " + q(base) + " DOCUMENTI", seed), 0);
    const std::string before = rows(base);
    ASSERT_EQ(countLines(before), 150);

    // The rows to cut: those whose insert writes the most pages (leaf splits), found on copies.
    const std::string probe = s.path("probe.mdb");
    std::vector<std::pair<int, int>> writesOf;
    for (int i = 150; i < 165; ++i) {
        fs::copy_file(base, probe, fs::copy_options::overwrite_existing);
        writesOf.push_back({countCalls(probe, "pwrite64", rowJson(i)), i});
    }
    std::sort(writesOf.rbegin(), writesOf.rend());
    ASSERT_GT(writesOf.front().first, writesOf.back().first); // some inserts split pages
    const int rowsToCut[] = {writesOf[0].second, writesOf.back().second};

    const std::string cut = s.path("cut.mdb");
    int cuts = 0;
    for (const int i : rowsToCut) {
        fs::copy_file(base, probe, fs::copy_options::overwrite_existing);
        struct Point {
            std::string call;
            int count;
        };
        const std::vector<Point> points = {{"pwrite64", countCalls(probe, "pwrite64", rowJson(i))},
                                           {"fdatasync", countCalls(probe, "fdatasync", rowJson(i))},
                                           {"unlink", 1}};
        for (const Point& p : points) {
            for (int n = 1; n <= p.count; ++n) {
                fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
                fs::remove(cut + "-journal");
                std::string out;
                const int st = sh("strace -f -o /dev/null -e trace=" + p.call + " -e inject=" + p.call +
                                      ":signal=SIGKILL:when=" + std::to_string(n) + " " + q(jetdb()) + " insert " +
                                      q(cut) + " DOCUMENTI",
                                  rowJson(i), &out);
                ASSERT_NE(st, 0) << p.call << " " << n << ": " << out;
                ASSERT_EQ(out.find("\"line\""), std::string::npos) << "acknowledged before the kill: " << out;
                ++cuts;
                const std::string where =
                    "row " + std::to_string(i) + ", killed at " + p.call + " " + std::to_string(n);
                // The next process rolls the journal back before it reads.
                ASSERT_EQ(rows(cut), before) << where;
                ASSERT_FALSE(fs::exists(cut + "-journal")) << where;
                ASSERT_EQ(check(cut), "ok\n") << where;
                if (p.call == "pwrite64" && n == p.count / 2)
                    jwtest::expectOraclesAgree(cut);
                // Repeating the operation adds the row once; the unique index refuses it a second time.
                ASSERT_EQ(sh(q(jetdb()) + " insert " + q(cut) + " DOCUMENTI", rowJson(i), &out), 0) << where << out;
                EXPECT_EQ(sh(q(jetdb()) + " insert " + q(cut) + " DOCUMENTI", rowJson(i), &out), 1) << where;
                EXPECT_NE(out.find("duplicate values"), std::string::npos) << out;
                ASSERT_EQ(countLines(rows(cut)), 151) << where;
                ASSERT_EQ(check(cut), "ok\n") << where;
            }
        }
    }
    EXPECT_GT(cuts, 20);
}

// A table creation killed at each page write: no table, or the whole table; never a catalog
// that names half of one. Creating it again then works.
TEST_F(SharedUse, TableCreationKilledAtAnyWriteIsAbsent)
{
    if (!jwtest::haveCommand("strace"))
        GTEST_SKIP() << "strace is not installed";
    const std::string def =
        R"({"name":"NUOVA","columns":[{"name":"ID","type":"long","autonumber":true},{"name":"T","type":"text","size":50}],)"
        R"("indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},{"name":"T","columns":["T"]}]})";
    const std::string probe = s.path("probe.mdb"), cut = s.path("cut.mdb");
    fs::copy_file(base, probe);
    const std::string log = s.path("create.log");
    sh("strace -f -o " + q(log) + " -e trace=pwrite64 " + q(jetdb()) + " create-table " + q(probe), def);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const int writes = countLines(text.str(), "pwrite64(");
    ASSERT_GT(writes, 4);
    std::string tables;
    sh(q(jetdb()) + " tables " + q(base), "", &tables);
    for (int n = 1; n <= writes; ++n) {
        fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
        std::string out;
        ASSERT_NE(sh("strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=SIGKILL:when=" +
                         std::to_string(n) + " " + q(jetdb()) + " create-table " + q(cut),
                     def, &out),
                  0);
        std::string after;
        ASSERT_EQ(sh(q(jetdb()) + " tables " + q(cut), "", &after), 0) << after;
        EXPECT_EQ(after, tables) << "killed at write " << n;
        ASSERT_EQ(check(cut), "ok\n") << "killed at write " << n;
        ASSERT_EQ(sh(q(jetdb()) + " create-table " + q(cut), def, &out), 0) << out;
        ASSERT_EQ(check(cut), "ok\n");
    }
    jwtest::expectOraclesAgree(cut);
}

// Writers in several processes at once while others scan: every row arrives once with its own
// autonumber, no scan meets a half-written page, and the file checks clean.
TEST_F(SharedUse, ConcurrentWritersAndReadersLoseNothing)
{
    constexpr int kWriters = 3, kRows = 120;
    std::string script = "set -u\n";
    for (int w = 0; w < kWriters; ++w) {
        std::string input;
        for (int i = 0; i < kRows; ++i)
            input += rowJson(w * 1000 + i);
        const std::string in = s.path("rows" + std::to_string(w));
        std::ofstream(in) << input;
        // One writer batches its rows, the others write one row per operation.
        script += q(jetdb()) + (w == 0 ? " insert --batch 7 " : " insert ") + q(base) + " DOCUMENTI < " + q(in) +
                  " > " + q(s.path("out" + std::to_string(w))) + " 2>&1 &\n";
    }
    for (int r = 0; r < 2; ++r)
        script += "( for k in $(seq 15); do " + q(jetdb()) + " rows " + q(base) + " DOCUMENTI > /dev/null 2> " +
                  q(s.path("err")) + "-" + std::to_string(r) + "-$k || echo SCAN-FAILED; done ) &\n";
    script += "wait\n";
    std::ofstream(s.path("run.sh")) << script;
    std::string out;
    sh("sh " + q(s.path("run.sh")), "", &out);
    EXPECT_EQ(out.find("SCAN-FAILED"), std::string::npos) << out;

    std::set<std::string> numbers;
    int acknowledged = 0;
    for (int w = 0; w < kWriters; ++w) {
        std::ifstream in(s.path("out" + std::to_string(w)));
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("\"autonumber\":");
            ASSERT_NE(at, std::string::npos) << line;
            ++acknowledged;
            numbers.insert(line.substr(at));
        }
    }
    EXPECT_EQ(acknowledged, kWriters * kRows);
    EXPECT_EQ(numbers.size(), std::size_t(acknowledged)); // never the same autonumber twice
    EXPECT_EQ(countLines(rows(base)), kWriters * kRows);
    EXPECT_EQ(check(base), "ok\n");
}

// A connection kept open (as the main window keeps its own) sees rows another process added,
// and its own insert then takes the next autonumber instead of one already used.
TEST_F(SharedUse, LongLivedConnectionSeesOtherProcessesWrites)
{
    auto db = jwtest::openRw(base);
    ASSERT_TRUE(db);
    jet::sql::Result r;
    ASSERT_TRUE(jet::sql::execute(*db, "SELECT CODICE FROM DOCUMENTI", &r).isOk());
    ASSERT_EQ(r.rows.size(), 0u);
    ASSERT_TRUE(jet::insertRow(*db, "DOCUMENTI", {{"CODICE", std::u16string(u"mio-1")}}).isOk());

    ASSERT_EQ(sh(q(jetdb()) + " insert " + q(base) + " DOCUMENTI", rowJson(1) + rowJson(2)), 0);
    ASSERT_TRUE(jet::sql::execute(*db, "SELECT CODICE FROM DOCUMENTI ORDER BY ID", &r).isOk());
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(std::get<std::u16string>(r.rows[2][0]), u"C100002");

    jet::InsertResult mine;
    ASSERT_TRUE(jet::insertRow(*db, "DOCUMENTI", {{"CODICE", std::u16string(u"mio-2")}}, &mine).isOk());
    EXPECT_EQ(mine.autoNumber, 4);
    std::unique_ptr<jet::Table> t;
    ASSERT_TRUE(db->openTable("DOCUMENTI", &t).isOk());
    std::vector<std::vector<jet::Value>> all;
    ASSERT_TRUE(t->readAll(&all).isOk());
    EXPECT_EQ(all.size(), 4u);
    db.reset();
    EXPECT_EQ(check(base), "ok\n");
}

// Two connections of one process (the main window's and a run's) on one file: writes through
// both, in turn, lose nothing and take distinct autonumbers; a third, reading, sees every row
// committed; and one closing leaves the other working.
TEST_F(SharedUse, TwoConnectionsOfOneProcessAreTwoUsers)
{
    auto first = jwtest::openRw(base);
    auto second = jwtest::openRw(base);
    auto reader = jwtest::openRo(base);
    ASSERT_TRUE(first && second && reader);
    std::set<std::int64_t> numbers;
    for (int i = 0; i < 40; ++i) {
        jet::Database& db = i % 2 == 0 ? *first : *second;
        jet::InsertResult r;
        const std::string title = rowJson(i).substr(0, 100);
        ASSERT_TRUE(
            jet::insertRow(db, "DOCUMENTI",
                           {{"CODICE", jet::fromUtf8("C" + std::to_string(i))}, {"TITOLO", jet::fromUtf8(title)}}, &r)
                .isOk())
            << i;
        ASSERT_TRUE(r.autoNumber) << i;
        numbers.insert(*r.autoNumber);
        jet::sql::Result seen;
        ASSERT_TRUE(jet::sql::execute(*reader, "SELECT ID FROM DOCUMENTI", &seen).isOk());
        EXPECT_EQ(seen.rows.size(), std::size_t(i + 1)) << "the reader sees every committed row";
    }
    EXPECT_EQ(numbers.size(), 40u);

    first.reset();
    ASSERT_TRUE(jet::insertRow(*second, "DOCUMENTI", {{"CODICE", std::u16string(u"dopo")}}).isOk());
    jet::sql::Result all;
    ASSERT_TRUE(jet::sql::execute(*second, "SELECT CODICE FROM DOCUMENTI", &all).isOk());
    EXPECT_EQ(all.rows.size(), 41u);
    second.reset();
    reader.reset();
    EXPECT_EQ(countLines(rows(base)), 41);
    EXPECT_EQ(check(base), "ok\n");
}

// A value larger than one operation may write is refused before anything is written; one just
// past the old limit of unwritten pages is written whole.
TEST_F(SharedUse, LargeValuesAreWrittenWholeOrRefused)
{
    const std::vector<std::uint8_t> original = jwtest::fileBytes(base);
    {
        auto db = jwtest::openRw(base);
        // 17 million characters, stored uncompressed: more than 8 192 pages in one operation.
        std::u16string big(std::size_t(17'000'000), u'x');
        big[12345] = u'y';
        ASSERT_TRUE(jet::insertRow(*db, "DOCUMENTI", {{"CODICE", std::u16string(u"grande")}, {"NOTE", big}}).isOk());
        std::unique_ptr<jet::Table> t;
        std::vector<std::vector<jet::Value>> all;
        ASSERT_TRUE(db->openTable("DOCUMENTI", &t).isOk());
        ASSERT_TRUE(t->readAll(&all).isOk());
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0][3] == jet::Value(big));
    }
    EXPECT_EQ(check(base), "ok\n");
    const std::vector<std::uint8_t> afterBig = jwtest::fileBytes(base);
    {
        auto db = jwtest::openRw(base);
        const std::u16string tooBig(std::size_t(40'000'000), u'x');
        const jet::Status st =
            jet::insertRow(*db, "DOCUMENTI", {{"CODICE", std::u16string(u"troppo")}, {"NOTE", tooBig}});
        ASSERT_FALSE(st.isOk());
        EXPECT_EQ(st.error(), jet::Status::Error::TooBig) << st.toString();
        EXPECT_NE(st.message().find("too long"), std::string::npos) << st.toString();
    }
    EXPECT_TRUE(jwtest::fileBytes(base) == afterBig);
    EXPECT_NE(original.size(), afterBig.size());
}

} // namespace
