// The flex grid's current cell and scrolling: moving the cursor, the top row and left column,
// the scroll bars.
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/flex_grid_internal.h"

#include <QScrollBar>

#include <algorithm>

namespace platform {

using namespace flexgrid;

// checkRow runs before anything changes, so a bad row leaves the current cell as it was; setRow
// scrolls the new cell into view, while setCol passes false and does not scroll.
void FlexGrid::setRow(qint32 row)
{
    checkRow(row);
    moveCurrent(row, col_, true);
}

void FlexGrid::setCol(qint32 col)
{
    checkCol(col);
    moveCurrent(row_, col, false);
}

// Only the far corner of the selection moves; painting spans row_ to rowSel_, so no cell events
// fire.
void FlexGrid::setRowSel(qint32 row)
{
    checkRow(row);
    rowSel_ = row;
    update();
}

void FlexGrid::setColSel(qint32 col)
{
    checkCol(col);
    colSel_ = col;
    update();
}

// Scroll fires only when the clamped top row actually differs from the old one.
void FlexGrid::setTopRow(qint32 row)
{
    checkRow(row);
    if (applyTopRow(row))
        emit Scroll();
}

void FlexGrid::setLeftCol(qint32 col)
{
    checkCol(col);
    if (applyLeftCol(col))
        emit Scroll();
}

bool FlexGrid::applyTopRow(qint32 row)
{
    // The upper bound is raised to fixedRows_ so the clamp stays valid when maxTopRow() is lower;
    // a top row past the end is pulled back to the highest one that still fills the view.
    row = std::clamp(row, fixedRows_, std::max(fixedRows_, maxTopRow()));
    if (row == topRow_)
        return false;
    topRow_ = row;
    updateScrollBars();
    update();
    return true;
}

bool FlexGrid::applyLeftCol(qint32 col)
{
    col = std::clamp(col, fixedCols_, std::max(fixedCols_, maxLeftCol()));
    if (col == leftCol_)
        return false;
    leftCol_ = col;
    updateScrollBars();
    update();
    return true;
}

void FlexGrid::moveCurrent(qint32 row, qint32 col, bool bringIntoView)
{
    // Moving onto the current cell only collapses the selection to it; no LeaveCell, EnterCell or
    // RowColChange fires.
    if (row == row_ && col == col_) {
        rowSel_ = row;
        colSel_ = col;
        if (bringIntoView)
            scrollIntoView(row, col);
        update();
        return;
    }
    // LeaveCell fires before row_ and col_ change, so its handlers see the cell being left.
    emit LeaveCell();
    // A handler may have shrunk the grid meanwhile.
    row = std::min(row, Rows() - 1);
    col = std::min(col, Cols() - 1);
    row_ = rowSel_ = row;
    col_ = colSel_ = col;
    if (bringIntoView)
        scrollIntoView(row, col);
    update();
    emit EnterCell();
    emit RowColChange();
}

void FlexGrid::scrollIntoView(qint32 row, qint32 col)
{
    bool moved = false;
    if (row >= fixedRows_) {
        if (row < topRow_) {
            moved |= applyTopRow(row);
        } else if (row > lastVisibleRow()) {
            // Scrolling down makes the row the lowest one fully in view: with 3000 twips free
            // below the fixed rows and 300-twip rows, going to row 20 walks back to top 11, ten
            // rows in all.
            const qint32 avail = clientHeight() - fixedHeight();
            qint32 top = row;
            qint32 used = rowHeights_[row];
            while (top - 1 >= fixedRows_ && used + rowHeights_[top - 1] <= avail)
                used += rowHeights_[--top];
            moved |= applyTopRow(top);
        }
    }
    if (col >= fixedCols_) {
        if (col < leftCol_) {
            moved |= applyLeftCol(col);
        } else {
            const qint32 avail = clientWidth() - fixedWidth();
            qint32 used = 0;
            // Sums the widths from the left column through the target; only when they overflow is
            // a new left column chosen, so that the target is the rightmost column fully in view.
            for (qint32 c = leftCol_; c <= col; ++c)
                used += cols_[c].width;
            if (used > avail) {
                qint32 left = col;
                used = cols_[col].width;
                while (left - 1 >= fixedCols_ && used + cols_[left - 1].width <= avail)
                    used += cols_[--left].width;
                moved |= applyLeftCol(left);
            }
        }
    }
    // A single Scroll covers both directions.
    if (moved)
        emit Scroll();
}

qint32 FlexGrid::clientHeight() const
{
    // The 2 pixels are the frame's top and bottom lines; a shown horizontal bar takes its height
    // too.
    const int bar = hbar_->isHidden() ? 0 : hbar_->sizeHint().height();
    return std::max(0, height() - 2 - bar) * TwipsPerPixel;
}

qint32 FlexGrid::clientWidth() const
{
    const int bar = vbar_->isHidden() ? 0 : vbar_->sizeHint().width();
    return std::max(0, width() - 2 - bar) * TwipsPerPixel;
}

qint32 FlexGrid::maxTopRow() const
{
    const qint32 avail = clientHeight() - fixedHeight();
    qint32 r = Rows() - 1;
    qint32 used = 0;
    // Walks back from the last row while the rows still fit, so r + 1 is the first row of the tail
    // that fills the view. With 900 twips free, 300-twip rows and 10 rows, rows 9, 8 and 7 fit and
    // the result is 7.
    while (r >= fixedRows_ && used + rowHeights_[r] <= avail)
        used += rowHeights_[r--];
    return std::min(std::max(fixedRows_, r + 1), std::max(fixedRows_, Rows() - 1));
}

qint32 FlexGrid::maxLeftCol() const
{
    const qint32 avail = clientWidth() - fixedWidth();
    qint32 c = Cols() - 1;
    qint32 used = 0;
    while (c >= fixedCols_ && used + cols_[c].width <= avail)
        used += cols_[c--].width;
    return std::min(std::max(fixedCols_, c + 1), std::max(fixedCols_, Cols() - 1));
}

qint32 FlexGrid::lastVisibleRow() const
{
    const qint32 avail = clientHeight() - fixedHeight();
    qint32 used = 0;
    qint32 r = topRow_;
    while (r < Rows() && used + rowHeights_[r] <= avail)
        used += rowHeights_[r++];
    // Rows must fit whole to count, but topRow_ is returned even when it alone is taller than the
    // view.
    return std::max(topRow_, r - 1);
}

void FlexGrid::updateScrollBars()
{
    if (!vbar_)
        return;
    // Each bar takes room from the other direction: settle twice.
    for (int pass = 0; pass < 2; ++pass) {
        vbar_->setHidden(maxTopRow() <= fixedRows_ && topRow_ <= fixedRows_);
        hbar_->setHidden(maxLeftCol() <= fixedCols_ && leftCol_ <= fixedCols_);
    }
    const int vw = vbar_->sizeHint().width();
    const int hh = hbar_->sizeHint().height();
    const int right = vbar_->isHidden() ? 0 : vw;
    const int bottom = hbar_->isHidden() ? 0 : hh;
    // Both bars sit inside the one-pixel frame; each is shortened by the other when that one is
    // shown.
    vbar_->setGeometry(width() - 1 - vw, 1, vw, std::max(0, height() - 2 - bottom));
    hbar_->setGeometry(1, height() - 1 - hh, std::max(0, width() - 2 - right), hh);

    // syncingBars_ is true only while the ranges and values below are set from the grid's state.
    syncingBars_ = true;
    // The bars count rows and columns, not twips: value 0 means the first scrollable row or column
    // is at the top or left.
    vbar_->setRange(0, std::max(0, maxTopRow() - fixedRows_));
    vbar_->setPageStep(std::max(1, lastVisibleRow() - topRow_ + 1));
    vbar_->setValue(topRow_ - fixedRows_);
    hbar_->setRange(0, std::max(0, maxLeftCol() - fixedCols_));
    hbar_->setPageStep(1);
    hbar_->setValue(leftCol_ - fixedCols_);
    syncingBars_ = false;
}

} // namespace platform
