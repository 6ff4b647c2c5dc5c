/*
 * Supplies the row rules enforced when a row is written: column defaults computed from their
 * expressions, the Required, zero-length and validation-rule checks of each field, and the table's
 * own validation rule. It also gathers the table's enforced relationships from MSysRelationships
 * as ForeignKey records, each with the parent's definition and the unique index over the
 * referenced columns. checkForeignKey then looks the row's key up in that index. Failures are
 * raised as Status errors whose messages and arguments name the table, field, rule and validation
 * text.
 */
#include "row_rules.h"

#include "database_impl.h"
#include "error.h"
#include "expression.h"
#include "index_tree.h"
#include "row_scan.h"
#include "row_writer.h"
#include "table_def.h"
#include "write_tables.h"

#include <jet/unicode.h>

#include <algorithm>
#include <map>

namespace jet::wr {

namespace {

// A relationship whose grbit has this bit set is skipped when keys are built, and is not counted
// as described when unexplained indexes are checked.
constexpr std::int32_t kRelationDontEnforce = 0x00000002;

// Table and field joined with a dot, used both in messages and as the status argument.
std::string qualified(const TableDef& def, const ColumnDef& c) { return def.name + "." + c.name; }

// False only when the rule evaluates to False: a Null result lets the value through, as in Jet.
bool passes(const expr::Expression& e, const TableDef& def, const std::vector<Value>& values, int self)
{
    // `self` is the column whose rule is evaluated, or -1 for the table rule.
    const expr::Val v = e.evaluate(expr::Row{&def, &values}, self);
    if (v.isNull())
        return true;
    // A number counts as true when nonzero, so an Int of 5 passes and 0 fails; Double and Date
    // compare their value with zero.
    if (v.kind == expr::Val::Kind::Bool)
        return v.b;
    if (v.kind == expr::Val::Kind::Int)
        return v.i != 0;
    if (v.kind == expr::Val::Kind::Double || v.kind == expr::Val::Kind::Date)
        return v.d != 0;
    // Any other kind, such as text, ends up as an unsupported-rule error through the callers'
    // catch.
    throw expr::ExprError("the rule does not give a true or false result");
}

// A rule or default as a message quotes it: a hostile one may be many thousands of characters.
std::string quoted(const std::string& text)
{
    constexpr std::size_t kShown = 120;
    if (text.size() <= kShown)
        return "\"" + text + "\"";
    // Backs up over UTF-8 continuation bytes so the cut never splits a character. For example, if
    // a two-byte character occupies bytes 119 and 120, text[120] is a continuation byte, cut
    // becomes 119 and 119 bytes are kept. The count shown is the byte size.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " characters)";
}

// Always throws an unsupported status; the owner text is already formatted, for example "field
// 'T.F'".
[[noreturn]] void unknownRule(const std::string& owner, const std::string& rule, const std::string& why)
{
    throwStatus(Status::unsupported("The validation rule of " + owner + " (" + quoted(rule) +
                                    ") is not an expression this engine can evaluate: " + why +
                                    ". The row was not added."));
}

} // namespace

// Parses the default in Default mode and evaluates it with an empty Row, so it cannot read other
// fields, then converts the result to the column's type. Parse or evaluation errors become
// unsupported; a result the column cannot hold becomes invalid.
Value defaultOf(const ColumnDef& c)
{
    Value v;
    try {
        const auto e = expr::Expression::parse(c.defaultValue, expr::Expression::Mode::Default);
        v = expr::toColumnValue(c, e.evaluate(expr::Row{}));
    } catch (const expr::ExprError& err) {
        throwStatus(Status::unsupported("The default value of field '" + c.name + "' (" + quoted(c.defaultValue) +
                                        ") is not an expression this engine can compute: " + err.what() +
                                        ". The row was not added."));
    }
    try {
        return normalizeValue(c, v);
    } catch (const JetError& err) {
        throwInvalid("The default value of field '" + c.name + "' (\"" + c.defaultValue +
                     "\") cannot be stored: " + err.status().message());
    }
}

// `values` must have one slot per column; a column past the end of `given` counts as not given.
// AutoNumber columns and columns without a default are left as they are.
void applyDefaults(const TableDef& def, std::vector<Value>& values, const std::vector<bool>& given,
                   std::vector<FieldValue>* taken)
{
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        if ((i < given.size() && given[i]) || c.isAutoNumber() || c.defaultValue.empty())
            continue;
        values[i] = defaultOf(c);
        // Only defaults actually applied are reported, in column order.
        if (taken)
            taken->push_back(FieldValue{c.name, values[i]});
    }
}

// The checks run in order: Required, then zero-length, then the validation rule. The first one
// that fails throws. A null Text value passes the zero-length check, because only an empty string
// trips it.
void checkColumnRules(const TableDef& def, std::size_t column, const std::vector<Value>& values)
{
    const ColumnDef& c = def.columns[column];
    const Value& v = values[column];
    // A Yes/No field is never null (it reads No), whatever its Required says.
    if (c.required && isNull(v) && c.type != ColumnType::Boolean)
        throwStatus(Status::make(Status::Error::FieldRequired,
                                 "Field '" + qualified(def, c) + "' cannot be Null: its Required property is True.",
                                 {qualified(def, c)}));
    if (!c.allowZeroLength && (c.type == ColumnType::Text || c.type == ColumnType::Memo)) {
        const auto* s = std::get_if<std::u16string>(&v);
        if (s && s->empty())
            throwStatus(Status::make(Status::Error::ZeroLengthText,
                                     "Field '" + qualified(def, c) + "' cannot be a zero-length string.",
                                     {qualified(def, c)}));
    }
    if (c.validationRule.empty())
        return;
    bool ok = true;
    try {
        // The rule is parsed in FieldRule mode and evaluated against the whole row with this
        // column as self.
        const auto e = expr::Expression::parse(c.validationRule, expr::Expression::Mode::FieldRule);
        ok = passes(e, def, values, int(column));
    } catch (const expr::ExprError& err) {
        unknownRule("field '" + qualified(def, c) + "'", c.validationRule, err.what());
    }
    if (!ok)
        throwStatus(Status::make(Status::Error::FieldRuleBroken,
                                 "The value of '" + qualified(def, c) + "' breaks its validation rule '" +
                                     c.validationRule + "'" +
                                     (c.validationText.empty() ? "." : " (" + c.validationText + ")."),
                                 {qualified(def, c), c.validationRule, c.validationText}));
}

// The same as the field rule but over the whole row, parsed in TableRule mode, with no self
// column.
void checkTableRule(const TableDef& def, const std::vector<Value>& values)
{
    if (def.validationRule.empty())
        return;
    bool ok = true;
    try {
        const auto e = expr::Expression::parse(def.validationRule, expr::Expression::Mode::TableRule);
        ok = passes(e, def, values, -1);
    } catch (const expr::ExprError& err) {
        unknownRule("table '" + def.name + "'", def.validationRule, err.what());
    }
    if (!ok)
        throwStatus(Status::make(Status::Error::TableRuleBroken,
                                 "The row breaks the validation rule '" + def.validationRule + "' of table '" +
                                     def.name + "'" +
                                     (def.validationText.empty() ? "." : " (" + def.validationText + ")."),
                                 {def.name, def.validationRule, def.validationText}));
}

// Without `problems`, the first refusal throws. With it, each refusal is recorded and that
// relationship is left out of the result, so callers can list every problem at once.
std::vector<ForeignKey> foreignKeys(DatabaseImpl& db, const TableDef& def, std::vector<std::string>* problems)
{
    // Each refusal, or with `problems` each one noted and the relationship passed over.
    auto refuse = [&](Status st) {
        if (!problems)
            throwStatus(std::move(st));
        problems->push_back(st.message());
    };
    // The indexes picked here by kind, related index and related table type are the ones each
    // relationship below is matched to by name.
    std::vector<const IndexDef*> manySide;
    for (const auto& ix : def.indexes)
        if (ix.kind == 2 && ix.relatedIndex != -1 && ix.relatedTableType != 1)
            manySide.push_back(&ix);

    // The relationship rows of this table, by name, in key order.
    struct Part {
        std::int64_t order = 0;
        std::string column, referenced;
    };
    struct Relation {
        std::string name; // as written
        std::string parent;
        std::int64_t flags = 0;
        std::vector<Part> parts;
    };
    // Keyed by the case-folded name, so the MSysRelationships rows of one multi-column
    // relationship merge into one entry. Name, parent and flags come from the last row read.
    std::map<std::string, Relation> relations;
    if (const CatalogEntry* rel = db.find("MSysRelationships")) {
        const TableDef rdef = db.definition(*rel);
        // A MSysRelationships table without one of the expected columns is treated as a damaged
        // file.
        auto col = [&](const char* name) {
            const int i = rdef.columnIndex(name);
            if (i < 0)
                throwCorrupt(std::string("MSysRelationships has no column ") + name);
            return std::size_t(i);
        };
        const std::size_t cName = col("szRelationship"), cFlags = col("grbit"), cOrder = col("icolumn"),
                          cObject = col("szObject"), cColumn = col("szColumn"), cRefObject = col("szReferencedObject"),
                          cRefColumn = col("szReferencedColumn");
        // A non-text cell reads as an empty string and a non-integer cell reads as 0.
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
            // Only relationships in which this table is the referencing side are kept.
            if (!equalsIgnoreCase(text(row[cObject]), def.name))
                continue;
            Relation& r = relations[toUtf8(foldCase(fromUtf8(text(row[cName]))))];
            r.name = text(row[cName]);
            r.parent = text(row[cRefObject]);
            r.flags = number(row[cFlags]);
            r.parts.push_back(Part{number(row[cOrder]), text(row[cColumn]), text(row[cRefColumn])});
        }
    }

    std::vector<ForeignKey> keys;
    for (auto& [folded, r] : relations) {
        if (r.flags & kRelationDontEnforce)
            continue;
        // icolumn orders the parts, so columns[k] pairs with parentColumns[k] in key order.
        std::sort(r.parts.begin(), r.parts.end(), [](const Part& a, const Part& b) { return a.order < b.order; });
        ForeignKey fk;
        // The name takes the index's own spelling when a matching index exists; otherwise the
        // spelling from MSysRelationships is kept.
        for (const auto* ix : manySide)
            if (equalsIgnoreCase(ix->name, folded))
                fk.name = ix->name;
        if (fk.name.empty())
            fk.name = r.name;
        fk.parentName = r.parent;
        const CatalogEntry* entry = db.find(r.parent);
        if (!entry) {
            refuse(Status::corrupt("relationship '" + fk.name + "' refers to table '" + r.parent +
                                   "', which does not exist"));
            continue;
        }
        // A relationship from a table to itself reuses `def` instead of reading the catalog again.
        fk.parent = equalsIgnoreCase(entry->name, def.name) ? def : db.definition(*entry);
        std::vector<std::uint16_t> parentNumbers;
        bool fieldsKnown = true;
        for (const Part& p : r.parts) {
            const int c = def.columnIndex(p.column);
            const int pc = fk.parent.columnIndex(p.referenced);
            // One unknown field drops the whole relationship, not just that part.
            if (c < 0 || pc < 0) {
                refuse(Status::corrupt("relationship '" + fk.name + "' uses a field that does not exist ('" +
                                       (c < 0 ? def.name + "." + p.column : fk.parent.name + "." + p.referenced) +
                                       "')"));
                fieldsKnown = false;
                break;
            }
            fk.columns.push_back(std::size_t(c));
            fk.parentColumns.push_back(std::size_t(pc));
            parentNumbers.push_back(fk.parent.columns[std::size_t(pc)].number);
        }
        if (!fieldsKnown)
            continue;
        // The one side's unique index over exactly the referenced columns, in the same order.
        const int parentIndex = uniqueRealIndexOver(fk.parent, parentNumbers);
        if (parentIndex < 0) {
            refuse(Status::unsupported("Relationship '" + fk.name + "' of table '" + def.name +
                                       "' has no unique index in table '" + r.parent +
                                       "': adding rows to it is not supported."));
            continue;
        }
        fk.parentRealIndex = std::size_t(parentIndex);
        keys.push_back(std::move(fk));
    }
    // A foreign-key index no enforced relationship explains is a rule we cannot check.
    for (const auto* ix : manySide) {
        // An index is explained when a kept key carries its name, compared without regard to case.
        const bool known = std::any_of(keys.begin(), keys.end(),
                                       [&](const ForeignKey& k) { return equalsIgnoreCase(k.name, ix->name); });
        // A relationship refused above is described: it was reported already.
        const auto r = relations.find(toUtf8(foldCase(fromUtf8(ix->name))));
        // Only when problems are being collected can an enforced relationship have been refused
        // without throwing; it is not reported a second time here.
        const bool described = problems && r != relations.end() && !(r->second.flags & kRelationDontEnforce);
        if (!known && !described)
            refuse(Status::unsupported(
                "Table '" + def.name + "' has a relationship with referential integrity (index '" + ix->name +
                "') that MSysRelationships does not describe: adding rows to it is not supported."));
    }
    return keys;
}

// Keys are checked in order; the first missing parent row throws.
void checkForeignKeys(PageFile& file, const std::vector<ForeignKey>& keys, const std::vector<Value>& values)
{
    for (const ForeignKey& fk : keys)
        checkForeignKey(file, fk, values);
}

// Any null part of the key means no check is made and the row passes. Otherwise the row's values
// are converted to the parent's column types, placed at the parent's column positions, and the key
// is looked up in the parent's unique index.
void checkForeignKey(PageFile& file, const ForeignKey& fk, const std::vector<Value>& values)
{
    {
        bool anyNull = false;
        for (std::size_t c : fk.columns)
            anyNull = anyNull || isNull(values[c]);
        if (anyNull)
            return;
        const TableDef& parent = fk.parent;
        std::vector<Value> parentValues(parent.columns.size());
        bool convertible = true;
        for (std::size_t k = 0; k < fk.columns.size(); ++k) {
            try {
                parentValues[fk.parentColumns[k]] =
                    normalizeValue(parent.columns[fk.parentColumns[k]], values[fk.columns[k]]);
            } catch (const JetError&) {
                // A value the parent column cannot hold can match no parent row, so the check
                // reports the related record as missing.
                convertible = false; // a value the one side cannot hold is not there
            }
        }
        bool present = false;
        if (convertible) {
            const RealIndexRule rule = indexRules(parent)[fk.parentRealIndex];
            // When entryKey gives no key, `present` stays false and the related record is reported
            // missing.
            const auto key = entryKey(parent, rule, parentValues);
            const RealIndex& ri = parent.realIndexes[fk.parentRealIndex];
            IndexTree tree(file, ri.firstPage, parent.definitionPage, ri.usageMapRow);
            present = key && tree.containsKey(*key);
        }
        if (!present)
            throwStatus(Status::make(Status::Error::RelatedRecordMissing,
                                     "The row needs a related record in table '" + parent.name + "'.",
                                     {parent.name, fk.name}));
    }
}

} // namespace jet::wr
