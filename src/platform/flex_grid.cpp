/*
 * Implements FlexGrid, a painted grid widget that keeps cells as row vectors of text plus an
 * optional per-cell format, with sizes in twips. Fixed rows and columns stay put while topRow_ and
 * leftCol_ mark where the scrolled part starts. Every change of counts, sizes or widget size goes
 * through afterCountChange, which clamps those origins, resyncs the scroll bars and repaints. The
 * current cell and the selection corner move through moveCurrent, which emits LeaveCell, EnterCell
 * and RowColChange in that order. Bad arguments throw AppError, and user-input reactions run
 * inside guarded.
 */
#include "flex_grid.h"

#include "app_error.h"
#include "interaction.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace platform {

namespace {

// Positions start after this border, so RowPos(0) equals kBorder.
constexpr qint32 kBorder = FlexGrid::TwipsPerPixel;  // one-pixel frame around the cells
constexpr int kPadPx = 5;                            // text padding inside a cell

const QColor kHeaderBack(0xF3, 0xF4, 0xF6);
const QColor kHeaderText(0x37, 0x41, 0x51);
const QColor kFrame(0xC4, 0xC9, 0xD1);
const QColor kGridLine(0xE3, 0xE6, 0xEA);
const QColor kRowFocus(0xE8, 0xF0, 0xFE);
const QColor kRowIdle(0xF1, 0xF3, 0xF4);
const QColor kSelection(0xD2, 0xE3, 0xFC);
const QColor kAccent(0x1A, 0x73, 0xE8);
const QColor kAccentIdle(0x9A, 0xA0, 0xA6);

constexpr auto& px = twipsToPixels;

// Colours are stored with red in the low byte, green in the next and blue in the third; e.g.
// 0x0000FF gives pure red.
QColor fromBgr(qint32 bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// All three are noreturn, so the check functions need no path after calling them.
[[noreturn]] void invalidValue() { throw AppError(380, QStringLiteral("Invalid property value"), QStringLiteral("FlexGrid")); }
[[noreturn]] void invalidRow() { throw AppError(30009, QStringLiteral("Invalid Row value"), QStringLiteral("FlexGrid")); }
[[noreturn]] void invalidCol() { throw AppError(30010, QStringLiteral("Invalid Col value"), QStringLiteral("FlexGrid")); }

// Runs a reaction to user input. An error of this system escaping a handler would otherwise
// cross the event loop, which cannot carry it: it is shown instead.
template <typename Reaction>
void guarded(Reaction&& reaction)
{
    try {
        reaction();
    } catch (const AppError& error) {
        const QString title = QCoreApplication::applicationName();
        interaction().message(QStringLiteral("%1 - %2").arg(error.number()).arg(error.description()),
                              MsgButtons::Ok, MsgIcon::Critical, title);
    }
}

} // namespace

// Maps a Qt key to a numeric code, or 0 for keys without one. Letters, digits and F-keys map to
// contiguous runs: e.g. Key_C gives 65 + 2 = 67 and Key_F3 gives 112 + 2 = 114. navigate relies on
// the arrow, page, Home and End values from the switch.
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
    // Backtab shares Tab's code; Shift shows up in the shift state instead.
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
    case Qt::Key_Plus: case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Period: return 190;
    case Qt::Key_Slash: return 191;
    default: return 0;
    }
}

// Bit mask with 1 for Shift, 2 for Control and 4 for Alt; e.g. Ctrl+Shift gives 3. navigate tests
// bit 2 for its Ctrl jumps.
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

FlexGrid::FlexGrid(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QFontMetrics fm(font());
    // The default row height is the font's line height plus 6 pixels, kept in twips; changeEvent
    // recomputes it when the font changes.
    defaultRowHeight_ = (fm.height() + 6) * TwipsPerPixel;

    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    // The bars never take focus, so keys stay with the grid. They start hidden until
    // updateScrollBars finds something to scroll.
    for (QScrollBar* bar : {vbar_, hbar_}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
    }
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        guarded([&] {
            // Bar value v counts scrolled rows past the fixed ones, so value 0 means topRow_ =
            // fixedRows_. syncingBars_ suppresses this reaction while updateScrollBars sets the
            // value itself.
            if (!syncingBars_ && applyTopRow(fixedRows_ + v))
                emit Scroll();
        });
    });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        guarded([&] {
            if (!syncingBars_ && applyLeftCol(fixedCols_ + v))
                emit Scroll();
        });
    });

    // Two rows by two columns, one of each fixed, like a freshly placed grid.
    rowHeights_.assign(2, defaultRowHeight_);
    rowMerge_.assign(2, false);
    cols_.assign(2, Column{defaultColWidth_});
    cells_.assign(2, std::vector<Cell>(2));
}

FlexGrid::~FlexGrid() = default;

// ---- validation -------------------------------------------------------------------------------

void FlexGrid::checkRow(qint32 row) const
{
    if (row < 0 || row >= Rows())
        invalidRow();
}

void FlexGrid::checkCol(qint32 col) const
{
    if (col < 0 || col >= Cols())
        invalidCol();
}

void FlexGrid::checkAlign(short align)
{
    if (align < flexAlignLeftTop || align > flexAlignGeneral)
        invalidValue();
}

// ---- counts and cursor ------------------------------------------------------------------------

void FlexGrid::setRows(qint32 rows)
{
    if (rows < 1 || rows < fixedRows_)
        invalidValue();
    // Same count: no events and no relayout.
    if (rows == Rows())
        return;
    // When the current row would be cut off, LeaveCell fires before the cells vanish and the
    // cursor moves to the new last row. EnterCell and RowColChange follow only after the layout is
    // settled.
    const bool cellGoes = row_ >= rows;
    if (cellGoes)
        emit LeaveCell();
    // New rows get empty cells for every column, the default height and no merge flag.
    cells_.resize(rows, std::vector<Cell>(cols_.size()));
    rowHeights_.resize(rows, defaultRowHeight_);
    rowMerge_.resize(rows, false);
    if (cellGoes) {
        row_ = rows - 1;
        rowSel_ = row_;
    }
    // The selection corner may be past the end even when row_ survives.
    rowSel_ = std::min(rowSel_, rows - 1);
    afterCountChange();
    if (cellGoes) {
        emit EnterCell();
        emit RowColChange();
    }
}

void FlexGrid::setCols(qint32 cols)
{
    if (cols < 1 || cols < fixedCols_)
        invalidValue();
    if (cols == Cols())
        return;
    const bool cellGoes = col_ >= cols;
    if (cellGoes)
        emit LeaveCell();
    // Every row vector is resized, so cells_ stays rectangular with cols_.size() columns.
    for (auto& line : cells_)
        line.resize(cols);
    cols_.resize(cols, Column{defaultColWidth_});
    if (cellGoes) {
        col_ = cols - 1;
        colSel_ = col_;
    }
    colSel_ = std::min(colSel_, cols - 1);
    afterCountChange();
    if (cellGoes) {
        emit EnterCell();
        emit RowColChange();
    }
}

void FlexGrid::setFixedRows(qint32 n)
{
    // The fixed rows must leave at least one row: n ranges from 0 to Rows() - 1.
    if (n < 0 || n >= Rows())
        invalidValue();
    fixedRows_ = n;
    afterCountChange();
}

void FlexGrid::setFixedCols(qint32 n)
{
    if (n < 0 || n >= Cols())
        invalidValue();
    fixedCols_ = n;
    afterCountChange();
}

void FlexGrid::afterCountChange()
{
    // Keep the scrolled parts inside the grid. This is no scroll of the user's: owners that lay
    // controls over the rows place them again after changing counts or sizes, and a Scroll in the
    // middle of such a change would find their own state half updated.
    const qint32 top = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, maxTopRow()));
    const qint32 left = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, maxLeftCol()));
    applyTopRow(top);
    applyLeftCol(left);
    // Called even when neither origin changed, since a size change alone can show or hide a bar.
    updateScrollBars();
    update();
}

void FlexGrid::setRow(qint32 row)
{
    checkRow(row);
    // Row changes bring the cell into view; setCol does not scroll.
    moveCurrent(row, col_, true);
}

void FlexGrid::setCol(qint32 col)
{
    checkCol(col);
    moveCurrent(row_, col, false);
}

void FlexGrid::setRowSel(qint32 row)
{
    checkRow(row);
    // Only the selection corner moves; no cell events fire.
    rowSel_ = row;
    update();
}

void FlexGrid::setColSel(qint32 col)
{
    checkCol(col);
    colSel_ = col;
    update();
}

void FlexGrid::setTopRow(qint32 row)
{
    checkRow(row);
    // Scroll fires only when the clamped origin really changed. E.g. setting TopRow past maxTopRow
    // on a grid that already shows its end does nothing.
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
    // Clamps into fixedRows_..maxTopRow: e.g. with 3 fixed rows and maxTopRow 10, a request for 1
    // becomes 3 and a request for 15 becomes 10.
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
    // Same cell: the selection only collapses and the view may scroll, with no cell events.
    if (row == row_ && col == col_) {
        rowSel_ = row;
        colSel_ = col;
        if (bringIntoView)
            scrollIntoView(row, col);
        update();
        return;
    }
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
    if (moved)
        emit Scroll();
}

// ---- texts ------------------------------------------------------------------------------------

QString FlexGrid::TextMatrix(qint32 row, qint32 col) const
{
    checkRow(row);
    checkCol(col);
    return cells_[row][col].text;
}

void FlexGrid::setTextMatrix(qint32 row, qint32 col, const QString& text)
{
    checkRow(row);
    checkCol(col);
    Cell& cell = cells_[row][col];
    if (cell.text == text)
        return;
    cell.text = text;
    // Only cells in view need repainting; positions of far rows cost a walk over the rows between.
    const bool rowShown = row < fixedRows_ || (row >= topRow_ && row <= lastVisibleRow() + 1);
    if (rowShown && isVisible())
        update(cellRectPixels(row, col));
}

void FlexGrid::setFormatString(const QString& format)
{
    // Fields split on '|'. A leading '<', '^' or '>' picks left, centre or right alignment and is
    // dropped from the header; anything else keeps flexAlignGeneral. E.g. "<Name|>Total" gives two
    // columns headed Name and Total.
    const QStringList fields = format.split(QLatin1Char('|'));
    const qint32 count = qint32(fields.size());
    // fixedCols_ is lowered before setCols, which rejects a count below the fixed columns; with
    // one field it becomes 0.
    if (fixedCols_ >= count)
        fixedCols_ = count - 1;
    setCols(count);
    QFont headerFont = font();
    headerFont.setBold(true);
    const QFontMetrics fm(headerFont);
    for (qint32 c = 0; c < count; ++c) {
        QString text = fields[c];
        short align = flexAlignGeneral;
        if (!text.isEmpty()) {
            switch (text.front().unicode()) {
            case '<': align = flexAlignLeftCenter; break;
            case '^': align = flexAlignCenterCenter; break;
            case '>': align = flexAlignRightCenter; break;
            default: break;
            }
            if (align != flexAlignGeneral)
                text.remove(0, 1);
        }
        cols_[c].align = align;
        // The width is the bold header text's width plus padding on both sides and 2 more pixels,
        // in twips.
        cols_[c].width = (fm.horizontalAdvance(text) + 2 * kPadPx + 2) * TwipsPerPixel;
        // Row 0 always exists, since Rows() is at least 1.
        cells_[0][c].text = text;
    }
    formatString_ = format;
    afterCountChange();
}

// ---- sizes and positions ----------------------------------------------------------------------

qint32 FlexGrid::RowHeight(qint32 row) const
{
    checkRow(row);
    return rowHeights_[row];
}

void FlexGrid::setRowHeight(qint32 row, qint32 twips)
{
    checkRow(row);
    if (twips < -1)
        invalidValue();
    // -1 restores the current default height; 0 is allowed.
    rowHeights_[row] = twips == -1 ? defaultRowHeight_ : twips;
    afterCountChange();
}

qint32 FlexGrid::ColWidth(qint32 col) const
{
    checkCol(col);
    return cols_[col].width;
}

void FlexGrid::setColWidth(qint32 col, qint32 twips)
{
    checkCol(col);
    if (twips < -1)
        invalidValue();
    cols_[col].width = twips == -1 ? defaultColWidth_ : twips;
    afterCountChange();
}

qint32 FlexGrid::fixedHeight() const
{
    qint32 h = 0;
    for (qint32 r = 0; r < fixedRows_; ++r)
        h += rowHeights_[r];
    return h;
}

qint32 FlexGrid::fixedWidth() const
{
    qint32 w = 0;
    for (qint32 c = 0; c < fixedCols_; ++c)
        w += cols_[c].width;
    return w;
}

qint32 FlexGrid::RowPos(qint32 row) const
{
    checkRow(row);
    qint32 y = kBorder;
    if (row < fixedRows_) {
        for (qint32 r = 0; r < row; ++r)
            y += rowHeights_[r];
        return y;
    }
    // Scrolled rows are measured from the end of the fixed rows: rows between topRow_ and row add
    // their heights, and rows above topRow_ give smaller positions. E.g. with fixed height 400,
    // topRow_ 5 and heights of 200, row 7 is at kBorder + 800 and row 4 at kBorder + 200.
    y += fixedHeight();
    for (qint32 r = topRow_; r < row; ++r)
        y += rowHeights_[r];
    for (qint32 r = row; r < topRow_; ++r)
        y -= rowHeights_[r];
    return y;
}

qint32 FlexGrid::ColPos(qint32 col) const
{
    checkCol(col);
    qint32 x = kBorder;
    if (col < fixedCols_) {
        for (qint32 c = 0; c < col; ++c)
            x += cols_[c].width;
        return x;
    }
    x += fixedWidth();
    for (qint32 c = leftCol_; c < col; ++c)
        x += cols_[c].width;
    for (qint32 c = col; c < leftCol_; ++c)
        x -= cols_[c].width;
    return x;
}

qint32 FlexGrid::clientHeight() const
{
    const int bar = hbar_->isHidden() ? 0 : hbar_->sizeHint().height();
    // Two pixels are taken off for the frame, plus the horizontal bar's height when it shows; the
    // result is never below 0.
    return std::max(0, height() - 2 - bar) * TwipsPerPixel;
}

qint32 FlexGrid::clientWidth() const
{
    const int bar = vbar_->isHidden() ? 0 : vbar_->sizeHint().width();
    return std::max(0, width() - 2 - bar) * TwipsPerPixel;
}

// The largest useful TopRow: walk back from the last row while rows fit below the fixed rows, then
// take the first row that does not fit, plus one. E.g. with avail 1000, 20 rows of 300 and 1 fixed
// row, rows 19, 18 and 17 fit, so the result is 17.
qint32 FlexGrid::maxTopRow() const
{
    const qint32 avail = clientHeight() - fixedHeight();
    qint32 r = Rows() - 1;
    qint32 used = 0;
    while (r >= fixedRows_ && used + rowHeights_[r] <= avail)
        used += rowHeights_[r--];
    // Never below fixedRows_ and never past the last row, even when a single row is taller than
    // the space.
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
    // topRow_ itself is returned even when that row alone does not fit.
    return std::max(topRow_, r - 1);
}

void FlexGrid::updateScrollBars()
{
    if (!vbar_)
        return;
    // Each bar takes room from the other direction: settle twice.
    for (int pass = 0; pass < 2; ++pass) {
        // A bar also stays while the origin is still scrolled past the fixed part, so it can be
        // scrolled back.
        vbar_->setHidden(maxTopRow() <= fixedRows_ && topRow_ <= fixedRows_);
        hbar_->setHidden(maxLeftCol() <= fixedCols_ && leftCol_ <= fixedCols_);
    }
    const int vw = vbar_->sizeHint().width();
    const int hh = hbar_->sizeHint().height();
    const int right = vbar_->isHidden() ? 0 : vw;
    const int bottom = hbar_->isHidden() ? 0 : hh;
    vbar_->setGeometry(width() - 1 - vw, 1, vw, std::max(0, height() - 2 - bottom));
    hbar_->setGeometry(1, height() - 1 - hh, std::max(0, width() - 2 - right), hh);

    // syncingBars_ keeps the valueChanged handlers from treating these changes as user scrolls.
    syncingBars_ = true;
    vbar_->setRange(0, std::max(0, maxTopRow() - fixedRows_));
    // A page is the number of fully visible data rows, at least 1.
    vbar_->setPageStep(std::max(1, lastVisibleRow() - topRow_ + 1));
    vbar_->setValue(topRow_ - fixedRows_);
    hbar_->setRange(0, std::max(0, maxLeftCol() - fixedCols_));
    hbar_->setPageStep(1);
    hbar_->setValue(leftCol_ - fixedCols_);
    syncingBars_ = false;
}

QRect FlexGrid::cellRectPixels(qint32 row, qint32 col) const
{
    const qint32 y = RowPos(row);
    const qint32 x = ColPos(col);
    const int x1 = px(x), y1 = px(y);
    const int x2 = px(x + cols_[col].width), y2 = px(y + rowHeights_[row]);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

bool FlexGrid::hitTest(const QPoint& pixel, qint32& row, qint32& col) const
{
    // Pixels are compared in twips against the positions from RowPos and ColPos; points on the
    // scroll bars fall outside the client area and miss.
    const qint32 tx = pixel.x() * TwipsPerPixel;
    const qint32 ty = pixel.y() * TwipsPerPixel;
    if (tx >= kBorder + clientWidth() || ty >= kBorder + clientHeight())
        return false;
    row = -1;
    // Fixed rows are tested first; the scan of scrolled rows from topRow_ stops at the first row
    // that starts below the point.
    for (qint32 r = 0; r < fixedRows_ && row < 0; ++r)
        if (ty >= RowPos(r) && ty < RowPos(r) + rowHeights_[r])
            row = r;
    for (qint32 r = topRow_; r < Rows() && row < 0; ++r) {
        const qint32 y = RowPos(r);
        if (y > ty)
            break;
        if (ty < y + rowHeights_[r])
            row = r;
    }
    col = -1;
    for (qint32 c = 0; c < fixedCols_ && col < 0; ++c)
        if (tx >= ColPos(c) && tx < ColPos(c) + cols_[c].width)
            col = c;
    for (qint32 c = leftCol_; c < Cols() && col < 0; ++c) {
        const qint32 x = ColPos(c);
        if (x > tx)
            break;
        if (tx < x + cols_[c].width)
            col = c;
    }
    return row >= 0 && col >= 0;
}

// ---- geometry in the container ----------------------------------------------------------------

QRectF FlexGrid::geometryTwips() const
{
    // Values given in twips read back as given while nobody has moved the widget otherwise.
    if (!geometryPixelsSet_.isNull() && geometry() == geometryPixelsSet_)
        return geometryTwips_;
    // Otherwise the pixel geometry is scaled back to twips, without any fraction lost to pixel
    // rounding.
    const QRect g = geometry();
    return QRectF(g.x() * TwipsPerPixel, g.y() * TwipsPerPixel, g.width() * TwipsPerPixel,
                  g.height() * TwipsPerPixel);
}

void FlexGrid::applyGeometryTwips(const QRectF& twips)
{
    if (twips.width() < 0 || twips.height() < 0)
        invalidValue();
    setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
    geometryTwips_ = twips;
    // Records the resulting pixel rectangle so geometryTwips can tell whether the widget was moved
    // by other means since.
    geometryPixelsSet_ = geometry();
}

void FlexGrid::setLeft(float twips)
{
    // Each single-edge setter starts from the current twips rectangle, so the other three values
    // survive unrounded.
    QRectF g = geometryTwips();
    g.moveLeft(twips);
    applyGeometryTwips(g);
}

void FlexGrid::setTop(float twips)
{
    QRectF g = geometryTwips();
    g.moveTop(twips);
    applyGeometryTwips(g);
}

void FlexGrid::setWidth(float twips)
{
    QRectF g = geometryTwips();
    g.setWidth(twips);
    applyGeometryTwips(g);
}

void FlexGrid::setHeight(float twips)
{
    QRectF g = geometryTwips();
    g.setHeight(twips);
    applyGeometryTwips(g);
}

void FlexGrid::Move(float left, float top, float width, float height)
{
    applyGeometryTwips(QRectF(left, top, width, height));
}

void FlexGrid::SetFocus()
{
    // A hidden or disabled grid cannot take focus; such a call raises the invalid-value error.
    if (!isVisible() || !isEnabled())
        invalidValue();
    setFocus(Qt::OtherFocusReason);
}

// ---- cell format ------------------------------------------------------------------------------

FlexGrid::CellFormat& FlexGrid::currentFormat()
{
    // The cell's format is created on first write, so cells never formatted keep none and read
    // back defaults. The cell is scheduled for repaint because the caller is about to change it.
    checkRow(row_);
    checkCol(col_);
    auto& format = cells_[row_][col_].format;
    if (!format)
        format.emplace();
    update(cellRectPixels(row_, col_));
    return *format;
}

const FlexGrid::CellFormat* FlexGrid::formatAt(qint32 row, qint32 col) const
{
    // No range check here: callers pass row_ and col_, which setRows and setCols keep inside the
    // grid.
    const auto& format = cells_[row][col].format;
    return format ? &*format : nullptr;
}

short FlexGrid::CellAlignment() const
{
    const CellFormat* f = formatAt(row_, col_);
    // A cell alignment overrides the column's; unset formats fall back to the column, the widget
    // font or 0.
    return f && f->align ? *f->align : cols_[col_].align;
}

void FlexGrid::setCellAlignment(short align)
{
    checkAlign(align);
    currentFormat().align = align;
}

QString FlexGrid::CellFontName() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f && !f->fontName.isEmpty() ? f->fontName : font().family();
}

void FlexGrid::setCellFontName(const QString& name) { currentFormat().fontName = name; }

float FlexGrid::CellFontSize() const
{
    const CellFormat* f = formatAt(row_, col_);
    // A fontSize of 0 means unset and falls back to the widget font's point size.
    return f && f->fontSize > 0 ? f->fontSize : float(font().pointSizeF());
}

void FlexGrid::setCellFontSize(float points)
{
    if (points <= 0 || points > 2048)
        invalidValue();
    currentFormat().fontSize = points;
}

bool FlexGrid::CellFontBold() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f && f->bold;
}

void FlexGrid::setCellFontBold(bool on) { currentFormat().bold = on; }

bool FlexGrid::CellFontItalic() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f && f->italic;
}

void FlexGrid::setCellFontItalic(bool on) { currentFormat().italic = on; }

bool FlexGrid::CellFontUnderline() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f && f->underline;
}

void FlexGrid::setCellFontUnderline(bool on) { currentFormat().underline = on; }

bool FlexGrid::CellFontStrikeThrough() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f && f->strike;
}

void FlexGrid::setCellFontStrikeThrough(bool on) { currentFormat().strike = on; }

float FlexGrid::CellFontWidth() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f ? f->fontWidth : 0;
}

void FlexGrid::setCellFontWidth(float points)
{
    if (points < 0)
        invalidValue();
    currentFormat().fontWidth = points;
}

qint32 FlexGrid::CellForeColor() const
{
    const CellFormat* f = formatAt(row_, col_);
    // An unset colour reads as 0, while painting keeps the theme colour.
    return f && f->fore ? *f->fore : 0;
}

void FlexGrid::setCellForeColor(qint32 bgr) { currentFormat().fore = bgr; }

qint32 FlexGrid::CellBackColor() const
{
    const CellFormat* f = formatAt(row_, col_);
    return f && f->back ? *f->back : 0;
}

void FlexGrid::setCellBackColor(qint32 bgr) { currentFormat().back = bgr; }

short FlexGrid::ColAlignment(qint32 col) const
{
    checkCol(col);
    return cols_[col].align;
}

void FlexGrid::setColAlignment(qint32 col, short align)
{
    checkCol(col);
    checkAlign(align);
    cols_[col].align = align;
    update();
}

void FlexGrid::setMergeCells(qint32 mode)
{
    // Accepts the range flexMergeNever to flexMergeRestrictAll. paintEvent treats values other
    // than Never and the three restricted modes as unrestricted merging.
    if (mode < flexMergeNever || mode > flexMergeRestrictAll)
        invalidValue();
    mergeCells_ = mode;
    update();
}

bool FlexGrid::MergeRow(qint32 row) const
{
    checkRow(row);
    return rowMerge_[row];
}

void FlexGrid::setMergeRow(qint32 row, bool on)
{
    checkRow(row);
    rowMerge_[row] = on;
    update();
}

bool FlexGrid::MergeCol(qint32 col) const
{
    checkCol(col);
    return cols_[col].merge;
}

void FlexGrid::setMergeCol(qint32 col, bool on)
{
    checkCol(col);
    cols_[col].merge = on;
    update();
}

// ---- input ------------------------------------------------------------------------------------

void FlexGrid::navigate(int keyCode, int shift)
{
    // Keys do nothing when there is no scrolled data row or column to move into.
    if (Rows() <= fixedRows_ || Cols() <= fixedCols_)
        return;
    const bool ctrl = shift & 2;
    const qint32 firstRow = fixedRows_, lastRow = Rows() - 1;
    const qint32 firstCol = fixedCols_, lastCol = Cols() - 1;
    // From a cell outside the scrolled part (put there by code) a key first enters it.
    const bool rowOutside = row_ < firstRow;
    const bool colOutside = col_ < firstCol;
    // The working cell is clamped into the scrolled part. Left or Up from a fixed cell therefore
    // lands on the first data cell, and Right or Down go there too through the outside flags, not
    // one past it.
    qint32 row = std::clamp(row_, firstRow, lastRow);
    qint32 col = std::clamp(col_, firstCol, lastCol);
    // Page keys move by the number of rows now fully visible; e.g. with 12 rows in view, PageDown
    // from row 5 goes to row 17, capped at the last row.
    const qint32 page = std::max(1, lastVisibleRow() - topRow_ + 1);
    switch (keyCode) {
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
    // Other keys are not navigation; KeyDown has already been raised for them.
    default: return;
    }
    moveCurrent(row, col, true);
}

void FlexGrid::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    guarded([&] {
        // KeyDown fires before navigation moves the cell. KeyPress comes after, with the typed
        // character's ANSI code, or 63 when it has none.
        int code = virtualKeyCode(event->key());
        int shift = shiftState(event->modifiers());
        if (code != 0) {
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
    // Reset on every press, so a release counts as Click only after a left press that hit a cell.
    pressedOnCell_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    qint32 row, col;
    if (!hitTest(event->position().toPoint(), row, col))
        return;
    pressedOnCell_ = true;
    // A data cell becomes current; a fixed cell of a data row moves to that row.
    if (row >= fixedRows_ && Cols() > fixedCols_) {
        // A click on a row marker keeps the current column, clamped into the data columns.
        const qint32 target = col >= fixedCols_ ? col : std::clamp(col_, fixedCols_, Cols() - 1);
        guarded([&] { moveCurrent(row, target, true); });
    }
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // Click fires on release anywhere inside the widget, not necessarily on the pressed cell.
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
    // One notch of 120 units scrolls three rows. Smaller deltas truncate to 0 and are ignored.
    const int steps = event->angleDelta().y() / 120;
    guarded([&] {
        if (steps != 0 && applyTopRow(topRow_ - 3 * steps))
            emit Scroll();
    });
}

void FlexGrid::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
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
    // A resize changes how many rows fit, so origins and bars are recomputed.
    guarded([&] { afterCountChange(); });
}

void FlexGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        const QFontMetrics fm(font());
        // Only the default used by later rows and by -1 changes; existing heights stay.
        defaultRowHeight_ = (fm.height() + 6) * TwipsPerPixel;
    }
    QWidget::changeEvent(event);
}

// ---- painting ---------------------------------------------------------------------------------

void FlexGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The widget is marked opaque, so the whole area is filled first.
    p.fillRect(rect(), palette().color(QPalette::Base));

    const int clientW = px(clientWidth());
    const int clientH = px(clientHeight());
    // The last pixel of the fixed area inside the border; the clips below start one past it.
    const int fixedW = px(kBorder + fixedWidth()) - 1;
    const int fixedH = px(kBorder + fixedHeight()) - 1;
    const bool focused = hasFocus();
    const QFont baseFont = font();

    const qint32 selTop = std::min(row_, rowSel_), selBottom = std::max(row_, rowSel_);
    const qint32 selLeft = std::min(col_, colSel_), selRight = std::max(col_, colSel_);
    // With a single current cell nothing is shaded as selection; the cell gets a frame instead.
    const bool multiSelect = selTop != selBottom || selLeft != selRight;

    // Cells merge with a neighbour of the same part of the grid holding the same text, along
    // rows allowed by MergeRow and columns allowed by MergeCol. The restricted modes also need
    // the neighbours above (rows) or to the left (columns) to be merged.
    const auto sameText = [&](qint32 r1, qint32 c1, qint32 r2, qint32 c2) {
        const bool fixed1 = r1 < fixedRows_ || c1 < fixedCols_;
        const bool fixed2 = r2 < fixedRows_ || c2 < fixedCols_;
        // Empty cells never merge, and a fixed cell never merges with a scrolled one.
        return fixed1 == fixed2 && !cells_[r1][c1].text.isEmpty() && cells_[r1][c1].text == cells_[r2][c2].text;
    };
    const auto mergeable = [&](qint32 r1, qint32 c1, qint32 r2, qint32 c2, bool allowed) {
        return mergeCells_ != flexMergeNever && allowed && r2 < Rows() && c2 < Cols() && sameText(r1, c1, r2, c2);
    };
    const auto mergesRight = [&](qint32 r, qint32 c) {
        if (!mergeable(r, c, r, c + 1, rowMerge_[r]))
            return false;
        const bool restricted = mergeCells_ == flexMergeRestrictRows || mergeCells_ == flexMergeRestrictAll;
        // In the restricted modes a cell merges right only if the cell above merges the same way;
        // row 0 has no row above and is free.
        return !restricted || r == 0 || mergeable(r - 1, c, r - 1, c + 1, rowMerge_[r - 1]);
    };
    const auto mergesDown = [&](qint32 r, qint32 c) {
        if (!mergeable(r, c, r + 1, c, cols_[c].merge))
            return false;
        const bool restricted = mergeCells_ == flexMergeRestrictColumns || mergeCells_ == flexMergeRestrictAll;
        return !restricted || c == 0 || mergeable(r, c - 1, r + 1, c - 1, cols_[c - 1].merge);
    };

    auto drawBack = [&](qint32 r, qint32 c) {
        const QRect box = cellRectPixels(r, c);
        const bool fixed = r < fixedRows_ || c < fixedCols_;
        const Cell& cell = cells_[r][c];
        const CellFormat* f = cell.format ? &*cell.format : nullptr;

        QColor back = palette().color(QPalette::Base);
        // Priority goes header colour, then selection shading, then current-row tint; a format's
        // back colour overrides all three.
        if (fixed)
            back = kHeaderBack;
        else if (multiSelect && r >= selTop && r <= selBottom && c >= selLeft && c <= selRight)
            back = kSelection;
        else if (r == row_)
            back = focused ? kRowFocus : kRowIdle;
        if (f && f->back)
            back = fromBgr(*f->back);
        p.fillRect(box, back);

        p.setPen(fixed ? kFrame : kGridLine);
        // Merged edges skip their grid line, so a run looks like one cell.
        if (!mergesRight(r, c))
            p.drawLine(box.right(), box.top(), box.right(), box.bottom());
        if (!mergesDown(r, c))
            p.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
    };

    // Merged cells show their text once, across the part of the run in view.
    auto drawText = [&](qint32 r, qint32 c) {
        const Cell& cell = cells_[r][c];
        if (cell.text.isEmpty())
            return;
        const bool fixed = r < fixedRows_ || c < fixedCols_;
        const auto inView = [&](qint32 rr, qint32 cc) {
            return (rr < fixedRows_ || rr >= topRow_) && (cc < fixedCols_ || cc >= leftCol_);
        };
        // Text is drawn by the first cell of a run that is in view, so a run partly scrolled away
        // still shows its text once.
        if (c > 0 && mergesRight(r, c - 1) && inView(r, c - 1))
            return;
        if (r > 0 && mergesDown(r - 1, c) && inView(r - 1, c))
            return;
        QRect box = cellRectPixels(r, c);
        for (qint32 cc = c; cc + 1 < Cols() && mergesRight(r, cc); ++cc)
            box = box.united(cellRectPixels(r, cc + 1));
        for (qint32 rr = r; rr + 1 < Rows() && mergesDown(rr, c); ++rr)
            box = box.united(cellRectPixels(rr + 1, c));
        const CellFormat* f = cell.format ? &*cell.format : nullptr;
        {
            QFont cellFont = baseFont;
            if (fixed && r < fixedRows_)
                cellFont.setBold(true);
            if (f) {
                if (!f->fontName.isEmpty())
                    cellFont.setFamily(f->fontName);
                if (f->fontSize > 0)
                    cellFont.setPointSizeF(f->fontSize);
                if (f->bold)
                    cellFont.setBold(true);
                cellFont.setItalic(f->italic);
                cellFont.setUnderline(f->underline);
                cellFont.setStrikeOut(f->strike);
                if (f->fontWidth > 0) {
                    // fontWidth is a target average character width in points, and the font is
                    // stretched by its ratio to the natural width. E.g. 6 wanted against 4 natural
                    // gives stretch 150.
                    const double natural = QFontMetricsF(cellFont).averageCharWidth() * 72.0 / logicalDpiX();
                    if (natural > 0)
                        cellFont.setStretch(std::clamp(int(f->fontWidth / natural * 100), 1, 4000));
                }
            }
            QColor fore = fixed ? kHeaderText : palette().color(QPalette::Text);
            if (fixed && c < fixedCols_ && r >= fixedRows_ && r == row_)
                fore = focused ? kAccent : kAccentIdle;  // the row marker column
            if (f && f->fore)
                fore = fromBgr(*f->fore);

            short align = f && f->align ? *f->align : cols_[c].align;
            Qt::Alignment qa;
            // General alignment centres headers and right-aligns text that parses as a number,
            // left otherwise.
            if (align == flexAlignGeneral) {
                bool numeric = false;
                cell.text.trimmed().toDouble(&numeric);
                qa = (r < fixedRows_) ? Qt::AlignHCenter : (numeric ? Qt::AlignRight : Qt::AlignLeft);
                qa |= Qt::AlignVCenter;
            } else {
                // Other values give horizontal placement as align / 3 and vertical as align % 3;
                // e.g. 4 gives 1 and 1, centred both ways.
                qa = (align / 3 == 0) ? Qt::AlignLeft : (align / 3 == 1 ? Qt::AlignHCenter : Qt::AlignRight);
                qa |= (align % 3 == 0) ? Qt::AlignTop : (align % 3 == 1 ? Qt::AlignVCenter : Qt::AlignBottom);
            }
            p.setFont(cellFont);
            p.setPen(fore);
            const QRect textBox = box.adjusted(kPadPx, 1, -kPadPx, -1);
            // Blanks that pad a header out to its width give way before the text is elided.
            const QFontMetrics fm(cellFont);
            QString shown = cell.text;
            if (fm.horizontalAdvance(shown) > textBox.width())
                shown = shown.trimmed();
            shown = fm.elidedText(shown, Qt::ElideRight, textBox.width());
            p.drawText(textBox, int(qa) | Qt::TextSingleLine, shown);
        }
    };

    // Scrolled data cells first, clipped to the area right of and below the fixed cells.
    auto visibleRows = [&](qint32 from) {
        std::vector<qint32> list;
        // Rows are taken while they start above the client bottom, so a partly shown last row is
        // included.
        for (qint32 r = from; r < Rows() && RowPos(r) < kBorder + clientHeight(); ++r)
            list.push_back(r);
        return list;
    };
    auto visibleCols = [&](qint32 from) {
        std::vector<qint32> list;
        for (qint32 c = from; c < Cols() && ColPos(c) < kBorder + clientWidth(); ++c)
            list.push_back(c);
        return list;
    };
    std::vector<qint32> headRows, headCols;
    for (qint32 r = 0; r < fixedRows_; ++r)
        headRows.push_back(r);
    for (qint32 c = 0; c < fixedCols_; ++c)
        headCols.push_back(c);
    const std::vector<qint32> dataRows = visibleRows(topRow_);
    const std::vector<qint32> dataCols = visibleCols(leftCol_);

    auto paintBlock = [&](const std::vector<qint32>& rows, const std::vector<qint32>& cols, const QRect& clip) {
        if (clip.isEmpty())
            return;
        p.save();
        p.setClipRect(clip);
        for (qint32 r : rows)
            for (qint32 c : cols)
                drawBack(r, c);
        for (qint32 r : rows)
            for (qint32 c : cols)
                drawText(r, c);
        p.restore();
    };
    const QRect all(1, 1, clientW, clientH);
    // Painted in order: data, row markers, headers, corner. Each block is clipped to its own
    // region so scrolled cells never paint over fixed ones.
    paintBlock(dataRows, dataCols, all.intersected(QRect(QPoint(fixedW + 1, fixedH + 1), all.bottomRight())));
    paintBlock(dataRows, headCols, all.intersected(QRect(QPoint(1, fixedH + 1), QPoint(fixedW, all.bottom()))));
    paintBlock(headRows, dataCols, all.intersected(QRect(QPoint(fixedW + 1, 1), QPoint(all.right(), fixedH))));
    paintBlock(headRows, headCols, all.intersected(QRect(QPoint(1, 1), QPoint(fixedW, fixedH))));

    // The current cell's frame, when it lies in the scrolled area.
    if (row_ >= fixedRows_ && col_ >= fixedCols_ && row_ < Rows() && col_ < Cols() && !multiSelect) {
        p.save();
        p.setClipRect(all.intersected(QRect(QPoint(fixedW + 1, fixedH + 1), all.bottomRight())));
        QPen pen(focused ? kAccent : kAccentIdle, focused ? 2 : 1);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRect box = cellRectPixels(row_, col_);
        p.drawRect(focused ? box.adjusted(1, 1, -1, -1) : box.adjusted(0, 0, -1, -1));
        p.restore();
    }

    p.setPen(focused ? kAccent : kFrame);
    // The outer frame shows the accent colour while the grid has focus.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace platform
