// grdComm rows: set-up, the keyboard row operations and their events, bookmarks and stores.
#include "grid_fixture.h"

#include "platform/app_error.h"

using namespace gridtest;

namespace {

TEST_F(ListWindow, InitGridSetsUpFromTheFormatAndTheRowHeight)
{
    // The five columns come from the five pipe-separated parts of kListFormat; the leading "<" of
    // "<Descrizione" is dropped from the header text and becomes left-centre alignment.
    EXPECT_EQ(list.Cols(), 5);
    EXPECT_EQ(list.TextMatrix(0, 3), "Descrizione");
    EXPECT_EQ(list.ColAlignment(3), platform::flexAlignLeftCenter);
    EXPECT_EQ(list.TitoList(), "Duplicazione AREE");
    // ColoIniz, LeftIniz and TopIniz keep the 2, 600 and 300 the fixture passes to InitGrid, and
    // 315 becomes the height of the data rows.
    EXPECT_EQ(list.ColoIniz(), 2);
    EXPECT_EQ(list.LeftIniz(), 600);
    EXPECT_EQ(list.TopIniz(), 300);
    EXPECT_EQ(list.ColHeight(1), 315.0f);
    EXPECT_TRUE(list.CanAppendRow() && list.CanInsertRow() && list.CanDeleteRow());

    struct Case {
        qint32 asked, height;
    };
    // Heights below 315 are raised to 315 and larger ones are kept: 100 gives 315 and 316 stays
    // 316.
    for (const Case c : {Case{100, 315}, Case{315, 315}, Case{316, 316}}) {
        grdComm other;
        platform::FlexGrid g(&window);
        other.InitGrid(&g, 0, "t", "a|b", 1, 0, 0, c.asked);
        EXPECT_EQ(other.AltzRiga(), c.height) << c.asked;
        // AddNewRw gives the new last row the stored AltzRiga height, which is checked on the grid
        // itself.
        other.AddNewRw();
        EXPECT_EQ(g.RowHeight(g.Rows() - 1), c.height);
    }
}

// One row operation driven by a key on the grid, with what the owner sees.
struct RowCase {
    const char* name;
    // Data rows made by fill; the grid holds one more row, the header.
    int dataRows;
    int row; // current row when the key goes down
    // Given to setMaxRows and counted with the header: with 3 data rows (4 rows) a limit of 5
    // still lets one append through, with 4 data rows the list is full; 0 appends freely in these
    // cases.
    qint32 maxRows;
    Qt::Key key;
    bool cancel;          // the Before handler clears the Can flag
    QStringList expected; // events without the cell moves
    // Rows after the key, header included.
    int rowsAfter;
    int rowAfter;
};

// Enter on a middle row only moves down, Enter on the last row appends, and Insert and Delete act
// on the current row; a refused insert and a cancelled delete among several rows end with KeyDown,
// while successful operations log no KeyDown.
TEST_F(ListWindow, RowOperationsRaiseTheirEventsInOrder)
{
    // Enter reports a full list with full1 and Insert with full2.
    const QString full1 = QStringLiteral("Message:Non è possibile aggiungere altre righe:\r\nl'elenco è pieno");
    const QString full2 = QStringLiteral("Message:Impossibile aggiungere righe!\r\nL'elenco è pieno");
    // A full append still raises AfterAppendRow but not RowAppended; a negative limit blocks Enter
    // but not Insert; deleting the only row leaves 2 rows, and even when cancelled it raises
    // RowDeleted.
    const RowCase cases[] = {
        {"enter, middle row", 3, 1, 0, Qt::Key_Return, false, {"KeyDown:13", "BeforeAppendRow"}, 4, 2},
        {"enter, last row, room",
         3,
         3,
         0,
         Qt::Key_Return,
         false,
         {"KeyDown:13", "BeforeAppendRow", "AfterAppendRow", "RowAppended"},
         5,
         4},
        {"enter, last row, limit not reached",
         3,
         3,
         5,
         Qt::Key_Return,
         false,
         {"KeyDown:13", "BeforeAppendRow", "AfterAppendRow", "RowAppended"},
         5,
         4},
        {"enter, last row, full",
         4,
         4,
         5,
         Qt::Key_Return,
         false,
         {"KeyDown:13", "BeforeAppendRow", full1, "AfterAppendRow"},
         5,
         4},
        {"enter, negative limit counts as full",
         2,
         2,
         -1,
         Qt::Key_Return,
         false,
         {"KeyDown:13", "BeforeAppendRow", full1, "AfterAppendRow"},
         3,
         2},
        {"enter, cancelled", 3, 3, 0, Qt::Key_Return, true, {"KeyDown:13", "BeforeAppendRow"}, 4, 3},
        {"insert, room", 3, 2, 0, Qt::Key_Insert, false, {"BeforeInsertRow", "AfterInsertRow", "RowInserted"}, 5, 2},
        {"insert, negative limit never limits",
         3,
         2,
         -1,
         Qt::Key_Insert,
         false,
         {"BeforeInsertRow", "AfterInsertRow", "RowInserted"},
         5,
         2},
        {"insert, full", 4, 2, 5, Qt::Key_Insert, false, {"BeforeInsertRow", full2, "KeyDown:45"}, 5, 2},
        {"insert, cancelled", 3, 2, 0, Qt::Key_Insert, true, {"BeforeInsertRow", "KeyDown:45"}, 4, 2},
        {"delete, several rows",
         3,
         2,
         0,
         Qt::Key_Delete,
         false,
         {"BeforeDeleteRow", "AfterDeleteRow", "RowDeleted"},
         3,
         2},
        {"delete, only row", 1, 1, 0, Qt::Key_Delete, false, {"BeforeDeleteRow", "AfterDeleteRow", "RowDeleted"}, 2, 1},
        {"delete, cancelled, only row", 1, 1, 0, Qt::Key_Delete, true, {"BeforeDeleteRow", "RowDeleted"}, 2, 1},
        {"delete, cancelled, several rows", 3, 2, 0, Qt::Key_Delete, true, {"BeforeDeleteRow", "KeyDown:46"}, 4, 2},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.dataRows);
        // All three flags go back to true because a cancelled case leaves one of them false for
        // the next case.
        list.setMaxRows(c.maxRows);
        list.setCanAppendRow(true);
        list.setCanInsertRow(true);
        list.setCanDeleteRow(true);
        // Stays empty in cases without a cancel, where the disconnect below does nothing.
        QMetaObject::Connection cancel;
        if (c.cancel) {
            if (c.key == Qt::Key_Return)
                cancel = QObject::connect(&list, &grdComm::BeforeAppendRow, [this] { list.setCanAppendRow(false); });
            else if (c.key == Qt::Key_Insert)
                cancel = QObject::connect(&list, &grdComm::BeforeInsertRow, [this] { list.setCanInsertRow(false); });
            else
                cancel = QObject::connect(&list, &grdComm::BeforeDeleteRow, [this] { list.setCanDeleteRow(false); });
        }
        // focusAt also empties the log and the messages, so only the events caused by the key are
        // compared.
        focusAt(c.row, 3);
        QTest::keyClick(grid, c.key);
        QObject::disconnect(cancel);
        EXPECT_EQ(log.withoutCellMoves(), c.expected);
        EXPECT_EQ(list.Rows(), c.rowsAfter);
        EXPECT_EQ(list.Row(), c.rowAfter);
        // Enter is consumed by the list and never arrives as a KeyPress.
        EXPECT_FALSE(log.events.contains("KeyPress:13"));
    }
}

TEST_F(ListWindow, EnterMovesToTheFirstEditableColumnOrTheStartColumnAndCarriesTheMarker)
{
    fill(3);
    focusAt(1, 3);
    // The ">>" marker in column 0 marks the current row.
    EXPECT_EQ(list.TextMatrix(1, 0), ">>");
    // From a middle row, Enter moves to the next row at the first column after the fixed ones and
    // carries the marker with it.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.Col(), list.FixedCols());
    EXPECT_EQ(list.TextMatrix(1, 0), "");
    EXPECT_EQ(list.TextMatrix(2, 0), ">>");
    EXPECT_EQ(list.RigaMarc(), 2);

    // The move itself comes as LeaveCell on the old row, then EnterCell and RowColChange.
    const QStringList moves = log.events.mid(log.events.indexOf("BeforeAppendRow") + 1, 3);
    EXPECT_EQ(moves, (QStringList{"LeaveCell", "EnterCell", "RowColChange"}));

    // On the last row, Enter appends row 4 and lands on ColoIniz, column 2, instead.
    focusAt(3, 3);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(list.Row(), 4);
    EXPECT_EQ(list.Col(), list.ColoIniz());
    EXPECT_EQ(list.TextMatrix(3, 0), "");
    EXPECT_EQ(list.TextMatrix(4, 0), ">>");
}

TEST_F(ListWindow, CancelledDeleteStaysCancelledUntilTheOwnerAllowsItAgain)
{
    fill(3);
    // Only the first Before event clears the flag, yet the second Delete is refused too because
    // the flag stays false until setCanDeleteRow(true).
    QObject::connect(&list, &grdComm::BeforeDeleteRow, [this] {
        if (log.events.count("BeforeDeleteRow") == 1)
            list.setCanDeleteRow(false);
    });
    focusAt(2, 3);
    QTest::keyClick(grid, Qt::Key_Delete);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(list.Rows(), 4);
    list.setCanDeleteRow(true);
    QTest::keyClick(grid, Qt::Key_Delete);
    // Row 2 is removed, so "Archivio 3" moves up into it.
    EXPECT_EQ(list.Rows(), 3);
    EXPECT_EQ(list.TextMatrix(2, 3), "Archivio 3");
}

TEST_F(ListWindow, DeletedBookmarksAreCollected)
{
    fill(5);
    // Rows 1 to 5 get bookmarks 7, 0, 9, 5 and 6.
    const qint32 marks[] = {7, 0, 9, 5, 6};
    for (int r = 1; r <= 5; ++r)
        list.setBkmk(r, marks[r - 1]);
    EXPECT_EQ(list.n_dbmk(), 0);
    EXPECT_EQ(list.dBmk(0), 0);
    focusAt(1, 3);
    // Deleting row 1 three times removes the rows holding 7, 0 and 9; the zero is not collected,
    // so the list holds 7 and 9 and n_dbmk reads 1.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(list.n_dbmk(), 1);
    EXPECT_EQ(list.dBmk(0), 7);
    EXPECT_EQ(list.dBmk(1), 9);
    // The remaining bookmarks 5 and 6 move up with their rows.
    EXPECT_EQ(list.bkmk(1), 5);
    EXPECT_EQ(list.bkmk(2), 6);
    EXPECT_EQ(list.TextMatrix(1, 3), "Archivio 4");
    EXPECT_EQ(list.Rows(), 3);

    // InitBkmk empties the deleted list.
    list.InitBkmk();
    EXPECT_EQ(list.n_dbmk(), 0);
    EXPECT_EQ(list.dBmk(0), 0);
    EXPECT_EQ(list.bkmk(1), 5); // rows above the last keep their bookmarks
    EXPECT_EQ(list.bkmk(2), 0); // the last row is cleared
}

TEST_F(ListWindow, DeletingTheOnlyRowLeavesItBlank)
{
    // Deleting the only data row blanks it instead of removing it: texts, bookmark and cell store
    // are cleared, and its bookmark 3 still reaches the deleted list.
    fill(1);
    list.setBkmk(1, 3);
    list.setNi_rig(1, 3, 12);
    focusAt(1, 3);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(list.Rows(), 2);
    EXPECT_EQ(list.TextMatrix(1, 3), "");
    EXPECT_EQ(list.TextMatrix(1, 2), "");
    EXPECT_EQ(list.bkmk(1), 0);
    EXPECT_EQ(list.ni_rig(1, 3), 0);
    EXPECT_EQ(list.dBmk(0), 3);
}

TEST_F(ListWindow, InsertShiftsTextsBookmarksAndCellStoresButNotCellBookmarks)
{
    fill(3);
    // InitBkRC comes first so that setBkRC below has a store to write to.
    list.InitBkRC();
    for (int r = 1; r <= 3; ++r) {
        list.setBkmk(r, 10 * r);
        list.setNi_rig(r, 3, r);
        list.setNi_col(r, 4, -r);
        list.setNi_edt(r, 3, false);
        // Row r gets the letter 'a' + r, so rows 1 to 3 read "b", "c" and "d".
        list.setNi_tip(r, 3, QString(QChar('a' + r)));
        list.setBkRC(r, 3, 100 + r);
    }
    focusAt(2, 3);
    // Insert on row 2 opens a blank row there and puts the cursor on column ColoIniz.
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(list.Rows(), 5);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.Col(), list.ColoIniz());

    struct Expect {
        int row;
        QString text;
        qint32 bk, rig, col;
        bool edt;
        QString tip;
    };
    const Expect rows[] = {
        {1, "Archivio 1", 10, 1, -1, false, "b"},
        {2, "", 0, 0, 0, true, " "},
        {3, "Archivio 2", 20, 2, -2, false, "c"},
        {4, "Archivio 3", 30, 3, -3, false, "d"},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(list.TextMatrix(e.row, 3), e.text);
        EXPECT_EQ(list.bkmk(e.row), e.bk);
        EXPECT_EQ(list.ni_rig(e.row, 3), e.rig);
        EXPECT_EQ(list.ni_col(e.row, 4), e.col);
        EXPECT_EQ(list.ni_edt(e.row, 3), e.edt);
        EXPECT_EQ(list.ni_tip(e.row, 3), e.tip);
    }
    // Cell bookmarks stay where they were.
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(list.BkRC(r, 3), 100 + r);
    // Row 4 never had a cell bookmark, and the insert moved none there.
    EXPECT_EQ(list.BkRC(4, 3), 0);
    // The fixed columns do not move: the marker stays on the current row only.
    EXPECT_EQ(list.TextMatrix(2, 0), ">>");
    EXPECT_EQ(list.TextMatrix(3, 0), "");
}

TEST_F(ListWindow, StoresKeepTheirShapesAndValues)
{
    fill(2);
    // One character is kept; an empty text keeps a space.
    list.setNi_tip(1, 5, "xy");
    EXPECT_EQ(list.ni_tip(1, 5), "x");
    list.setNi_tip(1, 5, "");
    EXPECT_EQ(list.ni_tip(1, 5), " ");
    // Cleared slots (columns of the grid) and never-written ones (the rest).
    EXPECT_EQ(list.ni_edt(2, 4), true);
    EXPECT_EQ(list.ni_tip(2, 4), " ");
    // Column 99 is past the grid's columns, so its slot was never cleared and reads false and a
    // NUL character.
    EXPECT_EQ(list.ni_edt(2, 99), false);
    EXPECT_EQ(list.ni_tip(2, 99), QString(QChar(0)));
    // Sixteen bits stored.
    list.setNi_rig(1, 1, -32768);
    EXPECT_EQ(list.ni_rig(1, 1), -32768);
    EXPECT_THROW(list.setNi_rig(1, 1, 32768), platform::AppError);
    EXPECT_THROW(list.setNi_col(1, 1, -40000), platform::AppError);
    EXPECT_EQ(list.ni_rig(1, 1), -32768);
    // Column 100 and row -1 lie outside every store and throw AppError.
    EXPECT_THROW(list.ni_rig(1, 100), platform::AppError);
    EXPECT_THROW(list.bkmk(-1), platform::AppError);
    // A per-cell accessor grows its own store alone, with cleared rows.
    EXPECT_EQ(list.ni_edt(6, 2), true);
    // A bookmark beyond the rows grows every store; rows jumped over stay never written.
    EXPECT_EQ(list.bkmk(8), 0);
    // Growing to row 8 clears that row, while row 7 in between keeps the never-written false; row
    // 6 was cleared by the ni_edt call above.
    EXPECT_EQ(list.ni_edt(8, 2), true);
    EXPECT_EQ(list.ni_edt(7, 2), false);

    // Cell bookmarks keep the columns they were made with.
    EXPECT_THROW(list.BkRC(1, 0), platform::AppError); // not made yet
    list.InitBkRC();
    // InitBkRC shapes the store for the grid's five columns, 0 to 4, so column 5 throws.
    list.setBkRC(5, 4, 42);
    EXPECT_EQ(list.BkRC(5, 4), 42);
    EXPECT_THROW(list.BkRC(1, 5), platform::AppError);
    list.setCols(6);
    // Widening the grid to 6 columns doesn't reshape the cell bookmarks: row 9 still throws, and
    // (5, 4) keeps its 42.
    EXPECT_THROW(list.BkRC(9, 0), platform::AppError);
    EXPECT_EQ(list.BkRC(5, 4), 42);

    // Deleted-bookmark entries grow on demand.
    EXPECT_EQ(list.dBmk(3), 0);
    EXPECT_EQ(list.n_dbmk(), 3);
    list.setDBmk(5, 11);
    EXPECT_EQ(list.n_dbmk(), 5);
}

TEST(GrdCommWithoutBookmarks, FirstDeletedBookmarkStartsTheList)
{
    QWidget window;
    platform::FlexGrid grid(&window);
    grdComm list;
    list.InitGrid(&grid, 0, "t", kListFormat, 2, 0, 0, 315);
    // Without InitBkmk the deleted list starts at -1, and the first deleted bookmark, 4 from row 1
    // through CancRiga, lands in entry 0.
    EXPECT_EQ(list.n_dbmk(), -1);
    list.setRows(3);
    list.setBkmk(1, 4);
    list.setRow(1);
    list.CancRiga();
    EXPECT_EQ(list.n_dbmk(), 0);
    EXPECT_EQ(list.dBmk(0), 4);
}

} // namespace

namespace {

TEST_F(ListWindow, TooManyColumnsForTheCellStoresIsReportedNotFatal)
{
    fill(1);
    // One column more than CellSlots makes a direct AddNewRw throw AppError.
    list.setCols(grdComm::CellSlots + 1);
    EXPECT_THROW(list.AddNewRw(), platform::AppError);
    list.setRows(2);
    focusAt(1, 3);
    // Inside the key handler the same failure is caught and shown as exactly one critical message
    // instead of escaping.
    QTest::keyClick(grid, Qt::Key_Return); // the append fails inside the key handler
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].text, "9 - Subscript out of range");
    EXPECT_EQ(seam.messages[0].icon, platform::MsgIcon::Critical);
}

} // namespace
