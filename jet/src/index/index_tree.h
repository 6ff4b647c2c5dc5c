#pragma once
// One real index as a tree of index pages: lookups, ordered walks and inserts with page splits.
// Leaf entry = key + 3-byte data page + row byte (big-endian); node entry adds the child page
// (4 bytes, big-endian) and carries the largest entry below that child. A node page's "tail"
// child (header pointer) holds the entries after its last listed child.
#include "base/format.h"
#include "file/page_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace jet::wr {

struct TreeEntry {
    std::vector<std::uint8_t> key;
    std::uint32_t page = 0; // data page of the row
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
    // Adds an entry (splitting pages, growing a level at the root as needed). Returns true when
    // the index already held an entry with the same key (the distinct-key count stays).
    bool insert(const TreeEntry& entry);
    // Removes an entry (exactly: key and row pointer); a leaf or node left empty goes from its
    // parent and the chain and its page is given back. Returns false when the entry is missing;
    // `keyRemains` tells whether another entry still carries the key (the distinct-key count).
    bool remove(const TreeEntry& entry, bool* keyRemains = nullptr);
    // Every leaf entry in tree order; problems of structure are reported through `problem`.
    std::vector<TreeEntry> walk(const std::function<void(const std::string&)>& problem);

    // An empty root leaf page for a new index.
    static std::vector<std::uint8_t> emptyRootPage(std::uint32_t owner);

private:
    // A page's entries unpacked into one buffer: each slot is a whole entry (key, row pointer and,
    // on node pages, the child), prefix compression undone. Inserting into a page moves slots,
    // not keys, so a page costs two allocations however many entries it holds.
    struct Slot {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Page {
        std::uint32_t number = 0;
        bool leaf = true;
        bool changed = false;
        std::uint32_t prev = 0, next = 0, tail = 0;
        std::vector<std::uint8_t> pool;
        std::vector<Slot> slots;

        std::size_t size() const { return slots.size(); }
        bool empty() const { return slots.empty(); }
        std::size_t trailer() const { return leaf ? fmt::kIndexLeafTrailer : fmt::kIndexNodeTrailer; }
        std::span<const std::uint8_t> key(std::size_t i) const;
        std::uint32_t rowPointer(std::size_t i) const; // data page << 8 | row
        std::uint32_t child(std::size_t i) const;
        TreeEntry entry(std::size_t i) const;
        int compare(std::size_t i, std::span<const std::uint8_t> key, std::uint32_t rowPointer) const;
        // First slot not below (key, rowPointer).
        std::size_t lowerBound(std::span<const std::uint8_t> key, std::uint32_t rowPointer) const;
        void insertAt(std::size_t i, const TreeEntry& e, std::uint32_t child);
        void replaceAt(std::size_t i, const TreeEntry& e, std::uint32_t child);
    };
    enum class QuickRemoval { Missing, Done, NeedsPath };
    // Finds the entry reading pages where they lie and, when its leaf keeps its first and last
    // entries (so nothing above it changes), takes it out of the stored page directly.
    QuickRemoval removeQuick(const TreeEntry& entry, bool* keyRemains);
    // Puts the entry into the leaf `number` where it lies, when it goes after the leaf's first
    // entry and every page it changes keeps room and prefix: a new largest entry also replaces
    // the entries that carry it in the nodes above (`nodes`, `pos`: the way down, pos = the
    // node's size for its tail). Whether the key was there already, or nothing when pages split.
    std::optional<bool> insertQuick(std::uint32_t number, const TreeEntry& entry, std::span<const std::uint32_t> nodes,
                                    std::span<const std::size_t> pos);
    Page load(std::uint32_t number);
    void store(Page& page);
    static std::size_t encodedSize(const Page& page);
    std::uint32_t newPage(bool leaf);
    // Whether the first entry of the leaves from `number` on (next = true) or the last entry of
    // those before it carries `key`; empty leaves are stepped over.
    bool neighbourHasKey(std::uint32_t number, bool next, std::span<const std::uint8_t> key);

    PageFile& file_;
    std::uint32_t root_;
    std::uint32_t owner_;
    std::uint32_t usageMapRow_;
};

} // namespace jet::wr
