// The flex grid's keyboard and mouse: key codes, navigation and the widget events.
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/flex_grid_internal.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace platform {

using namespace flexgrid;

// Maps a Qt key to the numeric code passed with KeyDown and tested in navigate; keys outside these
// ranges and cases give 0, which keyPressEvent takes to mean "no code". Letters map to upper-case
// codes: Qt::Key_C gives 65 + 2 = 67 whatever the Shift state.
int virtualKeyCode(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 65 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 48 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon: return 186;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Period: return 190;
    case Qt::Key_Slash: return 191;
    default: return 0;
    }
}

// Packs the modifiers into bits 1 (Shift), 2 (Ctrl) and 4 (Alt); Ctrl+Shift gives 3, and navigate
// reads only bit 2.
int shiftState(Qt::KeyboardModifiers modifiers)
{
    int s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= 1;
    if (modifiers & Qt::ControlModifier)
        s |= 2;
    if (modifiers & Qt::AltModifier)
        s |= 4;
    return s;
}

// ---- input ------------------------------------------------------------------------------------

void FlexGrid::navigate(int keyCode, int shift)
{
    // With no scrolled data row or column there is no cell to move to, and the clamps below would
    // get a lower bound above the upper one.
    if (Rows() <= fixedRows_ || Cols() <= fixedCols_)
        return;
    const bool ctrl = shift & 2;
    const qint32 firstRow = fixedRows_, lastRow = Rows() - 1;
    const qint32 firstCol = fixedCols_, lastCol = Cols() - 1;
    // From a cell outside the scrolled part (put there by code) a key first enters it.
    const bool rowOutside = row_ < firstRow;
    const bool colOutside = col_ < firstCol;
    // The clamps pull a current cell set outside the data area into it. With fixedCols_ 1 and col_
    // 0, col becomes 1: Left stays at 1, and Right goes to 1 rather than 2 because colOutside
    // picks firstCol.
    qint32 row = std::clamp(row_, firstRow, lastRow);
    qint32 col = std::clamp(col_, firstCol, lastCol);
    // A page is the number of rows now in view: with topRow_ 1 and lastVisibleRow() 10 it is 10,
    // so PageDown from row 5 lands on row 15, or on the last row if that is smaller.
    const qint32 page = std::max(1, lastVisibleRow() - topRow_ + 1);
    switch (keyCode) {
    // The case values are the codes virtualKeyCode gives Left, Right, Up, Down, PageUp, PageDown,
    // Home and End; Ctrl with an arrow jumps to that edge of the data area.
    case 37: col = ctrl ? firstCol : std::max(firstCol, col - 1); break;
    case 39: col = ctrl ? lastCol : (colOutside ? firstCol : std::min(lastCol, col + 1)); break;
    case 38: row = ctrl ? firstRow : std::max(firstRow, row - 1); break;
    case 40: row = ctrl ? lastRow : (rowOutside ? firstRow : std::min(lastRow, row + 1)); break;
    case 33: row = std::max(firstRow, row - page); break;
    case 34: row = std::min(lastRow, row + page); break;
    case 36:
        col = firstCol;
        if (ctrl)
            row = firstRow;
        break;
    case 35:
        col = lastCol;
        if (ctrl)
            row = lastRow;
        break;
    // Any other code leaves the current cell untouched and raises no cell events.
    default: return;
    }
    moveCurrent(row, col, true);
}

void FlexGrid::keyPressEvent(QKeyEvent* event)
{
    // The event is accepted up front so it never passes on to the parent widget, even when no code
    // or text comes of it.
    event->accept();
    guarded([&] {
        int code = virtualKeyCode(event->key());
        int shift = shiftState(event->modifiers());
        if (code != 0) {
            // KeyDown fires before navigate, so its handlers still see the old current cell.
            emit KeyDown(code, shift);
            navigate(code, shift);
        }
        const QString text = event->text();
        if (!text.isEmpty()) {
            const QChar ch = text.front();
            // Control characters other than the classic ones (Delete's 127 among them) type nothing.
            if ((ch.unicode() < 32 || ch.isPrint()) && ch.unicode() != 127) {
                int ascii = ansiCode(ch);
                emit KeyPress(ascii);
            }
        }
    });
}

void FlexGrid::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so a release can raise Click only when the last left press landed on
    // a cell.
    pressedOnCell_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    qint32 row, col;
    if (!hitTest(event->position().toPoint(), row, col))
        return;
    pressedOnCell_ = true;
    // A data cell becomes current; a fixed cell of a data row moves to that row.
    if (row >= fixedRows_ && Cols() > fixedCols_) {
        // A click in a fixed column of a data row keeps the current column, clamped into the data
        // columns; a click in a fixed row moves nothing.
        const qint32 target = col >= fixedCols_ ? col : std::clamp(col_, fixedCols_, Cols() - 1);
        guarded([&] { moveCurrent(row, target, true); });
    }
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // The release may land on another cell, or outside any cell, as long as it is inside the
    // widget.
    if (event->button() == Qt::LeftButton && pressedOnCell_ && rect().contains(event->position().toPoint()))
        guarded([&] { emit Click(); });
    pressedOnCell_ = false;
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    qint32 row, col;
    if (event->button() == Qt::LeftButton && hitTest(event->position().toPoint(), row, col))
        guarded([&] { emit DblClick(); });
}

void FlexGrid::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // One wheel notch is 120 units and scrolls three rows; upward turns give positive deltas and
    // lower topRow_. Deltas under 120 divide to 0 and scroll nothing.
    const int steps = event->angleDelta().y() / 120;
    guarded([&] {
        if (steps != 0 && applyTopRow(topRow_ - 3 * steps))
            emit Scroll();
    });
}

void FlexGrid::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints because the frame, the current cell and the current row are drawn in other colours
    // when the widget has focus.
    update();
    guarded([&] { emit GotFocus(); });
}

void FlexGrid::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
    guarded([&] { emit LostFocus(); });
}

void FlexGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Inside guarded so a system error raised by that work while resizing is shown instead of
    // crossing the event loop.
    guarded([&] { afterCountChange(); });
}

void FlexGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        const QFontMetrics fm(font());
        // The default row height is the font's line height plus 6 pixels, stored in twips: a
        // 16-pixel line gives 22 pixels. Rows whose heights are already set are not touched here.
        defaultRowHeight_ = (fm.height() + 6) * TwipsPerPixel;
    }
    QWidget::changeEvent(event);
}

} // namespace platform
