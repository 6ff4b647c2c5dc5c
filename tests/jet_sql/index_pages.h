#pragma once
// Every leaf entry of an index, read page by page through the engine, for checking keys.
#include <jet/database.h>

#include <cstdint>
#include <vector>

namespace indexpages {

struct Entry {
    std::vector<std::uint8_t> key;
    jet::RowId row;
};

// Walks node pages (type 3) depth first, with each node's tail page last, and collects the
// entries of the leaf pages (type 4) in key order. Throws std::runtime_error on a bad page.
std::vector<Entry> leafEntries(jet::Database& db, std::uint32_t rootPage);

} // namespace indexpages
