#include "duplicate/structure_copy.h"

#include "core/error_report.h"
#include "db/connection.h"

namespace duplicate {

bool CopiStru(platform::Interaction& ui, db::Connection& session, const QString& source, const QString& newName)
{
    const QString module = QStringLiteral("frmCopy");
    const QString routine = QStringLiteral("CreaCopy");

    db::TableDef from;
    if (!RunStep(ui, module, routine, QString(), [&] { from = session.tableDef(source); }))
        return false; // nothing to copy from

    db::TableDef table;
    bool allFields = true;
    table.name = newName;
    table.attributes = from.attributes;
    // Each field is its own step: Ignore on a field that cannot be made leaves out that field
    // alone, and the table is still made with the others and its indexes.
    // A field is copied as it stands.
    for (const db::FieldDef& field : from.fields) {
        if (RunStep(ui, module, routine, QString(), [&] { session.checkNewField(table.fields, field); }))
            table.fields << field;
        else
            allFields = false;
    }
    // The table with its fields first; an index needs the stored table.
    if (!RunStep(ui, module, routine, QString(), [&] { session.createTable(table); }))
        return false;

    bool allIndexes = true;
    for (const db::IndexDef& ix : from.indexes) {
        if (ix.foreign)
            continue;
        db::IndexDef copy = ix;
        for (db::IndexField& field : copy.fields)
            field.descending = false; // the sort order is not carried over
        if (!RunStep(ui, module, routine, QString(), [&] { session.createIndex(newName, copy); }))
            allIndexes = false;
    }
    return allFields && allIndexes;
}

} // namespace duplicate
