// The flex grid's cell store: construction, counts, texts, formats and merge flags.
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/flex_grid_internal.h"

#include <QScrollBar>

namespace platform {

using namespace flexgrid;

// Starts as a 2 by 2 grid with one fixed row and column, and the current cell at (1,1) from the
// member defaults. The default row height follows the widget's font: a font 16 pixels high gives
// (16 + 6) * 15 = 330 twips.
FlexGrid::FlexGrid(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QFontMetrics fm(font());
    defaultRowHeight_ = (fm.height() + 6) * TwipsPerPixel;

    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    // Both bars start hidden and never take focus, so the keyboard stays with the grid.
    for (QScrollBar* bar : {vbar_, hbar_}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
    }
    // A bar value counts the scrollable rows, so value 0 means TopRow = FixedRows. Nothing happens
    // while syncingBars_ is set, and Scroll is emitted only when applyTopRow reports a change.
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        guarded([&] {
            if (!syncingBars_ && applyTopRow(fixedRows_ + v))
                emit Scroll();
        });
    });
    // Same mapping for columns: value 0 means LeftCol = FixedCols.
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        guarded([&] {
            if (!syncingBars_ && applyLeftCol(fixedCols_ + v))
                emit Scroll();
        });
    });

    // Two rows by two columns, one of each fixed, like a freshly placed grid.
    rowHeights_.assign(2, defaultRowHeight_);
    // cells_, rowHeights_ and rowMerge_ describe the same rows and must keep equal lengths; Rows()
    // reads the length of rowHeights_.
    rowMerge_.assign(2, false);
    cols_.assign(2, Column{defaultColWidth_});
    cells_.assign(2, std::vector<Cell>(2));
}

FlexGrid::~FlexGrid() = default;

// ---- validation -------------------------------------------------------------------------------

void FlexGrid::checkRow(qint32 row) const
{
    // Valid rows are 0 to Rows() - 1; any other index is refused as an error.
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
    // Valid codes are the FlexAlign values 0 to 9.
    if (align < flexAlignLeftTop || align > flexAlignGeneral)
        invalidValue();
}

// ---- counts and cursor ------------------------------------------------------------------------

void FlexGrid::setRows(qint32 rows)
{
    // Counts below 1 or below FixedRows are refused.
    if (rows < 1 || rows < fixedRows_)
        invalidValue();
    // An unchanged count returns early, with no notifications and no repaint.
    if (rows == Rows())
        return;
    // When the current row is removed, LeaveCell comes before the resize, so handlers still see
    // the old cell and its text.
    const bool cellGoes = row_ >= rows;
    if (cellGoes)
        emit LeaveCell();
    // New rows get empty cells, one per column, and the default height.
    cells_.resize(rows, std::vector<Cell>(cols_.size()));
    rowHeights_.resize(rows, defaultRowHeight_);
    rowMerge_.resize(rows, false);
    if (cellGoes) {
        // Example: with 10 rows and Row 8, setRows(5) makes Row and RowSel 4.
        row_ = rows - 1;
        rowSel_ = row_;
    }
    // RowSel is clamped even when the current row survives: RowSel 9 with Row 2 becomes 4 after
    // setRows(5).
    rowSel_ = std::min(rowSel_, rows - 1);
    // TopRow is pulled back before EnterCell, so handlers of EnterCell see the new counts and
    // scrolling.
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
    // Same steps as setRows, for columns.
    const bool cellGoes = col_ >= cols;
    if (cellGoes)
        emit LeaveCell();
    // Every row must grow or shrink with cols_, so each cells_[r] keeps Cols() entries.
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
    // At least one row must remain below the fixed ones. The current row is left as it is.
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

// applyTopRow and applyLeftCol report a change, but their results are dropped here, so no Scroll
// is emitted. The std::max keeps the upper clamp bound at least FixedRows: std::clamp needs lo <=
// hi, and maxTopRow can fall below FixedRows when all rows fit.
void FlexGrid::afterCountChange()
{
    // Keep the scrolled parts inside the grid. This is no scroll of the user's: owners that lay
    // controls over the rows place them again after changing counts or sizes, and a Scroll in the
    // middle of such a change would find their own state half updated.
    const qint32 top = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, maxTopRow()));
    const qint32 left = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, maxLeftCol()));
    applyTopRow(top);
    applyLeftCol(left);
    updateScrollBars();
    update();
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

// Example: "<Name|>Qty|Note" gives three columns: "Name" left-centre, "Qty" right-centre, "Note"
// general. An empty string still gives one empty field, so the count is never 0.
void FlexGrid::setFormatString(const QString& format)
{
    const QStringList fields = format.split(QLatin1Char('|'));
    const qint32 count = qint32(fields.size());
    // FixedCols is lowered before setCols, which would refuse a count below it: with FixedCols 2
    // and two fields, FixedCols becomes 1.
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
        // Width is the header text measured in the bold version of the grid's font, plus 2 *
        // kPadPx + 2 pixels, converted to twips.
        cols_[c].width = (fm.horizontalAdvance(text) + 2 * kPadPx + 2) * TwipsPerPixel;
        // The header text is written straight into row 0, without a repaint per cell;
        // afterCountChange repaints once at the end.
        cells_[0][c].text = text;
    }
    formatString_ = format;
    afterCountChange();
}

// ---- cell format ------------------------------------------------------------------------------

FlexGrid::CellFormat& FlexGrid::currentFormat()
{
    // Creates the cell's format only on its first setting, so unformatted cells carry an empty
    // optional. update() only schedules a paint, so the caller's change lands before the cell is
    // redrawn.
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
    // No bounds check: callers pass the current cell, which setRows and setCols keep inside the
    // grid.
    const auto& format = cells_[row][col].format;
    return format ? &*format : nullptr;
}

short FlexGrid::CellAlignment() const
{
    const CellFormat* f = formatAt(row_, col_);
    // The cell's own alignment wins; otherwise the column's applies, flexAlignGeneral unless
    // changed.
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
    // A size of 0 means unset and reads as the grid font's size.
    return f && f->fontSize > 0 ? f->fontSize : float(font().pointSizeF());
}

void FlexGrid::setCellFontSize(float points)
{
    // Sizes above 0 and up to 2048 points are accepted.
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
    // An explicit colour and no colour are told apart by the optional, but both read 0 when the
    // colour is 0.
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
    // Repaints the whole widget, since every cell of the column may move its text.
    update();
}

void FlexGrid::setMergeCells(qint32 mode)
{
    // Accepts the FlexMerge modes 0 to 4.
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

} // namespace platform
