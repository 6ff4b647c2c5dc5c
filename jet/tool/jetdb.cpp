// jetdb: look into Access (Jet 4) files from the command line.
#include <jet/database.h>
#include <jet/shared_use.h>
#include <jet/sql.h>
#include <jet/unicode.h>
#include <jet/value_text.h>

#include "jetdb_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef KORVALIS_VERSION_TEXT
// Used by --version when the build defines no version text of its own.
#define KORVALIS_VERSION_TEXT "0.0.0"
#endif
#include <iostream>
#include <string>
#include <vector>

namespace {

// The reading half of --help; main prints jetdb::kWriteHelp right after it, so the two texts form
// one help page.
const char kHelp[] =
    "Usage: jetdb [--password PW | --password-file FILE] COMMAND FILE [ARGS]\n"
    "       jetdb --help | --version\n"
    "\n"
    "Reads Access 2000/2002-2003 (Jet 4) database files.\n"
    "\n"
    "Commands:\n"
    "  tables FILE          the user tables, one per line, in catalog order\n"
    "  schema FILE TABLE    the table's columns and indexes\n"
    "  rows FILE TABLE      the table's rows as JSON Lines, in storage order: one object per row,\n"
    "                       keys = column names in column order. Text and memo are strings;\n"
    "                       byte, integer and long are integers; single, double, currency and\n"
    "                       numeric are numbers; date/time is \"YYYY-MM-DDTHH:MM:SS\"; boolean is\n"
    "                       true/false; binary and OLE are base64 strings; GUID is\n"
    "                       \"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\"; null is null.\n"
    "  sql FILE \"SELECT ...\" the query's rows as JSON Lines in the same forms, keys = the\n"
    "                       query's output column names, rows in the order the query gives\n"
    "  users FILE           the entries of the locking-information file beside FILE (FILE.ldb) as\n"
    "                       JSON Lines: {\"entry\": N, \"computer\": ..., \"account\": ..., \"held\": B,\n"
    "                       \"ours\": B}; held = connected now (else a stale entry), ours = one of our\n"
    "                       processes (else another Jet user). Nothing when there is no such file.\n"
    "\n"
    "Options:\n"
    "  --password PW        the database password (files without one open with any password);\n"
    "                       an argument is visible to every user of the computer (ps), so prefer:\n"
    "  --password-file FILE the password on the first line of FILE (- for standard input)\n"
    "  JETDB_PASSWORD       environment variable read when neither option is given\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Table names are matched without regard to case. On an error jetdb prints one line\n"
    "\"jetdb: ...\" on standard error and exits with status 1; a bad command line exits with 2.\n"
    "A write that reached the file, with a step after it that failed (\"Written, but ...\": a journal\n"
    "not removed, a folder not synced), exits with 3: the change is there, do not repeat it.\n";

// Prints one "jetdb: ..." line on standard error and gives exit status 1, so callers can write
// `return fail(...)`.
int fail(const std::string& message)
{
    std::fprintf(stderr, "jetdb: %s\n", message.c_str());
    return 1;
}

// Goes through jetdb::statusText, which may add a hint about giving a password when the file
// refused the one tried.
int fail(const jet::Status& st) { return fail(jetdb::statusText(st)); }

// A bad command line: one line, status 2.
int usage(const std::string& message)
{
    // The status 1 from fail is dropped in favour of 2, the status the help text promises for a
    // bad command line.
    fail(message);
    return 2;
}

// The first line of FILE ("-": standard input), without its line end.
bool readPasswordFile(const std::string& path, std::string& password, std::string& error)
{
    // Standard input is read but never closed; only a file opened here is closed below.
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    password.clear();
    int c;
    // Stops at the first newline or at the end of the input, so only the first line counts and a
    // file without a line end still gives its whole content.
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        password.push_back(char(c));
    // A CRLF line end leaves a carriage return before the newline: "secret\r\n" yields "secret".
    // An empty first line yields an empty password and true.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // The error state is read before fclose, after which the stream may no longer be used; a read
    // error after some characters still fails the whole call.
    const bool bad = std::ferror(in) != 0;
    if (in != stdin)
        std::fclose(in);
    if (bad) {
        error = path + ": read error";
        return false;
    }
    return true;
}

// Turns the column's DAO attribute bits into a comma-separated list of words, e.g. the fixed and
// autonumber bits give "fixed, autonumber"; an empty string when none of these bits is set.
std::string attributesText(const jet::ColumnDef& c)
{
    std::string s;
    const auto a = c.daoAttributes();
    auto add = [&](const char* w) {
        if (!s.empty())
            s += ", ";
        s += w;
    };
    if (a & jet::dbFixedField)
        add("fixed");
    if (a & jet::dbVariableField)
        add("variable");
    if (a & jet::dbAutoIncrField)
        add("autonumber");
    if (a & jet::dbUpdatableField)
        add("updatable");
    // This bit has no named constant here; it is shown as "hyperlink".
    if (a & 0x8000)
        add("hyperlink");
    return s;
}

// Prints the table header, one aligned line per column with its DAO type, size and attributes,
// then each index with its column directions and flags; returns 1 through fail when the definition
// cannot be read.
int schema(jet::Database& db, const std::string& name)
{
    jet::TableDef def;
    jet::Status st = db.tableDefinition(name, &def);
    if (!st)
        return fail(st);
    std::string out = "Table " + def.name + " (" + std::to_string(def.rowCount) + " rows)\n";
    out += "Columns:\n";
    for (const auto& c : def.columns) {
        char buf[256];
        std::string type = jet::columnTypeName(c.type);
        // Numeric columns get their precision and scale after the type name: precision 18 and
        // scale 4 append "(18,4)".
        if (c.type == jet::ColumnType::Numeric)
            type += "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
        // Ordinals are shown from 1. The whole listing is gathered in `out` and written with one
        // fputs at the end, so nothing is printed when the definition cannot be read.
        std::snprintf(buf, sizeof buf, "  %3d  %-32s %-14s type %2d  size %5d  attributes %5d (%s)%s\n", c.ordinal + 1,
                      c.name.c_str(), type.c_str(), c.daoType(), c.daoSize(), int(c.daoAttributes()),
                      attributesText(c).c_str(), c.required ? "  required" : "");
        out += buf;
    }
    out += "Indexes:\n";
    // A table with no indexes still gets the "Indexes:" heading, followed by "(none)".
    if (def.indexes.empty())
        out += "  (none)\n";
    for (const auto& ix : def.indexes) {
        out += "  " + ix.name + " (";
        for (std::size_t i = 0; i < ix.columns.size(); ++i) {
            if (i)
                out += ", ";
            out += ix.columns[i].name + (ix.columns[i].descending ? " DESC" : " ASC");
        }
        out += ")";
        if (ix.primary)
            out += " primary";
        if (ix.unique)
            out += " unique";
        if (ix.required)
            out += " required";
        if (ix.ignoreNulls)
            out += " ignore-nulls";
        if (ix.clustered)
            out += " clustered";
        if (ix.foreign)
            out += " foreign";
        out += "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// JSON Lines on standard output: one object per row, keys in column order, written in blocks.
class JsonLinesWriter {
public:
    // Each key is built once as a JSON string with its colon, e.g. a column ID becomes "\"ID\":",
    // so every row only appends ready text. Any range of items with a `name` member works.
    template <typename Names>
    explicit JsonLinesWriter(const Names& columns)
    {
        for (const auto& c : columns) {
            std::string k;
            jet::appendJsonString(k, c.name);
            keys_.push_back(k + ":");
        }
        // Reserves twice the flush threshold used by row, so a row that crosses the threshold
        // still fits.
        buf_.reserve(1 << 17);
    }
    // Writes whatever rows are left in the buffer; the output is complete only once the writer is
    // destroyed.
    ~JsonLinesWriter()
    {
        std::fwrite(buf_.data(), 1, buf_.size(), stdout);
        std::fflush(stdout);
    }

    // Values are paired with keys by position, so `values` must have no more entries than the
    // column list given to the constructor.
    void row(const std::vector<jet::Value>& values)
    {
        buf_ += '{';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                buf_ += ',';
            buf_ += keys_[i];
            jet::appendJson(buf_, values[i]);
        }
        buf_ += "}\n";
        // Once the buffer reaches 64 KiB it is written out and emptied, which keeps memory bounded
        // however many rows there are.
        if (buf_.size() >= (1 << 16)) {
            std::fwrite(buf_.data(), 1, buf_.size(), stdout);
            buf_.clear();
        }
    }

private:
    std::vector<std::string> keys_;
    std::string buf_;
};

// Prints one JSON object per entry of the locking-information file; with no entries nothing is
// printed and the status is 0.
int users(const std::string& file)
{
    std::vector<jet::SharedUser> entries;
    const jet::Status st = jet::listSharedUsers(file, &entries);
    if (!st)
        return fail(st);
    std::string out;
    for (const jet::SharedUser& u : entries) {
        out += "{\"entry\":" + std::to_string(u.entry) + ",\"computer\":";
        jet::appendJsonString(out, u.computer);
        out += ",\"account\":";
        jet::appendJsonString(out, u.account);
        out += std::string(",\"held\":") + (u.held ? "true" : "false") + ",\"ours\":" + (u.ours ? "true" : "false") +
               "}\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

// Prints the table's rows as JSON Lines; the pieces go to standard output as the table produces
// them, never gathered whole.
int rows(jet::Database& db, const std::string& name)
{
    std::unique_ptr<jet::Table> table;
    jet::Status st = db.openTable(name, &table);
    if (!st)
        return fail(st);
    // Written straight from the stored rows, a piece of a few hundred lines at a time.
    st = table->writeJsonLines([](std::string_view lines) { std::fwrite(lines.data(), 1, lines.size(), stdout); });
    // Output is flushed before the status is looked at, so rows already produced reach standard
    // output even when the reading fails later.
    std::fflush(stdout);
    if (!st)
        return fail(st);
    return 0;
}

// Runs a query and prints its rows with a JsonLinesWriter; the whole result is in memory before
// the first line is written.
int sql(jet::Database& db, const std::string& text)
{
    jet::sql::Result result;
    const jet::Status st = jet::sql::execute(db, text, &result);
    if (!st)
        return fail(st);
    JsonLinesWriter out(result.columns);
    // The writer writes its remainder in its destructor, as the function returns.
    for (const auto& values : result.rows)
        out.row(values);
    return 0;
}

} // namespace

// Options may come anywhere on the line; every other word is collected into `args` in order,
// args[0] being the command and args[1] the file.
int main(int argc, char** argv)
{
    std::string password;
    bool passwordGiven = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // --help and --version end the program at once, before any later argument is looked at.
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            std::fputs(jetdb::kWriteHelp, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("jetdb %s\n", KORVALIS_VERSION_TEXT);
            return 0;
        }
        if (a == "--password") {
            if (i + 1 >= argc)
                return usage("--password needs a value");
            // Each password option replaces any earlier one, so the last given wins.
            password = argv[++i];
            passwordGiven = true;
        } else if (a.rfind("--password=", 0) == 0) {
            // 11 is the length of "--password=", leaving the text after the equals sign.
            password = a.substr(11);
            passwordGiven = true;
        } else if (a == "--password-file" || a.rfind("--password-file=", 0) == 0) {
            std::string file;
            if (a == "--password-file") {
                if (i + 1 >= argc)
                    return usage("--password-file needs a file (- for standard input)");
                file = argv[++i];
            } else {
                // 16 is the length of "--password-file=".
                file = a.substr(16);
            }
            std::string error;
            if (!readPasswordFile(file, password, error))
                return fail("--password-file " + error);
            passwordGiven = true;
        } else {
            args.push_back(a);
        }
    }
    // The environment variable counts only when no option gave a password; when it is absent too,
    // noPasswordGiven lets statusText suggest the options after a password refusal.
    if (!passwordGiven) {
        if (const char* fromEnvironment = std::getenv("JETDB_PASSWORD"))
            password = fromEnvironment;
        else
            jetdb::noPasswordGiven = true;
    }
    if (args.empty())
        return usage("no command (see jetdb --help)");
    const std::string& cmd = args[0];
    // Write commands do their own argument checks and open the file for writing themselves.
    if (jetdb::isWriteCommand(cmd))
        return jetdb::runWriteCommand(args, password);
    if (cmd == "users") {
        if (args.size() != 2)
            return usage("'users' takes FILE (see jetdb --help)");
        // users reads the locking-information file beside FILE and never opens the database.
        return users(args[1]);
    }
    // Text that isChangeStatement accepts goes to the writing path; any other sql text is run
    // read-only below.
    if (cmd == "sql" && args.size() == 3 && jet::sql::isChangeStatement(args[2]))
        return jetdb::runChangeStatement(args[1], args[2], password);
    // The number of words each reading command takes, the command included: 2 for tables, 3 for
    // schema, rows and sql, and 0 marking an unknown command.
    const std::size_t need = cmd == "tables" ? 2 : (cmd == "schema" || cmd == "rows" || cmd == "sql") ? 3 : 0;
    if (need == 0)
        return usage("unknown command '" + cmd + "' (see jetdb --help)");
    if (args.size() != need)
        return usage("'" + cmd + "' takes " +
                     (need == 2      ? "FILE"
                      : cmd == "sql" ? "FILE \"SELECT ...\""
                                     : "FILE TABLE") +
                     " (see jetdb --help)");

    jet::OpenOptions options;
    // Every reading command opens the database read-only.
    options.readOnly = true;
    options.password = password;
    std::unique_ptr<jet::Database> db;
    jet::Status st = jet::Database::open(args[1], options, &db);
    if (!st)
        return fail(st);
    if (cmd == "tables") {
        std::string out;
        for (const auto& n : db->tableNames())
            out += n + "\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    if (cmd == "schema")
        return schema(*db, args[2]);
    if (cmd == "sql")
        return sql(*db, args[2]);
    // Only rows is left once the other commands have returned.
    return rows(*db, args[2]);
}
