/*
 * Runs a small SELECT dialect over tables supplied by a TableProvider and reports problems as
 * SqlError with Italian messages. Text goes through tokenize into Tokens, Parser turns them into a
 * Statement (select list, a tree of INNER JOINs, equality conditions joined by AND, ORDER BY), and
 * Executor evaluates it: tables are read into a Relation, joins hash rows on a key derived from
 * each value, conditions filter rows, rows are stably sorted and finally projected into a Result.
 * Table and column names compare case-insensitively for ASCII and Latin-1 letters; text values
 * compare through collation sort keys.
 */
#include "jet/sql.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "jet/collation.h"

namespace jet::sql {

namespace {

// ---------------------------------------------------------------- text helpers

std::u16string utf8To16(std::string_view s) {
    // Reserving one unit per byte is enough, since no UTF-8 byte sequence yields more UTF-16 units
    // than it has bytes.
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t n;
        // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four. A
        // stray continuation byte or 0xF8 and above becomes U+FFFD and uses one byte.
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 0x6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 0xE) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 0x1E) { cp = c & 0x07; n = 4; }
        else { cp = 0xFFFD; n = 1; }
        // A sequence cut off by the end of the input gives U+FFFD for its lead byte only; the
        // bytes after it are decoded on their own.
        if (i + n > s.size()) { cp = 0xFFFD; n = 1; }
        for (std::size_t k = 1; k < n && cp != 0xFFFD; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            // A byte that is no continuation ends the sequence: U+FFFD covers the bytes read so
            // far and decoding resumes at that byte.
            if ((cc >> 6) != 0x2) { cp = 0xFFFD; n = k; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += n;
        // Code points past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Lower-cases ASCII capitals and the Latin-1 range 0xC0 to 0xDE by adding 0x20, skipping 0xD7;
// every other unit is returned unchanged.
char16_t foldChar(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
}

// Names compare without regard to case (ASCII and Latin-1 letters).
bool sameName(std::string_view a, std::string_view b) {
    // Both names are decoded first, so lengths are compared in UTF-16 units and folding works on
    // whole characters rather than UTF-8 bytes.
    const std::u16string x = utf8To16(a), y = utf8To16(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (foldChar(x[i]) != foldChar(y[i])) return false;
    return true;
}

// The folded name as a byte string, two bytes per UTF-16 unit with the high byte first, so names
// equal under sameName give equal keys for the map in project.
std::string foldKey(std::string_view name) {
    std::u16string x = utf8To16(name);
    std::string out;
    for (char16_t c : x) {
        c = foldChar(c);
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// ---------------------------------------------------------------- tokens

struct Token {
    // Quoted is a bracketed name and String a single-quoted literal; End is the one token that
    // closes every list tokenize returns.
    enum class Type { Word, Quoted, Number, String, Symbol, End } type = Type::End;
    std::string text;     // a word or name (brackets removed), a number, a string's content, a symbol
    std::size_t pos = 0;  // byte offset in the statement
    std::string raw;      // as written, for messages
};

// pos is a zero-based byte offset; the message shows it counted from one.
[[noreturn]] void syntaxError(const std::string& what, std::size_t pos) {
    throw SqlError(SqlError::Kind::Syntax,
                   "Errore di sintassi nell'istruzione SQL: " + what + " (posizione " + std::to_string(pos + 1) + ").");
}

[[noreturn]] void unexpected(const Token& t) {
    if (t.type == Token::Type::End) syntaxError("fine dell'istruzione inattesa", t.pos);
    syntaxError("elemento non supportato '" + t.raw + "'", t.pos);
}

// A piece of text the tokenizer does not accept.
[[noreturn]] void unexpectedText(std::string_view raw, std::size_t pos) {
    syntaxError("elemento non supportato '" + std::string(raw) + "'", pos);
}

// Bytes from 0x80 up are word characters, so names written in UTF-8 need no brackets.
bool isWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
        Token t;
        t.pos = i;
        // The End token carries the statement's length as its position, so errors at the end point
        // just past the text.
        if (i >= s.size()) {
            t.type = Token::Type::End;
            t.raw = "";
            out.push_back(t);
            return out;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (isWordStart(c)) {
            std::size_t j = i;
            while (j < s.size() && isWordChar(static_cast<unsigned char>(s[j]))) ++j;
            t.type = Token::Type::Word;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '[') {
            std::size_t j = i + 1;
            std::string name;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == ']') {
                    // "]]" inside brackets is a literal ']', so "[a]]b]" names "a]b".
                    if (j + 1 < s.size() && s[j + 1] == ']') { name.push_back(']'); j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                name.push_back(s[j++]);
            }
            if (!closed) syntaxError("parentesi quadra non chiusa", i);
            if (name.empty()) syntaxError("nome vuoto '[]'", i);
            t.type = Token::Type::Quoted;
            t.text = name;
            i = j;
        } else if (std::isdigit(c) || (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            if (j < s.size() && s[j] == '.') {
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            }
            // A number running into letters or '_', as in "12abc", is refused whole rather than
            // split into a number and a word.
            if (j < s.size() && isWordChar(static_cast<unsigned char>(s[j]))) {
                std::size_t k = j;
                while (k < s.size() && isWordChar(static_cast<unsigned char>(s[k]))) ++k;
                unexpectedText(s.substr(i, k - i), i);
            }
            t.type = Token::Type::Number;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '\'') {
            std::size_t j = i + 1;
            std::string text;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == '\'') {
                    // A doubled quote inside a string is one quote: 'it''s' yields it's.
                    if (j + 1 < s.size() && s[j + 1] == '\'') { text.push_back('\''); j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                text.push_back(s[j++]);
            }
            if (!closed) syntaxError("stringa non chiusa", i);
            t.type = Token::Type::String;
            t.text = text;
            i = j;
        } else if (c == '*' || c == ',' || c == '.' || c == '(' || c == ')' || c == '=' || c == ';') {
            t.type = Token::Type::Symbol;
            t.text = std::string(1, static_cast<char>(c));
            ++i;
        } else if (c == '"') {
            // Double-quoted strings are not part of what we accept: name the whole literal.
            const std::size_t close = s.find('"', i + 1);
            // With no closing quote the rest of the statement is shown in the message.
            unexpectedText(s.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i + 1), i);
        } else {
            // Report the whole operator or character run, e.g. "<>" or ">=".
            std::size_t j = i + 1;
            // A run of ASCII punctuation is reported as one piece, so "<>" or ">=" appears whole;
            // the run stops at characters that begin or separate other tokens.
            if (c < 0x80 && std::ispunct(c))
                while (j < s.size() && std::ispunct(static_cast<unsigned char>(s[j])) && s[j] != '(' && s[j] != ')' &&
                       s[j] != '[' && s[j] != '\'' && s[j] != ',')
                    ++j;
            unexpectedText(s.substr(i, j - i), i);
        }
        // raw keeps the source text with brackets and quotes, for messages and for Literal::raw.
        t.raw = std::string(s.substr(t.pos, i - t.pos));
        out.push_back(std::move(t));
    }
}

// ---------------------------------------------------------------- statement

struct ColRef {
    // The table part as written, compared with the FROM names by sameName.
    std::string table;   // empty when not qualified
    std::string column;
    std::size_t pos = 0;
    std::string text() const { return table.empty() ? column : table + "." + column; }
};

struct SelectItem {
    // All is a bare "*", TableAll is "t.*" and Column is a column reference, qualified or not.
    enum class Kind { All, TableAll, Column } kind = Kind::Column;
    ColRef ref;  // TableAll: ref.table
};

// For a number, `number` always holds its value; isInteger and `integer` are set as well when the
// text has no '.' and fits in int64.
struct Literal {
    bool isText = false;
    std::u16string text;
    bool isInteger = false;
    std::int64_t integer = 0;
    long double number = 0;
    std::string raw;
};

struct Condition {
    ColRef column;
    Literal value;
};

// Either a table leaf (table and pos) or an INNER JOIN with left and right children and the two ON
// columns in the order written.
struct FromNode {
    bool isTable = true;
    std::string table;
    std::size_t pos = 0;
    std::unique_ptr<FromNode> left, right;
    ColRef onLeft, onRight;
};

struct OrderItem {
    ColRef column;
    bool descending = false;
};

struct Statement {
    std::vector<SelectItem> select;
    std::unique_ptr<FromNode> from;
    std::vector<Condition> where;
    std::vector<OrderItem> orderBy;
};

// Words isName refuses as unbracketed names, including many this parser has no syntax for; written
// in brackets they can still be used as names.
const char* const kReserved[] = {"SELECT", "FROM", "WHERE", "AND", "ORDER", "BY", "ASC", "DESC", "INNER",
                                 "JOIN", "ON", "OR", "NOT", "LEFT", "RIGHT", "OUTER", "GROUP", "HAVING",
                                 "UNION", "DISTINCT", "TOP", "AS", "LIKE", "IN", "IS", "NULL", "BETWEEN",
                                 "INTO", "INSERT", "UPDATE", "DELETE", "SET", "VALUES", "DISTINCTROW",
                                 "ALL", "FULL", "CROSS", "EXISTS"};

bool isReserved(const std::string& w) {
    for (const char* r : kReserved)
        if (sameName(w, r)) return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

    // The whole grammar: SELECT list FROM sources [WHERE column = literal AND ...] [ORDER BY
    // column [ASC|DESC], ...] [;].
    Statement parse() {
        Statement st;
        expectWord("SELECT");
        parseSelectList(st);
        expectWord("FROM");
        st.from = parseFrom();
        if (isWord("WHERE")) {
            advance();
            parseWhere(st);
        }
        if (isWord("ORDER")) {
            advance();
            expectWord("BY");
            parseOrder(st);
        }
        // One trailing ';' is allowed; any token after it is an error.
        if (isSymbol(";")) advance();
        if (peek().type != Token::Type::End) unexpected(peek());
        return st;
    }

private:
    std::vector<Token> tokens_;
    std::size_t at_ = 0;

    const Token& peek(std::size_t ahead = 0) const {
        // Clamped to the final End token, so looking past the end always sees End.
        const std::size_t i = std::min(at_ + ahead, tokens_.size() - 1);
        return tokens_[i];
    }
    const Token& advance() {
        const Token& t = tokens_[at_];
        // advance never moves past the End token, so repeated calls at the end keep returning it.
        if (at_ + 1 < tokens_.size()) ++at_;
        return t;
    }
    bool isWord(const char* w, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.type == Token::Type::Word && sameName(t.text, w);
    }
    bool isSymbol(const char* s, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.type == Token::Type::Symbol && t.text == s;
    }
    void expectWord(const char* w) {
        if (!isWord(w)) unexpected(peek());
        advance();
    }
    void expectSymbol(const char* s) {
        if (!isSymbol(s)) unexpected(peek());
        advance();
    }
    bool isName(std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        // A reserved word is a name only in brackets, as in [Order].
        return t.type == Token::Type::Quoted || (t.type == Token::Type::Word && !isReserved(t.text));
    }
    std::string name() {
        if (!isName()) unexpected(peek());
        return advance().text;
    }

    ColRef colRef() {
        ColRef r;
        r.pos = peek().pos;
        // The first name is a table or a column; a following '.' decides which.
        std::string first = name();
        if (isSymbol(".")) {
            advance();
            r.table = std::move(first);
            r.column = name();
        } else {
            r.column = std::move(first);
        }
        return r;
    }

    void parseSelectList(Statement& st) {
        // A bare '*' must stand alone: "*, a" fails at the ',' because parse then expects FROM.
        if (isSymbol("*")) {
            advance();
            st.select.push_back({SelectItem::Kind::All, {}});
            return;
        }
        while (true) {
            SelectItem item;
            // Three tokens of lookahead tell "t.*" apart from "t.c", which colRef reads instead.
            if (isName() && isSymbol(".", 1) && isSymbol("*", 2)) {
                item.kind = SelectItem::Kind::TableAll;
                item.ref.pos = peek().pos;
                item.ref.table = name();
                // Skips the '.' and the '*' that the lookahead already checked.
                advance();
                advance();
            } else {
                item.kind = SelectItem::Kind::Column;
                item.ref = colRef();
            }
            st.select.push_back(std::move(item));
            if (!isSymbol(",")) break;
            advance();
        }
    }

    std::unique_ptr<FromNode> parseOperand() {
        if (isSymbol("(")) {
            advance();
            auto inner = parseFrom();
            // Parentheses may only enclose a join: "(T)" is refused, "(A INNER JOIN B ON A.x =
            // B.y)" accepted.
            if (inner->isTable) syntaxError("una tabella tra parentesi senza JOIN", inner->pos);
            expectSymbol(")");
            return inner;
        }
        auto node = std::make_unique<FromNode>();
        node->pos = peek().pos;
        node->table = name();
        return node;
    }

    std::unique_ptr<FromNode> parseFrom() {
        auto left = parseOperand();
        // The loop nests joins to the left: "A JOIN B ON ... JOIN C ON ..." becomes a join of (A
        // join B) with C.
        while (isWord("INNER")) {
            advance();
            expectWord("JOIN");
            auto node = std::make_unique<FromNode>();
            node->isTable = false;
            // A join node takes the position of its leftmost table, used when a parenthesised
            // source is reported.
            node->pos = left->pos;
            node->left = std::move(left);
            node->right = parseOperand();
            expectWord("ON");
            node->onLeft = colRef();
            expectSymbol("=");
            node->onRight = colRef();
            left = std::move(node);
        }
        return left;
    }

    Literal literal() {
        const Token& t = peek();
        Literal lit;
        lit.raw = t.raw;
        if (t.type == Token::Type::String) {
            lit.isText = true;
            lit.text = utf8To16(t.text);
        } else if (t.type == Token::Type::Number) {
            // from_chars: the decimal point is always '.', whatever the process locale says.
            const char* b = t.text.data();
            const char* e = b + t.text.size();
            // For "12" both integer and number are set; for "1.5", or a value past int64 such as
            // "99999999999999999999", only number.
            if (t.text.find('.') == std::string::npos) {
                std::int64_t v = 0;
                const auto r = std::from_chars(b, e, v);
                if (r.ec == std::errc() && r.ptr == e) {
                    lit.isInteger = true;
                    lit.integer = v;
                }
            }
            long double x = 0;
            const auto r = std::from_chars(b, e, x);
            // A value long double cannot parse, such as one out of its range, is reported as an
            // unexpected token.
            if (r.ec != std::errc() || r.ptr != e) unexpected(t);
            lit.number = x;
        } else {
            unexpected(t);
        }
        advance();
        return lit;
    }

    void parseWhere(Statement& st) {
        while (true) {
            Condition c;
            c.column = colRef();
            expectSymbol("=");
            c.value = literal();
            st.where.push_back(std::move(c));
            // Conditions chain only with AND, each one a column, '=' and a literal.
            if (!isWord("AND")) break;
            advance();
        }
    }

    void parseOrder(Statement& st) {
        while (true) {
            OrderItem o;
            o.column = colRef();
            // Ascending unless DESC is written.
            if (isWord("ASC")) advance();
            else if (isWord("DESC")) { advance(); o.descending = true; }
            st.orderBy.push_back(std::move(o));
            if (!isSymbol(",")) break;
            advance();
        }
    }
};

// ---------------------------------------------------------------- evaluation

struct Binding {
    // Table names are compared with sameName, so evalFrom refuses a table that appears twice.
    std::string name;  // as written in FROM
    std::vector<ColumnInfo> columns;
    // The binding's columns occupy [offset, offset + columns.size()) of each joined row.
    std::size_t offset = 0;  // first value of this table in a joined row
};

struct Relation {
    std::vector<Binding> bindings;
    std::vector<std::vector<Value>> rows;
    // Offsets accumulate in binding order, so the last binding ends the row.
    std::size_t width() const {
        return bindings.empty() ? 0 : bindings.back().offset + bindings.back().columns.size();
    }
};

struct Resolved {
    // The position in the joined row, the column's type and which binding it belongs to.
    std::size_t index = 0;  // into the joined row
    ColumnType type = ColumnType::Text;
    std::size_t binding = 0;
};

// Searches every binding, or only those named when the reference is qualified. Each binding
// contributes at most its first matching column, and a match in a second binding makes the
// reference ambiguous. Errors are raised in order: table not in FROM, then ambiguous, then unknown
// column.
Resolved resolve(const std::vector<Binding>& bindings, const ColRef& ref) {
    std::optional<Resolved> found;
    bool ambiguous = false;
    bool tableSeen = false;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
        if (!ref.table.empty()) {
            if (!sameName(bindings[b].name, ref.table)) continue;
            tableSeen = true;
        }
        const auto& cols = bindings[b].columns;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (!sameName(cols[c].name, ref.column)) continue;
            if (found) ambiguous = true;
            else found = Resolved{bindings[b].offset + c, cols[c].type, b};
            break;
        }
    }
    if (!ref.table.empty() && !tableSeen)
        throw SqlError(SqlError::Kind::UnknownColumn,
                       "La tabella '" + ref.table + "' di '" + ref.text() + "' non è nella clausola FROM.");
    if (ambiguous)
        throw SqlError(SqlError::Kind::Ambiguous,
                       "Il campo '" + ref.column + "' potrebbe riferirsi a più tabelle elencate nella clausola FROM.");
    if (!found) throw SqlError(SqlError::Kind::UnknownColumn, "Campo '" + ref.text() + "' sconosciuto.");
    return *found;
}

bool isTextType(ColumnType t) { return t == ColumnType::Text || t == ColumnType::Memo; }
bool isNumberType(ColumnType t) {
    switch (t) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Numeric:
        return true;
    default:
        return false;
    }
}

// The three 32-bit words form the magnitude with index 2 most significant, then each step of scale
// divides by 10: words {5, 0, 0} with scale 2 give 0.05.
long double numericValue(const Numeric& n) {
    long double m = 0;
    for (int i = 2; i >= 0; --i) m = m * 4294967296.0L + n.magnitude[static_cast<std::size_t>(i)];
    for (int i = 0; i < n.scale; ++i) m /= 10;
    return n.negative ? -m : m;
}

// A number as a long double, or nullopt when the value is not a number.
std::optional<long double> asNumber(const Value& v) {
    // A true Yes/No value counts as -1 and false as 0.
    if (auto p = std::get_if<bool>(&v)) return *p ? -1.0L : 0.0L;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<long double>(*p);
    // Currency holds the amount times 10000: scaled 12345 is 1.2345.
    if (auto p = std::get_if<Currency>(&v)) return static_cast<long double>(p->scaled) / 10000.0L;
    if (auto p = std::get_if<float>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<DateTime>(&v)) return p->days;
    if (auto p = std::get_if<Numeric>(&v)) return numericValue(*p);
    return std::nullopt;
}

std::vector<std::uint8_t> textKey(const std::u16string& s) {
    try {
        return collation::sortKey(s);
    } catch (const collation::CollationError& e) {
        // Characters from 0x80 up are shown as '?' in the message.
        std::string shown;
        for (char16_t c : s) shown.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        throw SqlError(SqlError::Kind::Collation, std::string(e.what()) + ": '" + shown + "'");
    }
}

// Null never matches. A text literal is compared through collation keys, so equality follows the
// collation, and a non-text value fails. Byte, Integer and Long values compare exactly against
// integer literals; the rest compare as long double.
bool matches(const Value& v, ColumnType type, const Literal& lit, const std::vector<std::uint8_t>& litKey) {
    if (isNull(v)) return false;
    if (lit.isText) {
        const auto* s = std::get_if<std::u16string>(&v);
        return s && textKey(*s) == litKey;
    }
    if (type == ColumnType::Byte || type == ColumnType::Integer || type == ColumnType::Long) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            if (lit.isInteger) return *i == lit.integer;
            return static_cast<long double>(*i) == lit.number;
        }
    }
    // The range test comes before the multiplication: a literal beyond INT64_MAX / 10000 can equal
    // no Currency value, and literal 5 is compared with scaled 50000.
    if (const auto* c = std::get_if<Currency>(&v); c && lit.isInteger) {
        // Exact: compare scaled values when the literal fits.
        if (lit.integer > INT64_MAX / 10000 || lit.integer < INT64_MIN / 10000) return false;
        return c->scaled == lit.integer * 10000;
    }
    const auto n = asNumber(v);
    return n && *n == lit.number;
}

// Key under which two join values are equal exactly when Jet finds them equal.
std::optional<std::string> joinKey(const Value& v) {
    // Null gives no key, so such a row joins nothing.
    if (isNull(v)) return std::nullopt;
    if (const auto* s = std::get_if<std::u16string>(&v)) {
        const auto k = textKey(*s);
        // A one-letter prefix per kind keeps keys of different kinds apart, so text can never
        // match a number or a GUID.
        return "T" + std::string(k.begin(), k.end());
    }
    if (const auto* b = std::get_if<Bytes>(&v)) return "B" + std::string(b->begin(), b->end());
    if (const auto* g = std::get_if<Guid>(&v)) return "G" + std::string(g->bytes.begin(), g->bytes.end());
    if (const auto n = asNumber(v)) {
        const long double x = *n;
        // Whole numbers below 9.2e18 in magnitude are keyed as decimal integers, so Long 3 and
        // Double 3.0 both give "N3"; other numbers use 21 significant digits.
        if (x == std::trunc(x) && std::fabs(x) < 9.2e18L)
            return "N" + std::to_string(static_cast<std::int64_t>(x));  // -0 joins 0
        char buf[64];
        std::snprintf(buf, sizeof buf, "N%.21Lg", x);
        return std::string(buf);
    }
    return std::nullopt;
}

// A coarse category of column types; both sides of a join must share one that is not Other.
enum class Kindish { Text, Number, Binary, Guid, Other };
Kindish kindOf(ColumnType t) {
    if (isTextType(t)) return Kindish::Text;
    if (isNumberType(t)) return Kindish::Number;
    if (t == ColumnType::Binary) return Kindish::Binary;
    if (t == ColumnType::Guid) return Kindish::Guid;
    return Kindish::Other;
}

class Executor {
public:
    explicit Executor(TableProvider& tables) : tables_(tables) {}

    // WHERE runs before ORDER BY, and projection comes last so sorting can use any column,
    // selected or not.
    Result run(const Statement& st) {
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

    // `where` is null for a table inside a join, whose conditions are applied afterwards to the
    // joined rows; here the filters resolve against this single binding.
    Relation openTable(const FromNode& node, const std::vector<Condition>* where) {
        auto src = tables_.open(node.table);
        if (!src)
            throw SqlError(SqlError::Kind::UnknownTable,
                           "Impossibile trovare la tabella o la query di input '" + node.table + "'.");
        Relation rel;
        rel.bindings.push_back(Binding{node.table, src->columns(), 0});
        std::vector<Filter> filters;
        if (where) filters = makeFilters(rel.bindings, *where);
        std::vector<Value> row;
        while (src->next(row)) {
            // A source row of the wrong width is refused, since every later step indexes rows by
            // the bindings' offsets.
            if (row.size() != rel.bindings[0].columns.size())
                throw SqlError(SqlError::Kind::Source, "La tabella '" + node.table + "' ha dato una riga di " +
                                                           std::to_string(row.size()) + " valori per " +
                                                           std::to_string(rel.bindings[0].columns.size()) + " campi.");
            if (passes(row, filters)) rel.rows.push_back(std::move(row));
        }
        return rel;
    }

    Relation evalFrom(const FromNode& node) {
        if (node.isTable) return openTable(node, nullptr);
        // Both sides are evaluated first; the left side's bindings keep their offsets and the
        // right side's are shifted past them.
        Relation left = evalFrom(*node.left);
        Relation right = evalFrom(*node.right);

        Relation out;
        out.bindings = left.bindings;
        const std::size_t shift = left.width();
        // The same table name on both sides is refused, because references are resolved by name.
        for (auto b : right.bindings) {
            for (const auto& lb : out.bindings)
                if (sameName(lb.name, b.name))
                    throw SqlError(SqlError::Kind::Syntax, "La tabella '" + b.name +
                                                               "' compare due volte nella clausola FROM.");
            b.offset += shift;
            out.bindings.push_back(std::move(b));
        }

        // Resolved against the combined bindings. The ON columns must come one from each side, in
        // either order; the swap puts the left side's column in a.
        Resolved a = resolve(out.bindings, node.onLeft);
        Resolved b = resolve(out.bindings, node.onRight);
        const std::size_t leftTables = left.bindings.size();
        const bool aLeft = a.binding < leftTables, bLeft = b.binding < leftTables;
        if (aLeft == bLeft)
            throw SqlError(SqlError::Kind::Syntax, "Espressione JOIN non supportata: '" + node.onLeft.text() + " = " +
                                                       node.onRight.text() + "' non collega le due parti del JOIN.");
        if (!aLeft) std::swap(a, b);
        const Kindish ka = kindOf(a.type), kb = kindOf(b.type);
        // Memo columns are refused before the category test, with a message of their own.
        if (a.type == ColumnType::Memo || b.type == ColumnType::Memo)
            throw SqlError(SqlError::Kind::TypeMismatch, "Impossibile eseguire un JOIN su campi Memo: '" +
                                                             node.onLeft.text() + " = " + node.onRight.text() + "'.");
        if (ka != kb || ka == Kindish::Other)
            throw SqlError(SqlError::Kind::TypeMismatch, "Tipo non corrispondente nell'espressione JOIN '" +
                                                             node.onLeft.text() + " = " + node.onRight.text() + "'.");

        // Right rows hashed by key and stored by index; b.index - shift turns the combined
        // position into one within a right row.
        std::unordered_multimap<std::string, std::size_t> rightByKey;
        for (std::size_t r = 0; r < right.rows.size(); ++r)
            if (auto k = joinKey(right.rows[r][b.index - shift])) rightByKey.emplace(std::move(*k), r);

        for (const auto& lrow : left.rows) {
            const auto k = joinKey(lrow[a.index]);
            if (!k) continue;
            auto [lo, hi] = rightByKey.equal_range(*k);
            std::vector<std::size_t> hits;
            for (auto it = lo; it != hi; ++it) hits.push_back(it->second);
            // The order inside an equal range of an unordered_multimap is unspecified, so sorting
            // the indexes restores right-table order.
            std::sort(hits.begin(), hits.end());  // keep the right table's order
            for (std::size_t r : hits) {
                // A joined row is the left values followed by the right values, matching the
                // shifted offsets.
                std::vector<Value> row = lrow;
                row.insert(row.end(), right.rows[r].begin(), right.rows[r].end());
                out.rows.push_back(std::move(row));
            }
        }
        return out;
    }

    // `literal` points into a Condition of the Statement, so the Statement must outlive the
    // filters, as it does in run.
    struct Filter {
        Resolved column;
        const Literal* literal = nullptr;
        std::vector<std::uint8_t> textKey;
    };

    std::vector<Filter> makeFilters(const std::vector<Binding>& bindings, const std::vector<Condition>& where) {
        std::vector<Filter> out;
        for (const auto& c : where) {
            Filter f;
            f.column = resolve(bindings, c.column);
            f.literal = &c.value;
            const bool textCol = isTextType(f.column.type);
            // A text column needs a text literal and any other column needs a numeric type and a
            // numeric literal: "Name = 5" or "Id = 'x'" is a type mismatch.
            if (textCol != c.value.isText || (!textCol && !isNumberType(f.column.type)))
                throw SqlError(SqlError::Kind::TypeMismatch, "Tipo di dati non corrispondente nell'espressione criterio '" +
                                                                 c.column.text() + " = " + c.value.raw + "'.");
            // The literal's collation key is built once here rather than for each row.
            if (c.value.isText) f.textKey = textKey(c.value.text);
            out.push_back(std::move(f));
        }
        return out;
    }

    // Every filter must match, as the conditions are joined by AND.
    static bool passes(const std::vector<Value>& row, const std::vector<Filter>& filters) {
        for (const auto& f : filters)
            if (!matches(row[f.column.index], f.column.type, *f.literal, f.textKey)) return false;
        return true;
    }

    void applyWhere(Relation& rel, const std::vector<Condition>& where) {
        if (where.empty()) return;
        const auto filters = makeFilters(rel.bindings, where);
        std::vector<std::vector<Value>> kept;
        for (auto& row : rel.rows)
            if (passes(row, filters)) kept.push_back(std::move(row));
        rel.rows = std::move(kept);
    }

    // Orders two non-null values of one column.
    static int compareValues(const Value& a, const Value& b) {
        // Values of one kind are compared exactly: int64, Currency, Bytes byte by byte and Guid by
        // its bytes.
        if (const auto* x = std::get_if<std::int64_t>(&a))
            if (const auto* y = std::get_if<std::int64_t>(&b)) return *x < *y ? -1 : (*x > *y ? 1 : 0);
        if (const auto* x = std::get_if<Currency>(&a))
            if (const auto* y = std::get_if<Currency>(&b)) return x->scaled < y->scaled ? -1 : (x->scaled > y->scaled ? 1 : 0);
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
        // Otherwise both are compared as numbers; values that are not numbers compare equal and
        // keep their order through the stable sort.
        const auto x = asNumber(a), y = asNumber(b);
        if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
        return 0;
    }

    void sortRows(Relation& rel, const std::vector<OrderItem>& order) {
        if (order.empty() || rel.rows.size() < 2) return;
        struct Key {
            Resolved column;
            bool descending;
            bool text;
        };
        std::vector<Key> keys;
        for (const auto& o : order) {
            Resolved r = resolve(rel.bindings, o.column);
            // Columns of category Other are refused; OLE columns get their own message.
            if (kindOf(r.type) == Kindish::Other && r.type != ColumnType::Ole)
                throw SqlError(SqlError::Kind::TypeMismatch, "Impossibile ordinare sul campo '" + o.column.text() + "'.");
            if (r.type == ColumnType::Ole)
                throw SqlError(SqlError::Kind::TypeMismatch, "Impossibile ordinare sul campo OLE '" + o.column.text() + "'.");
            keys.push_back({r, o.descending, isTextType(r.type)});
        }
        // Text sort keys are built once per row.
        std::vector<std::vector<std::vector<std::uint8_t>>> textKeys(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!keys[k].text) continue;
            // Keys are indexed by row number; a null value leaves an empty key that is never read,
            // since nulls are ordered before keys are looked at.
            textKeys[k].resize(rel.rows.size());
            for (std::size_t r = 0; r < rel.rows.size(); ++r)
                if (const auto* s = std::get_if<std::u16string>(&rel.rows[r][keys[k].column.index]))
                    textKeys[k][r] = textKey(*s);
        }
        std::vector<std::size_t> idx(rel.rows.size());
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
        // Sorting indexes moves each row only once, at the end; stable_sort keeps the current row
        // order for rows equal on every key.
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t l, std::size_t r) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const Value& a = rel.rows[l][keys[k].column.index];
                const Value& b = rel.rows[r][keys[k].column.index];
                int c;
                const bool na = isNull(a), nb = isNull(b);
                // Null sorts before any value; the negation for DESC below puts nulls last in a
                // descending sort.
                if (na || nb) c = na == nb ? 0 : (na ? -1 : 1);  // nulls first
                else if (keys[k].text) {
                    const auto& x = textKeys[k][l];
                    const auto& y = textKeys[k][r];
                    const std::size_t n = std::min(x.size(), y.size());
                    c = n ? std::memcmp(x.data(), y.data(), n) : 0;
                    // Keys compare by memcmp on their common length, then the shorter key sorts
                    // first.
                    if (c == 0) c = x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
                } else {
                    c = compareValues(a, b);
                }
                if (keys[k].descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
        std::vector<std::vector<Value>> sorted;
        sorted.reserve(rel.rows.size());
        for (std::size_t i : idx) sorted.push_back(std::move(rel.rows[i]));
        rel.rows = std::move(sorted);
    }

    // Builds the output columns from the select list, names them, then copies the chosen values
    // out of each joined row.
    Result project(Relation& rel, const std::vector<SelectItem>& select) {
        struct Out {
            std::size_t index;
            std::size_t binding;
            ColumnInfo info;
        };
        std::vector<Out> outs;
        auto addBinding = [&](std::size_t b) {
            const Binding& bd = rel.bindings[b];
            for (std::size_t c = 0; c < bd.columns.size(); ++c) outs.push_back({bd.offset + c, b, bd.columns[c]});
        };
        for (const auto& item : select) {
            switch (item.kind) {
            case SelectItem::Kind::All:
                for (std::size_t b = 0; b < rel.bindings.size(); ++b) addBinding(b);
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
                                   "La tabella '" + item.ref.table + "' di '" + item.ref.table + ".*' non è nella clausola FROM.");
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
        // Counted by folded name, so "ID" and "id" count as the same name.
        for (const auto& o : outs) ++counts[foldKey(o.info.name)];
        Result res;
        for (const auto& o : outs) {
            ColumnInfo info = o.info;
            // Selecting A.ID and B.ID gives columns "A.ID" and "B.ID", while a name that occurs
            // once keeps its bare form.
            if (counts[foldKey(o.info.name)] > 1) info.name = rel.bindings[o.binding].name + "." + o.info.name;
            res.columns.push_back(std::move(info));
        }
        // When the output is exactly the joined row in order, as with "SELECT *", the rows are
        // moved instead of copied.
        const bool identity = [&] {
            if (outs.size() != rel.width()) return false;
            for (std::size_t i = 0; i < outs.size(); ++i)
                if (outs[i].index != i) return false;
            return true;
        }();
        if (identity) {
            res.rows = std::move(rel.rows);
        } else {
            res.rows.reserve(rel.rows.size());
            for (auto& row : rel.rows) {
                std::vector<Value> r;
                r.reserve(outs.size());
                for (const auto& o : outs) r.push_back(row[o.index]);
                res.rows.push_back(std::move(r));
            }
        }
        return res;
    }
};

// Its references point into the Table that keep_ holds, so a source stays valid even after
// MemoryTables::add replaces that table.
class MemorySource : public TableSource {
public:
    MemorySource(std::shared_ptr<const void> keep, const std::string& name, const std::vector<ColumnInfo>& cols,
                 const std::vector<std::vector<Value>>& rows)
        : keep_(std::move(keep)), name_(name), cols_(cols), rows_(rows) {}
    const std::string& name() const override { return name_; }
    const std::vector<ColumnInfo>& columns() const override { return cols_; }
    // Each call copies the next row into `row`; false once every row has been given.
    bool next(std::vector<Value>& row) override {
        if (at_ >= rows_.size()) return false;
        row = rows_[at_++];
        return true;
    }

private:
    std::shared_ptr<const void> keep_;
    const std::string& name_;
    const std::vector<ColumnInfo>& cols_;
    const std::vector<std::vector<Value>>& rows_;
    std::size_t at_ = 0;
};

} // namespace

// A table with the same name under sameName is replaced in place, keeping its position and taking
// the new spelling.
void MemoryTables::add(std::string name, std::vector<ColumnInfo> columns, std::vector<std::vector<Value>> rows) {
    for (auto& t : tables_)
        if (sameName(t->name, name)) {
            t = std::make_shared<const Table>(Table{std::move(name), std::move(columns), std::move(rows)});
            return;
        }
    tables_.push_back(std::make_shared<const Table>(Table{std::move(name), std::move(columns), std::move(rows)}));
}

// Returns null for an unknown name; Executor turns that into an UnknownTable error.
std::unique_ptr<TableSource> MemoryTables::open(std::string_view name) {
    for (const auto& t : tables_)
        if (sameName(t->name, name)) return std::make_unique<MemorySource>(t, t->name, t->columns, t->rows);
    return nullptr;
}

// The first column whose name matches without regard to case, or -1 when none does.
int Result::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (sameName(columns[i].name, name)) return static_cast<int>(i);
    return -1;
}

// The whole statement is parsed before any table is opened, so syntax errors are reported ahead of
// errors from sources.
Result run(TableProvider& tables, std::string_view text) {
    const Statement st = Parser(text).parse();
    return Executor(tables).run(st);
}

// Refuses names brackets cannot carry, then brackets the name and doubles each ']': "a]b" becomes
// "[a]]b]", which tokenize reads back as "a]b".
std::string quoteIdentifier(std::string_view name) {
    // Always throws; the string return type lets each check be written as a return.
    auto refuse = [&](const std::string& why) -> std::string {
        throw SqlError(SqlError::Kind::Syntax, "Nome di tabella non valido '" + std::string(name) + "': " + why + ".");
    };
    if (name.empty()) return refuse("nome vuoto");
    if (name.front() == ' ') return refuse("inizia con uno spazio");
    // The length limit counts UTF-16 units, not bytes.
    if (utf8To16(name).size() > 64) return refuse("più di 64 caratteri");
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return refuse("contiene un carattere di controllo");
        if (c == '.' || c == '!' || c == '`' || c == '[') return refuse(std::string("contiene '") + char(c) + "'");
    }
    std::string out = "[";
    for (char c : name) {
        out.push_back(c);
        if (c == ']') out.push_back(']');
    }
    out.push_back(']');
    return out;
}

} // namespace jet::sql
