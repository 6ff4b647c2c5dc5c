#pragma once
// Runs a parsed statement over a source of table rows.
#include "jet/sql.h"
#include "sql/sql_parser.h"

namespace jet::sql::detail {

// Throws SqlError (unknown or ambiguous names, type mismatch, text that cannot be sorted, the
// source's reading errors).
Result execute(TableProvider& tables, const Statement& st);

} // namespace jet::sql::detail
