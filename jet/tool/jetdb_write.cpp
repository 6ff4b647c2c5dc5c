// jetdb's writing commands: new, create-table, insert, copy-structure, check.
#include "jetdb_write.h"

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/value_text.h>
#include <jet/writer.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>

namespace jetdb {

namespace {

using nlohmann::json;

int fail(const std::string& message)
{
    std::fprintf(stderr, "jetdb: %s\n", message.c_str());
    return 1;
}

struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

jet::DateTime parseDate(const std::string& s)
{
    jet::DateTime d;
    if (!jet::parseDateTime(s, &d))
        throw Bad("not a date in the form YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (years 100-9999): " + s);
    return d;
}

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
            out.push_back(std::uint8_t(buf >> bits));
        }
    }
    return out;
}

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
        for (auto& w : n.magnitude) {
            const std::uint64_t x = std::uint64_t(w) * 10 + carry;
            w = std::uint32_t(x);
            carry = x >> 32;
        }
        if (carry)
            throw Bad("number too large: " + text);
        if (point)
            ++n.scale;
    }
    if (!any)
        throw Bad("not a number: " + text);
    return n;
}

jet::Value valueFor(const jet::ColumnDef& c, const json& v)
{
    using jet::ColumnType;
    if (v.is_null())
        return {};
    switch (c.type) {
    case ColumnType::Boolean:
        if (v.is_boolean())
            return v.get<bool>();
        if (v.is_number_integer())
            return v.get<std::int64_t>() != 0;
        break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_number_float())
            return v.get<double>();
        break;
    case ColumnType::Currency:
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_number_float())
            return v.get<double>();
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
        if (v.is_string() || v.is_number_float())
            return parseNumeric(v.is_string() ? v.get<std::string>() : v.dump());
        break;
    }
    throw Bad("value " + v.dump() + " does not suit column " + c.name + " (" + jet::columnTypeName(c.type) + ")");
}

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
        t.columns.push_back(cs);
    }
    if (d.contains("indexes"))
        for (const auto& ix : d.at("indexes")) {
            jet::IndexSpec is;
            is.name = ix.at("name").get<std::string>();
            for (const auto& col : ix.at("columns")) {
                if (col.is_string())
                    is.columns.push_back({col.get<std::string>(), false});
                else
                    is.columns.push_back({col.at("name").get<std::string>(), col.value("descending", false)});
            }
            is.primary = ix.value("primary", false);
            is.unique = ix.value("unique", false);
            is.ignoreNulls = ix.value("ignoreNulls", false);
            is.required = ix.value("required", false);
            is.clustered = ix.value("clustered", false);
            t.indexes.push_back(is);
        }
    return t;
}

std::unique_ptr<jet::Database> openForWriting(const std::string& path, const std::string& password, jet::Status* st)
{
    jet::OpenOptions o;
    o.readOnly = false;
    o.password = password;
    std::unique_ptr<jet::Database> db;
    *st = jet::Database::open(path, o, &db);
    return db;
}

std::string readAll(std::istream& in)
{
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

const char kWriteHelp[] =
    "Writing commands (each operation is checked whole before anything is written, and flushed):\n"
    "  new FILE             a new, empty database (with --password PW: protected by it)\n"
    "  create-table FILE    a new table from the JSON definition on standard input:\n"
    "                         {\"name\": \"T\",\n"
    "                          \"columns\": [{\"name\": \"ID\", \"type\": \"long\", \"autonumber\": true},\n"
    "                                      {\"name\": \"Titolo\", \"type\": \"text\", \"size\": 120,\n"
    "                                       \"required\": true}, ...],\n"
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
    "                       it is on disk.\n"
    "  copy-structure FILE SOURCE NEWNAME\n"
    "                       a new empty table with SOURCE's fields and non-foreign indexes (every\n"
    "                       index column ascending)\n"
    "  check FILE           checks every index against its table's rows, the page maps and the\n"
    "                       counters; prints \"ok\" or each problem (exit status 1). Counters Access\n"
    "                       itself lets drift are printed as notes on standard error.\n";

bool isWriteCommand(const std::string& cmd)
{
    return cmd == "new" || cmd == "create-table" || cmd == "insert" || cmd == "copy-structure" || cmd == "check";
}

int runWriteCommand(const std::vector<std::string>& givenArgs, const std::string& password)
{
    std::vector<std::string> args;
    long batch = 1;
    for (std::size_t i = 0; i < givenArgs.size(); ++i) {
        if (givenArgs[i] == "--batch" && givenArgs[0] == "insert") {
            if (i + 1 >= givenArgs.size())
                return fail("--batch needs a number of rows");
            try {
                batch = std::stol(givenArgs[++i]);
            } catch (const std::exception&) {
                batch = 0;
            }
            if (batch < 1 || batch > 1000000)
                return fail("--batch needs a number of rows from 1 to 1000000");
            continue;
        }
        args.push_back(givenArgs[i]);
    }
    const std::string& cmd = args[0];
    const std::size_t need = cmd == "insert" ? 3 : cmd == "copy-structure" ? 4 : 2;
    if (args.size() != need)
        return fail("'" + cmd + "' takes " +
                    (need == 2 ? "FILE" : need == 3 ? "FILE TABLE" : "FILE SOURCE NEWNAME") + " (see jetdb --help)");
    const std::string& file = args[1];
    try {
        if (cmd == "new") {
            jet::NewDatabaseOptions o;
            o.password = password;
            const jet::Status st = jet::createDatabase(file, o);
            return st ? 0 : fail(st.toString());
        }
        if (cmd == "check") {
            jet::OpenOptions o;
            o.password = password;
            std::unique_ptr<jet::Database> db;
            jet::Status st = jet::Database::open(file, o, &db);
            if (!st)
                return fail(st.toString());
            std::vector<std::string> problems, notes;
            st = jet::checkDatabase(*db, &problems, &notes);
            if (!st)
                return fail(st.toString());
            for (const auto& n : notes)
                std::fprintf(stderr, "nota: %s\n", n.c_str());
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
            return fail(st.toString());
        if (cmd == "create-table") {
            json d;
            try {
                d = json::parse(readAll(std::cin));
            } catch (const json::exception& e) {
                return fail(std::string("the definition is not JSON: ") + e.what());
            }
            st = jet::createTable(*db, parseDefinition(d));
            return st ? 0 : fail(st.toString());
        }
        if (cmd == "copy-structure") {
            jet::TableSpec spec;
            st = jet::tableSpec(*db, args[2], &spec, false);
            if (!st)
                return fail(st.toString());
            spec.name = args[3];
            st = jet::createTable(*db, spec);
            return st ? 0 : fail(st.toString());
        }
        // insert
        jet::TableDef def;
        st = db->tableDefinition(args[2], &def);
        if (!st)
            return fail(st.toString());
        // Every line is read and checked before the first row is written: a mistake anywhere
        // in the input leaves the file as it was.
        struct Row {
            long line;
            std::vector<jet::FieldValue> values;
        };
        std::vector<Row> rows;
        std::string line;
        for (long n = 1; std::getline(std::cin, line); ++n) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            Row r{n, {}};
            try {
                // The parser keeps only the last of repeated names: catch them while it reads.
                std::set<std::string> seen;
                const json::parser_callback_t noRepeats = [&](int depth, json::parse_event_t event, json& parsed) {
                    if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
                        throw Bad("column '" + parsed.get<std::string>() + "' named twice");
                    return true;
                };
                const json row = json::parse(line, noRepeats);
                if (!row.is_object())
                    throw Bad("not a JSON object");
                std::set<const jet::ColumnDef*> used;
                for (const auto& [key, v] : row.items()) {
                    const jet::ColumnDef* c = def.column(key);
                    if (!c)
                        throw Bad("no column '" + key + "' in table " + def.name);
                    if (!used.insert(c).second)
                        throw Bad("column '" + c->name + "' named twice");
                    r.values.push_back({key, valueFor(*c, v)});
                }
            } catch (const std::exception& e) {
                return fail("line " + std::to_string(n) + ": " + e.what() + "; nothing written");
            }
            rows.push_back(std::move(r));
        }
        // Then batch rows per operation; each batch's lines are printed once it is on disk.
        for (std::size_t first = 0; first < rows.size(); first += std::size_t(batch)) {
            const std::size_t end = std::min(rows.size(), first + std::size_t(batch));
            std::vector<std::vector<jet::FieldValue>> pending;
            for (std::size_t i = first; i < end; ++i)
                pending.push_back(rows[i].values);
            std::vector<jet::InsertResult> results;
            st = jet::insertRows(*db, def.name, pending, &results);
            if (!st)
                return fail("line " + std::to_string(rows[first].line) +
                            (end - first > 1 ? "-" + std::to_string(rows[end - 1].line) : std::string()) + ": " +
                            st.toString());
            for (std::size_t i = 0; i < results.size(); ++i) {
                const jet::InsertResult& res = results[i];
                std::string out = "{\"line\":" + std::to_string(rows[first + i].line);
                if (res.autoNumber)
                    out += ",\"autonumber\":" + std::to_string(*res.autoNumber);
                if (res.autoGuid)
                    out += ",\"autonumber\":\"" + jet::guidToString(*res.autoGuid) + "\"";
                out += "}";
                std::puts(out.c_str());
            }
            std::fflush(stdout);
        }
        return 0;
    } catch (const Bad& e) {
        return fail(e.what());
    } catch (const json::exception& e) {
        return fail(std::string("definition: ") + e.what());
    }
}

} // namespace jetdb
