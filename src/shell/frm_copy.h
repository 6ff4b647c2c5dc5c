#pragma once
// frmCopy: the child window "Duplicazione AREE". The user picks the origin area, unticks the
// archives not wanted in a grdComm list with a check box over each visible row, may rename the
// copies in the list's "Descrizione" column, names the new area, picks its PARENT area, folder,
// fiscal code and year, and "&Duplica" runs the duplication on the ticked archives.
#include "duplicate/arch_copy.h"
#include "duplicate/duplication_run.h"
#include "duplicate/undo_duplication.h"

#include "grid/row_boxes.h"
#include <QStringList>

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class grdComm;

namespace db {
class Connection;
}
namespace platform {
class FlexGrid;
}
namespace My_txtFrmt {
class TxtFrmt;
}

namespace duplicate {

class frmCopy : public QWidget {
    Q_OBJECT
public:
    // The grid's column format: marker, empty, number, archive name, the column under the boxes.
    static const QString kGridFormat;
    // Shown once a run has left "&Duplica" disabled, after what the run made.
    static const QString kRunDoneNote;
    // The strip beside "&Duplica" after a run that left it disabled: the new area, its folder and
    // how many of the ticked archives were copied, then kRunDoneNote.
    static QString runDoneText(DuplicationRun::Outcome outcome, const DuplicationRun& run, const ArchCopyList& aArch,
                               const QString& areaName);
    // The list column that holds the archive names the run uses.
    static constexpr qint32 kNameCol = 3;

    // `listConnection`: the connection the lists are read through; null means the program-wide
    // DbConn.
    explicit frmCopy(QWidget* parent = nullptr, db::Connection* listConnection = nullptr);
    ~frmCopy() override;

    // The load step: list set-up, combos, year (geometry and menu bookkeeping are done by
    // whoever shows the window, through OpenForm).
    void Form_Load();

    void CariList();
    void PosiChkS();
    void DispchkS(qint32 row, int i);
    void AggiDenm();
    void EditList(short KeyAscii);
    void AggiList();
    void cmdCopy_Click();
    // "Annulla duplicazione": the area this window has just made, else the origin area chosen.
    void cmdUndo_Click();
    // Both area combos read again from the database, then the list.
    void reloadAreas();
    void cmdExplore_Click();
    void grdList_Click();
    void chkList_Click(int i);

    std::unique_ptr<grdComm> clsList;
    ArchCopyList aArch;
    int nArch() const { return int(aArch.size()); }
    QStringList NomiCFis;            // company names, by position of the fiscal-code combo
    std::vector<QCheckBox*> chkList; // [0] is the hidden template

    QWidget* picParm = nullptr;
    QLabel* lblLabels0 = nullptr;
    QLabel* lblDone = nullptr; // after a run: close and reopen the window for another
    QLabel* lblLabels1 = nullptr;
    QLabel* lblLabels2 = nullptr;
    QLabel* lblLabels3 = nullptr;
    QLabel* lblLabels4 = nullptr;
    QLabel* lblLabels5 = nullptr;
    QComboBox* cmbFlds0 = nullptr;           // company fiscal code (typing allowed)
    QComboBox* cmbFlds2 = nullptr;           // origin area
    QComboBox* cmbFlds3 = nullptr;           // PARENT area of the new area
    My_txtFrmt::TxtFrmt* txtFlds0 = nullptr; // name of the new area
    My_txtFrmt::TxtFrmt* txtFlds1 = nullptr; // PARENT folder
    My_txtFrmt::TxtFrmt* txtFlds2 = nullptr; // company name (locked)
    My_txtFrmt::TxtFrmt* txtFlds3 = nullptr; // year
    QToolButton* cmdExplore = nullptr;
    platform::FlexGrid* grdList = nullptr;
    My_txtFrmt::TxtFrmt* txtList0 = nullptr; // overlay editor of the list cells
    QWidget* picCNTR = nullptr;
    QPushButton* cmdCopy = nullptr;
    QPushButton* cmdUndo = nullptr;
    QPushButton* cmdExit = nullptr;

    // What "&Duplica" hands to the run, read from the controls.
    DuplicationInputs inputs() const;
    // Totals of the last run.
    const DuplicationTotals& lastTotals() const { return lastTotals_; }
    // The archive list as the last run left it (serials, folders and dates of the copies): a
    // completed run reloads aArch from the catalogue.
    const ArchCopyList& lastArchives() const { return lastArchives_; }
    // How the last run ended; none before the first.
    std::optional<DuplicationRun::Outcome> lastOutcome() const { return lastOutcome_; }
    // How the last "Annulla duplicazione" ended; none before the first.
    std::optional<UndoDuplicationRun::Outcome> lastUndoOutcome() const { return lastUndoOutcome_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    db::Connection* connection() const;
    void cmbFlds_Click(int index);
    void txtList_KeyDown(int& KeyCode, int Shift);
    void layOut();

    db::Connection* listConnection_;
    DuplicationTotals lastTotals_;
    ArchCopyList lastArchives_;
    std::optional<DuplicationRun::Outcome> lastOutcome_;
    std::optional<UndoDuplicationRun::Outcome> lastUndoOutcome_;
    std::optional<qint32> madeArea_; // the area the last run made, until it is taken back
    bool loaded_ = false;
    bool reloadedByChange_ = false;
    bool refilling_ = false;
    // The boxes over the list rows (chkList), ticking the entries of aArch.
    grid::RowBoxes boxes_{this,
                          chkList,
                          4,
                          [this](qint32 entry) { return aArch[entry - 1].bSelez; },
                          [this](qint32 entry, bool on) { aArch[entry - 1].bSelez = on; },
                          [this](int b) { chkList_Click(b); }};
};

} // namespace duplicate
