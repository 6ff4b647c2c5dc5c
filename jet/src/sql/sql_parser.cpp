/*
 * Reads one SELECT statement into a Statement by recursive descent over the tokens that tokenize
 * returns. Parser holds the tokens and an index, and every other helper reads or moves that index
 * only through peek and advance. parse takes the clauses in a fixed order: the select list, FROM
 * with its chain of INNER JOINs, an optional WHERE, an optional ORDER BY, then an optional
 * semicolon. Anything left before the End token is a syntax error.
 */
#include "sql/sql_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "jet/sql.h"
#include "jet/unicode.h"
#include "sql/sql_lexer.h"

namespace jet::sql::detail {

namespace {

// Words that cannot stand as a bare table or column name. A bracketed name with the same spelling
// is still accepted, because isName lets any Quoted token through.
const char* const kReserved[] = {"SELECT", "FROM",        "WHERE",   "AND",      "ORDER",  "BY",     "ASC",    "DESC",
                                 "INNER",  "JOIN",        "ON",      "OR",       "NOT",    "LEFT",   "RIGHT",  "OUTER",
                                 "GROUP",  "HAVING",      "UNION",   "DISTINCT", "TOP",    "AS",     "LIKE",   "IN",
                                 "IS",     "NULL",        "BETWEEN", "INTO",     "INSERT", "UPDATE", "DELETE", "SET",
                                 "VALUES", "DISTINCTROW", "ALL",     "FULL",     "CROSS",  "EXISTS"};

// Compares with sameName, so a word is reserved whatever its case, for example 'select' or
// 'Select'.
bool isReserved(const std::string& w)
{
    for (const char* r : kReserved)
        if (sameName(w, r))
            return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

    Statement parse()
    {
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
        if (isSymbol(";"))
            advance();
        if (peek().type != Token::Type::End)
            unexpected(peek());
        return st;
    }

private:
    std::vector<Token> tokens_;
    // Index of the next token. advance never moves it past the last token, which tokenize makes
    // the End token.
    std::size_t at_ = 0;

    const Token& peek(std::size_t ahead = 0) const
    {
        // Lookahead past the end lands on the End token, so checks such as isSymbol('.', 1) need
        // no bounds test of their own.
        const std::size_t i = std::min(at_ + ahead, tokens_.size() - 1);
        return tokens_[i];
    }
    const Token& advance()
    {
        const Token& t = tokens_[at_];
        // At End the index stays put and End is returned again, so a loop that keeps advancing
        // cannot run off the vector.
        if (at_ + 1 < tokens_.size())
            ++at_;
        return t;
    }
    bool isWord(const char* w, std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return t.type == Token::Type::Word && sameName(t.text, w);
    }
    bool isSymbol(const char* s, std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return t.type == Token::Type::Symbol && t.text == s;
    }
    void expectWord(const char* w)
    {
        if (!isWord(w))
            unexpected(peek());
        advance();
    }
    void expectSymbol(const char* s)
    {
        if (!isSymbol(s))
            unexpected(peek());
        advance();
    }
    bool isName(std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        // A bracketed name counts as a name even when it spells a reserved word. A bare word
        // counts only when it is not reserved.
        return t.type == Token::Type::Quoted || (t.type == Token::Type::Word && !isReserved(t.text));
    }
    std::string name()
    {
        if (!isName())
            unexpected(peek());
        return advance().text;
    }

    ColRef colRef()
    {
        ColRef r;
        r.pos = peek().pos;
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

    void parseSelectList(Statement& st)
    {
        if (isSymbol("*")) {
            advance();
            st.select.push_back({SelectItem::Kind::All, {}});
            return;
        }
        while (true) {
            SelectItem item;
            // Three tokens of lookahead tell 't.*' from 't.c'. A lone '*' is allowed only as the
            // whole list, because the branch above returns before this loop.
            if (isName() && isSymbol(".", 1) && isSymbol("*", 2)) {
                item.kind = SelectItem::Kind::TableAll;
                item.ref.pos = peek().pos;
                item.ref.table = name();
                advance();
                advance();
            } else {
                item.kind = SelectItem::Kind::Column;
                item.ref = colRef();
            }
            st.select.push_back(std::move(item));
            if (!isSymbol(","))
                break;
            advance();
        }
    }

    std::unique_ptr<FromNode> parseOperand()
    {
        if (isSymbol("(")) {
            advance();
            auto inner = parseFrom();
            // Parentheses may only wrap a join. '(a)' is rejected, while '(a INNER JOIN b ON a.x =
            // b.y)' is accepted as a join node.
            if (inner->isTable)
                syntaxError("a table in parentheses without a JOIN", inner->pos);
            expectSymbol(")");
            return inner;
        }
        auto node = std::make_unique<FromNode>();
        node->pos = peek().pos;
        node->table = name();
        return node;
    }

    std::unique_ptr<FromNode> parseFrom()
    {
        // Builds a left-deep tree: 'a INNER JOIN b ON ... INNER JOIN c ON ...' gives a join whose
        // left side is the join of a and b and whose right side is c. Each ON holds exactly one
        // equality between two column references. The join node takes its position from its left
        // operand.
        auto left = parseOperand();
        while (isWord("INNER")) {
            advance();
            expectWord("JOIN");
            auto node = std::make_unique<FromNode>();
            node->isTable = false;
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

    Literal literal()
    {
        const Token& t = peek();
        Literal lit;
        lit.raw = t.raw;
        if (t.type == Token::Type::String) {
            lit.isText = true;
            lit.text = fromUtf8(t.text);
        } else if (t.type == Token::Type::Number) {
            // from_chars: the decimal point is always '.', whatever the process locale says.
            const char* b = t.text.data();
            const char* e = b + t.text.size();
            // Only text without '.' is tried as an integer. A value that overflows int64, such as
            // 99999999999999999999, leaves isInteger false but still gets number below.
            if (t.text.find('.') == std::string::npos) {
                std::int64_t v = 0;
                const auto r = std::from_chars(b, e, v);
                if (r.ec == std::errc() && r.ptr == e) {
                    lit.isInteger = true;
                    lit.integer = v;
                }
            }
            // Every number also gets its long double value, so '12' yields isInteger true, integer
            // 12 and number 12.
            long double x = 0;
            const auto r = std::from_chars(b, e, x);
            if (r.ec != std::errc() || r.ptr != e)
                unexpected(t);
            lit.number = x;
        } else {
            unexpected(t);
        }
        advance();
        return lit;
    }

    void parseWhere(Statement& st)
    {
        // Each condition is either 'column = literal' or 'column LIKE literal', and conditions are
        // joined only by AND. An OR or any other following word ends the loop, and the End check
        // in parse then rejects it.
        while (true) {
            Condition c;
            c.column = colRef();
            if (isWord("LIKE")) {
                advance();
                c.like = true;
            } else {
                expectSymbol("=");
            }
            c.value = literal();
            st.where.push_back(std::move(c));
            if (!isWord("AND"))
                break;
            advance();
        }
    }

    void parseOrder(Statement& st)
    {
        while (true) {
            OrderItem o;
            o.column = colRef();
            // ASC is accepted but changes nothing, since descending defaults to false.
            if (isWord("ASC"))
                advance();
            else if (isWord("DESC")) {
                advance();
                o.descending = true;
            }
            st.orderBy.push_back(std::move(o));
            if (!isSymbol(","))
                break;
            advance();
        }
    }
};

} // namespace

// Uses a fresh Parser for each call, so no state carries over between statements.
Statement parse(std::string_view text) { return Parser(text).parse(); }

} // namespace jet::sql::detail
