#pragma once
// frmPrep: the child window "Esportazione Documenti". The user picks an area, the window lists
// its archives in a grdComm list with a check box over each visible row, and "&Prepara" runs the
// export on the ticked archives.
#include "export/arch_expo.h"
#include "export/export_run.h"

#include "grid/row_boxes.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class grdComm;

namespace db {
class Connection;
}
namespace platform {
class FlexGrid;
}

namespace exportprep {

class DocumentSelection;

class frmPrep : public QWidget {
    Q_OBJECT
public:
    // The grid's column format: number, area, archive name, and the column under the boxes.
    static const QString kGridFormat;

    // `listConnection`: the connection the lists are read through; null means the program-wide
    // DbConn. `selection`: who answers the ranges; null means a new frmSelD per run.
    explicit frmPrep(QWidget* parent = nullptr, db::Connection* listConnection = nullptr,
                     DocumentSelection* selection = nullptr);
    ~frmPrep() override;

    // The load step: list set-up and the area combo (geometry and menu bookkeeping are done by
    // whoever shows the window, through OpenForm).
    void Form_Load();

    void CariList();
    void PosiChkS();
    void DispchkS(qint32 row, int i);
    void cmdPrep_Click();
    void grdList_Click();
    void chkList_Click(int i);

    std::unique_ptr<grdComm> clsList;
    ArchList aArch;
    int nArch() const { return int(aArch.size()); }
    std::vector<QCheckBox*> chkList; // [0] is the hidden template

    QWidget* picParm = nullptr;
    QLabel* lblLabels2 = nullptr;
    QComboBox* cmbFlds2 = nullptr;
    platform::FlexGrid* grdList = nullptr;
    QWidget* picCNTR = nullptr;
    QPushButton* cmdPrep = nullptr;
    QPushButton* cmdExit = nullptr;

    // Totals of the last run.
    const RunTotals& lastTotals() const { return lastTotals_; }
    // How the last run ended; none before the first.
    std::optional<ExportRun::Outcome> lastOutcome() const { return lastOutcome_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    db::Connection* connection() const;
    void cmbFlds_Click();
    void layOut();

    db::Connection* listConnection_;
    DocumentSelection* selection_;
    RunTotals lastTotals_;
    std::optional<ExportRun::Outcome> lastOutcome_;
    bool loaded_ = false;
    bool reloadedByChange_ = false;
    // The boxes over the list rows (chkList), ticking the entries of aArch.
    grid::RowBoxes boxes_{this,
                          chkList,
                          4,
                          [this](qint32 entry) { return aArch[entry - 1].bSelez; },
                          [this](qint32 entry, bool on) { aArch[entry - 1].bSelez = on; },
                          [this](int b) { chkList_Click(b); }};
};

} // namespace exportprep
