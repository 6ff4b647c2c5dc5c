#include <jet/table.h>

#include "base/error.h"
#include "catalog/database_impl.h"
#include "file/read_operation.h"
#include "storage/data_page.h"
#include "storage/row_codec.h"
#include "storage/row_json.h"
#include "storage/row_scan.h"

#include <jet/unicode.h>

#include <deque>
#include <optional>

namespace jet {

int ColumnDef::daoType() const { return type == ColumnType::Numeric ? 20 : int(type); }

int ColumnDef::daoSize() const
{
    switch (type) {
    case ColumnType::Text: return length / 2;
    case ColumnType::Memo:
    case ColumnType::Ole: return 0;
    case ColumnType::Boolean: return 1;
    default: return length;
    }
}

std::int32_t ColumnDef::daoAttributes() const
{
    std::int32_t a = isFixed() ? dbFixedField : dbVariableField;
    a |= isAutoNumber() ? dbAutoIncrField : dbUpdatableField;
    if (flags & kColumnHyperlink)
        a |= 0x8000; // dbHyperlinkField
    return a;
}

int TableDef::columnIndex(std::string_view n) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreCase(columns[i].name, n))
            return int(i);
    return -1;
}

const ColumnDef* TableDef::column(std::string_view n) const
{
    const int i = columnIndex(n);
    return i < 0 ? nullptr : &columns[std::size_t(i)];
}

const IndexDef* TableDef::index(std::string_view n) const
{
    for (const auto& ix : indexes)
        if (equalsIgnoreCase(ix.name, n))
            return &ix;
    return nullptr;
}

const char* columnTypeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean: return "boolean";
    case ColumnType::Byte: return "byte";
    case ColumnType::Integer: return "integer";
    case ColumnType::Long: return "long";
    case ColumnType::Currency: return "currency";
    case ColumnType::Single: return "single";
    case ColumnType::Double: return "double";
    case ColumnType::DateTime: return "datetime";
    case ColumnType::Binary: return "binary";
    case ColumnType::Text: return "text";
    case ColumnType::Ole: return "ole";
    case ColumnType::Memo: return "memo";
    case ColumnType::Guid: return "guid";
    case ColumnType::Numeric: return "numeric";
    }
    return "unknown";
}

bool isNumberType(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Numeric: return true;
    default: return false;
    }
}

struct RowCursor::State {
    std::shared_ptr<DatabaseImpl> db;
    const TableDef* def = nullptr;
    std::unique_ptr<RowScanner> scanner;
    // Rows read ahead under one shared lock; the caller works on them with the file unlocked.
    std::deque<std::pair<RowId, std::vector<Value>>> ahead;
    // Rows handed out earlier, decoded into again: their strings keep their storage.
    std::vector<std::vector<Value>> spare;
    Status failed;
    bool started = false;
    bool done = false;
    bool exhausted = false;
};

namespace {
// Rows a cursor reads under one lock: a few pages' worth, so the lock costs little per row and
// is never held while the caller works.
constexpr std::size_t kRowsAhead = 256;
// Rows written as JSON under one lock: up to a piece of 256 KB (a thousand rows of a document
// table), since the text is all a row leaves behind and the lock's round costs as much as
// writing a few rows.
constexpr std::size_t kJsonRowsAhead = 4096;
constexpr std::size_t kJsonPiece = std::size_t(1) << 18;

// One read operation over the next rows of a scan: `take` gets each row while `more` says so and
// rows are left (`exhausted` set after the last). A retry (a writer met halfway through its
// pages) starts again where this read began, on pages read afresh, once `undo` has dropped what
// the failed attempt took.
template <class More, class Take, class Undo>
Status readRows(PageFile& file, const TableDef& def, std::unique_ptr<RowScanner>& scanner, bool& exhausted, More&& more,
                Take&& take, Undo&& undo)
{
    std::optional<RowScanner::Position> saved;
    bool firstAttempt = true;
    return readOperation(file, [&] {
        if (!firstAttempt) {
            undo();
            exhausted = false;
            if (!saved)
                scanner.reset();
            else
                scanner->restore(*saved);
        }
        firstAttempt = false;
        if (!scanner)
            scanner = std::make_unique<RowScanner>(file, def);
        else if (!saved)
            saved = scanner->position();
        std::span<const std::uint8_t> row;
        RowId id;
        while (more()) {
            if (!scanner->next(&row, &id)) {
                exhausted = true;
                break;
            }
            take(row, id);
        }
    });
}
} // namespace

RowCursor::RowCursor(std::unique_ptr<State> state) : state_(std::move(state)) {}
RowCursor::~RowCursor() = default;
RowCursor::RowCursor(RowCursor&&) noexcept = default;
RowCursor& RowCursor::operator=(RowCursor&&) noexcept = default;

Status RowCursor::next(bool* hasRow)
{
    *hasRow = false;
    State& s = *state_;
    if (!s.failed)
        return s.failed;
    if (s.done)
        return Status::ok();
    Status st;
    if (s.ahead.empty() && !s.exhausted) {
        PageFile& file = *s.db->file;
        st = readRows(
            file, *s.def, s.scanner, s.exhausted, [&] { return s.ahead.size() < kRowsAhead; },
            [&](std::span<const std::uint8_t> row, RowId id) {
                std::vector<Value> values;
                if (!s.spare.empty()) {
                    values = std::move(s.spare.back());
                    s.spare.pop_back();
                }
                decodeRow(file, *s.def, row, values);
                s.ahead.emplace_back(id, std::move(values));
            },
            [&] { s.ahead.clear(); });
    }
    if (st && !s.ahead.empty()) {
        rowId_ = s.ahead.front().first;
        std::swap(values_, s.ahead.front().second);
        if (s.ahead.front().second.size() == s.def->columns.size() && s.spare.size() < kRowsAhead)
            s.spare.push_back(std::move(s.ahead.front().second));
        s.ahead.pop_front();
        *hasRow = true;
        return st;
    }
    if (st) {
        s.done = true;
        values_.clear();
        return st;
    }
    s.failed = st;
    s.done = true;
    s.ahead.clear();
    values_.clear();
    return st;
}

const Value* RowCursor::value(std::string_view column) const
{
    const int i = state_->def->columnIndex(column);
    if (i < 0 || std::size_t(i) >= values_.size())
        return nullptr;
    return &values_[std::size_t(i)];
}

bool RowCursor::isNull(std::string_view column) const
{
    const Value* v = value(column);
    return !v || jet::isNull(*v);
}

Table::Table(std::shared_ptr<DatabaseImpl> db, TableDef def) : db_(std::move(db)), def_(std::move(def)) {}
Table::~Table() = default;

RowCursor Table::scan() const
{
    auto state = std::make_unique<RowCursor::State>();
    state->db = db_;
    state->def = &def_;
    return RowCursor(std::move(state));
}

Status Table::readAll(std::vector<std::vector<Value>>* rows) const
{
    rows->clear();
    RowCursor c = scan();
    bool has = false;
    Status st;
    while ((st = c.next(&has)) && has)
        rows->push_back(c.values());
    return st;
}

Status Table::writeJsonLines(const std::function<void(std::string_view)>& sink) const
{
    PageFile& file = *db_->file;
    RowJson json(file, def_);
    std::unique_ptr<RowScanner> scanner;
    bool exhausted = false;
    TextBuffer out;
    out.room(2 * kJsonPiece); // a piece and the row that ends it, made once
    while (!exhausted) {
        std::size_t rows = 0;
        out.clear();
        const Status st = readRows(
            file, def_, scanner, exhausted, [&] { return rows < kJsonRowsAhead && out.size() < kJsonPiece; },
            [&](std::span<const std::uint8_t> row, RowId) {
                json.append(row, scanner->page(), out);
                ++rows;
            },
            [&] {
                out.clear();
                rows = 0;
            });
        if (!st)
            return st;
        if (out.size())
            sink(out.view());
    }
    return Status::ok();
}

} // namespace jet
