// The flex grid's geometry: row heights and column widths, positions, hit tests and the
// widget's place in its container, all in twips.
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/flex_grid_internal.h"

#include <algorithm>

namespace platform {

using namespace flexgrid;

namespace {

// A row height or column width as set, in twips: -1 asks for the default, less is refused.
qint32 sizeOrDefault(qint32 twips, qint32 defaultTwips)
{
    // Example: setRowHeight(r, -1) gives defaultRowHeight_. A size of 0 is accepted, and -2 or
    // less is refused.
    if (twips < -1)
        invalidValue();
    return twips == -1 ? defaultTwips : twips;
}

} // namespace

// ---- sizes and positions ----------------------------------------------------------------------

qint32 FlexGrid::RowHeight(qint32 row) const
{
    checkRow(row);
    return rowHeights_[row];
}

void FlexGrid::setRowHeight(qint32 row, qint32 twips)
{
    checkRow(row);
    rowHeights_[row] = sizeOrDefault(twips, defaultRowHeight_);
    // A new height can change how many rows fit, so the maximum TopRow is recomputed and TopRow is
    // clamped again.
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
    cols_[col].width = sizeOrDefault(twips, defaultColWidth_);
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

// Fixed rows sit at their own fixed offsets. Other rows are measured from TopRow: with one fixed
// row of 300 twips, TopRow 5 and rows of 300 twips, row 7 is at kBorder + 900 and row 3 at kBorder
// - 300, above the visible area.
qint32 FlexGrid::RowPos(qint32 row) const
{
    checkRow(row);
    qint32 y = kBorder;
    if (row < fixedRows_) {
        for (qint32 r = 0; r < row; ++r)
            y += rowHeights_[r];
        return y;
    }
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

// Both edges are converted to pixels and then subtracted, rather than converting the size, so
// neighbouring cells share the same pixel edge.
QRect FlexGrid::cellRectPixels(qint32 row, qint32 col) const
{
    const qint32 y = RowPos(row);
    const qint32 x = ColPos(col);
    const int x1 = px(x), y1 = px(y);
    const int x2 = px(x + cols_[col].width), y2 = px(y + rowHeights_[row]);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

// Points right of or below the client area, where the scroll bars lie, miss. On a miss, row or col
// may still be overwritten with -1.
bool FlexGrid::hitTest(const QPoint& pixel, qint32& row, qint32& col) const
{
    const qint32 tx = pixel.x() * TwipsPerPixel;
    const qint32 ty = pixel.y() * TwipsPerPixel;
    if (tx >= kBorder + clientWidth() || ty >= kBorder + clientHeight())
        return false;
    row = -1;
    for (qint32 r = 0; r < fixedRows_ && row < 0; ++r)
        if (ty >= RowPos(r) && ty < RowPos(r) + rowHeights_[r])
            row = r;
    for (qint32 r = topRow_; r < Rows() && row < 0; ++r) {
        const qint32 y = RowPos(r);
        // Rows lie in increasing order, so the first row starting past the point ends the search.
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
    // Otherwise the current pixels are scaled up: a widget 100 pixels wide reads 1500 twips.
    const QRect g = geometry();
    return QRectF(g.x() * TwipsPerPixel, g.y() * TwipsPerPixel, g.width() * TwipsPerPixel, g.height() * TwipsPerPixel);
}

void FlexGrid::applyGeometryTwips(const QRectF& twips)
{
    if (twips.width() < 0 || twips.height() < 0)
        invalidValue();
    setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
    geometryTwips_ = twips;
    // The geometry actually set is recorded, which may differ from the requested pixels, so
    // geometryTwips can later tell whether anything else has moved the widget.
    geometryPixelsSet_ = geometry();
}

void FlexGrid::setLeft(float twips)
{
    // QRectF::moveLeft keeps the width, so only the position changes.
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
    // Focus is refused as an error while the grid is hidden or disabled.
    if (!isVisible() || !isEnabled())
        invalidValue();
    setFocus(Qt::OtherFocusReason);
}

} // namespace platform
