// jetdb's writing commands as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "test_paths.h"
#include "write_helpers.h"

namespace {

std::string jetdb() { return testsupport::builtExecutable("jetdb"); }

// Writes `input` to a fresh file and feeds it to jetdb on standard input; standard error is merged
// into the returned text, and the exit status goes to `*status`.
std::string runJetdb(const std::string& args, const std::string& input, int* status)
{
    // Named after the process too: the test binaries run side by side and share the folder.
    static int counter = 0;
    // The counter gives each call in this process its own input file, so calls never read another
    // call's input.
    const std::string in =
        ::testing::TempDir() + "/jetdb-in-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::ofstream(in) << input;
    // Each path is wrapped in single quotes for the shell, and `2>&1` puts error messages and the
    // JSON results in one string.
    return jwtest::run("'" + jetdb() + "' " + args + " < '" + in + "' 2>&1", status);
}

TEST(JetdbWrite, NewCreateInsertCopyCheck)
{
    jwtest::Scratch s;
    const std::string file = s.path("nuovo.mdb");
    int st = 0;
    runJetdb("--password pw new '" + file + "'", "", &st);
    ASSERT_EQ(st, 0);
    // The table definition create-table reads from standard input: an autonumber key, a required
    // Titolo, and a descending index on Quando that ignores nulls.
    const std::string def =
        R"({"name": "Documenti", "columns": [{"name": "ID", "type": "long", "autonumber": true},)"
        R"({"name": "Titolo", "type": "text", "size": 120, "required": true}, {"name": "Quando", "type": "datetime"},)"
        R"({"name": "Importo", "type": "currency"}, {"name": "Cifra", "type": "numeric", "precision": 10, "scale": 3}],)"
        R"("indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},)"
        R"({"name": "ByWhen", "columns": [{"name": "Quando", "descending": true}], "ignoreNulls": true}]})";
    std::string out = runJetdb("--password pw create-table '" + file + "'", def, &st);
    ASSERT_EQ(st, 0) << out;
    out = runJetdb("--password pw create-table '" + file + "'", def, &st);
    // The same definition a second time must fail with status 1.
    EXPECT_EQ(st, 1) << out; // the name is in use
    out = runJetdb(
        "--password pw insert '" + file + "' Documenti",
        "{\"Titolo\": \"primo\", \"Quando\": \"2010-10-13T14:32:36\", \"Importo\": \"12.5\", \"Cifra\": \"3.25\"}\n"
        "{\"Titolo\": \"secondo\"}\n"
        "{\"Quando\": \"2000-01-01T00:00:00\"}\n"
        "{\"Titolo\": \"quarto\"}\n",
        &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("{\"line\":1,\"autonumber\":1}"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"line\":2,\"autonumber\":2}"), std::string::npos) << out;
    EXPECT_NE(out.find("line 3:"), std::string::npos) << out;
    out = runJetdb("--password pw rows '" + file + "' Documenti", "", &st);
    // Omitted columns read back as null. Importo and Cifra, sent as strings, come back as JSON
    // numbers.
    EXPECT_EQ(out,
              "{\"ID\":1,\"Titolo\":\"primo\",\"Quando\":\"2010-10-13T14:32:36\",\"Importo\":12.5,\"Cifra\":3.25}\n"
              "{\"ID\":2,\"Titolo\":\"secondo\",\"Quando\":null,\"Importo\":null,\"Cifra\":null}\n");
    out = runJetdb("--password pw copy-structure '" + file + "' Documenti Copia", "", &st);
    EXPECT_EQ(st, 0) << out;
    // The expected schema text for the copy shows Quando as ASC, with ignore-nulls kept.
    out = runJetdb("--password pw schema '" + file + "' Copia", "", &st);
    EXPECT_NE(out.find("ByWhen (Quando ASC) ignore-nulls"), std::string::npos) << out;
    out = runJetdb("--password pw check '" + file + "'", "", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "ok\n");
    jwtest::expectOraclesAgree(file, "pw");
}

TEST(JetdbWrite, InsertRefusesImpossibleInputNamingTheLineAndWritesNothing)
{
    jwtest::Scratch s;
    const std::string file = s.path("date.mdb");
    int st = 0;
    runJetdb("new '" + file + "'", "", &st);
    ASSERT_EQ(st, 0);
    const std::string def = R"({"name": "T", "columns": [{"name": "ID", "type": "long", "autonumber": true},)"
                            R"({"name": "Quando", "type": "datetime"}, {"name": "Nome", "type": "text", "size": 20}]})";
    // A successful create-table prints nothing.
    ASSERT_EQ(runJetdb("create-table '" + file + "'", def, &st), "");
    const struct {
        const char* what;
        const char* badLine;
        const char* message;
    } cases[] = {
        {"no such day", R"({"Quando": "2020-02-30"})", "2020-02-30"},
        {"trailing text", R"({"Quando": "2020-01-01Tgarbage"})", "2020-01-01Tgarbage"},
        {"column named twice", R"({"Nome": "a", "Nome": "b"})", "'Nome' named twice"},
        {"same column in another case", R"({"Nome": "a", "NOME": "b"})", "'Nome' named twice"},
    };
    // The file's bytes before any case; every refused insert must leave them exactly as they were.
    const auto before = jwtest::fileBytes(file);
    for (const auto& c : cases) {
        // Good lines before and after the bad one: none of them is written either.
        const std::string input = std::string(R"({"Quando": "2020-02-29T10:00:00"})") + "\n\n" + c.badLine + "\n" +
                                  R"({"Nome": "dopo"})" + "\n";
        const std::string out = runJetdb("insert '" + file + "' T", input, &st);
        EXPECT_EQ(st, 1) << c.what;
        EXPECT_NE(out.find("line 3: "), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        // If the valid first line had been written, its autonumber result would appear here.
        EXPECT_EQ(out.find("\"line\":1"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(jwtest::fileBytes(file), before) << c.what;
    }
}

TEST(JetdbWrite, CheckReportsACorruptedIndex)
{
    jwtest::Scratch s;
    const std::string file = s.copyFixture("compIndexTestV2000.mdb");
    // copyFixture returns an empty path when the fixture is not available.
    if (file.empty())
        GTEST_SKIP() << "fixture compIndexTestV2000.mdb not found";
    int st = 0;
    EXPECT_EQ(runJetdb("check '" + file + "'", "", &st), "ok\n");
    EXPECT_EQ(st, 0);
    // Swap two bytes of a leaf entry key: the index no longer matches its rows.
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        // The offset fits this fixture's layout only. A single zero byte written there must make
        // check exit 1 and name CD_AGENTE.
        f.seekp(32 * 4096 + 0x1E0 + 4);
        f.put(char(0x00));
    }
    const std::string out = runJetdb("check '" + file + "'", "", &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("CD_AGENTE"), std::string::npos) << out;
}

// Piped input is copied to a temporary file for the second reading; that copy is gone when jetdb
// ends, even when removing a file fails (every removal fails here: the journal's too, so the
// insert ends "Written, but", status 3).
TEST(JetdbWrite, TheCopyOfPipedInputNeverOutlivesTheCommand)
{
    // The failing removals are produced with strace, so without it the test cannot run.
    if (!jwtest::haveCommand("strace"))
        GTEST_SKIP() << "strace is not installed";
    jwtest::Scratch s;
    const std::string file = s.path("tubo.mdb"), tmp = s.path("tmp");
    // An empty folder used as TMPDIR, so any copy left behind shows up in `is_empty` below.
    std::filesystem::create_directory(tmp);
    int st = 0;
    runJetdb("new '" + file + "'", "", &st);
    ASSERT_EQ(st, 0);
    runJetdb("create-table '" + file + "'",
             R"({"name": "T", "columns": [{"name": "ID", "type": "long", "autonumber": true},)"
             R"({"name": "Nome", "type": "text", "size": 20}]})",
             &st);
    ASSERT_EQ(st, 0);
    const std::string input = s.path("righe.jsonl");
    std::ofstream(input) << "{\"Nome\": \"uno\"}\n{\"Nome\": \"due\"}\n";
    // The first pass runs normally. The second makes every unlink and unlinkat fail with EIO, in
    // jetdb and in any child (`-f`).
    for (const bool failRemovals : {false, true}) {
        SCOPED_TRACE(failRemovals ? "removals fail" : "plain");
        const std::string trace =
            failRemovals ? "strace -f -o /dev/null -e trace=unlink,unlinkat -e inject=unlink,unlinkat:error=EIO " : "";
        // Piping through cat makes standard input a pipe rather than a file, which is the case
        // where jetdb makes its temporary copy.
        const std::string out = jwtest::run("cat '" + input + "' | TMPDIR='" + tmp + "' " + trace + "'" + jetdb() +
                                                "' insert '" + file + "' T 2>&1",
                                            &st);
        // Status 0 normally. When removals fail it is 3: the rows were written, but a later step
        // failed.
        EXPECT_EQ(st, failRemovals ? 3 : 0) << out;
        // Both rows were acknowledged, so the insert ran to its end in both passes.
        EXPECT_NE(out.find("{\"line\":2,"), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left in " << tmp;
    }
}

// Every text of --help gives a write that reached the file, with a step after it that failed,
// the one status jetdb ends it with.
TEST(JetdbWrite, HelpGivesOneStatusToAWriteThatNeedsAttentionAfterwards)
{
    int st = 0;
    // --help itself must exit 0.
    const std::string out = jwtest::run("'" + jetdb() + "' --help 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_NE(out.find("exits with 3"), std::string::npos) << out;
    EXPECT_NE(out.find("3 done, but"), std::string::npos) << out;
    // The help must not give a second status for the same situation.
    EXPECT_EQ(out.find("2 done"), std::string::npos) << out;
    EXPECT_EQ(out.find("Scritto, ma"), std::string::npos) << out; // jetdb writes "Written, but"
}

} // namespace
