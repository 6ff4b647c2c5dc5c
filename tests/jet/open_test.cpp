// Opening files: formats refused, database password, RC4-encoded pages, shared connections.
#include "jet_test_util.h"

#include <test_paths.h>

#include <jet/database.h>

#include <gtest/gtest.h>

using jettest::readFile;
using jettest::scratchFile;

namespace {

// Returns the status of opening path with the given password. Without db, the database lives in
// local and is closed when the function returns.
jet::Status openWith(const std::string& path, const std::string& password, std::unique_ptr<jet::Database>* db = nullptr)
{
    std::unique_ptr<jet::Database> local;
    jet::OpenOptions opt;
    opt.password = password;
    return jet::Database::open(path, opt, db ? db : &local);
}

} // namespace

TEST(JetOpen, MissingFileGivesJetsFileNotFound)
{
    const jet::Status st = openWith("/nonexistent/dir/db.mdb", "");
    EXPECT_EQ(st.code(), jet::Status::Code::FileNotFound);
    EXPECT_EQ(st.error(), jet::Status::Error::FileNotFound);
    EXPECT_EQ(st.subject(0), "/nonexistent/dir/db.mdb");
    EXPECT_NE(st.message().find("not found"), std::string::npos) << st.message();
    // For this error, toString adds nothing to the message.
    EXPECT_EQ(st.toString(), st.message());
}

TEST(JetOpen, RefusesWhatIsNotAJet4File)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    const std::vector<std::uint8_t> good = readFile(path);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    std::vector<std::uint8_t> jet3 = good;
    // Only the version byte changes, so the rest of the header still reads as a valid file.
    jet3[0x14] = 0; // version byte: Jet 3
    std::vector<std::uint8_t> accdb = good;
    // Writes the 15-character engine name shown over the one at offset 4 and sets the version byte
    // to 2; the open must report this as ACCDB.
    std::copy_n("Standard ACE DB", 15, accdb.begin() + 4);
    accdb[0x14] = 2;
    std::vector<std::uint8_t> random(65536);
    std::uint32_t x = 12345;
    // A fixed-seed linear congruential generator, so the random image is the same on every run;
    // each byte takes bits 16 to 23 of the new state.
    for (auto& b : random)
        b = std::uint8_t((x = x * 1103515245 + 12345) >> 16);
    const Case cases[] = {
        {"jet3.mdb", jet3, "Jet 3"},
        {"new.accdb", accdb, "ACCDB"},
        {"random.bin", random, "not an Access database"},
        {"empty.mdb", {}, "too short"},
        {"short.mdb", std::vector<std::uint8_t>(good.begin(), good.begin() + 4096), "too short"},
    };
    for (const auto& c : cases) {
        // scratchFile puts every case in its own directory, so the file names cannot collide.
        const jet::Status st = openWith(scratchFile(c.name, c.bytes), "");
        EXPECT_EQ(st.code(), jet::Status::Code::NotADatabase) << c.name << ": " << st.toString();
        EXPECT_EQ(st.error(), jet::Status::Error::NotADatabase) << c.name;
        EXPECT_NE(st.message().find(c.says), std::string::npos) << c.name << ": " << st.message();
    }
}

TEST(JetOpen, DatabasePasswordIsChecked)
{
    KORVALIS_REQUIRE_FIXTURE(path, "passwordV2000.mdb");
    // An empty password, one with different case, one a character short, one a character longer
    // and an unrelated one must all fail the same way, with the same fixed message.
    for (const char* wrong : {"", "Password", "passwor", "password1", "vorteplix47"}) {
        const jet::Status st = openWith(path, wrong);
        EXPECT_EQ(st.code(), jet::Status::Code::InvalidPassword) << "'" << wrong << "'";
        EXPECT_EQ(st.error(), jet::Status::Error::InvalidPassword);
        EXPECT_EQ(st.message(), "Wrong database password.");
    }
    std::unique_ptr<jet::Database> db;
    // On failure the open is repeated only to print its status.
    ASSERT_TRUE(openWith(path, "password", &db)) << openWith(path, "password").toString();
    EXPECT_EQ(db->tableNames(), std::vector<std::string>{"Table1"});
    std::size_t rows = 0;
    // A full read of every table, system ones included, must succeed with the password and return
    // rows.
    EXPECT_TRUE(jettest::readEverything(path, "password", &rows));
    EXPECT_GT(rows, 0u);
}

TEST(JetOpen, UnprotectedFileOpensWithAnyPassword)
{
    KORVALIS_REQUIRE_FIXTURE(path, "noPasswordV2000.mdb");
    // A file without a database password opens with any password given, including an empty one.
    for (const char* any : {"", "password", "whatever"})
        EXPECT_TRUE(openWith(path, any)) << any;
}

TEST(JetOpen, EncodedPagesReadLikeThePlainFile)
{
    KORVALIS_REQUIRE_FIXTURE(path, "test2V2000.mdb");
    // The encoded copy must differ from the plain file in its bytes, while both open and read the
    // same.
    const std::string encoded = scratchFile("encoded.mdb", jettest::encodeImage(readFile(path), 0x5A17C0DEu));
    ASSERT_NE(readFile(encoded), readFile(path));

    std::unique_ptr<jet::Database> plainDb, encDb;
    ASSERT_TRUE(openWith(path, "", &plainDb));
    const jet::Status st = openWith(encoded, "", &encDb);
    ASSERT_TRUE(st) << st.toString();
    ASSERT_EQ(encDb->tableNames(), plainDb->tableNames());
    for (const auto& name : plainDb->tableNames()) {
        std::unique_ptr<jet::Table> a, b;
        ASSERT_TRUE(plainDb->openTable(name, &a));
        ASSERT_TRUE(encDb->openTable(name, &b));
        std::vector<std::vector<jet::Value>> ra, rb;
        ASSERT_TRUE(a->readAll(&ra));
        ASSERT_TRUE(b->readAll(&rb));
        EXPECT_FALSE(ra.empty());
        EXPECT_EQ(ra, rb) << name;
    }
    // Raw pages come back decoded too.
    std::vector<std::uint8_t> pa, pb;
    // readPage hands back decoded bytes, so page 2 matches the plain file.
    ASSERT_TRUE(plainDb->readPage(2, &pa));
    ASSERT_TRUE(encDb->readPage(2, &pb));
    EXPECT_EQ(pa, pb);
}

TEST(JetOpen, EncodedFileReadsTheSameInMdbtools)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    // Skipped when mdb-tables is not on PATH. Otherwise mdb-json must give the same output for the
    // encoded image as for the plain file, which checks encodeImage against a reader other than
    // this library.
    if (std::system("command -v mdb-tables >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mdbtools is not installed";
    const std::string encoded = scratchFile("encoded.mdb", jettest::encodeImage(readFile(path), 0x01020304u));
    std::string plainOut, encOut;
    ASSERT_EQ(jettest::runCommand("mdb-json '" + path + "' Table1", &plainOut, nullptr), 0);
    ASSERT_EQ(jettest::runCommand("mdb-json '" + encoded + "' Table1", &encOut, nullptr), 0);
    EXPECT_FALSE(plainOut.empty());
    EXPECT_EQ(plainOut, encOut);
}

TEST(JetOpen, TwoConnectionsToOneFileShareIt)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    const std::string copy = scratchFile("shared.mdb", readFile(path));
    std::unique_ptr<jet::Database> reader, writer;
    // Default OpenOptions open read-only, as readOnly() below confirms; the writer needs readOnly
    // set to false explicitly.
    jet::OpenOptions ro;
    ASSERT_TRUE(jet::Database::open(copy, ro, &reader));
    jet::OpenOptions rw;
    rw.readOnly = false;
    // The read-write open must succeed while the read-only connection is still open on the same
    // copy.
    const jet::Status st = jet::Database::open(copy, rw, &writer);
    ASSERT_TRUE(st) << st.toString();
    EXPECT_TRUE(reader->readOnly());
    EXPECT_FALSE(writer->readOnly());
    EXPECT_EQ(reader->tableNames(), writer->tableNames());
}
