// Delete and update benchmark, beside SQLite: a document table of ROWS rows with 5 indexes
// (autonumber primary key, file name, title, date, protocol number) filled first (not timed),
// then CHANGED rows deleted in one operation, then CHANGED other rows updated in one operation,
// their titles growing so that rows move. SQLite does the same in one transaction each, with its
// rollback journal and synchronous=FULL. Prints wall and processor time of each step.
//   change_docs FOLDER ROWS CHANGED
#include <jet/database.h>
#include <jet/writer.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::u16string text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Multiplying by 7919 modulo 100003 scatters titles away from insertion order, so the title index
// receives entries at scattered positions. For example, i = 2 gives 15838.
std::string title(long i) { return "documento " + std::to_string((i * 7919) % 100003) + " del protocollo generale"; }

// Both times start when the object is built. report() prints wall time, processor time and
// processor microseconds per row since then; for example, 0.5 s over 1000 rows is 500 us/row.
struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    void report(const char* what, long rows) const
    {
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        const double c = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        std::printf("%-22s %6ld rows  wall %7.3f s  processor %7.3f s  %6.1f us/row (processor)\n", what, rows, w, c,
                    c / double(rows) * 1e6);
    }
};

// Prints the message and returns 1, so a caller can write return fail(...).
int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

int jetRun(const std::string& path, long rows, long changed)
{
    jet::Status st = jet::createDatabase(path);
    if (!st)
        return fail(st.toString());
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions opt;
    opt.readOnly = false;
    if (!(st = jet::Database::open(path, opt, &db)))
        return fail(st.toString());
    jet::TableSpec spec;
    spec.name = "DOCUMENTI";
    // SYS_RECORD is left out of every row inserted below, so its values come from the table
    // itself, as with SQLite's AUTOINCREMENT column.
    spec.columns = {{"SYS_RECORD", jet::ColumnType::Long, 0, true},
                    {"SYS_FILENAME", jet::ColumnType::Text, 50},
                    {"TITOLO", jet::ColumnType::Text, 255},
                    {"SYS_DATA", jet::ColumnType::DateTime},
                    {"num_prot", jet::ColumnType::Long}};
    spec.indexes = {{"PrimaryKey", {{"SYS_RECORD"}}, true},
                    {"SYS_FILENAME", {{"SYS_FILENAME"}}},
                    {"TITOLO", {{"TITOLO"}}},
                    {"SYS_DATA", {{"SYS_DATA"}}},
                    {"num_prot", {{"num_prot"}}}};
    if (!(st = jet::createTable(*db, spec)))
        return fail(st.toString());
    // Rows go in batches of 1000 plus a final partial batch. For example, 2500 rows are inserted
    // as 1000, 1000 and 500; none of this is timed.
    std::vector<std::vector<jet::FieldValue>> batch;
    for (long i = 0; i < rows; ++i) {
        batch.push_back({{"SYS_FILENAME", text("F" + std::to_string(100000 + i) + ".pdf")},
                         {"TITOLO", text(title(i))},
                         {"SYS_DATA", jet::DateTime{40000.0 + double(i % 3000)}},
                         {"num_prot", std::int64_t(i * 13 % 99991)}});
        if (batch.size() == 1000 || i + 1 == rows) {
            if (!(st = jet::insertRows(*db, "DOCUMENTI", batch)))
                return fail(st.toString());
            batch.clear();
        }
    }
    // main guarantees step >= 1. For example, 100000 rows with 1000 changed gives step 100; 1050
    // with 100 gives step 10, so about 105 rows match. When CHANGED equals ROWS, step is 1: every
    // id matches remainder 0 and none matches remainder 1, so the update changes no rows.
    const long step = rows / changed;
    auto pick = [step](long remainder) {
        // The predicate looks up SYS_RECORD's position for each row. A null or non-integer value
        // never matches.
        return [step, remainder](const jet::TableDef& def, const std::vector<jet::Value>& v) {
            const auto* id = std::get_if<std::int64_t>(&v[std::size_t(def.columnIndex("SYS_RECORD"))]);
            return id && *id % step == remainder;
        };
    };
    {
        Clock c;
        jet::ChangeResult r;
        if (!(st = jet::deleteRows(*db, "DOCUMENTI", pick(0), &r)))
            return fail(st.toString());
        // The row count comes from the engine's result, not from CHANGED.
        c.report("jet delete", long(r.rows));
    }
    {
        Clock c;
        jet::ChangeResult r;
        // Remainder 1 never overlaps the deleted remainder 0, so the updated rows are ones still
        // present.
        st = jet::updateRows(
            *db, "DOCUMENTI", pick(1),
            [](const jet::TableDef&, std::vector<jet::Value>& v) {
                // By definition order, v[2] is TITOLO and v[4] is num_prot. The appended 30
                // characters lengthen each chosen row, which is what makes rows move.
                v[2] = std::get<std::u16string>(v[2]) + u" - versione rivista e corretta";
                v[4] = std::get<std::int64_t>(v[4]) + 1;
            },
            &r);
        if (!st)
            return fail(st.toString());
        c.report("jet update (moves)", long(r.rows));
    }
    return 0;
}

int sqliteRun(const std::string& path, long rows, long changed)
{
    // Removes the file left by an earlier run, so the table is created in an empty database; the
    // result is not used.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return fail("sqlite open");
    // On any error, prints the statement and SQLite's message, then ends the whole process with
    // exit code 1.
    auto exec = [&](const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), err ? err : "?");
            std::exit(1);
        }
    };
    // DELETE journal mode and synchronous=FULL are the rollback-journal settings the Jet figures
    // are set beside.
    exec("PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE DOCUMENTI (SYS_RECORD INTEGER PRIMARY KEY AUTOINCREMENT, SYS_FILENAME TEXT, TITOLO TEXT, "
         "SYS_DATA REAL, num_prot INTEGER)");
    exec("CREATE INDEX i1 ON DOCUMENTI(SYS_FILENAME)");
    // NOCASE makes the title index ignore ASCII case, closer to the case-blind text order of the
    // Jet index.
    exec("CREATE INDEX i2 ON DOCUMENTI(TITOLO COLLATE NOCASE)");
    exec("CREATE INDEX i3 ON DOCUMENTI(SYS_DATA)");
    exec("CREATE INDEX i4 ON DOCUMENTI(num_prot)");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DOCUMENTI (SYS_FILENAME, TITOLO, SYS_DATA, num_prot) VALUES (?,?,?,?)", -1,
                       &ins, nullptr);
    // All inserts go in one transaction, not timed, so the fill does not pay a synced commit per
    // row.
    exec("BEGIN");
    for (long i = 0; i < rows; ++i) {
        const std::string f = "F" + std::to_string(100000 + i) + ".pdf", t = title(i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because f and t are destroyed at the end of
        // each iteration.
        sqlite3_bind_text(ins, 1, f.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, t.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 3, 40000.0 + double(i % 3000));
        sqlite3_bind_int64(ins, 4, i * 13 % 99991);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    exec("COMMIT");
    sqlite3_finalize(ins);
    const long step = rows / changed;
    {
        Clock c;
        // Without BEGIN, each statement is its own transaction. sqlite3_changes reports the rows
        // changed by that statement alone.
        exec("DELETE FROM DOCUMENTI WHERE SYS_RECORD % " + std::to_string(step) + " = 0");
        c.report("sqlite delete", long(sqlite3_changes(db)));
    }
    {
        Clock c;
        exec("UPDATE DOCUMENTI SET TITOLO = TITOLO || ' - versione rivista e corretta', num_prot = num_prot + 1 "
             "WHERE SYS_RECORD % " +
             std::to_string(step) + " = 1");
        c.report("sqlite update", long(sqlite3_changes(db)));
    }
    sqlite3_close(db);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: change_docs FOLDER ROWS CHANGED\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long rows = std::atol(argv[2]), changed = std::atol(argv[3]);
    // These checks keep rows / changed at least 1, so the modulo in both runs never divides by
    // zero.
    if (rows <= 0 || changed <= 0 || changed > rows)
        return fail("ROWS and CHANGED must be positive, CHANGED at most ROWS");
    // The Jet run goes first; if it fails, SQLite is not run.
    if (const int r = jetRun(folder + "/docs.mdb", rows, changed))
        return r;
    return sqliteRun(folder + "/docs.sqlite", rows, changed);
}
