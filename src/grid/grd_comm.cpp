// grdComm: set-up, rows, bookmarks and the per-cell stores, and the key handling on the grid.
#include "grid/grd_comm.h"

#include "platform/app_error.h"
#include "platform/interaction.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Both helpers throw, so a caller never continues past them.
[[noreturn]] void subscriptOutOfRange()
{
    throw platform::AppError(9, QStringLiteral("Subscript out of range"), QStringLiteral("grdComm"));
}

[[noreturn]] void overflow() { throw platform::AppError(6, QStringLiteral("Overflow"), QStringLiteral("grdComm")); }

// Values outside 16 bits throw an overflow: 40000 throws, while -32768 passes.
qint16 to16(qint32 value)
{
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        overflow();
    return qint16(value);
}

// Written into column 0 of the marked row, and replaced by an empty text when the mark is removed.
const QString kMarker = QStringLiteral(">>");

} // namespace

grdComm::grdComm(QObject* parent) : QObject(parent) {}

// Dropping the links stops the grid's signals from reaching this object after it is destroyed.
grdComm::~grdComm()
{
    for (const auto& link : links_)
        disconnect(link);
}

// Griglia_ is a QPointer, so it is null before InitGrid and again once the grid is destroyed, and
// then every grid access throws.
platform::FlexGrid& grdComm::grid() const
{
    if (!Griglia_)
        throw platform::AppError(91, QStringLiteral("Object variable not set"), QStringLiteral("grdComm"));
    return *Griglia_;
}

// Lets pending notifications (focus changes, repaints) run now. The user's own input waits its
// turn: a yield inside a press or a key would otherwise run the release or the next key first,
// on a grid that has not yet moved to the clicked cell.
void grdComm::yield() const { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

qint32 grdComm::roundHalfEven(double value)
{
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max())
        overflow();
    return qint32(whole);
}

// ---- set-up -----------------------------------------------------------------------------------

void grdComm::InitGrid(platform::FlexGrid* v_Grid, short v_nROw, const QString& v_capt, const QString& v_FmtS,
                       qint32 p_LftC, qint32 p_LftP, qint32 p_TopP, qint32 p_RHMn)
{
    // InitGrid can run more than once, so the old links are dropped first to keep each handler
    // from firing twice.
    for (const auto& link : links_)
        disconnect(link);
    links_.clear();
    Griglia_ = v_Grid;
    if (v_Grid) {
        using G = platform::FlexGrid;
        links_ << connect(v_Grid, &G::Click, this, &grdComm::Griglia_Click)
               << connect(v_Grid, &G::DblClick, this, &grdComm::Griglia_DblClick)
               << connect(v_Grid, &G::EnterCell, this, &grdComm::Griglia_EnterCell)
               << connect(v_Grid, &G::GotFocus, this, &grdComm::Griglia_GotFocus)
               << connect(v_Grid, &G::KeyDown, this, &grdComm::Griglia_KeyDown)
               << connect(v_Grid, &G::KeyPress, this, &grdComm::Griglia_KeyPress)
               << connect(v_Grid, &G::LeaveCell, this, &grdComm::Griglia_LeaveCell)
               << connect(v_Grid, &G::LostFocus, this, &grdComm::Griglia_LostFocus)
               << connect(v_Grid, &G::RowColChange, this, &grdComm::Griglia_RowColChange)
               << connect(v_Grid, &G::Scroll, this, &grdComm::Griglia_Scroll);
    }
    // A MaxRows_ of 0 means no limit in AppdRiga and InseRiga.
    MaxRows_ = v_nROw;
    ColoIniz_ = p_LftC;
    LeftIniz_ = p_LftP;
    TopIniz_ = p_TopP;
    TitoList_ = v_capt;
    // Requested heights are raised to the minimum, so 200 becomes 315.
    AltzRiga_ = p_RHMn > MinRowHeight ? p_RHMn : MinRowHeight;
    // A null v_Grid throws here, after the fields above are already set.
    grid().setFormatString(v_FmtS);
    // The height is set on the first row after the fixed rows.
    grid().setRowHeight(grid().FixedRows(), AltzRiga_);
    yield();
    // All three flags are reset at every call, so a caller's own settings must follow InitGrid.
    CanDeleteRow_ = CanInsertRow_ = CanAppendRow_ = true;
}

// ---- stores -----------------------------------------------------------------------------------

void grdComm::clearCellSlots(qint32 row)
{
    // Only columns 0 to Cols-1 are cleared. A grid with more than CellSlots columns throws, and
    // the row must already exist in all four stores.
    const qint32 cols = grid().Cols();
    if (cols > CellSlots)
        subscriptOutOfRange();
    for (qint32 c = 0; c < cols; ++c) {
        ni_rig_[row][c] = 0;
        ni_col_[row][c] = 0;
        ni_edt_[row][c] = true;
        ni_tip_[row][c] = u' ';
    }
}

// Every store gets nrow+1 entries, so indexes 0..nrow are valid. Growth keeps the existing rows
// and zeroes the new ones, shrinking drops rows above nrow, and row nrow itself is always cleared.
// For example, nrow 5 gives 6 entries.
void grdComm::Redim_Bkmk(qint32 nrow)
{
    if (nrow < 0)
        subscriptOutOfRange();
    const size_t size = size_t(nrow) + 1;
    bkmk_.resize(size, 0);
    ni_rig_.resize(size, SlotsI16{});
    ni_col_.resize(size, SlotsI16{});
    ni_edt_.resize(size, SlotsBool{});
    ni_tip_.resize(size, SlotsChar{});
    bkmk_[nrow] = 0;
    clearCellSlots(nrow);
}

void grdComm::InitBkmk()
{
    // Sizes the stores to the grid's rows. dBmk_ is reset to a single zero, so n_dbmk() becomes 0.
    Redim_Bkmk(grid().Rows() - 1);
    dBmk_.assign(1, 0);
}

void grdComm::InitBkRC()
{
    // Records the column count, and BkRC later checks growth against it.
    BkRCCols_ = grid().Cols();
    BkRC_.assign(size_t(grid().Rows()), std::vector<qint32>(size_t(BkRCCols_), 0));
}

void grdComm::AddNewRw()
{
    // The grid grows first so that Redim_Bkmk sizes the stores to the new last row.
    grid().setRows(grid().Rows() + 1);
    Redim_Bkmk(grid().Rows() - 1);
    grid().setRowHeight(grid().Rows() - 1, AltzRiga_);
}

// Reading past the end grows the stores through Redim_Bkmk, so a read can resize the stores and
// clear that row's cells.
qint32 grdComm::bkmk(qint32 c_riga)
{
    if (c_riga < 0)
        subscriptOutOfRange();
    if (c_riga >= qint32(bkmk_.size()))
        Redim_Bkmk(c_riga);
    return bkmk_[c_riga];
}

void grdComm::setBkmk(qint32 c_riga, qint32 vNewValue)
{
    // This read checks the row and grows the store before the write.
    bkmk(c_riga);
    bkmk_[c_riga] = vNewValue;
}

qint32 grdComm::BkRC(qint32 c_riga, qint32 c_colo)
{
    if (c_riga < 0)
        subscriptOutOfRange();
    if (c_riga >= qint32(BkRC_.size())) {
        // Growth zeroes the new row's cells of the grid's columns: more columns than the store
        // was made with do not fit.
        if (grid().Cols() > BkRCCols_)
            subscriptOutOfRange();
        // New rows get BkRCCols_ zeroed cells. A column at or past BkRCCols_ throws even if the
        // grid has it.
        BkRC_.resize(size_t(c_riga) + 1, std::vector<qint32>(size_t(BkRCCols_), 0));
    }
    if (c_colo < 0 || c_colo >= BkRCCols_)
        subscriptOutOfRange();
    return BkRC_[c_riga][c_colo];
}

void grdComm::setBkRC(qint32 c_riga, qint32 c_colo, qint32 vNewValue)
{
    BkRC(c_riga, c_colo);
    BkRC_[c_riga][c_colo] = vNewValue;
}

qint32 grdComm::dBmk(qint32 c_riga)
{
    if (c_riga < 0)
        subscriptOutOfRange();
    // Grows zero-filled, so any row at 0 or above can be read.
    if (c_riga >= qint32(dBmk_.size()))
        dBmk_.resize(size_t(c_riga) + 1, 0);
    return dBmk_[c_riga];
}

void grdComm::setDBmk(qint32 c_riga, qint32 vNewValue)
{
    dBmk(c_riga);
    dBmk_[c_riga] = vNewValue;
}

void grdComm::checkSlot(qint32 c_riga, qint32 c_colo) const
{
    // Only the row's sign is checked here. Columns are checked against CellSlots, not against the
    // grid's Cols.
    if (c_riga < 0 || c_colo < 0 || c_colo >= CellSlots)
        subscriptOutOfRange();
}

// Grows one per-cell store to reach `row`, the new rows cleared: 0 ni_rig, 1 ni_col, 2 ni_edt,
// 3 ni_tip.
void grdComm::growCellStore(qint32 row, int which)
{
    // Rows from the old size up to row get the cleared value in columns 0 to Cols-1, while slots
    // past Cols keep the zeros that resize gives them. Nothing happens when the row already
    // exists.
    auto grow = [&](auto& store, auto cleared) {
        const qint32 old = qint32(store.size());
        if (row < old)
            return;
        const qint32 cols = grid().Cols();
        if (cols > CellSlots)
            subscriptOutOfRange();
        store.resize(size_t(row) + 1);
        for (qint32 r = old; r <= row; ++r)
            for (qint32 c = 0; c < cols; ++c)
                store[r][c] = cleared;
    };
    switch (which) {
    case 0: grow(ni_rig_, qint16(0)); break;
    case 1: grow(ni_col_, qint16(0)); break;
    case 2: grow(ni_edt_, true); break;
    // Any number other than 0 to 2 selects ni_tip_.
    default: grow(ni_tip_, char16_t(u' ')); break;
    }
}

template <class Slots>
typename Slots::value_type& grdComm::cellSlot(std::vector<Slots>& store, int which, qint32 c_riga, qint32 c_colo)
{
    checkSlot(c_riga, c_colo);
    growCellStore(c_riga, which);
    return store[c_riga][c_colo];
}

qint32 grdComm::ni_rig(qint32 c_riga, qint32 c_colo) { return cellSlot(ni_rig_, 0, c_riga, c_colo); }

void grdComm::setNi_rig(qint32 c_riga, qint32 c_colo, qint32 vNewValue)
{
    checkSlot(c_riga, c_colo); // a bad place is reported before a bad value
    const qint16 value = to16(vNewValue);
    cellSlot(ni_rig_, 0, c_riga, c_colo) = value;
}

qint32 grdComm::ni_col(qint32 c_riga, qint32 c_colo) { return cellSlot(ni_col_, 1, c_riga, c_colo); }

void grdComm::setNi_col(qint32 c_riga, qint32 c_colo, qint32 vNewValue)
{
    checkSlot(c_riga, c_colo);
    const qint16 value = to16(vNewValue);
    cellSlot(ni_col_, 1, c_riga, c_colo) = value;
}

bool grdComm::ni_edt(qint32 c_riga, qint32 c_colo) { return cellSlot(ni_edt_, 2, c_riga, c_colo); }

void grdComm::setNi_edt(qint32 c_riga, qint32 c_colo, bool vNewValue)
{
    cellSlot(ni_edt_, 2, c_riga, c_colo) = vNewValue;
}

// Returns the stored character as a one-character string.
QString grdComm::ni_tip(qint32 c_riga, qint32 c_colo) { return QString(QChar(cellSlot(ni_tip_, 3, c_riga, c_colo))); }

void grdComm::setNi_tip(qint32 c_riga, qint32 c_colo, const QString& vNewValue)
{
    // Only the first character is kept, so "AB" stores 'A', and an empty text stores a space.
    cellSlot(ni_tip_, 3, c_riga, c_colo) = vNewValue.isEmpty() ? u' ' : vNewValue.front().unicode();
}

// Row `to` of the four per-cell stores takes the values of row `from`, columns 0 to Cols-1.
void grdComm::copyCellSlots(qint32 to, qint32 from)
{
    // All four stores are grown to the higher of the two rows before any copy.
    for (int which = 0; which < 4; ++which)
        growCellStore(std::max(to, from), which);
    const qint32 cols = grid().Cols();
    if (cols > CellSlots)
        subscriptOutOfRange();
    for (qint32 c = 0; c < cols; ++c) {
        ni_rig_[to][c] = ni_rig_[from][c];
        ni_col_[to][c] = ni_col_[from][c];
        ni_edt_[to][c] = ni_edt_[from][c];
        ni_tip_[to][c] = ni_tip_[from][c];
    }
}

// ---- row operations ---------------------------------------------------------------------------

void grdComm::markRow(qint32 row, bool marked) { grid().setTextMatrix(row, 0, marked ? kMarker : QString()); }

void grdComm::AppdRiga()
{
    // The Before event fires ahead of the flag check, so a handler can clear the flag to cancel. A
    // cancelled append emits no After event.
    emit BeforeAppendRow();
    if (!CanAppendRow_)
        return;
    platform::FlexGrid& g = grid();
    // Below the last row, Enter only moves the marker and cursor down one row. No row is added and
    // AfterAppendRow is not emitted.
    if (g.Row() < g.Rows() - 1) {
        markRow(g.Row(), false);
        g.setRow(g.Row() + 1);
        g.setCol(g.FixedCols());
        markRow(g.Row(), true);
        return;
    }
    // On the last row a row is added only with no limit or with room left: MaxRows 10 with 9 rows
    // adds a tenth row, while 10 rows shows the message.
    if (MaxRows_ == 0 || MaxRows_ > g.Rows()) {
        markRow(g.Row(), false);
        AddNewRw();
        g.setRow(g.Rows() - 1);
        g.setCol(ColoIniz_);
        markRow(g.Row(), true);
    } else {
        platform::interaction().message(QStringLiteral("Non è possibile aggiungere altre righe:\r\nl'elenco è pieno"),
                                        platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, TitoList_);
    }
    // This runs after an add and after the list-full message alike.
    emit AfterAppendRow();
}

void grdComm::InseRiga()
{
    emit BeforeInsertRow();
    if (!CanInsertRow_)
        return;
    platform::FlexGrid& g = grid();
    // The refusal shows OkCancel, but the answer is not used and the insert stops either way.
    if (MaxRows_ > 0 && g.Rows() >= MaxRows_) {
        platform::interaction().message(QStringLiteral("Impossibile aggiungere righe!\r\nL'elenco è pieno"),
                                        platform::MsgButtons::OkCancel, platform::MsgIcon::Information, TitoList_);
        return;
    }
    // The row is added at the end, then rows are shifted down from the bottom to the current row,
    // carrying bookmark, cell stores and non-fixed texts. With the current row 2 and 5 rows after
    // growth, row 4 takes row 3 and row 3 takes row 2.
    g.setRows(g.Rows() + 1);
    g.setRowHeight(g.Rows() - 1, AltzRiga_);
    Redim_Bkmk(g.Rows() - 1);

    const qint32 row = g.Row();
    const qint32 cols = g.Cols();
    for (qint32 r = g.Rows() - 1; r >= row + 1; --r) {
        setBkmk(r, bkmk(r - 1));
        copyCellSlots(r, r - 1);
        for (qint32 c = g.FixedCols(); c < cols; ++c)
            g.setTextMatrix(r, c, g.TextMatrix(r - 1, c));
    }
    for (qint32 c = g.FixedCols(); c < cols; ++c)
        g.setTextMatrix(row, c, QString());
    // The current row becomes blank, with bookmark 0 and cleared cells, while the fixed columns,
    // marker included, stay as they were.
    setBkmk(row, 0);
    for (int which = 0; which < 4; ++which)
        growCellStore(row, which);
    clearCellSlots(row);
    emit AfterInsertRow();
}

void grdComm::CancRiga()
{
    emit BeforeDeleteRow();
    yield();
    if (!CanDeleteRow_)
        return;
    platform::FlexGrid& g = grid();
    // Nothing is deleted when there are no data rows.
    if (g.Rows() <= g.FixedRows())
        return;

    const qint32 row = g.Row();
    const qint32 gone = bkmk(row);
    // A deleted row with a bookmark above 0 is logged in dBmk_. A zero last entry is filled in
    // place, otherwise a new entry is appended, so deleting bookmarks 7 then 9 from {0} gives {7,
    // 9}.
    if (gone > 0) {
        // Before the first InitBkmk the list does not exist yet: it starts here.
        if (dBmk_.empty())
            dBmk_.push_back(0);
        if (dBmk_.back() > 0)
            dBmk_.push_back(0);
        dBmk_.back() = gone;
    }

    const qint32 cols = g.Cols();
    const qint32 last = g.Rows() - 1;
    // Rows below the current one move up by one, carrying bookmark, cell stores and non-fixed
    // texts.
    for (qint32 r = row; r <= last - 1; ++r) {
        setBkmk(r, bkmk(r + 1));
        copyCellSlots(r, r + 1);
        for (qint32 c = g.FixedCols(); c < cols; ++c)
            g.setTextMatrix(r, c, g.TextMatrix(r + 1, c));
    }
    for (qint32 c = g.FixedCols(); c < cols; ++c)
        g.setTextMatrix(last, c, QString());
    setBkmk(last, 0);
    for (int which = 0; which < 4; ++which)
        growCellStore(last, which);
    clearCellSlots(last);

    // The row count drops only while more than one data row remains. A single last data row is
    // blanked but kept.
    if (g.Rows() > g.FixedRows() + 1)
        g.setRows(g.Rows() - 1);

    // The stores are trimmed to the grid's new row count.
    const size_t size = size_t(g.Rows());
    bkmk_.resize(size, 0);
    ni_rig_.resize(size, SlotsI16{});
    ni_col_.resize(size, SlotsI16{});
    ni_edt_.resize(size, SlotsBool{});
    ni_tip_.resize(size, SlotsChar{});
    emit AfterDeleteRow();
}

// ---- notifications of the inner grid ----------------------------------------------------------

void grdComm::Griglia_KeyDown(int& KeyCode, int& Shift)
{
    platform::FlexGrid& g = grid();
    const qint32 before = g.Rows();
    // When the insert added a row, the cursor goes to the start column and the key is not passed
    // on. A refused insert falls through to KeyDown.
    if (KeyCode == 45) {
        InseRiga();
        if (g.Rows() > before) {
            g.setCol(ColoIniz_);
            emit RowInserted();
            return;
        }
    } else if (KeyCode == 46) {
        CancRiga();
        // RowDeleted is emitted and the key is kept back when the count fell or only one data row
        // is left, which includes blanking the last data row.
        if (g.Rows() <= g.FixedRows() + 1 || g.Rows() < before) {
            emit RowDeleted();
            return;
        }
    }
    // The codes are narrowed to short for the signal, and whatever the handler sets is written
    // back to the caller.
    short code = short(KeyCode);
    short shift = short(Shift);
    emit KeyDown(code, shift);
    KeyCode = code;
    Shift = shift;
}

void grdComm::Griglia_KeyPress(int& KeyAscii)
{
    platform::FlexGrid& g = grid();
    const qint32 before = g.Rows();
    // This key is always consumed, even when nothing was appended. After an append the cursor
    // moves to the new last row at the start column.
    if (KeyAscii == 13) {
        AppdRiga();
        if (g.Rows() > before) {
            g.setCol(ColoIniz_);
            g.setRow(g.Rows() - 1);
            emit RowAppended();
        }
        return;
    }
    short ascii = short(KeyAscii);
    emit KeyPress(ascii);
    KeyAscii = ascii;
}

void grdComm::Griglia_Click() { emit Click(); }

void grdComm::Griglia_DblClick() { emit DblClick(); }

void grdComm::Griglia_Scroll() { emit Scroll(); }

void grdComm::Griglia_EnterCell()
{
    // The yield lets pending notifications run before the new current row is marked, and fixed
    // rows never get the marker.
    yield();
    if (grid().Row() >= grid().FixedRows())
        markRow(grid().Row(), true);
    emit EnterCell();
}

void grdComm::Griglia_GotFocus()
{
    if (grid().Row() >= grid().FixedRows())
        markRow(grid().Row(), true);
    emit GotFocus();
}

void grdComm::Griglia_LeaveCell()
{
    yield();
    markRow(grid().Row(), false);
    emit LeaveCell();
}

void grdComm::Griglia_LostFocus()
{
    yield();
    markRow(grid().Row(), false);
}

// The row-change handling: moves the marker when the current row changed.
void grdComm::Griglia_RowColChange()
{
    platform::FlexGrid& g = grid();
    // RigaMarc_ is the row last marked, and only a change of row is handled. The old row is
    // unmarked only if it still exists, since deletes may have removed it.
    if (g.Row() == RigaMarc_)
        return;
    if (RigaMarc_ < g.Rows())
        markRow(RigaMarc_, false);
    RigaMarc_ = g.Row();
    // A fixed row is recorded as the current row but not marked, and no RowColChange is emitted
    // for it.
    if (RigaMarc_ < g.FixedRows())
        return;
    markRow(RigaMarc_, true);
    emit RowColChange();
}
