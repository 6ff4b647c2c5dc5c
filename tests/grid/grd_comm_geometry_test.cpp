// grdComm geometry and pass-through properties.
#include "grid_fixture.h"

#include "platform/app_error.h"

using namespace gridtest;

namespace {

// Each asked size is stored as a whole number, with exact halves going to the even neighbour:
// 1234.5 becomes 1234 but 1235.5 becomes 1236, 1234.6 becomes 1235, and -0.5 becomes 0.
TEST_F(ListWindow, ColumnWidthsAndRowHeightsRoundHalvesToEven)
{
    fill(2);
    struct Case {
        float asked;
        float stored;
    };
    for (const Case c :
         {Case{1234.5f, 1234}, Case{1235.5f, 1236}, Case{1234.4f, 1234}, Case{1234.6f, 1235}, Case{-0.5f, 0}}) {
        // Widths and heights go through the same rounding, so each case is checked on column 1 and
        // on row 2.
        list.setColWidth(1, c.asked);
        EXPECT_EQ(list.ColWidth(1), c.stored) << c.asked;
        list.setColHeight(2, c.asked);
        EXPECT_EQ(list.ColHeight(2), c.stored) << c.asked;
    }
    // A refused width is let go.
    list.setColWidth(1, 800);
    // -5000 is refused, so the 800 set just before stays.
    list.setColWidth(1, -5000);
    // Column 99 is past the grid: the setter drops the value without throwing, while reading it
    // back throws.
    list.setColWidth(99, 800);
    EXPECT_EQ(list.ColWidth(1), 800.0f);
    EXPECT_THROW(list.ColWidth(99), platform::AppError);
}

TEST_F(ListWindow, NumVisibleRowsRoundsTheFit)
{
    // The rows that fit are the grid height less the 300 of header row 0, divided by the 315 row
    // height from InitGrid and rounded: 3000 - 300 = 2700 gives 8.57, so 9.
    list.Move(0, 0, 4000, 3000);
    list.setColHeight(0, 300);
    EXPECT_EQ(list.NumVisibleRows(), 9); // 2700 / 315 = 8.57
    list.setHeight(1245);                // 945 / 315 = 3 exactly
    EXPECT_EQ(list.NumVisibleRows(), 3);
    list.setHeight(1402.5f); // 1102.5 / 315 = 3.5: halves to even
    EXPECT_EQ(list.NumVisibleRows(), 4);
    list.setHeight(1087.5f); // 787.5 / 315 = 2.5
    EXPECT_EQ(list.NumVisibleRows(), 2);
}

TEST_F(ListWindow, PositionsAreInTheContainer)
{
    fill(30);
    // Left and Top are the 600 and 300 given to InitGrid; ColPos and RowPos add them to the grid's
    // own positions.
    EXPECT_FLOAT_EQ(list.Left(), 600);
    EXPECT_FLOAT_EQ(list.Top(), 300);
    EXPECT_EQ(list.ColPos(0), 600 + grid->ColPos(0));
    EXPECT_EQ(list.RowPos(1), 300 + grid->RowPos(1));
    EXPECT_EQ(list.Container(), &window);

    // ColTop counts the fixed rows and the scrolled rows down to the row.
    list.setTopRow(5);
    ASSERT_EQ(list.TopRow(), 5);
    // Row 5 is the first scrolled row, so its top is the container top plus only the header
    // height.
    const qint32 top = list.ColTop(5);
    EXPECT_EQ(top, 300 + grid->RowHeight(0));
    EXPECT_EQ(list.ColTop(7), top + 2 * 315);
    EXPECT_EQ(list.ColTop(2), top);                 // above the top row
    EXPECT_EQ(list.RowPos(7), list.ColTop(7) + 15); // the grid's frame

    // ColLeft makes the column current.
    list.setRow(6);
    const qint32 left = list.ColLeft(3);
    EXPECT_EQ(list.Col(), 3);
    EXPECT_EQ(left, list.ColPos(3));
    EXPECT_EQ(list.ColLeft(42), left); // the move fails, the position of the current cell stays
}

TEST_F(ListWindow, ScrollToRowHonoursItsLimits)
{
    fill(30);
    list.setRow(3);
    list.setTopRow(2);
    // Row 0 is the header, -1 is out of range, and 31 and 40 are past the 30 data rows, so each
    // call is ignored and neither the current row nor the top row moves.
    for (qint32 ignored : {0, -1, 31, 40}) {
        list.ScrollToRow(ignored);
        EXPECT_EQ(list.Row(), 3) << ignored;
        EXPECT_EQ(list.TopRow(), 2) << ignored;
    }
    // A valid row becomes both the current row and the top row, the column goes to 0, and the
    // selection spans the whole row to the last column.
    list.ScrollToRow(10);
    EXPECT_EQ(list.Row(), 10);
    EXPECT_EQ(list.TopRow(), 10);
    EXPECT_EQ(list.Col(), 0);
    EXPECT_EQ(grid->RowSel(), 10);
    EXPECT_EQ(grid->ColSel(), list.Cols() - 1);
    list.ScrollToRow(30); // the last row: as far as the grid scrolls
    EXPECT_EQ(list.Row(), 30);
    EXPECT_LT(list.TopRow(), 30);
    // The grid can't bring row 30 to the top, so row 30 ends as the last visible row: TopRow +
    // NumVisibleRows - 1 = 30.
    EXPECT_EQ(list.TopRow() + list.NumVisibleRows() - 1, 30);
}

TEST_F(ListWindow, FixedCountsGrowTheGridWhenNeeded)
{
    list.setRows(2);
    // Three fixed rows need a fourth, non-fixed row, so the grid grows from 2 rows to 4; five
    // fixed columns grow the columns to 6 in the same way.
    list.setFixedRows(3);
    EXPECT_EQ(list.Rows(), 4);
    EXPECT_EQ(list.FixedRows(), 3);
    list.setFixedCols(5);
    EXPECT_EQ(list.Cols(), 6);
    EXPECT_EQ(list.FixedCols(), 5);
    // Shrinking to 2 rows while 3 are fixed throws AppError instead of lowering the fixed count.
    EXPECT_THROW(list.setRows(2), platform::AppError);
}

TEST_F(ListWindow, PassThroughPropertiesReadBackWhatWasStored)
{
    fill(3);
    // Each setter hands its value to the grid, and each getter reads the same value back.
    list.setMergeCells(platform::flexMergeRestrictRows);
    list.setMergeRow(2, true);
    list.setMergeCol(3, true);
    list.setColAlignment(2, platform::flexAlignRightCenter);
    EXPECT_EQ(list.MergeCells(), platform::flexMergeRestrictRows);
    EXPECT_TRUE(list.MergeRow(2));
    EXPECT_FALSE(list.MergeRow(1));
    EXPECT_TRUE(list.MergeCol(3));
    EXPECT_EQ(list.ColAlignment(2), platform::flexAlignRightCenter);
    // setText writes into the current cell, so TextMatrix(2, 3) and Text agree.
    list.setRow(2);
    list.setCol(3);
    list.setText("nuovo");
    EXPECT_EQ(list.TextMatrix(2, 3), "nuovo");
    EXPECT_EQ(list.Text(), "nuovo");
    list.setCellAlignment(platform::flexAlignCenterCenter);
    EXPECT_EQ(list.CellAlignment(), platform::flexAlignCenterCenter);
}

TEST_F(ListWindow, CellFrmtFormatsOneCellAndKeepsItCurrent)
{
    fill(3);
    list.setRow(1);
    list.setCol(2);
    const QString fontBefore = grid->CellFontName();
    // The checks below read the arguments after the text and format as alignment, bold, italic,
    // strike-through, underline, fore colour, back colour, font name and size; here bold and
    // strike-through are on and italic is off.
    list.CellFrmt(2, 3, "testo", "", platform::flexAlignRightCenter, true, false, true, false, 0x0000FF, 0xFFFFFF, "",
                  0, 0);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.Col(), 3);
    EXPECT_EQ(list.Text(), "testo");
    EXPECT_EQ(grid->CellAlignment(), platform::flexAlignRightCenter);
    EXPECT_TRUE(grid->CellFontBold());
    EXPECT_TRUE(grid->CellFontStrikeThrough());
    EXPECT_FALSE(grid->CellFontItalic());
    EXPECT_EQ(grid->CellForeColor(), 0x0000FF);
    EXPECT_EQ(grid->CellBackColor(), 0xFFFFFF);
    // An empty font name and a zero size leave the cell's font as it was.
    EXPECT_EQ(grid->CellFontName(), fontBefore);
    const float sizeBefore = grid->CellFontSize();
    // The format string turns the text into a number shown with two decimals, matching
    // QLocale().toString(1234.5, 'f', 2).
    list.CellFrmt(2, 3, "1234.5", "#,##0.00", 0, false, true, false, true, 0, 0, "Serif", 14, 0);
    EXPECT_EQ(grid->CellFontName(), "Serif");
    EXPECT_FLOAT_EQ(grid->CellFontSize(), 14);
    EXPECT_NE(sizeBefore, 14);
    EXPECT_TRUE(grid->CellFontItalic());
    EXPECT_TRUE(grid->CellFontUnderline());
    EXPECT_EQ(list.Text(), QLocale().toString(1234.5, 'f', 2));
    // The other cells keep the grid's look.
    list.setCol(2);
    // Column 2 was never given to CellFrmt, so the bold from the first call is absent there.
    EXPECT_FALSE(grid->CellFontBold());
}

} // namespace
