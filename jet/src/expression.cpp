/*
 * Reads Jet-style expression text into an immutable tree and evaluates it against a row with
 * three-valued logic. lex turns the text into tokens ending in an End token. Parser is a
 * recursive-descent reader that builds shared const Nodes through make, which tracks each node's
 * height so that evaluation depth stays bounded. eval walks the tree with Val as the tagged value
 * type; nulls propagate, and And, Or and In follow the unknown-aware rules. fromValue, toText and
 * toColumnValue convert between stored column values and Val, with dates counted in days from
 * 1899-12-30. The mode chosen at parse time decides whether field names are allowed and whether a
 * bare comparison refers to the rule's own field.
 */
#include "expression.h"

#include "write_tables.h"

#include <jet/collation.h>
#include <jet/unicode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace jet::expr {

Val Val::boolean(bool v)
{
    Val r;
    r.kind = Kind::Bool;
    r.b = v;
    return r;
}
Val Val::integer(std::int64_t v)
{
    Val r;
    r.kind = Kind::Int;
    r.i = v;
    return r;
}
Val Val::real(double v)
{
    // Jet stops at an overflow; an infinity or a NaN must not pass a rule as a number.
    if (!std::isfinite(v))
        throw ExprError("overflow");
    Val r;
    r.kind = Kind::Double;
    r.d = v;
    return r;
}
// Like real, it refuses a non-finite day count, so date arithmetic that overflows ends the
// evaluation with an error.
Val Val::date(double days)
{
    if (!std::isfinite(days))
        throw ExprError("overflow");
    Val r;
    r.kind = Kind::Date;
    r.d = days;
    return r;
}
Val Val::text(std::u16string v)
{
    Val r;
    r.kind = Kind::Text;
    r.s = std::move(v);
    return r;
}

// Self reads the field a rule belongs to, while Field reads a column by name. Between keeps its
// kids as value, low, high. In and NotIn keep the value first, followed by the list items.
enum class Op : std::uint8_t {
    Lit,
    Field,
    Self,
    Neg,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    Xor,
    IsNull,
    IsNotNull,
    Between,
    NotBetween,
    In,
    NotIn,
    Like,
    NotLike,
    Call,
};

// lit is read only for Lit nodes. Nodes are shared as const after parsing, so one tree can be
// evaluated repeatedly without change.
struct Node {
    Op op = Op::Lit;
    Val lit;
    std::string name; // field (as written) or function (lower case)
    std::vector<std::shared_ptr<const Node>> kids;
    int height = 0; // operators below and including this one: bounds the evaluator's recursion
};

namespace {

using NodePtr = std::shared_ptr<const Node>;

// ---- dates -------------------------------------------------------------------------------

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts days from 1970-01-01, which gives 0, in the proleptic Gregorian calendar. It treats
    // March as the first month, so a leap day falls at the end of the counted year. For
    // 1970-01-01, y becomes 1969 and era 4, so doe is 135080 and the result is 584388 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// The inverse of daysFromCivil. It shifts to a March-based era, finds the year of era and day of
// year, then maps the March-based month back to January-based.
void civilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = std::int64_t(yoe) + era * 400 + (*m <= 2);
}

// Jet's day zero. Subtracting it from a daysFromCivil count gives a Jet day number, and adding it
// back reverses that.
const std::int64_t kEpoch = daysFromCivil(1899, 12, 30);

// Only years 100 to 9999 are accepted. Days are checked against the month's length, with February
// getting 29 in leap years.
bool validDate(std::int64_t y, unsigned m, unsigned d)
{
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const unsigned len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= len[m - 1] + (m == 2 && leap ? 1u : 0u);
}

// Jet keeps days before 1899-12-30 negative with the time of day still added forward.
double makeDate(std::int64_t dayNumber, double time)
{
    return dayNumber < 0 ? double(dayNumber) - time : double(dayNumber) + time;
}

// The inverse of makeDate. For -1.25, trunc gives day -1 and the absolute remainder gives time
// 0.25.
void splitDate(double days, std::int64_t* day, double* time)
{
    const double whole = std::trunc(days);
    *day = std::int64_t(whole);
    *time = std::fabs(days - whole);
}

// Accepts h:m or h:m:s, then an optional AM or PM, with spaces removed and case ignored. With
// AM/PM the hour must be 1 to 12: 12 AM becomes 0 and 1 to 11 PM gain 12. The result is a fraction
// of a day, e.g. "6:30 PM" gives (18*3600 + 30*60)/86400 = 0.770833.
std::optional<double> parseTimePart(std::string_view s)
{
    int h = 0, mi = 0, se = 0, n = 0;
    char ampm[3] = {0, 0, 0};
    int used = 0;
    const std::string t(s);
    // If the seconds field is absent, used stays unset and a second scan finds where the h:m part
    // ends.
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
    // The date part must be exactly three numbers joined by one repeated separator ('/', '-' or
    // '.'). used must reach the end, so trailing text is refused.
    if (std::sscanf(datePart.c_str(), "%ld%c%ld%c%ld%n", &a, &s1, &b, &s2, &c, &used) != 5 ||
        std::size_t(used) != datePart.size() || s1 != s2 || (s1 != '/' && s1 != '-' && s1 != '.'))
        return std::nullopt;
    std::int64_t y;
    long m, d;
    // If the first separator sits at index 3 or later, the first number has at least three
    // characters and is read as a leading year. Otherwise the order is month, day, year.
    if (datePart.find_first_of("/-.") >= 3) { // yyyy-mm-dd
        y = a;
        m = b;
        d = c;
    } else {
        y = c;
        m = a;
        d = b;
        const std::size_t yearDigits = datePart.size() - datePart.find_last_of("/-.") - 1;
        // A two-digit year below 30 gets 2000 added and any other gets 1900, so 29 becomes 2029
        // and 30 becomes 1930.
        if (yearDigits <= 2)
            y += y < 30 ? 2000 : 1900;
        // A first number above 12 paired with a second of 12 or less is read day-first, by
        // swapping.
        if (m > 12 && d <= 12)
            std::swap(m, d);
    }
    if (m < 1 || d < 1 || !validDate(y, unsigned(m), unsigned(d)))
        return std::nullopt;
    return makeDate(daysFromCivil(y, unsigned(m), unsigned(d)) - kEpoch, time);
}

std::string twoDigits(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", v);
    return buf;
}

// ---- conversions -------------------------------------------------------------------------

std::string describe(const std::u16string& s) { return toUtf8(s); }

// Trims spaces, accepts only digits, signs, points and exponent letters, and needs strtod to
// consume everything into a finite value. A single comma with no point counts as the decimal
// point, so "3,5" gives 3.5. "1,2,3" is refused because commas are not in the accepted set.
std::optional<double> textNumber(const std::u16string& s)
{
    std::string t = toUtf8(s);
    while (!t.empty() && t.front() == ' ')
        t.erase(t.begin());
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    if (t.empty())
        return std::nullopt;
    // The decimal separator of an Italian system is the comma; a point is taken too.
    if (std::count(t.begin(), t.end(), ',') == 1 && t.find('.') == std::string::npos)
        std::replace(t.begin(), t.end(), ',', '.');
    if (t.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(d))
        return std::nullopt;
    return d;
}

[[noreturn]] void mismatch() { throw ExprError("data type mismatch in the expression"); }

// True becomes -1 and false becomes 0. Text must read as a number. Text that does not, and Null,
// raise a data type mismatch.
double asDouble(const Val& v)
{
    switch (v.kind) {
    case Val::Kind::Bool: return v.b ? -1.0 : 0.0;
    case Val::Kind::Int: return double(v.i);
    case Val::Kind::Double:
    case Val::Kind::Date: return v.d;
    case Val::Kind::Text:
        if (const auto d = textNumber(v.s))
            return *d;
        mismatch();
    case Val::Kind::Null: break;
    }
    mismatch();
}

// Whole-number view when the value is one (booleans as -1 / 0).
std::optional<std::int64_t> asInteger(const Val& v)
{
    if (v.kind == Val::Kind::Int)
        return v.i;
    if (v.kind == Val::Kind::Bool)
        return v.b ? -1 : 0;
    return std::nullopt;
}

// An empty optional means unknown and comes only from Null. Text first matches the listed words
// after case folding. Any other text must be numeric, where non-zero is true; non-numeric text
// raises a mismatch through asDouble.
std::optional<bool> truth(const Val& v)
{
    switch (v.kind) {
    case Val::Kind::Null: return std::nullopt;
    case Val::Kind::Bool: return v.b;
    case Val::Kind::Text: {
        const std::u16string f = foldCase(v.s);
        if (f == u"true" || f == u"yes" || f == u"vero" || f == u"sì" || f == u"on")
            return true;
        if (f == u"false" || f == u"no" || f == u"falso" || f == u"off")
            return false;
        return asDouble(v) != 0;
    }
    default: return asDouble(v) != 0;
    }
}

Val fromTruth(std::optional<bool> t) { return t ? Val::boolean(*t) : Val::null(); }

// Under the default rounding mode nearbyint rounds halves to even, so 2.5 gives 2 and 3.5 gives 4.
// Values beyond about 9.2e18 are refused before the conversion to int64.
std::int64_t roundEven(double d)
{
    const double r = std::nearbyint(d);
    if (!std::isfinite(r) || std::fabs(r) > 9.2e18)
        throw ExprError("number out of range");
    return std::int64_t(r);
}

// <0, 0, >0; nothing when either side is null.
std::optional<int> compareVals(const Val& a, const Val& b)
{
    if (a.isNull() || b.isNull())
        return std::nullopt;
    if (a.kind == Val::Kind::Text && b.kind == Val::Kind::Text) {
        try {
            return collation::compare(a.s, b.s);
        } catch (const collation::CollationError&) {
            const std::u16string fa = foldCase(a.s), fb = foldCase(b.s);
            return fa < fb ? -1 : fa > fb ? 1 : 0;
        }
    }
    double x, y;
    if (a.kind == Val::Kind::Date && b.kind == Val::Kind::Text) {
        const auto d = parseDateLiteral(toUtf8(b.s));
        if (!d)
            mismatch();
        x = a.d;
        y = *d;
    } else if (a.kind == Val::Kind::Text && b.kind == Val::Kind::Date) {
        const auto r = compareVals(b, a);
        return r ? std::optional<int>(-*r) : std::nullopt;
    } else {
        x = asDouble(a);
        y = asDouble(b);
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

// Like with Jet's wildcards: * any run, ? one character, # one digit, [set], [!set], a-z ranges.
bool likeMatch(std::u16string_view s, std::u16string_view p)
{
    std::size_t si = 0, pi = 0;
    std::size_t starP = std::u16string_view::npos, starS = 0;
    while (si < s.size()) {
        bool advanced = false;
        if (pi < p.size()) {
            const char16_t pc = p[pi];
            if (pc == u'*') {
                starP = pi++;
                starS = si;
                continue;
            }
            if (pc == u'?') {
                ++pi;
                ++si;
                advanced = true;
            } else if (pc == u'#') {
                if (s[si] >= u'0' && s[si] <= u'9') {
                    ++pi;
                    ++si;
                    advanced = true;
                }
            } else if (pc == u'[') {
                const std::size_t close = p.find(u']', pi + 1);
                if (close == std::u16string_view::npos)
                    throw ExprError("Like pattern with '[' and no ']'");
                std::u16string_view set = p.substr(pi + 1, close - pi - 1);
                bool negate = false;
                if (!set.empty() && set[0] == u'!') {
                    negate = true;
                    set.remove_prefix(1);
                }
                bool in = false;
                for (std::size_t k = 0; k < set.size(); ++k) {
                    // A range needs a character on both sides of '-'. "a-z" is a range, while a
                    // trailing "a-" matches 'a' and '-' literally.
                    if (k + 2 < set.size() && set[k + 1] == u'-') {
                        in = in || (s[si] >= set[k] && s[si] <= set[k + 2]);
                        k += 2;
                    } else {
                        in = in || s[si] == set[k];
                    }
                }
                if (in != negate) {
                    pi = close + 1;
                    ++si;
                    advanced = true;
                }
            } else if (pc == s[si]) {
                ++pi;
                ++si;
                advanced = true;
            }
        }
        if (advanced)
            continue;
        if (starP == std::u16string_view::npos)
            return false;
        pi = starP + 1;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

// Shifts ASCII a-z and Latin-1 0xE0 to 0xFE down by 0x20, skipping 0xF7. Other characters, 0xFF
// among them, are left as they are.
std::u16string upper(std::u16string s)
{
    for (auto& c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = char16_t(c - 0x20);
    }
    return s;
}

// Only spaces are removed, not tabs. Text made of spaces alone becomes empty on either side.
std::u16string trimmed(std::u16string s, bool left, bool right)
{
    if (left)
        s.erase(0, std::min(s.size(), s.find_first_not_of(u' ')));
    if (right) {
        const std::size_t last = s.find_last_not_of(u' ');
        s.erase(last == std::u16string::npos ? 0 : last + 1);
    }
    return s;
}

// ---- lexer -------------------------------------------------------------------------------

enum class Tok : std::uint8_t { Num, Str, Date, Bracket, Ident, Sym, End };

struct Token {
    Tok kind = Tok::End;
    std::string text; // symbol, identifier, bracketed name (UTF-8)
    Val value;        // literals
};

// Whitespace separates tokens and is dropped. The final End token lets the parser peek past the
// last real token without bounds checks. Identifier characters include every byte of 0x80 or
// above, so UTF-8 letters stay within one name.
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
            // The exponent is taken only when digits follow 'e', with an optional sign in between.
            // In "2e" the 'e' is left to start an identifier.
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
            // A literal with no point or exponent becomes an Int only up to the int32 maximum.
            // "2147483648" and "5." both become reals.
            if (!real && d <= double(std::numeric_limits<std::int32_t>::max()))
                t.value = Val::integer(std::stoll(num));
            else
                t.value = Val::real(d);
            i = j;
        } else if (c == '"' || c == '\'') {
            std::string text;
            std::size_t j = i + 1;
            // A doubled quote of the opening kind stands for one quote character. The other kind
            // of quote is plain text, so 'it''s' and "say 'hi'" both read as written.
            for (;;) {
                if (j >= s.size())
                    throw ExprError("unclosed quoted text");
                if (s[j] == c) {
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
            // Two-character operators are tried first so that "<=" is not read as "<" followed by
            // "=".
            static const char* const two[] = {"<>", "<=", ">="};
            t.kind = Tok::Sym;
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

// A node's height is one more than its tallest kid's, and a leaf built here has height 1.
// Exceeding kMaxNesting throws, which bounds eval's recursion on any tree that is accepted.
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

// Operators whose result is already a truth value. operand uses this to decide which field-rule
// operands need an implicit comparison with the field.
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

// Names are stored lower case. Source names match them regardless of case, and Node::name keeps
// the stored form.
const char* const kFunctions[] = {"date",  "now", "time", "len",   "trim", "ltrim",  "rtrim", "ucase", "lcase", "left",
                                  "right", "mid", "year", "month", "day",  "isnull", "nz",    "int",   "abs"};

// Precedence from loosest to tightest is Or/Xor, And, Not, comparisons, &, + and -, Mod, \, * and
// /, unary signs, ^. All binary levels associate to the left. depth_ counts the enclosing
// parentheses, argument lists and In lists, so field-rule shorthand applies only at the top.
// nesting_ bounds the recursion depth.
class Parser {
public:
    Parser(std::vector<Token> tokens, Expression::Mode mode) : t_(std::move(tokens)), mode_(mode) {}

    NodePtr parseAll()
    {
        NodePtr n = parseOr();
        if (peek().kind != Tok::End)
            throw ExprError("unexpected '" + describeToken(peek()) + "'");
        return n;
    }

private:
    // Positions past the end resolve to the last token, which is End.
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
        // An odd run keeps one Not, and an even run above zero keeps two, so the result is still
        // forced to a truth value. Three Nots give 2 - 1 = 1, and two give 2 - 0 = 2.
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
        return isWord(t, "not") && (isWord(peek(1), "like") || isWord(peek(1), "between") || isWord(peek(1), "in"));
    }

    NodePtr parseCompare()
    {
        NodePtr left;
        // In a field rule, text that opens with a comparison such as "> 5" or "Between 1 And 9"
        // gets Self as its left side.
        if (fieldRule() && startsComparison())
            left = make(Op::Self);
        else
            left = parseConcat();
        // Comparisons chain to the left, so a = b = c compares the result of a = b with c.
        for (;;) {
            const Token& t = peek();
            if (t.kind == Tok::Sym) {
                static const std::pair<const char*, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                                 {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
                bool found = false;
                for (const auto& [s, op] : ops)
                    if (t.text == s) {
                        ++pos_;
                        left = make(op, {left, parseConcat()});
                        found = true;
                        break;
                    }
                if (found)
                    continue;
                return left;
            }
            bool negate = false;
            // "Not" here is consumed only when Like, Between or In follows. Otherwise it is left
            // for parseNot.
            if (isWord(t, "not") && (isWord(peek(1), "like") || isWord(peek(1), "between") || isWord(peek(1), "in"))) {
                ++pos_;
                negate = true;
            }
            if (acceptWord("like")) {
                left = make(negate ? Op::NotLike : Op::Like, {left, parseConcat()});
            } else if (acceptWord("between")) {
                NodePtr lo = parseConcat();
                if (!acceptWord("and"))
                    throw ExprError("Between without And");
                left = make(negate ? Op::NotBetween : Op::Between, {left, lo, parseConcat()});
            } else if (acceptWord("in")) {
                // depth_ is raised so that an In item is a plain value and never gets the
                // field-rule shorthand.
                expectSym("(");
                std::vector<NodePtr> kids{left};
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
        // The same odd/even rule as parseNot. Because signs are read above ^, -2^2 is -(2^2),
        // which is -4.
        for (int i = 0; i < (minus == 0 ? 0 : 2 - minus % 2); ++i)
            n = make(Op::Neg, {n});
        return n;
    }
    NodePtr parsePow()
    {
        NodePtr left = parsePrimary();
        while (acceptSym("^")) {
            // A minus right after ^ applies only to the next primary, so 2^-3 parses. ^ associates
            // left, so 2^3^2 is (2^3)^2.
            NodePtr right = acceptSym("-") ? make(Op::Neg, {parsePrimary()}) : parsePrimary();
            left = make(Op::Pow, {left, right});
        }
        return left;
    }

    // Default-mode expressions cannot name fields. Any bracketed name, or bare identifier not
    // followed by '(', is refused there.
    NodePtr field(const std::string& name)
    {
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
        // The keyword literals and Null match regardless of case. Any other identifier not
        // followed by '(' is a field name.
        for (const char* w : {"true", "yes", "on"})
            if (equalsIgnoreCase(t.text, w))
                return lit(Val::boolean(true));
        for (const char* w : {"false", "no", "off"})
            if (equalsIgnoreCase(t.text, w))
                return lit(Val::boolean(false));
        if (equalsIgnoreCase(t.text, "null"))
            return lit(Val::null());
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
        // Call nodes are built without make, so their height and nesting check are done here.
        for (const NodePtr& k : n->kids)
            n->height = std::max(n->height, k->height);
        if (++n->height > kMaxNesting)
            tooDeep();
        // Arity defaults to exactly one argument. Date, Now and Time take none, Left and Right
        // take two, Mid takes two or three, and Nz takes one or two.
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
    int depth_ = 0;
    int nesting_ = 0;
};

// ---- evaluation --------------------------------------------------------------------------

Val arithmetic(Op op, const Val& a, const Val& b)
{
    if (a.isNull() || b.isNull())
        return Val::null();
    if (op == Op::Add && a.kind == Val::Kind::Text && b.kind == Val::Kind::Text)
        return Val::text(a.s + b.s);
    const bool dateA = a.kind == Val::Kind::Date, dateB = b.kind == Val::Kind::Date;
    const auto ia = asInteger(a), ib = asInteger(b);
    switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul: {
        if (ia && ib) {
            std::int64_t r;
            const bool overflow = op == Op::Add   ? __builtin_add_overflow(*ia, *ib, &r)
                                  : op == Op::Sub ? __builtin_sub_overflow(*ia, *ib, &r)
                                                  : __builtin_mul_overflow(*ia, *ib, &r);
            if (!overflow)
                return Val::integer(r);
        }
        const double x = asDouble(a), y = asDouble(b);
        const double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        if (op == Op::Add && (dateA || dateB))
            return Val::date(r);
        if (op == Op::Sub && dateA && !dateB)
            return Val::date(r);
        return Val::real(r);
    }
    case Op::Div: {
        const double y = asDouble(b);
        if (y == 0)
            throw ExprError("division by zero");
        return Val::real(asDouble(a) / y);
    }
    case Op::IntDiv:
    case Op::Mod: {
        const std::int64_t x = roundEven(asDouble(a)), y = roundEven(asDouble(b));
        if (y == 0)
            throw ExprError("division by zero");
        return Val::integer(op == Op::IntDiv ? x / y : x % y);
    }
    case Op::Pow: return Val::real(std::pow(asDouble(a), asDouble(b)));
    default: break;
    }
    throw ExprError("unsupported operation");
}

// Date, Now and Time ignore their arguments. Date is today's whole day and Time is the fraction of
// the day. IsNull and Nz handle Null themselves. Every other function returns Null when any
// argument is Null. Len counts UTF-16 units of the text form.
Val call(const std::string& fn, const std::vector<Val>& args)
{
    if (fn == "date" || fn == "now" || fn == "time") {
        const double now = wr::currentDate();
        if (fn == "now")
            return Val::date(now);
        const double day = std::floor(now);
        return Val::date(fn == "date" ? day : now - day);
    }
    if (fn == "isnull")
        return Val::boolean(args[0].isNull());
    if (fn == "nz")
        return args[0].isNull() ? (args.size() > 1 ? args[1] : Val::integer(0)) : args[0];
    for (const Val& a : args)
        if (a.isNull())
            return Val::null();
    const Val& a = args[0];
    if (fn == "len")
        return Val::integer(std::int64_t(toText(a).size()));
    if (fn == "trim" || fn == "ltrim" || fn == "rtrim")
        return Val::text(trimmed(toText(a), fn != "rtrim", fn != "ltrim"));
    if (fn == "ucase")
        return Val::text(upper(toText(a)));
    if (fn == "lcase")
        return Val::text(foldCase(toText(a)));
    if (fn == "left" || fn == "right" || fn == "mid") {
        const std::u16string s = toText(a);
        const std::int64_t n = roundEven(asDouble(args[1]));
        if (n < 0 || (fn == "mid" && n < 1))
            throw ExprError("invalid argument for the function " + fn);
        // The count is clamped to the text length, so Right("abc", 5) returns "abc". Mid's start
        // is 1-based: Mid("abcdef", 2, 3) starts at index 1 and gives "bcd".
        const auto count = std::size_t(std::min<std::int64_t>(n, std::int64_t(s.size())));
        if (fn == "left")
            return Val::text(s.substr(0, count));
        if (fn == "right")
            return Val::text(s.substr(s.size() - count));
        // The length is checked whatever the start: Mid("abc", 9, -1) is refused as Mid("abc", 2, -1).
        std::size_t len = std::u16string::npos;
        if (args.size() > 2) {
            const std::int64_t l = roundEven(asDouble(args[2]));
            if (l < 0)
                throw ExprError("invalid argument for the function mid");
            len = std::size_t(l);
        }
        const std::size_t start = std::size_t(n - 1);
        if (start >= s.size())
            return Val::text(u"");
        return Val::text(s.substr(start, len));
    }
    // Text is read as a date literal, and anything else as a day count. splitDate drops the time,
    // so Day(0) is 30, Month(0) is 12 and Year(0) is 1899.
    if (fn == "year" || fn == "month" || fn == "day") {
        double days = 0;
        if (a.kind == Val::Kind::Text) {
            const auto d = parseDateLiteral(toUtf8(a.s));
            if (!d)
                mismatch();
            days = *d;
        } else {
            days = asDouble(a);
        }
        std::int64_t day, y;
        double time;
        unsigned m, d;
        splitDate(days, &day, &time);
        civilFromDays(day + kEpoch, &y, &m, &d);
        return Val::integer(fn == "year" ? y : fn == "month" ? std::int64_t(m) : std::int64_t(d));
    }
    // Whole numbers go through unchanged, except the int64 minimum, which has no positive
    // counterpart. Other values use floor, so Int(-2.5) is -3.
    if (fn == "int" || fn == "abs") {
        if (const auto i = asInteger(a); i && *i != std::numeric_limits<std::int64_t>::min())
            return Val::integer(fn == "abs" ? (*i < 0 ? -*i : *i) : *i);
        const double d = asDouble(a);
        return Val::real(fn == "abs" ? std::fabs(d) : std::floor(d));
    }
    throw ExprError("unsupported function '" + fn + "'");
}

// self is the rule field's column index, or negative when there is none. Field names are resolved
// through row.def on every evaluation. Both sides of And, Or and Xor are always evaluated, so an
// error on either side still throws.
Val eval(const Node& n, const Row& row, int self)
{
    auto kid = [&](std::size_t i) { return eval(*n.kids[i], row, self); };
    switch (n.op) {
    case Op::Lit: return n.lit;
    case Op::Self:
        if (self < 0 || !row.values)
            throw ExprError("the rule does not belong to a field");
        return fromValue((*row.values)[std::size_t(self)]);
    case Op::Field: {
        const int i = row.def ? row.def->columnIndex(n.name) : -1;
        if (i < 0 || !row.values)
            throw ExprError("no field '" + n.name + "'");
        return fromValue((*row.values)[std::size_t(i)]);
    }
    case Op::Neg: {
        const Val v = kid(0);
        if (v.isNull())
            return v;
        if (const auto i = asInteger(v); i && *i != std::numeric_limits<std::int64_t>::min())
            return Val::integer(-*i);
        return v.kind == Val::Kind::Date ? Val::date(-v.d) : Val::real(-asDouble(v));
    }
    case Op::Not: {
        const auto t = truth(kid(0));
        return fromTruth(t ? std::optional<bool>(!*t) : std::nullopt);
    }
    case Op::And: {
        const auto a = truth(kid(0)), b = truth(kid(1));
        // False wins over unknown: Null And False is False, while Null And True is Null. Or
        // mirrors this with True.
        if ((a && !*a) || (b && !*b))
            return Val::boolean(false);
        return a && b ? Val::boolean(true) : Val::null();
    }
    case Op::Or: {
        const auto a = truth(kid(0)), b = truth(kid(1));
        if ((a && *a) || (b && *b))
            return Val::boolean(true);
        return a && b ? Val::boolean(false) : Val::null();
    }
    case Op::Xor: {
        const auto a = truth(kid(0)), b = truth(kid(1));
        return a && b ? Val::boolean(*a != *b) : Val::null();
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::IntDiv:
    case Op::Mod:
    case Op::Pow: return arithmetic(n.op, kid(0), kid(1));
    case Op::Concat: {
        const Val a = kid(0), b = kid(1);
        if (a.isNull() && b.isNull())
            return Val::null();
        // Concatenation treats a single Null as empty text. Only Null & Null gives Null.
        return Val::text((a.isNull() ? u"" : toText(a)) + (b.isNull() ? u"" : toText(b)));
    }
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
        const auto c = compareVals(kid(0), kid(1));
        if (!c)
            return Val::null();
        switch (n.op) {
        case Op::Eq: return Val::boolean(*c == 0);
        case Op::Ne: return Val::boolean(*c != 0);
        case Op::Lt: return Val::boolean(*c < 0);
        case Op::Gt: return Val::boolean(*c > 0);
        case Op::Le: return Val::boolean(*c <= 0);
        default: return Val::boolean(*c >= 0);
        }
    }
    case Op::IsNull: return Val::boolean(kid(0).isNull());
    case Op::IsNotNull: return Val::boolean(!kid(0).isNull());
    case Op::Between:
    case Op::NotBetween: {
        const Val v = kid(0);
        const auto lo = compareVals(v, kid(1)), hi = compareVals(v, kid(2));
        std::optional<bool> inside;
        // A bound that proves the value outside settles it even if the other bound is Null, e.g. 5
        // Between Null And 3 is False. NotBetween flips only a known result.
        if ((lo && *lo < 0) || (hi && *hi > 0))
            inside = false;
        else if (lo && hi)
            inside = true;
        if (n.op == Op::NotBetween && inside)
            inside = !*inside;
        return fromTruth(inside);
    }
    case Op::In:
    case Op::NotIn: {
        const Val v = kid(0);
        if (v.isNull())
            return Val::null();
        bool sawNull = false;
        for (std::size_t i = 1; i < n.kids.size(); ++i) {
            const auto c = compareVals(v, kid(i));
            if (!c)
                sawNull = true;
            else if (*c == 0)
                return Val::boolean(n.op == Op::In);
        }
        // A match returns at once. Without one, any Null item makes the result Null instead of a
        // definite In or NotIn answer.
        return sawNull ? Val::null() : Val::boolean(n.op == Op::NotIn);
    }
    case Op::Like:
    case Op::NotLike: {
        const Val v = kid(0), p = kid(1);
        if (v.isNull() || p.isNull())
            return Val::null();
        const bool m = likeMatch(foldCase(toText(v)), foldCase(toText(p)));
        return Val::boolean(n.op == Op::Like ? m : !m);
    }
    case Op::Call: {
        std::vector<Val> args;
        for (std::size_t i = 0; i < n.kids.size(); ++i)
            args.push_back(kid(i));
        return call(n.name, args);
    }
    }
    throw ExprError("unsupported operation");
}

} // namespace

// Leading spaces and tabs are skipped. A Default-mode expression may start with '=', which is
// dropped. Lexing or parsing errors surface as ExprError.
Expression Expression::parse(std::string_view text, Mode mode)
{
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    if (mode == Mode::Default && !s.empty() && s.front() == '=')
        s.remove_prefix(1);
    Parser p(lex(s), mode);
    Expression e;
    e.root_ = p.parseAll();
    return e;
}

Val Expression::evaluate(const Row& row, int self) const { return eval(*root_, row, self); }

// Currency is stored scaled by 10000. Numeric combines three 32-bit magnitude words, lowest first,
// then divides by 10 to the power of scale. Binary, OLE and GUID values cannot become a Val.
Val fromValue(const Value& v)
{
    if (isNull(v))
        return Val::null();
    if (const auto* b = std::get_if<bool>(&v))
        return Val::boolean(*b);
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return Val::integer(*i);
    if (const auto* c = std::get_if<Currency>(&v))
        return Val::real(double(c->scaled) / 10000.0);
    if (const auto* f = std::get_if<float>(&v))
        return Val::real(double(*f));
    if (const auto* d = std::get_if<double>(&v))
        return Val::real(*d);
    if (const auto* dt = std::get_if<DateTime>(&v))
        return Val::date(dt->days);
    if (const auto* s = std::get_if<std::u16string>(&v))
        return Val::text(*s);
    if (const auto* n = std::get_if<Numeric>(&v)) {
        const double mag = double(n->magnitude[0]) + double(n->magnitude[1]) * 4294967296.0 +
                           double(n->magnitude[2]) * 18446744073709551616.0;
        return Val::real((n->negative ? -mag : mag) / std::pow(10.0, n->scale));
    }
    throw ExprError("a binary, OLE or GUID field cannot appear in an expression");
}

// Booleans read "Vero" or "Falso". Doubles use %.15G with a decimal comma. Dates show dd/mm/yyyy,
// adding hh:mm:ss when the rounded seconds are non-zero. Day zero with a time shows only the time,
// e.g. 0.5 gives "12:00:00".
std::u16string toText(const Val& v)
{
    switch (v.kind) {
    case Val::Kind::Null: return u"";
    case Val::Kind::Bool: return v.b ? u"Vero" : u"Falso";
    case Val::Kind::Int: return fromUtf8(std::to_string(v.i));
    case Val::Kind::Double: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15G", v.d);
        std::string s = buf;
        std::replace(s.begin(), s.end(), '.', ',');
        return fromUtf8(s);
    }
    case Val::Kind::Date: {
        std::int64_t day, y;
        double time;
        unsigned m, d;
        splitDate(v.d, &day, &time);
        civilFromDays(day + kEpoch, &y, &m, &d);
        const auto secs = unsigned(std::llround(time * 86400.0));
        std::string out;
        if (day != 0 || secs == 0)
            out = twoDigits(d) + "/" + twoDigits(m) + "/" + std::to_string(y);
        if (secs != 0)
            out += (out.empty() ? "" : " ") + twoDigits(secs / 3600) + ":" + twoDigits(secs / 60 % 60) + ":" +
                   twoDigits(secs % 60);
        return fromUtf8(out);
    }
    case Val::Kind::Text: return v.s;
    }
    return u"";
}

// Null becomes an empty Value. Whole-number types keep Int and Bool values as they are and round
// others half-to-even. Text aimed at a DateTime column must read as a date literal. Numeric
// columns scale by 10 to the power of the column scale, so 1.25 with scale 2 stores magnitude 125,
// limited to 64 bits.
Value toColumnValue(const ColumnDef& c, const Val& v)
{
    if (v.isNull())
        return Value();
    switch (c.type) {
    case ColumnType::Boolean: {
        const auto t = truth(v);
        return Value(bool(t && *t));
    }
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (const auto i = asInteger(v))
            return Value(*i);
        return Value(roundEven(asDouble(v)));
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
        if (const auto i = asInteger(v))
            return Value(*i);
        return Value(asDouble(v));
    case ColumnType::DateTime:
        if (v.kind == Val::Kind::Text) {
            const auto d = parseDateLiteral(toUtf8(v.s));
            if (!d)
                throw ExprError("the text '" + describe(v.s) + "' is not a date");
            return Value(DateTime{*d});
        }
        return Value(DateTime{asDouble(v)});
    case ColumnType::Text:
    case ColumnType::Memo: return Value(toText(v));
    case ColumnType::Numeric: {
        if (const auto i = asInteger(v))
            return Value(*i);
        const double scaled = std::nearbyint(asDouble(v) * std::pow(10.0, c.scale));
        if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
            throw ExprError("number out of range");
        Numeric n;
        n.negative = scaled < 0;
        const auto mag = std::uint64_t(std::fabs(scaled));
        n.magnitude = {std::uint32_t(mag), std::uint32_t(mag >> 32), 0};
        n.scale = c.scale;
        n.precision = c.precision;
        return Value(n);
    }
    case ColumnType::Binary:
    case ColumnType::Ole:
    case ColumnType::Guid: break;
    }
    throw ExprError("a computed value cannot go into a " + std::string(columnTypeName(c.type)) + " field");
}

// Matches with case ignored, folding both text and pattern before likeMatch.
bool like(std::u16string_view text, std::u16string_view pattern)
{
    return likeMatch(foldCase(text), foldCase(pattern));
}

} // namespace jet::expr
