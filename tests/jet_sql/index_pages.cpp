/*
 * Reads an index's B-tree straight from database pages and flattens the entries of its leaves into
 * one list. leafEntries starts a depth-first walk at the root page. visit reads each page through
 * Database::readPage and splits its entry area using the end-of-entry bitmask. It rebuilds
 * prefix-compressed entries from the page's first entry, then either records a key and row id
 * (leaf page) or queues a child page (node page). After a node's children it follows the node's
 * tail page, and one shared set of seen page numbers keeps any page from being read twice. A
 * failed read or a malformed page ends the whole walk with std::runtime_error.
 */
#include "index_pages.h"

#include <jet/status.h>

#include <set>
#include <stdexcept>
#include <string>

namespace indexpages {

namespace {

// Index page layout: type at 0, tail page at 20 (little-endian), shared prefix length at 24,
// a bitmask from 27 marking where each entry ends, entries from 0x1E0. Entries are big-endian:
// key, 3-byte data page, row byte, and on node pages a 4-byte child page.
constexpr std::size_t kMask = 27, kMaskBytes = 453, kEntries = 0x1E0;

// Reads four bytes low byte first, so 01 02 00 00 gives 0x201, 513. The top byte is widened before
// its shift so that bit 31 is not shifted into a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& p, std::size_t at)
{
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

void visit(jet::Database& db, std::uint32_t pageNo, std::set<std::uint32_t>& seen, std::vector<Entry>& out)
{
    // Page 0 ends a branch, and a page already in seen is skipped, so a child or tail pointer back
    // to a visited page cannot loop the walk.
    if (pageNo == 0 || !seen.insert(pageNo).second)
        return;
    std::vector<std::uint8_t> p;
    const jet::Status st = db.readPage(pageNo, &p);
    if (!st)
        throw std::runtime_error(st.toString());
    // Shorter pages could not hold the header and bitmask read below, which all lie before 0x1E0.
    if (p.size() < kEntries || (p[0] != 0x03 && p[0] != 0x04))
        throw std::runtime_error("page " + std::to_string(pageNo) + " is not an index page");
    const bool leaf = p[0] == 0x04;
    const std::size_t prefixLen = p[24] | (p[25] << 8);
    std::vector<std::uint8_t> first;
    std::vector<std::uint32_t> children;
    std::size_t start = kEntries;
    // Bit n of the mask marks an entry ending at 0x1E0 + n, and each entry starts where the
    // previous one ended. With bits 10 and 18 set, the first entry is bytes 0x1E0 to 0x1EA and the
    // second is 0x1EA to 0x1F2.
    for (std::size_t bit = 0; bit < kMaskBytes * 8; ++bit) {
        if (!((p[kMask + bit / 8] >> (bit % 8)) & 1))
            continue;
        const std::size_t end = kEntries + bit;
        if (end <= start || end > p.size())
            throw std::runtime_error("bad entry bounds");
        std::vector<std::uint8_t> e;
        // Each entry after the first is stored without the prefixLen leading bytes it shares with
        // the page's rebuilt first entry, so those bytes are copied back in front.
        if (!first.empty())
            e.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefixLen));
        e.insert(e.end(), p.begin() + static_cast<std::ptrdiff_t>(start), p.begin() + static_cast<std::ptrdiff_t>(end));
        if (first.empty())
            first = e;
        start = end;
        const std::size_t trailer = leaf ? 4 : 8;
        if (e.size() < trailer)
            throw std::runtime_error("short index entry");
        const std::size_t k = e.size() - trailer;
        if (leaf) {
            Entry en;
            en.key.assign(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(k));
            // A big-endian 3-byte data page, then the row byte: the trailer 00 01 02 05 gives page
            // 258, row 5.
            en.row.page = (static_cast<std::uint32_t>(e[k]) << 16) | (e[k + 1] << 8) | e[k + 2];
            en.row.row = e[k + 3];
            out.push_back(std::move(en));
        } else {
            children.push_back((static_cast<std::uint32_t>(e[k + 4]) << 24) | (e[k + 5] << 16) | (e[k + 6] << 8) |
                               e[k + 7]);
        }
    }
    // Children are visited only after the whole page is parsed, in entry order, and on node pages
    // the tail page comes last.
    for (auto c : children)
        visit(db, c, seen, out);
    if (!leaf)
        visit(db, le32(p, 20), seen, out);
}

} // namespace

std::vector<Entry> leafEntries(jet::Database& db, std::uint32_t rootPage)
{
    std::vector<Entry> out;
    std::set<std::uint32_t> seen;
    visit(db, rootPage, seen, out);
    return out;
}

} // namespace indexpages
