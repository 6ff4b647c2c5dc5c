#pragma once
// The expressions Access keeps in a column's DefaultValue and ValidationRule and in a table's
// ValidationRule, as Jet evaluates them when a row is added.
//
// Known: numbers, "text" and 'text', #date# literals (m/d/yyyy or yyyy-mm-dd, with or without a
// time; a day above 12 in the first place is read as d/m/yyyy), True/False/Yes/No/On/Off, Null;
// [Field] and bare field names (rules only); + - * / \ Mod ^ and unary minus, & ; comparisons
// = <> < > <= >=; And Or Xor Not; Is [Not] Null; [Not] Between a And b; [Not] In (a, b, ...);
// [Not] Like "pattern" (* ? # [abc] [!a-z]); functions Date() Now() Time() Len() Trim() LTrim()
// RTrim() UCase() LCase() Left() Right() Mid() Year() Month() Day() IsNull() Nz() Int() Abs().
// A DefaultValue may start with "=". In a field's rule an operand that lacks its left side
// (">0", "Between 1 And 9", "Is Not Null", "Like 'A*'") takes the field, and a bare value
// (the 0 in "0 Or >100") means "equal to it". Anything else is refused, never guessed.
#include <jet/table.h>
#include <jet/value.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jet::expr {

// What an expression holds that is not known, in English for developers.
class ExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting an expression may have, in operators, function calls and parentheses one
// inside another: far beyond what a rule written in Access (at most 2 048 characters) needs, and
// shallow enough that parsing and evaluating it take about a megabyte of stack at most, less than
// any thread has, also in a sanitizer build. Deeper expressions are refused. Runs of signs and of
// Not are read in a loop and do not count.
constexpr int kMaxNesting = 512;

struct Val {
    enum class Kind : std::uint8_t { Null, Bool, Int, Double, Date, Text };
    Kind kind = Kind::Null;
    bool b = false;
    std::int64_t i = 0;
    double d = 0; // Double; days since 1899-12-30 for Date
    std::u16string s;

    static Val null() { return {}; }
    static Val boolean(bool v);
    static Val integer(std::int64_t v);
    static Val real(double v);
    static Val date(double days);
    static Val text(std::u16string v);
    bool isNull() const { return kind == Kind::Null; }
};

// The row an expression is evaluated on.
struct Row {
    const TableDef* def = nullptr;
    const std::vector<Value>* values = nullptr; // column order, normalized
};

struct Node;

class Expression {
public:
    enum class Mode : std::uint8_t { Default, FieldRule, TableRule };
    // Throws ExprError naming what is not known.
    static Expression parse(std::string_view text, Mode mode);
    // `self`: the column a field rule belongs to. Throws ExprError.
    Val evaluate(const Row& row, int self = -1) const;

private:
    std::shared_ptr<const Node> root_;
};

// A column value as the evaluator sees it (ExprError for binary, OLE and GUID values).
Val fromValue(const Value& v);
// An evaluated value in a kind the row writer takes for the column (checked there for range);
// throws ExprError when it cannot become one.
Value toColumnValue(const ColumnDef& column, const Val& v);
// Like as Jet matches it (wildcards * ? # [set] [!set], without regard to case).
bool like(std::u16string_view text, std::u16string_view pattern);
// Jet's text form of a value (Italian conventions: decimal comma, dd/mm/yyyy, Vero/Falso).
std::u16string toText(const Val& v);

} // namespace jet::expr
