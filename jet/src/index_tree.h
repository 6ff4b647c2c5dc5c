#pragma once
// One real index as a tree of index pages: lookups, ordered walks and inserts with page splits.
// Leaf entry = key + 3-byte data page + row byte (big-endian); node entry adds the child page
// (4 bytes, big-endian) and carries the largest entry below that child. A node page's "tail"
// child (header pointer) holds the entries after its last listed child.
#include "page_file.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jet::wr {

struct TreeEntry {
    std::vector<std::uint8_t> key;
    std::uint32_t page = 0;  // data page of the row
    std::uint8_t row = 0;
    std::uint32_t child = 0; // node entries only
};

// Orders entries by key bytes, then by row pointer.
int compareEntries(const TreeEntry& a, const TreeEntry& b);

class IndexTree {
public:
    IndexTree(PageFile& file, std::uint32_t rootPage, std::uint32_t owner, std::uint32_t usageMapRow);

    // True when some entry carries exactly this key.
    bool containsKey(const std::vector<std::uint8_t>& key);
    // Adds an entry (splitting pages, growing a level at the root as needed).
    void insert(const TreeEntry& entry);
    // Every leaf entry in tree order; problems of structure are reported through `problem`.
    std::vector<TreeEntry> walk(const std::function<void(const std::string&)>& problem);

    // An empty root leaf page for a new index.
    static std::vector<std::uint8_t> emptyRootPage(std::uint32_t owner);

private:
    struct Page {
        std::uint32_t number = 0;
        bool leaf = true;
        std::uint32_t prev = 0, next = 0, tail = 0;
        std::vector<TreeEntry> entries;
    };
    Page load(std::uint32_t number);
    void store(const Page& page);
    static std::size_t encodedSize(const Page& page);
    std::uint32_t newPage(bool leaf);

    PageFile& file_;
    std::uint32_t root_;
    std::uint32_t owner_;
    std::uint32_t usageMapRow_;
};

} // namespace jet::wr
