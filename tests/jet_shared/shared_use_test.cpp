// Several users of one database file, as real processes: our connections join the
// locking-information file `<name>.ldb` and leave it, and a stand-in for another Jet user (the
// product on some workstation) keeps every write out until it is gone, while reads go on.
#include "file/lock_info_file.h"
#include "test_paths.h"
#include "write_helpers.h"

#include <jet/database.h>
#include <jet/shared_use.h>
#include <jet/writer.h>

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const char kTableDef[] = R"({"name": "Documenti", "columns": [{"name": "ID", "type": "long", "autonumber": true},)"
                         R"({"name": "Titolo", "type": "text", "size": 60}],)"
                         R"("indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}]})";

std::string jetdb() { return testsupport::builtExecutable("jetdb"); }

// jetdb with `input` on standard input; standard output and error together.
std::string runJetdb(const std::string& args, const std::string& input, int* status)
{
    // Named after the process too: the test binaries run side by side and share the folder.
    static int counter = 0;
    const std::string in =
        ::testing::TempDir() + "/shared-in-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::ofstream(in) << input;
    return jwtest::run("'" + jetdb() + "' " + args + " < '" + in + "' 2>&1", status);
}

std::vector<jet::SharedUser> users(const std::string& db)
{
    std::vector<jet::SharedUser> u;
    EXPECT_TRUE(jet::listSharedUsers(db, &u));
    return u;
}

int heldCount(const std::string& db)
{
    int n = 0;
    for (const auto& u : users(db))
        n += u.held ? 1 : 0;
    return n;
}

bool waitFor(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The other Jet user: holds its entry until killed or until its standard input closes.
class Standin {
public:
    Standin(const std::string& ldb, const std::string& computer)
    {
        p_.start(QStringLiteral(JET_USER_STANDIN), {QString::fromStdString(ldb), QString::fromStdString(computer)});
        EXPECT_TRUE(p_.waitForStarted());
        EXPECT_TRUE(waitFor([&] {
            p_.waitForReadyRead(50);
            line_ += p_.readAllStandardOutput().toStdString();
            return line_.find('\n') != std::string::npos;
        })) << "the stand-in did not take an entry";
    }
    ~Standin() { kill(); }
    int entry() const { return std::stoi(line_.substr(line_.find(' ') + 1)); }
    void kill()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished();
        }
    }

private:
    QProcess p_;
    std::string line_;
};

// One of our processes with the database open: `jetdb insert` waiting for rows on its input.
class OurConnection {
public:
    explicit OurConnection(const std::string& db)
    {
        const int before = heldCount(db);
        p_.start(QString::fromStdString(jetdb()), {"insert", QString::fromStdString(db), "Documenti"});
        EXPECT_TRUE(p_.waitForStarted());
        EXPECT_TRUE(waitFor([&] { return heldCount(db) > before; })) << "jetdb did not join";
    }
    ~OurConnection() { close(); }
    int close()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.closeWriteChannel();
            p_.waitForFinished();
        }
        return p_.exitCode();
    }

private:
    QProcess p_;
};

class SharedUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = s.path("archivio.mdb");
        ldb = s.path("archivio.ldb");
        int st = 0;
        std::string out = runJetdb("new '" + db + "'", "", &st);
        ASSERT_EQ(st, 0) << out;
        out = runJetdb("create-table '" + db + "'", kTableDef, &st);
        ASSERT_EQ(st, 0) << out;
        ASSERT_FALSE(fs::exists(ldb)); // the last one out deleted it
    }
    std::string insert(const std::string& title, int* status)
    {
        return runJetdb("insert '" + db + "' Documenti", "{\"Titolo\": \"" + title + "\"}\n", status);
    }
    jwtest::Scratch s;
    std::string db, ldb;
};

TEST_F(SharedUse, AnotherJetUserKeepsWritesOutUntilItLeaves)
{
    int st = 0;
    insert("prima", &st);
    ASSERT_EQ(st, 0);
    const auto before = jwtest::fileBytes(db);
    {
        Standin office(ldb, "PC-UFFICIO");
        std::string out = insert("rifiutata", &st);
        EXPECT_EQ(st, 1) << out;
        EXPECT_NE(out.find("The database is in use by other users, on: PC-UFFICIO. Close the program on those "
                           "computers and try again."),
                  std::string::npos)
            << out;
        out = runJetdb("create-table '" + db + "'",
                       R"({"name": "Altra", "columns": [{"name": "X", "type": "text", "size": 10}]})", &st);
        EXPECT_EQ(st, 1) << out;
        EXPECT_NE(out.find("PC-UFFICIO"), std::string::npos) << out;

        Standin second(ldb, "PC-2");
        out = insert("rifiutata", &st);
        EXPECT_EQ(st, 1);
        EXPECT_NE(out.find("The database is in use by other users, on: PC-UFFICIO, PC-2. Close the program on "
                           "those computers and try again."),
                  std::string::npos)
            << out;

        // Reads go on.
        out = runJetdb("rows '" + db + "' Documenti", "", &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(out, "{\"ID\":1,\"Titolo\":\"prima\"}\n");
        EXPECT_EQ(jwtest::fileBytes(db), before);

        // In the engine: used by others, naming their computers, refused before anything is written.
        auto conn = jwtest::openRw(db);
        ASSERT_TRUE(conn);
        const jet::Status refused = conn->checkForeignUsers();
        EXPECT_EQ(refused.code(), jet::Status::Code::InUse);
        EXPECT_EQ(refused.error(), jet::Status::Error::UsedByOthers);
        EXPECT_EQ(refused.subjects(), (std::vector<std::string>{"PC-UFFICIO", "PC-2"}));
        jet::InsertResult r;
        EXPECT_EQ(jet::insertRow(*conn, "Documenti", {{"Titolo", std::u16string(u"x")}}, &r).error(),
                  jet::Status::Error::UsedByOthers);
        conn.reset();
        EXPECT_EQ(jwtest::fileBytes(db), before);

        // Our own connection just now took entry 2 and left it behind, stale.
        const auto listed = users(db);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_FALSE(listed[2].held);
        EXPECT_EQ(listed[0].computer, "PC-UFFICIO");
        EXPECT_EQ(listed[0].account, "Admin");
        EXPECT_TRUE(listed[0].held);
        EXPECT_FALSE(listed[0].ours);
        // A user that dies leaves its entry behind, but its lock goes with it.
        office.kill();
        out = insert("rifiutata", &st);
        EXPECT_EQ(st, 1);
        EXPECT_EQ(out.find("PC-UFFICIO"), std::string::npos) << out;
        EXPECT_NE(out.find("PC-2"), std::string::npos) << out;
    }
    const std::string out = insert("dopo", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(runJetdb("rows '" + db + "' Documenti", "", &st),
              "{\"ID\":1,\"Titolo\":\"prima\"}\n{\"ID\":2,\"Titolo\":\"dopo\"}\n");
    EXPECT_EQ(runJetdb("check '" + db + "'", "", &st), "ok\n");
    EXPECT_FALSE(fs::exists(ldb)); // the stand-ins' entries were stale: the last of ours deleted it
}

TEST_F(SharedUse, OurConnectionsJoinTheLockFileAndTheLastOneDeletesIt)
{
    int st = 0;
    auto first = std::make_unique<OurConnection>(db);
    ASSERT_TRUE(fs::exists(ldb));
    std::string out = runJetdb("users '" + db + "'", "", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "{\"entry\":0,\"computer\":\"" + jet::localComputerName() +
                       "\",\"account\":\"Admin\",\"held\":true,\"ours\":true}\n");
    // The entry on disk: 32 bytes of computer name, 32 of account name, zero-padded.
    const auto bytes = jwtest::fileBytes(ldb);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 32),
              jet::localComputerName() + std::string(32 - jet::localComputerName().size(), '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 32, 32), "Admin" + std::string(27, '\0'));

    OurConnection second(db);
    auto listed = users(db);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].entry, 1);
    EXPECT_TRUE(listed[1].held && listed[1].ours);
    // Our processes do not keep each other out.
    insert("a", &st);
    EXPECT_EQ(st, 0);

    EXPECT_EQ(first->close(), 0);
    first.reset();
    listed = users(db);
    ASSERT_EQ(listed.size(), 3u); // the insert's entry 2 is left behind, not held
    EXPECT_FALSE(listed[0].held);
    EXPECT_TRUE(listed[1].held);
    EXPECT_FALSE(listed[2].held);
    EXPECT_TRUE(fs::exists(ldb));

    // A new user takes the first free entry.
    {
        OurConnection third(db);
        listed = users(db);
        EXPECT_TRUE(listed[0].held && listed[0].ours);
    }
    EXPECT_TRUE(fs::exists(ldb));
    EXPECT_EQ(second.close(), 0);
    EXPECT_FALSE(fs::exists(ldb));
}

// Connections of one process share one entry; the file goes when the last of them closes.
TEST_F(SharedUse, ConnectionsOfOneProcessShareOneEntry)
{
    auto reader = jwtest::openRo(db);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(fs::exists(ldb));
    auto writer = jwtest::openRw(db);
    ASSERT_TRUE(writer);
    EXPECT_EQ(users(db).size(), 1u);
    EXPECT_TRUE(writer->checkForeignUsers());
    jet::InsertResult r;
    EXPECT_TRUE(jet::insertRow(*writer, "Documenti", {{"Titolo", std::u16string(u"x")}}, &r));
    reader.reset();
    EXPECT_TRUE(fs::exists(ldb));
    writer.reset();
    EXPECT_FALSE(fs::exists(ldb));
}

// Entries whose lock nobody holds (a user that crashed, a file left behind) count as nobody.
TEST_F(SharedUse, StaleEntriesCountAsNobody)
{
    {
        std::ofstream f(ldb, std::ios::binary);
        for (const char* name : {"PC-VECCHIO", "PC-SPENTO"}) {
            char entry[64] = {};
            std::strncpy(entry, name, 31);
            std::strncpy(entry + 32, "Admin", 31);
            f.write(entry, sizeof entry);
        }
    }
    auto listed = users(db);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].held || listed[1].held);
    int st = 0;
    const std::string out = insert("ok", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_FALSE(fs::exists(ldb));
}

// A folder where the lock file cannot be made (here a folder stands in its place): reading goes
// on, writing is refused before anything is written.
TEST_F(SharedUse, WithoutALockFileReadsGoOnAndWritesAreRefused)
{
    ASSERT_TRUE(fs::create_directory(ldb));
    const auto before = jwtest::fileBytes(db);
    int st = 0;
    std::string out = runJetdb("rows '" + db + "' Documenti", "", &st);
    EXPECT_EQ(st, 0) << out;
    out = insert("x", &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("lock-information file"), std::string::npos) << out;
    EXPECT_EQ(jwtest::fileBytes(db), before);
}

// A read-only file system: the database is read without an entry, as none can be made there.
TEST_F(SharedUse, ReadOnlyFileSystemIsReadWithoutAnEntry)
{
    const std::string mnt = s.path("ro");
    ASSERT_TRUE(fs::create_directory(mnt));
    const jwtest::TmpfsMount tmpfs(mnt, "2m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    int st = 0;
    const std::string copy = mnt + "/archivio.mdb";
    fs::copy_file(db, copy);
    jwtest::run("mount -o remount,ro '" + mnt + "' 2>&1", &st);
    ASSERT_EQ(st, 0);

    std::string out = runJetdb("rows '" + copy + "' Documenti", "", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(runJetdb("users '" + copy + "'", "", &st), "");
    EXPECT_EQ(st, 0);
    out = runJetdb("insert '" + copy + "' Documenti", "{\"Titolo\": \"x\"}\n", &st);
    EXPECT_EQ(st, 1) << out;
    EXPECT_FALSE(fs::exists(mnt + "/archivio.ldb"));
}

} // namespace
