/*
 * Splits SQL text into tokens (words, bracketed names, numbers, single-quoted strings and
 * one-character symbols), ending the list with an End token whose position is the text's length.
 * Text it does not accept, such as operators or double-quoted strings, throws a syntax error that
 * names the whole piece and its 1-based position. The name helpers here compare and fold names
 * without regard to case, for use when columns are resolved and renamed.
 */
#include "sql/sql_lexer.h"

#include <cctype>

#include "jet/sql.h"
#include "jet/unicode.h"

namespace jet::sql::detail {

bool sameName(std::string_view a, std::string_view b) { return equalsIgnoreCase(a, b); }

// Case-folded UTF-8 used as a map key, so names that differ only in case land on one entry.
std::string foldKey(std::string_view name) { return toUtf8(foldCase(fromUtf8(name))); }

[[noreturn]] void syntaxError(const std::string& what, std::size_t pos)
{
    // Positions are 0-based internally and shown from 1: an error at offset 0 reads "position 1".
    throw SqlError(SqlError::Kind::Syntax,
                   "Syntax error in the SQL statement: " + what + " (position " + std::to_string(pos + 1) + ").");
}

[[noreturn]] void unexpected(const Token& t)
{
    // The end of the statement gets its own message, since End has no raw text to quote.
    if (t.type == Token::Type::End)
        syntaxError("unexpected end of the statement", t.pos);
    syntaxError("unsupported element '" + t.raw + "'", t.pos);
}

namespace {

// A piece of text the tokenizer does not accept.
[[noreturn]] void unexpectedText(std::string_view raw, std::size_t pos)
{
    syntaxError("unsupported element '" + std::string(raw) + "'", pos);
}

// Bytes from 0x80 up count as letters, so a UTF-8 name is a single word.
bool isWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// The text between the opening mark at `open` and its closing `close`, where a doubled `close`
// stands for one; `end` becomes the position after the close, npos when there is none.
std::string enclosed(std::string_view s, std::size_t open, char close, std::size_t& end)
{
    std::string text;
    std::size_t j = open + 1;
    while (j < s.size()) {
        // A doubled close stands for one: 'it''s' gives it's, and ]] inside brackets gives ].
        if (s[j] == close) {
            if (j + 1 < s.size() && s[j + 1] == close) {
                text.push_back(close);
                j += 2;
                continue;
            }
            end = j + 1;
            return text;
        }
        text.push_back(s[j++]);
    }
    end = std::string_view::npos;
    return text;
}

} // namespace

std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (true) {
        // Only space, tab, CR and LF separate tokens.
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
        Token t;
        t.pos = i;
        if (i >= s.size()) {
            t.type = Token::Type::End;
            t.raw = "";
            out.push_back(t);
            return out;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (isWordStart(c)) {
            std::size_t j = i;
            while (j < s.size() && isWordChar(static_cast<unsigned char>(s[j])))
                ++j;
            t.type = Token::Type::Word;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '[') {
            std::size_t j = 0;
            std::string name = enclosed(s, i, ']', j);
            if (j == std::string_view::npos)
                syntaxError("unclosed square bracket", i);
            // "[]" is refused.
            if (name.empty())
                syntaxError("empty name '[]'", i);
            t.type = Token::Type::Quoted;
            t.text = name;
            i = j;
        } else if (std::isdigit(c) ||
                   (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // The minus belongs to the number only when a digit follows at once: "-5" is one
            // token, while "- 5" is refused at the minus.
            std::size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            if (j < s.size() && s[j] == '.') {
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            // A number running into letters is refused whole: "12abc" is reported as '12abc'.
            if (j < s.size() && isWordChar(static_cast<unsigned char>(s[j]))) {
                std::size_t k = j;
                while (k < s.size() && isWordChar(static_cast<unsigned char>(s[k])))
                    ++k;
                unexpectedText(s.substr(i, k - i), i);
            }
            t.type = Token::Type::Number;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '\'') {
            std::size_t j = 0;
            std::string text = enclosed(s, i, '\'', j);
            if (j == std::string_view::npos)
                syntaxError("unclosed string", i);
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
            // An unclosed double quote reports the rest of the text.
            unexpectedText(s.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i + 1), i);
        } else {
            // Report the whole operator or character run, e.g. "<>" or ">=".
            std::size_t j = i + 1;
            // The run stops at parentheses, an opening bracket, a quote and a comma, so for ">=("
            // only ">=" is quoted. Other ASCII characters report just themselves.
            if (c < 0x80 && std::ispunct(c))
                while (j < s.size() && std::ispunct(static_cast<unsigned char>(s[j])) && s[j] != '(' && s[j] != ')' &&
                       s[j] != '[' && s[j] != '\'' && s[j] != ',')
                    ++j;
            unexpectedText(s.substr(i, j - i), i);
        }
        // raw keeps the source spelling with its quotes or brackets, which is what error messages
        // quote.
        t.raw = std::string(s.substr(t.pos, i - t.pos));
        out.push_back(std::move(t));
    }
}

} // namespace jet::sql::detail
