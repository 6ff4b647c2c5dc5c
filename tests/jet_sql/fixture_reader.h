#pragma once
// Just enough of a Jet 4 reader to check index entries against their rows: page access, table
// definitions, single rows by (page, row), and every leaf entry of an index. For unencoded files only.
#include <jet/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct Column {
    std::string name;
    jet::ColumnType type = jet::ColumnType::Long;
    std::uint16_t number = 0;
    std::uint16_t varIndex = 0;
    std::uint16_t fixedOffset = 0;
    std::uint16_t length = 0;
    std::uint8_t flags = 0;
    std::uint8_t extraFlags = 0;
    std::uint16_t sortOrder = 0;
};

struct IndexColumn {
    std::uint16_t number = 0;  // Column::number
    bool descending = false;
};

struct RealIndex {
    std::vector<IndexColumn> columns;
    std::uint32_t firstPage = 0;
    std::uint8_t flags = 0;
};

struct TableDef {
    std::string name;
    std::uint32_t page = 0;
    std::vector<Column> columns;
    std::vector<RealIndex> indexes;
    const Column* byNumber(std::uint16_t n) const;
};

struct Entry {
    std::vector<std::uint8_t> key;
    std::uint32_t page = 0;
    std::uint8_t row = 0;
};

class File {
public:
    explicit File(const std::string& path);  // throws std::runtime_error

    std::vector<std::uint8_t> page(std::uint32_t n) const;
    // Tables of the catalog (system tables included): name and definition page.
    std::vector<std::pair<std::string, std::uint32_t>> tables() const;
    TableDef tableDef(const std::string& name, std::uint32_t page) const;
    // One row's values, one per column of the definition, in definition order.
    std::vector<jet::Value> row(const TableDef& def, std::uint32_t page, std::uint8_t row) const;
    // Every leaf entry of an index, in page order.
    std::vector<Entry> leafEntries(const RealIndex& index) const;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace fixture
