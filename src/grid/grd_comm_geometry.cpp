// grdComm: geometry, the properties that pass through to the grid, and the cell format.
#include "grid/grd_comm.h"
#include "grid/grd_comm_internal.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace {

using grdcomm::attempt;

// The text formatted with a pattern: numbers with "0", "#", "." and "," (thousands) and an
// optional trailing "%"; dates with d, m and y letters. A text the pattern does not fit stays
// as it is.
QString formatWithPattern(const QString& text, const QString& pattern)
{
    // The system locale decides the group and decimal separators of the output.
    const QLocale locale;
    static const QRegularExpression numberPattern(QStringLiteral("^[#0,]*(\\.[#0]*)?%?$"));
    if (numberPattern.match(pattern).hasMatch()) {
        bool ok = false;
        // A plainly written number such as "1234.5" is tried first, then one written the system
        // locale's way.
        double value = text.trimmed().toDouble(&ok);
        if (!ok)
            value = locale.toDouble(text.trimmed(), &ok);
        if (!ok)
            return text;
        const bool percent = pattern.endsWith(QLatin1Char('%'));
        // The percent sign scales the value. For example, 0.25 with pattern "0.0%" gives "25.0%".
        if (percent)
            value *= 100.0;
        const qsizetype dot = pattern.indexOf(QLatin1Char('.'));
        // The decimals are the pattern characters after the dot, minus the trailing "%". For
        // example, "#,##0.00" has its dot at 5 in 8 characters, so 8-5-1=2. "0.0%" gives
        // 4-1-1-1=1.
        const int decimals = dot < 0 ? 0 : int(pattern.size() - dot - 1 - (percent ? 1 : 0));
        QLocale shown = locale;
        // Group separators are shown only when the pattern has a comma somewhere.
        shown.setNumberOptions(pattern.contains(QLatin1Char(',')) ? QLocale::DefaultNumberOptions
                                                                  : QLocale::OmitGroupSeparator);
        QString out = shown.toString(value, 'f', decimals);
        return percent ? out + QLatin1Char('%') : out;
    }
    static const QRegularExpression datePattern(QStringLiteral("^[dmy/.\\- ]+$"));
    if (datePattern.match(pattern).hasMatch()) {
        // A day/month/year text is tried first, then an ISO date.
        QDate date = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
        if (!date.isValid())
            date = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!date.isValid())
            return text;
        QString qtPattern = pattern;
        // Lower-case m means minutes in Qt's date format, so month letters are upper-cased. For
        // example, "dd/mm/yyyy" becomes "dd/MM/yyyy".
        qtPattern.replace(QLatin1Char('m'), QLatin1Char('M'));
        return date.toString(qtPattern);
    }
    return text;
}

} // namespace

// ---- pass-through properties ------------------------------------------------------------------

qint32 grdComm::Col() const { return grid().Col(); }
void grdComm::setCol(qint32 vNewValue) { grid().setCol(vNewValue); }
qint32 grdComm::Row() const { return grid().Row(); }
void grdComm::setRow(qint32 vNewValue) { grid().setRow(vNewValue); }

// An invisible grid cannot take focus, so the call is skipped.
void grdComm::SetFocus()
{
    if (grid().isVisible())
        grid().SetFocus();
}

void grdComm::Move(float v_left, float v_top, float v_width, float v_height)
{
    // A failing move leaves the grid where it was.
    attempt([&] { grid().Move(v_left, v_top, v_width, v_height); });
}

float grdComm::Left() const { return grid().Left(); }
void grdComm::setLeft(float vNewValue) { grid().setLeft(vNewValue); }
float grdComm::Top() const { return grid().Top(); }
void grdComm::setTop(float vNewValue) { grid().setTop(vNewValue); }
float grdComm::Height() const { return grid().Height(); }
void grdComm::setHeight(float vNewValue) { grid().setHeight(vNewValue); }
float grdComm::Width() const { return grid().Width(); }
void grdComm::setWidth(float vNewValue) { grid().setWidth(vNewValue); }

float grdComm::ColWidth(qint32 Index) const { return float(grid().ColWidth(Index)); }

void grdComm::setColWidth(qint32 Index, float vNewValue)
{
    // The width is rounded to a whole number before it reaches the grid.
    attempt([&] { grid().setColWidth(Index, roundHalfEven(vNewValue)); });
}

// Reads the height of row Index.
float grdComm::ColHeight(qint32 Index) const { return float(grid().RowHeight(Index)); }

void grdComm::setColHeight(qint32 Index, float vNewValue)
{
    attempt([&] { grid().setRowHeight(Index, roundHalfEven(vNewValue)); });
}

qint32 grdComm::FixedRows() const { return grid().FixedRows(); }

void grdComm::setFixedRows(qint32 vNewValue)
{
    // Rows are added first so at least one row stays beyond the fixed ones. For example, 2 fixed
    // rows on a 2-row grid makes 3 rows.
    if (vNewValue >= grid().Rows())
        grid().setRows(vNewValue + 1);
    grid().setFixedRows(vNewValue);
}

qint32 grdComm::FixedCols() const { return grid().FixedCols(); }

void grdComm::setFixedCols(qint32 vNewValue)
{
    // The same rule as for rows: at least one column stays beyond the fixed ones.
    if (vNewValue >= grid().Cols())
        grid().setCols(vNewValue + 1);
    grid().setFixedCols(vNewValue);
}

qint32 grdComm::Rows() const { return grid().Rows(); }
void grdComm::setRows(qint32 vNewValue) { grid().setRows(vNewValue); }
qint32 grdComm::Cols() const { return grid().Cols(); }
void grdComm::setCols(qint32 vNewValue) { grid().setCols(vNewValue); }

QString grdComm::TextMatrix(qint32 v_row, qint32 v_col) const { return grid().TextMatrix(v_row, v_col); }

void grdComm::setTextMatrix(qint32 v_row, qint32 v_col, const QString& vNewValue)
{
    grid().setTextMatrix(v_row, v_col, vNewValue);
}

qint32 grdComm::MergeCells() const { return grid().MergeCells(); }
void grdComm::setMergeCells(qint32 vNewValue) { grid().setMergeCells(vNewValue); }
bool grdComm::MergeRow(qint32 Index) const { return grid().MergeRow(Index); }
void grdComm::setMergeRow(qint32 Index, bool vNewValue) { grid().setMergeRow(Index, vNewValue); }
bool grdComm::MergeCol(qint32 Index) const { return grid().MergeCol(Index); }
void grdComm::setMergeCol(qint32 Index, bool vNewValue) { grid().setMergeCol(Index, vNewValue); }
short grdComm::ColAlignment(qint32 Index) const { return grid().ColAlignment(Index); }
void grdComm::setColAlignment(qint32 Index, short vNewValue) { grid().setColAlignment(Index, vNewValue); }
short grdComm::CellAlignment() const { return grid().CellAlignment(); }
void grdComm::setCellAlignment(short vNewValue) { grid().setCellAlignment(vNewValue); }
QString grdComm::Text() const { return grid().Text(); }
void grdComm::setText(const QString& vNewValue) { grid().setText(vNewValue); }
qint32 grdComm::TopRow() const { return grid().TopRow(); }
void grdComm::setTopRow(qint32 lRow) { grid().setTopRow(lRow); }
QWidget* grdComm::Container() const { return grid().Container(); }

// ---- positions --------------------------------------------------------------------------------

qint32 grdComm::ColLeft(qint32 Index)
{
    // Making Index the current column is how the cell's left edge is read, so the grid's current
    // column stays moved. If the read fails, the result is 0.
    qint32 result = 0;
    attempt([&] { grid().setCol(Index); });
    attempt([&] { result = roundHalfEven(double(grid().Left()) + grid().CellLeft()); });
    return result;
}

qint32 grdComm::ColTop(qint32 Index) const
{
    qint32 result = 0;
    // The top is the grid's top, plus every fixed row's height, plus the heights of the rows from
    // TopRow up to Index-1. For example, top 100, one fixed row of 300, TopRow 1, Index 3 and rows
    // of 240 give 100+300+480=880.
    attempt([&] { result = roundHalfEven(grid().Top()); });
    qint32 fixedRows = 0;
    attempt([&] { fixedRows = grid().FixedRows(); });
    for (qint32 i = 0; i < fixedRows; ++i)
        attempt([&] { result += grid().RowHeight(i); });
    qint32 top = 0;
    attempt([&] { top = grid().TopRow(); });
    for (qint32 i = top; i < Index; ++i)
        attempt([&] { result += grid().RowHeight(i); });
    return result;
}

// The grid's left offset plus the column's own position, rounded.
qint32 grdComm::ColPos(qint32 Index) const { return roundHalfEven(double(grid().Left()) + grid().ColPos(Index)); }

qint32 grdComm::RowPos(qint32 Index) const { return roundHalfEven(double(grid().Top()) + grid().RowPos(Index)); }

qint32 grdComm::NumVisibleRows() const
{
    // The height left under the fixed rows, divided by the standard row height AltzRiga_. For
    // example, 3000-300=2700, and 2700/240 rounds to 11.
    float h = grid().Height();
    for (qint32 i = 0; i < grid().FixedRows(); ++i)
        h -= float(grid().RowHeight(i));
    return roundHalfEven(double(h) / AltzRiga_);
}

void grdComm::SelectRow(qint32 Index)
{
    platform::FlexGrid& g = grid();
    // The whole row is selected, from column 0 to the last column.
    g.setRow(Index);
    g.setRowSel(Index);
    g.setCol(0);
    g.setColSel(g.Cols() - 1);
}

void grdComm::ScrollToRow(qint32 lRow)
{
    platform::FlexGrid& g = grid();
    // Row 0 and rows past the end are ignored.
    if (lRow > g.Rows() - 1 || lRow <= 0)
        return;
    g.setRow(lRow);
    SelectRow(g.Row());
    // The row is selected first, then scrolled to the top.
    g.setTopRow(g.Row());
}

// ---- cell format ------------------------------------------------------------------------------

void grdComm::CellFrmt(qint32 f_riga, qint32 f_colo, const QString& v_Text, const QString& v_frmt, short v_alin,
                       bool v_Bold, bool v_Ital, bool v_Strk, bool v_Undl, qint32 v_Frcl, qint32 v_Bkcl,
                       const QString& v_fNam, double v_fSiz, double v_fWid)
{
    platform::FlexGrid& g = grid();
    // Cell properties apply to the current cell, so row and column are set first and the grid
    // stays on that cell afterwards.
    g.setRow(f_riga);
    g.setCol(f_colo);
    g.setCellAlignment(v_alin);
    g.setCellFontBold(v_Bold);
    g.setCellFontItalic(v_Ital);
    // An empty font name, or a size or width of 0, keeps the cell's current value.
    if (!v_fNam.isEmpty())
        g.setCellFontName(v_fNam);
    if (v_fSiz != 0)
        g.setCellFontSize(float(v_fSiz));
    g.setCellFontStrikeThrough(v_Strk);
    g.setCellFontUnderline(v_Undl);
    if (v_fWid != 0)
        g.setCellFontWidth(float(v_fWid));
    g.setCellForeColor(v_Frcl);
    g.setCellBackColor(v_Bkcl);
    // The text is reformatted only when a pattern is given.
    g.setText(v_frmt.isEmpty() ? v_Text : formatWithPattern(v_Text, v_frmt));
}
