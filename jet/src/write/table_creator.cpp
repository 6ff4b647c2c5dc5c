// New tables: definition pages, usage-map rows, empty index roots, the catalog row with the
// column properties, and the access-control rows Access gives a table. Indexes added to an
// existing table are in index_creator.cpp.
#include <jet/writer.h>

#include "base/byte_codec.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/table_def.h"
#include "file/read_operation.h"
#include "index/index_tree.h"
#include "rules/row_rules.h"
#include "storage/row_scan.h"
#include "storage/write_support.h"
#include "write/relationships.h"
#include "write/table_structure.h"
#include "write/write_tables.h"

#include <jet/index_key.h>
#include <jet/unicode.h>

#include <algorithm>
#include <map>

namespace jet {

using wr::checkName;
using wr::kIndexAlwaysSet;
using wr::kMagicIndexNumber;
using wr::kMaxIndexes;
using wr::kNoCascade;
using wr::kPrimaryKeyKind;
using wr::placeDefinition;

namespace {

// newColumn stores this in the misc field of every column that is not Numeric.
constexpr std::uint16_t kGeneralSortOrder = 0x0409;
constexpr std::int32_t kTablesContainer = fmt::kTablesContainer;
constexpr std::int32_t kCreatorPlaceholderAcm = 983294; // inherited by no table: stands for "the creator"
// checkName counts UTF-16 units, so a character outside the basic plane uses two of the 64.
constexpr std::size_t kMaxNameLength = 64;

} // namespace

namespace wr {

// Throws on the first rule broken, with what (table, field or index) naming the kind of name in
// the message. The length is measured after conversion to UTF-16, so an empty name fails the same
// way as one that is too long.
void checkName(const std::string& name, const char* what)
{
    const std::u16string u = fromUtf8(name);
    if (u.empty() || u.size() > kMaxNameLength)
        throwInvalid(std::string("Invalid ") + what + " name '" + name + "': 1 to 64 characters.");
    // Only a leading space is refused; trailing and inner spaces pass.
    if (u[0] == u' ')
        throwInvalid(std::string("Invalid ") + what + " name '" + name + "': it starts with a space.");
    // Anything below 0x20 counts as a control character; the period, exclamation mark, backquote
    // and square brackets are refused wherever they appear.
    for (char16_t c : u)
        if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
            throwInvalid(std::string("Invalid ") + what + " name '" + name +
                         "': it contains a character not allowed (control character, . ! ` [ ]).");
}

} // namespace wr

namespace {

// Bytes a fixed-size column takes in the row. Variable types and any type not listed give 0, and
// newColumn calls this only for non-variable types. Boolean returns 1, although newDefinition
// gives booleans no place in the fixed area.
std::uint16_t fixedLength(const ColumnSpec& c)
{
    switch (c.type) {
    case ColumnType::Boolean: return 1;
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Single: return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return 16;
    case ColumnType::Numeric: return 17;
    default: return 0;
    }
}

// Types whose values go through the row's variable table. Memo and Ole are also the long-value
// columns that writeStructure gives usage maps to.
bool isVariable(ColumnType t)
{
    return t == ColumnType::Text || t == ColumnType::Memo || t == ColumnType::Ole || t == ColumnType::Binary;
}

// One index structure to be written. Several logical indexes share one when their column lists
// (directions included) and flags are equal. writeStructure fills in root and mapRow.
struct RealPlan {
    std::vector<std::pair<std::uint16_t, bool>> columns; // column number, descending
    std::uint8_t flags = kIndexAlwaysSet;
    std::uint32_t root = 0;
    std::uint32_t mapRow = 0;
};

// Appends n zero bytes and returns the offset where they start. Callers build their span only
// after this call, because the resize may move the buffer.
std::size_t grow(std::vector<std::uint8_t>& out, std::size_t n)
{
    const std::size_t at = out.size();
    out.resize(at + n, 0);
    return at;
}

// "MR2" property blob with the column properties Access keeps outside the definition: Required
// and DefaultValue, set through the definition language (flag 1), as Access writes them: the
// name list, one block per column that has any, then the table's own block, empty.
Bytes columnProperties(const TableSpec& spec)
{
    // When no column and not the table itself has any of these properties, the blob is empty, and
    // createTable then leaves LvProp out of the catalog row.
    bool any = !spec.validationRule.empty() || !spec.validationText.empty();
    for (const auto& c : spec.columns)
        any = any || c.required || !c.defaultValue.empty() || !c.validationRule.empty() || !c.validationText.empty();
    if (!any)
        return {};
    Bytes out = {'M', 'R', '2', 0};
    // Each block is a 4-byte length that counts its own 6-byte header, a 2-byte kind, then the
    // body. For example, a 10-byte body is written with length 16.
    auto block = [&](std::uint16_t kind, const std::vector<std::uint8_t>& body) {
        const std::size_t at = grow(out, 6);
        bytes::putLe32(bytes::MutSpan(out), at, std::uint32_t(6 + body.size()));
        bytes::putLe16(bytes::MutSpan(out), at + 4, kind);
        out.insert(out.end(), body.begin(), body.end());
    };
    constexpr std::uint16_t kRequiredName = 0;
    constexpr std::uint16_t kDefaultValueName = 1;
    constexpr std::uint16_t kValidationRuleName = 2;
    constexpr std::uint16_t kValidationTextName = 3;
    constexpr std::uint8_t kSetByDefinition = 0x01;
    constexpr std::uint8_t kMemoProperty = 12;
    std::vector<std::uint8_t> names;
    appendName(names, "Required");
    appendName(names, "DefaultValue");
    appendName(names, "ValidationRule");
    appendName(names, "ValidationText");
    // The names are appended in the order of the numbers 0 to 3 that the property entries below
    // refer to.
    block(0x80, names);
    // A text property as Access keeps it: UCS-2, typed Memo.
    auto textProperty = [&](std::vector<std::uint8_t>& body, std::uint16_t name, const std::string& value) {
        // An empty value gets no entry at all rather than a zero-length one.
        if (value.empty())
            return;
        const std::u16string text = fromUtf8(value);
        // An entry is an 8-byte header (total length, flag, type, name number, value byte length)
        // followed by the UTF-16 units. For example, "Yes" gives a total of 8 + 6 = 14, with 6
        // written at q + 6.
        const std::size_t q = grow(body, 8 + 2 * text.size());
        bytes::MutSpan t(body);
        bytes::putLe16(t, q, std::uint16_t(8 + 2 * text.size()));
        t[q + 2] = kSetByDefinition;
        t[q + 3] = kMemoProperty;
        bytes::putLe16(t, q + 4, name);
        bytes::putLe16(t, q + 6, std::uint16_t(2 * text.size()));
        for (std::size_t i = 0; i < text.size(); ++i)
            bytes::putLe16(t, q + 8 + 2 * i, text[i]);
    };
    // The body starts with a 4-byte length that counts itself plus the encoded name, then the
    // property entries. A null column means the table's own block, which holds only the table's
    // validation rule and text.
    auto namedBlock = [&](std::uint16_t kind, const std::string& name, const ColumnSpec* column) {
        std::vector<std::uint8_t> body;
        std::vector<std::uint8_t> n;
        appendName(n, name);
        const std::size_t at = grow(body, 4);
        bytes::putLe32(bytes::MutSpan(body), at, std::uint32_t(4 + n.size()));
        body.insert(body.end(), n.begin(), n.end());
        if (column) {
            // Every column that gets a block carries a Required entry, even when it is false: 8
            // header bytes plus one value byte, typed Boolean.
            const std::size_t p = grow(body, 9);
            bytes::MutSpan s(body);
            bytes::putLe16(s, p, 9);
            s[p + 2] = kSetByDefinition;
            s[p + 3] = std::uint8_t(ColumnType::Boolean);
            bytes::putLe16(s, p + 4, kRequiredName);
            bytes::putLe16(s, p + 6, 1);
            s[p + 8] = column->required ? 0x01 : 0x00;
            textProperty(body, kDefaultValueName, column->defaultValue);
            textProperty(body, kValidationRuleName, column->validationRule);
            textProperty(body, kValidationTextName, column->validationText);
        } else {
            textProperty(body, kValidationRuleName, spec.validationRule);
            textProperty(body, kValidationTextName, spec.validationText);
        }
        block(kind, body);
    };
    // A column gets a block, kind 0x01, only when at least one of its four properties is set.
    for (const auto& c : spec.columns)
        if (c.required || !c.defaultValue.empty() || !c.validationRule.empty() || !c.validationText.empty())
            namedBlock(0x01, c.name, &c);
    // The table's block comes last, with an empty name and kind 0x00. It is always written, and
    // has no entries when the table has no rule or text.
    namedBlock(0x00, "", nullptr);
    return out;
}

struct CatalogScan {
    std::vector<std::string> names;                        // names under the Tables container
    std::vector<std::pair<Bytes, std::int32_t>> tableAces; // SID, ACM for a new table
    Bytes owner;
};

// Makes two full scans. MSysObjects rows under the Tables container give the names for the
// duplicate check. Inheritable MSysACEs rows on that container give the permissions a new table
// copies and its owner. Rows whose values have an unexpected type are skipped rather than failing.
CatalogScan scanCatalog(DatabaseImpl& impl)
{
    PageFile& file = *impl.file;
    CatalogScan out;
    const TableDef& objects = impl.catalogDef;
    const int nameCol = objects.columnIndex("Name");
    const int parentCol = objects.columnIndex("ParentId");
    {
        DecodedRowScanner scan(file, objects);
        std::vector<Value> values;
        while (scan.next(values)) {
            const auto* parent = std::get_if<std::int64_t>(&values[std::size_t(parentCol)]);
            const auto* name = std::get_if<std::u16string>(&values[std::size_t(nameCol)]);
            if (parent && name && *parent == kTablesContainer)
                out.names.push_back(toUtf8(*name));
        }
    }
    // A database without MSysACEs cannot give a new table its permissions, so creation stops here.
    const CatalogEntry* aces = impl.find("MSysACEs");
    if (!aces)
        throwStatus(Status::unsupported("The database has no MSysACEs table."));
    const TableDef aceDef = impl.definition(*aces);
    const int objCol = aceDef.columnIndex("ObjectId");
    const int sidCol = aceDef.columnIndex("SID");
    const int acmCol = aceDef.columnIndex("ACM");
    const int inhCol = aceDef.columnIndex("FInheritable");
    if (objCol < 0 || sidCol < 0 || acmCol < 0 || inhCol < 0)
        throwStatus(Status::unsupported("Table MSysACEs lacks the expected columns."));
    DecodedRowScanner scan(file, aceDef);
    std::vector<Value> values;
    while (scan.next(values)) {
        const auto* obj = std::get_if<std::int64_t>(&values[std::size_t(objCol)]);
        const auto* sid = std::get_if<Bytes>(&values[std::size_t(sidCol)]);
        const auto* acm = std::get_if<std::int64_t>(&values[std::size_t(acmCol)]);
        const auto* inh = std::get_if<bool>(&values[std::size_t(inhCol)]);
        // A row counts only when it is attached to the Tables container, is marked inheritable,
        // and has object, SID and ACM values of the expected types.
        if (!obj || !sid || !acm || *obj != kTablesContainer || !inh || !*inh)
            continue;
        if (*acm == kCreatorPlaceholderAcm)
            continue;
        out.tableAces.emplace_back(*sid, std::int32_t(*acm));
        // The owner is the SID of the first kept row, in scan order.
        if (out.owner.empty())
            out.owner = *sid;
    }
    return out;
}

// The checks of one column that need no other: a text or binary size left 0 becomes 255.
void checkColumn(ColumnSpec& c)
{
    // Changes c in place. A size of 0 becomes 255 before the range check, so a Text field with
    // size 0 ends at 255, while size 300 throws. Binary allows up to 510 bytes.
    switch (c.type) {
    case ColumnType::Text:
        if (c.size == 0)
            c.size = 255;
        if (c.size < 1 || c.size > 255)
            throwInvalid("Invalid size of text field '" + c.name + "' (1 to 255).");
        break;
    case ColumnType::Binary:
        if (c.size == 0)
            c.size = 255;
        if (c.size < 1 || c.size > 510)
            throwInvalid("Invalid size of binary field '" + c.name + "' (1 to 510).");
        break;
    case ColumnType::Numeric:
        if (c.precision < 1 || c.precision > 28 || c.scale > c.precision)
            throwInvalid("Invalid precision or scale of field '" + c.name +
                         "' (precision 1 to 28, scale at most the precision).");
        break;
    default: break;
    }
    // The default value's length is counted in UTF-16 units, not UTF-8 bytes.
    if (fromUtf8(c.defaultValue).size() > 255)
        throwInvalid("The default value of field '" + c.name + "' is too long (at most 255 characters).");
    // Only Long and GUID columns may be AutoNumber, so newColumn can pick between the two
    // AutoNumber flags only.
    if (c.autoNumber && c.type != ColumnType::Long && c.type != ColumnType::Guid)
        throwInvalid("Field '" + c.name + "' cannot be an AutoNumber (only Long or GUID fields can).");
}

// A checked column as a new table defines it, its place in the row (number, slot, offset) apart.
ColumnDef newColumn(const ColumnSpec& c, std::uint8_t extraColumnFlags)
{
    ColumnDef col;
    col.name = c.name;
    col.type = c.type;
    auto& stored = DefinitionInternals::of(col);
    stored.rawUnknown1 = wr::kMagicTableNumber;
    if (c.type == ColumnType::Numeric) {
        col.precision = c.precision;
        col.scale = c.scale;
        // Precision goes in the low byte and scale in the high byte: precision 18 with scale 4
        // gives 18 | (4 << 8) = 1042.
        stored.misc = std::uint16_t(c.precision | (c.scale << 8));
    } else {
        stored.misc = kGeneralSortOrder;
    }
    // Every new column may be null here. c.required is not used in this function; columnProperties
    // keeps it in the property blob.
    col.flags = std::uint8_t(kColumnCanBeNull | extraColumnFlags);
    if (!isVariable(c.type))
        col.flags |= kColumnFixed;
    if (c.autoNumber)
        col.flags |= c.type == ColumnType::Long ? kColumnAutoLong : kColumnAutoGuid;
    // The compression flag is set only for Text and Memo, whatever compressedUnicode says for
    // other types.
    if ((c.type == ColumnType::Text || c.type == ColumnType::Memo) && c.compressedUnicode)
        col.extraFlags = kColumnCompressedUnicode;
    // Text lengths are in bytes, two per character: a size of 50 is stored as 100.
    if (c.type == ColumnType::Text)
        col.length = std::uint16_t(c.size * 2);
    else if (c.type == ColumnType::Binary)
        col.length = std::uint16_t(c.size);
    else if (!isVariable(c.type))
        col.length = fixedLength(c);
    return col;
}

// cols is the checked copy of the spec's columns, reals the distinct index structures, and realOf
// gives, for each spec index in order, the position of its structure in reals.
struct Plan {
    std::vector<ColumnSpec> cols;
    std::vector<RealPlan> reals;
    std::vector<std::size_t> realOf;
};

// Checks a definition and works out its columns and real indexes; nothing is written.
Plan planTable(const TableSpec& spec, bool system)
{
    // Throws on the first problem found. system changes only whether a primary key is forced to be
    // required.
    Plan out;
    std::vector<ColumnSpec>& cols = out.cols;
    std::vector<RealPlan>& reals = out.reals;
    std::vector<std::size_t>& realOf = out.realOf;
    checkName(spec.name, "table");
    if (spec.columns.empty() || spec.columns.size() > 255)
        throwInvalid("A table must have 1 to 255 fields.");
    if (spec.indexes.size() > kMaxIndexes)
        throwInvalid("A table can have at most " + std::to_string(kMaxIndexes) + " indexes.");
    // Names are compared after case folding, so "ID" and "Id" count as the same field.
    std::map<std::u16string, std::size_t> columnByName;
    cols = spec.columns;
    // Only AutoNumber Long fields are counted; any number of GUID AutoNumbers passes.
    int autoLongs = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        ColumnSpec& c = cols[i];
        checkName(c.name, "field");
        if (!columnByName.emplace(foldCase(fromUtf8(c.name)), i).second)
            throwInvalid("Field '" + c.name + "' is defined twice.");
        checkColumn(c);
        if (c.autoNumber && c.type == ColumnType::Long)
            ++autoLongs;
    }
    if (autoLongs > 1)
        throwInvalid("A table can have only one AutoNumber Long field.");

    // Logical indexes and the real indexes that hold their entries.
    std::map<std::u16string, bool> indexNames;
    int primaries = 0;
    for (const auto& ix : spec.indexes) {
        checkName(ix.name, "index");
        if (!indexNames.emplace(foldCase(fromUtf8(ix.name)), true).second)
            throwInvalid("Index '" + ix.name + "' is defined twice.");
        if (ix.columns.empty() || ix.columns.size() > 10)
            throwInvalid("Index '" + ix.name + "' must have 1 to 10 fields.");
        if (ix.primary && ++primaries > 1)
            throwInvalid("A table can have only one primary key.");
        RealPlan plan;
        for (const auto& ic : ix.columns) {
            auto it = columnByName.find(foldCase(fromUtf8(ic.name)));
            if (it == columnByName.end())
                throwInvalid("Index '" + ix.name + "' uses field '" + ic.name + "', which does not exist.");
            // The check is made against the column's type after checkColumn, for every column the
            // index names.
            if (!isIndexable(cols[it->second].type))
                throwStatus(Status::unsupported("Field '" + ic.name + "' cannot be part of index '" + ix.name +
                                                "': its data type cannot be indexed."));
            // The same field twice in one index is refused even when the two uses have different
            // directions.
            for (const auto& existing : plan.columns)
                if (existing.first == it->second)
                    throwInvalid("Index '" + ix.name + "' uses field '" + ic.name + "' twice.");
            plan.columns.emplace_back(std::uint16_t(it->second), ic.descending);
        }
        if (ix.unique || ix.primary)
            plan.flags |= kIndexUnique;
        if (ix.ignoreNulls)
            plan.flags |= kIndexIgnoreNulls;
        // Primary keys of user tables are always required; a system table's primary key is
        // required only when the spec asks for it.
        if (ix.required || (ix.primary && !system))
            plan.flags |= kIndexRequired;
        // Linear search for a structure with the same columns, in the same order and directions,
        // and the same flags. Two plain indexes on A share one (realOf {0, 0}). A unique index and
        // a user table's primary key on A differ in the required flag, so they get two.
        std::size_t r = 0;
        while (r < reals.size() && !(reals[r].columns == plan.columns && reals[r].flags == plan.flags))
            ++r;
        if (r == reals.size())
            reals.push_back(plan);
        realOf.push_back(r);
    }

    return out;
}

// The definition of a new table whose usage-map rows and index roots exist: map rows 0 and 1
// are the table's owned and free pages, then one per real index, then two per long-value column.
TableDef newDefinition(const TableSpec& spec, const Plan& plan, std::uint8_t tableType, std::uint8_t extraColumnFlags,
                       const std::vector<std::uint32_t>& mapRows, const std::vector<std::uint32_t>& lvalColumns)
{
    const std::vector<ColumnSpec>& cols = plan.cols;
    TableDef def;
    def.tableType = tableType;
    auto& stored = DefinitionInternals::of(def);
    stored.rawUnknown12 = wr::kMagicTableNumber;
    def.autoNumberFlag = 0x01;
    def.maxColumns = std::uint16_t(cols.size());
    def.ownedPagesRow = mapRows[0];
    def.freePagesRow = mapRows[1];
    // Numbering follows the spec's column order; positions in the variable table and the fixed
    // area are assigned in that same pass.
    std::uint16_t nextVar = 0;
    std::uint16_t nextFixed = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const ColumnSpec& c = cols[i];
        ColumnDef col = newColumn(c, extraColumnFlags);
        DefinitionInternals::of(col).entryIndex = int(i);
        col.number = std::uint16_t(i);
        DefinitionInternals::of(col).number2 = std::uint16_t(i + 1);
        // Variable columns take the next slot of the row's variable table; fixed ones (booleans
        // apart, which live in the null mask) the next place in the fixed area.
        if (isVariable(c.type)) {
            col.varIndex = nextVar++;
        } else {
            // A fixed column records how many variable columns precede it. For Long, Text, Double,
            // Boolean: the Long is at offset 0 with varIndex 0, the Text gets varIndex 0, the
            // Double is at offset 4 with varIndex 1, and the Boolean has varIndex 1 and no offset.
            col.varIndex = nextVar;
            if (c.type != ColumnType::Boolean) {
                col.fixedOffset = nextFixed;
                nextFixed = std::uint16_t(nextFixed + col.length);
            }
        }
        def.columns.push_back(std::move(col));
    }
    def.variableColumnCount = nextVar;
    // Structures keep the order of plan.reals, so the positions stored in realOf are valid
    // realIndex numbers.
    for (const RealPlan& rp : plan.reals) {
        RealIndex ri;
        DefinitionInternals::of(ri).leadUnknown = kMagicIndexNumber;
        for (const auto& [number, descending] : rp.columns)
            ri.columns.push_back(IndexColumn{number, cols[number].name, descending});
        ri.usageMapRow = rp.mapRow;
        ri.firstPage = rp.root;
        ri.flags = rp.flags;
        def.realIndexes.push_back(std::move(ri));
    }
    // Logical indexes are numbered by their position in the spec, have no related table, cascade
    // nothing, and only the primary key gets a kind.
    for (std::size_t i = 0; i < spec.indexes.size(); ++i) {
        IndexDef ix;
        ix.name = spec.indexes[i].name;
        auto& is = DefinitionInternals::of(ix);
        is.leadUnknown = wr::kMagicTableNumber;
        ix.number = std::int32_t(i);
        ix.realIndex = std::int32_t(plan.realOf[i]);
        ix.relatedIndex = -1;
        ix.relatedTablePage = 0;
        is.updateFlagsRaw = kNoCascade;
        is.deleteFlagsRaw = kNoCascade;
        ix.kind = spec.indexes[i].primary ? kPrimaryKeyKind : 0;
        def.indexes.push_back(std::move(ix));
    }
    sortLogicalIndexes(def);
    // After the index names: each long-value column's two usage maps, then the end mark.
    for (std::size_t k = 0; k < lvalColumns.size(); ++k) {
        const std::size_t at = grow(stored.tail, fmt::kLongValueMapsSize);
        bytes::MutSpan t(stored.tail);
        // Map rows 0 and 1 belong to the table, then one per index structure. With two structures,
        // the first long-value column uses rows 4 and 5 and the second uses rows 6 and 7.
        const std::size_t firstMap = 2 + plan.reals.size() + 2 * k;
        bytes::putLe16(t, at + fmt::kLongValueMapsColumn, std::uint16_t(lvalColumns[k]));
        bytes::putLe32(t, at + fmt::kLongValueMapsOwned, mapRows[firstMap]);
        bytes::putLe32(t, at + fmt::kLongValueMapsFree, mapRows[firstMap + 1]);
    }
    // The end mark follows every long-value entry, including when there are none.
    const std::size_t end = grow(stored.tail, 2);
    bytes::putLe16(bytes::MutSpan(stored.tail), end, fmt::kTdefTailEnd);
    return def;
}

} // namespace

namespace wr {

// Spreads the serialized definition over first and a chain of continuation pages. The first page
// takes d from offset 0; later pages get a type header and d's next bytes after
// kTdefContinuationHeader. Pages from spare are used, in their given order, before new ones are
// allocated.
void placeDefinition(PageFile& file, std::uint32_t first, const std::vector<std::uint8_t>& d,
                     std::vector<std::uint32_t> spare)
{
    std::size_t done = 0;
    std::uint32_t current = first;
    // Reversed so that pop_back hands out spare pages in their original order.
    std::reverse(spare.begin(), spare.end());
    while (true) {
        auto page = file.modify(current);
        // The whole page is cleared first, so nothing of a reused page's former content stays past
        // the copied bytes.
        std::fill(page->begin(), page->end(), 0);
        std::size_t take;
        std::size_t at;
        if (done == 0) {
            take = std::min<std::size_t>(d.size(), fmt::kPageSize);
            std::copy(d.begin(), d.begin() + std::ptrdiff_t(take), page->begin());
            at = take;
        } else {
            (*page)[0] = fmt::kPageTableDef;
            (*page)[1] = fmt::kPageSignature;
            take = std::min<std::size_t>(d.size() - done, fmt::kPageSize - fmt::kTdefContinuationHeader);
            std::copy(d.begin() + std::ptrdiff_t(done), d.begin() + std::ptrdiff_t(done + take),
                      page->begin() + fmt::kTdefContinuationHeader);
            at = fmt::kTdefContinuationHeader + take;
        }
        done += take;
        // Free space is what follows the data, less 8, and never below 0: a page filled to
        // kPageSize records 0.
        bytes::putLe16(bytes::MutSpan(*page), fmt::kTdefFreeSpace,
                       std::uint16_t(fmt::kPageSize - at >= 8 ? fmt::kPageSize - at - 8 : 0));
        // Zero ends the chain; when another page follows, this is rewritten below once that page's
        // number is known.
        bytes::putLe32(bytes::MutSpan(*page), fmt::kTdefNextPage, 0);
        if (done >= d.size())
            break;
        page.reset();
        std::uint32_t nextNumber = 0;
        if (!spare.empty()) {
            nextNumber = spare.back();
            spare.pop_back();
        } else {
            std::shared_ptr<PageData> next;
            // A new page is allocated only when the spare pages run out; the loop's next pass
            // fills it.
            nextNumber = wr::allocatePage(file, &next);
            (*next)[0] = fmt::kPageTableDef;
        }
        // The page handle was released above, so the pointer is written through a new modify of
        // the same page.
        bytes::putLe32(bytes::MutSpan(*file.modify(current)), fmt::kTdefNextPage, nextNumber);
        current = nextNumber;
    }
}

} // namespace wr

namespace {

// Writes the definition pages, usage-map rows and index roots; returns the definition page.
std::uint32_t writeStructure(PageFile& file, const TableSpec& spec, Plan& plan, std::uint8_t tableType,
                             std::uint8_t extraColumnFlags)
{
    const std::vector<ColumnSpec>& cols = plan.cols;
    std::vector<RealPlan>& reals = plan.reals;
    // Pages: definition, usage maps, index roots.
    std::shared_ptr<PageData> tmp;
    // The definition page is taken first because every empty index root records its number.
    const std::uint32_t tdefPage = wr::allocatePage(file, &tmp);
    (*tmp)[0] = fmt::kPageTableDef;
    tmp.reset();
    std::vector<std::uint32_t> lvalColumns;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].type == ColumnType::Memo || cols[i].type == ColumnType::Ole)
            lvalColumns.push_back(std::uint32_t(i));
    // For example, 3 index structures and one Memo column need 2 + 3 + 2 = 7 map rows.
    const std::size_t mapRows = 2 + reals.size() + 2 * lvalColumns.size();
    std::vector<std::uint32_t> mapRowPointers;
    std::uint32_t mapPage = 0;
    std::shared_ptr<PageData> mapData;
    for (std::size_t m = 0; m < mapRows; ++m) {
        const std::vector<std::uint8_t> row = wr::emptyMapRow();
        // A new data page is started only when there is none yet or the row does not fit, so
        // several map rows share a page.
        if (!mapData || !wr::rowFits(*mapData, row.size())) {
            mapData.reset();
            mapPage = wr::newDataPage(file, 0, nullptr);
            mapData = file.modify(mapPage);
            bytes::putLe32(bytes::MutSpan(*mapData), fmt::kDataOwner, 0); // map pages belong to no table
        }
        const std::uint8_t r = wr::addRow(*mapData, row);
        mapRowPointers.push_back(bytes::makePointer(mapPage, r));
    }
    mapData.reset();
    for (std::size_t r = 0; r < reals.size(); ++r) {
        const std::vector<std::uint8_t> root = wr::IndexTree::emptyRootPage(tdefPage);
        std::shared_ptr<PageData> p;
        reals[r].root = wr::allocatePage(file, &p);
        std::copy(root.begin(), root.end(), p->begin());
        p.reset();
        // Structure r uses map row 2 + r, the layout newDefinition expects, and its usage map
        // starts with its root page.
        reals[r].mapRow = mapRowPointers[2 + r];
        wr::mapAdd(file, reals[r].mapRow, reals[r].root);
    }

    const TableDef def = newDefinition(spec, plan, tableType, extraColumnFlags, mapRowPointers, lvalColumns);
    // No spare pages are passed, so any continuation pages are newly allocated.
    placeDefinition(file, tdefPage, serializeTableDef(def));
    return tdefPage;
}

} // namespace

namespace wr {

// Writes the pages of a table without adding a catalog row or permission rows, and returns the
// definition page. With system set, a primary key is not forced to be required.
std::uint32_t writeSystemTable(PageFile& file, const TableSpec& spec)
{
    Plan plan = planTable(spec, true);
    // System tables carry the replication flag on every column and no text compression.
    return writeStructure(file, spec, plan, 0x53, kColumnReplication);
}

} // namespace wr

// Every check (the spec plan, the catalog scan, the name and owner tests) runs before
// writeStructure writes the first page. A failure inside runWrite is returned before the catalog
// is reloaded.
Status createTable(Database& db, const TableSpec& spec)
{
    const auto& impl = DatabaseInternals::of(db);
    if (db.readOnly())
        return Status::openedForReading();
    PageFile& file = *impl->file;
    const Status st = wr::runWrite(file, [&] {
        // Everything is checked before the first page is touched.
        Plan plan = planTable(spec, false);
        impl->loadCatalog();
        CatalogScan cat = scanCatalog(*impl);
        // The name is compared, ignoring case, with every object under the Tables container.
        for (const auto& n : cat.names)
            if (equalsIgnoreCase(n, spec.name))
                throwInvalid("Table '" + spec.name + "' already exists.");
        // The owner is empty when no inheritable, well-typed permission row exists on the
        // container.
        if (cat.owner.empty())
            throwStatus(Status::unsupported("The database has no permissions for its tables container."));

        // User tables get no extra column flags, unlike writeSystemTable.
        const std::uint32_t tdefPage = writeStructure(file, spec, plan, 0x4E, 0);

        // The catalog row and the access-control rows, their indexes kept.
        const TableDef& objects = impl->catalogDef;
        const double now = currentDate();
        // The catalog Id is the definition page number, and DateCreate and DateUpdate hold the
        // same instant.
        std::vector<FieldValue> row = {
            {"Id", std::int64_t(tdefPage)}, {"ParentId", std::int64_t(kTablesContainer)},
            {"Name", fromUtf8(spec.name)},  {"Type", std::int64_t(1)},
            {"DateCreate", DateTime{now}},  {"DateUpdate", DateTime{now}},
            {"Owner", cat.owner},           {"Flags", std::int64_t(0)},
        };
        const Bytes props = columnProperties(spec);
        if (!props.empty())
            row.push_back({"LvProp", props});
        TableDef catalogDef = objects;
        catalogDef.name = "MSysObjects";
        wr::insertValues(file, catalogDef, wr::valuesByName(catalogDef, row), nullptr, true);
        const CatalogEntry* acesEntry = impl->find("MSysACEs");
        // This copy serves only to map names to column positions; each insert below uses a freshly
        // read definition.
        const TableDef aceDef = impl->definition(*acesEntry);
        // One permission row per kept container entry, copied onto the new table with FInheritable
        // false.
        for (const auto& [sid, acm] : cat.tableAces) {
            const std::vector<FieldValue> ace = {{"ObjectId", std::int64_t(tdefPage)},
                                                 {"SID", sid},
                                                 {"ACM", std::int64_t(acm)},
                                                 {"FInheritable", false}};
            // The definition is read again each time: the previous row changed its counters.
            TableDef current = impl->definition(*acesEntry);
            wr::insertValues(file, current, wr::valuesByName(aceDef, ace), nullptr, true);
        }
    });
    if (!st)
        return st;
    // The connection's own catalog learns the new table (other connections reload theirs on use),
    // read under the shared lock like any other read: the exclusive one is already released.
    return readOperation(file, [&] { impl->loadCatalog(); });
}

namespace wr {

// Follows next-page pointers from first and returns the chain without first itself. It stops at a
// zero pointer or after 4096 pages, so a looping chain cannot run forever.
std::vector<std::uint32_t> continuationPages(PageFile& file, std::uint32_t first)
{
    std::vector<std::uint32_t> out;
    std::uint32_t page = bytes::le32(*file.read(first), fmt::kTdefNextPage);
    while (page != 0 && out.size() < 4096) {
        out.push_back(page);
        page = bytes::le32(*file.read(page), fmt::kTdefNextPage);
    }
    return out;
}

} // namespace wr

// Checks a copy of the column with the same rules as createTable, so the caller's spec is
// unchanged; a failing check becomes the returned Status through guarded. AutoNumber columns and
// columns without a default give an empty Value. Otherwise the default is evaluated on the column
// as a new table would define it.
Status columnDefault(const ColumnSpec& column, Value* value)
{
    return guarded([&] {
        ColumnSpec c = column;
        checkColumn(c);
        *value = Value();
        if (c.autoNumber || c.defaultValue.empty())
            return;
        ColumnDef def = newColumn(c, 0);
        def.defaultValue = c.defaultValue;
        *value = wr::defaultOf(def);
    });
}

} // namespace jet
