// Taking entries out of an index: the leaf loses the entry, a parent whose child's largest entry
// changed carries the new one, and a page left empty leaves its parent and its chain, as Jet's
// own deletes leave the tree.
#include "index/index_tree.h"

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "storage/write_support.h"

#include <string>

namespace jet::wr {

bool IndexTree::remove(const TreeEntry& entry, bool* keyRemains)
{
    bool remains = false;
    switch (removeQuick(entry, &remains)) {
    case QuickRemoval::Missing: return false;
    case QuickRemoval::Done:
        if (keyRemains)
            *keyRemains = remains;
        return true;
    case QuickRemoval::NeedsPath: break;
    }
    if (keyRemains)
        *keyRemains = remains;
    const std::uint32_t pointer = bytes::makePointer(entry.page, entry.row);
    // The way down: each node page and the place of the child taken (size() = its tail).
    std::vector<Page> path;
    std::vector<std::size_t> pos;
    std::uint32_t number = root_;
    for (;;) {
        if (path.size() > 32)
            throwCorrupt("index too deep at index page " + std::to_string(root_));
        Page pg = load(number);
        if (pg.leaf) {
            path.push_back(std::move(pg));
            break;
        }
        const std::size_t i = pg.lowerBound(entry.key, pointer);
        std::uint32_t child = 0;
        if (i < pg.size())
            child = pg.child(i);
        else if (pg.tail != 0)
            child = pg.tail;
        else
            return false; // larger than every entry
        pos.push_back(i);
        path.push_back(std::move(pg));
        number = child;
    }
    Page& leaf = path.back();
    const std::size_t k = leaf.lowerBound(entry.key, pointer);
    if (k >= leaf.size() || leaf.compare(k, entry.key, pointer) != 0)
        return false;
    leaf.slots.erase(leaf.slots.begin() + std::ptrdiff_t(k));
    leaf.changed = true;
    // Whether the page's largest entry changed (its parent's entry for it must follow).
    bool maxChanged = k == leaf.size();

    // The largest entry below a page that still holds some.
    auto maxOf = [&](const Page& pg) -> TreeEntry {
        if (pg.leaf || pg.tail == 0)
            return pg.entry(pg.size() - 1);
        Page cur = load(pg.tail);
        for (int depth = 0; !cur.leaf; ++depth) {
            if (depth > 32 || (cur.tail == 0 && cur.empty()))
                throwCorrupt("impossible index at index page " + std::to_string(pg.number));
            const std::uint32_t next = cur.tail != 0 ? cur.tail : cur.child(cur.size() - 1);
            cur = load(next);
        }
        if (cur.empty())
            throwCorrupt("empty index page: index page " + std::to_string(cur.number));
        return cur.entry(cur.size() - 1);
    };
    // Unlinks a page from its neighbours and gives it back.
    auto drop = [&](const Page& pg) {
        if (pg.prev != 0) {
            Page before = load(pg.prev);
            before.next = pg.next;
            store(before);
        }
        if (pg.next != 0) {
            Page after = load(pg.next);
            after.prev = pg.prev;
            store(after);
        }
        if (usageMapRow_ != 0)
            mapRemove(file_, usageMapRow_, pg.number);
        releasePage(file_, pg.number);
    };

    for (std::size_t level = path.size(); level-- > 0;) {
        Page& p = path[level];
        const bool empty = p.empty() && (p.leaf || p.tail == 0);
        if (level == 0) {
            if (empty && !p.leaf) {
                // Nothing left below the root: it becomes an empty leaf again.
                p.leaf = true;
                p.tail = 0;
                p.prev = p.next = 0;
                p.changed = true;
            }
            if (p.changed)
                store(p);
            break;
        }
        Page& parent = path[level - 1];
        const std::size_t at = pos[level - 1];
        const bool isTail = at >= parent.size();
        if (empty) {
            drop(p);
            if (isTail) {
                parent.tail = 0;
                maxChanged = true;
            } else {
                const bool wasLast = at + 1 == parent.size();
                parent.slots.erase(parent.slots.begin() + std::ptrdiff_t(at));
                maxChanged = wasLast && parent.tail == 0;
            }
            parent.changed = true;
            continue;
        }
        if (p.changed)
            store(p);
        if (maxChanged) {
            if (isTail) {
                maxChanged = true; // the parent's largest entry lies below its tail
            } else {
                parent.replaceAt(at, maxOf(p), p.number);
                maxChanged = at + 1 == parent.size() && parent.tail == 0;
            }
        }
    }
    return true;
}

} // namespace jet::wr
