// The flex grid's painting: cell backgrounds and lines, texts (merged runs once), the current
// cell's frame and the widget's border.
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/flex_grid_internal.h"

#include <QPainter>

#include <algorithm>

namespace platform {

using namespace flexgrid;

class FlexGrid::PaintPass {
public:
    PaintPass(const FlexGrid& grid, QPainter& painter)
        : g_(grid), p_(painter), focused_(grid.hasFocus()), baseFont_(grid.font()),
          selTop_(std::min(grid.row_, grid.rowSel_)), selBottom_(std::max(grid.row_, grid.rowSel_)),
          selLeft_(std::min(grid.col_, grid.colSel_)), selRight_(std::max(grid.col_, grid.colSel_)),
          all_(1, 1, px(grid.clientWidth()), px(grid.clientHeight())), fixedW_(px(kBorder + grid.fixedWidth()) - 1),
          fixedH_(px(kBorder + grid.fixedHeight()) - 1)
    {}

    // The four areas, each clipped to its place: scrolled data cells first, then the fixed
    // columns beside them, the fixed rows above them and the corner.
    void paintCells()
    {
        std::vector<qint32> headRows, headCols;
        for (qint32 r = 0; r < g_.fixedRows_; ++r)
            headRows.push_back(r);
        for (qint32 c = 0; c < g_.fixedCols_; ++c)
            headCols.push_back(c);
        const std::vector<qint32> dataRows = visibleRows(g_.topRow_);
        const std::vector<qint32> dataCols = visibleCols(g_.leftCol_);
        paintBlock(dataRows, dataCols, scrolledArea());
        paintBlock(dataRows, headCols, all_.intersected(QRect(QPoint(1, fixedH_ + 1), QPoint(fixedW_, all_.bottom()))));
        paintBlock(headRows, dataCols, all_.intersected(QRect(QPoint(fixedW_ + 1, 1), QPoint(all_.right(), fixedH_))));
        paintBlock(headRows, headCols, all_.intersected(QRect(QPoint(1, 1), QPoint(fixedW_, fixedH_))));
    }

    // The current cell's frame, when it lies in the scrolled area and no range is selected.
    void paintCurrentCell()
    {
        const qint32 row = g_.row_, col = g_.col_;
        if (row < g_.fixedRows_ || col < g_.fixedCols_ || row >= g_.Rows() || col >= g_.Cols() || multiSelect())
            return;
        p_.save();
        p_.setClipRect(scrolledArea());
        QPen pen(focused_ ? kAccent : kAccentIdle, focused_ ? 2 : 1);
        pen.setJoinStyle(Qt::MiterJoin);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
        const QRect box = g_.cellRectPixels(row, col);
        p_.drawRect(focused_ ? box.adjusted(1, 1, -1, -1) : box.adjusted(0, 0, -1, -1));
        p_.restore();
    }

    void paintBorder()
    {
        p_.setPen(focused_ ? kAccent : kFrame);
        p_.drawRect(g_.rect().adjusted(0, 0, -1, -1));
    }

private:
    bool multiSelect() const { return selTop_ != selBottom_ || selLeft_ != selRight_; }
    bool isFixed(qint32 r, qint32 c) const { return r < g_.fixedRows_ || c < g_.fixedCols_; }
    QRect scrolledArea() const { return all_.intersected(QRect(QPoint(fixedW_ + 1, fixedH_ + 1), all_.bottomRight())); }

    // Cells merge with a neighbour of the same part of the grid holding the same text, along
    // rows allowed by MergeRow and columns allowed by MergeCol. The restricted modes also need
    // the neighbours above (rows) or to the left (columns) to be merged.
    bool sameText(qint32 r1, qint32 c1, qint32 r2, qint32 c2) const
    {
        const QString& text = g_.cells_[r1][c1].text;
        return isFixed(r1, c1) == isFixed(r2, c2) && !text.isEmpty() && text == g_.cells_[r2][c2].text;
    }
    bool mergeable(qint32 r1, qint32 c1, qint32 r2, qint32 c2, bool allowed) const
    {
        return g_.mergeCells_ != flexMergeNever && allowed && r2 < g_.Rows() && c2 < g_.Cols() &&
               sameText(r1, c1, r2, c2);
    }
    bool mergesRight(qint32 r, qint32 c) const
    {
        if (!mergeable(r, c, r, c + 1, g_.rowMerge_[r]))
            return false;
        const bool restricted = g_.mergeCells_ == flexMergeRestrictRows || g_.mergeCells_ == flexMergeRestrictAll;
        return !restricted || r == 0 || mergeable(r - 1, c, r - 1, c + 1, g_.rowMerge_[r - 1]);
    }
    bool mergesDown(qint32 r, qint32 c) const
    {
        if (!mergeable(r, c, r + 1, c, g_.cols_[c].merge))
            return false;
        const bool restricted = g_.mergeCells_ == flexMergeRestrictColumns || g_.mergeCells_ == flexMergeRestrictAll;
        return !restricted || c == 0 || mergeable(r, c - 1, r + 1, c - 1, g_.cols_[c - 1].merge);
    }

    std::vector<qint32> visibleRows(qint32 from) const
    {
        std::vector<qint32> list;
        for (qint32 r = from; r < g_.Rows() && g_.RowPos(r) < kBorder + g_.clientHeight(); ++r)
            list.push_back(r);
        return list;
    }
    std::vector<qint32> visibleCols(qint32 from) const
    {
        std::vector<qint32> list;
        for (qint32 c = from; c < g_.Cols() && g_.ColPos(c) < kBorder + g_.clientWidth(); ++c)
            list.push_back(c);
        return list;
    }

    void paintBlock(const std::vector<qint32>& rows, const std::vector<qint32>& cols, const QRect& clip)
    {
        if (clip.isEmpty())
            return;
        p_.save();
        p_.setClipRect(clip);
        for (qint32 r : rows)
            for (qint32 c : cols)
                paintBackground(r, c);
        for (qint32 r : rows)
            for (qint32 c : cols)
                paintText(r, c);
        p_.restore();
    }

    // The cell's fill (header, selection, current row or its own colour) and its right and
    // bottom lines, left out inside a merged run.
    void paintBackground(qint32 r, qint32 c)
    {
        const QRect box = g_.cellRectPixels(r, c);
        const bool fixed = isFixed(r, c);
        const Cell& cell = g_.cells_[r][c];
        QColor back = g_.palette().color(QPalette::Base);
        if (fixed)
            back = kHeaderBack;
        else if (multiSelect() && r >= selTop_ && r <= selBottom_ && c >= selLeft_ && c <= selRight_)
            back = kSelection;
        else if (r == g_.row_)
            back = focused_ ? kRowFocus : kRowIdle;
        if (cell.format && cell.format->back)
            back = fromBgr(*cell.format->back);
        p_.fillRect(box, back);

        p_.setPen(fixed ? kFrame : kGridLine);
        if (!mergesRight(r, c))
            p_.drawLine(box.right(), box.top(), box.right(), box.bottom());
        if (!mergesDown(r, c))
            p_.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
    }

    // Merged cells show their text once, across the part of the run in view.
    void paintText(qint32 r, qint32 c)
    {
        const Cell& cell = g_.cells_[r][c];
        if (cell.text.isEmpty())
            return;
        const auto inView = [&](qint32 rr, qint32 cc) {
            return (rr < g_.fixedRows_ || rr >= g_.topRow_) && (cc < g_.fixedCols_ || cc >= g_.leftCol_);
        };
        if (c > 0 && mergesRight(r, c - 1) && inView(r, c - 1))
            return;
        if (r > 0 && mergesDown(r - 1, c) && inView(r - 1, c))
            return;
        QRect box = g_.cellRectPixels(r, c);
        for (qint32 cc = c; cc + 1 < g_.Cols() && mergesRight(r, cc); ++cc)
            box = box.united(g_.cellRectPixels(r, cc + 1));
        for (qint32 rr = r; rr + 1 < g_.Rows() && mergesDown(rr, c); ++rr)
            box = box.united(g_.cellRectPixels(rr + 1, c));

        const QFont cellFont = fontOf(r, c);
        p_.setFont(cellFont);
        p_.setPen(textColour(r, c));
        const QRect textBox = box.adjusted(kPadPx, 1, -kPadPx, -1);
        // Blanks that pad a header out to its width give way before the text is elided.
        const QFontMetrics fm(cellFont);
        QString shown = cell.text;
        if (fm.horizontalAdvance(shown) > textBox.width())
            shown = shown.trimmed();
        shown = fm.elidedText(shown, Qt::ElideRight, textBox.width());
        p_.drawText(textBox, int(alignmentOf(r, c)) | Qt::TextSingleLine, shown);
    }

    // The widget's font, bold in the fixed rows, with the cell's own font settings on top.
    QFont fontOf(qint32 r, qint32 c) const
    {
        QFont font = baseFont_;
        if (r < g_.fixedRows_)
            font.setBold(true);
        const auto& f = g_.cells_[r][c].format;
        if (!f)
            return font;
        if (!f->fontName.isEmpty())
            font.setFamily(f->fontName);
        if (f->fontSize > 0)
            font.setPointSizeF(f->fontSize);
        if (f->bold)
            font.setBold(true);
        font.setItalic(f->italic);
        font.setUnderline(f->underline);
        font.setStrikeOut(f->strike);
        if (f->fontWidth > 0) {
            const double natural = QFontMetricsF(font).averageCharWidth() * 72.0 / g_.logicalDpiX();
            if (natural > 0)
                font.setStretch(std::clamp(int(f->fontWidth / natural * 100), 1, 4000));
        }
        return font;
    }

    QColor textColour(qint32 r, qint32 c) const
    {
        const bool fixed = isFixed(r, c);
        QColor fore = fixed ? kHeaderText : g_.palette().color(QPalette::Text);
        if (fixed && c < g_.fixedCols_ && r >= g_.fixedRows_ && r == g_.row_)
            fore = focused_ ? kAccent : kAccentIdle; // the row marker column
        const auto& f = g_.cells_[r][c].format;
        if (f && f->fore)
            fore = fromBgr(*f->fore);
        return fore;
    }

    // The cell's alignment, else its column's. "General" centres headers and puts numbers right
    // and other texts left; the other codes are column-major: left/centre/right by thirds, then
    // top/centre/bottom.
    Qt::Alignment alignmentOf(qint32 r, qint32 c) const
    {
        const Cell& cell = g_.cells_[r][c];
        const short align = cell.format && cell.format->align ? *cell.format->align : g_.cols_[c].align;
        Qt::Alignment qa;
        if (align == flexAlignGeneral) {
            bool numeric = false;
            cell.text.trimmed().toDouble(&numeric);
            qa = (r < g_.fixedRows_) ? Qt::AlignHCenter : (numeric ? Qt::AlignRight : Qt::AlignLeft);
            qa |= Qt::AlignVCenter;
        } else {
            qa = (align / 3 == 0) ? Qt::AlignLeft : (align / 3 == 1 ? Qt::AlignHCenter : Qt::AlignRight);
            qa |= (align % 3 == 0) ? Qt::AlignTop : (align % 3 == 1 ? Qt::AlignVCenter : Qt::AlignBottom);
        }
        return qa;
    }

    const FlexGrid& g_;
    QPainter& p_;
    const bool focused_;
    const QFont baseFont_;
    const qint32 selTop_, selBottom_, selLeft_, selRight_;
    const QRect all_;           // inside the one-pixel border
    const int fixedW_, fixedH_; // right and bottom pixel of the fixed columns and rows
};

void FlexGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    PaintPass pass(*this, p);
    pass.paintCells();
    pass.paintCurrentCell();
    pass.paintBorder();
}

} // namespace platform
