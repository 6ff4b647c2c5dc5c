/*
 * Lists the archives of the area picked in a combo in a grid with a check box over the visible
 * rows, and runs an export preparation on them. The constructor places the controls at twip design
 * positions and calls Form_Load, which builds the list, fills the area combo and only then sets
 * loaded_, so the combo's change handler reloads the list only once loading is done. aArch holds
 * the entries behind the grid rows, row n showing aArch[n-1]. cmdPrep_Click hands aArch to an
 * ExportRun and keeps its totals and outcome for the caller.
 */
#include "shell/frm_prep.h"

#include "core/error_report.h"
#include "db/connection.h"
#include "db/program_connection.h"
#include "db/queries.h"
#include "grid/grd_comm.h"
#include "platform/interaction.h"
#include "platform/widgets/flex_grid.h"
#include "shell/archive_list_window.h"
#include "shell/area_combos.h"
#include "shell/frm_sel_d.h"
#include "shell/window_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace exportprep {

namespace {

// Short name for the conversion of the design sizes below, which are in twips.
constexpr auto& px = platform::twipsToPixels;

// Grid design place, in twips.
constexpr int kGridLeft = 0;
// The grid starts 720 twips down, below the area combo placed at 120; makeArchiveList receives the
// same place.
constexpr int kGridTop = 720;

} // namespace

// CariList writes the row number, the area and the archive name in columns 1 to 3; columns 0 and 4
// get no text from it.
const QString frmPrep::kGridFormat = QStringLiteral("     |  N.  |<Area|<Descrizione|       ");

frmPrep::frmPrep(QWidget* parent, db::Connection* listConnection, DocumentSelection* selection)
    : QWidget(parent), listConnection_(listConnection), selection_(selection)
{
    setObjectName(QStringLiteral("frmPrep"));
    setWindowTitle(QStringLiteral("Esportazione Documenti"));
    // The area box, a few rows of the list and the buttons must show: never smaller.
    setMinimumSize(px(720 + 7335 + 120), px(2700));
    resize(px(10755), px(6720));
    SetFormTag(this, QStringLiteral("0"));

    picParm = new QWidget(this);
    picParm->setObjectName(QStringLiteral("picParm"));
    lblLabels2 = new QLabel(QStringLiteral("AREA:"), picParm);
    lblLabels2->setObjectName(QStringLiteral("lblLabels2"));
    lblLabels2->setGeometry(px(120), px(240), px(615), px(255));
    cmbFlds2 = new QComboBox(picParm);
    cmbFlds2->setObjectName(QStringLiteral("cmbFlds2"));
    cmbFlds2->setGeometry(px(720), px(120), px(7335), cmbFlds2->sizeHint().height());

    grdList = new platform::FlexGrid(this);
    grdList->setObjectName(QStringLiteral("grdList"));
    // Its first height is the first window height less the grid top and 705 twips more below;
    // layOut sets the final size.
    grdList->setGeometry(px(kGridLeft), px(kGridTop), px(10755), px(6720 - 720 - 630 - 75));

    picCNTR = makeRunStrip(this, QStringLiteral("&Prepara"), QStringLiteral("cmdPrep"), cmdPrep, cmdExit);

    boxes_.add(0);

    // A change of area reaches cmbFlds_Click, which does nothing until Form_Load has set loaded_.
    connectAreaReload(this, cmbFlds2, reloadedByChange_, [this] { cmbFlds_Click(); });
    connect(cmdPrep, &QPushButton::clicked, this, [this] { cmdPrep_Click(); });

    // Loading runs inside the constructor, so the window is filled before anyone shows it.
    Form_Load();
}

frmPrep::~frmPrep() = default;

db::Connection* frmPrep::connection() const { return listConnection_ ? listConnection_ : db::DbConn(); }

void frmPrep::Form_Load()
{
    clsList = makeArchiveList(grdList, windowTitle(), kGridFormat, kGridLeft, kGridTop);
    connect(clsList.get(), &grdComm::Scroll, this, [this] { PosiChkS(); });
    connect(clsList.get(), &grdComm::Click, this, [this] { grdList_Click(); });
    // Space ticks or unticks the current row, as a click on its box.
    connect(clsList.get(), &grdComm::KeyPress, this, [this](short& key) {
        if (key == 32) {
            boxes_.spacePressed(*clsList, nArch());
            key = 0;
        }
    });

    platform::Interaction& ui = platform::interaction();
    // The wait indicator is shown and events processed so that it appears before the blocking read
    // of the areas.
    ui.waitShow(QString());
    QCoreApplication::processEvents();
    LeggAree(cmbFlds2, 0, true, true, connection());
    ui.waitClose();
    // Set only after the combo is filled, so filling it does not trigger a reload of the list.
    loaded_ = true;
    layOut();
    PosiChkS();
}

void frmPrep::cmbFlds_Click()
{
    if (!loaded_)
        return;
    CariList();
    PosiChkS();
}

void frmPrep::CariList()
{
    platform::Interaction& ui = platform::interaction();
    ui.waitShow(QString());
    QCoreApplication::processEvents();

    // Grid and aArch are both emptied before reading, so an empty read leaves an empty list and no
    // stale rows.
    clearArchiveList(*clsList);
    aArch.clear();

    std::optional<qint32> area;
    // Index 0 leaves area empty, and exportArchives receives no area; any later index passes the
    // area number kept in the item's data.
    if (cmbFlds2->currentIndex() > 0)
        area = cmbFlds2->currentData().toInt();
    aArch = exportArchives(ui, connection(), area);
    // The grid already has row 1, so a new row is added only from the second entry on: three
    // archives need two AddNewRw calls.
    for (qint32 n = 1; n <= nArch(); ++n) {
        const ArchExpo& a = aArch[n - 1];
        if (n > 1)
            clsList->AddNewRw();
        clsList->setTextMatrix(n, 1, QString::number(n));
        clsList->setTextMatrix(n, 2, a.Area);
        clsList->setTextMatrix(n, 3, a.Archivio);
    }
    ui.waitClose();
}

void frmPrep::PosiChkS() { boxes_.place(clsList.get(), nArch()); }

void frmPrep::DispchkS(qint32 row, int i) { boxes_.show(*clsList, row, i); }

void frmPrep::chkList_Click(int i) { boxes_.boxToggled(*clsList, i, nArch()); }

void frmPrep::grdList_Click() { boxes_.listClicked(*clsList, nArch()); }

void frmPrep::cmdPrep_Click()
{
    WindowSelection windowSelection(this);
    // A selection handed to the constructor takes priority; otherwise the run uses
    // windowSelection, built on this window and living only for this call.
    DocumentSelection& selection = selection_ ? *selection_ : static_cast<DocumentSelection&>(windowSelection);
    ExportRun run(aArch, selection, windowTitle());
    const ExportRun::Outcome outcome = run.run();
    lastTotals_ = run.totals();
    lastOutcome_ = outcome;
    // Only a finished run reloads the list from the database; after any other outcome aArch keeps
    // what the run left in it.
    if (outcome == ExportRun::Outcome::Finished)
        CariList();
    // Archives dropped by the run show their cleared ticks.
    PosiChkS();
}

void frmPrep::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void frmPrep::layOut()
{
    const ArchiveWindowParts parts{picParm, 615, picCNTR, clsList.get(), chkList[0], cmdPrep, cmdExit};
    // Area and name share what the number and the boxes leave, one third to two.
    if (layOutArchiveWindow(this, parts, [](grdComm& list) {
            // Columns 0, 1 and 4 keep their widths and 375 more is held back; the rest goes one
            // third to the area and two thirds to the name. E.g. width 4000 with 300, 500 and 400:
            // rest 2425, area about 808, name about 1617.
            const float rest = list.Width() - list.ColWidth(0) - list.ColWidth(1) - list.ColWidth(4) - 375;
            list.setColWidth(2, rest / 3);
            list.setColWidth(3, rest * 2 / 3);
        }))
        PosiChkS();
}

} // namespace exportprep
