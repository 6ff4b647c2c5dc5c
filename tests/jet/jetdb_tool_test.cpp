// The jetdb tool: commands, output forms, and one-line errors with exit status 1 (2 for a bad
// command line).
#include "jet_test_util.h"

#include <test_paths.h>

#include <gtest/gtest.h>

namespace {

std::string jetdb() { return "'" + testsupport::builtExecutable("jetdb") + "'"; }

int run(const std::string& args, std::string* out, std::string* err)
{
    return jettest::runCommand(jetdb() + " " + args, out, err);
}

} // namespace

TEST(JetdbTool, TablesSchemaRows)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    std::string out, err;
    ASSERT_EQ(run("tables '" + path + "'", &out, &err), 0) << err;
    EXPECT_EQ(out, "Table1\nTable2\nTable3\nTable4\n");

    ASSERT_EQ(run("rows '" + path + "' table1", &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"A\":\"abcdefg\",\"B\":\"hijklmnop\",\"C\":2,\"D\":222,\"E\":333333333,\"F\":444.555,"
                   "\"G\":\"1974-09-21T00:00:00\",\"H\":3.5,\"I\":true}\n"
                   "{\"A\":\"a\",\"B\":\"b\",\"C\":0,\"D\":0,\"E\":0,\"F\":0,\"G\":\"1981-12-12T00:00:00\",\"H\":0,"
                   "\"I\":false}\n");

    ASSERT_EQ(run("schema '" + path + "' Table3", &out, &err), 0) << err;
    EXPECT_NE(out.find("autonumber"), std::string::npos) << out;
    EXPECT_NE(out.find("PrimaryKey (a ASC) primary unique required"), std::string::npos) << out;
}

TEST(JetdbTool, PasswordOption)
{
    KORVALIS_REQUIRE_FIXTURE(path, "passwordV2000.mdb");
    std::string out, err;
    // Without any password the refusal says how to give one, whichever command was run (the
    // reading ones and those that open the file for writing or checking).
    for (const std::string& command :
         {"tables '" + path + "'", "check '" + path + "'", "sql '" + path + "' \"DELETE FROM Table1 WHERE 1 = 0\""}) {
        EXPECT_EQ(run(command, &out, &err), 1) << command;
        EXPECT_EQ(err, "jetdb: Wrong database password. The file has a database password: give it with "
                       "--password-file FILE, JETDB_PASSWORD or --password PW.\n")
            << command;
    }
    EXPECT_EQ(run("--password nope tables '" + path + "'", &out, &err), 1);
    EXPECT_EQ(err, "jetdb: Wrong database password.\n");
    EXPECT_EQ(run("--password password tables '" + path + "'", &out, &err), 0) << err;
    EXPECT_EQ(out, "Table1\n");
    // Off the process list: from a file, from standard input, or from the environment.
    const std::string file =
        jettest::scratchFile("pw.txt", std::vector<std::uint8_t>{'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '\n'});
    for (const std::string& args :
         {"--password-file '" + file + "' tables '" + path + "'",
          "--password-file - tables '" + path + "' < '" + file + "'", "tables '" + path + "'"}) {
        const bool environment = args.rfind("tables", 0) == 0;
        const std::string line = environment ? "JETDB_PASSWORD=password " + jetdb() + " " + args : jetdb() + " " + args;
        EXPECT_EQ(jettest::runCommand(line, &out, &err), 0) << args << ": " << err;
        EXPECT_EQ(out, "Table1\n") << args;
    }
    EXPECT_EQ(run("--version", &out, &err), 0);
    EXPECT_EQ(out.rfind("jetdb ", 0), 0u) << out;
}

TEST(JetdbTool, ErrorsAreOneLineWithStatusOne)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    const std::string junk = jettest::scratchFile("junk.mdb", std::vector<std::uint8_t>(20000, 0x41));
    std::vector<std::uint8_t> image = jettest::readFile(path);
    image.resize(3 * 4096 + 100); // the catalog survives, the tables' pages do not
    const std::string truncated = jettest::scratchFile("truncated.mdb", image);
    // A bad command line exits with 2, as the batch companion does; a failure with 1.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"frobnicate '" + path + "'", 2},
        {"tables", 2},
        {"rows '" + path + "'", 2},
        {"rows '" + path + "' NoSuchTable", 1},
        {"tables /nonexistent.mdb", 1},
        {"tables '" + junk + "'", 1},
        {"rows '" + truncated + "' Table1", 1},
        {"schema '" + truncated + "' Table2", 1},
        {"--password", 2},
        {"--password-file /nonexistent/pw tables '" + path + "'", 1},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(run(c.args, &out, &err), c.status) << c.args;
        EXPECT_EQ(err.rfind("jetdb: ", 0), 0u) << c.args << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    }
    std::string out, err;
    EXPECT_EQ(run("--help", &out, &err), 0);
    for (const char* word : {"tables FILE", "schema FILE TABLE", "rows FILE TABLE", "--password", "base64", "JSON"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
}

TEST(JetdbTool, SqlPrintsTheQueryRowsInItsOrder)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    std::string out, err;
    ASSERT_EQ(run("sql '" + path + "' 'SELECT A, [d] FROM table1 ORDER BY A'", &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"A\":\"a\",\"D\":0}\n{\"A\":\"abcdefg\",\"D\":222}\n"); // names as the table defines them

    ASSERT_EQ(run("sql '" + path + "' 'SELECT * FROM Table1 WHERE C = 2'", &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"A\":\"abcdefg\",\"B\":\"hijklmnop\",\"C\":2,\"D\":222,\"E\":333333333,\"F\":444.555,"
                   "\"G\":\"1974-09-21T00:00:00\",\"H\":3.5,\"I\":true}\n");

    // Outside what the query layer supports: one error line naming the token, nothing printed.
    EXPECT_EQ(run("sql '" + path + "' 'SELECT A FROM Table1 WHERE C > 2'", &out, &err), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(err.find(">"), std::string::npos) << err;
}
