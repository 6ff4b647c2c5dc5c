// Expressions evaluated: values and their conversions, operators, functions, and the text and
// column forms of a result. They are read in expression_parser.cpp.
#include "rules/expression.h"

#include "base/civil_date.h"
#include "base/clock.h"
#include "rules/expression_tree.h"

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

namespace {

// Truncates toward zero and keeps the fraction as a positive time, undoing makeDate: -1.25 gives
// day -1 and time 0.25 (06:00), and 2.75 gives day 2 and time 0.75.
void splitDate(double days, std::int64_t* day, double* time)
{
    const double whole = std::trunc(days);
    *day = std::int64_t(whole);
    *time = std::fabs(days - whole);
}

// Pads to at least two digits, so 5 becomes "05" while 12 stays "12".
std::string twoDigits(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", v);
    return buf;
}

// ---- conversions -------------------------------------------------------------------------

std::string describe(const std::u16string& s) { return toUtf8(s); }

// Trims spaces only, not tabs. A single comma becomes the decimal point when there is no point, so
// " 3,5 " reads as 3.5. "1,234.5" keeps its comma and fails the character filter. Because letters
// other than e/E are filtered out, strtod never reads "inf" or "nan". "1e" leaves strtod short of
// the end and gives nothing, and "1e999" overflows to infinity and gives nothing.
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

// True counts as -1, as in Jet. Text must read as a number or the expression is refused as a type
// mismatch. Null is also refused, so callers deal with Null first.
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

// Null stays unknown. Text is compared after case folding against the English and Italian words
// for true and false, and any other text is taken as a number, so "abc" is refused as a mismatch.
// Any nonzero number or date is true.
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
    // Null on either side leaves the order unknown, which comparisons turn into Null.
    if (a.isNull() || b.isNull())
        return std::nullopt;
    // Two texts go by the collation. If the collation refuses one of them, they fall back to a
    // code-unit order of their case-folded forms.
    if (a.kind == Val::Kind::Text && b.kind == Val::Kind::Text) {
        try {
            return collation::compare(a.s, b.s);
        } catch (const collation::CollationError&) {
            const std::u16string fa = foldCase(a.s), fb = foldCase(b.s);
            return fa < fb ? -1 : fa > fb ? 1 : 0;
        }
    }
    double x, y;
    // A date against text parses the text as a date literal, so #1/2/2020# equals "2020-01-02".
    // The reversed order swaps the sides and negates the result. Every other pair compares as
    // numbers.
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

// Maps ASCII a-z and Latin-1 à-þ to upper case by subtracting 0x20, skipping ÷ (0xF7). ÿ and all
// other characters stay as they are.
std::u16string upper(std::u16string s)
{
    for (auto& c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = char16_t(c - 0x20);
    }
    return s;
}

// Trims spaces only. Text that is all spaces becomes empty from either side: find gives npos, and
// min(size, npos) or erase(0) then removes everything.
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

// ---- evaluation --------------------------------------------------------------------------

Val arithmetic(Op op, const Val& a, const Val& b)
{
    // Null on either side gives Null. + on two texts joins them, so "a" + "b" is "ab".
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
        // Whole operands stay whole unless the result overflows int64. It then falls to double, so
        // the int64 maximum + 1 gives a Double near 9.22e18.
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
        // A sum with a date, or a date minus a number, stays a date. A date minus a date is a
        // plain number of days.
        if (op == Op::Add && (dateA || dateB))
            return Val::date(r);
        if (op == Op::Sub && dateA && !dateB)
            return Val::date(r);
        return Val::real(r);
    }
    case Op::Div: {
        // / always gives a Double, so 6 / 3 is 2.0 and not the whole number 2.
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

Val call(const std::string& fn, const std::vector<Val>& args)
{
    // Date() is today's whole day and Time() is today's fraction, both taken from a single reading
    // of the clock.
    if (fn == "date" || fn == "now" || fn == "time") {
        const double now = currentDate();
        if (fn == "now")
            return Val::date(now);
        const double day = std::floor(now);
        return Val::date(fn == "date" ? day : now - day);
    }
    // IsNull and Nz are checked before the rule that any Null argument makes the result Null.
    // Nz(Null) gives 0, or its second argument when there is one.
    if (fn == "isnull")
        return Val::boolean(args[0].isNull());
    if (fn == "nz")
        return args[0].isNull() ? (args.size() > 1 ? args[1] : Val::integer(0)) : args[0];
    for (const Val& a : args)
        if (a.isNull())
            return Val::null();
    // Every remaining function has at least one argument, because parsePrimary checks the counts.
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
        // The count is clipped to the length, so Left("abc", 9) gives "abc".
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
        // The start counts from 1: Mid("abcdef", 2, 3) gives "bcd". A start past the end gives
        // empty text.
        const std::size_t start = std::size_t(n - 1);
        if (start >= s.size())
            return Val::text(u"");
        return Val::text(s.substr(start, len));
    }
    if (fn == "year" || fn == "month" || fn == "day") {
        double days = 0;
        // Text is read as a date literal, and anything else is taken as days. Because of the
        // truncation in splitDate, -0.5 falls on day 0, which is 30/12/1899.
        if (a.kind == Val::Kind::Text) {
            const auto d = parseDateLiteral(toUtf8(a.s));
            if (!d)
                mismatch();
            days = *d;
        } else {
            days = asDouble(a);
        }
        std::int64_t day;
        double time;
        splitDate(days, &day, &time);
        const civil::Date date = civil::dateOf(day);
        return Val::integer(fn == "year" ? date.year : fn == "month" ? date.month : date.day);
    }
    if (fn == "int" || fn == "abs") {
        // Whole numbers keep their type, except the int64 minimum, whose negation would overflow.
        // Doubles use floor, so Int(-2.5) is -3.
        if (const auto i = asInteger(a); i && *i != std::numeric_limits<std::int64_t>::min())
            return Val::integer(fn == "abs" ? (*i < 0 ? -*i : *i) : *i);
        const double d = asDouble(a);
        return Val::real(fn == "abs" ? std::fabs(d) : std::floor(d));
    }
    throw ExprError("unsupported function '" + fn + "'");
}

Val eval(const Node& n, const Row& row, int self)
{
    // Both sides of And, Or and Xor are always evaluated, so an error on one side is thrown even
    // when the other side alone would decide the result.
    auto kid = [&](std::size_t i) { return eval(*n.kids[i], row, self); };
    switch (n.op) {
    case Op::Lit: return n.lit;
    case Op::Self:
        // Self needs the column index that evaluate was given, which must be a field rule's own
        // column.
        if (self < 0 || !row.values)
            throw ExprError("the rule does not belong to a field");
        return fromValue((*row.values)[std::size_t(self)]);
    case Op::Field: {
        // The name is looked up in the table definition, and the value is read at that column in
        // the normalized row.
        const int i = row.def ? row.def->columnIndex(n.name) : -1;
        if (i < 0 || !row.values)
            throw ExprError("no field '" + n.name + "'");
        return fromValue((*row.values)[std::size_t(i)]);
    }
    // Negating a date gives a date. The int64 minimum goes through double, because negating it as
    // a whole number would overflow.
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
    // This is three-valued logic: False And Null is False, True Or Null is True, and anything else
    // involving Null is Null.
    case Op::And: {
        const auto a = truth(kid(0)), b = truth(kid(1));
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
        // Null counts as empty text unless both sides are Null: "a" & Null is "a".
        const Val a = kid(0), b = kid(1);
        if (a.isNull() && b.isNull())
            return Val::null();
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
    // A known bound that already places the value outside decides the result even when the other
    // bound is Null. 5 Between Null And 3 is False, while 5 Between Null And 9 is Null.
    case Op::Between:
    case Op::NotBetween: {
        const Val v = kid(0);
        const auto lo = compareVals(v, kid(1)), hi = compareVals(v, kid(2));
        std::optional<bool> inside;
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
        // A Null item makes the result Null only when no item matches: 1 In (2, Null) is Null, but
        // 1 In (1, Null) is True.
        bool sawNull = false;
        for (std::size_t i = 1; i < n.kids.size(); ++i) {
            const auto c = compareVals(v, kid(i));
            if (!c)
                sawNull = true;
            else if (*c == 0)
                return Val::boolean(n.op == Op::In);
        }
        return sawNull ? Val::null() : Val::boolean(n.op == Op::NotIn);
    }
    case Op::Like:
    case Op::NotLike: {
        const Val v = kid(0), p = kid(1);
        if (v.isNull() || p.isNull())
            return Val::null();
        const bool m = like(toText(v), toText(p));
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

// Walks the tree that parse built. `self` is the column index of the field rule, or -1 for a
// default value or a table rule.
Val Expression::evaluate(const Row& row, int self) const { return eval(*root_, row, self); }

Val fromValue(const Value& v)
{
    if (isNull(v))
        return Val::null();
    if (const auto* b = std::get_if<bool>(&v))
        return Val::boolean(*b);
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return Val::integer(*i);
    // Currency keeps ten-thousandths, so a scaled value of 12345 becomes 1.2345.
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
        // The three 32-bit words of the magnitude are in little-endian order. The result is
        // divided by 10^scale, so magnitude {5, 0, 0} with scale 2 gives 0.05.
        const double mag = double(n->magnitude[0]) + double(n->magnitude[1]) * 4294967296.0 +
                           double(n->magnitude[2]) * 18446744073709551616.0;
        return Val::real((n->negative ? -mag : mag) / std::pow(10.0, n->scale));
    }
    throw ExprError("a binary, OLE or GUID field cannot appear in an expression");
}

std::u16string toText(const Val& v)
{
    switch (v.kind) {
    case Val::Kind::Null: return u"";
    case Val::Kind::Bool: return v.b ? u"Vero" : u"Falso";
    case Val::Kind::Int: return fromUtf8(std::to_string(v.i));
    case Val::Kind::Double: {
        char buf[40];
        // Uses fifteen significant digits and a decimal comma: 0.1 becomes "0,1" and 1e20 becomes
        // "1E+20".
        std::snprintf(buf, sizeof buf, "%.15G", v.d);
        std::string s = buf;
        std::replace(s.begin(), s.end(), '.', ',');
        return fromUtf8(s);
    }
    case Val::Kind::Date: {
        std::int64_t day;
        double time;
        splitDate(v.d, &day, &time);
        const civil::Date date = civil::dateOf(day);
        const auto secs = unsigned(std::llround(time * 86400.0));
        std::string out;
        // Day 0 with a time shows only the time. A whole day shows only the date. 1.5 shows
        // "31/12/1899 12:00:00", and 0 shows "30/12/1899".
        if (day != 0 || secs == 0)
            out =
                twoDigits(unsigned(date.day)) + "/" + twoDigits(unsigned(date.month)) + "/" + std::to_string(date.year);
        if (secs != 0)
            out += (out.empty() ? "" : " ") + twoDigits(secs / 3600) + ":" + twoDigits(secs / 60 % 60) + ":" +
                   twoDigits(secs % 60);
        return fromUtf8(out);
    }
    case Val::Kind::Text: return v.s;
    }
    return u"";
}

Value toColumnValue(const ColumnDef& c, const Val& v)
{
    if (v.isNull())
        return Value();
    switch (c.type) {
    case ColumnType::Boolean: {
        // The truth of text that is neither a known word nor a number throws a mismatch here.
        // Otherwise only a true value stores true.
        const auto t = truth(v);
        return Value(bool(t && *t));
    }
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (const auto i = asInteger(v))
            return Value(*i);
        // A fraction is rounded half to even, so 2.5 stored in a Long is 2.
        return Value(roundEven(asDouble(v)));
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
        // Whole numbers stay int64 for Currency, Single and Double too, and the writer converts
        // them.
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
        // The value is scaled to the column's scale and rounded half to even. 1.25 with scale 1
        // gives 12.5, which becomes 12, so the magnitude is {12, 0, 0}. The 9.2e18 bound leaves
        // the top word at 0.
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

} // namespace jet::expr
