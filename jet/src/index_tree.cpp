/*
 * Reads, checks and changes one index tree stored in index pages. PageView parses a stored page in
 * place, so that descents compare keys without copying the page; Page holds a page's entries
 * unpacked into a byte pool, to be edited and written back by store. containsKey and insert
 * descend through PageView and unpack only the pages they change. insert then works from the leaf
 * upward, splitting any page that no longer fits and rewriting the parent entries that carry a
 * largest entry. walk reads the whole tree and checks its order and links.
 */
#include "index_tree.h"

#include "byte_codec.h"
#include "error.h"
#include "format.h"
#include "write_support.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace jet::wr {

namespace {
// Offsets from the index page layout: kMask is where the bitmap of entry ends starts, and kEntries
// is where entry bytes start.
constexpr std::size_t kPrev = fmt::kIndexPrevPage;
constexpr std::size_t kNext = fmt::kIndexNextPage;
constexpr std::size_t kTail = fmt::kIndexTailPage;
constexpr std::size_t kPrefixLength = fmt::kIndexPrefixLength;
constexpr std::size_t kMask = fmt::kIndexEntryMask;
constexpr std::size_t kMaskLength = fmt::kIndexEntryMaskLength;
constexpr std::size_t kEntries = fmt::kIndexEntries;

// Compares bytes in lexicographic order, and on a shared prefix the shorter span sorts first:
// {1,2} against {1,2,3} gives -1.
int compareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    const std::size_t n = std::min(a.size(), b.size());
    // With n zero, memcmp is not called at all, so empty spans never reach it.
    if (n > 0)
        if (const int c = std::memcmp(a.data(), b.data(), n); c != 0)
            return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Entries order by key, then by row pointer.
int compareEntry(std::span<const std::uint8_t> keyA, std::uint32_t pointerA, std::span<const std::uint8_t> keyB,
                 std::uint32_t pointerB)
{
    if (const int c = compareBytes(keyA, keyB); c != 0)
        return c;
    return pointerA == pointerB ? 0 : (pointerA < pointerB ? -1 : 1);
}

// Binary search over the `count` entries of a page: the first not below (key, pointer).
template <class P>
std::size_t lowerBoundOn(const P& page, std::size_t count, std::span<const std::uint8_t> key, std::uint32_t pointer)
{
    // Keeps the invariant that slots before lo are below the target and slots from hi on are not.
    // For example, with keys A,B,B,C and target (B,0), the result is 1.
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (page.compare(mid, key, pointer) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Counts the leading bytes the two spans share: "abc" and "abz" give 2.
std::size_t commonPrefix(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

std::string pageText(std::uint32_t n) { return "index page " + std::to_string(n); }

// A stored index page read in place: where each entry ends and the shared prefix, so that a
// descent compares keys without unpacking the page.
class PageView {
public:
    // Parses the header and entry bitmap once, so that later lookups only copy single entries.
    PageView(PagePtr page, std::uint32_t number) : page_(std::move(page)), number_(number)
    {
        const PageData& d = *page_;
        if (d[0] != fmt::kPageIndexNode && d[0] != fmt::kPageIndexLeaf)
            throwCorrupt(pageText(number) + " is not an index page");
        leaf_ = d[0] == fmt::kPageIndexLeaf;
        prev_ = bytes::le32(d, kPrev);
        next_ = bytes::le32(d, kNext);
        tail_ = bytes::le32(d, kTail);
        prefix_ = bytes::le16(d, kPrefixLength);
        // Each set bit marks the offset, counted from kEntries, where an entry ends, and bits are
        // read from the lowest up. For example, bits 12 and 20 give entries [0,12) and [12,20).
        std::size_t start = 0;
        for (std::size_t byte = 0; byte < kMaskLength; ++byte) {
            unsigned bits = d[kMask + byte];
            while (bits != 0) {
                const std::size_t end = byte * 8 + std::size_t(std::countr_zero(bits));
                bits &= bits - 1;
                // An end must lie past the previous end and inside the page, so every entry is
                // non-empty and ends_ stays ascending.
                if (end <= start || kEntries + end > fmt::kPageSize)
                    throwCorrupt("impossible entry in " + pageText(number));
                ends_[count_++] = std::uint16_t(end);
                start = end;
            }
        }
        // Later entries borrow the prefix from the first entry, so the prefix cannot be longer
        // than the first entry.
        if (count_ > 0 && prefix_ > ends_[0])
            throwCorrupt("prefix longer than the first entry in " + pageText(number));
    }

    bool leaf() const { return leaf_; }
    std::uint32_t prev() const { return prev_; }
    std::uint32_t next() const { return next_; }
    std::uint32_t tail() const { return tail_; }
    std::size_t size() const { return count_; }
    // Bytes of all entries with their prefixes restored.
    std::size_t unpackedSize() const { return count_ == 0 ? 0 : ends_[count_ - 1] + prefix_ * (count_ - 1); }

    // Entry i with its prefix restored, in `buf`; returns its length.
    std::size_t entry(std::size_t i, std::uint8_t* buf) const
    {
        // Only the first entry is stored whole. Every later entry is stored without the shared
        // prefix, which is copied back from the first entry's leading bytes.
        const std::uint8_t* base = page_->data() + kEntries;
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        std::size_t n = 0;
        if (i > 0) {
            std::memcpy(buf, base, prefix_);
            n = prefix_;
        }
        std::memcpy(buf + n, base + start, ends_[i] - start);
        n += ends_[i] - start;
        // An entry needs at least one key byte in front of its trailer.
        if (n < trailer() + 1)
            throwStatus(Status::unsupported("Index entry in an unsupported format in " + pageText(number_) + "."));
        return n;
    }
    std::size_t trailer() const { return leaf_ ? fmt::kIndexLeafTrailer : fmt::kIndexNodeTrailer; }

    int compare(std::size_t i, std::span<const std::uint8_t> key, std::uint32_t pointer) const
    {
        // The entry's stored bytes plus the restored prefix can together exceed one page, so the
        // buffer holds two.
        std::uint8_t buf[2 * fmt::kPageSize];
        const std::size_t n = entry(i, buf);
        const std::size_t k = n - trailer();
        // The key is the entry minus its trailer, and the row pointer is the trailer's first four
        // bytes, big-endian.
        return compareEntry({buf, k}, bytes::be32({buf, n}, k), key, pointer);
    }
    bool hasKey(std::size_t i, std::span<const std::uint8_t> key) const
    {
        std::uint8_t buf[2 * fmt::kPageSize];
        const std::size_t n = entry(i, buf);
        return compareBytes({buf, n - trailer()}, key) == 0;
    }
    std::uint32_t child(std::size_t i) const
    {
        std::uint8_t buf[2 * fmt::kPageSize];
        const std::size_t n = entry(i, buf);
        // On node pages the child page number is the entry's last four bytes.
        return bytes::be32({buf, n}, n - 4);
    }
    std::size_t lowerBound(std::span<const std::uint8_t> key, std::uint32_t pointer) const
    {
        return lowerBoundOn(*this, count_, key, pointer);
    }

private:
    PagePtr page_;
    std::uint32_t number_;
    bool leaf_ = true;
    std::uint32_t prev_ = 0, next_ = 0, tail_ = 0;
    std::size_t prefix_ = 0;
    std::size_t count_ = 0;
    // There is one slot per bitmap bit, so count_ can never exceed the array's size.
    std::uint16_t ends_[kMaskLength * 8];
};
} // namespace

int compareEntries(const TreeEntry& a, const TreeEntry& b)
{
    // The child field plays no part in the comparison, so a node entry equals the leaf entry it
    // carries.
    return compareEntry(a.key, bytes::makePointer(a.page, a.row), b.key, bytes::makePointer(b.page, b.row));
}

IndexTree::IndexTree(PageFile& file, std::uint32_t rootPage, std::uint32_t owner, std::uint32_t usageMapRow)
    : file_(file), root_(rootPage), owner_(owner), usageMapRow_(usageMapRow)
{}

std::span<const std::uint8_t> IndexTree::Page::key(std::size_t i) const
{
    // The trailer length follows from the page type, so key spans stay correct for both leaf and
    // node slots.
    return {pool.data() + slots[i].offset, slots[i].length - trailer()};
}

std::uint32_t IndexTree::Page::rowPointer(std::size_t i) const
{
    return bytes::be32(pool, slots[i].offset + slots[i].length - trailer());
}

std::uint32_t IndexTree::Page::child(std::size_t i) const
{
    return bytes::be32(pool, slots[i].offset + slots[i].length - 4);
}

TreeEntry IndexTree::Page::entry(std::size_t i) const
{
    TreeEntry e;
    const auto k = key(i);
    e.key.assign(k.begin(), k.end());
    const std::uint32_t rp = rowPointer(i);
    e.page = bytes::pointerPage(rp);
    e.row = bytes::pointerRow(rp);
    if (!leaf)
        e.child = child(i);
    return e;
}

int IndexTree::Page::compare(std::size_t i, std::span<const std::uint8_t> other, std::uint32_t otherPointer) const
{
    return compareEntry(key(i), rowPointer(i), other, otherPointer);
}

std::size_t IndexTree::Page::lowerBound(std::span<const std::uint8_t> k, std::uint32_t pointer) const
{
    return lowerBoundOn(*this, slots.size(), k, pointer);
}

void IndexTree::Page::insertAt(std::size_t i, const TreeEntry& e, std::uint32_t childPage)
{
    // New bytes always go at the pool's end, and only the slot array is shifted. Bytes of replaced
    // or removed slots stay in the pool unused until the next load.
    const auto offset = std::uint32_t(pool.size());
    pool.insert(pool.end(), e.key.begin(), e.key.end());
    pool.resize(pool.size() + trailer());
    bytes::putBe32(pool, offset + e.key.size(), bytes::makePointer(e.page, e.row));
    if (!leaf)
        bytes::putBe32(pool, offset + e.key.size() + 4, childPage);
    slots.insert(slots.begin() + std::ptrdiff_t(i), Slot{offset, std::uint32_t(pool.size() - offset)});
    changed = true;
}

void IndexTree::Page::replaceAt(std::size_t i, const TreeEntry& e, std::uint32_t childPage)
{
    // The new slot lands at i and pushes the old one to i+1, which is then dropped.
    insertAt(i, e, childPage);
    slots.erase(slots.begin() + std::ptrdiff_t(i) + 1);
}

IndexTree::Page IndexTree::load(std::uint32_t number)
{
    const PageView view(file_.read(number), number);
    Page pg;
    pg.number = number;
    pg.leaf = view.leaf();
    pg.prev = view.prev();
    pg.next = view.next();
    pg.tail = view.tail();
    // Every entry after the first gets back the leading bytes it shares with the first one.
    pg.pool.resize(view.unpackedSize());
    pg.slots.reserve(view.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        // view.entry writes straight into the pool, so each slot's offset is the sum of the
        // lengths before it.
        const std::size_t length = view.entry(i, pg.pool.data() + offset);
        pg.slots.push_back(Slot{std::uint32_t(offset), std::uint32_t(length)});
        offset += length;
    }
    return pg;
}

std::size_t IndexTree::encodedSize(const Page& pg)
{
    if (pg.empty())
        return kEntries;
    // Entries are sorted, so every key between the first and the last shares their common prefix,
    // and only two keys need comparing.
    const std::size_t prefix = commonPrefix(pg.key(0), pg.key(pg.size() - 1));
    std::size_t total = kEntries;
    for (const Slot& s : pg.slots)
        total += s.length;
    // For example, keys "abc", "abd" and "abz" with a 4-byte leaf trailer give slots of 7 bytes
    // each and a prefix of 2, so the page needs kEntries + 21 - 4 bytes.
    return total - prefix * (pg.size() - 1);
}

void IndexTree::store(Page& pg)
{
    const std::size_t size = encodedSize(pg);
    // A caller must split a page before storing it, and insert does this by checking encodedSize
    // first.
    if (size > fmt::kPageSize)
        throwInvalid("index page too full");
    auto p = file_.modify(pg.number);
    PageData& d = *p;
    // Clearing the whole page removes stale bitmap bits and entry bytes left from an earlier,
    // longer layout.
    std::fill(d.begin(), d.end(), 0);
    bytes::MutSpan s(d);
    s[0] = pg.leaf ? fmt::kPageIndexLeaf : fmt::kPageIndexNode;
    s[1] = fmt::kPageSignature;
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - size));
    bytes::putLe32(s, fmt::kDataOwner, owner_);
    bytes::putLe32(s, kPrev, pg.prev);
    bytes::putLe32(s, kNext, pg.next);
    // Leaves always store a zero tail, whatever the Page holds.
    bytes::putLe32(s, kTail, pg.leaf ? 0 : pg.tail);
    const std::size_t prefix = pg.empty() ? 0 : commonPrefix(pg.key(0), pg.key(pg.size() - 1));
    bytes::putLe16(s, kPrefixLength, std::uint16_t(prefix));
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pg.size(); ++i) {
        const std::size_t skip = i == 0 ? 0 : prefix;
        const Slot& slot = pg.slots[i];
        std::memcpy(d.data() + kEntries + pos, pg.pool.data() + slot.offset + skip, slot.length - skip);
        pos += slot.length - skip;
        // The bit sits at the entry's end offset, which matches what PageView reads back.
        s[kMask + pos / 8] = std::uint8_t(s[kMask + pos / 8] | (1u << (pos % 8)));
    }
    // Once stored, a page is written again only if it changes afterwards.
    pg.changed = false;
}

std::uint32_t IndexTree::newPage(bool leaf)
{
    std::shared_ptr<PageData> p;
    const std::uint32_t number = allocatePage(file_, &p);
    (*p)[0] = leaf ? fmt::kPageIndexLeaf : fmt::kPageIndexNode;
    // The page handle is dropped before the usage map is updated.
    p.reset();
    // A zero usage-map row means the new page is not recorded in any usage map.
    if (usageMapRow_ != 0)
        mapAdd(file_, usageMapRow_, number);
    return number;
}

std::vector<std::uint8_t> IndexTree::emptyRootPage(std::uint32_t owner)
{
    // The page has no entries and no links, and its free space is everything past kEntries.
    std::vector<std::uint8_t> d(fmt::kPageSize, 0);
    bytes::MutSpan s(d);
    s[0] = fmt::kPageIndexLeaf;
    s[1] = fmt::kPageSignature;
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - kEntries));
    bytes::putLe32(s, fmt::kDataOwner, owner);
    return d;
}

bool IndexTree::neighbourHasKey(std::uint32_t number, bool next, std::span<const std::uint8_t> key)
{
    // The hop limit stops a looping chain of empty leaves from running forever.
    for (int hops = 0; number != 0; ++hops) {
        if (hops >= 64)
            throwCorrupt("chain of empty index pages at " + pageText(number));
        const Page pg = load(number);
        if (!pg.empty())
            return compareBytes(next ? pg.key(0) : pg.key(pg.size() - 1), key) == 0;
        number = next ? pg.next : pg.prev;
    }
    return false;
}

bool IndexTree::containsKey(const std::vector<std::uint8_t>& key)
{
    // The smallest row pointer: the search lands on the first entry with this key, if any.
    std::uint32_t number = root_;
    // The depth limit turns a cyclic or damaged tree into an error instead of an endless loop.
    for (int depth = 0;; ++depth) {
        if (depth > 32)
            throwCorrupt("index too deep at " + pageText(root_));
        const PageView view(file_.read(number), number);
        // Searching with row pointer 0 lands on the first entry with this key, or on the first
        // larger entry.
        const std::size_t i = view.lowerBound(key, 0);
        if (view.leaf()) {
            if (i < view.size())
                return view.hasKey(i, key);
            // When every entry in this leaf is smaller, the first entry of the next non-empty leaf
            // decides.
            return neighbourHasKey(view.next(), true, key);
        }
        // Node entry i carries the largest entry below child i, so the first entry not below the
        // key leads to the child that holds it.
        if (i < view.size())
            number = view.child(i);
        else if (view.tail() != 0)
            number = view.tail();
        else
            return false; // every key is smaller
    }
}

bool IndexTree::insert(const TreeEntry& entry)
{
    const std::uint32_t pointer = bytes::makePointer(entry.page, entry.row);
    // Node pages on the way down are read in place; one is unpacked only when it has to change
    // (a new largest entry below it, or a split child).
    struct Level {
        std::uint32_t number = 0;
        std::size_t count = 0; // entries, while not unpacked
        std::uint32_t tail = 0;
    };
    std::vector<Level> nodes;
    // A value equal to the node's count stands for its tail child.
    std::vector<std::size_t> pos; // chosen child per node level; count = the tail
    std::uint32_t number = root_;
    for (;;) {
        if (nodes.size() > 32)
            throwCorrupt("index too deep at " + pageText(root_));
        const PageView view(file_.read(number), number);
        if (view.leaf())
            break;
        // The full (key, pointer) pair picks the place, so entries with equal keys stay ordered by
        // row pointer.
        std::size_t i = view.lowerBound(entry.key, pointer);
        std::uint32_t child;
        if (i < view.size()) {
            child = view.child(i);
        } else if (view.tail() != 0) {
            child = view.tail();
        } else {
            // With no tail, an entry above every key goes into the last child and becomes that
            // child's new largest entry.
            if (view.size() == 0)
                throwCorrupt("empty node page: " + pageText(number));
            i = view.size() - 1;
            child = view.child(i);
        }
        nodes.push_back(Level{number, view.size(), view.tail()});
        pos.push_back(i);
        number = child;
    }
    // Slot i holds node level i, and the last slot holds the leaf. Node slots stay empty until
    // node() loads them.
    std::vector<Page> path(nodes.size() + 1);
    std::vector<bool> unpacked(nodes.size() + 1, false);
    path.back() = load(number);
    unpacked.back() = true;
    // Node level `level`, unpacked on first need.
    auto node = [&](std::size_t level) -> Page& {
        // A level is loaded at most once, so edits made through node() persist for later steps of
        // the loop.
        if (!unpacked[level]) {
            path[level] = load(nodes[level].number);
            unpacked[level] = true;
        }
        return path[level];
    };
    // A node that was never unpacked still has the entry count recorded during the descent.
    auto nodeSize = [&](std::size_t level) { return unpacked[level] ? path[level].size() : nodes[level].count; };
    Page& leaf = path.back();
    const std::size_t k = leaf.lowerBound(entry.key, pointer);
    // An exact duplicate of key and row pointer changes nothing and reports the key as present.
    if (k < leaf.size() && leaf.compare(k, entry.key, pointer) == 0)
        return true; // already there
    // Equal keys sit together: the neighbours of the new place tell whether the key is new.
    bool keyPresent = (k < leaf.size() && compareBytes(leaf.key(k), entry.key) == 0) ||
                      (k > 0 && compareBytes(leaf.key(k - 1), entry.key) == 0);
    // At either edge of the leaf, the equal-key neighbour may sit in the next or previous leaf.
    if (!keyPresent && k == leaf.size())
        keyPresent = neighbourHasKey(leaf.next, true, entry.key);
    if (!keyPresent && k == 0)
        keyPresent = neighbourHasKey(leaf.prev, false, entry.key);
    leaf.insertAt(k, entry, 0);
    // An entry placed last in its leaf is the leaf's new largest entry, so its parent entry must
    // carry it.
    bool maxChanged = k + 1 == leaf.size();

    // Gives the largest entry below a page. Pages with a tail follow tail pointers, or the last
    // child, down to a leaf.
    auto maxOf = [&](const Page& pg) -> TreeEntry {
        if (pg.leaf || pg.tail == 0) {
            if (pg.empty())
                throwCorrupt("empty index page: " + pageText(pg.number));
            return pg.entry(pg.size() - 1);
        }
        Page cur = load(pg.tail);
        for (int depth = 0; !cur.leaf; ++depth) {
            if (depth > 32 || (cur.tail == 0 && cur.empty()))
                throwCorrupt("impossible index at " + pageText(pg.number));
            const std::uint32_t next = cur.tail != 0 ? cur.tail : cur.child(cur.size() - 1);
            cur = load(next);
        }
        if (cur.empty())
            throwCorrupt("empty index page: " + pageText(cur.number));
        return cur.entry(cur.size() - 1);
    };
    // Children of a split node page: node children are linked only within one parent.
    auto separate = [&](const Page& left, const Page& right) {
        // This does nothing for leaves, because leaves stay chained across parents. For node
        // children, the link across the split point is cut on both sides.
        if (left.leaf || left.empty())
            return;
        Page lastChild = load(left.child(left.size() - 1));
        if (lastChild.leaf)
            return;
        // When the right half has no listed entries, its tail is the first child.
        const std::uint32_t rightFirst = right.empty() ? right.tail : right.child(0);
        lastChild.next = 0;
        store(lastChild);
        if (rightFirst != 0) {
            Page firstChild = load(rightFirst);
            firstChild.prev = 0;
            store(firstChild);
        }
    };
    // Moves the first half of `x` to a new page placed before it; returns the new page.
    auto split = [&](Page& x) -> Page {
        // The new page takes the smaller half and goes before x in the sibling chain. It gets no
        // tail, so its last entry is its largest.
        Page y;
        y.number = newPage(x.leaf);
        y.leaf = x.leaf;
        y.changed = true;
        // Split by bytes, so that both halves fit whatever the key lengths.
        std::size_t total = 0;
        for (const Slot& s : x.slots)
            total += s.length;
        std::size_t half = 0, acc = 0;
        // For example, slot lengths 10, 10, 10 and 30 give a total of 60. The loop stops when acc
        // reaches 30, so half is 3 and x keeps the 30-byte entry. The loop condition always leaves
        // x at least one entry.
        while (half + 1 < x.size() && acc < total / 2)
            acc += x.slots[half++].length;
        // With a single entry, y still gets that entry, so y is never empty.
        half = std::max<std::size_t>(half, 1);
        y.pool.reserve(acc);
        for (std::size_t i = 0; i < half; ++i) {
            const Slot& s = x.slots[i];
            y.slots.push_back(Slot{std::uint32_t(y.pool.size()), s.length});
            y.pool.insert(y.pool.end(), x.pool.begin() + s.offset, x.pool.begin() + s.offset + s.length);
        }
        // Only slots are removed, so x's pool keeps the moved bytes until x is stored.
        x.slots.erase(x.slots.begin(), x.slots.begin() + std::ptrdiff_t(half));
        x.changed = true;
        // y takes x's place after x's previous page, so the old previous page must now point to y.
        y.prev = x.prev;
        y.next = x.number;
        if (x.prev != 0) {
            Page before = load(x.prev);
            before.next = y.number;
            store(before);
        }
        x.prev = y.number;
        // When x is a node page, this runs on the two halves.
        separate(y, x);
        return y;
    };

    // From the leaf up: pages that did not change are not rewritten.
    for (std::size_t level = path.size(); level-- > 0;) {
        Page& p = path[level];
        // Pages that were never unpacked did not change and cannot have grown.
        const bool grew = unpacked[level] && encodedSize(p) > fmt::kPageSize;
        if (level > 0) {
            const std::size_t at = pos[level - 1];
            // Parent entries are updated only for a listed child, because a tail child has no
            // entry carrying its largest.
            if (maxChanged && at < nodeSize(level - 1)) {
                Page& q = node(level - 1);
                q.replaceAt(at, entry, q.child(at));
                // The change reaches the next level only if this entry is also its node's last and
                // the node has no tail.
                maxChanged = at + 1 == q.size() && q.tail == 0;
            }
            if (grew) {
                Page y = split(p);
                Page& q = node(level - 1);
                // y holds the entries below x's, so its entry goes just before x's entry, or at
                // the end when x is the tail.
                q.insertAt(std::min(at, q.size()), y.entry(y.size() - 1), y.number);
                store(y);
            }
            // The parent changes here but is stored on the next pass, where it is checked for
            // growth first.
            if (p.changed)
                store(p);
            continue;
        }
        if (grew) {
            // The root keeps its page: its entries move one level down.
            Page n;
            // The root page number never changes, so all of the root's content moves to a new page
            // n.
            n.number = newPage(p.leaf);
            n.leaf = p.leaf;
            n.changed = true;
            n.pool = std::move(p.pool);
            n.slots = std::move(p.slots);
            n.tail = p.tail;
            // nMax is taken before the split. n keeps the larger half, so its largest entry stays
            // the same.
            const TreeEntry nMax = maxOf(n);
            p.leaf = false;
            p.tail = 0;
            p.prev = p.next = 0;
            p.pool.clear();
            p.slots.clear();
            Page y = split(n);
            // The new root has two listed entries, y's largest and then n's, and no tail.
            p.insertAt(0, y.entry(y.size() - 1), y.number);
            p.insertAt(1, nMax, n.number);
            store(y);
            store(n);
        }
        if (p.changed)
            store(p);
    }
    return keyPresent;
}

std::vector<TreeEntry> IndexTree::walk(const std::function<void(const std::string&)>& problem)
{
    std::vector<TreeEntry> out;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> leafOrder;
    // Returns the largest entry below the page (or nothing when the subtree is empty).
    auto visit = [&](auto&& self, std::uint32_t number, int depth) -> std::optional<TreeEntry> {
        // A page seen before or a depth beyond 32 is reported, and that branch is skipped, so a
        // damaged tree cannot loop.
        if (depth > 32 || !seen.insert(number).second) {
            problem(pageText(number) + " reached twice or tree too deep");
            return std::nullopt;
        }
        const PagePtr raw = file_.read(number);
        // Every page of this index should carry this index's owner in its header.
        if (bytes::le32(*raw, fmt::kDataOwner) != owner_)
            problem(pageText(number) + " belongs to another table");
        const Page pg = load(number);
        if (pg.leaf) {
            leafOrder.push_back(number);
            for (std::size_t i = 0; i < pg.size(); ++i)
                out.push_back(pg.entry(i));
            if (pg.empty())
                return std::nullopt;
            // This is the leaf's last entry, just appended to out.
            return out.back();
        }
        std::optional<TreeEntry> last;
        for (std::size_t i = 0; i < pg.size(); ++i) {
            TreeEntry e = pg.entry(i);
            const auto childMax = self(self, e.child, depth + 1);
            // Only key and row pointer are compared, so the node entry's child field does not
            // matter here.
            if (!childMax || compareEntries(*childMax, e) != 0)
                problem(pageText(number) + ": the entry for child " + std::to_string(e.child) +
                        " is not its largest entry");
            last = std::move(e);
        }
        if (pg.tail != 0)
            last = self(self, pg.tail, depth + 1);
        return last;
    };
    visit(visit, root_, 0);
    // The whole sequence must rise strictly, and only the first break is reported.
    for (std::size_t i = 1; i < out.size(); ++i)
        if (compareEntries(out[i - 1], out[i]) >= 0) {
            problem("index entries out of order at position " + std::to_string(i));
            break;
        }
    // Leaves form one chain in key order.
    for (std::size_t i = 0; i < leafOrder.size(); ++i) {
        // Leaves are checked in the order the walk reached them, from left to right. Each must
        // link to exactly its neighbours in that order, with zero at both ends.
        const Page pg = load(leafOrder[i]);
        const std::uint32_t wantPrev = i == 0 ? 0 : leafOrder[i - 1];
        const std::uint32_t wantNext = i + 1 == leafOrder.size() ? 0 : leafOrder[i + 1];
        if (pg.prev != wantPrev || pg.next != wantNext) {
            problem(pageText(pg.number) + ": wrong links between leaves");
            break;
        }
    }
    return out;
}

} // namespace jet::wr
