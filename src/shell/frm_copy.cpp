#include "shell/frm_copy.h"

#include "core/error_report.h"
#include "db/connection.h"
#include "db/program_connection.h"
#include "db/queries.h"
#include "grid/grd_comm.h"
#include "platform/interaction.h"
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/txt_frmt.h"
#include "shell/archive_list_window.h"
#include "shell/area_combos.h"
#include "shell/pickers.h"
#include "shell/window_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace duplicate {

namespace {

// Short name for the conversion of the design sizes below, which are in twips.
constexpr auto& px = platform::twipsToPixels;

// Design places, in twips.
constexpr int kGridLeft = 0;
constexpr int kGridTop = 2040;
constexpr int kParmHeight = 2055;

const QString kModule = QStringLiteral("frmCopy");

QLabel* makeLabel(const QString& text, QWidget* parent, const QString& name, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setGeometry(px(left), px(top), px(width), px(255));
    return label;
}

My_txtFrmt::TxtFrmt* makeText(QWidget* parent, const QString& name, int left, int top, int width)
{
    auto* box = new My_txtFrmt::TxtFrmt(parent);
    box->SetName(name);
    box->Move(left, top, width, 315);
    return box;
}

QComboBox* makeCombo(QWidget* parent, const QString& name, int left, int top, int width)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(px(left), px(top), px(width), combo->sizeHint().height());
    return combo;
}

} // namespace

const QString frmCopy::kRunDoneNote = QStringLiteral("Per duplicare un'altra area chiudere e riaprire la finestra.");

QString frmCopy::runDoneText(DuplicationRun::Outcome outcome, const DuplicationRun& run, const ArchCopyList& aArch,
                             const QString& areaName)
{
    if (outcome != DuplicationRun::Outcome::Finished)
        return QStringLiteral("Duplicazione eseguita. ") + kRunDoneNote;
    // What was made, where, and how many of the ticked archives: the box says only "terminata".
    const auto ticked = std::count_if(aArch.cbegin(), aArch.cend(), [](const ArchCopy& a) { return a.bSelez; });
    const DuplicationTotals& t = run.totals();
    QString text = QStringLiteral("Area \"%1\" creata in %2; archivi copiati: %3 su %4")
                       .arg(areaName.trimmed(), QDir::toNativeSeparators(run.PathArea()))
                       .arg(t.copied)
                       .arg(ticked);
    if (t.skipped > 0)
        text += QStringLiteral(", saltati: %1").arg(t.skipped);
    return text + QStringLiteral(". ") + kRunDoneNote;
}

const QString frmCopy::kGridFormat = QStringLiteral("     |     |  N.  |<Descrizione| ");

frmCopy::frmCopy(QWidget* parent, db::Connection* listConnection) : QWidget(parent), listConnection_(listConnection)
{
    setObjectName(QStringLiteral("frmCopy"));
    setWindowTitle(QStringLiteral("Duplicazione AREE"));
    // The fields, a few rows of the list and the buttons must show: never smaller.
    setMinimumSize(px(1800 + 6855 + 120), px(kParmHeight + 1300 + 630));
    resize(px(10755), px(6720));
    SetFormTag(this, QStringLiteral("0"));

    picParm = new QWidget(this);
    picParm->setObjectName(QStringLiteral("picParm"));
    lblLabels2 = makeLabel(QStringLiteral("AREA Origine:"), picParm, QStringLiteral("lblLabels2"), 480, 240, 1215);
    cmbFlds2 = makeCombo(picParm, QStringLiteral("cmbFlds2"), 1800, 120, 6855);
    lblLabels3 = makeLabel(QStringLiteral("AREA Nuova:"), picParm, QStringLiteral("lblLabels3"), 480, 600, 1215);
    txtFlds0 = makeText(picParm, QStringLiteral("txtFlds0"), 1800, 480, 6855);
    lblLabels4 = makeLabel(QStringLiteral("PARENT:"), picParm, QStringLiteral("lblLabels4"), 840, 960, 855);
    cmbFlds3 = makeCombo(picParm, QStringLiteral("cmbFlds3"), 1800, 840, 6855);
    lblLabels5 = makeLabel(QStringLiteral("Percorso PARENT:"), picParm, QStringLiteral("lblLabels5"), 120, 1320, 1575);
    cmdExplore = new QToolButton(picParm);
    cmdExplore->setObjectName(QStringLiteral("cmdExplore"));
    cmdExplore->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    cmdExplore->setGeometry(px(1800), px(1200), px(315), px(315));
    txtFlds1 = makeText(picParm, QStringLiteral("txtFlds1"), 2160, 1200, 6495);
    lblLabels0 =
        makeLabel(QStringLiteral("Cod. Fiscale Ditta:"), picParm, QStringLiteral("lblLabels0"), 120, 1680, 1575);
    cmbFlds0 = makeCombo(picParm, QStringLiteral("cmbFlds0"), 1800, 1560, 2415);
    cmbFlds0->setEditable(true);
    cmbFlds0->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what gets stored: no completion behind the user's back.
    cmbFlds0->setCompleter(nullptr);
    cmbFlds0->setEditText(QStringLiteral(" "));
    txtFlds2 = makeText(picParm, QStringLiteral("txtFlds2"), 4200, 1560, 3015);
    txtFlds2->SetLocked(true);
    lblLabels1 = makeLabel(QStringLiteral("Anno:"), picParm, QStringLiteral("lblLabels1"), 7200, 1680, 615);
    txtFlds3 = makeText(picParm, QStringLiteral("txtFlds3"), 7920, 1560, 735);
    txtFlds3->SetInputMask(QStringLiteral("I"));
    txtFlds3->SetMaxLength(4);

    grdList = new platform::FlexGrid(this);
    grdList->setObjectName(QStringLiteral("grdList"));
    grdList->setGeometry(px(kGridLeft), px(kGridTop), px(4455), px(2895));

    txtList0 = makeText(this, QStringLiteral("txtList0"), 1200, 2880, 1335);
    txtList0->SetInputMask(QStringLiteral("A"));
    txtList0->SetMaxLength(100);
    txtList0->hide();

    picCNTR = makeRunStrip(this, QStringLiteral("&Duplica"), QStringLiteral("cmdCopy"), cmdCopy, cmdExit);
    cmdUndo = new QPushButton(QStringLiteral("&Annulla duplicazione"), picCNTR);
    cmdUndo->setObjectName(QStringLiteral("cmdUndo"));
    cmdUndo->setGeometry(px(840), px(120), px(1695), px(375));
    cmdUndo->setToolTip(QStringLiteral("Annulla la duplicazione dell'AREA appena creata o, se non ne è stata creata "
                                       "una, dell'AREA Origine scelta"));
    // Tab goes through the buttons as they stand, left to right.
    QWidget::setTabOrder(cmdUndo, cmdCopy);
    QWidget::setTabOrder(cmdCopy, cmdExit);
    // After a run "&Duplica" stays off; this line, left of the buttons, says what to do instead.
    lblDone = new QLabel(picCNTR);
    lblDone->setObjectName(QStringLiteral("lblDone"));
    lblDone->setWordWrap(true);
    lblDone->hide();

    boxes_.add(0);

    // Origin area: choosing it reloads the list.
    connectAreaReload(this, cmbFlds2, reloadedByChange_, [this] { cmbFlds_Click(2); });
    connect(cmbFlds0, &QComboBox::currentIndexChanged, this, [this] { cmbFlds_Click(0); });
    connect(cmbFlds0, &QComboBox::editTextChanged, this, [this] { cmbFlds_Click(0); });

    connect(txtList0, &My_txtFrmt::TxtFrmt::KeyPress, this, [](int& KeyAscii) {
        // Enter ends the edit (KeyDown); it must not reach the text.
        if (KeyAscii == 13)
            KeyAscii = 0;
    });
    connect(txtList0, &My_txtFrmt::TxtFrmt::KeyDown, this,
            [this](int& KeyCode, int Shift) { txtList_KeyDown(KeyCode, Shift); });
    connect(txtList0, &My_txtFrmt::TxtFrmt::LostFocus, this, [this] { AggiList(); });

    connect(cmdExplore, &QToolButton::clicked, this, [this] { cmdExplore_Click(); });
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(cmdUndo, &QPushButton::clicked, this, [this] { cmdUndo_Click(); });

    Form_Load();
}

frmCopy::~frmCopy()
{
    // The editor may lose the focus while the window goes: nothing is left to write back.
    txtList0->disconnect(this);
    if (clsList)
        clsList->disconnect(this);
}

db::Connection* frmCopy::connection() const { return listConnection_ ? listConnection_ : db::DbConn(); }

void frmCopy::Form_Load()
{
    // Row r stands for archive r: inserting, deleting or appending rows would hand the names
    // of column 3 to the wrong archives.
    clsList = makeArchiveList(grdList, windowTitle(), kGridFormat, kGridLeft, kGridTop);
    connect(clsList.get(), &grdComm::Click, this, [this] { grdList_Click(); });
    // Space ticks or unticks the current row, as a click on its box.
    connect(clsList.get(), &grdComm::KeyPress, this, [this](short& key) {
        if (key == 32) {
            boxes_.spacePressed(*clsList, nArch());
            key = 0;
        }
    });
    connect(clsList.get(), &grdComm::DblClick, this, [this] { EditList(32); });
    connect(clsList.get(), &grdComm::KeyPress, this, [this](short& KeyAscii) { EditList(KeyAscii); });
    connect(clsList.get(), &grdComm::LeaveCell, this, [this] { AggiList(); });
    connect(clsList.get(), &grdComm::Scroll, this, [this] {
        AggiList();
        PosiChkS();
    });

    txtFlds3->SetText(QString::number(QDate::currentDate().year()).rightJustified(4, QLatin1Char('0')));

    db::Connection* conn = connection();
    LeggAree(cmbFlds2, 0, true, false, conn);
    LeggAree(cmbFlds3, 0, true, false, conn);
    QString names;
    LeggCFis(cmbFlds0, false, names, conn);
    // "a;b;" -> a, b: the piece after the last ";" is not a name.
    NomiCFis = names.split(QLatin1Char(';'));
    NomiCFis.removeLast();

    reloadedByChange_ = false;
    loaded_ = true;
    layOut();
    PosiChkS();
}

void frmCopy::cmbFlds_Click(int index)
{
    if (!loaded_ || refilling_)
        return;
    if (index == 0) {
        AggiDenm();
    } else if (index == 2) {
        CariList();
        PosiChkS();
    }
}

void frmCopy::AggiDenm()
{
    // A typed code stands for the entry only when it reads exactly so.
    int i = cmbFlds0->currentIndex();
    if (i >= 0 && cmbFlds0->itemText(i) != cmbFlds0->currentText())
        i = cmbFlds0->findText(cmbFlds0->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    txtFlds2->SetText(i >= 0 && i < NomiCFis.size() ? NomiCFis.at(i) : QString());
}

void frmCopy::CariList()
{
    clearArchiveList(*clsList);
    aArch.clear();

    if (cmbFlds2->currentIndex() < 0)
        return;
    aArch = areaArchives(core::programPolicy(), connection(), cmbFlds2->currentData().toInt());
    for (qint32 n = 1; n <= nArch(); ++n) {
        if (n > 1)
            clsList->AddNewRw();
        clsList->setTextMatrix(n, 2, QString::number(n));
        clsList->setTextMatrix(n, kNameCol, aArch[n - 1].Archivio);
    }
}

void frmCopy::PosiChkS() { boxes_.place(clsList.get(), nArch()); }

void frmCopy::DispchkS(qint32 row, int i) { boxes_.show(*clsList, row, i); }

void frmCopy::chkList_Click(int i) { boxes_.boxToggled(*clsList, i, nArch()); }

void frmCopy::grdList_Click() { boxes_.listClicked(*clsList, nArch()); }

void frmCopy::EditList(short KeyAscii)
{
    RunStep(kModule, QStringLiteral("EditList"), QString(), [&] {
        short key = KeyAscii;
        clsList->GridEdit(txtList0, key, nullptr);
    });
}

void frmCopy::AggiList()
{
    if (!clsList)
        return;
    const QString routine = QStringLiteral("AggiList");
    RunStep(kModule, routine, QString(), [&] { clsList->AggiGrid(txtList0); });
    // The run names the copies after column 3 of their rows.
    for (qint32 r = 1; r <= nArch(); ++r)
        RunStep(kModule, routine, QString(), [&] { aArch[r - 1].Archivio = clsList->TextMatrix(r, kNameCol); });
}

void frmCopy::txtList_KeyDown(int& KeyCode, int Shift)
{
    const short code = short(KeyCode);
    RunStep(kModule, QStringLiteral("txtList_KeyDown"), QString(),
            [&] { clsList->TextEdit(txtList0, code, short(Shift)); });
}

void frmCopy::cmdExplore_Click()
{
    // A cancelled dialog gives an empty text, which empties the box.
    txtFlds1->SetText(ScelCart(this, windowTitle()));
}

DuplicationInputs frmCopy::inputs() const
{
    DuplicationInputs in;
    in.newAreaName = txtFlds0->Text();
    in.parentPath = txtFlds1->Text();
    if (cmbFlds3->currentIndex() >= 0)
        in.parentArea = cmbFlds3->currentData().toInt();
    in.fiscalCode = cmbFlds0->currentText();
    in.year = txtFlds3->Text();
    return in;
}

void frmCopy::cmdCopy_Click()
{
    // An edit still open belongs to the names the run uses.
    AggiList();
    cmdCopy->setEnabled(false);
    const DuplicationInputs given = inputs();
    DuplicationRun run(db::programRunContext(), aArch, given, windowTitle());
    const DuplicationRun::Outcome outcome = run.run();
    lastTotals_ = run.totals();
    lastArchives_ = aArch;
    lastOutcome_ = outcome;
    cmdCopy->setEnabled(DuplicationRun::buttonEnabledAfter(outcome));
    if (!cmdCopy->isEnabled()) {
        const QString done = runDoneText(outcome, run, aArch, given.newAreaName);
        lblDone->setText(done);
        cmdCopy->setToolTip(done);
        lblDone->show();
        layOut();
    }
    if (outcome == DuplicationRun::Outcome::Finished) {
        madeArea_ = lastTotals_.newAreaId;
        reloadAreas(); // the new area joins both combos
    }
    PosiChkS();
}

void frmCopy::reloadAreas()
{
    // Each combo keeps its choice; the list is reloaded once, here, not on the origin combo's
    // reselection.
    refilling_ = true;
    db::Connection* conn = connection();
    LeggAree(cmbFlds2, 0, true, false, conn);
    LeggAree(cmbFlds3, 0, true, false, conn);
    refilling_ = false;
    reloadedByChange_ = false;
    CariList();
}

void frmCopy::cmdUndo_Click()
{
    // The area this window made last, while it is there; else the one chosen as origin.
    QString area;
    std::optional<qint32> areaId;
    if (madeArea_) {
        area = inputs().newAreaName;
        areaId = madeArea_;
    } else if (cmbFlds2->currentIndex() >= 0) {
        area = cmbFlds2->currentText();
        areaId = cmbFlds2->currentData().toInt();
    }
    cmdUndo->setEnabled(false);
    UndoDuplicationRun run(db::programRunContext(), area, true, QStringLiteral("Annulla duplicazione"));
    if (areaId)
        run.setAreaId(*areaId);
    const UndoDuplicationRun::Outcome outcome = run.run();
    lastUndoOutcome_ = outcome;
    cmdUndo->setEnabled(true);
    if (outcome == UndoDuplicationRun::Outcome::Undone) {
        madeArea_.reset();
        // The strip no longer says the area was made; it says what happened to it.
        QString done = msgUndoFinished(area);
        if (!cmdCopy->isEnabled())
            done += QStringLiteral(" Per duplicare di nuovo chiudere e riaprire la finestra.");
        lblDone->setText(done);
        cmdCopy->setToolTip(done);
        lblDone->show();
        layOut();
        reloadAreas(); // the area leaves both combos
        PosiChkS();
    }
}

void frmCopy::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void frmCopy::layOut()
{
    const ArchiveWindowParts parts{picParm, kParmHeight, picCNTR, clsList.get(), chkList[0], cmdCopy, cmdExit};
    // The name takes what the other columns leave.
    if (layOutArchiveWindow(this, parts, [](grdComm& list) {
            list.setColWidth(kNameCol, list.Width() - list.ColWidth(0) - list.ColWidth(1) - list.ColWidth(2) -
                                           list.ColWidth(4) - 375);
        }))
        PosiChkS();
    if (!lblDone || !cmdUndo)
        return;
    cmdUndo->move(std::max(0, cmdCopy->x() - cmdUndo->width() - px(75)), cmdCopy->y());
    const int left = px(120);
    lblDone->setGeometry(left, 0, std::max(0, cmdUndo->x() - px(120) - left), picCNTR->height());
}

} // namespace duplicate
