// The rollback journal across processes: one journal per database file whatever path reaches
// it; a journal that belongs to an earlier state of the file is set aside, never applied; one
// that fails its checks is kept and the file refused; a write whose pages reached the disk is
// reported written even when removing its journal fails. Real jetdb processes, killed or failed
// by strace at a chosen system call.
#include <gtest/gtest.h>

#include "file/page_file.h"
#include "storage/write_support.h"
#include "test_paths.h"
#include "write_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using jwtest::jetdb;
using jwtest::shellQuoted;

const char* kDocTable =
    R"({"name":"DOCUMENTI","columns":[{"name":"ID","type":"long","autonumber":true},)"
    R"({"name":"CODICE","type":"text","size":20},{"name":"TITOLO","type":"text","size":120}],)"
    R"("indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},)"
    R"({"name":"CODICE","columns":["CODICE"],"unique":true},{"name":"TITOLO","columns":["TITOLO"]}]})";

std::string rowJson(int i)
{
    return "{\"CODICE\":\"C" + std::to_string(100000 + i) + "\",\"TITOLO\":\"documento " +
           std::string(std::size_t(50), char('a' + (i * 7) % 26)) + std::to_string((i * 7919) % 1009) + "\"}\n";
}

// An insert's syncs: the journal's records, the journal's header, then the database.
constexpr int kHeaderSync = 2;
constexpr int kDatabaseSync = 3;

std::vector<std::uint8_t> bytesOf(const std::string& path) { return jwtest::fileBytes(path); }
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The journal header's checksum (FNV-1a over bytes 0-59), for headers changed on purpose.
void resealHeader(std::vector<std::uint8_t>& j)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < 60; ++i)
        h = (h ^ j[i]) * 16777619u;
    for (int k = 0; k < 4; ++k)
        j[60 + std::size_t(k)] = std::uint8_t(h >> (8 * k));
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = jwtest::killTestsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        db = s.path("archivio.mdb");
        ASSERT_EQ(sh(shellQuoted(jetdb()) + " new " + shellQuoted(db)), 0);
        ASSERT_EQ(sh(shellQuoted(jetdb()) + " create-table " + shellQuoted(db), kDocTable), 0);
        std::string seed;
        for (int i = 0; i < 40; ++i)
            seed += rowJson(i);
        ASSERT_EQ(sh(shellQuoted(jetdb()) + " insert --batch 40 " + shellQuoted(db) + " DOCUMENTI", seed), 0);
    }
    int sh(const std::string& command, const std::string& input = "", std::string* out = nullptr)
    {
        return jwtest::runWithInput(s, command, input, out);
    }
    int jet(const std::string& args, std::string* out, const std::string& input = "")
    {
        return sh(shellQuoted(jetdb()) + " " + args, input, out);
    }
    int rowCount(const std::string& file)
    {
        std::string out;
        if (jet("rows " + shellQuoted(file) + " DOCUMENTI", &out) != 0)
            return -1;
        return int(std::count(out.begin(), out.end(), '\n'));
    }
    // A jetdb insert of row `i` through `file`, killed by strace at the n-th `call`.
    void insertKilledAt(const std::string& file, int i, const std::string& call, int n)
    {
        std::string out;
        const int st =
            sh(jwtest::killedAt(call, n) + shellQuoted(jetdb()) + " insert " + shellQuoted(file) + " DOCUMENTI",
               rowJson(i), &out);
        ASSERT_NE(st, 0) << out;
        ASSERT_EQ(out.find("\"line\""), std::string::npos) << "acknowledged before the kill: " << out;
    }
    std::vector<std::string> setAside(const std::string& file) const
    {
        std::vector<std::string> out;
        const std::string prefix = fs::path(file).filename().string() + "-journal.da-parte-";
        for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                out.push_back(e.path().string());
        return out;
    }

    jwtest::Scratch s;
    std::string db;
};

// A writer dies while it uses the database through a symbolic link in another folder; a
// process using the real path then commits a row; the next process through the link must not
// put the dead writer's old pages over that row.
TEST_F(Journal, OneJournalWhateverPathReachesTheFile)
{
    const std::string elsewhere = s.path("collegamenti");
    fs::create_directory(elsewhere);
    const std::string link = elsewhere + "/archivio-condiviso.mdb";
    fs::create_symlink(db, link);
    // Killed at the database's sync: every page of its write is in the file, the journal beside.
    insertKilledAt(link, 100, "fdatasync", kDatabaseSync);
    EXPECT_FALSE(fs::exists(link + "-journal"));
    EXPECT_TRUE(fs::exists(db + "-journal"));

    std::string out;
    ASSERT_EQ(jet("insert " + shellQuoted(db) + " DOCUMENTI", &out, rowJson(200)), 0) << out;
    EXPECT_EQ(rowCount(link), 41);
    ASSERT_EQ(jet("rows " + shellQuoted(link) + " DOCUMENTI", &out), 0);
    EXPECT_NE(out.find("C100200"), std::string::npos) << out;
    EXPECT_EQ(out.find("C100100"), std::string::npos) << out;
    jet("check " + shellQuoted(link), &out);
    EXPECT_EQ(out, "ok\n");
    // The lock file is the real file's, so the folder of the link holds no side file at all.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// A journal that reappears after the file committed again (restored with a backup, reached
// through another name of the file) is set aside, never applied, and reported by check.
TEST_F(Journal, AJournalFromBeforeALaterCommitIsSetAside)
{
    insertKilledAt(db, 100, "fdatasync", kDatabaseSync);
    const std::string journal = db + "-journal";
    ASSERT_TRUE(fs::exists(journal));
    const auto stale = bytesOf(journal);
    EXPECT_EQ(rowCount(db), 40); // rolled back
    std::string out;
    ASSERT_EQ(jet("insert " + shellQuoted(db) + " DOCUMENTI", &out, rowJson(200)), 0) << out;

    writeBytes(journal, stale);
    EXPECT_EQ(rowCount(db), 41);
    EXPECT_FALSE(fs::exists(journal));
    const auto aside = setAside(db);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(bytesOf(aside[0]) == stale);
    EXPECT_EQ(jet("check " + shellQuoted(db), &out), 0);
    EXPECT_NE(out.find("set aside"), std::string::npos) << out;
    EXPECT_NE(out.find("\nok\n"), std::string::npos) << out;
    ASSERT_EQ(jet("insert " + shellQuoted(db) + " DOCUMENTI", &out, rowJson(201)), 0) << out;
    EXPECT_EQ(rowCount(db), 42);
}

// A power cut before the database's pages were written: any write to the journal since its last
// sync may be lost, the header's among them or not. Each such state, built as a power-loss
// simulation builds it (the writer's system calls recorded; the header's bytes on disk, the
// records written since the last sync not; the counter raised or lost), is settled by the next
// process by itself: no journal kept, nothing set aside, nothing for a person to do.
TEST_F(Journal, AJournalTornByAPowerCutBeforeThePagesIsRemovedByItself)
{
    const std::string base = s.path("base.mdb"), killed = s.path("killed.mdb"), cut = s.path("cut.mdb");
    const std::string trace = s.path("trace.log");
    fs::copy_file(db, base);
    fs::copy_file(db + "-commit", base + "-commit");
    const auto baseBytes = bytesOf(base), baseCommit = bytesOf(base + "-commit");
    int states = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at fdatasync " + std::to_string(n));
        fs::copy_file(base, killed, fs::copy_options::overwrite_existing);
        fs::copy_file(base + "-commit", killed + "-commit", fs::copy_options::overwrite_existing);
        fs::remove(killed + "-journal");
        std::string out;
        const int st =
            sh("strace -f -y -s 0 -o " + shellQuoted(trace) +
                   " -e trace=pwrite64,fdatasync -e inject=fdatasync:signal=SIGKILL:when=" + std::to_string(n) + " " +
                   shellQuoted(jetdb()) + " insert " + shellQuoted(killed) + " DOCUMENTI",
               rowJson(100), &out);
        ASSERT_NE(st, 0) << out;
        if (bytesOf(killed) != baseBytes)
            break; // the pages are being written: the journal was whole on disk before (see below)
        ASSERT_LT(n, 10) << "the database's pages are never written";

        // The journal's writes since its last completed sync, and how far the synced ones reached.
        struct Write {
            std::size_t at, n;
        };
        std::vector<Write> unsynced;
        std::size_t end = 0, syncedEnd = 0;
        std::ifstream log(trace);
        for (std::string line; std::getline(log, line);) {
            if (line.find("-journal>") == std::string::npos)
                continue;
            if (line.find("pwrite64(") != std::string::npos) {
                const auto close = line.rfind(") = "), c2 = line.rfind(", ", close), c1 = line.rfind(", ", c2 - 1);
                ASSERT_TRUE(close != std::string::npos && c2 != std::string::npos && c1 != std::string::npos) << line;
                const Write w{std::stoul(line.substr(c2 + 2, close - c2 - 2)),
                              std::stoul(line.substr(c1 + 2, c2 - c1 - 2))};
                unsynced.push_back(w);
                end = std::max(end, w.at + w.n);
            } else if (line.find("fdatasync(") != std::string::npos && line.find(") = 0") != std::string::npos) {
                unsynced.clear();
                syncedEnd = end;
            }
        }
        const auto now = bytesOf(killed + "-journal");
        ASSERT_GE(now.size(), 64u);
        // The header's write kept, every other write since the sync lost.
        std::vector<std::uint8_t> torn = now;
        for (const Write& w : unsynced)
            if (w.at != 0)
                std::fill(torn.begin() + long(std::min(w.at, torn.size())),
                          torn.begin() + long(std::min(w.at + w.n, torn.size())), 0);
        for (const bool recordsCutOff : {true, false}) {
            std::vector<std::uint8_t> journal = torn;
            if (recordsCutOff)
                journal.resize(std::max<std::size_t>(syncedEnd, 64));
            for (const bool counterLost : {false, true}) {
                SCOPED_TRACE(std::string(recordsCutOff ? "records cut off" : "records as zeros") +
                             (counterLost ? ", counter lost" : ", counter raised"));
                fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
                writeBytes(cut + "-commit", counterLost ? baseCommit : bytesOf(killed + "-commit"));
                writeBytes(cut + "-journal", journal);
                for (const auto& p : setAside(cut))
                    fs::remove(p);
                ++states;

                EXPECT_EQ(jet("check " + shellQuoted(cut), &out), 0) << out;
                EXPECT_EQ(out, "ok\n");
                EXPECT_FALSE(fs::exists(cut + "-journal"));
                EXPECT_TRUE(setAside(cut).empty());
                EXPECT_TRUE(bytesOf(cut) == baseBytes);
                EXPECT_EQ(jet("insert " + shellQuoted(cut) + " DOCUMENTI", &out, rowJson(300)), 0) << out;
                EXPECT_EQ(rowCount(cut), 41);
            }
        }
    }
    EXPECT_GE(states, 4);
    // From the database's sync on, the journal on disk is whole: the next process rolls it back.
    EXPECT_TRUE(fs::exists(killed + "-journal"));
    EXPECT_EQ(rowCount(killed), 40);
    EXPECT_FALSE(fs::exists(killed + "-journal"));
}

// Journals that fail a check are neither applied nor deleted: the file is refused (for reading
// too once the dead write may have changed pages), check and journal explain, and only the
// explicit set-aside lets the file be used again.
TEST_F(Journal, DamagedJournalsAreKeptAndTheFileRefused)
{
    struct Case {
        const char* name;
        int killAtSync; // kHeaderSync: its journal whole, no page touched; kDatabaseSync: pages written
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"header checksum", kDatabaseSync, [](auto& j) { j[20] ^= 0x40; }, false},
        {"version", kDatabaseSync,
         [](auto& j) {
             j[8] = 7;
             resealHeader(j);
         },
         false},
        {"page size", kDatabaseSync,
         [](auto& j) {
             j[13] = 0x20;
             resealHeader(j);
         },
         false},
        {"short record list", kDatabaseSync, [](auto& j) { j.resize(64 + 4104 + 2000); }, false},
        {"damaged record", kDatabaseSync, [](auto& j) { j[64 + 8 + 100] ^= 0x01; }, false},
        {"damaged record, no page touched", kHeaderSync, [](auto& j) { j[64 + 8 + 100] ^= 0x01; }, true},
    };
    const std::string base = s.path("base.mdb"), cut = s.path("cut.mdb");
    fs::copy_file(db, base);
    fs::copy_file(db + "-commit", base + "-commit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
        fs::copy_file(base + "-commit", cut + "-commit", fs::copy_options::overwrite_existing);
        for (const auto& p : setAside(cut))
            fs::remove(p);
        insertKilledAt(cut, 100, "fdatasync", c.killAtSync);
        const std::string journal = cut + "-journal";
        ASSERT_TRUE(fs::exists(journal));
        auto j = bytesOf(journal);
        ASSERT_GT(j.size(), 64u + 2 * 4104u);
        c.damage(j);
        writeBytes(journal, j);

        std::string out;
        const int read = jet("rows " + shellQuoted(cut) + " DOCUMENTI", &out);
        if (c.readable) {
            EXPECT_EQ(read, 0) << out;
            EXPECT_EQ(rowCount(cut), 40);
        } else {
            EXPECT_EQ(read, 1) << out;
            EXPECT_NE(out.find(journal), std::string::npos) << out;
        }
        EXPECT_EQ(jet("insert " + shellQuoted(cut) + " DOCUMENTI", &out, rowJson(300)), 1) << out;
        EXPECT_NE(out.find(journal), std::string::npos) << out;
        EXPECT_NE(out.find("neither applied nor deleted"), std::string::npos) << out;
        EXPECT_EQ(jet("check " + shellQuoted(cut), &out), 1) << out;
        EXPECT_NE(out.find("journal " + journal + ": "), std::string::npos) << out;
        EXPECT_EQ(jet("journal " + shellQuoted(cut), &out), 1) << out;
        EXPECT_NE(out.find("fails its check"), std::string::npos) << out;
        EXPECT_TRUE(bytesOf(journal) == j) << "the journal was changed";

        ASSERT_EQ(jet("journal --set-aside " + shellQuoted(cut), &out), 0) << out;
        EXPECT_FALSE(fs::exists(journal));
        ASSERT_EQ(setAside(cut).size(), 1u);
        EXPECT_TRUE(bytesOf(setAside(cut)[0]) == j);
        EXPECT_EQ(jet("journal " + shellQuoted(cut), &out), 0) << out;
        EXPECT_GE(rowCount(cut), 40);
        EXPECT_EQ(jet("insert " + shellQuoted(cut) + " DOCUMENTI", &out, rowJson(301)), 0) << out;
    }
}

// A journal written by an earlier version of the engine (version 2: FNV-1a record checksums) is
// still rolled back; the version decides which checksum a record is held to, so the same records
// under the other checksum are refused as damaged.
TEST_F(Journal, JournalsOfTheEarlierVersionAreStillRolledBack)
{
    auto fnv = [](std::uint32_t seed, const std::uint8_t* data, std::size_t n) {
        std::uint32_t h = 2166136261u ^ seed;
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ data[i]) * 16777619u;
        return h;
    };
    auto le32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    };
    const std::string base = s.path("base.mdb"), cut = s.path("cut.mdb");
    fs::copy_file(db, base);
    fs::copy_file(db + "-commit", base + "-commit");
    for (const bool rechecksummed : {true, false}) {
        SCOPED_TRACE(rechecksummed ? "version 2 with its own checksums" : "version 2 with CRC-32 checksums");
        fs::copy_file(base, cut, fs::copy_options::overwrite_existing);
        fs::copy_file(base + "-commit", cut + "-commit", fs::copy_options::overwrite_existing);
        for (const auto& p : setAside(cut))
            fs::remove(p);
        insertKilledAt(cut, 100, "fdatasync", kDatabaseSync);
        const std::string journal = cut + "-journal";
        ASSERT_TRUE(fs::exists(journal));
        auto j = bytesOf(journal);
        ASSERT_EQ(le32(j, 8), 3u);
        const std::uint32_t records = le32(j, 24), seed = le32(j, 28);
        ASSERT_GT(records, 1u);
        ASSERT_EQ(j.size(), 64u + records * 4104u);
        j[8] = 2;
        if (rechecksummed)
            for (std::uint32_t r = 0; r < records; ++r) {
                const std::size_t at = 64 + std::size_t(r) * 4104;
                const std::uint32_t h = fnv(seed ^ le32(j, at), j.data() + at + 8, 4096);
                for (int k = 0; k < 4; ++k)
                    j[at + 4 + std::size_t(k)] = std::uint8_t(h >> (8 * k));
            }
        resealHeader(j);
        writeBytes(journal, j);

        std::string out;
        if (rechecksummed) {
            // The next write rolls the killed insert back first.
            EXPECT_EQ(jet("insert " + shellQuoted(cut) + " DOCUMENTI", &out, rowJson(300)), 0) << out;
            EXPECT_FALSE(fs::exists(journal));
            EXPECT_EQ(rowCount(cut), 41);
            ASSERT_EQ(jet("rows " + shellQuoted(cut) + " DOCUMENTI", &out), 0);
            EXPECT_EQ(out.find("C100100"), std::string::npos) << out;
            EXPECT_EQ(jet("check " + shellQuoted(cut), &out), 0) << out;
        } else {
            EXPECT_EQ(jet("insert " + shellQuoted(cut) + " DOCUMENTI", &out, rowJson(300)), 1) << out;
            EXPECT_NE(out.find("neither applied nor deleted"), std::string::npos) << out;
            EXPECT_TRUE(bytesOf(journal) == j) << "the journal was changed";
        }
    }
}

// The database is synced with the new pages: a failure removing the journal or syncing the
// folder afterwards is reported as written (exit status 3), and the journal left behind is
// never applied over the write.
TEST_F(Journal, AFailureAfterTheCommitReportsTheRowWritten)
{
    struct Case {
        const char* call;
        int when;
        const char* says; // what failed
    };
    const Case cases[] = {{"unlink", 1, "could not be deleted"}, {"fsync", 2, "syncing the folder of the journal"}};
    const std::string base = s.path("base.mdb"), file = s.path("eio.mdb");
    fs::copy_file(db, base);
    fs::copy_file(db + "-commit", base + "-commit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        fs::copy_file(base, file, fs::copy_options::overwrite_existing);
        fs::copy_file(base + "-commit", file + "-commit", fs::copy_options::overwrite_existing);
        std::string out;
        const int st = sh("strace -f -o /dev/null -e trace=" + std::string(c.call) + " -e inject=" + c.call +
                              ":error=EIO:when=" + std::to_string(c.when) + " " + shellQuoted(jetdb()) + " insert " +
                              shellQuoted(file) + " DOCUMENTI",
                          rowJson(100), &out);
        EXPECT_EQ(st, 3) << out;
        EXPECT_NE(out.find("{\"line\":1,\"autonumber\":41}"), std::string::npos) << out;
        EXPECT_NE(out.find("Written, but"), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find(std::string(c.call) == "fsync" ? "could not be deleted" : "syncing the folder"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Disk or network error"), std::string::npos) << out;
        EXPECT_EQ(rowCount(file), 41);
        EXPECT_FALSE(fs::exists(file + "-journal"));
        jet("check " + shellQuoted(file), &out);
        EXPECT_NE(out.find("ok\n"), std::string::npos) << out;
        EXPECT_EQ(jet("insert " + shellQuoted(file) + " DOCUMENTI", &out, rowJson(101)), 0) << out;
        EXPECT_EQ(rowCount(file), 42);
    }
}

// On a read-only mount a journal left by a dead writer cannot be rolled back: the refusal says
// so, without calling the file in use.
TEST_F(Journal, ReadOnlyMountWithAJournalSaysWhy)
{
    const std::string mnt = s.path("ro");
    ASSERT_TRUE(fs::create_directory(mnt));
    const jwtest::TmpfsMount tmpfs(mnt, "4m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    int st = 0;
    const std::string copy = mnt + "/archivio.mdb";
    fs::copy_file(db, copy);
    fs::copy_file(db + "-commit", copy + "-commit");
    insertKilledAt(copy, 100, "fdatasync", kDatabaseSync);
    ASSERT_TRUE(fs::exists(copy + "-journal"));
    jwtest::run("mount -o remount,ro '" + mnt + "' 2>&1", &st);
    ASSERT_EQ(st, 0);
    std::string out;
    EXPECT_EQ(jet("rows " + shellQuoted(copy) + " DOCUMENTI", &out), 1);
    EXPECT_EQ(out.find("in use"), std::string::npos) << out;
    EXPECT_EQ(out.find(")'"), std::string::npos) << out;
    EXPECT_NE(out.find("write permission"), std::string::npos) << out;
    EXPECT_NE(out.find(copy + "-journal"), std::string::npos) << out;
}

// Creating a database leaves the process umask alone, and the file gets the permissions it
// allows.
TEST_F(Journal, NewDatabaseKeepsTheUmask)
{
    const std::string file = s.path("nuovo.mdb"), log = s.path("umask.log");
    std::string out;
    sh("umask 027; strace -f -o " + shellQuoted(log) + " -e trace=umask " + shellQuoted(jetdb()) + " new " +
           shellQuoted(file),
       "", &out);
    ASSERT_TRUE(fs::exists(file)) << out;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("umask("), std::string::npos) << text.str();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A reader of a database without its -commit file does not look for it at every read operation
// (a long scan is one operation per batch of rows).
TEST_F(Journal, AMissingCommitFileIsNotSoughtAtEveryOperation)
{
    std::string seed;
    for (int i = 1000; i < 2500; ++i)
        seed += rowJson(i);
    ASSERT_EQ(sh(shellQuoted(jetdb()) + " insert --batch 500 " + shellQuoted(db) + " DOCUMENTI", seed), 0);
    fs::remove(db + "-commit");
    const std::string log = s.path("open.log");
    std::string out;
    sh("strace -f -o " + shellQuoted(log) + " -e trace=openat " + shellQuoted(jetdb()) + " rows " + shellQuoted(db) +
           " DOCUMENTI",
       "", &out);
    std::ifstream in(log);
    int opens = 0;
    for (std::string line; std::getline(in, line);)
        opens += line.find("-commit\"") != std::string::npos ? 1 : 0;
    EXPECT_LE(opens, 2);
}

} // namespace

namespace {

// A write operation started inside another is part of it: its commit writes nothing, and its
// failure keeps the outer one from committing half of the changes.
TEST(NestedWrite, OnlyTheOutermostOperationCommits)
{
    jwtest::Scratch s;
    const std::string path = s.path("annidato.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    const auto before = jwtest::fileBytes(path);
    for (const bool innerCommits : {true, false}) {
        SCOPED_TRACE(innerCommits ? "inner commits" : "inner fails");
        std::shared_ptr<jet::PageFile> file;
        ASSERT_TRUE(jet::PageFile::open(path, true, &file).isOk());
        jet::wr::WriteScope outer(*file);
        ASSERT_TRUE(outer.begin().isOk());
        (*file->modify(1))[4000] ^= 0x5A;
        {
            jet::wr::WriteScope inner(*file);
            ASSERT_TRUE(inner.begin().isOk());
            (*file->modify(2))[4000] ^= 0x5A;
            if (innerCommits) {
                EXPECT_TRUE(inner.commit().isOk());
            }
        }
        EXPECT_TRUE(jwtest::fileBytes(path) == before) << "written before the outer operation committed";
        if (!innerCommits) {
            EXPECT_FALSE(outer.commit().isOk());
        }
        EXPECT_TRUE(jwtest::fileBytes(path) == before);
    }
}

} // namespace

namespace {

// A writer stopped in the middle of its operation holds the file: another process gives up
// after the lock wait, naming the computer and process that hold it, not a bare "in use".
// The writer's stop is awaited on strace's own report of it, read through a pipe: the other
// process starts only once the holder is stopped with the lock in hand, however loaded the machine.
TEST_F(Journal, ALockWaitThatGivesUpNamesTheHolder)
{
    const std::string in = s.path("held-row"), log = s.path("held-out");
    std::ofstream(in) << rowJson(500);
    // strace's lines (on its standard error) come through the pipe; the shell it starts says its
    // process number first, then becomes the writer (same number), whose own output goes to `log`.
    struct Holder {
        FILE* trace = nullptr;
        pid_t pid = 0;
        std::string seen;
        // Reads strace's report up to a line holding `what` (false at its end: strace exited).
        bool readUntil(const std::string& what)
        {
            char line[512];
            while (std::fgets(line, sizeof line, trace)) {
                seen += line;
                if (std::string(line).find(what) != std::string::npos)
                    return true;
            }
            return false;
        }
        ~Holder()
        {
            if (pid > 0)
                ::kill(pid, SIGKILL); // a failed check leaves no stopped writer behind
            if (trace) {
                readUntil("\x01"); // to the end: strace has exited
                ::pclose(trace);
            }
        }
    } holder;
    holder.trace =
        ::popen(("strace -e trace=fdatasync -e inject=fdatasync:signal=SIGSTOP:when=" + std::to_string(kDatabaseSync) +
                 " sh -c " +
                 shellQuoted("echo holder $$ >&2; exec " + shellQuoted(jetdb()) + " insert " + shellQuoted(db) +
                             " DOCUMENTI < " + shellQuoted(in) + " > " + shellQuoted(log) + " 2>&1") +
                 " 2>&1")
                    .c_str(),
                "r");
    ASSERT_NE(holder.trace, nullptr);
    ASSERT_TRUE(holder.readUntil("holder ")) << holder.seen;
    holder.pid = pid_t(std::stol(holder.seen.substr(holder.seen.rfind("holder ") + 7)));
    // Stopped at the database's sync: the journal and every page are written, the lock is held.
    ASSERT_TRUE(holder.readUntil("stopped by SIGSTOP")) << "the writer did not reach its page writes:\n" << holder.seen;
    ASSERT_TRUE(fs::exists(db + "-journal"));

    std::string out;
    EXPECT_EQ(jet("insert " + shellQuoted(db) + " DOCUMENTI", &out, rowJson(501)), 1);
    const auto at = out.find("(process ");
    ASSERT_NE(at, std::string::npos) << out;
    const int pid = std::stoi(out.substr(at + 9));
    EXPECT_NE(out.find("is in use"), std::string::npos) << out;
    EXPECT_NE(out.find("process " + std::to_string(pid) + " jetdb)"), std::string::npos) << out;
    EXPECT_EQ(pid, holder.pid) << out;

    // The holder goes; once strace has reported its end the file is free again.
    ::kill(holder.pid, SIGKILL);
    holder.pid = 0;
    EXPECT_TRUE(holder.readUntil("killed by SIGKILL")) << holder.seen;
    EXPECT_EQ(rowCount(db), 40);
    EXPECT_EQ(jet("insert " + shellQuoted(db) + " DOCUMENTI", &out, rowJson(501)), 0) << out;
}

} // namespace
