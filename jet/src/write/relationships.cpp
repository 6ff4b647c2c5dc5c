/*
 * Reads relationships out of MSysRelationships and turns them into what row writes need, and
 * creates new ones. relations() scans that table once per call, groups its rows by case-folded
 * relationship name and sorts each group's field pairs by icolumn; foreignKeys and referencingKeys
 * filter the groups by many side or one side. checkForeignKey looks a row's key up in the one
 * side's unique index, while childLinks and childKey build lookups from the one side into the many
 * side's index. createRelationship validates everything first, then adds an index to each table,
 * writes one row per field pair and writes both definitions back.
 */
#include "write/relationships.h"

#include "base/error.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "index/index_tree.h"
#include "storage/row_scan.h"
#include "storage/row_writer.h"
#include "storage/write_support.h"
#include "write/table_structure.h"
#include "write/write_tables.h"

#include <jet/unicode.h>
#include <jet/writer.h>

#include <algorithm>
#include <map>

namespace jet {

namespace wr {

namespace {

// MSysRelationships.grbit.
constexpr std::int64_t kRelationDontEnforce = 0x00000002;
constexpr std::int64_t kRelationCascadeUpdates = 0x00000100;
constexpr std::int64_t kRelationCascadeDeletes = 0x00001000;

// A relationship is enforced unless its grbit carries kRelationDontEnforce. The cascade tests each
// read their own bit, and foreignKeys and referencingKeys test enforced() before anything else.
bool enforced(std::int64_t flags) { return !(flags & kRelationDontEnforce); }
bool cascadesUpdates(std::int64_t flags) { return flags & kRelationCascadeUpdates; }
bool cascadesDeletes(std::int64_t flags) { return flags & kRelationCascadeDeletes; }
// Builds the grbit that createRelationship writes, never with kRelationDontEnforce: cascading
// updates only gives kRelationCascadeUpdates, and cascading both gives the two bits or-ed
// together.
std::int64_t relationFlags(bool cascadeUpdates, bool cascadeDeletes)
{
    return (cascadeUpdates ? kRelationCascadeUpdates : 0) | (cascadeDeletes ? kRelationCascadeDeletes : 0);
}

// One row of MSysRelationships: one pair of fields of a relationship.
struct RelationRow {
    std::string name; // as written
    std::int64_t flags = 0;
    // The icolumn value: this pair's position within the relationship's key, which parts are
    // sorted by.
    std::int64_t order = 0;
    std::string object, column;                     // the many side
    std::string referencedObject, referencedColumn; // the one side
};

// A relationship put together from its rows; where they differ, the last row read holds.
struct Relation {
    std::string name, object, referencedObject;
    std::int64_t flags = 0;
    std::vector<RelationRow> parts; // in key order
};

// The rows of MSysRelationships that `take` keeps, by relationship (folded name); none when the
// database has no such table.
template <class Take>
std::map<std::string, Relation> relations(DatabaseImpl& db, Take take)
{
    std::map<std::string, Relation> out;
    const CatalogEntry* rel = db.find("MSysRelationships");
    if (!rel)
        return out;
    const TableDef rdef = db.definition(*rel);
    // Resolves a column by name and fails as corrupt when the table lacks it, so a table with odd
    // columns is rejected rather than read as empty. A missing table, by contrast, yields an empty
    // map.
    auto col = [&](const char* name) {
        const int i = rdef.columnIndex(name);
        if (i < 0)
            throwCorrupt(std::string("MSysRelationships has no column ") + name);
        return std::size_t(i);
    };
    const std::size_t cName = col("szRelationship"), cFlags = col("grbit"), cOrder = col("icolumn"),
                      cObject = col("szObject"), cColumn = col("szColumn"), cRefObject = col("szReferencedObject"),
                      cRefColumn = col("szReferencedColumn");
    // A non-text cell (a null, for instance) reads as an empty string, and a non-integer cell
    // reads as 0, so such a row is kept rather than rejected.
    auto text = [](const Value& v) {
        const auto* s = std::get_if<std::u16string>(&v);
        return s ? toUtf8(*s) : std::string();
    };
    auto number = [](const Value& v) {
        const auto* i = std::get_if<std::int64_t>(&v);
        return i ? *i : 0;
    };
    DecodedRowScanner scan(*db.file, rdef);
    std::vector<Value> row;
    while (scan.next(row)) {
        RelationRow r{text(row[cName]),   number(row[cFlags]),   number(row[cOrder]),  text(row[cObject]),
                      text(row[cColumn]), text(row[cRefObject]), text(row[cRefColumn])};
        // The filter sees each row separately, so a relationship whose rows disagree on their
        // tables can be kept only in part.
        if (!take(r))
            continue;
        // Grouping uses the case-folded name, so rows spelled 'Rel' and 'REL' fall into one
        // Relation. The name, sides and flags are overwritten by every row taken, which is why the
        // last row read holds.
        Relation& into = out[toUtf8(foldCase(fromUtf8(r.name)))];
        into.name = r.name;
        into.object = r.object;
        into.referencedObject = r.referencedObject;
        into.flags = r.flags;
        into.parts.push_back(std::move(r));
    }
    // Rows arrive in storage order; sorting by icolumn makes parts[k] the k-th field pair, so rows
    // with icolumn 1 then 0 end up as 0, 1. std::sort is not stable, so equal icolumn values keep
    // no set order.
    for (auto& [folded, r] : out)
        std::sort(r.parts.begin(), r.parts.end(),
                  [](const RelationRow& a, const RelationRow& b) { return a.order < b.order; });
    return out;
}

} // namespace

// Works from both ends. Each enforced relationship naming def as its object is resolved into a
// ForeignKey, and then each of def's many-side indexes must be matched by one of those keys. Every
// name comparison here ignores case.
std::vector<ForeignKey> foreignKeys(DatabaseImpl& db, const TableDef& def, std::vector<std::string>* problems)
{
    // Each refusal, or with `problems` each one noted and the relationship passed over.
    auto refuse = [&](Status st) {
        // Without a problems list, the first refusal throws and ends the call. With one, the
        // message is kept and the caller's continue moves on to the next relationship or index.
        if (!problems)
            throwStatus(std::move(st));
        problems->push_back(st.message());
    };
    // The table's own foreign-key indexes on the many side. They are used below both to name each
    // key and to catch indexes with no relationship behind them.
    std::vector<const IndexDef*> manySide;
    for (const auto& ix : def.indexes)
        if (pointsIntoOneSide(ix))
            manySide.push_back(&ix);

    // The relationships of this table, by name.
    std::map<std::string, Relation> relations =
        wr::relations(db, [&](const RelationRow& r) { return equalsIgnoreCase(r.object, def.name); });

    std::vector<ForeignKey> keys;
    for (auto& [folded, r] : relations) {
        // A relationship whose grbit says it is not enforced yields neither a key nor a refusal.
        if (!enforced(r.flags))
            continue;
        ForeignKey fk;
        // The key takes the index's spelling of the name when an index matches the folded
        // relationship name. Otherwise it takes the name as stored in MSysRelationships.
        for (const auto* ix : manySide)
            if (equalsIgnoreCase(ix->name, folded))
                fk.name = ix->name;
        if (fk.name.empty())
            fk.name = r.name;
        fk.parentName = r.referencedObject;
        const CatalogEntry* entry = db.find(r.referencedObject);
        if (!entry) {
            refuse(Status::corrupt("relationship '" + fk.name + "' refers to table '" + r.referencedObject +
                                   "', which does not exist"));
            continue;
        }
        // A relationship of the table with itself reuses def instead of reading the definition
        // again.
        fk.parent = equalsIgnoreCase(entry->name, def.name) ? def : db.definition(*entry);
        std::vector<std::uint16_t> parentNumbers;
        bool fieldsKnown = true;
        // Each field pair is resolved in icolumn order, so columns[k] and parentColumns[k] are the
        // k-th pair. The first unknown field stops the relationship, and the message names
        // whichever side lacks it.
        for (const RelationRow& p : r.parts) {
            const int c = def.columnIndex(p.column);
            const int pc = fk.parent.columnIndex(p.referencedColumn);
            if (c < 0 || pc < 0) {
                refuse(Status::corrupt("relationship '" + fk.name + "' uses a field that does not exist ('" +
                                       (c < 0 ? def.name + "." + p.column : fk.parent.name + "." + p.referencedColumn) +
                                       "')"));
                fieldsKnown = false;
                break;
            }
            fk.columns.push_back(std::size_t(c));
            fk.parentColumns.push_back(std::size_t(pc));
            // Column numbers, not positions, are what uniqueRealIndexOver matches against the one
            // side's index columns.
            parentNumbers.push_back(fk.parent.columns[std::size_t(pc)].number);
        }
        if (!fieldsKnown)
            continue;
        // The one side's unique index over exactly the referenced columns, in the same order.
        const int parentIndex = uniqueRealIndexOver(fk.parent, parentNumbers);
        if (parentIndex < 0) {
            refuse(Status::unsupported("Relationship '" + fk.name + "' of table '" + def.name +
                                       "' has no unique index in table '" + r.referencedObject +
                                       "': adding rows to it is not supported."));
            continue;
        }
        fk.parentRealIndex = std::size_t(parentIndex);
        keys.push_back(std::move(fk));
    }
    // A foreign-key index no enforced relationship explains is a rule we cannot check.
    for (const auto* ix : manySide) {
        // An index counts as explained when some kept key carries its name, compared ignoring
        // case.
        const bool known = std::any_of(keys.begin(), keys.end(),
                                       [&](const ForeignKey& k) { return equalsIgnoreCase(k.name, ix->name); });
        // A relationship refused above is described: it was reported already.
        const auto r = relations.find(toUtf8(foldCase(fromUtf8(ix->name))));
        // Only with a problems list can a refused relationship reach here, because without one it
        // would already have thrown. In that case described stays false, and every unexplained
        // index is refused.
        const bool described = problems && r != relations.end() && enforced(r->second.flags);
        if (!known && !described)
            refuse(Status::unsupported(
                "Table '" + def.name + "' has a relationship with referential integrity (index '" + ix->name +
                "') that MSysRelationships does not describe: adding rows to it is not supported."));
    }
    return keys;
}

// Stops at the first key the row breaks, through the exception checkForeignKey throws.
void checkForeignKeys(PageFile& file, const std::vector<ForeignKey>& keys, const std::vector<Value>& values)
{
    for (const ForeignKey& fk : keys)
        checkForeignKey(file, fk, values);
}

// Builds a row of the one side that holds only the key's values, each converted to the referenced
// column's type, and asks the one side's unique index whether that key exists.
void checkForeignKey(PageFile& file, const ForeignKey& fk, const std::vector<Value>& values)
{
    {
        // A key with any null part asks for nothing: such a row is accepted without a lookup.
        bool anyNull = false;
        for (std::size_t c : fk.columns)
            anyNull = anyNull || isNull(values[c]);
        if (anyNull)
            return;
        const TableDef& parent = fk.parent;
        // Columns outside the key stay default-constructed; only the referenced columns feed the
        // index key.
        std::vector<Value> parentValues(parent.columns.size());
        bool convertible = true;
        for (std::size_t k = 0; k < fk.columns.size(); ++k) {
            try {
                parentValues[fk.parentColumns[k]] =
                    normalizeValue(parent.columns[fk.parentColumns[k]], values[fk.columns[k]]);
            } catch (const JetError&) {
                convertible = false; // a value the one side cannot hold is not there
            }
        }
        bool present = false;
        if (convertible) {
            // The key is built with the unique index's own rule, so its bytes compare equal to a
            // stored entry. When entryKey gives nothing, the key counts as missing.
            const RealIndexRule rule = indexRules(parent)[fk.parentRealIndex];
            const auto key = entryKey(parent, rule, parentValues);
            const RealIndex& ri = parent.realIndexes[fk.parentRealIndex];
            IndexTree tree(file, ri.firstPage, parent.definitionPage, ri.usageMapRow);
            present = key && tree.containsKey(*key);
        }
        // A missing key and an unconvertible one end the same way, with the one side's table name
        // and the relationship name as the status arguments.
        if (!present)
            throwStatus(Status::make(Status::Error::RelatedRecordMissing,
                                     "The row needs a related record in table '" + parent.name + "'.",
                                     {parent.name, fk.name}));
    }
}

// Yields one ReferencingKey per relationship name, taken only from enforced rows whose referenced
// object equals table ignoring case. The map orders them by folded name.
std::vector<ReferencingKey> referencingKeys(DatabaseImpl& db, const std::string& table)
{
    const std::map<std::string, Relation> found = relations(
        db, [&](const RelationRow& r) { return equalsIgnoreCase(r.referencedObject, table) && enforced(r.flags); });
    std::vector<ReferencingKey> out;
    for (const auto& [folded, r] : found)
        out.push_back(ReferencingKey{r.name, r.object, cascadesDeletes(r.flags), cascadesUpdates(r.flags)});
    return out;
}

std::vector<ChildLink> childLinks(DatabaseImpl& db, const TableDef& def)
{
    std::vector<ChildLink> links;
    // Each relationship pointing into def is resolved from the child's side. foreignKeys runs on
    // the child table without a problems list, so any refusal there throws here.
    for (const ReferencingKey& k : referencingKeys(db, def.name)) {
        const CatalogEntry* entry = db.find(k.childTable);
        // A missing child table always throws, since there is no problems list to note it in.
        if (!entry)
            throwCorrupt("relationship '" + k.name + "' refers to table '" + k.childTable + "', which does not exist");
        ChildLink link;
        link.key = k;
        link.child = equalsIgnoreCase(entry->name, def.name) ? def : db.definition(*entry);
        bool found = false;
        // The child's ForeignKey supplies which child columns hold the key and which parent
        // columns they refer to, both of which childKey needs.
        for (ForeignKey& fk : foreignKeys(db, link.child))
            if (equalsIgnoreCase(fk.name, k.name)) {
                link.fk = std::move(fk);
                found = true;
            }
        // The child's index must be found under the relationship's name and must point at an
        // existing real index. Without it, neither hasChildRows nor childRows could probe the
        // child.
        const IndexDef* ix = link.child.index(k.name);
        if (!found || !ix || ix->realIndex < 0 || std::size_t(ix->realIndex) >= link.child.realIndexes.size())
            throwStatus(Status::unsupported("Relationship '" + k.name + "' of table '" + def.name +
                                            "' has no index in table '" + k.childTable +
                                            "': its rows cannot be deleted or changed."));
        link.realIndex = std::size_t(ix->realIndex);
        links.push_back(std::move(link));
    }
    return links;
}

// The key a child row carries when it points to the parent row `values`; nothing when a part is
// null or cannot be held by the child's column (no child row can then point to it).
std::optional<std::vector<std::uint8_t>> childKey(const ChildLink& link, const std::vector<Value>& parentValues)
{
    // The probe is a child row holding only the key's columns, each converted from the parent's
    // value to the child column's type.
    std::vector<Value> probe(link.child.columns.size());
    for (std::size_t k = 0; k < link.fk.columns.size(); ++k) {
        const Value& v = parentValues[link.fk.parentColumns[k]];
        if (isNull(v))
            return std::nullopt;
        try {
            probe[link.fk.columns[k]] = normalizeValue(link.child.columns[link.fk.columns[k]], v);
        } catch (const JetError&) {
            return std::nullopt;
        }
    }
    // Required and ignore-nulls are cleared so that the index's own settings play no part in
    // building the probe's key.
    RealIndexRule rule = indexRules(link.child)[link.realIndex];
    rule.required = false;
    rule.ignoreNulls = false;
    return entryKey(link.child, rule, probe);
}

} // namespace wr

// First checks the request against both tables, their indexes, the existing relationship names and
// every existing row of the many side. Only then does it add the many side's index, add a back
// entry to the one side, write one MSysRelationships row per field pair and write both definitions
// back, all inside one runWrite.
Status createRelationship(Database& db, const RelationshipSpec& spec)
{
    const auto& impl = DatabaseInternals::of(db);
    // A read-only connection is refused before any catalog read or write is started.
    if (db.readOnly())
        return Status::openedForReading();
    PageFile& file = *impl->file;
    return wr::runWrite(file, [&] {
        // The catalog is loaded inside the write, so the lookups below see its current entries.
        impl->loadCatalog();
        auto entryOf = [&](const std::string& name) {
            const CatalogEntry* e = impl->find(name);
            if (!e)
                throwStatus(Status::noSuchTable(name));
            return e;
        };
        const CatalogEntry* oneEntry = entryOf(spec.table);
        const CatalogEntry* manyEntry = entryOf(spec.foreignTable);
        const CatalogEntry* relEntry = impl->find("MSysRelationships");
        if (!relEntry)
            throwStatus(Status::unsupported("The database has no MSysRelationships table."));
        // Comparing definition pages rather than names catches a table linked to itself, whatever
        // case its name is given in.
        if (oneEntry->definitionPage == manyEntry->definitionPage)
            throwStatus(Status::unsupported("A relationship of a table with itself is not supported."));
        TableDef one = impl->definition(*oneEntry);
        TableDef many = impl->definition(*manyEntry);
        // Without a given name, the two table names are joined, one side first: Customers and
        // Orders give CustomersOrders.
        const std::string name = spec.name.empty() ? one.name + many.name : spec.name;

        // Everything is checked before the first page is touched.
        wr::checkName(name, "relationship");
        // An empty list, more than 10 pairs or lists of unequal length are refused before any
        // field is looked up.
        if (spec.columns.empty() || spec.columns.size() > 10 || spec.columns.size() != spec.foreignColumns.size())
            throwInvalid("Relationship '" + name + "' must link 1 to 10 fields on each side, as many on both.");
        wr::ForeignKey key;
        key.name = name;
        key.parentName = one.name;
        key.parent = one;
        std::vector<std::uint16_t> oneNumbers;
        IndexSpec manyIndex;
        manyIndex.name = name;
        for (std::size_t k = 0; k < spec.columns.size(); ++k) {
            const int oc = one.columnIndex(spec.columns[k]);
            const int mc = many.columnIndex(spec.foreignColumns[k]);
            if (oc < 0)
                throwStatus(Status::noSuchField(spec.columns[k], one.name));
            if (mc < 0)
                throwStatus(Status::noSuchField(spec.foreignColumns[k], many.name));
            const ColumnDef& o = one.columns[std::size_t(oc)];
            const ColumnDef& m = many.columns[std::size_t(mc)];
            // Each pair must share exactly the same type; unlike checkForeignKey, nothing is
            // converted here.
            if (o.type != m.type)
                throwInvalid("Fields '" + o.name + "' and '" + m.name + "' of relationship '" + name +
                             "' do not have the same data type.");
            key.columns.push_back(std::size_t(mc));
            key.parentColumns.push_back(std::size_t(oc));
            oneNumbers.push_back(o.number);
            manyIndex.columns.push_back(IndexColumnSpec{m.name, false});
        }
        // The one side's unique index over exactly the referenced fields, in their order.
        const int oneIndex = uniqueRealIndexOver(one, oneNumbers);
        if (oneIndex < 0)
            throwInvalid("Cannot create relationship '" + name + "': no unique index of table '" + one.name +
                         "' covers exactly the linked fields.");
        key.parentRealIndex = std::size_t(oneIndex);
        // The one side receives a back entry below, so it must still have room for one more index.
        if (one.indexes.size() >= wr::kMaxIndexes)
            throwInvalid("A table can have at most " + std::to_string(wr::kMaxIndexes) + " indexes.");

        // A name not yet given to any relationship.
        if (!wr::relations(*impl, [&](const wr::RelationRow& r) { return equalsIgnoreCase(r.name, name); }).empty())
            throwInvalid("Relationship '" + name + "' already exists.");
        // The rows already on the many side must keep it.
        {
            // The new key is checked against each existing many-side row as if that row were being
            // inserted, so rows with a null key part pass.
            const std::vector<wr::ForeignKey> keys{key};
            DecodedRowScanner scan(file, many);
            std::vector<Value> row;
            while (scan.next(row)) {
                try {
                    wr::checkForeignKeys(file, keys, row);
                } catch (const JetError& e) {
                    // Only a missing related record becomes RelatedRowsMissing for the whole
                    // relationship. Any other error passes through unchanged.
                    if (e.status().error() != Status::Error::RelatedRecordMissing)
                        throw;
                    throwStatus(Status::make(Status::Error::RelatedRowsMissing,
                                             "Cannot create relationship '" + name + "': table '" + many.name +
                                                 "' has rows without their related record in table '" + one.name + "'.",
                                             {name, many.name, one.name}));
                }
            }
        }

        // Each side's entry names the other's by number.
        std::int32_t oneNumber = 0;
        // The back entry's number is one past the highest index number in use: indexes 0, 1 and 2
        // give 3, and a table with none gives 0.
        for (const IndexDef& ix : one.indexes)
            oneNumber = std::max(oneNumber, ix.number + 1);
        // Access names the one side's entry ".r" and a letter from its number.
        std::string backName;
        // Tries letters from oneNumber upward until a name is free. oneNumber 3 gives .rD first,
        // and oneNumber 27 gives .rAB, since 27/26 = 1 picks A and 27%26 = 1 picks B. If all 676
        // candidates are taken, backName stays empty.
        for (int letter = 0; letter < 26 * 26 && backName.empty(); ++letter) {
            std::string candidate = ".r";
            if (letter + oneNumber >= 26)
                candidate += char('A' + (letter + oneNumber) / 26 - 1);
            candidate += char('A' + (letter + oneNumber) % 26);
            bool taken = false;
            for (const IndexDef& ix : one.indexes)
                taken = taken || equalsIgnoreCase(ix.name, candidate);
            if (!taken)
                backName = candidate;
        }

        // The many side's index records the one side's back entry by its number and definition
        // page, together with the cascade settings.
        wr::RelationSide side;
        side.otherIndex = oneNumber;
        side.otherTablePage = one.definitionPage;
        side.cascadeUpdates = spec.cascadeUpdates;
        side.cascadeDeletes = spec.cascadeDeletes;
        // addIndex returns the number the new many-side index received, which the back entry
        // stores as its related index so that each side names the other.
        const std::int32_t added = wr::addIndex(file, many, manyIndex, &side);

        IndexDef back;
        back.name = backName;
        auto& backStored = DefinitionInternals::of(back);
        backStored.leadUnknown = wr::kMagicTableNumber;
        back.number = oneNumber;
        back.realIndex = std::int32_t(key.parentRealIndex);
        back.kind = wr::kForeignKeyKind;
        back.relatedTableType = wr::kOneSide;
        back.relatedIndex = added;
        back.relatedTablePage = std::int32_t(many.definitionPage);
        backStored.updateFlagsRaw = 0;
        backStored.deleteFlagsRaw = 0;
        back.cascadeUpdates = spec.cascadeUpdates;
        back.cascadeDeletes = spec.cascadeDeletes;
        one.indexes.push_back(back);
        sortLogicalIndexes(one);

        // One row per pair of fields, as Access lists them.
        const std::int64_t flags = wr::relationFlags(spec.cascadeUpdates, spec.cascadeDeletes);
        // Each row repeats the pair count in ccolumn and gives its own position in icolumn, the
        // value relations() sorts parts by.
        for (std::size_t k = 0; k < key.columns.size(); ++k) {
            const std::vector<FieldValue> row = {
                {"ccolumn", std::int64_t(key.columns.size())},
                {"grbit", flags},
                {"icolumn", std::int64_t(k)},
                {"szColumn", fromUtf8(many.columns[key.columns[k]].name)},
                {"szObject", fromUtf8(many.name)},
                {"szReferencedColumn", fromUtf8(one.columns[key.parentColumns[k]].name)},
                {"szReferencedObject", fromUtf8(one.name)},
                {"szRelationship", fromUtf8(name)},
            };
            // Read again each time: the previous row changed its counters.
            const TableDef current = impl->definition(*relEntry);
            wr::insertValues(file, current, wr::valuesByName(current, row), nullptr, true, nullptr);
        }
        // Both definitions are written back last, the many side first, each onto its own
        // definition page and continuation pages.
        wr::placeDefinition(file, many.definitionPage, serializeTableDef(many),
                            wr::continuationPages(file, many.definitionPage));
        wr::placeDefinition(file, one.definitionPage, serializeTableDef(one),
                            wr::continuationPages(file, one.definitionPage));
    });
}

} // namespace jet
