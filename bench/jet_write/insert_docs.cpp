// Insert benchmark: a new database, a document table with a primary key, a text index and a date
// index, and N rows added one operation at a time (each flushed, as the duplication run does).
// Prints rows per second over the whole run and over its first and last tenth, and peak memory.
//   insert_docs FILE ROWS
#include <jet/database.h>
#include <jet/writer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

namespace {

jet::Value text(const std::string& s) { return jet::Value(std::u16string(s.begin(), s.end())); }

int fail(const jet::Status& st)
{
    std::fprintf(stderr, "%s\n", st.toString().c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A third argument, BATCH, is accepted beyond the two named in the header.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: insert_docs FILE ROWS [BATCH]\n");
        return 2;
    }
    const std::string path = argv[1];
    const long rows = std::atol(argv[2]);
    // BATCH rows per operation (insertRows); without it one insertRow per row.
    const long batch = argc == 4 ? std::atol(argv[3]) : 0;
    std::vector<std::vector<jet::FieldValue>> pending;
    jet::Status st = jet::createDatabase(path);
    if (!st)
        return fail(st);
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions opt;
    opt.readOnly = false;
    if (!(st = jet::Database::open(path, opt, &db)))
        return fail(st);
    jet::TableSpec spec;
    spec.name = "DOCUMENTI";
    spec.columns = {
        {"SYS_RECORD", jet::ColumnType::Long, 0, true},
        {"SYS_FILENAME", jet::ColumnType::Text, 50},
        {"TITOLO", jet::ColumnType::Text, 255},
        {"SYS_DATA", jet::ColumnType::DateTime},
        {"num_attiva", jet::ColumnType::Integer},
        {"num_registro", jet::ColumnType::Integer},
        {"num_prot", jet::ColumnType::Long},
        {"NOTE", jet::ColumnType::Memo},
    };
    spec.indexes = {
        {"PrimaryKey", {{"SYS_RECORD"}}, true},
        {"SYS_FILENAME", {{"SYS_FILENAME"}}},
        {"SYS_DATA", {{"SYS_DATA"}}},
    };
    if (!(st = jet::createTable(*db, spec)))
        return fail(st);

    using Clock = std::chrono::steady_clock;
    // A block is rows / 10 rows, but never fewer than 1. With rows = 25 the block is 2: blocks end
    // at rows 2, 4, ... 24, and row 25 falls in none. The last block timed is the last full one.
    const long tenth = rows / 10 > 0 ? rows / 10 : 1;
    double firstTenth = 0, lastTenth = 0;
    const auto start = Clock::now();
    auto blockStart = start;
    for (long i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        std::vector<jet::FieldValue> v = {
            {"SYS_FILENAME", text("doc" + std::to_string((i * 7919) % 1000003) + ".tif")},
            {"TITOLO", text("Documento numero " + n + " dell'archivio di prova, con un titolo di media lunghezza")},
            {"SYS_DATA", jet::Value(jet::DateTime{40000.0 + double((i * 37) % 5000) + 0.25})},
            {"num_attiva", jet::Value(std::int64_t(i % 100))},
            {"num_registro", jet::Value(std::int64_t(i % 7))},
            {"num_prot", jet::Value(std::int64_t(100000 + i))},
            {"NOTE", i % 3 ? text("Nota breve " + n) : jet::Value()},
        };
        if (batch > 0) {
            pending.push_back(std::move(v));
            // A batch is flushed when it reaches BATCH rows or at the last row. In batch mode, a
            // block's time holds whatever flushes fell inside it, so blocks can differ widely when
            // BATCH does not divide the block size.
            if (long(pending.size()) >= batch || i + 1 == rows) {
                if (!(st = jet::insertRows(*db, "DOCUMENTI", pending)))
                    return fail(st);
                pending.clear();
            }
        } else if (!(st = jet::insertRow(*db, "DOCUMENTI", v))) {
            return fail(st);
        }
        if ((i + 1) % tenth == 0) {
            const auto now = Clock::now();
            const double secs = std::chrono::duration<double>(now - blockStart).count();
            // Set only at the end of the first block. lastTenth is overwritten at each block end,
            // so it keeps the final one.
            if (i + 1 == tenth)
                firstTenth = secs;
            lastTenth = secs;
            blockStart = now;
        }
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Per-row times divide block seconds by the block size. A ratio above 1 means the last block
    // ran slower than the first. Processor time adds user and system seconds and microseconds from
    // getrusage.
    std::printf("%ld rows in %.2f s: %.0f rows/s; first tenth %.1f us/row, last tenth %.1f us/row (ratio %.2f); "
                "peak memory %ld KB; processor time %.2f s\n",
                rows, total, double(rows) / total, firstTenth * 1e6 / double(tenth), lastTenth * 1e6 / double(tenth),
                lastTenth / firstTenth, ru.ru_maxrss,
                double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6);
    return 0;
}
