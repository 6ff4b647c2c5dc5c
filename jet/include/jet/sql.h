#pragma once
// The small part of Jet SQL the utility sends, run over any source of table rows.
//
// Supported, and nothing else (anything else is refused naming the offending token):
//   SELECT * | t.* | column lists (t.column or column), mixed
//   FROM table | nested "(a INNER JOIN b ON a.x = b.y) INNER JOIN c ON ..." with parentheses
//   WHERE column = number | column = 'text' | column LIKE 'pattern' (Jet's wildcards * ? # [a-z]
//         [!a], without regard to case), joined with AND
//   ORDER BY column [ASC|DESC], ...
// Names with or without [brackets] (a "]]" inside brackets is one "]"), matched without regard to
// case. Text compares and sorts in Access's "General" order (jet/collation.h), nulls first.
// Output columns keep their own names; when two output columns share a name, both are named
// "table.column", as Jet names them.
#include <jet/value.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jet {
class Database;
class Status;
struct ChangeResult;
} // namespace jet

namespace jet::sql {

class SqlError : public std::runtime_error {
public:
    enum class Kind {
        Syntax,        // the text is not a statement we support
        UnknownTable,  // FROM names a table that does not exist
        UnknownColumn, // a name matches no column
        Ambiguous,     // an unqualified name matches columns of several tables
        TypeMismatch,  // a comparison between kinds of value that do not compare
        Collation,     // a text to compare or sort holds a character without a known sort code
        Source,        // the row source failed (reading the file)
    };
    SqlError(Kind kind, const std::string& message, std::string name = {})
        : std::runtime_error(message), kind_(kind), name_(std::move(name))
    {}
    Kind kind() const { return kind_; }
    // The table or column the error is about, where there is one.
    const std::string& name() const { return name_; }

private:
    Kind kind_;
    std::string name_;
};

struct ColumnInfo {
    std::string name; // UTF-8
    ColumnType type = ColumnType::Text;
};

// One table's rows in storage order.
class TableSource {
public:
    virtual ~TableSource() = default;
    virtual const std::string& name() const = 0; // as the table is named, UTF-8
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    // Fills `row` (one value per column, in column order) and returns true, or returns false at
    // the end. Throws SqlError(Kind::Source) when the rows cannot be read.
    virtual bool next(std::vector<Value>& row) = 0;
};

// Looks tables up by name, without regard to case.
class TableProvider {
public:
    virtual ~TableProvider() = default;
    // nullptr when there is no such table.
    virtual std::unique_ptr<TableSource> open(std::string_view name) = 0;
};

// Tables held in memory: for tests and for small hand-made data.
class MemoryTables : public TableProvider {
public:
    void add(std::string name, std::vector<ColumnInfo> columns, std::vector<std::vector<Value>> rows);
    std::unique_ptr<TableSource> open(std::string_view name) override;

private:
    struct Table {
        std::string name;
        std::vector<ColumnInfo> columns;
        std::vector<std::vector<Value>> rows;
    };
    std::vector<std::shared_ptr<const Table>> tables_;
};

struct Result {
    std::vector<ColumnInfo> columns;      // output names and types
    std::vector<std::vector<Value>> rows; // in the order the query gives

    // Output column by name without regard to case; -1 when none.
    int columnIndex(std::string_view name) const;
};

// Parses and runs one statement. Throws SqlError.
Result run(TableProvider& tables, std::string_view text);

// The tables of an open database (system tables included) as a row source. Reading errors are
// raised as SqlError(Kind::Source) carrying the engine's message.
std::unique_ptr<TableProvider> databaseTables(Database& db);

// Runs a statement on an open database; nothing throws (the program's way in: `run` above is the
// throwing core, for tables held in memory). Errors come back as the engine's statuses: an unknown
// table NoSuchTable, a reading failure the reader's own status, an unknown field SqlUnknownName, an
// ambiguous one SqlAmbiguousName, a type mismatch SqlTypeMismatch, a text that cannot be sorted
// SqlNoSortOrder, anything else SqlSyntax naming the token.
Status execute(Database& db, std::string_view text, Result* result);

// Statements that change rows, run as one operation each through the writer (jet/writer.h):
//   DELETE [*] FROM table [WHERE condition]
//   UPDATE table SET field = value [, field = value ...] [WHERE condition]
// The condition and the values are expressions as validation rules write them (fields by name
// or [name], Like, Between, In, Is Null, functions; see the rules' evaluator); every value is
// computed from the row as it was. A row is taken when the condition is true (not null).
// `result` receives the rows changed and the related rows changed with them.
bool isChangeStatement(std::string_view text);
Status executeChange(Database& db, std::string_view text, ChangeResult* result);

// Bracket-quoted identifier for a name taken from data: "[name]" with "]" doubled. Throws
// SqlError(Kind::Syntax) for a name that cannot be a table or column name (jet/names.h).
std::string quoteIdentifier(std::string_view name);

} // namespace jet::sql
