// jetdb's writing commands: new, create-table, insert, copy-structure, check.
#include "jetdb_write.h"

#include <jet/database.h>
#include <jet/shared_use.h>
#include <jet/sql.h>
#include <jet/unicode.h>
#include <jet/value_text.h>
#include <jet/writer.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jetdb {

// Set by main when no password came from an option or JETDB_PASSWORD; only statusText reads it.
bool noPasswordGiven = false;

// The status as text; for a password refusal when no password was given at all, it adds how to
// give one.
std::string statusText(const jet::Status& st)
{
    if (noPasswordGiven && st.error() == jet::Status::Error::InvalidPassword)
        return st.toString() + " The file has a database password: give it with --password-file FILE, "
                               "JETDB_PASSWORD or --password PW.";
    return st.toString();
}

namespace {

using nlohmann::json;

int fail(const std::string& message)
{
    std::fprintf(stderr, "jetdb: %s\n", message.c_str());
    return 1;
}

// Exit status 3: the change is on disk, but a step after it failed (said on standard error);
// 2 is a bad command line.
constexpr int kWrittenBut = 3;

// Turns a write's status into the exit status: 1 after printing the error, 3 after printing the
// warning of a change that reached the disk, 0 otherwise.
int outcome(const jet::Status& st)
{
    if (!st)
        return fail(statusText(st));
    if (st.hasWarning()) {
        std::fprintf(stderr, "jetdb: %s\n", st.message().c_str());
        return kWrittenBut;
    }
    return 0;
}

// Thrown for bad input (values, definitions, temporary files); runWriteCommand catches it and
// prints its text as one error line with status 1.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws Bad naming the accepted forms when parseDateTime refuses the text.
jet::DateTime parseDate(const std::string& s)
{
    jet::DateTime d;
    if (!jet::parseDateTime(s, &d))
        throw Bad("not a date in the form YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (years 100-9999): " + s);
    return d;
}

// Decodes base64 six bits at a time: whenever eight or more bits are pending, the top eight become
// a byte, so "QUI=" gives 0x41 0x42. Decoding stops at the first '='; any other character outside
// the alphabet throws Bad quoting the first 20 characters.
jet::Bytes parseBase64(const std::string& s)
{
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    jet::Bytes out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=')
            break;
        const auto p = abc.find(c);
        if (p == std::string::npos)
            throw Bad("not base64: " + s.substr(0, 20));
        buf = (buf << 6) | unsigned(p);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast keeps only the eight bits just completed; older bits still held in `buf`
            // fall away.
            out.push_back(std::uint8_t(buf >> bits));
        }
    }
    return out;
}

// Every character that is not a hex digit is skipped, so braces and hyphens are optional; exactly
// 32 hex digits must remain, else Bad.
jet::Guid parseGuid(const std::string& s)
{
    std::string hex;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    if (hex.size() != 32)
        throw Bad("not a GUID: " + s);
    std::uint8_t b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = std::uint8_t(std::stoi(hex.substr(std::size_t(2 * i), 2), nullptr, 16));
    // Text order to storage order: the first three groups are little-endian.
    jet::Guid g;
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i)
        g.bytes[std::size_t(i)] = b[order[i]];
    return g;
}

// Reads an optional sign, digits and at most one point into a multiword magnitude, counting the
// digits after the point as scale: "-12.50" gives magnitude 1250, scale 2, negative. A second
// point or any other character throws Bad, as does text without digits such as "", "-" or ".".
jet::Numeric parseNumeric(const std::string& text)
{
    jet::Numeric n;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        n.negative = text[i++] == '-';
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            throw Bad("not a number: " + text);
        any = true;
        std::uint64_t carry = std::uint64_t(c - '0');
        // Each digit multiplies the whole magnitude by ten and adds the digit, word by word from
        // the lowest, the high half of each product carried into the next word.
        for (auto& w : n.magnitude) {
            const std::uint64_t x = std::uint64_t(w) * 10 + carry;
            w = std::uint32_t(x);
            carry = x >> 32;
        }
        // A carry left past the last word means the number does not fit in the magnitude.
        if (carry)
            throw Bad("number too large: " + text);
        if (point)
            ++n.scale;
    }
    if (!any)
        throw Bad("not a number: " + text);
    return n;
}

// Converts one JSON value into a Value for column `c`. JSON null is a null value for every type; a
// JSON kind the type does not take falls through to the Bad at the end, naming the value, column
// and type.
jet::Value valueFor(const jet::ColumnDef& c, const json& v)
{
    using jet::ColumnType;
    if (v.is_null())
        return {};
    switch (c.type) {
    case ColumnType::Boolean:
        if (v.is_boolean())
            return v.get<bool>();
        // Any nonzero integer is true.
        if (v.is_number_integer())
            return v.get<std::int64_t>() != 0;
        break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        // Floats are passed on as doubles; no range or fraction check is made here.
        if (v.is_number_float())
            return v.get<double>();
        break;
    case ColumnType::Currency:
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_number_float())
            return v.get<double>();
        // A decimal string becomes the amount times 10000: "12.5" reads as magnitude 125, scale 1,
        // then is multiplied by ten three times to 125000. It is refused with more than four
        // decimals, or when the third word is set or the second passes 0x7FFFFFFF, i.e. beyond the
        // signed 64-bit range.
        if (v.is_string()) {
            jet::Numeric n = parseNumeric(v.get<std::string>());
            if (n.scale > 4 || n.magnitude[2] || n.magnitude[1] > 0x7FFFFFFF)
                throw Bad("currency with more than 4 decimals or too large");
            std::int64_t x = std::int64_t((std::uint64_t(n.magnitude[1]) << 32) | n.magnitude[0]);
            for (int k = n.scale; k < 4; ++k)
                x *= 10;
            return jet::Currency{n.negative ? -x : x};
        }
        break;
    case ColumnType::Single:
    case ColumnType::Double:
        if (v.is_number())
            return v.get<double>();
        break;
    case ColumnType::DateTime:
        if (v.is_string())
            return parseDate(v.get<std::string>());
        break;
    case ColumnType::Text:
    case ColumnType::Memo:
        if (v.is_string())
            return jet::fromUtf8(v.get<std::string>());
        break;
    case ColumnType::Binary:
    case ColumnType::Ole:
        if (v.is_string())
            return parseBase64(v.get<std::string>());
        break;
    case ColumnType::Guid:
        if (v.is_string())
            return parseGuid(v.get<std::string>());
        break;
    case ColumnType::Numeric:
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        // A float goes through its JSON text, so 1.25 is read as the decimal "1.25"; a text in
        // exponent form is refused by parseNumeric.
        if (v.is_string() || v.is_number_float())
            return parseNumeric(v.is_string() ? v.get<std::string>() : v.dump());
        break;
    }
    throw Bad("value " + v.dump() + " does not suit column " + c.name + " (" + jet::columnTypeName(c.type) + ")");
}

// Type names match only in the lowercase spellings listed; anything else throws Bad.
jet::ColumnType typeNamed(const std::string& t)
{
    using jet::ColumnType;
    static const std::pair<const char*, ColumnType> names[] = {
        {"boolean", ColumnType::Boolean}, {"byte", ColumnType::Byte},         {"integer", ColumnType::Integer},
        {"long", ColumnType::Long},       {"currency", ColumnType::Currency}, {"single", ColumnType::Single},
        {"double", ColumnType::Double},   {"datetime", ColumnType::DateTime}, {"text", ColumnType::Text},
        {"memo", ColumnType::Memo},       {"binary", ColumnType::Binary},     {"ole", ColumnType::Ole},
        {"guid", ColumnType::Guid},       {"numeric", ColumnType::Numeric},
    };
    for (const auto& [n, ty] : names)
        if (t == n)
            return ty;
    throw Bad("unknown column type '" + t + "'");
}

// Builds a TableSpec from the create-table JSON. Missing "name" or "columns" throws Bad; a missing
// name or type on a column or index throws a json exception through at(), which runWriteCommand
// reports as "definition: ...". Omitted column keys give size 0, no autonumber, not required,
// compressed, precision 18, scale 0 and no default text.
jet::TableSpec parseDefinition(const json& d)
{
    if (!d.is_object() || !d.contains("name") || !d.contains("columns"))
        throw Bad("the definition needs \"name\" and \"columns\"");
    jet::TableSpec t;
    t.name = d.at("name").get<std::string>();
    for (const auto& c : d.at("columns")) {
        jet::ColumnSpec cs;
        cs.name = c.at("name").get<std::string>();
        cs.type = typeNamed(c.at("type").get<std::string>());
        cs.size = c.value("size", 0);
        cs.autoNumber = c.value("autonumber", false);
        cs.required = c.value("required", false);
        cs.compressedUnicode = c.value("compressed", true);
        cs.precision = std::uint8_t(c.value("precision", 18));
        cs.scale = std::uint8_t(c.value("scale", 0));
        cs.defaultValue = c.value("default", std::string());
        t.columns.push_back(cs);
    }
    if (d.contains("indexes"))
        for (const auto& ix : d.at("indexes")) {
            jet::IndexSpec is;
            is.name = ix.at("name").get<std::string>();
            // An index column is either a plain name, taken as ascending, or an object with "name"
            // and an optional "descending".
            for (const auto& col : ix.at("columns")) {
                if (col.is_string())
                    is.columns.push_back({col.get<std::string>(), false});
                else
                    is.columns.push_back({col.at("name").get<std::string>(), col.value("descending", false)});
            }
            // Every index flag is false unless the definition sets it.
            is.primary = ix.value("primary", false);
            is.unique = ix.value("unique", false);
            is.ignoreNulls = ix.value("ignoreNulls", false);
            is.required = ix.value("required", false);
            is.clustered = ix.value("clustered", false);
            t.indexes.push_back(is);
        }
    return t;
}

// Opens `path` read-write with `password`; the outcome goes to *st, and the returned pointer is of
// use only when *st is a success.
std::unique_ptr<jet::Database> openForWriting(const std::string& path, const std::string& password, jet::Status* st)
{
    jet::OpenOptions o;
    o.readOnly = false;
    o.password = password;
    std::unique_ptr<jet::Database> db;
    *st = jet::Database::open(path, o, &db);
    return db;
}

// The whole stream as one string, for the create-table definition.
std::string readAll(std::istream& in)
{
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One input line as the values of a row of `def`; throws Bad naming what is wrong.
std::vector<jet::FieldValue> parseRow(const jet::TableDef& def, const std::string& line)
{
    std::vector<jet::FieldValue> values;
    // The parser keeps only the last of repeated names: catch them while it reads.
    std::set<std::string> seen;
    // Runs for each parse event; only keys of the top-level object (depth 1) are tracked, so
    // nested objects may repeat keys.
    const json::parser_callback_t noRepeats = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            throw Bad("column '" + parsed.get<std::string>() + "' named twice");
        return true;
    };
    // A syntax error throws a json exception to the caller.
    const json row = json::parse(line, noRepeats);
    if (!row.is_object())
        throw Bad("not a JSON object");
    // Repeated columns are refused twice over: by text in the callback, and here by column, for
    // two different keys that def.column resolves to the same column.
    std::set<const jet::ColumnDef*> used;
    for (const auto& [key, v] : row.items()) {
        const jet::ColumnDef* c = def.column(key);
        if (!c)
            throw Bad("no column '" + key + "' in table " + def.name);
        if (!used.insert(c).second)
            throw Bad("column '" + c->name + "' named twice");
        // The key is kept as written in the input, not as the column's stored name.
        values.push_back({key, valueFor(*c, v)});
    }
    return values;
}

// Standard input read twice, one line at a time: a regular file is read again from where it
// began; anything else (a pipe, a terminal) is copied to a temporary file on the first reading.
class TwoPassInput {
public:
    // For a regular file the current offset is remembered, so the second reading starts where
    // standard input stood, not necessarily at the file's start; any other input gets a spool
    // file.
    TwoPassInput()
    {
        struct stat st {};
        // start_ stays -1 when standard input is not a regular file or its offset cannot be read;
        // -1 selects the spool.
        start_ = ::fstat(0, &st) == 0 && S_ISREG(st.st_mode) ? ::ftello(stdin) : -1;
        if (start_ >= 0)
            return;
        const char* env = std::getenv("TMPDIR");
        const std::string dir = env && *env ? env : "/tmp";
        // A file without a name is gone with the process whatever happens; where the file system
        // cannot make one, a named file removed at once (and again at the end if that failed).
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::string name = dir + "/jetdb-input-XXXXXX";
            // mkostemp replaces the XXXXXX in `name` with a unique suffix, so the unlink below
            // removes the file actually created.
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0)
                throw Bad(std::string("cannot make a temporary file for the input: ") + std::strerror(errno));
            // The open descriptor keeps the unlinked file usable; only when unlink fails is the
            // name kept for removeLeft.
            if (::unlink(name.c_str()) != 0)
                leftName_ = name;
        }
        // From here the stream owns fd; when fdopen fails, fd is closed by hand.
        spool_ = ::fdopen(fd, "w+");
        if (!spool_) {
            const int err = errno;
            ::close(fd);
            removeLeft();
            throw Bad(std::string("cannot make a temporary file for the input: ") + std::strerror(err));
        }
    }
    // Frees the getline buffer, closes the spool and tries once more to remove a temporary file
    // left by name.
    ~TwoPassInput()
    {
        std::free(buf_);
        if (spool_)
            std::fclose(spool_);
        removeLeft();
    }
    TwoPassInput(const TwoPassInput&) = delete;
    TwoPassInput& operator=(const TwoPassInput&) = delete;

    // The next line (without its newline) of the current reading; false at the end.
    bool next(std::string* line)
    {
        // The first reading always takes standard input; the second takes the spool when there is
        // one, else standard input again, seeked back by rewind.
        FILE* from = second_ && spool_ ? spool_ : stdin;
        // getline grows buf_ as needed and keeps it for the next call; a negative result ends the
        // reading.
        const ssize_t n = ::getline(&buf_, &cap_, from);
        if (n < 0)
            return false;
        // On the first reading of a spooled input each line is copied as read, newline included,
        // so the second reading sees the same bytes.
        if (!second_ && spool_ && std::fwrite(buf_, 1, std::size_t(n), spool_) != std::size_t(n))
            throw Bad(std::string("cannot copy the input to a temporary file: ") + std::strerror(errno));
        std::size_t len = std::size_t(n);
        // Only the newline is removed; a carriage return before it stays in the line.
        if (len > 0 && buf_[len - 1] == '\n')
            --len;
        line->assign(buf_, len);
        return true;
    }
    // Back to the first line for the second reading.
    void rewind()
    {
        // From here on next() reads the spool when there is one; the spool is flushed so every
        // copied line is in the file before it is read from its start.
        second_ = true;
        if (spool_) {
            if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0)
                throw Bad(std::string("cannot read the temporary copy of the input: ") + std::strerror(errno));
        } else if (::fseeko(stdin, start_, SEEK_SET) != 0) {
            throw Bad(std::string("cannot read the input again: ") + std::strerror(errno));
        }
    }

private:
    // Removes the named temporary file left behind, if any; a file already gone (ENOENT) is not
    // reported, any other failure is only printed.
    void removeLeft()
    {
        if (!leftName_.empty() && ::unlink(leftName_.c_str()) != 0 && errno != ENOENT)
            std::fprintf(stderr, "jetdb: the temporary file '%s' could not be removed: %s\n", leftName_.c_str(),
                         std::strerror(errno));
    }

    std::string leftName_; // a temporary file whose removal failed at first
    // The offset of standard input at construction, or -1 when the input is spooled.
    off_t start_ = -1;
    // The temporary copy of an input that cannot be read again itself; null for a regular file.
    FILE* spool_ = nullptr;
    // True after rewind, for the second reading.
    bool second_ = false;
    // getline's buffer and its capacity, owned here and freed in the destructor.
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
};

// True for an empty line or one of only spaces, tabs and carriage returns; insert skips such lines
// in both readings.
bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Without --set-aside, prints what the journal beside `file` says and exits 1 when it keeps the
// file from being written; with it, moves the journal aside unapplied and prints where it went.
int journalCommand(const std::string& file, bool setAside)
{
    if (setAside) {
        std::string moved;
        const jet::Status st = jet::setJournalAside(file, &moved);
        if (!st)
            return fail(statusText(st));
        std::printf("set aside: %s\n", moved.c_str());
        std::puts("The journal was not applied. Run 'jetdb check' to learn whether the database is sound.");
        return 0;
    }
    const jet::JournalReport r = jet::describeJournal(file);
    std::printf("journal: %s\n", r.path.c_str());
    std::printf("state: %s\n", r.state.c_str());
    for (const auto& p : r.setAside)
        std::printf("set aside (never applied): %s\n", p.c_str());
    return r.blocksWriting ? 1 : 0;
}

} // namespace

// The writing half of --help, printed by main after the reading half.
const char kWriteHelp[] =
    "Writing commands (each operation is checked whole before anything is written, and flushed):\n"
    "  sql FILE \"DELETE FROM T WHERE ...\"   deletes the rows the condition takes\n"
    "  sql FILE \"UPDATE T SET F = ..., G = ... WHERE ...\"   changes them; the condition and the\n"
    "                         values are written as Access writes validation rules; prints how many\n"
    "                         rows changed (and the related rows a relationship changed with them)\n"
    "  drop-table FILE TABLE  drops a table\n"
    "  new FILE             a new, empty database (with --password PW: protected by it)\n"
    "  create-table FILE    a new table from the JSON definition on standard input:\n"
    "                         {\"name\": \"T\",\n"
    "                          \"columns\": [{\"name\": \"ID\", \"type\": \"long\", \"autonumber\": true},\n"
    "                                      {\"name\": \"Titolo\", \"type\": \"text\", \"size\": 120,\n"
    "                                       \"required\": true, \"default\": \"\\\"senza titolo\\\"\"},\n"
    "                                      ...],\n"
    "                          \"indexes\": [{\"name\": \"PrimaryKey\", \"columns\": [\"ID\"], \"primary\": true},\n"
    "                                      {\"name\": \"ByWhen\", \"columns\": [{\"name\": \"Quando\",\n"
    "                                       \"descending\": true}], \"unique\": false,\n"
    "                                       \"ignoreNulls\": true}]}\n"
    "                       types: boolean, byte, integer, long, currency, single, double, datetime,\n"
    "                       text (size 1-255 characters), memo, binary (size 1-510 bytes), ole, guid,\n"
    "                       numeric (\"precision\" 1-28, \"scale\"); \"autonumber\" for long and guid;\n"
    "                       \"compressed\": false stores text uncompressed. Index flags: primary,\n"
    "                       unique, ignoreNulls, required, clustered (accepted, not kept by Jet 4).\n"
    "  insert FILE TABLE    adds the rows on standard input, one JSON object per line in the value\n"
    "                       forms of 'rows' (currency and numeric also as decimal strings); omitted\n"
    "                       autonumber columns are assigned, other omitted columns take their\n"
    "                       DefaultValue (a column given as null stays null); Required, validation\n"
    "                       rules and relationships are checked as Jet does. Every line is\n"
    "                       checked first (values, real dates, each column named once): a bad\n"
    "                       line stops the command,\n"
    "                       naming it, before anything is written. Then each row is its own\n"
    "                       operation (--batch N: N rows in each operation, all or none); a row\n"
    "                       the table refuses stops the command, naming its line; the rows before\n"
    "                       it stay. Prints {\"line\": N, \"autonumber\": X} for each row added, once\n"
    "                       it is on disk. The input is read twice (a pipe is copied to a\n"
    "                       temporary file): memory does not grow with the number of rows.\n"
    "  copy-structure FILE SOURCE NEWNAME\n"
    "                       a new empty table with SOURCE's fields and non-foreign indexes (every\n"
    "                       index column ascending)\n"
    "  check FILE           checks every index against its table's rows, the page maps and the\n"
    "                       counters; prints \"ok\" or each problem (exit status 1). Counters Access\n"
    "                       itself lets drift are printed as notes on standard error.\n"
    "  journal [--set-aside] FILE\n"
    "                       what the rollback journal beside FILE says (a write that did not finish\n"
    "                       leaves one; the next access puts the pages back by itself); exit status\n"
    "                       1 when the journal fails its checks and keeps the file from being\n"
    "                       written. --set-aside moves it aside without applying it (then run check)\n"
    "\n"
    "Exit status of the writing commands: 0 done; 1 not done (for insert: the rows acknowledged\n"
    "before the error are written, the others not); 2 a bad command line; 3 done, but a step after\n"
    "the change reached the disk failed (\"Written, but ...\" on standard error says what to do; do\n"
    "not repeat the command).\n";

// The commands runWriteCommand handles; a changing sql statement is sent by main to
// runChangeStatement instead.
bool isWriteCommand(const std::string& cmd)
{
    return cmd == "new" || cmd == "create-table" || cmd == "insert" || cmd == "copy-structure" || cmd == "check" ||
           cmd == "journal" || cmd == "drop-table";
}

// givenArgs[0] is the command, as main has already checked. --set-aside counts only for journal
// and --batch only for insert; elsewhere they stay ordinary arguments and so make the count wrong.
int runWriteCommand(const std::vector<std::string>& givenArgs, const std::string& password)
{
    std::vector<std::string> args;
    // Rows per insert operation; 1 makes each row its own operation.
    long batch = 1;
    bool setAside = false;
    for (std::size_t i = 0; i < givenArgs.size(); ++i) {
        if (givenArgs[i] == "--set-aside" && givenArgs[0] == "journal") {
            setAside = true;
            continue;
        }
        if (givenArgs[i] == "--batch" && givenArgs[0] == "insert") {
            if (i + 1 >= givenArgs.size())
                return fail("--batch needs a number of rows") + 1; // a bad command line: 2
            try {
                // Text that stol cannot read becomes 0 and is refused by the range check below.
                batch = std::stol(givenArgs[++i]);
            } catch (const std::exception&) {
                batch = 0;
            }
            if (batch < 1 || batch > 1000000)
                return fail("--batch needs a number of rows from 1 to 1000000") + 1;
            continue;
        }
        args.push_back(givenArgs[i]);
    }
    const std::string& cmd = args[0];
    // Words each command takes, the command included: 3 for insert and drop-table, 4 for
    // copy-structure, 2 for new, check and journal.
    const std::size_t need = cmd == "insert" || cmd == "drop-table" ? 3 : cmd == "copy-structure" ? 4 : 2;
    if (args.size() != need)
        return fail("'" + cmd + "' takes " +
                    (need == 2   ? "FILE"
                     : need == 3 ? "FILE TABLE"
                                 : "FILE SOURCE NEWNAME") +
                    " (see jetdb --help)") +
               1; // a bad command line: 2
    const std::string& file = args[1];
    try {
        if (cmd == "new") {
            jet::NewDatabaseOptions o;
            o.password = password;
            // new creates the file; nothing is opened first.
            return outcome(jet::createDatabase(file, o));
        }
        // journal reads only the journal beside the file and never opens the database.
        if (cmd == "journal")
            return journalCommand(file, setAside);
        if (cmd == "check") {
            jet::OpenOptions o;
            o.password = password;
            std::unique_ptr<jet::Database> db;
            // When opening fails, the state of any journal beside the file is printed after the
            // error.
            jet::Status st = jet::Database::open(file, o, &db);
            if (!st) {
                fail(statusText(st));
                const jet::JournalReport r = jet::describeJournal(file);
                if (r.present)
                    std::printf("journal %s: %s\n", r.path.c_str(), r.state.c_str());
                return 1;
            }
            std::vector<std::string> problems, notes;
            st = jet::checkDatabase(*db, &problems, &notes);
            if (!st)
                return fail(statusText(st));
            const jet::JournalReport journal = jet::describeJournal(file);
            // A journal that blocks writing is listed as the first problem, before those of the
            // tables.
            if (journal.blocksWriting)
                problems.insert(problems.begin(), "journal " + journal.path + ": " + journal.state);
            for (const auto& p : journal.setAside)
                notes.push_back("a journal was set aside without being applied (it did not belong to the database "
                                "as it was, or failed its checks): " +
                                p);
            // Notes go to standard error and leave the exit status alone; only problems make it 1.
            for (const auto& n : notes)
                std::fprintf(stderr, "note: %s\n", n.c_str());
            if (problems.empty()) {
                std::puts("ok");
                return 0;
            }
            for (const auto& p : problems)
                std::puts(p.c_str());
            return 1;
        }
        jet::Status st;
        auto db = openForWriting(file, password, &st);
        if (!st)
            return fail(statusText(st));
        // The definition is read whole from standard input; a JSON syntax error is reported here,
        // other definition mistakes by parseDefinition.
        if (cmd == "create-table") {
            json d;
            try {
                d = json::parse(readAll(std::cin));
            } catch (const json::exception& e) {
                return fail(std::string("the definition is not JSON: ") + e.what());
            }
            return outcome(jet::createTable(*db, parseDefinition(d)));
        }
        if (cmd == "drop-table") {
            // The confirmation is printed only on success, before outcome prints any warning on
            // standard error.
            st = jet::dropTable(*db, args[2]);
            if (st)
                std::printf("table %s dropped\n", args[2].c_str());
            return outcome(st);
        }
        if (cmd == "copy-structure") {
            jet::TableSpec spec;
            // SOURCE's structure becomes the spec of the new table, only its name changed.
            st = jet::tableSpec(*db, args[2], &spec, false);
            if (!st)
                return fail(statusText(st));
            spec.name = args[3];
            return outcome(jet::createTable(*db, spec));
        }
        // insert
        jet::TableDef def;
        // The definition is read once and used both to check the lines and to name the table for
        // insertRows.
        st = db->tableDefinition(args[2], &def);
        if (!st)
            return fail(statusText(st));
        // Every line is checked before the first row is written: a mistake anywhere in the input
        // leaves the file as it was. Nothing is kept from that first reading; the second one
        // writes, `batch` rows per operation.
        TwoPassInput input;
        std::string line;
        // n counts every input line, blank ones included, so the numbers printed match the input's
        // own lines.
        for (long n = 1; input.next(&line); ++n) {
            if (blank(line))
                continue;
            try {
                // Only for its checks: the parsed values are thrown away, so memory does not grow
                // with the input.
                parseRow(def, line);
            } catch (const std::exception& e) {
                return fail("line " + std::to_string(n) + ": " + e.what() + "; nothing written");
            }
        }
        // Back to the first line; the second reading parses every line again and writes it.
        input.rewind();
        bool warned = false;
        std::vector<long> lines;
        std::vector<std::vector<jet::FieldValue>> pending;
        // Inserts the pending rows as one operation. On failure prints the batch's line or line
        // range and returns false, rows of earlier batches staying written. On success prints one
        // acknowledgement per row, pairing results[i] with lines[i], and clears both lists.
        auto flush = [&]() -> bool {
            if (pending.empty())
                return true;
            std::vector<jet::InsertResult> results;
            st = jet::insertRows(*db, def.name, pending, &results);
            if (!st) {
                fail("line " + std::to_string(lines.front()) +
                     (lines.size() > 1 ? "-" + std::to_string(lines.back()) : std::string()) + ": " + statusText(st));
                return false;
            }
            std::string out;
            for (std::size_t i = 0; i < results.size(); ++i) {
                const jet::InsertResult& res = results[i];
                out += "{\"line\":" + std::to_string(lines[i]);
                // An autonumber appears only for rows that got one: a long autonumber as a number,
                // a GUID one as a string.
                if (res.autoNumber)
                    out += ",\"autonumber\":" + std::to_string(*res.autoNumber);
                if (res.autoGuid)
                    out += ",\"autonumber\":\"" + jet::guidToString(*res.autoGuid) + "\"";
                out += "}\n";
            }
            std::fputs(out.c_str(), stdout);
            // Each batch's acknowledgements are flushed at once, so a reader sees every row
            // acknowledged as soon as its operation has finished.
            std::fflush(stdout);
            // A warning means the rows are written but a later step failed: it is printed, the
            // remaining rows are still inserted, and the exit status becomes 3 at the end.
            if (st.hasWarning()) {
                warned = true;
                std::fprintf(stderr, "jetdb: line %ld%s: %s\n", lines.front(),
                             lines.size() > 1 ? ("-" + std::to_string(lines.back())).c_str() : "",
                             st.message().c_str());
            }
            pending.clear();
            lines.clear();
            return true;
        };
        for (long n = 1; input.next(&line); ++n) {
            if (blank(line))
                continue;
            pending.push_back(parseRow(def, line));
            lines.push_back(n);
            // A full batch is written at once; a failure ends the command with status 1.
            if (pending.size() >= std::size_t(batch) && !flush())
                return 1;
        }
        // Writes the last, possibly shorter, batch; with no rows left it does nothing.
        if (!flush())
            return 1;
        return warned ? kWrittenBut : 0;
    } catch (const Bad& e) {
        return fail(e.what());
    } catch (const json::exception& e) {
        // json exceptions not caught earlier, such as a missing key in a definition, are reported
        // as definition errors.
        return fail(std::string("definition: ") + e.what());
    }
}

// Runs an sql change statement on the database opened for writing and prints how many rows it
// changed.
int runChangeStatement(const std::string& file, const std::string& text, const std::string& password)
{
    jet::Status st;
    auto db = openForWriting(file, password, &st);
    if (!st)
        return fail(statusText(st));
    jet::ChangeResult r;
    st = jet::sql::executeChange(*db, text, &r);
    if (st) {
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        // Deletion is told from update by the first non-blank letter: "  delete from T" prints
        // "deleted", anything else "changed".
        const bool deleting = first != std::string::npos && (text[first] == 'D' || text[first] == 'd');
        std::printf("%zu rows %s", r.rows, deleting ? "deleted" : "changed");
        // The related-rows count is printed only when nonzero.
        if (r.cascaded)
            std::printf(", %zu related rows with them", r.cascaded);
        std::printf("\n");
    }
    // The counts are printed only on success; outcome then gives 0, or 3 when a warning came with
    // it.
    return outcome(st);
}

} // namespace jetdb
