// The SQL layer over the engine's own tables.
#include "jet/sql.h"

#include <jet/database.h>
#include <jet/status.h>
#include <jet/table.h>

namespace jet::sql {

namespace {

// Carries a reader's status through the SQL layer, so execute() can hand it back unchanged.
class SourceFailure : public SqlError {
public:
    // Keeps the whole status beside the Source kind, so execute() can return the reader's own
    // error instead of a syntax one.
    explicit SourceFailure(Status st) : SqlError(Kind::Source, st.toString()), status(std::move(st)) {}
    Status status;
};

class EngineTable final : public TableSource {
public:
    // table_ is declared before cursor_, so it is already set when scan() runs in the initializer
    // list; reordering these members would break this.
    explicit EngineTable(std::unique_ptr<Table> table) : table_(std::move(table)), cursor_(table_->scan())
    {
        for (const ColumnDef& c : table_->definition().columns)
            columns_.push_back(ColumnInfo{c.name, c.type});
    }
    const std::string& name() const override { return table_->name(); }
    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool next(std::vector<Value>& row) override
    {
        // A reading error is thrown out of the row loop, and row is overwritten only when a row
        // was read.
        bool has = false;
        Status st = cursor_.next(&has);
        if (!st)
            throw SourceFailure(std::move(st));
        if (has)
            row = cursor_.values();
        return has;
    }

private:
    std::unique_ptr<Table> table_;
    RowCursor cursor_;
    std::vector<ColumnInfo> columns_;
};

class EngineTables final : public TableProvider {
public:
    explicit EngineTables(Database& db) : db_(db) {}
    std::unique_ptr<TableSource> open(std::string_view name) override
    {
        // A missing table yields null rather than an error, which leaves the caller to report the
        // unknown name.
        if (!db_.findTable(name))
            return nullptr;
        std::unique_ptr<Table> table;
        Status st = db_.openTable(name, &table);
        if (!st)
            throw SourceFailure(std::move(st));
        return std::make_unique<EngineTable>(std::move(table));
    }

private:
    Database& db_;
};

} // namespace

std::unique_ptr<TableProvider> databaseTables(Database& db) { return std::make_unique<EngineTables>(db); }

Status execute(Database& db, std::string_view text, Result* result)
{
    try {
        // The whole statement reads one committed state.
        Database::ReadOperation operation(db);
        // A failure to begin the read is returned before any table is opened.
        if (!operation.status())
            return operation.status();
        EngineTables tables(db);
        *result = run(tables, text);
        return Status::ok();
    } catch (const SourceFailure& e) {
        // Caught before SqlError, which it derives from, so the reader's status is not turned into
        // a syntax error.
        return e.status;
    } catch (const SqlError& e) {
        // Each refusal its own error, so the caller tells them apart without the exception.
        using E = Status::Error;
        switch (e.kind()) {
        case SqlError::Kind::UnknownTable: return Status::make(E::NoSuchTable, e.what(), {e.name()});
        case SqlError::Kind::UnknownColumn: return Status::make(E::SqlUnknownName, e.what(), {e.name()});
        case SqlError::Kind::Ambiguous: return Status::make(E::SqlAmbiguousName, e.what(), {e.name()});
        case SqlError::Kind::TypeMismatch: return Status::make(E::SqlTypeMismatch, e.what());
        case SqlError::Kind::Collation: return Status::make(E::SqlNoSortOrder, e.what());
        // Syntax errors, and Source errors not carried as SourceFailure (such as a row of the
        // wrong width), all come back as SqlSyntax.
        case SqlError::Kind::Syntax:
        case SqlError::Kind::Source: break;
        }
        return Status::make(E::SqlSyntax, e.what());
    } catch (const std::bad_alloc&) {
        // Running out of memory while building the rows is reported as TooBig.
        return Status::make(Status::Error::TooBig, "Not enough memory for the query's result.");
    }
}

} // namespace jet::sql
