#pragma once
// The parsed form of an expression, shared by its parser and its evaluator.
#include "rules/expression.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet::expr {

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

struct Node {
    Op op = Op::Lit;
    Val lit;
    std::string name; // field (as written) or function (lower case)
    std::vector<std::shared_ptr<const Node>> kids;
    int height = 0; // operators below and including this one: bounds the evaluator's recursion
};

using NodePtr = std::shared_ptr<const Node>;

// The text between # and #, as Jet reads date literals (also text compared with or converted to
// a date): nothing when it is not one.
std::optional<double> parseDateLiteral(std::string_view text);

} // namespace jet::expr
