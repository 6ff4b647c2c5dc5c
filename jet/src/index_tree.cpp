#include "index_tree.h"

#include "byte_codec.h"
#include "error.h"
#include "format.h"
#include "write_support.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace jet::wr {

namespace {
constexpr std::size_t kPrev = 12;
constexpr std::size_t kNext = 16;
constexpr std::size_t kTail = 20;
constexpr std::size_t kPrefixLength = 24;
constexpr std::size_t kMask = 27;
constexpr std::size_t kMaskLength = 453;
constexpr std::size_t kEntries = kMask + kMaskLength;  // 0x1E0

int compareBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::size_t commonPrefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

std::string pageText(std::uint32_t n) { return "pagina d'indice " + std::to_string(n); }
} // namespace

int compareEntries(const TreeEntry& a, const TreeEntry& b)
{
    const int c = compareBytes(a.key, b.key);
    if (c != 0)
        return c;
    const std::uint32_t pa = (a.page << 8) | a.row;
    const std::uint32_t pb = (b.page << 8) | b.row;
    return pa == pb ? 0 : (pa < pb ? -1 : 1);
}

IndexTree::IndexTree(PageFile& file, std::uint32_t rootPage, std::uint32_t owner, std::uint32_t usageMapRow)
    : file_(file), root_(rootPage), owner_(owner), usageMapRow_(usageMapRow)
{
}

IndexTree::Page IndexTree::load(std::uint32_t number)
{
    const PagePtr p = file_.read(number);
    const PageData& d = *p;
    if (d[0] != fmt::kPageIndexNode && d[0] != fmt::kPageIndexLeaf)
        throwCorrupt("la " + pageText(number) + " non è una pagina d'indice");
    Page pg;
    pg.number = number;
    pg.leaf = d[0] == fmt::kPageIndexLeaf;
    pg.prev = bytes::le32(d, kPrev);
    pg.next = bytes::le32(d, kNext);
    pg.tail = bytes::le32(d, kTail);
    const std::size_t prefixLength = bytes::le16(d, kPrefixLength);
    const std::size_t trailer = pg.leaf ? 4 : 8;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> full;  // one buffer for every entry: pages hold hundreds
    full.reserve(512);
    pg.entries.reserve(64);
    std::size_t start = 0;
    for (std::size_t bit = 0; bit < kMaskLength * 8; ++bit) {
        if (!d[kMask + bit / 8]) {
            bit |= 7;  // a whole byte without entry ends
            continue;
        }
        if (!((d[kMask + bit / 8] >> (bit % 8)) & 1))
            continue;
        const std::size_t end = bit;
        if (end <= start || kEntries + end > fmt::kPageSize)
            throwCorrupt("voce impossibile nella " + pageText(number));
        full.clear();
        if (!first.empty()) {
            if (prefixLength > first.size())
                throwCorrupt("prefisso più lungo della prima voce nella " + pageText(number));
            full.assign(first.begin(), first.begin() + std::ptrdiff_t(prefixLength));
        }
        full.insert(full.end(), d.begin() + std::ptrdiff_t(kEntries + start), d.begin() + std::ptrdiff_t(kEntries + end));
        if (first.empty())
            first = full;
        start = end;
        if (full.size() < trailer + 1)
            throwStatus(Status::unsupported("Voce d'indice in un formato non gestito nella " + pageText(number) + "."));
        TreeEntry e;
        const std::size_t k = full.size() - trailer;
        e.key.assign(full.begin(), full.begin() + std::ptrdiff_t(k));
        e.page = bytes::be24(full, k);
        e.row = full[k + 3];
        if (!pg.leaf)
            e.child = bytes::be32(full, k + 4);
        pg.entries.push_back(std::move(e));
    }
    return pg;
}

std::size_t IndexTree::encodedSize(const Page& pg)
{
    if (pg.entries.empty())
        return kEntries;
    const std::size_t prefix = commonPrefix(pg.entries.front().key, pg.entries.back().key);
    const std::size_t trailer = pg.leaf ? 4 : 8;
    std::size_t total = kEntries;
    for (const auto& e : pg.entries)
        total += e.key.size() + trailer - prefix;
    return total + prefix;
}

void IndexTree::store(const Page& pg)
{
    const std::size_t size = encodedSize(pg);
    if (size > fmt::kPageSize)
        throwInvalid("pagina d'indice troppo piena");
    auto p = file_.modify(pg.number);
    PageData& d = *p;
    std::fill(d.begin(), d.end(), 0);
    bytes::MutSpan s(d);
    s[0] = pg.leaf ? fmt::kPageIndexLeaf : fmt::kPageIndexNode;
    s[1] = 0x01;
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - size));
    bytes::putLe32(s, fmt::kDataOwner, owner_);
    bytes::putLe32(s, kPrev, pg.prev);
    bytes::putLe32(s, kNext, pg.next);
    bytes::putLe32(s, kTail, pg.leaf ? 0 : pg.tail);
    const std::size_t prefix =
        pg.entries.empty() ? 0 : commonPrefix(pg.entries.front().key, pg.entries.back().key);
    bytes::putLe16(s, kPrefixLength, std::uint16_t(prefix));
    std::size_t pos = 0;
    bool firstEntry = true;
    for (const auto& e : pg.entries) {
        const std::size_t skip = firstEntry ? 0 : prefix;
        firstEntry = false;
        for (std::size_t i = skip; i < e.key.size(); ++i)
            s[kEntries + pos++] = e.key[i];
        bytes::putBe24(s, kEntries + pos, e.page);
        s[kEntries + pos + 3] = e.row;
        pos += 4;
        if (!pg.leaf) {
            bytes::putBe32(s, kEntries + pos, e.child);
            pos += 4;
        }
        s[kMask + pos / 8] = std::uint8_t(s[kMask + pos / 8] | (1u << (pos % 8)));
    }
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
    s[1] = 0x01;
    bytes::putLe16(s, fmt::kDataFreeSpace, std::uint16_t(fmt::kPageSize - kEntries));
    bytes::putLe32(s, fmt::kDataOwner, owner);
    return d;
}

bool IndexTree::containsKey(const std::vector<std::uint8_t>& key)
{
    TreeEntry target;
    target.key = key;
    Page pg = load(root_);
    for (int depth = 0; !pg.leaf; ++depth) {
        if (depth > 32)
            throwCorrupt("indice troppo profondo alla " + pageText(root_));
        auto it = std::find_if(pg.entries.begin(), pg.entries.end(),
                               [&](const TreeEntry& e) { return compareEntries(e, target) >= 0; });
        std::uint32_t child = 0;
        if (it != pg.entries.end())
            child = it->child;
        else if (pg.tail != 0)
            child = pg.tail;
        else
            return false;  // every key is smaller
        pg = load(child);
    }
    for (int hops = 0; hops < 64; ++hops) {
        for (const auto& e : pg.entries)
            if (compareEntries(e, target) >= 0)
                return e.key == key;
        if (pg.next == 0)
            return false;
        pg = load(pg.next);
    }
    throwCorrupt("catena di pagine d'indice vuote alla " + pageText(pg.number));
}

void IndexTree::insert(const TreeEntry& entry)
{
    std::vector<Page> path;
    std::vector<std::size_t> pos;  // chosen child per node level; entries.size() = the tail
    path.push_back(load(root_));
    while (!path.back().leaf) {
        if (path.size() > 32)
            throwCorrupt("indice troppo profondo alla " + pageText(root_));
        Page& pg = path.back();
        std::size_t i = 0;
        while (i < pg.entries.size() && compareEntries(pg.entries[i], entry) < 0)
            ++i;
        std::uint32_t child;
        if (i < pg.entries.size()) {
            child = pg.entries[i].child;
        } else if (pg.tail != 0) {
            child = pg.tail;
        } else {
            if (pg.entries.empty())
                throwCorrupt("pagina di nodo vuota: " + pageText(pg.number));
            i = pg.entries.size() - 1;
            child = pg.entries[i].child;
        }
        pos.push_back(i);
        path.push_back(load(child));
    }
    Page& leaf = path.back();
    std::size_t k = 0;
    while (k < leaf.entries.size() && compareEntries(leaf.entries[k], entry) < 0)
        ++k;
    if (k < leaf.entries.size() && compareEntries(leaf.entries[k], entry) == 0)
        return;  // already there
    TreeEntry le = entry;
    le.child = 0;
    leaf.entries.insert(leaf.entries.begin() + std::ptrdiff_t(k), le);
    bool maxChanged = k + 1 == leaf.entries.size();

    auto maxOf = [&](const Page& pg) -> TreeEntry {
        if (pg.leaf || pg.tail == 0)
            return pg.entries.back();
        Page cur = load(pg.tail);
        for (int depth = 0; !cur.leaf; ++depth) {
            if (depth > 32 || (cur.tail == 0 && cur.entries.empty()))
                throwCorrupt("indice impossibile alla " + pageText(pg.number));
            cur = load(cur.tail != 0 ? cur.tail : cur.entries.back().child);
        }
        if (cur.entries.empty())
            throwCorrupt("pagina d'indice vuota: " + pageText(cur.number));
        return cur.entries.back();
    };
    // Children of a split node page: node children are linked only within one parent.
    auto separate = [&](const Page& left, const Page& right) {
        if (left.leaf || left.entries.empty())
            return;
        Page lastChild = load(left.entries.back().child);
        if (lastChild.leaf)
            return;
        const std::uint32_t rightFirst = right.entries.empty() ? right.tail : right.entries.front().child;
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
        // Split by bytes, so that both halves fit whatever the key lengths.
        const std::size_t trailer = x.leaf ? 4 : 8;
        std::size_t total = 0;
        for (const auto& e : x.entries)
            total += e.key.size() + trailer;
        std::size_t half = 0, acc = 0;
        while (half + 1 < x.entries.size() && acc < total / 2)
            acc += x.entries[half++].key.size() + trailer;
        half = std::max<std::size_t>(half, 1);
        y.entries.assign(x.entries.begin(), x.entries.begin() + std::ptrdiff_t(half));
        x.entries.erase(x.entries.begin(), x.entries.begin() + std::ptrdiff_t(half));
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
    auto parentEntry = [](const TreeEntry& max, std::uint32_t child) {
        TreeEntry e = max;
        e.child = child;
        return e;
    };

    for (std::size_t level = path.size(); level-- > 0;) {
        Page& p = path[level];
        if (level > 0) {
            Page& q = path[level - 1];
            std::size_t at = pos[level - 1];
            if (maxChanged) {
                if (at < q.entries.size()) {
                    q.entries[at] = parentEntry(entry, q.entries[at].child);
                    maxChanged = at + 1 == q.entries.size() && q.tail == 0;
                }
            }
            if (encodedSize(p) > fmt::kPageSize) {
                Page y = split(p);
                q.entries.insert(q.entries.begin() + std::ptrdiff_t(std::min(at, q.entries.size())),
                                 parentEntry(y.entries.back(), y.number));
                store(y);
            }
            store(p);
            continue;
        }
        if (encodedSize(p) > fmt::kPageSize) {
            // The root keeps its page: its entries move one level down.
            Page n;
            n.number = newPage(p.leaf);
            n.leaf = p.leaf;
            n.entries = std::move(p.entries);
            n.tail = p.tail;
            const TreeEntry nMax = maxOf(n);
            p.leaf = false;
            p.tail = 0;
            p.prev = p.next = 0;
            p.entries.clear();
            Page y = split(n);
            p.entries.push_back(parentEntry(y.entries.back(), y.number));
            p.entries.push_back(parentEntry(nMax, n.number));
            store(y);
            store(n);
        }
        store(p);
    }
}

std::vector<TreeEntry> IndexTree::walk(const std::function<void(const std::string&)>& problem)
{
    std::vector<TreeEntry> out;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> leafOrder;
    // Returns the largest entry below the page (or nothing when the subtree is empty).
    auto visit = [&](auto&& self, std::uint32_t number, int depth) -> std::optional<TreeEntry> {
        if (depth > 32 || !seen.insert(number).second) {
            problem(pageText(number) + " raggiunta due volte o albero troppo profondo");
            return std::nullopt;
        }
        const PagePtr raw = file_.read(number);
        if (bytes::le32(*raw, fmt::kDataOwner) != owner_)
            problem(pageText(number) + " appartiene a un'altra tabella");
        const Page pg = load(number);
        if (pg.leaf) {
            leafOrder.push_back(number);
            for (const auto& e : pg.entries)
                out.push_back(e);
            if (pg.entries.empty())
                return std::nullopt;
            return pg.entries.back();
        }
        std::optional<TreeEntry> last;
        for (const auto& e : pg.entries) {
            const auto childMax = self(self, e.child, depth + 1);
            if (!childMax || compareEntries(*childMax, e) != 0)
                problem(pageText(number) + ": la voce del figlio " + std::to_string(e.child) +
                        " non è la sua voce più grande");
            last = e;
        }
        if (pg.tail != 0)
            last = self(self, pg.tail, depth + 1);
        return last;
    };
    visit(visit, root_, 0);
    for (std::size_t i = 1; i < out.size(); ++i)
        if (compareEntries(out[i - 1], out[i]) >= 0) {
            problem("voci d'indice fuori ordine alla posizione " + std::to_string(i));
            break;
        }
    // Leaves form one chain in key order.
    for (std::size_t i = 0; i < leafOrder.size(); ++i) {
        const Page pg = load(leafOrder[i]);
        const std::uint32_t wantPrev = i == 0 ? 0 : leafOrder[i - 1];
        const std::uint32_t wantNext = i + 1 == leafOrder.size() ? 0 : leafOrder[i + 1];
        if (pg.prev != wantPrev || pg.next != wantNext) {
            problem(pageText(pg.number) + ": collegamenti tra foglie errati");
            break;
        }
    }
    return out;
}

} // namespace jet::wr
