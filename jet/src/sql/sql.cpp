// The public face of the SQL layer: statements in, results out; in-memory tables; quoting.
// The work is done by the lexer (sql_lexer), the parser (sql_parser) and the executor
// (sql_executor).
#include "jet/sql.h"

#include <memory>

#include "jet/names.h"
#include "jet/unicode.h"
#include "sql/sql_executor.h"
#include "sql/sql_lexer.h"
#include "sql/sql_parser.h"

namespace jet::sql {

namespace {

// Streams the rows of one in-memory table in order; the references it holds point into a shared
// Table.
class MemorySource : public TableSource {
public:
    MemorySource(std::shared_ptr<const void> keep, const std::string& name, const std::vector<ColumnInfo>& cols,
                 const std::vector<std::vector<Value>>& rows)
        : keep_(std::move(keep)), name_(name), cols_(cols), rows_(rows)
    {}
    const std::string& name() const override { return name_; }
    const std::vector<ColumnInfo>& columns() const override { return cols_; }
    bool next(std::vector<Value>& row) override
    {
        if (at_ >= rows_.size())
            return false;
        // Copies the row and advances the cursor; once every row is read, each further call
        // returns false.
        row = rows_[at_++];
        return true;
    }

private:
    // Holds the shared Table alive, so the name, column and row references stay valid even if
    // MemoryTables::add later replaces that entry.
    std::shared_ptr<const void> keep_;
    const std::string& name_;
    const std::vector<ColumnInfo>& cols_;
    const std::vector<std::vector<Value>>& rows_;
    std::size_t at_ = 0;
};

} // namespace

void MemoryTables::add(std::string name, std::vector<ColumnInfo> columns, std::vector<std::vector<Value>> rows)
{
    // A name matching an existing table under sameName replaces it in place, keeping its position;
    // sources already opened still read the old Table through their own shared pointer.
    for (auto& t : tables_)
        if (detail::sameName(t->name, name)) {
            t = std::make_shared<const Table>(Table{std::move(name), std::move(columns), std::move(rows)});
            return;
        }
    tables_.push_back(std::make_shared<const Table>(Table{std::move(name), std::move(columns), std::move(rows)}));
}

std::unique_ptr<TableSource> MemoryTables::open(std::string_view name)
{
    for (const auto& t : tables_)
        if (detail::sameName(t->name, name))
            return std::make_unique<MemorySource>(t, t->name, t->columns, t->rows);
    // Null when no table matches; the caller must check.
    return nullptr;
}

int Result::columnIndex(std::string_view name) const
{
    // Returns the first column matching under sameName, or -1 when none does.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (detail::sameName(columns[i].name, name))
            return static_cast<int>(i);
    return -1;
}

Result run(TableProvider& tables, std::string_view text)
{
    // The whole text is parsed into one Statement before anything is executed.
    const detail::Statement st = detail::parse(text);
    return detail::execute(tables, st);
}

std::string quoteIdentifier(std::string_view name)
{
    // Always throws; the string return type only lets it appear in a return statement.
    auto refuse = [&](const std::string& why) -> std::string {
        throw SqlError(SqlError::Kind::Syntax, "Invalid table name '" + std::string(name) + "': " + why + ".",
                       std::string(name));
    };
    if (const auto problem = objectNameProblem(fromUtf8(name)))
        return refuse(*problem);
    std::string out = "[";
    // Each ']' is doubled inside the brackets, so "a]b" becomes "[a]]b]".
    for (char c : name) {
        out.push_back(c);
        if (c == ']')
            out.push_back(']');
    }
    out.push_back(']');
    return out;
}

} // namespace jet::sql
