#pragma once
// grdComm: the editable list the windows build on a FlexGrid. It keeps the ">>" row marker in
// column 0, runs the keyboard row operations (Enter appends or moves down, Insert inserts a blank
// row, Delete deletes the current row) with their Before/After events and row limit, keeps
// per-row and per-cell bookmarks and attribute stores in step with the rows, lays overlay
// editors over the current cell and writes them back, and passes the grid's geometry and
// properties through.
//
// Properties read as `Name(...)` and are written with `setName(..., value)`. Errors (an index
// outside a store, a 16-bit overflow, an error of the grid) are thrown as platform::AppError.
// Events are signals delivered synchronously; by-reference arguments may be changed by the
// handler. A Before handler cancels its operation by setting the matching Can flag to false.
#include "platform/widgets/flex_grid.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <vector>

class QAbstractButton;
class QComboBox;
class QWidget;

class grdComm : public QObject {
    Q_OBJECT

public:
    // Slots of the per-cell stores: the grid may have at most this many columns while they are used.
    static constexpr qint32 CellSlots = 100;
    // Smallest height of new rows, in twips.
    static constexpr qint32 MinRowHeight = 315;

    explicit grdComm(QObject* parent = nullptr);
    ~grdComm() override;

    // ---- set-up and rows ------------------------------------------------------------------
    void InitGrid(platform::FlexGrid* v_Grid, short v_nROw, const QString& v_capt, const QString& v_FmtS, qint32 p_LftC,
                  qint32 p_LftP, qint32 p_TopP, qint32 p_RHMn);
    void InitBkmk();
    void InitBkRC();
    void Redim_Bkmk(qint32 nrow);
    void AddNewRw();
    void AppdRiga();
    void InseRiga();
    void CancRiga();

    // ---- overlay editors ------------------------------------------------------------------
    // The editor's kind is the first three letters of its name, upper-cased: TXT (formatted
    // text box), TDB (text input), LST (list box), CMB (combo box), CHK (check box), FME (frame
    // of option buttons, chosen from v_Opts by their "Tag" property).
    void GridEdit(QWidget* v_edit, short& KeyAscii, const QList<QAbstractButton*>* v_Opts = nullptr);
    void TextEdit(QWidget* v_edit, short KeyCode, short Shift);
    void AggiGrid(QWidget* v_edit);

    // ---- bookmarks and per-cell stores ----------------------------------------------------
    qint32 bkmk(qint32 c_riga);
    void setBkmk(qint32 c_riga, qint32 vNewValue);
    qint32 BkRC(qint32 c_riga, qint32 c_colo);
    void setBkRC(qint32 c_riga, qint32 c_colo, qint32 vNewValue);
    qint32 n_dbmk() const { return qint32(dBmk_.size()) - 1; }
    qint32 dBmk(qint32 c_riga);
    void setDBmk(qint32 c_riga, qint32 vNewValue);
    qint32 ni_rig(qint32 c_riga, qint32 c_colo);
    void setNi_rig(qint32 c_riga, qint32 c_colo, qint32 vNewValue);
    qint32 ni_col(qint32 c_riga, qint32 c_colo);
    void setNi_col(qint32 c_riga, qint32 c_colo, qint32 vNewValue);
    bool ni_edt(qint32 c_riga, qint32 c_colo);
    void setNi_edt(qint32 c_riga, qint32 c_colo, bool vNewValue);
    QString ni_tip(qint32 c_riga, qint32 c_colo);
    void setNi_tip(qint32 c_riga, qint32 c_colo, const QString& vNewValue);

    // ---- flags and limits -----------------------------------------------------------------
    qint32 MaxRows() const { return MaxRows_; }
    void setMaxRows(qint32 vNewValue) { MaxRows_ = vNewValue; }
    bool CanDeleteRow() const { return CanDeleteRow_; }
    void setCanDeleteRow(bool vNewValue) { CanDeleteRow_ = vNewValue; }
    bool CanInsertRow() const { return CanInsertRow_; }
    void setCanInsertRow(bool vNewValue) { CanInsertRow_ = vNewValue; }
    bool CanAppendRow() const { return CanAppendRow_; }
    void setCanAppendRow(bool vNewValue) { CanAppendRow_ = vNewValue; }

    // ---- geometry, properties and cell format ---------------------------------------------
    void CellFrmt(qint32 f_riga, qint32 f_colo, const QString& v_Text, const QString& v_frmt, short v_alin, bool v_Bold,
                  bool v_Ital, bool v_Strk, bool v_Undl, qint32 v_Frcl, qint32 v_Bkcl, const QString& v_fNam,
                  double v_fSiz, double v_fWid);
    qint32 Col() const;
    void setCol(qint32 vNewValue);
    qint32 Row() const;
    void setRow(qint32 vNewValue);
    void SetFocus();
    void Move(float v_left, float v_top, float v_width, float v_height);
    float Left() const;
    void setLeft(float vNewValue);
    float Top() const;
    void setTop(float vNewValue);
    float Height() const;
    void setHeight(float vNewValue);
    float Width() const;
    void setWidth(float vNewValue);
    float ColWidth(qint32 Index) const;
    void setColWidth(qint32 Index, float vNewValue);
    float ColHeight(qint32 Index) const;
    void setColHeight(qint32 Index, float vNewValue);
    qint32 FixedRows() const;
    void setFixedRows(qint32 vNewValue);
    qint32 FixedCols() const;
    void setFixedCols(qint32 vNewValue);
    qint32 Rows() const;
    void setRows(qint32 vNewValue);
    qint32 Cols() const;
    void setCols(qint32 vNewValue);
    QString TextMatrix(qint32 v_row, qint32 v_col) const;
    void setTextMatrix(qint32 v_row, qint32 v_col, const QString& vNewValue);
    qint32 MergeCells() const;
    void setMergeCells(qint32 vNewValue);
    bool MergeRow(qint32 Index) const;
    void setMergeRow(qint32 Index, bool vNewValue);
    bool MergeCol(qint32 Index) const;
    void setMergeCol(qint32 Index, bool vNewValue);
    short ColAlignment(qint32 Index) const;
    void setColAlignment(qint32 Index, short vNewValue);
    short CellAlignment() const;
    void setCellAlignment(short vNewValue);
    QString Text() const;
    void setText(const QString& vNewValue);
    qint32 ColLeft(qint32 Index);
    qint32 ColTop(qint32 Index) const;
    QWidget* Container() const;
    qint32 ColPos(qint32 Index) const;
    qint32 RowPos(qint32 Index) const;
    qint32 TopRow() const;
    void setTopRow(qint32 lRow);
    qint32 NumVisibleRows() const;
    void SelectRow(qint32 Index);
    void ScrollToRow(qint32 lRow);

    // ---- state, read-only -----------------------------------------------------------------
    platform::FlexGrid* Griglia() const { return Griglia_; }
    QString TitoList() const { return TitoList_; }
    qint32 ColoIniz() const { return ColoIniz_; }
    qint32 LeftIniz() const { return LeftIniz_; }
    qint32 TopIniz() const { return TopIniz_; }
    qint32 AltzRiga() const { return AltzRiga_; }
    qint32 RigaMarc() const { return RigaMarc_; }

    // Nearest integer, halves to the even neighbour.
    static qint32 roundHalfEven(double value);

signals:
    void Click();
    void DblClick();
    void RowDeleted();
    void RowInserted();
    void RowAppended();
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void LeaveCell();
    void EnterCell();
    void AfterDeleteRow();
    void AfterInsertRow();
    void AfterAppendRow();
    void BeforeDeleteRow();
    void BeforeInsertRow();
    void BeforeAppendRow();
    void GotFocus();
    void Scroll();
    void RowColChange();

private:
    using SlotsI16 = std::array<qint16, CellSlots>;
    using SlotsBool = std::array<bool, CellSlots>;
    using SlotsChar = std::array<char16_t, CellSlots>;

    platform::FlexGrid& grid() const;
    void yield() const;

    // Inner grid notifications.
    void Griglia_Click();
    void Griglia_DblClick();
    void Griglia_EnterCell();
    void Griglia_GotFocus();
    void Griglia_KeyDown(int& KeyCode, int& Shift);
    void Griglia_KeyPress(int& KeyAscii);
    void Griglia_LeaveCell();
    void Griglia_LostFocus();
    void Griglia_RowColChange();
    void Griglia_Scroll();

    static void FiltTast(short& KeyAscii, const QString& mask);
    static void CercComb(QComboBox* combo, const QString& text);

    void showEditor(QWidget* editor);
    void focusGrid();
    void appendByDown();
    void markRow(qint32 row, bool marked);
    void clearCellSlots(qint32 row);
    void copyCellSlots(qint32 to, qint32 from);
    void growCellStore(qint32 row, int which);
    void checkSlot(qint32 c_riga, qint32 c_colo) const;
    // Cell (c_riga, c_colo) of per-cell store `which` (numbered as for growCellStore), the place
    // checked and the store grown to reach it.
    template <class Slots>
    typename Slots::value_type& cellSlot(std::vector<Slots>& store, int which, qint32 c_riga, qint32 c_colo);

    QPointer<platform::FlexGrid> Griglia_;
    QList<QMetaObject::Connection> links_;
    QString TitoList_;
    qint32 MaxRows_ = 0;
    std::vector<qint32> bkmk_;
    std::vector<std::vector<qint32>> BkRC_;
    qint32 BkRCCols_ = 0;
    std::vector<qint32> dBmk_; // empty until InitBkmk
    qint32 ColoIniz_ = 0;
    qint32 LeftIniz_ = 0, TopIniz_ = 0;
    bool CanDeleteRow_ = false, CanInsertRow_ = false, CanAppendRow_ = false;
    qint32 AltzRiga_ = MinRowHeight;
    std::vector<SlotsI16> ni_rig_;
    std::vector<SlotsI16> ni_col_;
    std::vector<SlotsBool> ni_edt_;
    std::vector<SlotsChar> ni_tip_;
    qint32 RigaMarc_ = 0;
};
