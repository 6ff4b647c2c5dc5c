// Adds a document table of N rows (long, text 50, text 255, date, two integers, long, memo) to an
// existing database (a copy of a blank one) for the read benchmark.  make_doc_table FILE ROWS
#include <jet/database.h>
#include <jet/writer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_doc_table FILE ROWS\n");
        return 2;
    }
    const std::string path = argv[1];
    // A value that is not a number gives 0. The table is then still created, with no rows.
    const long rows = std::atol(argv[2]);
    jet::Status st;
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions opt;
    // The file must be opened read-write because the table is created and rows are inserted into
    // it.
    opt.readOnly = false;
    if (!(st = jet::Database::open(path, opt, &db))) {
        std::fprintf(stderr, "%s\n", st.toString().c_str());
        return 1;
    }
    jet::TableSpec spec;
    spec.name = "DOCUMENTI";
    spec.columns = {
        {"SYS_RECORD", jet::ColumnType::Long},    {"SYS_FILENAME", jet::ColumnType::Text, 50},
        {"TITOLO", jet::ColumnType::Text, 255},   {"SYS_DATA", jet::ColumnType::DateTime},
        {"num_attiva", jet::ColumnType::Integer}, {"num_registro", jet::ColumnType::Integer},
        {"num_prot", jet::ColumnType::Long},      {"NOTE", jet::ColumnType::Memo},
    };
    if (!(st = jet::createTable(*db, spec))) {
        std::fprintf(stderr, "%s\n", st.toString().c_str());
        return 1;
    }
    for (long i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        // Widens each byte into one UTF-16 code unit, which gives the right text only for ASCII.
        // Every string built here is ASCII.
        auto text = [](const std::string& s) { return jet::Value(std::u16string(s.begin(), s.end())); };
        std::vector<jet::FieldValue> v = {
            {"SYS_RECORD", jet::Value(std::int64_t(i))},
            {"SYS_FILENAME", text(" doc" + n + ".tif ")},
            {"TITOLO", text("Documento numero " + n + " dell'archivio di prova, con un titolo di media lunghezza")},
            {"SYS_DATA", jet::Value(jet::DateTime{40000.0 + double(i % 5000) + 0.25})},
            {"num_attiva", jet::Value(std::int64_t(i % 100))},
            {"num_registro", jet::Value(std::int64_t(i % 7))},
            {"num_prot", jet::Value(std::int64_t(100000 + i))},
            {"NOTE", i % 3 ? text("Nota breve " + n) : jet::Value()},
        };
        // Rows go in one insertRow call each. The first failure stops the program and prints the
        // row number.
        if (!(st = jet::insertRow(*db, "DOCUMENTI", v))) {
            std::fprintf(stderr, "row %ld: %s\n", i, st.toString().c_str());
            return 1;
        }
    }
    return 0;
}
