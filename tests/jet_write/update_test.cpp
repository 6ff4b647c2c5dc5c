// Changing rows of copies of real Access files: in place or moved behind a pointer, the rows
// read back as changed by our reader and the independent readers, indexes follow, and the
// rules, unique indexes and relationships are enforced as on insert.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/unicode.h>
#include <jet/value_text.h>
#include <jet/writer.h>

#include "write_helpers.h"

#include <algorithm>
#include <functional>

namespace {

using jet::Value;

// Rows as sorted JSON lines: a moved row is read where it lies now, so order is not compared.
std::vector<std::string> rowsOf(const std::string& path, const std::string& table)
{
    auto db = jwtest::openRo(path);
    std::unique_ptr<jet::Table> t;
    std::vector<std::vector<Value>> rows;
    if (!db || !db->openTable(table, &t).isOk() || !t->readAll(&rows).isOk())
        ADD_FAILURE() << "cannot read " << table;
    std::vector<std::string> out;
    for (const auto& r : rows) {
        std::string line;
        for (const auto& v : r)
            line += jet::toJson(v) + ",";
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Builds the wanted result before the update runs, by applying the same filter and change in
// memory to each row of the unchanged file. An empty filter selects every row. The filter is
// called once per row in read order, so a counting filter such as everyNth picks rows by their
// position in this read.
std::vector<std::string> expected(const std::string& path, const std::string& table, const jet::RowFilter& where,
                                  const jet::RowChange& change)
{
    auto db = jwtest::openRo(path);
    std::unique_ptr<jet::Table> t;
    std::vector<std::vector<Value>> rows;
    EXPECT_TRUE(db->openTable(table, &t).isOk());
    EXPECT_TRUE(t->readAll(&rows).isOk());
    std::vector<std::string> out;
    // The row is taken by value so the change edits a copy, not the rows just read.
    for (auto r : rows) {
        if (!where || where(t->definition(), r))
            change(t->definition(), r);
        std::string line;
        for (const auto& v : r)
            line += jet::toJson(v) + ",";
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The counter starts at -1, so the first call raises it to 0 and selects. With n = 2 the rows in
// positions 0, 2, 4 and so on are picked. The counter sits behind a shared_ptr, so every copy of
// the returned function advances the same count. Each call to everyNth starts a new count.
jet::RowFilter everyNth(int n)
{
    auto seen = std::make_shared<int>(-1);
    return [=](const jet::TableDef&, const std::vector<Value>&) { return ++*seen % n == 0; };
}

// The column is looked up by name in the table definition each time the change runs.
jet::RowChange setText(const std::string& column, std::function<std::u16string(const std::u16string&)> f)
{
    return [=](const jet::TableDef& def, std::vector<Value>& v) {
        Value& x = v[std::size_t(def.columnIndex(column))];
        // A value that is not text, such as null, is passed to f as an empty string, so the column
        // always ends up holding text.
        const auto* s = std::get_if<std::u16string>(&x);
        x = f(s ? *s : std::u16string());
    };
}

TEST(Update, RowsOfAccessWrittenTablesChangeInPlaceOrMove)
{
    // The filter is stored as a factory so that expected() and updateRows each get a fresh
    // everyNth count starting at zero, and therefore pick the same rows.
    struct Case {
        const char* what;
        const char* fixture;
        const char* table;
        std::function<jet::RowFilter()> where;
        jet::RowChange change;
        bool again = true; // the change can be made twice
    };
    // The memo case appends this text three times, adding 540 characters to each value.
    const std::u16string longText(180, u'x');
    const std::vector<Case> cases = {
        {"a shorter text in place", "testV2000.mdb", "Table1", [] { return jet::RowFilter(); },
         setText("B", [](const std::u16string& s) { return s.substr(0, 1); })},
        {"a longer text indexed, rows moved", "testV2000.mdb", "Table1", [] { return jet::RowFilter(); },
         setText("A", [](const std::u16string& s) { return s + std::u16string(40, u'y'); }), false},
        {"overflow rows moved again", "overflowTestV2000.mdb", "Table1", [] { return everyNth(2); },
         [](const jet::TableDef& def, std::vector<Value>& v) {
             // Every text column is set to 48 copies of a letter chosen by the column's position.
             // Column 0 gets 'a', and column 2 gets 'c'.
             for (std::size_t i = 0; i < v.size(); ++i)
                 if (def.columns[i].type == jet::ColumnType::Text)
                     v[i] = std::u16string(48, char16_t(u'a' + i));
         }},
        {"overflow rows shrunk where they lie", "overflowTestV2000.mdb", "Table1", [] { return jet::RowFilter(); },
         setText("data1", [](const std::u16string&) { return std::u16string(u"r"); })},
        {"keys of a descending index with node and tail pages", "compIndexTestV2000.mdb", "Table1",
         [] { return everyNth(2); },
         [](const jet::TableDef& def, std::vector<Value>& v) {
             // Only integer values are shifted by 100000. Nulls and other types are left as they
             // are.
             auto& x = v[std::size_t(def.columnIndex("CD_AGENTE"))];
             if (const auto* n = std::get_if<std::int64_t>(&x))
                 x = *n + 100000;
         }},
        {"memo and OLE values rewritten", "test2V2000.mdb", "MSP_PROJECTS", [] { return jet::RowFilter(); },
         setText("PROJ_PROP_AUTHOR", [&](const std::u16string& s) { return s + longText + longText + longText; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jwtest::Scratch s;
        // Each case works on its own fresh copy, so an earlier case's writes never reach a later
        // one.
        const std::string path = s.copyFixture(c.fixture);
        if (path.empty()) {
            ADD_FAILURE() << "fixture " << c.fixture << " not found";
            continue;
        }
        const auto want = expected(path, c.table, c.where(), c.change);
        {
            // The writable database lives only inside this block, so it is destroyed before the
            // file is read back.
            auto db = jwtest::openRw(path);
            jet::ChangeResult r;
            const jet::Status st = jet::updateRows(*db, c.table, c.where(), c.change, &r);
            ASSERT_TRUE(st.isOk()) << st.toString();
            // A positive count shows the filter matched rows, so the comparison below is not
            // trivially true.
            EXPECT_GT(r.rows, 0u);
        }
        EXPECT_EQ(rowsOf(path, c.table), want);
        EXPECT_EQ(jwtest::checkText(path), "");
        jwtest::expectOraclesAgree(path);
        // A second change over the first, and a delete of what moved, still check clean.
        {
            auto db = jwtest::openRw(path);
            if (c.again) {
                // The second pass uses a different filter, every third row, so it hits a mix of
                // rows changed once and rows never changed.
                ASSERT_TRUE(jet::updateRows(*db, c.table, everyNth(3), c.change).isOk());
            }
            ASSERT_TRUE(jet::deleteRows(*db, c.table, everyNth(2)).isOk());
        }
        EXPECT_EQ(jwtest::checkText(path), "");
        jwtest::expectOraclesAgree(path);
    }
}

// A row is selected when the named column's value compares equal to v. A value of another type
// does not match.
jet::RowFilter columnIs(const std::string& column, Value v)
{
    return [=](const jet::TableDef& def, const std::vector<Value>& values) {
        return values[std::size_t(def.columnIndex(column))] == v;
    };
}

// indexTestV2000: Table1.otherfk1 -> Table2.id (cascading deletes only), Table1.otherfk2 ->
// Table3.id (cascading updates only).
TEST(Update, RulesUniqueIndexesAndRelationshipsAsOnInsert)
{
    jwtest::Scratch s;
    const std::string path = s.copyFixture("indexTestV2000.mdb");
    if (path.empty())
        GTEST_SKIP() << "fixture indexTestV2000.mdb not found";
    struct Refusal {
        const char* what;
        const char* table;
        jet::RowFilter where;
        std::vector<jet::FieldValue> set;
        jet::Status::Error error;
    };
    const std::vector<Refusal> refusals = {
        {"a key Table1 rows point to, not cascaded",
         "Table2",
         columnIs("id", std::int64_t(1)),
         {{"id", std::int64_t(7)}},
         jet::Status::Error::RelatedRecordsExist},
        {"a foreign key without its row",
         "Table1",
         columnIs("id", std::int64_t(0)),
         {{"otherfk1", std::int64_t(99)}},
         jet::Status::Error::RelatedRecordMissing},
        {"a primary key taken",
         "Table2",
         columnIs("id", std::int64_t(0)),
         {{"id", std::int64_t(2)}},
         jet::Status::Error::DuplicateValues},
        {"no such field", "Table2", jet::RowFilter(), {{"nessuno", std::int64_t(2)}}, jet::Status::Error::NoSuchField},
    };
    // The file is snapshotted before the refusals, so the check below shows that a refused update
    // writes nothing.
    const auto bytes = jwtest::fileBytes(path);
    for (const Refusal& r : refusals) {
        auto db = jwtest::openRw(path);
        const jet::Status st = jet::updateRows(*db, r.table, r.where, r.set);
        EXPECT_EQ(st.error(), r.error) << r.what << ": " << st.toString();
    }
    EXPECT_EQ(jwtest::fileBytes(path), bytes);

    // Table3.id cascades to Table1.otherfk2; fields left alone keep their values (no defaults).
    {
        auto db = jwtest::openRw(path);
        // Clears otherfk3 on the row with id 3 before the cascade. That row is then checked for
        // exactly these changes.
        ASSERT_TRUE(jet::updateRows(*db, "Table1", columnIs("id", std::int64_t(3)), {{"otherfk3", Value()}}).isOk());
        jet::ChangeResult r;
        const jet::Status st =
            jet::updateRows(*db, "Table3", columnIs("id", std::int64_t(11)), {{"id", std::int64_t(111)}}, &r);
        ASSERT_TRUE(st.isOk()) << st.toString();
        EXPECT_EQ(r.rows, 1u);
        // Two Table1 rows referred to Table3 id 11, and both follow the new key. Together with the
        // one Table3 row, this is what the count below looks for.
        EXPECT_EQ(r.cascaded, 2u);
        ASSERT_TRUE(
            jet::updateRows(*db, "Table1", columnIs("id", std::int64_t(3)), {{"data", std::u16string(u"z")}}).isOk());
    }
    const auto table1 = rowsOf(path, "Table1");
    EXPECT_EQ(std::count_if(table1.begin(), table1.end(),
                            [](const std::string& l) { return l.find(",111,") != std::string::npos; }),
              2);
    // Row 3 must show exactly the values set by the two updates to it. Every field left unnamed
    // keeps its value.
    EXPECT_NE(std::find(table1.begin(), table1.end(), std::string("3,2,13,\"z\",null,")), table1.end());
    EXPECT_EQ(jwtest::checkText(path), "");
    jwtest::expectOraclesAgree(path);
}

} // namespace
