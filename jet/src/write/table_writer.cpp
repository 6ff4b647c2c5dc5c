// Adding rows: values checked, every index consulted for duplicates, then the row, its long
// values, its index entries and the table counters written as one operation.
#include <jet/writer.h>

#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "file/read_operation.h"
#include "index/index_tree.h"
#include "rules/row_rules.h"
#include "storage/data_page.h"
#include "storage/row_writer.h"
#include "storage/usage_map.h"
#include "storage/write_support.h"
#include "write/write_tables.h"

#include <jet/collation.h>
#include <jet/index_key.h>
#include <jet/unicode.h>

#include <optional>
#include <random>

namespace jet {

namespace wr {

// Builds one rule per real index, in the same order as def.realIndexes, so rule r, realIndexes[r]
// and the key r returned by checkRowValues all describe the same index.
std::vector<RealIndexRule> indexRules(const TableDef& def)
{
    std::vector<RealIndexRule> rules(def.realIndexes.size());
    for (std::size_t r = 0; r < def.realIndexes.size(); ++r) {
        const RealIndex& ri = def.realIndexes[r];
        RealIndexRule& rule = rules[r];
        rule.unique = ri.flags & kIndexUnique;
        rule.ignoreNulls = ri.flags & kIndexIgnoreNulls;
        rule.required = ri.flags & kIndexRequired;
        for (const auto& ic : ri.columns) {
            KeyPart part;
            bool found = false;
            // Maps the index's stored column number to the column's position in def.columns; no
            // break, so the last match wins.
            for (std::size_t i = 0; i < def.columns.size(); ++i)
                if (def.columns[i].number == ic.columnNumber) {
                    part.column = i;
                    found = true;
                }
            if (!found)
                throwCorrupt("an index of table " + def.name + " is on a column that does not exist");
            part.descending = ic.descending;
            rule.parts.push_back(part);
        }
    }
    // The first logical index that names a real index gives the rule its name, but a primary key
    // (kind 1) makes it unique and required and puts its own name on it. For example, if "ByCode"
    // and "PrimaryKey" share one real index, the rule is named "PrimaryKey".
    for (const auto& ix : def.indexes) {
        if (ix.realIndex < 0 || std::size_t(ix.realIndex) >= rules.size())
            continue;
        RealIndexRule& rule = rules[std::size_t(ix.realIndex)];
        if (rule.name.empty())
            rule.name = ix.name;
        if (ix.kind == 1) {
            rule.unique = true;
            rule.required = true;
            rule.name = ix.name;
        }
    }
    return rules;
}

std::optional<std::vector<std::uint8_t>> entryKey(const TableDef& def, const RealIndexRule& rule,
                                                  const std::vector<Value>& values)
{
    std::vector<IndexKeyColumn> cols;
    std::vector<Value> parts;
    std::size_t nulls = 0;
    for (const auto& p : rule.parts) {
        const ColumnDef& c = def.columns[p.column];
        if (!isIndexable(c.type))
            throwStatus(Status::unsupported("Index '" + rule.name + "' uses field '" + c.name +
                                            "', whose data type this engine cannot index."));
        cols.push_back(IndexKeyColumn{c.type, p.descending});
        parts.push_back(values[p.column]);
        // A Boolean column never counts as null here.
        if (isNull(values[p.column]) && c.type != ColumnType::Boolean)
            ++nulls;
    }
    // A required index with any null part refuses the row; the message names the last null column
    // among the parts.
    if (rule.required && nulls > 0) {
        const ColumnDef* missing = nullptr;
        for (const auto& p : rule.parts)
            if (isNull(values[p.column]))
                missing = &def.columns[p.column];
        throwInvalid("Field '" + (missing ? missing->name : rule.name) + "' cannot be Null: index '" + rule.name +
                     "' requires a value.");
    }
    // An index that ignores nulls gets no entry only when every part is null. A two-column key
    // with one null still gets an entry.
    if (rule.ignoreNulls && nulls == rule.parts.size())
        return std::nullopt;
    try {
        return indexKey(cols, parts);
    } catch (const collation::CollationError& e) {
        // The position is reported one-based: a lone surrogate at index 4 is reported as position
        // 5.
        throwStatus(Status::unsupported("Character " + collation::describe(e.character()) + " at position " +
                                        std::to_string(e.position() + 1) +
                                        " (a lone half of a UTF-16 surrogate pair) has no known sort order for "
                                        "index '" +
                                        rule.name + "': the row was not added."));
    } catch (const IndexKeyError& e) {
        throwInvalid(std::string("Invalid key for index '") + rule.name + "': " + e.what());
    }
}

// True only when every part is null and none is Boolean; an index with no parts gives true.
bool nullKey(const RealIndexRule& rule, const std::vector<Value>& values, const TableDef& def)
{
    for (const auto& p : rule.parts)
        if (!isNull(values[p.column]) || def.columns[p.column].type == ColumnType::Boolean)
            return false;
    return true;
}

} // namespace wr

namespace {

Guid randomGuid()
{
    // The generator is shared by all calls and seeded once; the mutex serializes draws from it.
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(m);
    Guid g;
    // Two 64-bit draws fill the 16 bytes, each draw lowest byte first.
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t x = gen();
        for (int k = 0; k < 8; ++k)
            g.bytes[std::size_t(i + k)] = std::uint8_t(x >> (8 * k));
    }
    g.bytes[7] = std::uint8_t((g.bytes[7] & 0x0F) | 0x40); // version 4 (stored little-endian)
    // Forces the top two bits of byte 8 to 10, the standard variant bits of a random GUID.
    g.bytes[8] = std::uint8_t((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

} // namespace

namespace wr {

// A data page of the table with room for the row, or a new one.
RowId placeRow(PageFile& file, const TableDef& def, const std::vector<std::uint8_t>& row)
{
    // A candidate page must be a data page, owned by this definition and listed in the owned-pages
    // map; any other page is passed over.
    const std::uint32_t owner = def.definitionPage;
    // The pages-with-free-space map stays small (full pages leave it), unlike the owned-pages map:
    // looking there keeps the cost of a row from growing with the table.
    std::vector<std::uint32_t> withRoom = UsageMap::read(file, def.freePagesRow).pages(file);
    // Candidates are tried from the end of the free-space list. The first valid candidate either
    // takes the row or leaves the map, and no earlier page is tried.
    for (auto it = withRoom.rbegin(); it != withRoom.rend(); ++it) {
        const PagePtr p = file.read(*it);
        if ((*p)[0] != fmt::kPageData || bytes::le32(*p, fmt::kDataOwner) != owner ||
            !wr::mapContains(file, def.ownedPagesRow, *it))
            continue;
        if (wr::rowFits(*p, row.size())) {
            auto page = file.modify(*it);
            const std::uint8_t r = wr::addRow(*page, row);
            return RowId{*it, r};
        }
        // The last page with free space is full for this row: it leaves the free-space map.
        wr::mapRemove(file, def.freePagesRow, *it);
        break;
    }
    std::shared_ptr<PageData> page;
    const std::uint32_t number = wr::newDataPage(file, owner, &page);
    const std::uint8_t r = wr::addRow(*page, row);
    page.reset();
    // A new page goes into both maps, so the next row looks at it first.
    wr::mapAdd(file, def.ownedPagesRow, number);
    wr::mapAdd(file, def.freePagesRow, number);
    return RowId{number, r};
}

namespace {

// Runs one check: with `problems` a refusal is gathered (for `column`) and the check goes on,
// without it the refusal leaves at once. False when it refused.
template <class F>
bool attempt(std::vector<RowProblem>* problems, const std::string& column, F&& check)
{
    // Without a list, a refusal propagates as thrown. With one, only JetError is caught and
    // recorded, and any other exception still propagates.
    if (!problems) {
        check();
        return true;
    }
    try {
        check();
        return true;
    } catch (const JetError& err) {
        problems->push_back(RowProblem{err.status(), column});
        return false;
    }
}

} // namespace

std::vector<std::optional<std::vector<std::uint8_t>>>
checkRowValues(PageFile& file, const TableDef& def, std::vector<Value>& values, InsertResult& res,
               std::uint32_t& nextAuto, const std::vector<ForeignKey>* foreignKeys, std::vector<RowProblem>* problems)
{
    // Without its relationships read, a table on the many side of one cannot be checked.
    if (!foreignKeys)
        for (const auto& ix : def.indexes)
            if (pointsIntoOneSide(ix))
                throwStatus(Status::unsupported("Table '" + def.name +
                                                "' has a relationship with referential integrity (index '" + ix.name +
                                                "'): adding rows to it is not supported."));
    // The counter starts from the definition's stored value and is only raised by this row.
    nextAuto = def.nextAutoNumber;
    std::vector<bool> stored(def.columns.size(), true); // the value could be put in its column
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        if ((c.flags & kColumnAutoLong) && c.type == ColumnType::Long) {
            if (isNull(values[i])) {
                // The counter stops at 0x7FFFFFFF. With the counter at 41, a null AutoNumber
                // becomes 42.
                if (nextAuto >= 0x7FFFFFFFu)
                    throwStatus(
                        Status::make(Status::Error::TooBig, "The AutoNumber of field '" + c.name + "' is used up."));
                ++nextAuto;
                values[i] = std::int64_t(nextAuto);
            } else {
                // A value that cannot be normalized is recorded, its column is marked unstored and
                // its value is cleared, so the rules below skip that column.
                if (!attempt(problems, c.name, [&] { values[i] = normalizeValue(c, values[i]); })) {
                    stored[i] = false;
                    values[i] = Value{};
                    continue;
                }
                const std::int64_t given = std::get<std::int64_t>(values[i]);
                // A given value above the counter raises it: given 100 with the counter at 41, the
                // next null AutoNumber gets 101.
                if (given > std::int64_t(nextAuto))
                    nextAuto = std::uint32_t(given);
            }
            res.autoNumber = std::get<std::int64_t>(values[i]);
            continue;
        }
        // A GUID is generated only for a null value; a given GUID is normalized like any other
        // value.
        if ((c.flags & kColumnAutoGuid) && c.type == ColumnType::Guid && isNull(values[i])) {
            values[i] = randomGuid();
            res.autoGuid = std::get<Guid>(values[i]);
            continue;
        }
        if (!attempt(problems, c.name, [&] { values[i] = normalizeValue(c, values[i]); })) {
            stored[i] = false;
            values[i] = Value{};
        }
    }
    // The column rules see the whole row (a rule may name other fields), then the table's.
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (!def.columns[i].isAutoNumber() && stored[i])
            attempt(problems, def.columns[i].name, [&] { checkColumnRules(def, i, values); });
    // The table rule runs even when some columns failed, and its problem carries an empty column
    // name.
    attempt(problems, std::string(), [&] { checkTableRule(def, values); });

    // Keys and constraints before anything is written.
    const std::vector<RealIndexRule> rules = indexRules(def);
    std::vector<std::optional<std::vector<std::uint8_t>>> keys(rules.size());
    for (std::size_t r = 0; r < rules.size(); ++r) {
        // entryKey is not wrapped in attempt, so a required-null or collation refusal ends the
        // check even when problems are being gathered.
        keys[r] = entryKey(def, rules[r], values);
        if (!keys[r])
            continue;
        if (def.realIndexes[r].firstPage == 0)
            throwCorrupt("an index of table " + def.name + " has no root page");
        // Only unique indexes are searched now; the others tell whether the key is new when the
        // entry goes in.
        if (!rules[r].unique || nullKey(rules[r], values, def))
            continue;
        IndexTree tree(file, def.realIndexes[r].firstPage, def.definitionPage, def.realIndexes[r].usageMapRow);
        std::string column;
        if (!rules[r].parts.empty())
            column = def.columns[rules[r].parts.front().column].name;
        attempt(problems, column, [&] {
            if (tree.containsKey(*keys[r]))
                throwStatus(Status::make(Status::Error::DuplicateValues,
                                         "Cannot add the row to table '" + def.name + "': duplicate values in index '" +
                                             rules[r].name + "'.",
                                         {def.name, rules[r].name}));
        });
    }

    if (foreignKeys)
        for (const ForeignKey& fk : *foreignKeys)
            attempt(problems, def.columns[fk.columns.front()].name, [&] { checkForeignKey(file, fk, values); });
    return keys;
}

RowId insertValues(PageFile& file, const TableDef& def, std::vector<Value> values, InsertResult* result,
                   bool updateCounters, const std::vector<ForeignKey>* foreignKeys)
{
    InsertResult res;
    std::uint32_t nextAuto = 0;
    // Passing no problem list makes the first refusal throw before anything is written.
    const auto keys = checkRowValues(file, def, values, res, nextAuto, foreignKeys, nullptr);
    const std::vector<RealIndexRule> rules = indexRules(def);
    std::vector<bool> duplicate(rules.size(), false);

    const std::vector<std::uint8_t> row = encodeRow(file, def, values);
    // The row is placed first so that every index entry can carry its page and row slot.
    const RowId id = placeRow(file, def, row);
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (!keys[r])
            continue;
        IndexTree tree(file, def.realIndexes[r].firstPage, def.definitionPage, def.realIndexes[r].usageMapRow);
        TreeEntry e;
        e.key = *keys[r];
        e.page = id.page;
        e.row = id.row;
        // The tree reports whether the key was already present, and such an index's entry count is
        // not raised below.
        duplicate[r] = tree.insert(e);
    }

    if (updateCounters) {
        // The definition's counters go last.
        auto tdef = file.modify(def.definitionPage);
        bytes::MutSpan s(*tdef);
        bytes::putLe32(s, fmt::kTdefRowCount, bytes::le32(*tdef, fmt::kTdefRowCount) + 1);
        bytes::putLe32(s, fmt::kTdefAutoNumber, nextAuto);
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (!keys[r] || duplicate[r])
                continue;
            // Per-real-index counts follow the definition header in records of kRealIndexCountSize
            // bytes, with the count at offset 4; for index 2 that is kTdefHeaderEnd + 2 ×
            // kRealIndexCountSize + 4.
            const std::size_t at = fmt::kTdefHeaderEnd + r * fmt::kRealIndexCountSize + 4;
            bytes::putLe32(s, at, bytes::le32(*tdef, at) + 1);
        }
    }
    res.row = id;
    if (result)
        *result = res;
    return id;
}

// Lays the named values out in column order; unnamed columns stay default-constructed. An unknown
// name or a name given twice refuses the row.
std::vector<Value> valuesByName(const TableDef& def, const std::vector<FieldValue>& fields, std::vector<bool>* givenOut)
{
    std::vector<Value> values(def.columns.size());
    std::vector<bool> given(def.columns.size(), false);
    for (const auto& f : fields) {
        const int i = def.columnIndex(f.column);
        if (i < 0)
            throwStatus(Status::noSuchField(f.column, def.name));
        if (given[std::size_t(i)])
            throwInvalid("Field '" + f.column + "' is given twice.");
        given[std::size_t(i)] = true;
        values[std::size_t(i)] = f.value;
    }
    if (givenOut)
        *givenOut = std::move(given);
    return values;
}

const CatalogEntry& tableEntry(DatabaseImpl& impl, std::string_view table)
{
    // The cached catalog is searched first and is reloaded once on a miss, so a table added since
    // the last load is still found.
    const CatalogEntry* entry = impl.find(table);
    if (!entry) {
        impl.loadCatalog();
        entry = impl.find(table);
    }
    if (!entry)
        throwStatus(Status::noSuchTable(std::string(table)));
    return *entry;
}

} // namespace wr

// Inserts one row through insertRows; the result is copied only on success.
Status insertRow(Database& db, std::string_view table, const std::vector<FieldValue>& values, InsertResult* result)
{
    std::vector<InsertResult> results;
    const Status st = insertRows(db, table, {values}, result ? &results : nullptr);
    if (st && result)
        *result = results.front();
    return st;
}

Status checkRow(Database& db, std::string_view table, const std::vector<FieldValue>& values,
                std::vector<RowProblem>* problems)
{
    const auto& impl = DatabaseInternals::of(db);
    std::vector<RowProblem> found;
    // Runs as a read operation, so nothing is written: the AutoNumber counter advanced here stays
    // in a local variable.
    const Status st = readOperation(*impl->file, [&] {
        const CatalogEntry* entry = &wr::tableEntry(*impl, table);
        const TableDef def = impl->definition(*entry);
        const std::vector<wr::ForeignKey> keys = wr::foreignKeys(*impl, def);
        std::vector<bool> given;
        std::vector<Value> row = wr::valuesByName(def, values, &given);
        // A default insertRow could not compute refuses the row, as a problem of its column.
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const ColumnDef& c = def.columns[i];
            // Defaults are computed only for columns that were not given, are not AutoNumbers and
            // have a default.
            if (given[i] || c.isAutoNumber() || c.defaultValue.empty())
                continue;
            try {
                row[i] = wr::defaultOf(c);
            } catch (const JetError& err) {
                found.push_back(RowProblem{err.status(), c.name});
            }
        }
        InsertResult unused;
        std::uint32_t nextAuto = 0;
        wr::checkRowValues(*impl->file, def, row, unused, nextAuto, &keys, &found);
    });
    // Problems are handed out only when the check itself did not fail.
    if (st && problems)
        *problems = std::move(found);
    return st;
}

Status insertRows(Database& db, std::string_view table, const std::vector<std::vector<FieldValue>>& rows,
                  std::vector<InsertResult>* results)
{
    const auto& impl = DatabaseInternals::of(db);
    if (db.readOnly())
        return Status::openedForReading();
    std::vector<InsertResult> out(rows.size());
    // All rows go in one write operation, so a refusal of any row fails the whole call.
    const Status st = wr::runWrite(*impl->file, [&] {
        const CatalogEntry* entry = &wr::tableEntry(*impl, table);
        // The definition is read under the exclusive lock: its counters (autonumber, row count)
        // are the committed ones; each row then raises them on the definition page. The
        // relationships are read once: this operation changes no other table.
        TableDef def = impl->definition(*entry);
        std::vector<wr::ForeignKey> keys = wr::foreignKeys(*impl, def);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A relationship of the table with itself gets the current definition before each row,
            // so its parent side sees the rows and counters added so far.
            for (auto& k : keys)
                if (equalsIgnoreCase(k.parentName, def.name))
                    k.parent = def;
            std::vector<bool> given;
            std::vector<Value> values = wr::valuesByName(def, rows[i], &given);
            std::vector<FieldValue> defaults;
            wr::applyDefaults(def, values, given, &defaults);
            wr::insertValues(*impl->file, def, std::move(values), &out[i], true, &keys);
            out[i].defaults = std::move(defaults);
            // insertValues writes the counters only to the definition page, so they are read back
            // for the next row. With a counter of 41, the first row writes 42 and the second gets
            // 43.
            const PagePtr tdef = impl->file->read(def.definitionPage);
            def.nextAutoNumber = bytes::le32(*tdef, fmt::kTdefAutoNumber);
            def.rowCount = bytes::le32(*tdef, fmt::kTdefRowCount);
        }
    });
    // Results are handed out only when the write succeeded.
    if (st && results)
        *results = std::move(out);
    return st;
}

} // namespace jet
