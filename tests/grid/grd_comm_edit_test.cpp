// grdComm overlay editors: opening, key filter, combo search, check boxes, Enter/Esc/arrows
// through the owner's wiring, and the row marker.
#include "grid_fixture.h"

#include "platform/widgets/txt_frmt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

using namespace gridtest;
using My_txtFrmt::TxtFrmt;

namespace {

// fill(4) leaves four data rows under the header (Rows() reads 5 later), column 3 of row n holding
// "Archivio n"; the editor starts hidden and GridEdit shows and places it.
class Editing : public ListWindow {
protected:
    void SetUp() override
    {
        ListWindow::SetUp();
        editor = new TxtFrmt(&window);
        editor->SetName(QStringLiteral("txtList"));
        // Mask "A" turns typed letters into capitals; several tests rely on it, e.g. 'b' opens the
        // editor as "B".
        editor->SetInputMask(QStringLiteral("A"));
        editor->SetMaxLength(100);
        // The editor's twips are in the window, the container, which is the space GridEdit uses
        // when laying it over a cell.
        editor->Move(1200, 2880, 1335, 315);
        editor->hide();
        fill(4);
    }

    // The duplication window's wiring of its list and editor.
    void wireOwner()
    {
        // A key typed on the list opens the editor with that key, and a double click opens it with
        // a space, which starts from the cell's own text.
        QObject::connect(&list, &grdComm::KeyPress, [this](short& key) { list.GridEdit(editor, key, nullptr); });
        QObject::connect(&list, &grdComm::DblClick, [this] {
            short key = 32;
            list.GridEdit(editor, key, nullptr);
        });
        // Keys in the editor go to TextEdit, which handles Enter, Esc and the arrows against the
        // list.
        QObject::connect(editor, &TxtFrmt::KeyDown,
                         [this](int& code, int shift) { list.TextEdit(editor, short(code), short(shift)); });
        // The Enter character is turned into 0 so the Enter that commits an edit is never typed
        // into the text.
        QObject::connect(editor, &TxtFrmt::KeyPress, [](int& ascii) {
            if (ascii == 13)
                ascii = 0;
        });
        // Losing focus, leaving the cell and scrolling all write the editor back to the cell
        // through AggiGrid.
        QObject::connect(editor, &TxtFrmt::LostFocus, [this] { list.AggiGrid(editor); });
        QObject::connect(&list, &grdComm::LeaveCell, [this] { list.AggiGrid(editor); });
        QObject::connect(&list, &grdComm::Scroll, [this] { list.AggiGrid(editor); });
    }

    TxtFrmt* editor = nullptr;
};

TEST_F(Editing, TypedLetterOpensTheEditorOverTheCell)
{
    focusAt(2, 3);
    short key = 'b';
    list.GridEdit(editor, key, nullptr);
    // GridEdit may rewrite the key: the mask turns 'b' into 'B', the editor text becomes "B" and
    // the caret sits after it with nothing selected.
    EXPECT_EQ(key, 'B');
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->Text(), "B");
    EXPECT_EQ(editor->SelStart(), 1);
    EXPECT_EQ(editor->SelLength(), 0);
    // Laid exactly over the current cell, in the container's twips.
    EXPECT_EQ(editor->Left(), list.ColPos(3));
    EXPECT_EQ(editor->Top(), list.RowPos(2));
    EXPECT_EQ(editor->Width(), grid->CellWidth());
    EXPECT_EQ(editor->Height(), grid->CellHeight());
    // Column 0 of the current row carries the ">>" marker while the cell is edited.
    EXPECT_EQ(list.TextMatrix(2, 0), ">>");
}

TEST_F(Editing, EnterOrSpaceStartFromTheCellAndOtherControlKeysOpenNothing)
{
    // Enter (13) and Space (32) open the editor on the cell's text "Archivio 3" and leave the key
    // unchanged.
    for (short start : {short(13), short(32)}) {
        editor->hide();
        focusAt(3, 3);
        short key = start;
        list.GridEdit(editor, key, nullptr);
        EXPECT_TRUE(editor->isVisible()) << start;
        EXPECT_EQ(editor->Text(), "Archivio 3");
        EXPECT_EQ(key, start);
    }
    // Backspace (8), Tab (9) and Esc (27) open nothing.
    for (short control : {short(8), short(9), short(27)}) {
        editor->hide();
        focusAt(3, 3);
        short key = control;
        list.GridEdit(editor, key, nullptr);
        EXPECT_FALSE(editor->isVisible()) << control;
    }
    // Header cells are never edited.
    editor->hide();
    focusAt(1, 3);
    // With the header row current, a typed letter does not open the editor; a null editor is
    // simply ignored.
    list.setRow(0);
    short key = 'x';
    list.GridEdit(editor, key, nullptr);
    EXPECT_FALSE(editor->isVisible());
    list.GridEdit(nullptr, key, nullptr); // no editor: nothing
}

TEST_F(Editing, TheMaskFiltersTheFirstCharacter)
{
    struct Case {
        const char* mask;
        int in, out;
    };
    // Each case gives a mask, the typed code and the code GridEdit must leave; 0 means the
    // character was refused and the editor opens empty. Letters are capitalised under "A" and "L",
    // "L" refuses digits, "N" takes digits, comma and minus, "I" only digits, "D" digits and
    // slash, "H" digits and colon; an empty mask and "X" pass the key as typed.
    const Case cases[] = {
        {"A", 'b', 'B'}, {"A", 'z', 'Z'}, {"A", 'B', 'B'}, {"A", '1', '1'}, {"A", 221, 189}, {"A", 224, 192},
        {"A", 249, 217}, {"A", 220, 220}, {"A", 250, 250}, {"L", 'b', 'B'}, {"L", 'Q', 'Q'}, {"L", '1', 0},
        {"L", 224, 0},   {"N", '5', '5'}, {"N", ',', ','}, {"N", '-', '-'}, {"N", '.', 0},   {"N", 'a', 0},
        {"I", '7', '7'}, {"I", '-', 0},   {"I", 'b', 0},   {"D", '/', '/'}, {"D", '9', '9'}, {"D", ':', 0},
        {"H", ':', ':'}, {"H", '0', '0'}, {"H", '/', 0},   {"", 'b', 'b'},  {"X", 'b', 'b'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask '" << c.mask << "' code " << c.in);
        editor->hide();
        editor->SetInputMask(QString::fromLatin1(c.mask));
        focusAt(2, 3);
        short key = short(c.in);
        list.GridEdit(editor, key, nullptr);
        EXPECT_EQ(key, c.out);
        // Even a refused first character opens the editor, just with empty text.
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->Text(), c.out ? QString(platform::ansiChar(c.out)) : QString());
    }
}

TEST_F(Editing, EnterCommitsAndEscDiscardsThroughTheOwnersWiring)
{
    wireOwner();
    focusAt(2, 3);
    // The grid's KeyPress reaches GridEdit through the wiring, so typing 'b' opens the editor as
    // "B" and "ob" completes "Bob".
    QTest::keyClick(grid, Qt::Key_B);
    ASSERT_TRUE(editor->isVisible());
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, "ob");
    // Enter commits the text, hides the editor, returns focus to the grid and, unlike Enter on the
    // grid, keeps the row.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(list.TextMatrix(2, 3), "Bob");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.TextMatrix(2, 0), ">>");

    QTest::keyClick(grid, Qt::Key_X);
    QTest::keyClicks(editor, "yz");
    EXPECT_EQ(editor->Text(), "Xyz");
    // Esc hides the editor and leaves the cell's earlier text "Bob" untouched.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(list.TextMatrix(2, 3), "Bob");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(grid->hasFocus());

    // A double click edits the cell's own text; the Enter that commits it does not append.
    const QPoint row3((grid->ColPos(3) + 150) / 15, (grid->RowPos(3) + 150) / 15);
    QTest::mouseClick(grid, Qt::LeftButton, {}, row3);
    QTest::mouseDClick(grid, Qt::LeftButton, {}, row3);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Text(), "Archivio 3");
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "!");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(list.TextMatrix(3, 3), "Archivio 3!");
    // The row count is still 5, so the committing Enter did not add a row.
    EXPECT_EQ(list.Rows(), 5);
}

TEST_F(Editing, ArrowsLeaveTheEditorOnlyAtItsEdges)
{
    wireOwner();
    focusAt(2, 3);
    // Enter on the grid itself moves the row, so focusAt puts the cursor back on 2,3 before
    // editing.
    QTest::keyClick(grid, Qt::Key_Return); // Enter moves to the next row, column 1
    focusAt(2, 3);
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(editor->isVisible());
    editor->SetSelStart(2);
    // With the caret in the middle, Left only moves the caret.
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_TRUE(editor->isVisible()); // the caret moves inside the text
    editor->SetSelStart(0);
    log.events.clear();
    QTest::keyClick(editor, Qt::Key_Left);
    // At the start of the text Left writes back, hides the editor and moves from column 3 to 2,
    // firing RowColChange only once.
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(list.Col(), 2);
    EXPECT_EQ(log.events.count("RowColChange"), 1); // the column move alone

    // Left at the start of the text in the first editable column stays in the editor too.
    list.setCol(list.FixedCols());
    short first = 32;
    list.GridEdit(editor, first, nullptr);
    editor->SetSelStart(0);
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(list.Col(), list.FixedCols());
    QTest::keyClick(editor, Qt::Key_Escape);

    // Right at the end of the text in the last column stays in the editor.
    list.setCol(4);
    short key = 32;
    list.GridEdit(editor, key, nullptr);
    editor->SetSelStart(int(editor->Text().size()));
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(list.Col(), 4);

    // Down writes the edit back and moves to the next row; Up comes back.
    list.setCol(3);
    key = 'q';
    list.GridEdit(editor, key, nullptr);
    // Down writes "Q" (the mask capitalised 'q') into row 2 and moves to row 3, and the marker
    // moves with it.
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(list.TextMatrix(2, 3), "Q");
    EXPECT_EQ(list.Row(), 3);
    EXPECT_EQ(list.TextMatrix(3, 0), ">>");
    EXPECT_EQ(list.TextMatrix(2, 0), "");
    key = 32;
    list.GridEdit(editor, key, nullptr);
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(list.Row(), 2);
    // Up returns to row 2, and RigaMarc follows the marked row.
    EXPECT_EQ(list.RigaMarc(), 2);
}

TEST_F(Editing, DownOnTheLastRowAppendsOnlyBelowTheLimit)
{
    wireOwner();
    // No limit: the list never grows this way.
    focusAt(4, 3);
    QTest::keyClick(grid, Qt::Key_Space);
    QTest::keyClick(editor, Qt::Key_Down);
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].text, "Fine dell'elenco.");
    EXPECT_EQ(seam.messages[0].icon, platform::MsgIcon::Exclamation);
    EXPECT_EQ(seam.messages[0].title, "put_KORVALIS");
    EXPECT_EQ(list.Rows(), 5);

    // Room left: a new row without Before/After events, and the cursor on it.
    list.setMaxRows(10);
    list.setCanAppendRow(false); // not consulted here
    editor->hide();
    // fill(3) leaves rows 0 to 3, so Down from row 3 adds row 4: Rows() becomes 5, the new row is
    // 315 twips high, has bookmark 0 and only RowAppended is logged.
    fill(3);
    focusAt(3, 3);
    QTest::keyClick(grid, Qt::Key_Space);
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(list.Rows(), 5);
    EXPECT_EQ(list.Row(), 4);
    EXPECT_EQ(list.ColHeight(4), 315.0f);
    EXPECT_EQ(list.bkmk(4), 0);
    EXPECT_TRUE(log.events.contains("RowAppended"));
    EXPECT_FALSE(log.events.contains("BeforeAppendRow"));
    EXPECT_FALSE(log.events.contains("AfterAppendRow"));
    EXPECT_TRUE(seam.messages.isEmpty());
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(Editing, ComboEditorSearchesItsEntries)
{
    auto* combo = new QComboBox(&window);
    combo->setObjectName("cmbList");
    combo->addItems({"Roma", "Rovigo"});
    combo->hide();
    struct Case {
        QString cell;
        short key;
        int index;
    };
    // The search compares the start of each entry without regard to case: an empty cell takes the
    // typed 'r' and finds "Roma"; "rov" finds "Rovigo"; a leading space, "zz" or 'x' finds
    // nothing, giving index -1.
    const Case cases[] = {{"", 'r', 0},      {"rov", 13, 1}, {"ROV", 32, 1},
                          {" ROVI", 32, -1}, {"zz", 13, -1}, {"", 'x', -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.toStdString() + " " + std::to_string(c.key));
        list.setTextMatrix(2, 3, c.cell);
        focusAt(2, 3);
        short key = c.key;
        list.GridEdit(combo, key, nullptr);
        EXPECT_EQ(combo->currentIndex(), c.index);
        EXPECT_TRUE(combo->isVisible());
        // The combo is sized in pixels to the cell's width in twips, 15 to a pixel.
        EXPECT_EQ(combo->width() * 15, grid->CellWidth());
        combo->hide();
    }
    // The write-back stores the trimmed text; Delete empties the choice.
    combo->setEditable(true);
    focusAt(2, 3);
    short key = 'r';
    list.GridEdit(combo, key, nullptr);
    // AggiGrid trims the combo's text before storing it and hides the combo.
    combo->setEditText("  Roma  ");
    list.AggiGrid(combo);
    EXPECT_EQ(list.TextMatrix(2, 3), "Roma");
    EXPECT_FALSE(combo->isVisible());
}

TEST_F(Editing, ListLikeEditorsKeepUpDownAndComboDeleteClearsTheChoice)
{
    auto* combo = new QComboBox(&window);
    // The editor's kind comes from its name, whatever the letter case of its prefix.
    combo->setObjectName("CmbTipo"); // the kind ignores case
    combo->addItems({"Roma", "Rovigo"});
    combo->hide();
    auto* names = new QListWidget(&window);
    names->setObjectName("lstNomi");
    names->addItems({"Archivio 1", "Archivio 2"});
    names->hide();
    for (QWidget* listEditor : {static_cast<QWidget*>(combo), static_cast<QWidget*>(names)}) {
        SCOPED_TRACE(listEditor->objectName().toStdString());
        focusAt(2, 3);
        short key = 13;
        list.GridEdit(listEditor, key, nullptr);
        ASSERT_TRUE(listEditor->isVisible());
        // Down (40) and Up (38) move inside a list-like editor, so the row stays 2 and the editor
        // stays open.
        list.TextEdit(listEditor, 40, 0);
        list.TextEdit(listEditor, 38, 0);
        EXPECT_EQ(list.Row(), 2);
        EXPECT_TRUE(listEditor->isVisible());
    }
    // Opening on the cell text "Archivio 2" selected the matching entry, so writing back stores
    // the same text.
    EXPECT_EQ(names->currentRow(), 1); // the cell's text chose the entry
    list.AggiGrid(names);
    EXPECT_EQ(list.TextMatrix(2, 3), "Archivio 2");

    focusAt(2, 3);
    short key = 'r';
    list.GridEdit(combo, key, nullptr);
    ASSERT_EQ(combo->currentIndex(), 0);
    // Delete (46) clears the combo's choice, hides it and gives focus back to the grid.
    list.TextEdit(combo, 46, 0);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(combo->isVisible());
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(Editing, CheckBoxEditorIsCentredAndToggledButNeverHidden)
{
    auto* box = new QCheckBox(&window);
    box->setObjectName("chkList");
    box->resize(13, 13);
    box->setTristate(true);
    box->hide();
    struct Case {
        Qt::CheckState before;
        short key;
        Qt::CheckState after;
    };
    // Space toggles and turns a partial state into checked; 'S' and 'y' check, 'n' unchecks; any
    // other key, 'x' or Tab (9), leaves the state as it was.
    const Case cases[] = {
        {Qt::Checked, ' ', Qt::Unchecked},
        {Qt::Unchecked, ' ', Qt::Checked},
        {Qt::PartiallyChecked, ' ', Qt::Checked},
        {Qt::Unchecked, 'S', Qt::Checked},
        {Qt::Unchecked, 'y', Qt::Checked},
        {Qt::Checked, 'n', Qt::Unchecked},
        {Qt::Checked, 'x', Qt::Checked},
        {Qt::Unchecked, 'x', Qt::Unchecked},
        {Qt::Checked, 9, Qt::Checked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " on " << c.before);
        box->hide();
        box->setCheckState(c.before);
        focusAt(2, 4);
        short key = c.key;
        list.GridEdit(box, key, nullptr);
        EXPECT_EQ(box->checkState(), c.after);
        EXPECT_TRUE(box->isVisible());
        // The box is centred on the cell: the cell centre in twips divided by 15, within one
        // pixel.
        const int centreX = (list.ColPos(4) + grid->CellWidth() / 2) / 15;
        const int centreY = (list.RowPos(2) + grid->CellHeight() / 2) / 15;
        EXPECT_NEAR(box->geometry().center().x(), centreX, 1);
        EXPECT_NEAR(box->geometry().center().y(), centreY, 1);
    }
    // A check box editor stays visible after both write-back and Enter.
    list.AggiGrid(box);
    EXPECT_TRUE(box->isVisible());
    list.TextEdit(box, 13, 0);
    EXPECT_TRUE(box->isVisible());
}

TEST_F(Editing, FrameEditorChoosesTheOptionByItsTag)
{
    auto* frame = new QGroupBox(&window);
    frame->setObjectName("fmeTipo");
    auto* yes = new QRadioButton("Si", frame);
    auto* no = new QRadioButton("No", frame);
    yes->setProperty("Tag", "S");
    no->setProperty("Tag", "N");
    frame->hide();
    const QList<QAbstractButton*> options{yes, no};
    list.setTextMatrix(2, 3, "N");
    focusAt(2, 3);
    short key = 32;
    // The option list lets GridEdit check and focus the button whose Tag equals the cell text "N"
    // and copy that text into the frame's Tag.
    list.GridEdit(frame, key, &options);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(no->isChecked());
    EXPECT_TRUE(no->hasFocus());
    EXPECT_EQ(frame->property("Tag").toString(), "N");
    // Write-back reads the frame's Tag, not the checked button, so setting it to "S" stores "S".
    frame->setProperty("Tag", "S");
    list.AggiGrid(frame);
    EXPECT_EQ(list.TextMatrix(2, 3), "S");
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(Editing, WriteBackNeedsAVisibleEditor)
{
    focusAt(2, 3);
    editor->SetText("ignored");
    // A hidden editor is never written back, so the cell keeps "Archivio 2"; a null editor does
    // nothing either.
    list.AggiGrid(editor);
    EXPECT_EQ(list.TextMatrix(2, 3), "Archivio 2");
    list.AggiGrid(nullptr);
}

TEST_F(Editing, TheMarkerFollowsTheCurrentRowAndTheFocus)
{
    focusAt(2, 3);
    EXPECT_EQ(list.TextMatrix(2, 0), ">>");
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(list.TextMatrix(2, 0), "");
    EXPECT_EQ(list.TextMatrix(3, 0), ">>");
    QLineEdit other(&window);
    other.show();
    // When focus leaves the grid the marker is removed; processEvents lets the focus events arrive
    // before the check, and it comes back once the grid has focus again.
    other.setFocus(); // focus elsewhere: the marker goes
    QApplication::processEvents();
    EXPECT_EQ(list.TextMatrix(3, 0), "");
    grid->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(list.TextMatrix(3, 0), ">>");
    EXPECT_TRUE(log.events.contains("GotFocus"));
}

} // namespace
