#pragma once
// SQL text into tokens, and how names compare, for the parser and the executor.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jet::sql::detail {

struct Token {
    enum class Type { Word, Quoted, Number, String, Symbol, End } type = Type::End;
    std::string text;    // a word or name (brackets removed), a number, a string's content, a symbol
    std::size_t pos = 0; // byte offset in the statement
    std::string raw;     // as written, for messages
};

// Splits a statement into tokens, the last one of type End. Throws SqlError(Kind::Syntax).
std::vector<Token> tokenize(std::string_view s);

[[noreturn]] void syntaxError(const std::string& what, std::size_t pos);
// A token where it cannot stand.
[[noreturn]] void unexpected(const Token& t);

// Names compare as the engine's own name lookup compares them; foldKey is the form they share.
bool sameName(std::string_view a, std::string_view b);
std::string foldKey(std::string_view name);

} // namespace jet::sql::detail
