#pragma once
// Table definitions: parsed from the chain of definition pages, and written back to bytes.
#include "file/page_file.h"

#include <jet/table.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

// The stored bytes of definitions, which only the engine reads and writes.
struct DefinitionInternals {
    static ColumnDef::Stored& of(ColumnDef& c) { return c.stored_; }
    static const ColumnDef::Stored& of(const ColumnDef& c) { return c.stored_; }
    static RealIndex::Stored& of(RealIndex& ri) { return ri.stored_; }
    static const RealIndex::Stored& of(const RealIndex& ri) { return ri.stored_; }
    static IndexDef::Stored& of(IndexDef& ix) { return ix.stored_; }
    static const IndexDef::Stored& of(const IndexDef& ix) { return ix.stored_; }
    static TableDef::Stored& of(TableDef& def) { return def.stored_; }
    static const TableDef::Stored& of(const TableDef& def) { return def.stored_; }
};

// Joins the definition pages from the first one (continuation pages lose their 8-byte header).
std::vector<std::uint8_t> readDefinitionBytes(PageFile& file, std::uint32_t firstPage);
// Parses a joined definition.
TableDef parseTableDef(std::span<const std::uint8_t> bytes, std::uint32_t firstPage);
TableDef readTableDef(PageFile& file, std::uint32_t firstPage);
// The definition in its joined byte form (header fields as in def; the page-chain fields zero).
std::vector<std::uint8_t> serializeTableDef(const TableDef& def);
// Puts the logical-index entries in the order Access keeps them: by name, without regard to case
// (their numbers are not changed).
void sortLogicalIndexes(TableDef& def);

// The real index of `def` that is unique (by its own flags or a primary or unique logical index
// on it) over exactly these column numbers, in this order: what the one side of a relationship
// needs. -1 when there is none.
int uniqueRealIndexOver(const TableDef& def, const std::vector<std::uint16_t>& columnNumbers);
// Appends a name as definitions and property blobs store it: its length in bytes (2 bytes),
// then UCS-2 text.
void appendName(std::vector<std::uint8_t>& out, const std::string& name);

} // namespace jet
