// The list grid on its own: format string, twips geometry, notifications, keyboard and mouse.
#include "grid_fixture.h"
#include "platform/app_error.h"
#include "platform/widgets/flex_grid.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using platform::FlexGrid;

namespace {

// The grid sits in a 500 x 300 pixel window; its geometry is given in twips, 15 to a pixel.
class FlexGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(500, 300);
        grid = new FlexGrid(&window);
        // Move takes left, top, width and height in twips: 150 / 15 = 10 pixels in from the
        // corner, 6000 / 15 = 400 wide, 3000 / 15 = 200 high.
        grid->Move(150, 150, 6000, 3000); // 400 x 200 pixels
        // Five "|"-separated headers give five columns; the first is the fixed column, and "<",
        // "^" and ">" pick left, centre and right alignment, while no marker leaves the general
        // alignment.
        grid->setFormatString(QStringLiteral("   |<Nome|^Centro|>Destra|Tutto"));
        grid->setRows(30);
        // Row 0 is the header, so data starts at row 1; each data cell holds "row.col", for
        // example "3.2".
        for (int r = 1; r < 30; ++r)
            for (int c = 1; c < 5; ++c)
                grid->setTextMatrix(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
        for (int r = 0; r < 30; ++r)
            grid->setRowHeight(r, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        // Key clicks only reach the grid once the window is active and the grid has focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        QApplication::processEvents();
    }

    // Records every notification with the current cell at that moment.
    QStringList record()
    {
        // Each handler reads Row and Col when the signal fires, so the log shows whether the
        // current cell had already changed, e.g. "LeaveCell@1,1" then "EnterCell@2,1".
        auto at = [this](const char* name) {
            return [this, name] {
                events << QStringLiteral("%1@%2,%3").arg(QLatin1String(name)).arg(grid->Row()).arg(grid->Col());
            };
        };
        connect(&FlexGrid::LeaveCell, at("LeaveCell"));
        connect(&FlexGrid::EnterCell, at("EnterCell"));
        connect(&FlexGrid::RowColChange, at("RowColChange"));
        connect(&FlexGrid::Scroll, at("Scroll"));
        connect(&FlexGrid::Click, at("Click"));
        connect(&FlexGrid::DblClick, at("DblClick"));
        return events;
    }

    // The fixture is not a QObject, so this helper connects on the grid with the grid as context
    // object and keeps each connection handle in links.
    template <typename Signal, typename F>
    void connect(Signal signal, F f)
    {
        links << QObject::connect(grid, signal, grid, f);
    }

    // RowPos and ColPos are twips inside the grid; dividing by 15 gives widget pixels: if
    // RowPos(4) is 1200, the centre y is (1200 + 150) / 15 = 90.
    QPoint cellCentre(int row, int col) const
    {
        return QPoint((grid->ColPos(col) + grid->ColWidth(col) / 2) / 15,
                      (grid->RowPos(row) + grid->RowHeight(row) / 2) / 15);
    }

    QWidget window;
    FlexGrid* grid = nullptr;
    QStringList events;
    QList<QMetaObject::Connection> links;
};

TEST_F(FlexGridTest, FormatStringLaysOutColumnsHeadersAndAlignment)
{
    EXPECT_EQ(grid->Cols(), 5);
    EXPECT_EQ(grid->TextMatrix(0, 1), "Nome");
    EXPECT_EQ(grid->TextMatrix(0, 2), "Centro");
    EXPECT_EQ(grid->TextMatrix(0, 4), "Tutto");
    // The alignment follows the marker before each header text.
    EXPECT_EQ(grid->ColAlignment(1), platform::flexAlignLeftCenter);
    EXPECT_EQ(grid->ColAlignment(2), platform::flexAlignCenterCenter);
    EXPECT_EQ(grid->ColAlignment(3), platform::flexAlignRightCenter);
    EXPECT_EQ(grid->ColAlignment(4), platform::flexAlignGeneral);
    // The header text is the measure of the column.
    EXPECT_LT(grid->ColWidth(0), grid->ColWidth(1));
    EXPECT_LT(grid->ColWidth(1), grid->ColWidth(2));
    // Setting a new format string rebuilds the columns; a 20-letter header must come out more than
    // four times as wide as a one-letter one.
    grid->setFormatString(QStringLiteral("a|bbbbbbbbbbbbbbbbbbbb"));
    EXPECT_EQ(grid->Cols(), 2);
    EXPECT_GT(grid->ColWidth(1), 4 * grid->ColWidth(0));
}

TEST_F(FlexGridTest, GeometryIsInTwipsAndReadsBackAsGiven)
{
    // The twips read back exactly as given, while the pixel geometry rounds: 1234.5 / 15 = 82.3
    // becomes 82, 300 / 15 = 20, 4500 / 15 = 300 and 2250 / 15 = 150.
    grid->Move(1234.5f, 300, 4500, 2250);
    EXPECT_FLOAT_EQ(grid->Left(), 1234.5f);
    EXPECT_FLOAT_EQ(grid->Width(), 4500);
    EXPECT_EQ(grid->geometry(), QRect(82, 20, 300, 150));
    grid->setTop(600);
    EXPECT_FLOAT_EQ(grid->Top(), 600);
    EXPECT_FLOAT_EQ(grid->Left(), 1234.5f);
    // Moved by other means, the widget's own pixels count.
    grid->move(10, 10);
    // The stored twips are dropped once the widget moves by itself: 10 pixels read back as 10 * 15
    // = 150 twips.
    EXPECT_FLOAT_EQ(grid->Left(), 150);
    EXPECT_EQ(grid->Container(), &window);
}

TEST_F(FlexGridTest, PositionsFollowScrollingButFixedRowsStay)
{
    const int headerTop = grid->RowPos(0);
    const int firstDataTop = grid->RowPos(1);
    EXPECT_EQ(firstDataTop, headerTop + 300);
    record();
    grid->setTopRow(5);
    EXPECT_EQ(grid->TopRow(), 5);
    // Scrolling fires only Scroll, and the current cell stays at 1,1.
    EXPECT_EQ(events, QStringList{"Scroll@1,1"});
    EXPECT_EQ(grid->RowPos(0), headerTop);
    // The fixed header keeps its place while row 5 takes the position row 1 had; rows scrolled off
    // get positions above the first data row.
    EXPECT_EQ(grid->RowPos(5), firstDataTop);
    EXPECT_EQ(grid->RowPos(4), firstDataTop - 300);
    grid->setRow(6);
    EXPECT_EQ(grid->CellTop(), firstDataTop + 300);
    EXPECT_EQ(grid->CellHeight(), 300);
    // The top row never goes past the point where the last row sits at the bottom.
    grid->setTopRow(29);
    EXPECT_LT(grid->TopRow(), 29);
    EXPECT_GT(grid->TopRow(), 20);
    // Row 30 does not exist in a 30-row grid, so setTopRow(30) raises AppError.
    EXPECT_THROW(grid->setTopRow(30), platform::AppError);
}

TEST_F(FlexGridTest, ArrowKeysLeaveThenEnterAndScrollByWholeRows)
{
    grid->setRow(1);
    grid->setCol(1);
    record();
    QTest::keyClick(grid, Qt::Key_Down);
    // The order is fixed: LeaveCell while the old cell is still current, then EnterCell and
    // RowColChange on the new one.
    EXPECT_EQ(events, (QStringList{"LeaveCell@1,1", "EnterCell@2,1", "RowColChange@2,1"}));
    events.clear();
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(events, (QStringList{"LeaveCell@2,1", "EnterCell@2,2", "RowColChange@2,2"}));
    // Up on the first data row and Left on the first data column stay put.
    grid->setRow(1);
    grid->setCol(1);
    events.clear();
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Left);
    // Up from row 1 and Left from column 1 would land on fixed cells, so neither moves nor fires
    // anything.
    EXPECT_TRUE(events.isEmpty());
    // Going down past the bottom scrolls one row at a time.
    int lastTop = grid->TopRow();
    int scrolls = 0;
    // 28 Down presses from row 1 reach row 29; each time the cursor passes the bottom the top row
    // grows by exactly one and one Scroll fires.
    for (int i = 0; i < 28; ++i) {
        QTest::keyClick(grid, Qt::Key_Down);
        if (grid->TopRow() != lastTop) {
            EXPECT_EQ(grid->TopRow(), lastTop + 1);
            lastTop = grid->TopRow();
            ++scrolls;
        }
    }
    EXPECT_EQ(grid->Row(), 29);
    EXPECT_GT(scrolls, 0);
    EXPECT_EQ(events.filter(QRegularExpression("^Scroll")).size(), scrolls);
    // Ctrl+Home goes back to the first data cell and scrolls the top row back to row 1.
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(FlexGridTest, KeyHandlersMayChangeOrSwallowCodes)
{
    grid->setRow(3);
    int seenPress = -1;
    // Handlers get the key code and shift state by reference; setting Down's code 40 to 0 stops
    // the grid from moving, and shift is zeroed for every later handler.
    connect(&FlexGrid::KeyDown, [](int& code, int& shift) {
        if (code == 40)
            code = 0; // swallow Down
        shift = 0;
    });
    // KeyPress handlers run in connection order, so the second one sees the 'Z' written by the
    // first.
    connect(&FlexGrid::KeyPress, [](int& ascii) { ascii = 'Z'; });
    connect(&FlexGrid::KeyPress, [&](int& ascii) { seenPress = ascii; });
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->Row(), 3);
    QTest::keyClick(grid, Qt::Key_A);
    EXPECT_EQ(seenPress, 'Z');

    // Codes as the classic keyboard reports them; Delete types no character.
    QList<int> downs, presses;
    connect(&FlexGrid::KeyDown, [&](int& code, int& shift) { downs << code << shift; });
    connect(&FlexGrid::KeyPress, [&](int& ascii) { presses << ascii; });
    seenPress = -1;
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::keyClick(grid, Qt::Key_Return);
    // Shift+Delete reports the Shift key itself (16) before Delete (46), then Insert (45) and
    // Enter (13) follow; every shift value is 0 because the first handler runs before these.
    EXPECT_EQ(downs,
              (QList<int>{16, 0, 46, 0, 45, 0, 13, 0})); // Shift itself first; shift state zeroed by the first handler
    // Only Enter produces a KeyPress; its 13 reaches this handler as 'Z' because the first
    // KeyPress handler changed it.
    EXPECT_EQ(presses, (QList<int>{'Z'}));               // Enter's 13, changed by the first handler
}

TEST_F(FlexGridTest, MouseClickMovesThenClicksAndHeadersDoNotMove)
{
    grid->setRow(1);
    grid->setCol(1);
    record();
    QTest::mouseClick(grid, Qt::LeftButton, {}, cellCentre(4, 2));
    // A click first moves to the cell under the pointer and fires Click only after RowColChange.
    EXPECT_EQ(events, (QStringList{"LeaveCell@1,1", "EnterCell@4,2", "RowColChange@4,2", "Click@4,2"}));
    events.clear();
    QTest::mouseClick(grid, Qt::LeftButton, {}, cellCentre(0, 3));
    // A click on the header row fires Click but leaves the current cell at 4,2.
    EXPECT_EQ(events, QStringList{"Click@4,2"});
    // The fixed column of a data row picks that row.
    events.clear();
    QTest::mouseClick(grid, Qt::LeftButton, {}, cellCentre(6, 0));
    // A click in the fixed column moves to that row and keeps the current column 2.
    EXPECT_EQ(events, (QStringList{"LeaveCell@4,2", "EnterCell@6,2", "RowColChange@6,2", "Click@6,2"}));
    events.clear();
    QTest::mouseDClick(grid, Qt::LeftButton, {}, cellCentre(6, 2));
    // A double click also delivers a press and click first, so the log is only checked to contain
    // DblClick.
    EXPECT_TRUE(events.contains("DblClick@6,2"));
}

TEST_F(FlexGridTest, CountsAndIndexesAreChecked)
{
    // Indexes are checked against the counts: row 30 of 30 rows, column 5 of 5 columns, 30 fixed
    // rows in a 30-row grid, zero rows and alignment value 10 all raise AppError.
    EXPECT_THROW(grid->TextMatrix(30, 0), platform::AppError);
    EXPECT_THROW(grid->setTextMatrix(0, 5, "x"), platform::AppError);
    EXPECT_THROW(grid->setFixedRows(30), platform::AppError);
    EXPECT_THROW(grid->setRows(0), platform::AppError);
    EXPECT_THROW(grid->setColAlignment(1, 10), platform::AppError);
    // Shrinking below the current row leaves the old cell first and lands on the new last row.
    grid->setRow(20);
    record();
    // From row 20, cutting the grid to 10 rows leaves cell 20,1 first and ends on the new last
    // row, 9.
    grid->setRows(10);
    EXPECT_EQ(grid->Row(), 9);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.front(), "LeaveCell@20,1");
    EXPECT_EQ(events.back(), "RowColChange@9,1");

    // Fewer rows pull the top row back without a Scroll.
    grid->setRows(30);
    grid->setTopRow(20);
    events.clear();
    // The top row 20 must fall below 12 when rows shrink, yet no Scroll is recorded for the
    // current cell 9,1.
    grid->setRows(12);
    EXPECT_LT(grid->TopRow(), 12);
    EXPECT_FALSE(events.contains(QStringLiteral("Scroll@9,1")));
}

TEST_F(FlexGridTest, FocusNotifications)
{
    QWidget other(&window);
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    int got = 0, lost = 0;
    connect(&FlexGrid::GotFocus, [&] { ++got; });
    connect(&FlexGrid::LostFocus, [&] { ++lost; });
    // The grid has focus from SetUp, so moving focus away fires LostFocus once and SetFocus brings
    // back one GotFocus.
    other.setFocus();
    grid->SetFocus();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(got, 1);
}

TEST(AnsiCodes, RoundTripTheWindowsCodePage)
{
    // The mapping follows the Windows-1252 code page: è is 232, the euro sign 128, and a character
    // outside the page such as Ω maps to '?'.
    EXPECT_EQ(platform::ansiCode(QChar(u'è')), 232);
    EXPECT_EQ(platform::ansiCode(QChar(u'€')), 128);
    EXPECT_EQ(platform::ansiChar(128), QChar(u'€'));
    EXPECT_EQ(platform::ansiCode(QChar(u'Ω')), '?');
    // Each code from 1 to 255 must survive ansiChar and then ansiCode unchanged.
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(platform::ansiCode(platform::ansiChar(code)), code) << code;
}

} // namespace
