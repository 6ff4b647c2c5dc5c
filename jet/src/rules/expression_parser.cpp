// Expressions read: the lexer, date literals, and the parser that builds the tree the evaluator
// walks (expression.cpp).
#include "rules/expression.h"

#include "base/civil_date.h"
#include "rules/expression_tree.h"

#include <jet/unicode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace jet::expr {

namespace {

// ---- dates -------------------------------------------------------------------------------

bool validDate(std::int64_t y, unsigned m, unsigned d)
{
    // Accepts years 100 through 9999, and a day up to the length of its month as
    // civil::daysInMonth gives it.
    return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= unsigned(civil::daysInMonth(y, int(m)));
}

// Jet keeps days before 1899-12-30 negative with the time of day still added forward.
double makeDate(std::int64_t dayNumber, double time)
{
    // Day -1 at 06:00 becomes -1.25, while day 2 at 06:00 becomes 2.25. splitDate reverses both.
    return dayNumber < 0 ? double(dayNumber) - time : double(dayNumber) + time;
}

// Reads h:m or h:m:s, then an optional AM or PM after spaces are removed. "1:30 PM" gives 13:30
// (0.5625), and "12:00 AM" gives midnight. With AM or PM the hour must be 1 to 12. The result is
// the fraction of a day.
std::optional<double> parseTimePart(std::string_view s)
{
    int h = 0, mi = 0, se = 0, n = 0;
    char ampm[3] = {0, 0, 0};
    int used = 0;
    const std::string t(s);
    // When the seconds are missing this scan matches only two fields, so the second scan runs to
    // set `used` where the text after the minutes begins.
    n = std::sscanf(t.c_str(), "%d:%d:%d%n", &h, &mi, &se, &used);
    if (n < 3) {
        se = 0;
        n = std::sscanf(t.c_str(), "%d:%d%n", &h, &mi, &used);
        if (n < 2)
            return std::nullopt;
    }
    std::string rest = t.substr(std::size_t(used));
    rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
    if (!rest.empty()) {
        if (rest.size() != 2)
            return std::nullopt;
        ampm[0] = char(std::toupper(static_cast<unsigned char>(rest[0])));
        ampm[1] = char(std::toupper(static_cast<unsigned char>(rest[1])));
        if (ampm[1] != 'M' || (ampm[0] != 'A' && ampm[0] != 'P') || h < 1 || h > 12)
            return std::nullopt;
        if (ampm[0] == 'A' && h == 12)
            h = 0;
        else if (ampm[0] == 'P' && h != 12)
            h += 12;
    }
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
        return std::nullopt;
    return (h * 3600.0 + mi * 60.0 + se) / 86400.0;
}

} // namespace

// The text between # and #, as Jet reads date literals.
std::optional<double> parseDateLiteral(std::string_view text)
{
    std::string s(text);
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s.empty())
        return std::nullopt;
    // Time only.
    if (s.find(':') != std::string::npos && s.find('/') == std::string::npos && s.find('-') == std::string::npos)
        return parseTimePart(s);
    // The date part ends at the first space, and anything after that space must be a valid time.
    const std::size_t space = s.find(' ');
    const std::string datePart = s.substr(0, space);
    double time = 0;
    if (space != std::string::npos) {
        const auto t = parseTimePart(s.substr(space + 1));
        if (!t)
            return std::nullopt;
        time = *t;
    }
    long a = 0, b = 0, c = 0;
    char s1 = 0, s2 = 0;
    int used = 0;
    // Three numbers with the same separator must take up the whole date part, so "1/2-2020" and
    // "1/2/2020x" are refused.
    if (std::sscanf(datePart.c_str(), "%ld%c%ld%c%ld%n", &a, &s1, &b, &s2, &c, &used) != 5 ||
        std::size_t(used) != datePart.size() || s1 != s2 || (s1 != '/' && s1 != '-' && s1 != '.'))
        return std::nullopt;
    std::int64_t y;
    long m, d;
    // A first separator at position 3 or later means the year comes first, as in "2020-01-31".
    if (datePart.find_first_of("/-.") >= 3) { // yyyy-mm-dd
        y = a;
        m = b;
        d = c;
    } else {
        y = c;
        m = a;
        d = b;
        // The year's width is counted from its digits, so "1/2/05" is windowed to 2005 and
        // "1/2/30" to 1930.
        const std::size_t yearDigits = datePart.size() - datePart.find_last_of("/-.") - 1;
        if (yearDigits <= 2)
            y += y < 30 ? 2000 : 1900;
        // A first number above 12 means day first: "31/1/2020" is 31 January. "13/13/2020" is not
        // swapped and fails validDate.
        if (m > 12 && d <= 12)
            std::swap(m, d);
    }
    if (m < 1 || d < 1 || !validDate(y, unsigned(m), unsigned(d)))
        return std::nullopt;
    return makeDate(civil::dayNumber(y, int(m), int(d)), time);
}

namespace {

// ---- lexer -------------------------------------------------------------------------------

enum class Tok : std::uint8_t { Num, Str, Date, Bracket, Ident, Sym, End };

// A scanned token. Number, string and date literals carry their already-converted value, and every
// other kind carries its text.
struct Token {
    Tok kind = Tok::End;
    std::string text; // symbol, identifier, bracketed name (UTF-8)
    Val value;        // literals
};

// Splits the expression into tokens and ends the list with an End token that the parser's
// lookahead relies on.
std::vector<Token> lex(std::string_view s)
{
    std::vector<Token> out;
    std::size_t i = 0;
    auto isIdent = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        Token t;
        // A leading ".5" is also a number. An "e" counts as an exponent only when digits follow
        // it, so in "1e" the "e" starts a separate name.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i;
            bool real = false;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            if (j < s.size() && s[j] == '.') {
                real = true;
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < s.size() && (s[k] == '+' || s[k] == '-'))
                    ++k;
                if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
                    real = true;
                    j = k;
                    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                        ++j;
                }
            }
            const std::string num(s.substr(i, j - i));
            t.kind = Tok::Num;
            const double d = std::strtod(num.c_str(), nullptr);
            // Whole literals up to the int32 maximum become Int and larger ones become Double, so
            // "3000000000" is a Double.
            if (!real && d <= double(std::numeric_limits<std::int32_t>::max()))
                t.value = Val::integer(std::stoll(num));
            else
                t.value = Val::real(d);
            i = j;
        } else if (c == '"' || c == '\'') {
            std::string text;
            std::size_t j = i + 1;
            for (;;) {
                if (j >= s.size())
                    throw ExprError("unclosed quoted text");
                if (s[j] == c) {
                    // A doubled quote stands for one quote, so 'it''s' reads as it's.
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            t.kind = Tok::Str;
            t.value = Val::text(fromUtf8(text));
            i = j + 1;
        } else if (c == '#') {
            const std::size_t close = s.find('#', i + 1);
            if (close == std::string_view::npos)
                throw ExprError("unclosed #date#");
            const auto d = parseDateLiteral(s.substr(i + 1, close - i - 1));
            if (!d)
                throw ExprError("unrecognised date #" + std::string(s.substr(i + 1, close - i - 1)) + "#");
            t.kind = Tok::Date;
            t.value = Val::date(*d);
            i = close + 1;
        } else if (c == '[') {
            // A bracketed name ends at the first ]; a name cannot contain ].
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos)
                throw ExprError("unclosed [name]");
            t.kind = Tok::Bracket;
            t.text = std::string(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (isIdent(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            while (j < s.size() && isIdent(static_cast<unsigned char>(s[j])))
                ++j;
            t.kind = Tok::Ident;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else {
            static const char* const two[] = {"<>", "<=", ">="};
            t.kind = Tok::Sym;
            // The two-character operators are tried first, so "<=" is one symbol and not "<"
            // followed by "=".
            for (const char* op : two)
                if (s.substr(i, 2) == op)
                    t.text = op;
            if (t.text.empty()) {
                if (std::string_view("=<>+-*/\\^&(),").find(c) == std::string_view::npos)
                    throw ExprError(std::string("unsupported symbol '") + c + "'");
                t.text = std::string(1, c);
            }
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    out.push_back(Token{});
    return out;
}

// ---- parser ------------------------------------------------------------------------------

[[noreturn]] void tooDeep() { throw ExprError("nested deeper than " + std::to_string(kMaxNesting) + " levels"); }

// A node's height is one more than its tallest child, and anything above kMaxNesting is refused.
// This also bounds the evaluator's recursion for long flat chains such as 1+1+...+1, which the
// parser builds in loops without nesting.
NodePtr make(Op op, std::vector<NodePtr> kids = {})
{
    auto n = std::make_shared<Node>();
    n->op = op;
    for (const NodePtr& k : kids)
        n->height = std::max(n->height, k->height);
    if (++n->height > kMaxNesting)
        tooDeep();
    n->kids = std::move(kids);
    return n;
}

// These operators already give a truth value. operand leaves them as they are and turns any other
// node into an equality with the field.
bool isPredicate(const Node& n)
{
    switch (n.op) {
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Not:
    case Op::IsNull:
    case Op::IsNotNull:
    case Op::Between:
    case Op::NotBetween:
    case Op::In:
    case Op::NotIn:
    case Op::Like:
    case Op::NotLike: return true;
    default: return false;
    }
}

// Lower-case names that parsePrimary matches without regard to case. The node keeps the name from
// this list, which is the form call compares.
const char* const kFunctions[] = {"date",  "now", "time", "len",   "trim", "ltrim",  "rtrim", "ucase", "lcase", "left",
                                  "right", "mid", "year", "month", "day",  "isnull", "nz",    "int",   "abs"};

// A recursive-descent parser that goes from the loosest to the tightest binding: Or/Xor, And, Not,
// comparisons, &, + -, Mod, \, * /, signs, ^, and then literals, names, calls and parentheses.
class Parser {
public:
    Parser(std::vector<Token> tokens, Expression::Mode mode) : t_(std::move(tokens)), mode_(mode) {}

    NodePtr parseAll()
    {
        NodePtr n = parseOr();
        // The whole text must be consumed, so "1 2" is refused at the second number.
        if (peek().kind != Tok::End)
            throw ExprError("unexpected '" + describeToken(peek()) + "'");
        return n;
    }

private:
    // Reading past the end keeps returning the final End token.
    const Token& peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
    bool isWord(const Token& t, const char* w) const { return t.kind == Tok::Ident && equalsIgnoreCase(t.text, w); }
    bool isSym(const Token& t, const char* s) const { return t.kind == Tok::Sym && t.text == s; }
    bool acceptWord(const char* w)
    {
        if (!isWord(peek(), w))
            return false;
        ++pos_;
        return true;
    }
    bool acceptSym(const char* s)
    {
        if (!isSym(peek(), s))
            return false;
        ++pos_;
        return true;
    }
    void expectSym(const char* s)
    {
        if (!acceptSym(s))
            throw ExprError(std::string("missing '") + s + "' before '" + describeToken(peek()) + "'");
    }
    static std::string describeToken(const Token& t)
    {
        if (t.kind == Tok::End)
            return "end of text";
        if (t.kind == Tok::Bracket)
            return "[" + t.text + "]";
        if (t.kind == Tok::Ident || t.kind == Tok::Sym)
            return t.text;
        return toUtf8(toText(t.value));
    }

    // The field is implied only at the top level. Inside parentheses, function arguments and In
    // lists, "(>0)" is refused as missing a value.
    bool fieldRule() const { return mode_ == Expression::Mode::FieldRule && depth_ == 0; }

    // A logical operand of a field's rule that is a plain value means "the field equals it".
    NodePtr operand(NodePtr n)
    {
        if (fieldRule() && !isPredicate(*n))
            return make(Op::Eq, {make(Op::Self), n});
        return n;
    }

    // An expression one level down: in parentheses, a function's argument, an item of an In list.
    // The parser recurses only through here, so counting here bounds its stack.
    NodePtr nested()
    {
        if (nesting_ >= kMaxNesting)
            tooDeep();
        ++nesting_;
        NodePtr n = parseOr();
        --nesting_;
        return n;
    }

    NodePtr parseOr()
    {
        // Or and Xor share one level and group from the left: a Or b Xor c is (a Or b) Xor c.
        NodePtr left = parseAnd();
        for (;;) {
            if (acceptWord("or"))
                left = make(Op::Or, {left, parseAnd()});
            else if (acceptWord("xor"))
                left = make(Op::Xor, {left, parseAnd()});
            else
                return left;
        }
    }
    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (acceptWord("and"))
            left = make(Op::And, {left, parseNot()});
        return left;
    }
    // A run of Not is read in a loop: Not Not Not x is Not x, Not Not x is x as a truth value.
    NodePtr parseNot()
    {
        int nots = 0;
        while (acceptWord("not"))
            ++nots;
        NodePtr n = operand(parseCompare());
        // An odd run leaves one Not and an even run leaves two, so Not Not 5 still becomes a truth
        // value. Not binds looser than comparisons: Not a = b is Not (a = b).
        for (int i = 0; i < (nots == 0 ? 0 : 2 - nots % 2); ++i)
            n = make(Op::Not, {n});
        return n;
    }

    bool startsComparison() const
    {
        const Token& t = peek();
        if (t.kind == Tok::Sym)
            return t.text == "=" || t.text == "<>" || t.text == "<" || t.text == ">" || t.text == "<=" ||
                   t.text == ">=";
        if (isWord(t, "like") || isWord(t, "between") || isWord(t, "in") || isWord(t, "is"))
            return true;
        // A bare Not is not a comparison, and Not only starts one when Like, Between or In comes
        // next.
        return isWord(t, "not") && (isWord(peek(1), "like") || isWord(peek(1), "between") || isWord(peek(1), "in"));
    }

    NodePtr parseCompare()
    {
        NodePtr left;
        // With the left side missing in a field rule, the field becomes the left side, as in
        // "Between 1 And 9".
        if (fieldRule() && startsComparison())
            left = make(Op::Self);
        else
            left = parseConcat();
        for (;;) {
            const Token& t = peek();
            if (t.kind == Tok::Sym) {
                static const std::pair<const char*, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                                 {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
                bool found = false;
                for (const auto& [s, op] : ops)
                    if (t.text == s) {
                        ++pos_;
                        // Comparisons chain from the left: a = b = c compares (a = b) with c.
                        left = make(op, {left, parseConcat()});
                        found = true;
                        break;
                    }
                if (found)
                    continue;
                return left;
            }
            bool negate = false;
            if (isWord(t, "not") && (isWord(peek(1), "like") || isWord(peek(1), "between") || isWord(peek(1), "in"))) {
                ++pos_;
                negate = true;
            }
            if (acceptWord("like")) {
                left = make(negate ? Op::NotLike : Op::Like, {left, parseConcat()});
            } else if (acceptWord("between")) {
                // The bounds are read at the & level, so the And here belongs to Between and
                // parseAnd never sees it.
                NodePtr lo = parseConcat();
                if (!acceptWord("and"))
                    throw ExprError("Between without And");
                left = make(negate ? Op::NotBetween : Op::Between, {left, lo, parseConcat()});
            } else if (acceptWord("in")) {
                expectSym("(");
                std::vector<NodePtr> kids{left};
                // Raising depth_ keeps the In items from implying the field.
                ++depth_;
                do
                    kids.push_back(nested());
                while (acceptSym(","));
                --depth_;
                expectSym(")");
                left = make(negate ? Op::NotIn : Op::In, std::move(kids));
            } else if (acceptWord("is")) {
                const bool isNot = acceptWord("not");
                if (!acceptWord("null"))
                    throw ExprError("Is without Null");
                left = make(isNot ? Op::IsNotNull : Op::IsNull, {left});
            } else {
                return left;
            }
        }
    }

    NodePtr parseConcat()
    {
        NodePtr left = parseAdd();
        // & binds looser than +: "a" & 1 + 2 gives "a3".
        while (acceptSym("&"))
            left = make(Op::Concat, {left, parseAdd()});
        return left;
    }
    NodePtr parseAdd()
    {
        NodePtr left = parseMod();
        for (;;) {
            if (acceptSym("+"))
                left = make(Op::Add, {left, parseMod()});
            else if (acceptSym("-"))
                left = make(Op::Sub, {left, parseMod()});
            else
                return left;
        }
    }
    NodePtr parseMod()
    {
        NodePtr left = parseIntDiv();
        while (acceptWord("mod"))
            left = make(Op::Mod, {left, parseIntDiv()});
        return left;
    }
    NodePtr parseIntDiv()
    {
        NodePtr left = parseMul();
        while (acceptSym("\\"))
            left = make(Op::IntDiv, {left, parseMul()});
        return left;
    }
    NodePtr parseMul()
    {
        NodePtr left = parseUnary();
        for (;;) {
            if (acceptSym("*"))
                left = make(Op::Mul, {left, parseUnary()});
            else if (acceptSym("/"))
                left = make(Op::Div, {left, parseUnary()});
            else
                return left;
        }
    }
    // Signs are read in a loop: - - - x is -x, - - x is x as a number.
    NodePtr parseUnary()
    {
        int minus = 0;
        for (;;) {
            if (acceptSym("-"))
                ++minus;
            else if (!acceptSym("+"))
                break;
        }
        NodePtr n = parsePow();
        // Signs bind looser than ^, so -2^2 is -(2^2) = -4. An odd run of minus signs leaves one
        // Neg and an even run leaves two.
        for (int i = 0; i < (minus == 0 ? 0 : 2 - minus % 2); ++i)
            n = make(Op::Neg, {n});
        return n;
    }
    NodePtr parsePow()
    {
        // ^ groups from the left: 2^3^2 is (2^3)^2 = 64.
        NodePtr left = parsePrimary();
        while (acceptSym("^")) {
            // A single minus may follow ^, as in 2^-1 = 0.5. A second minus reaches parsePrimary
            // and is refused.
            NodePtr right = acceptSym("-") ? make(Op::Neg, {parsePrimary()}) : parsePrimary();
            left = make(Op::Pow, {left, right});
        }
        return left;
    }

    NodePtr field(const std::string& name)
    {
        // A default value is computed without a row, so it cannot name a field.
        if (mode_ == Expression::Mode::Default)
            throw ExprError("a default value cannot use the field '" + name + "'");
        auto n = std::make_shared<Node>();
        n->op = Op::Field;
        n->name = name;
        return n;
    }

    NodePtr parsePrimary()
    {
        const Token& t = peek(); // the tokens stay put while parsing
        switch (t.kind) {
        case Tok::Num:
        case Tok::Str:
        case Tok::Date: {
            ++pos_;
            auto n = std::make_shared<Node>();
            n->lit = t.value;
            return n;
        }
        case Tok::Bracket: ++pos_; return field(t.text);
        case Tok::Sym:
            if (acceptSym("(")) {
                ++depth_;
                NodePtr inner = nested();
                --depth_;
                expectSym(")");
                return inner;
            }
            throw ExprError("missing a value before '" + describeToken(t) + "'");
        case Tok::End: throw ExprError("incomplete expression");
        case Tok::Ident: break;
        }
        ++pos_;
        auto lit = [](Val v) {
            auto n = std::make_shared<Node>();
            n->lit = std::move(v);
            return n;
        };
        for (const char* w : {"true", "yes", "on"})
            if (equalsIgnoreCase(t.text, w))
                return lit(Val::boolean(true));
        for (const char* w : {"false", "no", "off"})
            if (equalsIgnoreCase(t.text, w))
                return lit(Val::boolean(false));
        if (equalsIgnoreCase(t.text, "null"))
            return lit(Val::null());
        // A name without "(" is a field, so a bare Date means the field named Date and not the
        // function.
        if (!isSym(peek(), "("))
            return field(t.text);
        std::string fn;
        for (const char* f : kFunctions)
            if (equalsIgnoreCase(t.text, f))
                fn = f;
        if (fn.empty())
            throw ExprError("unsupported function '" + t.text + "'");
        ++pos_;
        auto n = std::make_shared<Node>();
        n->op = Op::Call;
        n->name = fn;
        ++depth_;
        if (!isSym(peek(), ")")) {
            do
                n->kids.push_back(nested());
            while (acceptSym(","));
        }
        --depth_;
        expectSym(")");
        // The call node is filled in piece by piece rather than through make, so its height is
        // worked out here.
        for (const NodePtr& k : n->kids)
            n->height = std::max(n->height, k->height);
        if (++n->height > kMaxNesting)
            tooDeep();
        // Date, Now and Time take none. Left and Right take two, Mid takes two or three, Nz one or
        // two, and every other function exactly one.
        std::size_t lo = 1, hi = 1;
        if (fn == "date" || fn == "now" || fn == "time")
            lo = hi = 0;
        else if (fn == "left" || fn == "right")
            lo = hi = 2;
        else if (fn == "mid")
            lo = 2, hi = 3;
        else if (fn == "nz")
            hi = 2;
        if (n->kids.size() < lo || n->kids.size() > hi)
            throw ExprError("wrong number of arguments for the function '" + t.text + "'");
        return n;
    }

    std::vector<Token> t_;
    std::size_t pos_ = 0;
    Expression::Mode mode_;
    // The number of parentheses, argument lists and In lists currently open. The field is implied
    // only at 0.
    int depth_ = 0;
    // The recursion depth through nested, which is checked against kMaxNesting to bound the
    // parser's stack.
    int nesting_ = 0;
};

} // namespace

Expression Expression::parse(std::string_view text, Mode mode)
{
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Only a DefaultValue may start with "=", so "=Date()" reads as Date(). Empty text reaches End
    // and is refused as incomplete.
    if (mode == Mode::Default && !s.empty() && s.front() == '=')
        s.remove_prefix(1);
    Parser p(lex(s), mode);
    Expression e;
    e.root_ = p.parseAll();
    return e;
}

} // namespace jet::expr
