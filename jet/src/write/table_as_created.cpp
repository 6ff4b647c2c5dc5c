// A table's definition given back as the TableSpec that would create it again (relationships' own
// indexes left out): what copying a table's structure starts from.
#include <jet/writer.h>

#include <jet/database.h>

namespace jet {

// Reads the stored definition through Database::tableDefinition and copies its column and index
// settings into a new TableSpec. The spec is assigned only at the end, so when the lookup fails
// the caller's spec is left as it was and that status is returned.
Status tableSpec(Database& db, std::string_view table, TableSpec* spec, bool keepOrder)
{
    TableDef def;
    Status st = db.tableDefinition(table, &def);
    if (!st)
        return st;
    TableSpec out;
    out.name = def.name;
    for (const auto& c : def.columns) {
        ColumnSpec cs;
        cs.name = c.name;
        cs.type = c.type;
        // Text lengths are stored in bytes, two per character, so a stored length of 100 gives a
        // size of 50. Binary keeps its byte length, and other types leave size at its default.
        if (c.type == ColumnType::Text)
            cs.size = c.length / 2;
        else if (c.type == ColumnType::Binary)
            cs.size = c.length;
        cs.autoNumber = c.isAutoNumber();
        cs.required = c.required;
        cs.compressedUnicode = c.isCompressedUnicode();
        if (c.type == ColumnType::Numeric) {
            cs.precision = c.precision;
            cs.scale = c.scale;
        }
        out.columns.push_back(cs);
    }
    for (const auto& ix : def.indexes) {
        // Indexes marked foreign are skipped, so the copy does not recreate them.
        if (ix.foreign)
            continue;
        IndexSpec is;
        is.name = ix.name;
        // A column keeps its descending order only when keepOrder is set; otherwise every index
        // column comes back ascending.
        for (const auto& ic : ix.columns)
            is.columns.push_back(IndexColumnSpec{ic.name, keepOrder && ic.descending});
        is.primary = ix.primary;
        is.unique = ix.unique;
        is.ignoreNulls = ix.ignoreNulls;
        is.required = ix.required;
        is.clustered = ix.clustered;
        out.indexes.push_back(is);
    }
    *spec = std::move(out);
    return Status::ok();
}

} // namespace jet
