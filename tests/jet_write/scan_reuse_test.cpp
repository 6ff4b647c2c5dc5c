// Scans decode each row into the storage of an earlier one: a value the row does not hold must
// read as null, never as the earlier row's value, in tables with and without variable columns.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/sql.h>
#include <jet/writer.h>

#include "write_helpers.h"

namespace {

TEST(ScanReuse, NullsAfterValuesReadAsNull)
{
    jwtest::Scratch s;
    const std::string path = s.path("riuso.mdb");
    ASSERT_TRUE(jet::createDatabase(path).isOk());
    auto db = jwtest::openRw(path);
    ASSERT_TRUE(db);
    // Runs twice, once with only fixed-size columns and once with a text column, because rows with
    // variable columns are laid out differently and both row layouts must clear values they reuse.
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "with a text column" : "fixed columns only");
        jet::TableSpec t;
        t.name = withText ? "CONTESTO" : "FISSA";
        t.columns = {{"N", jet::ColumnType::Long}, {"QUANDO", jet::ColumnType::DateTime}};
        if (withText)
            t.columns.push_back({"NOME", jet::ColumnType::Text, 40});
        ASSERT_TRUE(jet::createTable(*db, t).isOk());
        std::vector<std::vector<jet::FieldValue>> rows;
        for (int i = 0; i < 600; ++i) {
            std::vector<jet::FieldValue> r = {{"N", std::int64_t(i)}};
            // Rows with i % 3 == 1 (1, 4, 7, …) hold only N, and each comes straight after a row
            // with values, so a leftover value from row 0 would show in row 1.
            if (i % 3 != 1) {
                r.push_back({"QUANDO", jet::Value(jet::DateTime{40000.0 + i})});
                if (withText)
                    r.push_back({"NOME", std::u16string(u"nome")});
            }
            rows.push_back(r);
        }
        ASSERT_TRUE(jet::insertRows(*db, t.name, rows).isOk());
        // Column 0 (N) is skipped; every later column must be null only on those rows. A failing
        // ASSERT leaves only the lambda.
        auto expectAlternating = [](const std::vector<std::vector<jet::Value>>& got) {
            ASSERT_EQ(got.size(), 600u);
            for (std::size_t i = 0; i < got.size(); ++i)
                for (std::size_t c = 1; c < got[i].size(); ++c)
                    ASSERT_EQ(jet::isNull(got[i][c]), i % 3 == 1) << "row " << i << " column " << c;
        };
        std::unique_ptr<jet::Table> table;
        ASSERT_TRUE(db->openTable(t.name, &table).isOk());
        std::vector<std::vector<jet::Value>> all;
        // Both the table scan and SQL SELECT * go through the same check.
        ASSERT_TRUE(table->readAll(&all).isOk());
        expectAlternating(all);
        jet::sql::Result r;
        ASSERT_TRUE(jet::sql::execute(*db, "SELECT * FROM " + t.name, &r).isOk());
        expectAlternating(r.rows);
    }
}

} // namespace
