/*
 * Runs a parsed statement in four steps: FROM becomes a Relation of flat rows, WHERE keeps the
 * rows whose columns equal a literal or are LIKE one, ORDER BY sorts them, and the select list
 * picks the output columns. A single table is filtered while it is read. Joins are built
 * recursively, each by hashing the right side's rows on a key under which equal values meet, and
 * are filtered afterwards. Column references are resolved through Bindings, which record where
 * each table's values start in a joined row. Every refusal is thrown as a SqlError.
 */
#include "sql/sql_executor.h"

#include "rules/expression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "jet/collation.h"
#include "jet/table.h"
#include "sql/sql_lexer.h"

namespace jet::sql::detail {

namespace {

struct Binding {
    std::string name; // as written in FROM
    std::vector<ColumnInfo> columns;
    std::size_t offset = 0; // first value of this table in a joined row
};

// Each row holds width() values, laid out table after table in binding order.
struct Relation {
    std::vector<Binding> bindings;
    std::vector<std::vector<Value>> rows;
    // Offsets ascend, so the last binding ends the row: tables of 3 and 2 columns get offsets 0
    // and 3, and the width is 5.
    std::size_t width() const { return bindings.empty() ? 0 : bindings.back().offset + bindings.back().columns.size(); }
};

struct Resolved {
    std::size_t index = 0; // into the joined row
    ColumnType type = ColumnType::Text;
    // Index into Relation::bindings of the table the column came from.
    std::size_t binding = 0;
};

// A qualified reference looks only in bindings of that name, and an unqualified one scans them
// all. Each binding gives at most its first matching column, and a match in a second binding makes
// the reference ambiguous: an unqualified ID is refused when both Orders and Customers hold ID,
// while Orders.ID is not.
Resolved resolve(const std::vector<Binding>& bindings, const ColRef& ref)
{
    std::optional<Resolved> found;
    bool ambiguous = false;
    bool tableSeen = false;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
        if (!ref.table.empty()) {
            if (!sameName(bindings[b].name, ref.table))
                continue;
            tableSeen = true;
        }
        const auto& cols = bindings[b].columns;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (!sameName(cols[c].name, ref.column))
                continue;
            if (found)
                ambiguous = true;
            else
                found = Resolved{bindings[b].offset + c, cols[c].type, b};
            break;
        }
    }
    // A qualifier that names no table in FROM is reported before ambiguity, and as an unknown
    // column.
    if (!ref.table.empty() && !tableSeen)
        throw SqlError(SqlError::Kind::UnknownColumn,
                       "The table '" + ref.table + "' of '" + ref.text() + "' is not in the FROM clause.", ref.text());
    if (ambiguous)
        throw SqlError(SqlError::Kind::Ambiguous,
                       "The field '" + ref.column + "' could refer to more than one table in the FROM clause.",
                       ref.column);
    if (!found)
        throw SqlError(SqlError::Kind::UnknownColumn, "Unknown field '" + ref.text() + "'.", ref.text());
    return *found;
}

bool isTextType(ColumnType t) { return t == ColumnType::Text || t == ColumnType::Memo; }

// The magnitude is three 32-bit words with the most significant at index 2, divided by ten once
// per scale digit: magnitude {12345, 0, 0} with scale 2 and negative set gives -123.45.
long double numericValue(const Numeric& n)
{
    long double m = 0;
    for (int i = 2; i >= 0; --i)
        m = m * 4294967296.0L + n.magnitude[static_cast<std::size_t>(i)];
    for (int i = 0; i < n.scale; ++i)
        m /= 10;
    return n.negative ? -m : m;
}

// A number as a long double, or nullopt when the value is not a number.
std::optional<long double> asNumber(const Value& v)
{
    // True counts as -1 and False as 0.
    if (auto p = std::get_if<bool>(&v))
        return *p ? -1.0L : 0.0L;
    if (auto p = std::get_if<std::int64_t>(&v))
        return static_cast<long double>(*p);
    // Currency holds ten-thousandths: scaled 12345 is 1.2345.
    if (auto p = std::get_if<Currency>(&v))
        return static_cast<long double>(p->scaled) / 10000.0L;
    if (auto p = std::get_if<float>(&v))
        return *p;
    if (auto p = std::get_if<double>(&v))
        return *p;
    if (auto p = std::get_if<DateTime>(&v))
        return p->days;
    if (auto p = std::get_if<Numeric>(&v))
        return numericValue(*p);
    return std::nullopt;
}

// Every text orders, whatever it holds: a listing never fails on a stored value.
std::vector<std::uint8_t> textKey(const std::u16string& s) { return collation::orderKey(s); }

bool matches(const Value& v, ColumnType type, const Literal& lit, const std::vector<std::uint8_t>& litKey)
{
    // Null never equals a literal.
    if (isNull(v))
        return false;
    // Text is compared by collation key, so equality follows the collation rather than exact code
    // units; a non-text value never equals a text literal.
    if (lit.isText) {
        const auto* s = std::get_if<std::u16string>(&v);
        return s && textKey(*s) == litKey;
    }
    // Whole-number columns compare exactly with an integer literal, without going through floating
    // point.
    if (type == ColumnType::Byte || type == ColumnType::Integer || type == ColumnType::Long) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            if (lit.isInteger)
                return *i == lit.integer;
            return static_cast<long double>(*i) == lit.number;
        }
    }
    if (const auto* c = std::get_if<Currency>(&v); c && lit.isInteger) {
        // Exact: compare scaled values when the literal fits.
        if (lit.integer > INT64_MAX / 10000 || lit.integer < INT64_MIN / 10000)
            return false;
        // A literal 5 matches scaled 50000, that is Currency 5.0000.
        return c->scaled == lit.integer * 10000;
    }
    // Every other pairing is compared as long double.
    const auto n = asNumber(v);
    return n && *n == lit.number;
}

// Key under which two join values are equal exactly when Jet finds them equal.
std::optional<std::string> joinKey(const Value& v)
{
    // A null key leaves the row out of the inner join.
    if (isNull(v))
        return std::nullopt;
    // The leading letter keeps text, binary, GUID and number keys from colliding.
    if (const auto* s = std::get_if<std::u16string>(&v)) {
        const auto k = textKey(*s);
        return "T" + std::string(k.begin(), k.end());
    }
    if (const auto* b = std::get_if<Bytes>(&v))
        return "B" + std::string(b->begin(), b->end());
    if (const auto* g = std::get_if<Guid>(&v))
        return "G" + std::string(g->bytes.begin(), g->bytes.end());
    if (const auto n = asNumber(v)) {
        const long double x = *n;
        // Whole numbers within int64 range become plain digits, so Long 5, Double 5.0 and Currency
        // 5 all key "N5". Other numbers use 21 significant digits, so 2.5 keys "N2.5".
        if (x == std::trunc(x) && std::fabs(x) < 9.2e18L)
            return "N" + std::to_string(static_cast<std::int64_t>(x)); // -0 joins 0
        char buf[64];
        std::snprintf(buf, sizeof buf, "N%.21Lg", x);
        return std::string(buf);
    }
    return std::nullopt;
}

// Groups the column types whose values may be compared with each other in joins and sorts.
enum class Kindish { Text, Number, Binary, Guid, Other };
Kindish kindOf(ColumnType t)
{
    if (isTextType(t))
        return Kindish::Text;
    if (isNumberType(t))
        return Kindish::Number;
    if (t == ColumnType::Binary)
        return Kindish::Binary;
    if (t == ColumnType::Guid)
        return Kindish::Guid;
    return Kindish::Other;
}

class Executor {
public:
    explicit Executor(TableProvider& tables) : tables_(tables) {}

    // One Executor serves one statement.
    Result run(const Statement& st)
    {
        Relation rel;
        if (st.from->isTable) {
            // One table: filter while reading, so only the rows kept are held.
            rel = openTable(*st.from, &st.where);
        } else {
            rel = evalFrom(*st.from);
            applyWhere(rel, st.where);
        }
        sortRows(rel, st.orderBy);
        return project(rel, st.select);
    }

private:
    TableProvider& tables_;

    Relation openTable(const FromNode& node, const std::vector<Condition>* where)
    {
        // A null from the provider means the table does not exist.
        auto src = tables_.open(node.table);
        if (!src)
            throw SqlError(SqlError::Kind::UnknownTable, "No table or query named '" + node.table + "'.", node.table);
        Relation rel;
        rel.bindings.push_back(Binding{node.table, src->columns(), 0});
        std::vector<Filter> filters;
        // Filters are resolved before any row is read, so a bad WHERE fails without a scan.
        if (where)
            filters = makeFilters(rel.bindings, *where);
        std::vector<Value> row;
        while (src->next(row)) {
            // A row whose width differs from the column list would shift every later index, so it
            // is refused.
            if (row.size() != rel.bindings[0].columns.size())
                throw SqlError(SqlError::Kind::Source, "The table '" + node.table + "' gave a row of " +
                                                           std::to_string(row.size()) + " values for " +
                                                           std::to_string(rel.bindings[0].columns.size()) + " fields.");
            if (passes(row, filters))
                rel.rows.push_back(std::move(row));
        }
        return rel;
    }

    Relation evalFrom(const FromNode& node)
    {
        if (node.isTable)
            return openTable(node, nullptr);
        // Each side is built unfiltered; WHERE applies to the finished join in run().
        Relation left = evalFrom(*node.left);
        Relation right = evalFrom(*node.right);

        Relation out;
        out.bindings = left.bindings;
        // Right-side offsets are pushed past the left side's columns.
        const std::size_t shift = left.width();
        for (auto b : right.bindings) {
            // A table may appear only once, so that a qualified reference names a single binding.
            for (const auto& lb : out.bindings)
                if (sameName(lb.name, b.name))
                    throw SqlError(SqlError::Kind::Syntax,
                                   "The table '" + b.name + "' appears twice in the FROM clause.");
            b.offset += shift;
            out.bindings.push_back(std::move(b));
        }

        // Both ON columns resolve against the combined bindings and must fall on opposite sides:
        // T1 JOIN T2 ON T1.a = T1.b is refused.
        Resolved a = resolve(out.bindings, node.onLeft);
        Resolved b = resolve(out.bindings, node.onRight);
        const std::size_t leftTables = left.bindings.size();
        const bool aLeft = a.binding < leftTables, bLeft = b.binding < leftTables;
        if (aLeft == bLeft)
            throw SqlError(SqlError::Kind::Syntax, "JOIN expression not supported: '" + node.onLeft.text() + " = " +
                                                       node.onRight.text() +
                                                       "' does not link the two sides of the JOIN.");
        // From here on, a is the left column and b the right one.
        if (!aLeft)
            std::swap(a, b);
        const Kindish ka = kindOf(a.type), kb = kindOf(b.type);
        // Memo is tested before the kind check, so it gets its own message.
        if (a.type == ColumnType::Memo || b.type == ColumnType::Memo)
            throw SqlError(SqlError::Kind::TypeMismatch,
                           "Cannot JOIN on Memo fields: '" + node.onLeft.text() + " = " + node.onRight.text() + "'.");
        if (ka != kb || ka == Kindish::Other)
            throw SqlError(SqlError::Kind::TypeMismatch, "Type mismatch in the JOIN expression '" + node.onLeft.text() +
                                                             " = " + node.onRight.text() + "'.");

        // Right rows are indexed by join key, and rows with a null key are left out. b.index -
        // shift turns the combined index back into a position within the right row.
        std::unordered_multimap<std::string, std::size_t> rightByKey;
        for (std::size_t r = 0; r < right.rows.size(); ++r)
            if (auto k = joinKey(right.rows[r][b.index - shift]))
                rightByKey.emplace(std::move(*k), r);

        // Output follows the order of the left rows, and within one left row the order of the
        // right rows; a left row with no match or with a null key yields nothing.
        for (const auto& lrow : left.rows) {
            const auto k = joinKey(lrow[a.index]);
            if (!k)
                continue;
            auto [lo, hi] = rightByKey.equal_range(*k);
            std::vector<std::size_t> hits;
            for (auto it = lo; it != hi; ++it)
                hits.push_back(it->second);
            std::sort(hits.begin(), hits.end()); // keep the right table's order
            for (std::size_t r : hits) {
                std::vector<Value> row = lrow;
                row.insert(row.end(), right.rows[r].begin(), right.rows[r].end());
                out.rows.push_back(std::move(row));
            }
        }
        return out;
    }

    // literal points into the statement's Condition, which outlives the filters; textKey is the
    // literal's collation key, built once.
    struct Filter {
        Resolved column;
        const Literal* literal = nullptr;
        std::vector<std::uint8_t> textKey;
        bool like = false;
    };

    std::vector<Filter> makeFilters(const std::vector<Binding>& bindings, const std::vector<Condition>& where)
    {
        std::vector<Filter> out;
        for (const auto& c : where) {
            Filter f;
            f.column = resolve(bindings, c.column);
            f.literal = &c.value;
            f.like = c.like;
            const bool textCol = isTextType(f.column.type);
            // LIKE needs a text column and a text literal.
            if (c.like && !(textCol && c.value.isText))
                throw SqlError(SqlError::Kind::TypeMismatch, "Data type mismatch in the criteria expression '" +
                                                                 c.column.text() + " LIKE " + c.value.raw + "'.");
            // Equality needs text against text, or a number-type column against a non-text
            // literal: Name = 5 and Qty = '5' are both refused.
            if (textCol != c.value.isText || (!textCol && !isNumberType(f.column.type)))
                throw SqlError(SqlError::Kind::TypeMismatch, "Data type mismatch in the criteria expression '" +
                                                                 c.column.text() + " = " + c.value.raw + "'.");
            if (c.value.isText)
                f.textKey = textKey(c.value.text);
            out.push_back(std::move(f));
        }
        return out;
    }

    static bool passes(const std::vector<Value>& row, const std::vector<Filter>& filters)
    {
        // Every filter must pass; a LIKE on a null or non-text value fails.
        for (const auto& f : filters) {
            if (f.like) {
                const auto* s = std::get_if<std::u16string>(&row[f.column.index]);
                if (!s || !expr::like(*s, f.literal->text))
                    return false;
                continue;
            }
            if (!matches(row[f.column.index], f.column.type, *f.literal, f.textKey))
                return false;
        }
        return true;
    }

    void applyWhere(Relation& rel, const std::vector<Condition>& where)
    {
        if (where.empty())
            return;
        const auto filters = makeFilters(rel.bindings, where);
        std::vector<std::vector<Value>> kept;
        for (auto& row : rel.rows)
            if (passes(row, filters))
                kept.push_back(std::move(row));
        rel.rows = std::move(kept);
    }

    // Orders two non-null values of one column.
    static int compareValues(const Value& a, const Value& b)
    {
        // Same-type integers and currencies compare exactly, and Bytes and GUIDs compare byte by
        // byte. Other pairs go through asNumber, and pairs that are not numbers count as equal,
        // which leaves their order to the stable sort.
        if (const auto* x = std::get_if<std::int64_t>(&a))
            if (const auto* y = std::get_if<std::int64_t>(&b))
                return *x < *y ? -1 : (*x > *y ? 1 : 0);
        if (const auto* x = std::get_if<Currency>(&a))
            if (const auto* y = std::get_if<Currency>(&b))
                return x->scaled < y->scaled ? -1 : (x->scaled > y->scaled ? 1 : 0);
        if (const auto* x = std::get_if<Bytes>(&a))
            if (const auto* y = std::get_if<Bytes>(&b)) {
                const auto r = std::lexicographical_compare_three_way(x->begin(), x->end(), y->begin(), y->end());
                return r < 0 ? -1 : (r > 0 ? 1 : 0);
            }
        if (const auto* x = std::get_if<Guid>(&a))
            if (const auto* y = std::get_if<Guid>(&b)) {
                const auto r = x->bytes <=> y->bytes;
                return r < 0 ? -1 : (r > 0 ? 1 : 0);
            }
        const auto x = asNumber(a), y = asNumber(b);
        if (x && y)
            return *x < *y ? -1 : (*x > *y ? 1 : 0);
        return 0;
    }

    void sortRows(Relation& rel, const std::vector<OrderItem>& order)
    {
        // An empty ORDER BY, or fewer than two rows, leaves the rows as they are.
        if (order.empty() || rel.rows.size() < 2)
            return;
        struct Key {
            Resolved column;
            bool descending;
            bool text;
        };
        std::vector<Key> keys;
        for (const auto& o : order) {
            Resolved r = resolve(rel.bindings, o.column);
            // OLE gets its own message; any other type outside text, number, binary and GUID is
            // refused with the general one.
            if (kindOf(r.type) == Kindish::Other && r.type != ColumnType::Ole)
                throw SqlError(SqlError::Kind::TypeMismatch, "Cannot sort on the field '" + o.column.text() + "'.");
            if (r.type == ColumnType::Ole)
                throw SqlError(SqlError::Kind::TypeMismatch, "Cannot sort on the OLE field '" + o.column.text() + "'.");
            keys.push_back({r, o.descending, isTextType(r.type)});
        }
        // Text sort keys are built once per row.
        std::vector<std::vector<std::vector<std::uint8_t>>> textKeys(keys.size());
        // Only text keys get key vectors. A null text leaves an empty key, which is never read
        // because nulls are ordered before keys are compared.
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!keys[k].text)
                continue;
            textKeys[k].resize(rel.rows.size());
            for (std::size_t r = 0; r < rel.rows.size(); ++r)
                if (const auto* s = std::get_if<std::u16string>(&rel.rows[r][keys[k].column.index]))
                    textKeys[k][r] = textKey(*s);
        }
        std::vector<std::size_t> idx(rel.rows.size());
        for (std::size_t i = 0; i < idx.size(); ++i)
            idx[i] = i;
        // Indices are sorted rather than rows, and the stable sort keeps the earlier order among
        // ties.
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t l, std::size_t r) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const Value& a = rel.rows[l][keys[k].column.index];
                const Value& b = rel.rows[r][keys[k].column.index];
                int c;
                const bool na = isNull(a), nb = isNull(b);
                // Nulls come first when ascending. Descending negates c, so nulls then come last:
                // ascending [null, "b", "a"] gives null, a, b, and descending gives b, a, null.
                if (na || nb)
                    c = na == nb ? 0 : (na ? -1 : 1); // nulls first
                else if (keys[k].text) {
                    const auto& x = textKeys[k][l];
                    const auto& y = textKeys[k][r];
                    const std::size_t n = std::min(x.size(), y.size());
                    // Keys compare bytewise over their shared length, then the shorter sorts
                    // first, so "ab" precedes "abc".
                    c = n ? std::memcmp(x.data(), y.data(), n) : 0;
                    if (c == 0)
                        c = x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
                } else {
                    c = compareValues(a, b);
                }
                if (keys[k].descending)
                    c = -c;
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        // Rows are moved into their sorted places, not copied.
        std::vector<std::vector<Value>> sorted;
        sorted.reserve(rel.rows.size());
        for (std::size_t i : idx)
            sorted.push_back(std::move(rel.rows[i]));
        rel.rows = std::move(sorted);
    }

    Result project(Relation& rel, const std::vector<SelectItem>& select)
    {
        struct Out {
            std::size_t index;
            std::size_t binding;
            ColumnInfo info;
        };
        std::vector<Out> outs;
        // Adds every column of one binding, in that table's own order.
        auto addBinding = [&](std::size_t b) {
            const Binding& bd = rel.bindings[b];
            for (std::size_t c = 0; c < bd.columns.size(); ++c)
                outs.push_back({bd.offset + c, b, bd.columns[c]});
        };
        // "*" expands every table in FROM order, "T.*" expands the first binding named T, and a
        // single column resolves as in WHERE.
        for (const auto& item : select) {
            switch (item.kind) {
            case SelectItem::Kind::All:
                for (std::size_t b = 0; b < rel.bindings.size(); ++b)
                    addBinding(b);
                break;
            case SelectItem::Kind::TableAll: {
                bool found = false;
                for (std::size_t b = 0; b < rel.bindings.size(); ++b)
                    if (sameName(rel.bindings[b].name, item.ref.table)) {
                        addBinding(b);
                        found = true;
                        break;
                    }
                if (!found)
                    throw SqlError(SqlError::Kind::UnknownColumn,
                                   "The table '" + item.ref.table + "' of '" + item.ref.table +
                                       ".*' is not in the FROM clause.",
                                   item.ref.table + ".*");
                break;
            }
            case SelectItem::Kind::Column: {
                const Resolved r = resolve(rel.bindings, item.ref);
                const Binding& bd = rel.bindings[r.binding];
                // r.index - bd.offset is the column's position within its own table.
                outs.push_back({r.index, r.binding, bd.columns[r.index - bd.offset]});
                break;
            }
            }
        }
        // Two output columns with one name are both named "table.column".
        std::unordered_map<std::string, int> counts;
        // Names are counted case-folded, so ID from Orders and id from Customers are renamed
        // "Orders.ID" and "Customers.id". Selecting one column twice renames both copies the same
        // way.
        for (const auto& o : outs)
            ++counts[foldKey(o.info.name)];
        Result res;
        for (const auto& o : outs) {
            ColumnInfo info = o.info;
            if (counts[foldKey(o.info.name)] > 1)
                info.name = rel.bindings[o.binding].name + "." + o.info.name;
            res.columns.push_back(std::move(info));
        }
        // True when the output is exactly the joined row in order, as with SELECT * over any FROM.
        const bool identity = [&] {
            if (outs.size() != rel.width())
                return false;
            for (std::size_t i = 0; i < outs.size(); ++i)
                if (outs[i].index != i)
                    return false;
            return true;
        }();
        if (identity) {
            // In that case rows are moved over whole instead of being copied value by value.
            res.rows = std::move(rel.rows);
        } else {
            res.rows.reserve(rel.rows.size());
            for (auto& row : rel.rows) {
                std::vector<Value> r;
                r.reserve(outs.size());
                for (const auto& o : outs)
                    r.push_back(row[o.index]);
                res.rows.push_back(std::move(r));
            }
        }
        return res;
    }
};

} // namespace

// A fresh Executor runs each statement.
Result execute(TableProvider& tables, const Statement& st) { return Executor(tables).run(st); }

} // namespace jet::sql::detail
