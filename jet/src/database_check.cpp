// The consistency check: every index against its table's rows, maps and counters against pages.
#include <jet/writer.h>

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "index/index_tree.h"
#include "rules/row_rules.h"
#include "storage/data_page.h"
#include "storage/row_scan.h"
#include "storage/usage_map.h"
#include "storage/write_support.h"
#include "write/write_tables.h"

#include <jet/collation.h>
#include <jet/index_key.h>

#include <algorithm>
#include <map>
#include <set>

namespace jet {

namespace {

// Checks one table and adds each fault to problems as "table <name>: ...". Counter drift goes to
// notes, and only when notes is non-null. It first checks the page map, then maps forwarded rows
// to their stubs, then decodes every row. For each real index it rebuilds the entries it expects,
// walks the stored tree, and compares the two. Last, it asks the relationship rules what an insert
// would refuse.
void checkTable(DatabaseImpl& impl, const CatalogEntry& entry,
                const std::map<std::uint32_t, std::vector<std::uint32_t>>& dataPagesByOwner,
                std::vector<std::string>& problems, std::vector<std::string>* notes)
{
    PageFile& file = *impl.file;
    const TableDef def = impl.definition(entry);
    const std::string where = "table " + def.name + ": ";
    auto report = [&](const std::string& p) { problems.push_back(where + p); };
    // Counters Access itself lets drift (it never lowers them after deletes): notes, not faults.
    auto note = [&](const std::string& p) {
        if (notes)
            notes->push_back(where + p);
    };

    // Data pages of the table must all be in its owned-pages map.
    const std::vector<std::uint32_t> owned = UsageMap::read(file, def.ownedPagesRow).pages(file);
    const std::set<std::uint32_t> ownedSet(owned.begin(), owned.end());
    // dataPagesByOwner holds every non-free data page whose owner field names this table's
    // definition page. A page missing from the owned map is reported only when it still holds at
    // least one live row. Empty strays are passed over.
    if (auto it = dataPagesByOwner.find(def.definitionPage); it != dataPagesByOwner.end())
        for (std::uint32_t p : it->second)
            if (!ownedSet.count(p)) {
                std::uint16_t live = 0;
                const PagePtr page = file.read(p);
                const std::uint16_t n = dataRowCount(*page, p);
                for (std::uint16_t r = 0; r < n; ++r)
                    if (dataRowSlot(*page, p, r).live())
                        ++live;
                if (live > 0)
                    report("data page " + std::to_string(p) + " has rows but is missing from the page map");
            }

    // Index entries name a moved row by its first place, where a stub points on.
    std::map<std::pair<std::uint32_t, std::uint8_t>, RowId> firstPlace;
    // The owned map can list pages that are no longer this table's data pages. A page whose type
    // byte is not data, or whose owner field names another definition page, is skipped.
    for (std::uint32_t p : owned) {
        const PagePtr page = file.read(p);
        if ((*page)[0] != fmt::kPageData || bytes::le32(*page, fmt::kDataOwner) != def.definitionPage)
            continue;
        const std::uint16_t n = dataRowCount(*page, p);
        for (std::uint16_t r = 0; r < n; ++r) {
            const RowSlot slot = dataRowSlot(*page, p, r);
            // A forwarding stub needs at least 4 bytes for its pointer. Shorter overflow slots and
            // ordinary rows are not followed.
            if (!slot.overflow || slot.end - slot.start < 4)
                continue;
            std::uint32_t ptr = bytes::le32(*page, slot.start);
            // Follows at most 8 forwarding hops. The loop stops early at the first target that is
            // not itself an overflow slot. A target shorter than 4 bytes that is still an overflow
            // slot is reported as corruption.
            for (int hops = 0; hops < 8; ++hops) {
                const RowRef next = readRowAt(file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "row forward");
                if (!next.slot.overflow)
                    break;
                if (next.bytes.size() < 4)
                    throwCorrupt("row forward too short on page " + std::to_string(bytes::pointerPage(ptr)));
                ptr = bytes::le32(next.bytes, 0);
            }
            // The key is the chain's final place and the value is the stub's own place. For
            // example, a stub at page 12 row 3 pointing to page 40 row 0 stores {40,0} -> {12,3}.
            firstPlace[{bytes::pointerPage(ptr), bytes::pointerRow(ptr)}] = RowId{p, std::uint8_t(r)};
        }
    }

    // rows and ids are kept in step. ids[i] is the place index entries should name for rows[i]:
    // the scanner's place, or the stub's place when the row was forwarded there.
    std::vector<std::vector<Value>> rows;
    std::vector<RowId> ids;
    {
        DecodedRowScanner scan(file, def);
        RowId id;
        std::vector<Value> values;
        while (scan.next(values, &id)) {
            rows.push_back(values);
            if (auto it = firstPlace.find({id.page, id.row}); it != firstPlace.end())
                id = it->second;
            ids.push_back(id);
        }
    }
    if (rows.size() != def.rowCount)
        note("the row count says " + std::to_string(def.rowCount) + ", the pages hold " + std::to_string(rows.size()));

    // rules[r] is paired with def.realIndexes[r] by position. So indexRules must give one rule per
    // real index, in the same order.
    const std::vector<wr::RealIndexRule> rules = wr::indexRules(def);
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const RealIndex& ri = def.realIndexes[r];
        // An unnamed rule is labelled by its position, e.g. "index 2: ".
        const std::string ixName = "index " + (rules[r].name.empty() ? std::to_string(r) : rules[r].name) + ": ";
        std::vector<IndexKeyColumn> cols;
        bool indexable = true;
        for (const auto& p : rules[r].parts) {
            cols.push_back(IndexKeyColumn{def.columns[p.column].type, p.descending});
            indexable = indexable && isIndexable(def.columns[p.column].type);
        }
        if (!indexable) {
            report(ixName + "columns of a type this check cannot encode");
            continue;
        }
        std::vector<wr::TreeEntry> expected;
        bool encodable = true;
        // Only non-Boolean parts count toward nulls. An ignore-nulls index therefore skips a row
        // only when every part is non-Boolean and null. With parts (Text, Boolean) both null,
        // nulls is 1 of 2 and the row is kept.
        for (std::size_t i = 0; i < rows.size() && encodable; ++i) {
            std::vector<Value> parts;
            std::size_t nulls = 0;
            for (const auto& p : rules[r].parts) {
                parts.push_back(rows[i][p.column]);
                if (isNull(rows[i][p.column]) && def.columns[p.column].type != ColumnType::Boolean)
                    ++nulls;
            }
            if (rules[r].ignoreNulls && nulls == parts.size())
                continue;
            wr::TreeEntry e;
            // The first key that cannot be encoded ends the check of that index with one report.
            // No later row of that index is compared.
            try {
                e.key = indexKey(cols, parts);
            } catch (const collation::CollationError& ce) {
                report(ixName + "a character without a known sort code (" + collation::describe(ce.character()) +
                       "): entries cannot be checked");
                encodable = false;
                break;
            } catch (const IndexKeyError& ke) {
                report(ixName + ke.what());
                encodable = false;
                break;
            }
            e.page = ids[i].page;
            e.row = ids[i].row;
            expected.push_back(std::move(e));
        }
        if (!encodable)
            continue;
        // Sorting with compareEntries puts the expected entries in tree order. This lets them be
        // compared position by position with what the walk returns.
        std::sort(expected.begin(), expected.end(),
                  [](const wr::TreeEntry& a, const wr::TreeEntry& b) { return wr::compareEntries(a, b) < 0; });
        std::vector<wr::TreeEntry> actual;
        // guarded turns an error thrown while opening or walking the tree into a Status. Problems
        // the walk meets along the way come through its callback as reports with the index prefix.
        Status st = guarded([&] {
            wr::IndexTree tree(file, ri.firstPage, def.definitionPage, ri.usageMapRow);
            actual = tree.walk([&](const std::string& p) { report(ixName + p); });
        });
        if (!st) {
            report(ixName + st.message());
            continue;
        }
        if (actual.size() != expected.size())
            report(ixName + std::to_string(actual.size()) + " entries for " + std::to_string(expected.size()) +
                   " rows");
        // Only the first differing position is reported. A count difference has already been
        // reported, and the shorter list bounds the loop.
        for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            if (wr::compareEntries(actual[i], expected[i]) != 0) {
                report(ixName + "entry " + std::to_string(i) + " does not match its row (page " +
                       std::to_string(expected[i].page) + ", row " + std::to_string(expected[i].row) + ")");
                break;
            }
        // The distinct count is taken from the expected entries, not from the tree. nullKey is the
        // key of an all-null row; an encoding error here is swallowed.
        std::uint32_t distinct = 0;
        bool dup = false;
        std::vector<std::uint8_t> nullKey;
        try {
            nullKey = indexKey(cols, std::vector<Value>(cols.size()));
        } catch (const IndexKeyError&) {
        }
        // Adjacent equal keys count once. With sorted keys A, A, B, distinct is 2, and dup is set
        // unless A is the all-null key.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i == 0 || expected[i].key != expected[i - 1].key)
                ++distinct;
            else if (expected[i].key != nullKey) // unique indexes take several all-null entries
                dup = true;
        }
        if (dup && rules[r].unique)
            report(ixName + "unique index with repeated keys");
        // A wrong distinct count is a note, like the row count.
        if (distinct != ri.uniqueEntryCount)
            note(ixName + "the distinct key count says " + std::to_string(ri.uniqueEntryCount) + ", the entries hold " +
                 std::to_string(distinct));
    }

    // The enforced relationships an insert into the table reads: what it would refuse is a problem.
    std::vector<std::string> relationProblems;
    // foreignKeys fills relationProblems with what an insert into this table would refuse. Each
    // item gets the table prefix through report.
    wr::foreignKeys(impl, def, &relationProblems);
    for (const std::string& p : relationProblems)
        report(p);
}

} // namespace

// Fills problems, and notes when given, for the whole database. problems is dereferenced, so it
// must not be null. The function holds one read operation, loads the catalog, and groups every
// non-free data page by its owner field. It then checks each catalog table. It returns a failed
// Status when the read hold fails or an error escapes the guarded block.
Status checkDatabase(Database& db, std::vector<std::string>* problems, std::vector<std::string>* notes)
{
    problems->clear();
    if (notes)
        notes->clear();
    const auto& impl = DatabaseInternals::of(db);
    // One read operation: every table against the same committed state.
    ReadHold hold(*impl->file);
    if (!hold.status())
        return hold.status();
    return guarded([&] {
        impl->loadCatalog();
        PageFile& file = *impl->file;
        std::map<std::uint32_t, std::vector<std::uint32_t>> dataPagesByOwner;
        // Page 0 is not scanned. The free test asks the usage map stored at row 0 of page 1.
        for (std::uint32_t p = 1; p < file.pageCount(); ++p) {
            const PagePtr page = file.read(p);
            // Pages the global map lists as free keep stale contents: not anyone's.
            if ((*page)[0] == fmt::kPageData && !wr::mapContains(file, bytes::makePointer(1, 0), p))
                dataPagesByOwner[bytes::le32(*page, fmt::kDataOwner)].push_back(p);
        }
        for (const auto& entry : impl->catalog) {
            // Each table runs in its own guard. An error thrown while checking one table becomes a
            // single problem for that table, and the remaining tables are still checked.
            Status st = guarded([&] { checkTable(*impl, entry, dataPagesByOwner, *problems, notes); });
            if (!st)
                problems->push_back("table " + entry.name + ": " + st.message());
        }
    });
}

} // namespace jet
