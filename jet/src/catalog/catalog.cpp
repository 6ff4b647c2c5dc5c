// The catalog: MSysObjects rows of type 1 (tables), and the properties kept with them.
#include "base/byte_codec.h"
#include "base/error.h"
#include "base/format.h"
#include "catalog/database_impl.h"
#include "catalog/properties.h"
#include "catalog/table_def.h"
#include "storage/row_codec.h"
#include "storage/row_scan.h"
#include "storage/text_codec.h"

#include <jet/unicode.h>

#include <optional>

namespace jet {

namespace {
// Only catalog rows with this Type are kept as tables.
constexpr std::int16_t kTypeTable = 1;
// A table counts as a system table if either of these flag bits is set.
constexpr std::uint32_t kSystemFlags = 0x80000002u;

int requireColumn(const TableDef& def, std::string_view name)
{
    const int i = def.columnIndex(name);
    if (i < 0)
        throwCorrupt("the MSysObjects catalog has no column " + std::string(name));
    return i;
}

template <class T>
T intOr(const Value& v, T fallback)
{
    // Only the integer alternative is read; a null or a value of any other type gives the
    // fallback.
    if (const auto* p = std::get_if<std::int64_t>(&v))
        return static_cast<T>(*p);
    return fallback;
}
} // namespace

void DatabaseImpl::loadCatalog()
{
    // The catalog describes itself: its definition sits at a fixed page, and every lookup below
    // relies on these five columns.
    catalogDef = readTableDef(*file, fmt::kCatalogPage);
    catalogDef.name = "MSysObjects";
    const int idCol = requireColumn(catalogDef, "Id");
    const int parentCol = requireColumn(catalogDef, "ParentId");
    const int nameCol = requireColumn(catalogDef, "Name");
    const int typeCol = requireColumn(catalogDef, "Type");
    const int flagsCol = requireColumn(catalogDef, "Flags");
    // Only the five needed columns are decoded, which skips the cost of the others.
    std::vector<bool> wanted(catalogDef.columns.size(), false);
    for (int c : {idCol, parentCol, nameCol, typeCol, flagsCol})
        wanted[std::size_t(c)] = true;

    std::vector<CatalogEntry> entries;
    DecodedRowScanner scan(*file, catalogDef, &wanted);
    RowId id;
    std::vector<Value> values;
    while (scan.next(values, &id)) {
        CatalogEntry e;
        e.type = intOr<std::int16_t>(values[std::size_t(typeCol)], 0);
        if (e.type != kTypeTable)
            continue;
        const auto* name = std::get_if<std::u16string>(&values[std::size_t(nameCol)]);
        if (!name)
            continue;
        e.name = toUtf8(*name);
        e.id = intOr<std::int32_t>(values[std::size_t(idCol)], 0);
        e.parentId = intOr<std::int32_t>(values[std::size_t(parentCol)], 0);
        e.flags = intOr<std::int32_t>(values[std::size_t(flagsCol)], 0);
        // The low 24 bits of Id give the page of the table's definition. For example, Id
        // 0x01000002 points to page 2.
        e.definitionPage = std::uint32_t(e.id) & 0x00FFFFFF;
        // The row's location is kept so that definition() can come back to it for the LvProp
        // properties.
        e.catalogRow = id;
        e.system = (std::uint32_t(e.flags) & kSystemFlags) != 0;
        entries.push_back(std::move(e));
    }
    // The list is replaced only once the whole scan has succeeded, so an exception part-way
    // through leaves the previous list in place.
    catalog = std::move(entries);
}

const CatalogEntry* DatabaseImpl::find(std::string_view name) const
{
    // Linear search in catalog order that returns the first name matching without regard to case,
    // or null when none matches.
    for (const auto& e : catalog)
        if (equalsIgnoreCase(e.name, name))
            return &e;
    return nullptr;
}

TableDef DatabaseImpl::definition(const CatalogEntry& entry)
{
    TableDef def = readTableDef(*file, entry.definitionPage);
    def.name = entry.name;
    // Required lives among the column properties, not in the definition.
    const int propCol = catalogDef.columnIndex("LvProp");
    if (propCol < 0)
        return def;
    const RowRef row = readRowAt(*file, entry.catalogRow.page, entry.catalogRow.row, "catalog");
    RowRef real = row;
    // An overflow row holds only a pointer to where the row really lives, in its first four bytes.
    // Up to nine such hops are followed before giving up.
    for (int hops = 0; real.slot.overflow; ++hops) {
        if (hops > 8 || real.bytes.size() < 4)
            throwCorrupt("impossible row redirection in the catalog");
        const std::uint32_t ptr = bytes::le32(real.bytes, 0);
        real = readRowAt(*file, bytes::pointerPage(ptr), bytes::pointerRow(ptr), "catalog");
    }
    std::vector<bool> wanted(catalogDef.columns.size(), false);
    wanted[std::size_t(propCol)] = true;
    std::vector<Value> values;
    decodeRow(*file, catalogDef, real.bytes, values, &wanted);
    const auto* blob = std::get_if<Bytes>(&values[std::size_t(propCol)]);
    if (!blob)
        return def;
    // Text properties are kept as UCS-2; Access writes a boolean as one byte.
    auto text = [](const PropertyBlock& block, const char* name) {
        const Property* p = block.find(name);
        return p ? toUtf8(decodeText(p->value)) : std::string();
    };
    auto flag = [](const PropertyBlock& block, const char* name) -> std::optional<bool> {
        const Property* p = block.find(name);
        if (!p || p->value.empty())
            return std::nullopt;
        return p->value[0] != 0;
    };
    // Block kind 0 holds the table's own properties and kind 1 the properties of a single column.
    // Column blocks are matched to columns by name, without regard to case.
    for (const auto& block : parseProperties(*blob)) {
        if (block.kind == 0) {
            def.validationRule = text(block, "ValidationRule");
            def.validationText = text(block, "ValidationText");
            continue;
        }
        if (block.kind != 1)
            continue;
        for (auto& c : def.columns) {
            if (!equalsIgnoreCase(c.name, block.name))
                continue;
            // Required and AllowZeroLength change only when the property is present. The text
            // properties are always overwritten and become empty when absent.
            if (const auto req = flag(block, "Required"))
                c.required = *req;
            if (const auto zero = flag(block, "AllowZeroLength"))
                c.allowZeroLength = *zero;
            c.defaultValue = text(block, "DefaultValue");
            c.validationRule = text(block, "ValidationRule");
            c.validationText = text(block, "ValidationText");
        }
    }
    return def;
}

} // namespace jet
