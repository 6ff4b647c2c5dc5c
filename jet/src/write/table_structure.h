#pragma once
// What creating tables, indexes and relationships share: names checked as Access checks them,
// a definition laid over its pages, a logical index added to a definition.
#include "file/page_file.h"

#include <jet/table.h>
#include <jet/writer.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jet::wr {

// The logical indexes one table may have, as Access allows.
constexpr std::size_t kMaxIndexes = 32;

// What a new table's and a new index's entries carry as Access writes them.
constexpr std::uint32_t kMagicIndexNumber = 1923; // a real index's leading field
constexpr std::uint8_t kIndexAlwaysSet = 0x80;    // in every real index's flags
constexpr std::uint8_t kNoCascade = 0x04;         // update and delete flags of an index without cascades
constexpr std::uint8_t kPrimaryKeyKind = 0x01;    // IndexDef::kind of a primary key

// Refuses (invalid argument) a table, field, index or relationship name Access would not take.
void checkName(const std::string& name, const char* what);

// Lays a serialized definition over a chain of pages from `first` (already allocated): the first
// page takes it from byte 0, each further page after its own 8-byte header. Pages of `spare` (the
// rest of the chain it had before) are used before new ones are added.
void placeDefinition(PageFile& file, std::uint32_t first, const std::vector<std::uint8_t>& d,
                     std::vector<std::uint32_t> spare = {});

// The pages of a definition's chain after the first.
std::vector<std::uint32_t> continuationPages(PageFile& file, std::uint32_t first);

// The many side's half of a relationship: what its foreign-key index points at.
struct RelationSide {
    std::int32_t otherIndex = -1;     // the logical index of the other table
    std::uint32_t otherTablePage = 0; // the other table's definition page
    bool cascadeUpdates = false, cascadeDeletes = false;
};

// Adds one logical index to `def` (a real index too, unless one with the same fields and flags
// exists, whose entries are then shared), with the entries of the rows already there. The
// definition itself is left for the caller to place. Returns the new logical index's number.
std::int32_t addIndex(PageFile& file, TableDef& def, const IndexSpec& index, const RelationSide* relation = nullptr);

} // namespace jet::wr
