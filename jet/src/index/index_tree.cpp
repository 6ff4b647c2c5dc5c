#include "index/index_tree.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/write_support.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace jet::wr {

namespace {
constexpr std::size_t kPrev = fmt::kIndexPrevPage;
constexpr std::size_t kNext = fmt::kIndexNextPage;
constexpr std::size_t kTail = fmt::kIndexTailPage;
constexpr std::size_t kPrefixLength = fmt::kIndexPrefixLength;
constexpr std::size_t kMask = fmt::kIndexEntryMask;
constexpr std::size_t kMaskLength = fmt::kIndexEntryMaskLength;
constexpr std::size_t kEntries = fmt::kIndexEntries;

int compareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    const std::size_t n = std::min(a.size(), b.size());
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

std::size_t commonPrefix(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

std::string pageText(std::uint32_t n) { return "index page " + std::to_string(n); }

// Set bits of a word, without the library call std::popcount becomes on a processor baseline
// that lacks the instruction.
std::size_t bitCount(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return std::size_t((x * 0x0101010101010101ull) >> 56);
}

// A stored index page read in place: where each entry ends and the shared prefix, so that a
// descent compares keys without unpacking the page.
class PageView {
public:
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
        // The mask as 64-bit words with the number of entries ending before each: an entry's end
        // is found when asked (a search reads a few of them), not listed whole.
        static_assert(kMask + kWords * 8 <= fmt::kPageSize);
        if (d.size() != fmt::kPageSize)
            throwCorrupt(pageText(number) + " is short");
        for (std::size_t w = 0; w < kWords; ++w) {
            std::uint64_t bits = 0;
            const std::size_t byte = w * 8;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&bits, d.data() + kMask + byte, 8);
            } else {
                for (std::size_t b = 0; b < 8; ++b)
                    bits |= std::uint64_t(d[kMask + byte + b]) << (8 * b);
            }
            if (byte + 8 > kMaskLength) // the last word ends inside the entries
                bits &= (std::uint64_t(1) << (8 * (kMaskLength - byte))) - 1;
            words_[w] = bits;
            before_[w] = std::uint16_t(count_);
            count_ += bitCount(bits);
        }
        // An entry ends after its start (bit 0 marks none) and inside the page.
        constexpr std::size_t kLastEnd = fmt::kPageSize - kEntries;
        if ((words_[0] & 1) != 0 || (words_[kLastEnd / 64] >> (kLastEnd % 64)) > 1)
            throwCorrupt("impossible entry in " + pageText(number));
        for (std::size_t w = kLastEnd / 64 + 1; w < kWords; ++w)
            if (words_[w] != 0)
                throwCorrupt("impossible entry in " + pageText(number));
        if (count_ > 0 && prefix_ > end(0))
            throwCorrupt("prefix longer than the first entry in " + pageText(number));
    }

    bool leaf() const { return leaf_; }
    std::uint32_t prev() const { return prev_; }
    std::uint32_t next() const { return next_; }
    std::uint32_t tail() const { return tail_; }
    std::size_t size() const { return count_; }
    // The mask word holding entry i's end: the last word with at most i ends before it.
    std::size_t wordOf(std::size_t i) const
    {
        std::size_t lo = 0, hi = kWords;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (before_[mid] <= i)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }
    // Where entry i ends, counted from the first entry's start (as the mask has it).
    std::size_t end(std::size_t i) const
    {
        // The word holding the (i+1)-th set bit, then that bit within it.
        const std::size_t lo = wordOf(i);
        std::uint64_t bits = words_[lo];
        for (std::size_t skip = i - before_[lo]; skip > 0; --skip)
            bits &= bits - 1;
        return lo * 64 + std::size_t(std::countr_zero(bits));
    }
    // Where entry i's stored bytes start and end: one search for both.
    std::pair<std::size_t, std::size_t> bounds(std::size_t i) const
    {
        const std::size_t lo = wordOf(i);
        std::uint64_t bits = words_[lo], earlier = 0;
        for (std::size_t skip = i - before_[lo]; skip > 0; --skip) {
            earlier = bits;
            bits &= bits - 1;
        }
        const std::size_t stop = lo * 64 + std::size_t(std::countr_zero(bits));
        if (i == 0)
            return {0, stop};
        if (earlier != 0)
            return {lo * 64 + std::size_t(std::countr_zero(earlier)), stop};
        std::size_t w = lo;
        while (words_[--w] == 0) {
        }
        return {w * 64 + 63 - std::size_t(std::countl_zero(words_[w])), stop};
    }
    // Calls f(end) for every entry's end, in order.
    template <class F>
    void forEachEnd(F&& f) const
    {
        for (std::size_t w = 0; w < kWords; ++w)
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
                f(w * 64 + std::size_t(std::countr_zero(bits)));
    }
    // Leading bytes every entry after the first shares with the first, and leaves out.
    std::size_t prefix() const { return prefix_; }
    const std::uint8_t* firstEntry() const { return page_->data() + kEntries; }
    // Bytes of all entries with their prefixes restored.
    std::size_t unpackedSize() const { return count_ == 0 ? 0 : end(count_ - 1) + prefix_ * (count_ - 1); }

    // Entry i with its prefix restored, in `buf`; returns its length.
    std::size_t entry(std::size_t i, std::uint8_t* buf) const { return entry(i, i == 0 ? 0 : end(i - 1), end(i), buf); }
    // The same, its stored bytes known to lie between start and stop.
    std::size_t entry(std::size_t i, std::size_t start, std::size_t stop, std::uint8_t* buf) const
    {
        const std::uint8_t* base = page_->data() + kEntries;
        std::size_t n = 0;
        if (i > 0) {
            std::memcpy(buf, base, prefix_);
            n = prefix_;
        }
        std::memcpy(buf + n, base + start, stop - start);
        n += stop - start;
        if (n < trailer() + 1)
            throwStatus(Status::unsupported("Index entry in an unsupported format in " + pageText(number_) + "."));
        return n;
    }
    std::size_t trailer() const { return leaf_ ? fmt::kIndexLeafTrailer : fmt::kIndexNodeTrailer; }
    // Entry i's key against `key` where the entry lies (its prefix read from the first entry);
    // `pointer` gets the entry's row pointer.
    int compareKey(std::size_t i, std::span<const std::uint8_t> key, std::uint32_t* pointer) const
    {
        const auto [start, stop] = bounds(i);
        const std::uint8_t* base = page_->data() + kEntries;
        const std::size_t p = i == 0 ? 0 : prefix_;
        const std::size_t length = p + (stop - start);
        if (length < trailer() + 1)
            throwStatus(Status::unsupported("Index entry in an unsupported format in " + pageText(number_) + "."));
        const std::size_t own = length - trailer();
        if (p > own) { // a prefix reaching into the row pointer: put the entry together
            std::uint8_t buf[2 * fmt::kPageSize];
            entry(i, start, stop, buf);
            *pointer = bytes::be32({buf, length}, own);
            return compareBytes({buf, own}, key);
        }
        const std::uint8_t* after = base + start + (own - p);
        *pointer = std::uint32_t(after[0]) << 24 | std::uint32_t(after[1]) << 16 | std::uint32_t(after[2]) << 8 |
                   std::uint32_t(after[3]);
        const std::size_t n1 = std::min(p, key.size());
        if (n1 > 0)
            if (const int c = std::memcmp(base, key.data(), n1); c != 0)
                return c < 0 ? -1 : 1;
        if (key.size() < p)
            return 1; // the key ends inside the shared prefix
        const std::size_t n2 = std::min(own - p, key.size() - p);
        if (n2 > 0)
            if (const int c = std::memcmp(base + start, key.data() + p, n2); c != 0)
                return c < 0 ? -1 : 1;
        return own == key.size() ? 0 : (own < key.size() ? -1 : 1);
    }

    int compare(std::size_t i, std::span<const std::uint8_t> key, std::uint32_t pointer) const
    {
        std::uint32_t own = 0;
        if (const int c = compareKey(i, key, &own); c != 0)
            return c;
        return own == pointer ? 0 : (own < pointer ? -1 : 1);
    }
    bool hasKey(std::size_t i, std::span<const std::uint8_t> key) const
    {
        std::uint32_t own = 0;
        return compareKey(i, key, &own) == 0;
    }
    std::uint32_t child(std::size_t i) const
    {
        std::uint8_t buf[2 * fmt::kPageSize];
        const std::size_t n = entry(i, buf);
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
    static constexpr std::size_t kWords = (kMaskLength + 7) / 8;
    std::uint64_t words_[kWords];
    std::uint16_t before_[kWords];
};
} // namespace

int compareEntries(const TreeEntry& a, const TreeEntry& b)
{
    return compareEntry(a.key, bytes::makePointer(a.page, a.row), b.key, bytes::makePointer(b.page, b.row));
}

IndexTree::IndexTree(PageFile& file, std::uint32_t rootPage, std::uint32_t owner, std::uint32_t usageMapRow)
    : file_(file), root_(rootPage), owner_(owner), usageMapRow_(usageMapRow)
{}

std::span<const std::uint8_t> IndexTree::Page::key(std::size_t i) const
{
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
    std::size_t offset = 0, start = 0;
    view.forEachEnd([&](std::size_t end) {
        const std::size_t length = view.entry(pg.slots.size(), start, end, pg.pool.data() + offset);
        pg.slots.push_back(Slot{std::uint32_t(offset), std::uint32_t(length)});
        offset += length;
        start = end;
    });
    return pg;
}

std::size_t IndexTree::encodedSize(const Page& pg)
{
    if (pg.empty())
        return kEntries;
    const std::size_t prefix = commonPrefix(pg.key(0), pg.key(pg.size() - 1));
    std::size_t total = kEntries;
    for (const Slot& s : pg.slots)
        total += s.length;
    return total - prefix * (pg.size() - 1);
}

void IndexTree::store(Page& pg)
{
    const std::size_t size = encodedSize(pg);
    if (size > fmt::kPageSize)
        throwInvalid("index page too full");
    auto p = file_.modify(pg.number);
    PageData& d = *p;
    std::fill(d.begin(), d.end(), 0);
    bytes::MutSpan s(d);
    s[0] = pg.leaf ? fmt::kPageIndexLeaf : fmt::kPageIndexNode;
    s[1] = fmt::kPageSignature;
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - size));
    bytes::putLe32(s, fmt::kDataOwner, owner_);
    bytes::putLe32(s, kPrev, pg.prev);
    bytes::putLe32(s, kNext, pg.next);
    bytes::putLe32(s, kTail, pg.leaf ? 0 : pg.tail);
    const std::size_t prefix = pg.empty() ? 0 : commonPrefix(pg.key(0), pg.key(pg.size() - 1));
    bytes::putLe16(s, kPrefixLength, std::uint16_t(prefix));
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pg.size(); ++i) {
        const std::size_t skip = i == 0 ? 0 : prefix;
        const Slot& slot = pg.slots[i];
        std::memcpy(d.data() + kEntries + pos, pg.pool.data() + slot.offset + skip, slot.length - skip);
        pos += slot.length - skip;
        s[kMask + pos / 8] = std::uint8_t(s[kMask + pos / 8] | (1u << (pos % 8)));
    }
    pg.changed = false;
}

std::uint32_t IndexTree::newPage(bool leaf)
{
    std::shared_ptr<PageData> p;
    const std::uint32_t number = allocatePage(file_, &p);
    (*p)[0] = leaf ? fmt::kPageIndexLeaf : fmt::kPageIndexNode;
    p.reset();
    if (usageMapRow_ != 0)
        mapAdd(file_, usageMapRow_, number);
    return number;
}

std::vector<std::uint8_t> IndexTree::emptyRootPage(std::uint32_t owner)
{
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
    for (int hops = 0; number != 0; ++hops) {
        if (hops >= 64)
            throwCorrupt("chain of empty index pages at " + pageText(number));
        const PageView view(file_.read(number), number);
        if (view.size() > 0)
            return view.hasKey(next ? 0 : view.size() - 1, key);
        number = next ? view.next() : view.prev();
    }
    return false;
}

IndexTree::QuickRemoval IndexTree::removeQuick(const TreeEntry& entry, bool* keyRemains)
{
    const std::uint32_t pointer = bytes::makePointer(entry.page, entry.row);
    std::uint32_t number = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 32)
            throwCorrupt("index too deep at " + pageText(root_));
        std::optional<PageView> view(std::in_place, file_.read(number), number);
        const std::size_t n = view->size();
        const std::size_t k = view->lowerBound(entry.key, pointer);
        if (!view->leaf()) {
            if (k < n)
                number = view->child(k);
            else if (view->tail() != 0)
                number = view->tail();
            else
                return QuickRemoval::Missing; // larger than every entry
            continue;
        }
        if (k >= n || view->compare(k, entry.key, pointer) != 0)
            return QuickRemoval::Missing;
        // Equal keys sit together: the neighbours of the entry tell whether its key stays.
        *keyRemains = (k > 0 && view->hasKey(k - 1, entry.key)) || (k + 1 < n && view->hasKey(k + 1, entry.key));
        if (!*keyRemains && k == 0)
            *keyRemains = neighbourHasKey(view->prev(), false, entry.key);
        if (!*keyRemains && k + 1 == n)
            *keyRemains = neighbourHasKey(view->next(), true, entry.key);
        if (k == 0 || k + 1 >= n)
            return QuickRemoval::NeedsPath;
        // A middle entry: the first entry (stored whole) and the shared prefix stay, so the bytes
        // after it move down and the mask follows.
        const std::size_t from = view->end(k - 1), to = view->end(k), last = view->end(n - 1);
        const std::size_t gone = to - from;
        std::vector<std::uint16_t> ends;
        ends.reserve(n - 1);
        view->forEachEnd([&](std::size_t e) {
            if (e < to)
                ends.push_back(std::uint16_t(e));
            else if (e > to)
                ends.push_back(std::uint16_t(e - gone));
        });
        view.reset(); // the page is changed below: no snapshot of it may stay held
        auto p = file_.modify(number);
        PageData& d = *p;
        std::uint8_t* entries = d.data() + kEntries;
        std::memmove(entries + from, entries + to, last - to);
        std::memset(entries + last - gone, 0, gone);
        std::memset(d.data() + kMask, 0, kMaskLength);
        for (const std::uint16_t e : ends)
            d[kMask + e / 8] = std::uint8_t(d[kMask + e / 8] | (1u << (e % 8)));
        bytes::MutSpan s(d);
        bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - kEntries - (last - gone)));
        return QuickRemoval::Done;
    }
}

bool IndexTree::containsKey(const std::vector<std::uint8_t>& key)
{
    // The smallest row pointer: the search lands on the first entry with this key, if any.
    std::uint32_t number = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 32)
            throwCorrupt("index too deep at " + pageText(root_));
        const PageView view(file_.read(number), number);
        const std::size_t i = view.lowerBound(key, 0);
        if (view.leaf()) {
            if (i < view.size())
                return view.hasKey(i, key);
            return neighbourHasKey(view.next(), true, key);
        }
        if (i < view.size())
            number = view.child(i);
        else if (view.tail() != 0)
            number = view.tail();
        else
            return false; // every key is smaller
    }
}

namespace {
// One entry's stored bytes put into, replaced in or taken out of a stored page, planned from a
// view of it and applied later, so that several pages change only when all of them can.
struct Splice {
    std::uint32_t number = 0;
    std::size_t start = 0, stop = 0, used = 0; // the bytes replaced; the entries' bytes now
    bool adds = false;                         // a new entry (start == stop) rather than a change
    std::vector<std::uint8_t> stored;          // empty: the entry goes
    std::vector<std::uint16_t> ends;
};

// Entry bytes as stored at index i of the page in `view`: the first whole, the others without
// the page's prefix, which they must carry. Nothing when they do not, or do not fit.
std::optional<Splice> planSplice(const PageView& view, std::uint32_t number, std::size_t i, bool adds,
                                 std::span<const std::uint8_t> full)
{
    const std::size_t n = view.size(), prefix = view.prefix();
    Splice sp;
    sp.number = number;
    sp.adds = adds;
    sp.start = i == 0 ? 0 : view.end(i - 1);
    sp.stop = adds ? sp.start : view.end(i);
    if (!full.empty()) {
        // Entry 0 is stored whole and gives the others their prefix: a new entry 0 must keep it.
        if (adds && i == 0)
            return std::nullopt;
        if (full.size() < prefix + 1 || (prefix > 0 && std::memcmp(full.data(), view.firstEntry(), prefix) != 0))
            return std::nullopt;
        const std::size_t skip = i == 0 ? 0 : prefix;
        sp.stored.assign(full.begin() + std::ptrdiff_t(skip), full.end());
    } else if (i == 0) {
        return std::nullopt;
    }
    const std::size_t last = n == 0 ? 0 : view.end(n - 1);
    sp.used = last - (sp.stop - sp.start) + sp.stored.size();
    if (kEntries + sp.used > fmt::kPageSize)
        return std::nullopt; // the page splits
    sp.ends.reserve(n + 1);
    view.forEachEnd([&](std::size_t e) {
        if (e <= sp.start)
            sp.ends.push_back(std::uint16_t(e));
        else if (e > sp.stop)
            sp.ends.push_back(std::uint16_t(e - (sp.stop - sp.start) + sp.stored.size()));
        else if (!sp.stored.empty()) // e == stop: the changed entry's new end
            sp.ends.push_back(std::uint16_t(sp.start + sp.stored.size()));
    });
    if (adds)
        sp.ends.push_back(std::uint16_t(sp.start + sp.stored.size()));
    return sp;
}

void applySplice(PageFile& file, const Splice& sp)
{
    auto p = file.modify(sp.number);
    PageData& d = *p;
    std::uint8_t* entries = d.data() + kEntries;
    const std::size_t oldUsed = sp.used + (sp.stop - sp.start) - sp.stored.size();
    std::memmove(entries + sp.start + sp.stored.size(), entries + sp.stop, oldUsed - sp.stop);
    if (!sp.stored.empty())
        std::memcpy(entries + sp.start, sp.stored.data(), sp.stored.size());
    if (sp.used < oldUsed)
        std::memset(entries + sp.used, 0, oldUsed - sp.used);
    std::memset(d.data() + kMask, 0, kMaskLength);
    for (const std::uint16_t e : sp.ends)
        d[kMask + e / 8] = std::uint8_t(d[kMask + e / 8] | (1u << (e % 8)));
    bytes::MutSpan s(d);
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - kEntries - sp.used));
}
} // namespace

std::optional<bool> IndexTree::insertQuick(std::uint32_t number, const TreeEntry& entry,
                                           std::span<const std::uint32_t> nodes, std::span<const std::size_t> pos)
{
    const std::uint32_t pointer = bytes::makePointer(entry.page, entry.row);
    std::vector<Splice> plan;
    bool keyPresent = false;
    std::vector<std::uint8_t> full(entry.key);
    full.resize(full.size() + 4);
    bytes::putBe32(full, entry.key.size(), pointer);
    {
        const PageView view(file_.read(number), number);
        const std::size_t n = view.size();
        const std::size_t k = view.lowerBound(entry.key, pointer);
        if (k < n && view.compare(k, entry.key, pointer) == 0)
            return true; // already there
        if (k == 0)
            return std::nullopt;
        auto sp = planSplice(view, number, k, true, full);
        if (!sp)
            return std::nullopt;
        // Equal keys sit together: the neighbours of the new place tell whether the key is new.
        keyPresent = view.hasKey(k - 1, entry.key) ||
                     (k < n ? view.hasKey(k, entry.key) : neighbourHasKey(view.next(), true, entry.key));
        plan.push_back(std::move(*sp));
        // A new largest entry: each node above that carries it gets it too, as long as the
        // changed entry is its node's largest.
        if (k == n) {
            for (std::size_t level = nodes.size(); level-- > 0;) {
                const PageView node(file_.read(nodes[level]), nodes[level]);
                const std::size_t at = pos[level];
                if (at >= node.size())
                    continue; // reached through the tail: this node carries no entry for it
                if (at + 1 < node.size() && node.compare(at + 1, entry.key, pointer) <= 0)
                    return std::nullopt; // not the order a sound tree has: the full path sorts it out
                std::vector<std::uint8_t> withChild(full);
                withChild.resize(withChild.size() + 4);
                bytes::putBe32(withChild, full.size(), node.child(at));
                auto change = planSplice(node, nodes[level], at, false, withChild);
                if (!change)
                    return std::nullopt;
                plan.push_back(std::move(*change));
                if (at + 1 < node.size() || node.tail() != 0)
                    break;
            }
        }
    }
    for (const Splice& sp : plan)
        applySplice(file_, sp);
    return keyPresent;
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
    std::vector<std::size_t> pos; // chosen child per node level; count = the tail
    std::uint32_t number = root_;
    for (;;) {
        if (nodes.size() > 32)
            throwCorrupt("index too deep at " + pageText(root_));
        const PageView view(file_.read(number), number);
        if (view.leaf())
            break;
        std::size_t i = view.lowerBound(entry.key, pointer);
        std::uint32_t child;
        if (i < view.size()) {
            child = view.child(i);
        } else if (view.tail() != 0) {
            child = view.tail();
        } else {
            if (view.size() == 0)
                throwCorrupt("empty node page: " + pageText(number));
            i = view.size() - 1;
            child = view.child(i);
        }
        nodes.push_back(Level{number, view.size(), view.tail()});
        pos.push_back(i);
        number = child;
    }
    std::vector<std::uint32_t> nodeNumbers;
    for (const Level& l : nodes)
        nodeNumbers.push_back(l.number);
    if (const auto present = insertQuick(number, entry, nodeNumbers, pos))
        return *present;
    std::vector<Page> path(nodes.size() + 1);
    std::vector<bool> unpacked(nodes.size() + 1, false);
    path.back() = load(number);
    unpacked.back() = true;
    // Node level `level`, unpacked on first need.
    auto node = [&](std::size_t level) -> Page& {
        if (!unpacked[level]) {
            path[level] = load(nodes[level].number);
            unpacked[level] = true;
        }
        return path[level];
    };
    auto nodeSize = [&](std::size_t level) { return unpacked[level] ? path[level].size() : nodes[level].count; };
    Page& leaf = path.back();
    const std::size_t k = leaf.lowerBound(entry.key, pointer);
    if (k < leaf.size() && leaf.compare(k, entry.key, pointer) == 0)
        return true; // already there
    // Equal keys sit together: the neighbours of the new place tell whether the key is new.
    bool keyPresent = (k < leaf.size() && compareBytes(leaf.key(k), entry.key) == 0) ||
                      (k > 0 && compareBytes(leaf.key(k - 1), entry.key) == 0);
    if (!keyPresent && k == leaf.size())
        keyPresent = neighbourHasKey(leaf.next, true, entry.key);
    if (!keyPresent && k == 0)
        keyPresent = neighbourHasKey(leaf.prev, false, entry.key);
    leaf.insertAt(k, entry, 0);
    bool maxChanged = k + 1 == leaf.size();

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
        if (left.leaf || left.empty())
            return;
        Page lastChild = load(left.child(left.size() - 1));
        if (lastChild.leaf)
            return;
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
        Page y;
        y.number = newPage(x.leaf);
        y.leaf = x.leaf;
        y.changed = true;
        // Split by bytes, so that both halves fit whatever the key lengths.
        std::size_t total = 0;
        for (const Slot& s : x.slots)
            total += s.length;
        std::size_t half = 0, acc = 0;
        while (half + 1 < x.size() && acc < total / 2)
            acc += x.slots[half++].length;
        half = std::max<std::size_t>(half, 1);
        y.pool.reserve(acc);
        for (std::size_t i = 0; i < half; ++i) {
            const Slot& s = x.slots[i];
            y.slots.push_back(Slot{std::uint32_t(y.pool.size()), s.length});
            y.pool.insert(y.pool.end(), x.pool.begin() + s.offset, x.pool.begin() + s.offset + s.length);
        }
        x.slots.erase(x.slots.begin(), x.slots.begin() + std::ptrdiff_t(half));
        x.changed = true;
        y.prev = x.prev;
        y.next = x.number;
        if (x.prev != 0) {
            Page before = load(x.prev);
            before.next = y.number;
            store(before);
        }
        x.prev = y.number;
        separate(y, x);
        return y;
    };

    // From the leaf up: pages that did not change are not rewritten.
    for (std::size_t level = path.size(); level-- > 0;) {
        Page& p = path[level];
        const bool grew = unpacked[level] && encodedSize(p) > fmt::kPageSize;
        if (level > 0) {
            const std::size_t at = pos[level - 1];
            if (maxChanged && at < nodeSize(level - 1)) {
                Page& q = node(level - 1);
                q.replaceAt(at, entry, q.child(at));
                maxChanged = at + 1 == q.size() && q.tail == 0;
            }
            if (grew) {
                Page y = split(p);
                Page& q = node(level - 1);
                q.insertAt(std::min(at, q.size()), y.entry(y.size() - 1), y.number);
                store(y);
            }
            if (p.changed)
                store(p);
            continue;
        }
        if (grew) {
            // The root keeps its page: its entries move one level down.
            Page n;
            n.number = newPage(p.leaf);
            n.leaf = p.leaf;
            n.changed = true;
            n.pool = std::move(p.pool);
            n.slots = std::move(p.slots);
            n.tail = p.tail;
            const TreeEntry nMax = maxOf(n);
            p.leaf = false;
            p.tail = 0;
            p.prev = p.next = 0;
            p.pool.clear();
            p.slots.clear();
            Page y = split(n);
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
        if (depth > 32 || !seen.insert(number).second) {
            problem(pageText(number) + " reached twice or tree too deep");
            return std::nullopt;
        }
        const PagePtr raw = file_.read(number);
        if (bytes::le32(*raw, fmt::kDataOwner) != owner_)
            problem(pageText(number) + " belongs to another table");
        const Page pg = load(number);
        if (pg.leaf) {
            leafOrder.push_back(number);
            for (std::size_t i = 0; i < pg.size(); ++i)
                out.push_back(pg.entry(i));
            if (pg.empty())
                return std::nullopt;
            return out.back();
        }
        std::optional<TreeEntry> last;
        for (std::size_t i = 0; i < pg.size(); ++i) {
            TreeEntry e = pg.entry(i);
            const auto childMax = self(self, e.child, depth + 1);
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
    for (std::size_t i = 1; i < out.size(); ++i)
        if (compareEntries(out[i - 1], out[i]) >= 0) {
            problem("index entries out of order at position " + std::to_string(i));
            break;
        }
    // Leaves form one chain in key order.
    for (std::size_t i = 0; i < leafOrder.size(); ++i) {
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
