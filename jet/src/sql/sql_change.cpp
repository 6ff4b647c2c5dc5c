// UPDATE and DELETE statements: the table named, the WHERE condition and the SET values read by
// the same expression evaluator as the validation rules, each row's values its fields.
#include <jet/sql.h>

#include "base/error.h"
#include "rules/expression.h"

#include <jet/database.h>
#include <jet/status.h>
#include <jet/unicode.h>
#include <jet/writer.h>

#include <cctype>

namespace jet::sql {

namespace {

// Throws a SqlSyntax status whose message wraps the fragment and whose single argument is the
// fragment itself. Because it is noreturn, callers such as parseExpression need no value after it.
[[noreturn]] void syntax(const std::string& what)
{
    throwStatus(Status::make(Status::Error::SqlSyntax, "Syntax error: " + what + ".", {what}));
}

// Matches an upper-case keyword at `at`, ignoring case only on the text side, so `word` must be
// given in capitals. It also requires a non-word character or the text's edge on both sides:
// "update T" matches UPDATE, but "UPDATES" and "X_UPDATE" do not.
bool wordAt(std::string_view text, std::size_t at, std::string_view word)
{
    // Checked first so the loop never reads past the end of the text.
    if (at + word.size() > text.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    const auto boundary = [&](std::size_t i) {
        return i >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_');
    };
    return (at == 0 || boundary(at - 1)) && boundary(at + word.size());
}

// Places of `word` (a keyword) or of `sep` outside quotes, brackets, dates and parentheses.
std::vector<std::size_t> topLevel(std::string_view text, std::string_view word, char sep = 0)
{
    std::vector<std::size_t> out;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A string, bracketed name or #date# is skipped whole to its first matching close, so a
        // keyword or separator inside it is never reported; an unclosed one is a syntax error.
        if (c == '"' || c == '\'' || c == '[' || c == '#') {
            const char close = c == '[' ? ']' : c;
            const std::size_t end = text.find(close, i + 1);
            if (end == std::string_view::npos)
                syntax("unclosed " + std::string(1, c));
            i = end;
            continue;
        }
        // Only positions at parenthesis depth zero are reported: topLevel("F(a, b), c", "", ',')
        // gives just the comma before c.
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (depth == 0 && ((sep && c == sep) || (!word.empty() && wordAt(text, i, word))))
            out.push_back(i);
    }
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    // A trailing semicolon is cut along with the spaces, so "DELETE FROM T;" ends at T.
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';'))
        s.remove_suffix(1);
    return s;
}

// A table or field name, bare or in brackets.
std::string name(std::string_view s)
{
    s = trim(s);
    // Bracketed names are taken as they stand, with any characters allowed. Bare names may hold
    // only letters, digits, '_' and bytes from 0x80 up, so "Orders x" is refused.
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        return std::string(s.substr(1, s.size() - 2));
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80))
            syntax("'" + std::string(s) + "' is not a name");
    // Tested after the loop because an empty name passes it.
    if (s.empty())
        syntax("a name is missing");
    return std::string(s);
}

// Parses in the same TableRule mode as validation rules, and turns the evaluator's parse error
// into a syntax status that names the text.
expr::Expression parseExpression(std::string_view text)
{
    try {
        return expr::Expression::parse(trim(text), expr::Expression::Mode::TableRule);
    } catch (const expr::ExprError& e) {
        syntax(std::string(trim(text)) + ": " + e.what());
    }
}

// True only for a true result: a null condition takes no row.
RowFilter condition(const std::shared_ptr<expr::Expression>& where)
{
    // With no WHERE, an empty RowFilter is passed on.
    if (!where)
        return RowFilter();
    // The filter holds its own copy of the shared pointer, so the parsed condition lives as long
    // as the filter does.
    return [where](const TableDef& def, const std::vector<Value>& values) {
        expr::Val v;
        try {
            v = where->evaluate(expr::Row{&def, &values});
        } catch (const expr::ExprError& e) {
            throwStatus(Status::make(Status::Error::SqlTypeMismatch, std::string("WHERE: ") + e.what(), {e.what()}));
        }
        // Int counts when non-zero, and Double and Date when v.d is non-zero. Any other kind, null
        // included, takes no row: a condition giving Int 3 takes the row, and a text result never
        // does.
        switch (v.kind) {
        case expr::Val::Kind::Bool: return v.b;
        case expr::Val::Kind::Int: return v.i != 0;
        case expr::Val::Kind::Double:
        case expr::Val::Kind::Date: return v.d != 0;
        default: return false;
        }
    };
}

} // namespace

bool isChangeStatement(std::string_view text)
{
    // Leading spaces are dropped and the keyword may be in any case, but "UPDATED" is not a change
    // statement.
    text = trim(text);
    return wordAt(text, 0, "UPDATE") || wordAt(text, 0, "DELETE");
}

Status executeChange(Database& db, std::string_view statement, ChangeResult* result)
{
    return guarded([&] {
        const std::string_view text = trim(statement);
        // Only a WHERE outside quotes and parentheses splits the statement; everything after it,
        // to the end, is the condition.
        const auto wheres = topLevel(text, "WHERE");
        if (wheres.size() > 1)
            syntax("WHERE given twice");
        const std::string_view head = wheres.empty() ? text : text.substr(0, wheres[0]);
        std::shared_ptr<expr::Expression> where;
        if (!wheres.empty())
            where = std::make_shared<expr::Expression>(parseExpression(text.substr(wheres[0] + 5)));
        Status st;
        if (wordAt(head, 0, "DELETE")) {
            const auto from = topLevel(head, "FROM");
            if (from.size() != 1)
                syntax("DELETE needs FROM and a table");
            // Skips the six letters of DELETE. What lies before FROM must be nothing or "*", so
            // "DELETE * FROM Orders" and "DELETE FROM Orders" both name Orders.
            const std::string_view star = trim(head.substr(6, from[0] - 6));
            if (!star.empty() && star != "*")
                syntax("'" + std::string(star) + "' between DELETE and FROM");
            // Skips the four letters of FROM; name() refuses anything beyond a single table name.
            st = deleteRows(db, name(head.substr(from[0] + 4)), condition(where), result);
        } else if (wordAt(head, 0, "UPDATE")) {
            const auto set = topLevel(head, "SET");
            if (set.size() != 1)
                syntax("UPDATE needs SET");
            // The table lies between the six letters of UPDATE and SET, and the list starts after
            // the three letters of SET.
            const std::string table = name(head.substr(6, set[0] - 6));
            const std::string_view list = head.substr(set[0] + 3);
            std::vector<std::pair<std::string, std::shared_ptr<expr::Expression>>> assignments;
            std::size_t from = 0;
            // The end of the list is added as a last cut so the final item goes through the same
            // loop. " A = 1, B = 'x,y'" splits into "A = 1" and "B = 'x,y'", because the quoted
            // comma is skipped.
            auto commas = topLevel(list, "", ',');
            commas.push_back(list.size());
            for (const std::size_t to : commas) {
                const std::string_view item = list.substr(from, to - from);
                from = to + 1;
                // The first top-level '=' splits field from value, so in "F = A = B" the value is
                // "A = B". An empty item, as in "UPDATE T SET", has no '=' and is refused.
                const auto eq = topLevel(item, "", '=');
                if (eq.empty())
                    syntax("'" + std::string(trim(item)) + "' is not field = value");
                assignments.emplace_back(name(item.substr(0, eq[0])),
                                         std::make_shared<expr::Expression>(parseExpression(item.substr(eq[0] + 1))));
            }
            // Field names are looked up in def inside the per-row callback, not while parsing.
            st = updateRows(
                db, table, condition(where),
                [&](const TableDef& def, std::vector<Value>& values) {
                    // Every value is computed from the row as it was.
                    const std::vector<Value> old = values;
                    // Because each value is read from old, "SET A = B, B = A" swaps the two
                    // fields; when one field is set twice, the later item's value stays.
                    for (const auto& [field, e] : assignments) {
                        const int c = def.columnIndex(field);
                        if (c < 0)
                            throwStatus(Status::noSuchField(field, def.name));
                        try {
                            // toColumnValue fits the result to the column's type. Its failure,
                            // like a failure to evaluate, becomes SqlTypeMismatch prefixed with
                            // the field.
                            values[std::size_t(c)] =
                                expr::toColumnValue(def.columns[std::size_t(c)], e->evaluate(expr::Row{&def, &old}));
                        } catch (const expr::ExprError& err) {
                            throwStatus(Status::make(Status::Error::SqlTypeMismatch, "SET " + field + ": " + err.what(),
                                                     {err.what()}));
                        }
                    }
                },
                result);
        } else {
            syntax("only UPDATE and DELETE change rows");
        }
        // A failed status from deleteRows or updateRows is thrown, so it leaves through guarded
        // the same way as the parse errors.
        if (!st)
            throwStatus(st);
    });
}

} // namespace jet::sql
