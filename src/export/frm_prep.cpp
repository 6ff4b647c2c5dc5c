/*
 * The export preparation window, built from a top strip holding an area combo, a grid listing
 * archives, and a bottom strip holding the Prepara and Esci buttons. Form_Load sets up the grid
 * through grdComm and fills the combo with areas, and only after that do combo choices reload the
 * list through CariList. CariList asks exportArchives for the archives of the chosen area and
 * writes one grid row for each. Check boxes laid over the grid are handled through boxes_ and are
 * placed again after loads, scrolls, resizes and runs. Prepara runs an ExportRun over the listed
 * archives with a selection source, keeps its totals and outcome, and reloads the list when the
 * run finished.
 */
#include "frm_prep.h"

#include "db/area_lists.h"
#include "db/connection.h"
#include "db/program_connection.h"
#include "db/queries.h"
#include "export/frm_sel_d.h"
#include "grid/grd_comm.h"
#include "platform/flex_grid.h"
#include "platform/interaction.h"
#include "shell/error_report.h"
#include "shell/frm_main.h"
#include "shell/window_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace exportprep {

namespace {

// Short names for the conversions of the design sizes below, which are in twips.
constexpr auto& px = platform::twipsToPixels;
constexpr auto& tw = platform::pixelsToTwips;

// Grid design place, in twips.
constexpr int kGridLeft = 0;
constexpr int kGridTop = 720;

} // namespace

// The five columns are split by "|". Column 0 holds grdComm's ">>" row marker, CariList fills
// columns 1 to 3 with number, area and description, and layOut sizes column 4 to fit the check
// boxes.
const QString frmPrep::kGridFormat = QStringLiteral("     |  N.  |<Area|<Descrizione|       ");

// Both listConnection and selection may be null: connection() then falls back to db::DbConn(), and
// cmdPrep_Click falls back to a selection window built on this widget.
frmPrep::frmPrep(QWidget* parent, db::Connection* listConnection, DocumentSelection* selection)
    : QWidget(parent), listConnection_(listConnection), selection_(selection)
{
    setObjectName(QStringLiteral("frmPrep"));
    setWindowTitle(QStringLiteral("Esportazione Documenti"));
    resize(px(10755), px(6720));
    SetFormTag(this, QStringLiteral("0"));

    picParm = new QWidget(this);
    picParm->setObjectName(QStringLiteral("picParm"));
    lblLabels2 = new QLabel(QStringLiteral("AREA:"), picParm);
    lblLabels2->setObjectName(QStringLiteral("lblLabels2"));
    lblLabels2->setGeometry(px(120), px(240), px(615), px(255));
    cmbFlds2 = new QComboBox(picParm);
    cmbFlds2->setObjectName(QStringLiteral("cmbFlds2"));
    // The combo is 7335 twips wide and keeps the height of its own size hint.
    cmbFlds2->setGeometry(px(720), px(120), px(7335), cmbFlds2->sizeHint().height());

    grdList = new platform::FlexGrid(this);
    grdList->setObjectName(QStringLiteral("grdList"));
    // The height is the form height less the grid top, the 630-twip command strip and a 75-twip
    // gap: 6720 - 720 - 630 - 75 = 5295 twips.
    grdList->setGeometry(px(kGridLeft), px(kGridTop), px(10755), px(6720 - 720 - 630 - 75));

    picCNTR = new QWidget(this);
    picCNTR->setObjectName(QStringLiteral("picCNTR"));
    cmdPrep = new QPushButton(QStringLiteral("&Prepara"), picCNTR);
    cmdPrep->setObjectName(QStringLiteral("cmdPrep"));
    cmdPrep->setGeometry(px(2640), px(120), px(1095), px(375));
    cmdExit = new QPushButton(QStringLiteral("&Esci"), picCNTR);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(px(3840), px(120), px(1095), px(375));

    boxes_.add(0);

    // When a new item is picked, currentIndexChanged reloads the list and sets the flag, and the
    // activated signal that follows only clears it. Picking the item already shown fires only
    // activated, which finds the flag clear and reloads.
    connect(cmbFlds2, &QComboBox::currentIndexChanged, this, [this] {
        reloadedByChange_ = true;
        cmbFlds_Click();
    });
    // Choosing the item already shown reloads as well.
    connect(cmbFlds2, &QComboBox::activated, this, [this] {
        if (!reloadedByChange_)
            cmbFlds_Click();
        reloadedByChange_ = false;
    });
    connect(cmdPrep, &QPushButton::clicked, this, [this] { cmdPrep_Click(); });
    // When the form sits in an MDI sub-window, that frame is closed rather than the bare widget
    // inside it.
    connect(cmdExit, &QPushButton::clicked, this, [this] {
        if (QWidget* w = parentWidget(); w && w->inherits("QMdiSubWindow"))
            w->close();
        else
            close();
    });

    // Runs last because it lays out and fills widgets that must already exist.
    Form_Load();
}

frmPrep::~frmPrep() = default;

db::Connection* frmPrep::connection() const
{
    return listConnection_ ? listConnection_ : db::DbConn();
}

void frmPrep::Form_Load()
{
    clsList = std::make_unique<grdComm>();
    // Here 0 rows means no row limit, 2 is the column the cursor starts in after a row operation,
    // and 315 twips is the row height.
    clsList->InitGrid(grdList, 0, windowTitle(), kGridFormat, 2, kGridLeft, kGridTop, 315);
    // Rows here stand for archives: the row keys of the editable list have nothing to do.
    clsList->setCanInsertRow(false);
    // InitGrid turns all three Can flags on, so these calls must come after it.
    clsList->setCanDeleteRow(false);
    clsList->setCanAppendRow(false);
    connect(clsList.get(), &grdComm::Scroll, this, [this] { PosiChkS(); });
    connect(clsList.get(), &grdComm::Click, this, [this] { grdList_Click(); });

    platform::Interaction& ui = platform::interaction();
    // The wait indicator is painted through processEvents before the area query blocks the event
    // loop.
    ui.waitShow(QString());
    QCoreApplication::processEvents();
    LeggAree(cmbFlds2, 0, true, true, connection());
    ui.waitClose();
    // Set only after the combo is filled, so the index changes made while filling do not run
    // CariList.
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

    // The list is cut back to a single data row with blank cells. The first archive is written
    // into that row and each later archive gets a new row from AddNewRw, so three archives end in
    // data rows 1 to 3.
    clsList->InitBkmk();
    clsList->setRows(clsList->FixedRows() + 1);
    for (qint32 c = clsList->FixedCols(); c < clsList->Cols(); ++c)
        clsList->setTextMatrix(clsList->FixedRows(), c, QString());
    aArch.clear();

    std::optional<qint32> area;
    // Item 0 leaves the area empty, so no area filter is applied; any other item passes its stored
    // data as the area number.
    if (cmbFlds2->currentIndex() > 0)
        area = cmbFlds2->currentData().toInt();
    aArch = exportArchives(ui, connection(), area);
    for (qint32 n = 1; n <= nArch(); ++n) {
        const ArchExpo& a = aArch[n - 1];
        if (n > 1)
            clsList->AddNewRw();
        // Grid row n gets archive n-1 and shows n as its 1-based number.
        clsList->setTextMatrix(n, 1, QString::number(n));
        clsList->setTextMatrix(n, 2, a.Area);
        clsList->setTextMatrix(n, 3, a.Archivio);
    }
    ui.waitClose();
}

void frmPrep::PosiChkS()
{
    boxes_.place(clsList.get(), nArch());
}

void frmPrep::DispchkS(qint32 row, int i)
{
    boxes_.show(*clsList, row, i);
}

void frmPrep::chkList_Click(int i)
{
    boxes_.boxToggled(*clsList, i, nArch());
}

void frmPrep::grdList_Click()
{
    boxes_.listClicked(*clsList, nArch());
}

void frmPrep::cmdPrep_Click()
{
    WindowSelection windowSelection(this);
    // windowSelection lives only for this call and is used only when no selection was given at
    // construction.
    DocumentSelection& selection = selection_ ? *selection_ : static_cast<DocumentSelection&>(windowSelection);
    ExportRun run(aArch, selection, windowTitle());
    const ExportRun::Outcome outcome = run.run();
    lastTotals_ = run.totals();
    lastOutcome_ = outcome;
    // The list is reloaded only when the run reports Finished.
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
    // Both strips span the full width: the parameter strip is 615 twips tall at the top, and the
    // command strip is 630 twips tall at the bottom.
    picParm->setGeometry(0, 0, width(), px(615));
    picCNTR->setGeometry(0, height() - px(630), width(), px(630));
    // resizeEvent can arrive before Form_Load has created clsList. In that case only the strips
    // are placed.
    if (!clsList || !clsList->Griglia())
        return;
    const int innerWidth = tw(width());
    IgnoreFailure([&] {
        // The grid keeps its left margin on both sides, and its height reaches down to 75 twips
        // above the command strip.
        clsList->Move(clsList->Left(), clsList->Top(), float(innerWidth) - 2 * clsList->Left(),
                      float(tw(picCNTR->y())) - clsList->Top() - 75);
    });
    // Column 4 is the check box width plus 90 twips.
    IgnoreFailure([&] { clsList->setColWidth(4, float(tw(chkList[0]->width()) + 90)); });
    IgnoreFailure([&] {
        // The width left after columns 0, 1 and 4 and a 375-twip reserve is split one third to
        // area and two thirds to description. For example, 10755 - 300 - 600 - 400 - 375 = 9080
        // gives about 3027 and 6053 twips.
        const float rest = clsList->Width() - clsList->ColWidth(0) - clsList->ColWidth(1) - clsList->ColWidth(4) - 375;
        clsList->setColWidth(2, rest / 3);
        clsList->setColWidth(3, rest * 2 / 3);
    });
    IgnoreFailure([&] {
        // Esci is aligned 75 twips from the right edge, and Prepara sits 75 twips to its left.
        const int exitLeft = innerWidth - tw(cmdExit->width()) - 75;
        cmdExit->move(px(exitLeft), cmdExit->y());
        cmdPrep->move(px(exitLeft - tw(cmdPrep->width()) - 75), cmdPrep->y());
    });
    // Column widths may have just changed, so the boxes are placed again.
    PosiChkS();
}

void installPrepWindow()
{
    // Each time the job is opened, a new window is created with no connection or selection, so it
    // uses the defaults, and is shown as a child linked to the menu item.
    FrmMain::setJobOpener(FrmMain::Job::Prep, [](FrmMain& main) {
        auto* window = new frmPrep();
        ShowChildForm(window, main.mnuGestPrep);
    });
}

} // namespace exportprep
