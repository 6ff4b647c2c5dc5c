/*
 * Turns a column's DefaultValue and the column and table validation rules into values and checks
 * for a row being added, parsing each expression again every time it is needed. Defaults are
 * evaluated with no row and then normalized for the column. Field rules see the whole row with the
 * column's own index as the self value; the table rule sees it with -1. An expression that cannot
 * be parsed or evaluated is reported as unsupported, and a rule that comes out false becomes a
 * broken-rule error naming the rule and its validation text.
 */
#include "rules/row_rules.h"

#include "base/error.h"
#include "rules/expression.h"
#include "storage/row_writer.h"

#include <jet/unicode.h>

namespace jet::wr {

namespace {

std::string qualified(const TableDef& def, const ColumnDef& c) { return def.name + "." + c.name; }

// False only when the rule evaluates to False: a Null result lets the value through, as in Jet.
bool passes(const expr::Expression& e, const TableDef& def, const std::vector<Value>& values, int self)
{
    // An ExprError from evaluate is not caught here; both callers call passes inside the try that
    // turns it into an unsupported-rule error, as they do for the throw at the end.
    const expr::Val v = e.evaluate(expr::Row{&def, &values}, self);
    if (v.isNull())
        return true;
    if (v.kind == expr::Val::Kind::Bool)
        return v.b;
    // Numbers count as true when nonzero, so a rule giving 0 rejects the value and one giving 5
    // lets it through.
    if (v.kind == expr::Val::Kind::Int)
        return v.i != 0;
    if (v.kind == expr::Val::Kind::Double || v.kind == expr::Val::Kind::Date)
        return v.d != 0;
    throw expr::ExprError("the rule does not give a true or false result");
}

// A rule or default as a message quotes it: a hostile one may be many thousands of characters.
std::string quoted(const std::string& text)
{
    // The limit and the size shown are counted in bytes of the UTF-8 text.
    constexpr std::size_t kShown = 120;
    if (text.size() <= kShown)
        return "\"" + text + "\"";
    std::size_t cut = kShown;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back over them puts the
    // cut on a character's first byte: a 500-byte rule shows its first 120 bytes or slightly
    // fewer, then the 500.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " characters)";
}

// Always throws; callers rely on this, so control never reaches their later "ok" test after a
// parse or evaluation error.
[[noreturn]] void unknownRule(const std::string& owner, const std::string& rule, const std::string& why)
{
    throwStatus(Status::unsupported("The validation rule of " + owner + " (" + quoted(rule) +
                                    ") is not an expression this engine can evaluate: " + why +
                                    ". The row was not added."));
}

} // namespace

// Two stages with different errors: parse and evaluate failures are unsupported, normalization
// failures are invalid.
Value defaultOf(const ColumnDef& c)
{
    Value v;
    try {
        // Evaluated with an empty Row, since a default reads no other column.
        const auto e = expr::Expression::parse(c.defaultValue, expr::Expression::Mode::Default);
        v = expr::toColumnValue(c, e.evaluate(expr::Row{}));
    } catch (const expr::ExprError& err) {
        throwStatus(Status::unsupported("The default value of field '" + c.name + "' (" + quoted(c.defaultValue) +
                                        ") is not an expression this engine can compute: " + err.what() +
                                        ". The row was not added."));
    }
    // A value the column cannot hold arrives as JetError from normalizeValue and is reported as
    // invalid instead of unsupported.
    try {
        return normalizeValue(c, v);
    } catch (const JetError& err) {
        throwInvalid("The default value of field '" + c.name + "' (\"" + c.defaultValue +
                     "\") cannot be stored: " + err.status().message());
    }
}

void applyDefaults(const TableDef& def, std::vector<Value>& values, const std::vector<bool>& given,
                   std::vector<FieldValue>* taken)
{
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        // `given` may be shorter than the columns; missing entries count as not given. `values`
        // must already have one entry per column.
        if ((i < given.size() && given[i]) || c.isAutoNumber() || c.defaultValue.empty())
            continue;
        // defaultOf throws on failure, so the earlier columns may already hold their defaults when
        // it does.
        values[i] = defaultOf(c);
        if (taken)
            taken->push_back(FieldValue{c.name, values[i]});
    }
}

void checkColumnRules(const TableDef& def, std::size_t column, const std::vector<Value>& values)
{
    const ColumnDef& c = def.columns[column];
    const Value& v = values[column];
    // A Yes/No field is never null (it reads No), whatever its Required says.
    if (c.required && isNull(v) && c.type != ColumnType::Boolean)
        throwStatus(Status::make(Status::Error::FieldRequired,
                                 "Field '" + qualified(def, c) + "' cannot be Null: its Required property is True.",
                                 {qualified(def, c)}));
    // Only a value that is a u16string is checked here; a null passes this test and is left to
    // Required.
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
        // Parsed anew on each call, once per checked column and row.
        const auto e = expr::Expression::parse(c.validationRule, expr::Expression::Mode::FieldRule);
        // The column's index is passed as the self value, so the rule can refer to the field's own
        // value.
        ok = passes(e, def, values, int(column));
    } catch (const expr::ExprError& err) {
        unknownRule("field '" + qualified(def, c) + "'", c.validationRule, err.what());
    }
    // Only reached after passes returned, so ok is false exactly when the rule evaluated to False
    // or to a zero number.
    if (!ok)
        throwStatus(Status::make(Status::Error::FieldRuleBroken,
                                 "The value of '" + qualified(def, c) + "' breaks its validation rule '" +
                                     c.validationRule + "'" +
                                     (c.validationText.empty() ? "." : " (" + c.validationText + ")."),
                                 {qualified(def, c), c.validationRule, c.validationText}));
}

// Called after every column's checks; an empty rule means there is nothing to check.
void checkTableRule(const TableDef& def, const std::vector<Value>& values)
{
    if (def.validationRule.empty())
        return;
    bool ok = true;
    try {
        const auto e = expr::Expression::parse(def.validationRule, expr::Expression::Mode::TableRule);
        // -1 as the self value: a table rule has no column of its own.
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

} // namespace jet::wr
