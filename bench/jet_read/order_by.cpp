// Text order benchmark: the index key of ROWS document titles, then ORDER BY over them.
//   g++ -std=c++20 -O2 -Ijet/include bench/jet_read/order_by.cpp BUILD/jet/libjet.a -lz -o order_by
//   ./order_by [ROWS] [latin|mixed]
// "latin" titles use Windows-1252 only (so that an engine knowing no more can run it too);
// "mixed" titles add names in other scripts. Prints processor time of each part.
#include <jet/collation.h>
#include <jet/sql.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const bool mixed = argc > 2 && std::strcmp(argv[2], "mixed") == 0;
    const std::u16string latin[] = {u"Perché", u"città", u"Œuvre", u"l’arte", u"prezzo 5 €", u"co-op", u"Zoë"};
    const std::u16string other[] = {u"Šimić", u"Łukasz", u"Παπαδόπουλος", u"Иванов", u"王小明", u"カタカナ"};
    std::vector<std::u16string> titles;
    titles.reserve(std::size_t(rows));
    for (long i = 0; i < rows; ++i) {
        std::u16string t = widen("Documento numero " + std::to_string((i * 7919) % 1000003) + " ");
        t += latin[std::size_t(i) % std::size(latin)];
        if (mixed && i % 2)
            t += u" " + other[std::size_t(i) % std::size(other)];
        t += widen(" dell'archivio di prova, con un titolo di media lunghezza");
        titles.push_back(std::move(t));
    }

    double t0 = cpu();
    std::size_t bytes = 0;
    for (const auto& t : titles)
        bytes += jet::collation::sortKey(t).size();
    const double keys = cpu() - t0;

    jet::sql::MemoryTables db;
    std::vector<std::vector<jet::Value>> data;
    data.reserve(titles.size());
    for (long i = 0; i < rows; ++i)
        data.push_back({jet::Value(std::int64_t(i)), jet::Value(titles[std::size_t(i)])});
    db.add("DOCUMENTI", {{"ID", jet::ColumnType::Long}, {"TITOLO", jet::ColumnType::Text}}, std::move(data));
    t0 = cpu();
    const auto r = jet::sql::run(db, "SELECT * FROM DOCUMENTI ORDER BY TITOLO");
    const double order = cpu() - t0;

    std::printf("%ld %s titles: keys %.3f s (%.2f us/title, %zu key bytes), ORDER BY %.3f s (%zu rows)\n", rows,
                mixed ? "mixed" : "latin", keys, keys * 1e6 / double(rows), bytes, order, r.rows.size());
    return 0;
}
