#pragma once
// The list grid the program's windows drive: a text-only grid with fixed header rows and
// columns, a current cell, whole-row scrolling and the cell notifications the list class relies
// on. Sizes and positions are in twips (15 per pixel); property names follow the grid the
// windows were designed around, so `Rows()` reads and `setRows()` writes the row count.
//
// Notifications are signals delivered synchronously. When the current cell moves, LeaveCell
// comes first (the old cell is still current), then the move, Scroll when the move scrolled the
// grid, EnterCell and RowColChange. Scroll also comes when the user scrolls and when TopRow or
// LeftCol is set; a change of counts or sizes that pulls TopRow back raises none. KeyDown carries the virtual key code
// and shift state (1 Shift, 2 Ctrl, 4 Alt) by reference: a handler that sets the code to 0 stops the grid's own
// handling of the key. KeyPress carries the character's code in the Windows ANSI code page
// (1252) by reference.
//
// Errors (an index outside the grid, a refused count or value) are thrown as platform::AppError.
#include "platform/ansi_codec.h"
#include "platform/twips.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QScrollBar;

namespace platform {

// Windows virtual key code of a Qt key (13 Enter, 27 Esc, 37-40 arrows, 45 Insert, 46 Delete,
// 65-90 letters, ...); 0 when the key has none.
int virtualKeyCode(int qtKey);
// Shift state of key and mouse notifications: 1 Shift, 2 Ctrl, 4 Alt.
int shiftState(Qt::KeyboardModifiers modifiers);

// Alignment codes of ColAlignment and CellAlignment.
enum FlexAlign : short {
    flexAlignLeftTop = 0,
    flexAlignLeftCenter = 1,
    flexAlignLeftBottom = 2,
    flexAlignCenterTop = 3,
    flexAlignCenterCenter = 4,
    flexAlignCenterBottom = 5,
    flexAlignRightTop = 6,
    flexAlignRightCenter = 7,
    flexAlignRightBottom = 8,
    flexAlignGeneral = 9, // text left, numbers right
};

// Merging modes of MergeCells.
enum FlexMerge : qint32 {
    flexMergeNever = 0,
    flexMergeFree = 1,
    flexMergeRestrictRows = 2,
    flexMergeRestrictColumns = 3,
    flexMergeRestrictAll = 4,
};

class FlexGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int TwipsPerPixel = kTwipsPerPixel;

    explicit FlexGrid(QWidget* parent = nullptr);
    ~FlexGrid() override;

    // Counts and cursor. Rows and Cols never go below the fixed counts; FixedRows must stay
    // below Rows and FixedCols below Cols.
    qint32 Rows() const { return qint32(rowHeights_.size()); }
    void setRows(qint32 rows);
    qint32 Cols() const { return qint32(cols_.size()); }
    void setCols(qint32 cols);
    qint32 FixedRows() const { return fixedRows_; }
    void setFixedRows(qint32 n);
    qint32 FixedCols() const { return fixedCols_; }
    void setFixedCols(qint32 n);
    qint32 Row() const { return row_; }
    void setRow(qint32 row);
    qint32 Col() const { return col_; }
    void setCol(qint32 col);
    qint32 RowSel() const { return rowSel_; }
    void setRowSel(qint32 row);
    qint32 ColSel() const { return colSel_; }
    void setColSel(qint32 col);
    // First row shown below the fixed rows; kept between FixedRows and the last top that still
    // fills the grid.
    qint32 TopRow() const { return topRow_; }
    void setTopRow(qint32 row);
    // First column shown right of the fixed columns.
    qint32 LeftCol() const { return leftCol_; }
    void setLeftCol(qint32 col);

    // Texts.
    QString Text() const { return TextMatrix(row_, col_); }
    void setText(const QString& text) { setTextMatrix(row_, col_, text); }
    QString TextMatrix(qint32 row, qint32 col) const;
    void setTextMatrix(qint32 row, qint32 col, const QString& text);
    // "|"-separated fields, one per column: the field becomes the column's header text in row 0
    // and sets its width; a leading "<", "^" or ">" aligns the column left, centre or right.
    QString FormatString() const { return formatString_; }
    void setFormatString(const QString& format);

    // Sizes and positions in twips. Positions are relative to the control and follow the
    // current scrolling; CellLeft/Top/Width/Height are those of the current cell.
    qint32 RowHeight(qint32 row) const;
    void setRowHeight(qint32 row, qint32 twips); // -1 gives back the default height
    qint32 ColWidth(qint32 col) const;
    void setColWidth(qint32 col, qint32 twips); // -1 gives back the default width
    qint32 RowPos(qint32 row) const;
    qint32 ColPos(qint32 col) const;
    qint32 CellLeft() const { return ColPos(col_); }
    qint32 CellTop() const { return RowPos(row_); }
    qint32 CellWidth() const { return ColWidth(col_); }
    qint32 CellHeight() const { return RowHeight(row_); }

    // The control in its container, in twips.
    float Left() const { return static_cast<float>(geometryTwips().x()); }
    void setLeft(float twips);
    float Top() const { return static_cast<float>(geometryTwips().y()); }
    void setTop(float twips);
    float Width() const { return static_cast<float>(geometryTwips().width()); }
    void setWidth(float twips);
    float Height() const { return static_cast<float>(geometryTwips().height()); }
    void setHeight(float twips);
    void Move(float left, float top, float width, float height);
    bool Visible() const { return isVisible(); }
    QWidget* Container() const { return parentWidget(); }
    void SetFocus();

    // Format of the current cell. Colours are 0x00BBGGRR values; a cell without its own colour
    // reads 0 and is drawn in the grid's colours.
    short CellAlignment() const;
    void setCellAlignment(short align);
    QString CellFontName() const;
    void setCellFontName(const QString& name);
    float CellFontSize() const;
    void setCellFontSize(float points);
    bool CellFontBold() const;
    void setCellFontBold(bool on);
    bool CellFontItalic() const;
    void setCellFontItalic(bool on);
    bool CellFontUnderline() const;
    void setCellFontUnderline(bool on);
    bool CellFontStrikeThrough() const;
    void setCellFontStrikeThrough(bool on);
    float CellFontWidth() const;
    void setCellFontWidth(float points);
    qint32 CellForeColor() const;
    void setCellForeColor(qint32 bgr);
    qint32 CellBackColor() const;
    void setCellBackColor(qint32 bgr);

    short ColAlignment(qint32 col) const;
    void setColAlignment(qint32 col, short align);
    qint32 MergeCells() const { return mergeCells_; }
    void setMergeCells(qint32 mode);
    bool MergeRow(qint32 row) const;
    void setMergeRow(qint32 row, bool on);
    bool MergeCol(qint32 col) const;
    void setMergeCol(qint32 col, bool on);

    // Height in twips that new rows get.
    qint32 defaultRowHeight() const { return defaultRowHeight_; }

signals:
    void Click();
    void DblClick();
    void KeyDown(int& KeyCode, int& Shift);
    void KeyPress(int& KeyAscii);
    void EnterCell();
    void LeaveCell();
    void RowColChange();
    void Scroll();
    void GotFocus();
    void LostFocus();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One paintEvent's state and steps (flex_grid_paint.cpp).
    class PaintPass;

    struct CellFormat {
        std::optional<short> align;
        QString fontName;
        float fontSize = 0;
        bool bold = false, italic = false, underline = false, strike = false;
        float fontWidth = 0;
        std::optional<qint32> fore, back;
    };
    struct Cell {
        QString text;
        std::optional<CellFormat> format;
    };
    struct Column {
        qint32 width;
        short align = flexAlignGeneral;
        bool merge = false;
    };

    void checkRow(qint32 row) const;
    void checkCol(qint32 col) const;
    static void checkAlign(short align);
    CellFormat& currentFormat();
    const CellFormat* formatAt(qint32 row, qint32 col) const;

    // Moves the current cell with the notifications; user moves also scroll it into view.
    void moveCurrent(qint32 row, qint32 col, bool scrollIntoView);
    void scrollIntoView(qint32 row, qint32 col);
    bool applyTopRow(qint32 row);
    bool applyLeftCol(qint32 col);
    void navigate(int keyCode, int shift);

    // Layout helpers, in twips from the control's top left corner.
    qint32 fixedHeight() const;
    qint32 fixedWidth() const;
    qint32 clientHeight() const; // inside the border, above the horizontal scroll bar
    qint32 clientWidth() const;
    qint32 maxTopRow() const;
    qint32 maxLeftCol() const;
    qint32 lastVisibleRow() const; // last data row wholly shown
    void updateScrollBars();
    void afterCountChange();
    bool hitTest(const QPoint& pixel, qint32& row, qint32& col) const;
    QRect cellRectPixels(qint32 row, qint32 col) const;
    QRectF geometryTwips() const;
    void applyGeometryTwips(const QRectF& twips);

    std::vector<std::vector<Cell>> cells_; // [row][col]
    std::vector<qint32> rowHeights_;
    std::vector<bool> rowMerge_;
    std::vector<Column> cols_;
    qint32 fixedRows_ = 1, fixedCols_ = 1;
    qint32 row_ = 1, col_ = 1, rowSel_ = 1, colSel_ = 1;
    qint32 topRow_ = 1, leftCol_ = 1;
    qint32 mergeCells_ = flexMergeNever;
    qint32 defaultRowHeight_ = 300, defaultColWidth_ = 960;
    QString formatString_;
    QRectF geometryTwips_;    // last geometry given in twips
    QRect geometryPixelsSet_; // the pixel geometry it turned into
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    bool syncingBars_ = false;
    bool pressedOnCell_ = false;
};

} // namespace platform
