#pragma once
// Relationships as Access keeps them: a foreign-key index on each side (the many side's pointing
// at the one side's unique index), and one row of MSysRelationships per pair of fields, whose
// grbit says whether Jet enforces the relationship and what it cascades. The one place that
// reads and writes MSysRelationships and knows its flags: the rows an insert must find on the
// one side, the rows a delete or change must follow on the many side, a relationship created.
#include "file/page_file.h"

#include <jet/table.h>
#include <jet/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {
class DatabaseImpl;
}

namespace jet::wr {

// IndexDef::kind of a relationship's index, and IndexDef::relatedTableType: which side of the
// relationship the index's table is.
constexpr std::uint8_t kForeignKeyKind = 0x02;
constexpr std::uint8_t kOneSide = 0x01;  // the referenced table's entry
constexpr std::uint8_t kManySide = 0x02; // the referencing table's

// The index by which a table on the many side of an enforced relationship points into the one
// side: Jet checks a new row's key against the other table through it.
inline bool pointsIntoOneSide(const IndexDef& ix)
{
    return ix.kind == kForeignKeyKind && ix.relatedIndex != -1 && ix.relatedTableType != kOneSide;
}

// An enforced relationship in which the table is on the many side.
struct ForeignKey {
    std::string name;                 // the relationship's name
    std::vector<std::size_t> columns; // the key's columns in this table
    std::string parentName;
    TableDef parent;                        // the table on the one side, as read
    std::size_t parentRealIndex = 0;        // its unique index over the referenced columns
    std::vector<std::size_t> parentColumns; // the referenced columns, in key order
};

// The enforced relationships of MSysRelationships in which `def` is the many side. Refuses a
// foreign-key index of the table that no enforced relationship explains, and a relationship that
// names a missing table or field or has no unique index on the one side; with `problems` (the
// check) each refusal is noted there instead and the relationship left out.
std::vector<ForeignKey> foreignKeys(DatabaseImpl& db, const TableDef& def,
                                    std::vector<std::string>* problems = nullptr);

// Refuses (3201, naming the one side) a row whose key, none of its parts null, is missing from
// the one side's unique index.
void checkForeignKeys(PageFile& file, const std::vector<ForeignKey>& keys, const std::vector<Value>& values);
void checkForeignKey(PageFile& file, const ForeignKey& key, const std::vector<Value>& values);

// An enforced relationship whose one side is a given table.
struct ReferencingKey {
    std::string name;
    std::string childTable;
    bool cascadeDeletes = false;
    bool cascadeUpdates = false;
};
// The enforced relationships of MSysRelationships whose one side is `table`.
std::vector<ReferencingKey> referencingKeys(DatabaseImpl& db, const std::string& table);

// One enforced relationship seen from its one side, ready to look rows up.
struct ChildLink {
    ReferencingKey key;
    TableDef child;
    ForeignKey fk;             // the child's side
    std::size_t realIndex = 0; // the child's index over its key columns
};
// The enforced relationships that point into `def`, with the child table's definition, its side
// of the key and the index over it; a relationship without that index is refused.
std::vector<ChildLink> childLinks(DatabaseImpl& db, const TableDef& def);
// The key a child row carries when it points to the parent row `parentValues`; nothing when a
// part is null or cannot be held by the child's column (no child row can then point to it).
std::optional<std::vector<std::uint8_t>> childKey(const ChildLink& link, const std::vector<Value>& parentValues);

} // namespace jet::wr
