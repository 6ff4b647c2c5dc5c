// libFuzzer target: open + catalog + definitions + full scan of a file image.
#include <jet/database.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One file path per process, so parallel fuzz workers on one machine never write over each
    // other's image; each input overwrites the one before it.
    static const std::string path = "/tmp/jet-fuzz-" + std::to_string(::getpid()) + ".mdb";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::unique_ptr<jet::Database> db;
    if (!jet::Database::open(path, {}, &db))
        return 0;
    for (const auto& entry : db->catalog()) {
        std::unique_ptr<jet::Table> t;
        if (!db->openTable(entry.name, &t))
            continue;
        jet::RowCursor c = t->scan();
        bool has = false;
        int n = 0;
        // Scanning stops at an error, at the end, or after 100000 calls to next per table, so a
        // malformed image cannot keep the run going without bound.
        while (c.next(&has) && has && ++n < 100000) {
        }
    }
    return 0;
}
