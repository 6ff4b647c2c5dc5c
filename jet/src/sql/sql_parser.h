#pragma once
// A SELECT statement as the parser reads it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jet::sql::detail {

struct ColRef {
    std::string table; // empty when not qualified
    std::string column;
    std::size_t pos = 0;
    std::string text() const { return table.empty() ? column : table + "." + column; }
};

struct SelectItem {
    enum class Kind { All, TableAll, Column } kind = Kind::Column;
    ColRef ref; // TableAll: ref.table
};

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
    bool like = false; // column LIKE 'pattern' (else column = value)
};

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

// Reads one statement. Throws SqlError(Kind::Syntax) naming the token it stopped at.
Statement parse(std::string_view text);

} // namespace jet::sql::detail
