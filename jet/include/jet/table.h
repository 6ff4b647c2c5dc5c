#pragma once
// Table definitions (columns and indexes, as kept in the table-definition pages) and the row scan.
#include <jet/status.h>
#include <jet/value.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// DAO field attributes.
enum DaoAttribute : std::int32_t {
    dbFixedField = 1,
    dbVariableField = 2,
    dbAutoIncrField = 16,
    dbUpdatableField = 32,
};

// Column flags byte as the file keeps it.
enum ColumnFlag : std::uint8_t {
    kColumnFixed = 0x01,
    kColumnCanBeNull = 0x02, // always set by Access
    kColumnAutoLong = 0x04,
    kColumnReplication = 0x10,
    kColumnAutoGuid = 0x40,
    kColumnHyperlink = 0x80,
};
// Extra flags byte.
enum ColumnExtraFlag : std::uint8_t { kColumnCompressedUnicode = 0x01 };

struct ColumnDef {
    std::string name; // UTF-8
    ColumnType type = ColumnType::Long;
    std::uint16_t number = 0;              // position in the row's null mask (gaps where columns were deleted)
    std::uint16_t varIndex = 0;            // slot in the row's variable-length table (variable columns)
    std::uint16_t fixedOffset = 0;         // offset within the fixed-length area (fixed columns)
    std::uint16_t length = 0;              // bytes in the row; text: 2 per character; memo/OLE: 0
    std::uint8_t flags = kColumnCanBeNull; // ColumnFlag
    std::uint8_t extraFlags = 0;           // ColumnExtraFlag
    std::uint8_t precision = 0;            // Numeric only
    std::uint8_t scale = 0;                // Numeric only
    int ordinal = 0;                       // position in definition order, from 0
    bool required = false;                 // the "Required" property (kept outside the flags)
    // Further column properties Jet applies when a row is added (UTF-8, empty when absent).
    std::string defaultValue;    // "DefaultValue": the expression a left-out column takes
    std::string validationRule;  // "ValidationRule"
    std::string validationText;  // "ValidationText": the message when the rule refuses a value
    bool allowZeroLength = true; // "AllowZeroLength" (text and memo; true when absent)

    bool isFixed() const { return flags & kColumnFixed; }
    bool isAutoNumber() const { return flags & (kColumnAutoLong | kColumnAutoGuid); }
    bool isLongValue() const { return type == ColumnType::Memo || type == ColumnType::Ole; }
    bool isCompressedUnicode() const { return extraFlags & kColumnCompressedUnicode; }
    // DAO views: field type code (Numeric = dbDecimal 20), size (text in characters), attributes.
    int daoType() const;
    int daoSize() const;
    std::int32_t daoAttributes() const;

private:
    friend struct DefinitionInternals;
    // The entry as stored, kept only so that the engine writes it back byte for byte.
    struct Stored {
        std::uint16_t misc = 0;         // code page / sort order for text, precision+scale for Numeric
        std::uint16_t miscExt = 0;      // sort-order version for text
        std::uint16_t number2 = 0;      // copy of the second column-number field
        std::uint32_t rawUnknown1 = 0;  // bytes 1-4 of the column entry
        std::uint32_t rawUnknown17 = 0; // bytes 17-20 of the column entry
        int entryIndex = -1;            // place of its entry in the stored definition (-1: new column)
        std::vector<std::uint8_t> raw;  // the 25-byte entry (bytes no field describes)
    };
    Stored stored_;
};

struct IndexColumn {
    std::uint16_t columnNumber = 0; // ColumnDef::number
    std::string name;               // column name, UTF-8
    bool descending = false;
};

// Physical index: one per distinct key layout; several logical indexes may share one.
struct RealIndex {
    std::vector<IndexColumn> columns;   // up to 10
    std::uint32_t usageMapRow = 0;      // row pointer (row byte + 3-byte page) of its page map
    std::uint32_t firstPage = 0;        // root index page
    std::uint8_t flags = 0;             // 0x01 unique, 0x02 ignore nulls, 0x08 required
    std::uint32_t uniqueEntryCount = 0; // from the count block before the columns

private:
    friend struct DefinitionInternals;
    // The entry and its count block as stored, kept only so that the engine writes them back.
    struct Stored {
        std::uint32_t unknownBeforeFlags = 0;
        std::uint32_t countUnknown1 = 0, countUnknown2 = 0;
        std::uint32_t leadUnknown = 0;
        std::array<std::uint8_t, 5> trailing{};
        std::vector<std::uint8_t> raw; // the 52-byte entry
    };
    Stored stored_;
};

enum RealIndexFlag : std::uint8_t {
    kIndexUnique = 0x01,
    kIndexIgnoreNulls = 0x02,
    kIndexRequired = 0x08,
};

// Logical index as DAO shows it.
struct IndexDef {
    std::string name;           // UTF-8
    std::int32_t number = 0;    // logical index number
    std::int32_t realIndex = 0; // which RealIndex holds its entries
    std::uint8_t kind = 0;      // 0 normal, 1 primary key, 2 foreign-key side
    // Relationship data (foreign keys)
    std::uint8_t relatedTableType = 0;
    std::int32_t relatedIndex = -1;
    std::int32_t relatedTablePage = -1;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;

    // Filled from the real index:
    std::vector<IndexColumn> columns;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreign = false;
    bool clustered = false; // Jet 4 keeps no clustered indexes

private:
    friend struct DefinitionInternals;
    // The entry as stored, kept only so that the engine writes it back byte for byte.
    struct Stored {
        std::uint8_t updateFlagsRaw = 0; // flag bytes (bit 0 = cascade, as the fields above)
        std::uint8_t deleteFlagsRaw = 0;
        std::uint32_t leadUnknown = 0;
        std::uint32_t trailUnknown = 0;
        std::vector<std::uint8_t> raw; // the 28-byte entry
    };
    Stored stored_;
};

struct TableDef {
    std::string name;                 // UTF-8, as in the catalog
    std::uint32_t definitionPage = 0; // first table-definition page
    std::uint8_t tableType = 0x4E;    // 0x4E user, 0x53 system
    std::uint32_t rowCount = 0;
    std::uint32_t nextAutoNumber = 0;
    std::uint8_t autoNumberFlag = 0;
    std::uint32_t complexAutoNumber = 0;
    std::uint16_t maxColumns = 0; // columns ever added (column-number space)
    std::uint16_t variableColumnCount = 0;
    std::uint32_t ownedPagesRow = 0; // row pointer of the owned-pages usage map
    std::uint32_t freePagesRow = 0;  // row pointer of the pages-with-free-space usage map
    std::vector<ColumnDef> columns;  // definition order
    std::vector<RealIndex> realIndexes;
    std::vector<IndexDef> indexes; // logical indexes in definition order
    std::string validationRule;    // the table's "ValidationRule" property (UTF-8), if any
    std::string validationText;    // and its "ValidationText"

    // Index of a column by name, without regard to case; -1 when absent.
    int columnIndex(std::string_view name) const;
    const ColumnDef* column(std::string_view name) const;
    const IndexDef* index(std::string_view name) const;

private:
    friend struct DefinitionInternals;
    // Header and tail as stored, kept only so that the engine writes them back byte for byte.
    struct Stored {
        std::uint32_t rawUnknown12 = 0;      // header bytes 12-15
        std::vector<std::uint8_t> rawHeader; // the 63-byte header (bytes no field describes)
        std::vector<std::uint8_t> tail;      // bytes after the index names (long-value page maps)
    };
    Stored stored_;
};

// Where a row lives: data page and row number on it.
struct RowId {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    bool operator==(const RowId&) const = default;
};

class DatabaseImpl;

// Forward-only scan of a table's rows in storage order (deleted rows skipped, overflow rows followed).
class RowCursor {
public:
    ~RowCursor();
    RowCursor(RowCursor&&) noexcept;
    RowCursor& operator=(RowCursor&&) noexcept;

    // Moves to the next row; *hasRow is false after the last one. Errors end the scan.
    Status next(bool* hasRow);
    // The current row's values, in column order (TableDef::columns).
    const std::vector<Value>& values() const { return values_; }
    const Value& value(std::size_t column) const { return values_.at(column); }
    // By column name without regard to case; nullptr when the table has no such column.
    const Value* value(std::string_view column) const;
    // True when the column is null (or absent).
    bool isNull(std::string_view column) const;
    RowId rowId() const { return rowId_; }

private:
    friend class Table;
    struct State;
    explicit RowCursor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::vector<Value> values_;
    RowId rowId_;
};

class Table {
public:
    ~Table();
    const TableDef& definition() const { return def_; }
    const std::string& name() const { return def_.name; }
    RowCursor scan() const;
    // Reads every row into memory (for small tables and tests).
    Status readAll(std::vector<std::vector<Value>>* rows) const;
    // The rows as JSON Lines, in storage order: one object per row, keys = column names in column
    // order, each value the text appendJson gives for it (the same bytes as a scan's values give).
    // Read as the cursor reads, a few hundred rows per read operation; each piece of whole lines
    // is handed to `sink` with the file unlocked. An error ends the scan; pieces already handed
    // out stay handed out.
    Status writeJsonLines(const std::function<void(std::string_view)>& sink) const;

private:
    friend class Database;
    Table(std::shared_ptr<DatabaseImpl> db, TableDef def);
    std::shared_ptr<DatabaseImpl> db_;
    TableDef def_;
};

// Name of a column type in the engine's own words ("long", "text", ...).
const char* columnTypeName(ColumnType type);
// Types whose values are numbers: yes/no and date/time included, as SQL compares them.
bool isNumberType(ColumnType type);

} // namespace jet
