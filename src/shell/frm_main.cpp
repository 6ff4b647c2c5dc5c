/*
 * Builds the MDI main window: the menus, an eight-panel status strip with a clock and a caps-lock
 * indicator, and the window tiling and window-list commands, and sends the "&Gestione" jobs to
 * openers installed through setJobOpener. The constructor records the window in g_main, which
 * frmMain() hands out, builds menus and status bar, then installs an application-wide event filter
 * that watches key presses; the destructor removes the filter and clears g_main. load() must run
 * before the first show: it places the window from the stored twip geometry, fills the version
 * panel and opens the connection. Closing closes the children first, is refused if any stays
 * visible, then saves the geometry and closes the database.
 */
#include "shell/frm_main.h"

#include "core/config.h"
#include "core/error_report.h"
#include "db/program_connection.h"
#include "platform/app_error.h"
#include "platform/interaction.h"
#include "platform/settings_store.h"
#include "platform/twips.h"
#include "shell/frm_conf.h"
#include "shell/par_inizio.h"
#include "shell/window_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <map>

namespace {

// Set by the constructor; the destructor clears it only while it still points at the window being
// destroyed, so a newer main window is not lost.
FrmMain* g_main = nullptr;
// A function-local static, so the map exists whenever setJobOpener is first called, even before
// any main window is built. A job with no entry, or with an empty opener, makes openJob show
// "Funzione non disponibile" instead.
std::map<FrmMain::Job, FrmMain::JobOpener>& openers()
{
    static std::map<FrmMain::Job, FrmMain::JobOpener> m;
    return m;
}

// Stored geometry and design sizes are in twips, widgets are placed in pixels; these two convert
// between them.
constexpr auto& px = platform::twipsToPixels;
constexpr auto& tw = platform::pixelsToTwips;

// The settings section that holds the main window's bounds, read by storedGeometry and written by
// closeEvent.
const QString kSection = QStringLiteral("Settings");

} // namespace

FrmMain* frmMain() { return g_main; }

// Draws the same blue rounded square with a bold white "K" at 16, 32 and 48 pixels, so the icon
// can pick the size it is shown at; the corner radius is a sixth of the side and the letter three
// quarters of it, e.g. a 12-pixel letter and radius about 2.7 on the 16-pixel image.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        // A transparent start keeps the corners outside the rounded square see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 40, 220));
        // The half-pixel inset keeps the antialiased border inside the pixmap instead of cutting
        // it at the edges.
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(size * 3 / 4);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
        // Painting is ended before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// A later call for the same job replaces the opener installed before.
void FrmMain::setJobOpener(Job job, JobOpener opener) { openers()[job] = std::move(opener); }

FrmMain::FrmMain(QWidget* parent) : QMainWindow(parent)
{
    g_main = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Put KORVALIS / Utility Esportazione FIle KORVALIS"));
    setAttribute(Qt::WA_QuitOnClose, true);
    // The drawn icon is installed once per application; the property marks that it is the drawn
    // one, so an icon set elsewhere without that mark is replaced.
    if (QApplication::windowIcon().isNull() || !qApp->property("putk_icon").toBool()) {
        QApplication::setWindowIcon(programIcon()); // also the child windows' icon
        qApp->setProperty("putk_icon", true);
    }
    setWindowIcon(QApplication::windowIcon());

    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setBackground(QApplication::palette().brush(QPalette::Dark)); // application workspace
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);

    buildMenus();
    buildStatusBar();
    SetWindowServicesHost(mdiArea, mnuFileExit);
    // The filter sees key presses aimed at any widget of the application, so the caps-lock panel
    // follows typing in the child windows too.
    qApp->installEventFilter(this);
}

FrmMain::~FrmMain()
{
    qApp->removeEventFilter(this);
    if (g_main == this)
        g_main = nullptr;
}

void FrmMain::buildMenus()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("&Imposta"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileConf = mnuFile->addAction(QStringLiteral("&Configurazione"));
    mnuFileConf->setObjectName(QStringLiteral("mnuFileConf"));
    mnuFile->addSeparator();
    mnuFileExit = mnuFile->addAction(QStringLiteral("&Esci"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    connect(mnuFileConf, &QAction::triggered, this, &FrmMain::mnuFileConf_Click);
    // close() goes through closeEvent, which runs the ordered shutdown below.
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);

    mnuGest = menuBar()->addMenu(QStringLiteral("&Gestione"));
    mnuGest->setObjectName(QStringLiteral("mnuGest"));
    mnuGestPrep = mnuGest->addAction(QStringLiteral("&Prepara File"));
    mnuGestPrep->setObjectName(QStringLiteral("mnuGestPrep"));
    mnuGestTras = mnuGest->addAction(QStringLiteral("&Trasferisci File"));
    mnuGestTras->setObjectName(QStringLiteral("mnuGestTras"));
    mnuGest->addSeparator();
    mnuGestCopy = mnuGest->addAction(QStringLiteral("&Duplicazione Aree"));
    mnuGestCopy->setObjectName(QStringLiteral("mnuGestCopy"));
    // Each job goes through openJob, which checks that an opener is installed and that the
    // database is open before calling it.
    connect(mnuGestPrep, &QAction::triggered, this, [this] { openJob(Job::Prep); });
    connect(mnuGestTras, &QAction::triggered, this, [this] { openJob(Job::Tras); });
    connect(mnuGestCopy, &QAction::triggered, this, [this] { openJob(Job::Copy); });

    mnuWindow = menuBar()->addMenu(QStringLiteral("&Finestra"));
    mnuWindow->setObjectName(QStringLiteral("mnuWindow"));
    mnuWindowCascade = mnuWindow->addAction(QStringLiteral("&Sovrapponi"));
    mnuWindowCascade->setObjectName(QStringLiteral("mnuWindowCascade"));
    mnuWindowTileHorizontal = mnuWindow->addAction(QStringLiteral("Affianca &Orizzontalmente"));
    mnuWindowTileHorizontal->setObjectName(QStringLiteral("mnuWindowTileHorizontal"));
    mnuWindowTileVertical = mnuWindow->addAction(QStringLiteral("Affianca &Verticalmente"));
    mnuWindowTileVertical->setObjectName(QStringLiteral("mnuWindowTileVertical"));
    mnuWindowArrangeIcons = mnuWindow->addAction(QStringLiteral("&Disponi Icone"));
    mnuWindowArrangeIcons->setObjectName(QStringLiteral("mnuWindowArrangeIcons"));
    connect(mnuWindowCascade, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
    connect(mnuWindowTileHorizontal, &QAction::triggered, this, &FrmMain::mnuWindowTileHorizontal_Click);
    connect(mnuWindowTileVertical, &QAction::triggered, this, &FrmMain::mnuWindowTileVertical_Click);
    connect(mnuWindowArrangeIcons, &QAction::triggered, this, &FrmMain::mnuWindowArrangeIcons_Click);
    // The numbered list of child windows is rebuilt each time the menu is about to open, so it
    // always matches the windows present.
    connect(mnuWindow, &QMenu::aboutToShow, this, &FrmMain::fillWindowList);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&?"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpAbout = mnuHelp->addAction(QStringLiteral("&Informazioni..."));
    mnuHelpAbout->setObjectName(QStringLiteral("mnuHelpAbout"));
    connect(mnuHelpAbout, &QAction::triggered, this, [this] {
        platform::interaction().message(
            QStringLiteral("put_KORVALIS %1\r\n\r\n"
                           "Prepara, trasferisce via FTP e duplica gli archivi di documenti di KORVALIS.\r\n\r\n"
                           "Configurazione: %2\r\n"
                           "Registro dei trasferimenti: ~/.local/state/put_KORVALIS/trasferimenti.log\r\n"
                           "Manuale: man put_KORVALIS, man put_KORVALIS-cli")
                .arg(ProgramVersionText(), configFilePath()),
            platform::MsgButtons::Ok, platform::MsgIcon::Information, QStringLiteral("Informazioni su put_KORVALIS"));
    });
}

namespace {

// The eight panels side by side from the left edge, each at its own width, the last one taking
// what is left; panels that do not fit a narrow window are cut at its right edge (as the classic
// status bar does) rather than squeezed over each other.
class PanelStrip : public QWidget {
public:
    // The Ignored horizontal policy lets the status bar grow narrower than the panels' total
    // width, so the panels are cut at the edge instead of forcing the main window wider.
    explicit PanelStrip(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }
    QList<QLabel*> panels;
    QList<int> widths; // -1: the rest

    // The strip is as tall as its tallest panel; it asks for no width, since its width comes from
    // the status bar.
    QSize sizeHint() const override
    {
        int h = 0;
        for (QLabel* p : panels)
            h = std::max(h, p->sizeHint().height());
        return QSize(0, h);
    }
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        int x = 0;
        for (int i = 0; i < panels.size(); ++i) {
            // Panels follow each other with a 2-pixel gap; a fixed panel keeps its width even past
            // the right edge, and the -1 panel takes what remains, never less than 0. E.g. widths
            // 100 and -1 in a 300-pixel strip: the first panel spans 0 to 100, the second starts
            // at 102 and is 198 wide.
            const int w = widths[i] < 0 ? std::max(0, width() - x) : widths[i];
            panels[i]->setGeometry(x, 0, w, height());
            x += w + 2;
        }
    }
};

} // namespace

// Fills the status bar with the panel strip, sizes each panel to its sample text, and starts the
// clock that updates the date and time panels.
void FrmMain::buildStatusBar()
{
    StatusBar = statusBar();
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(true);
    auto* strip = new PanelStrip(StatusBar);
    strip->setObjectName(QStringLiteral("StatusPanels"));
    const struct {
        const char* text;
        const char* tip;
        const char* sample; // widest expected content, for the panel's width
    } design[8] = {
        {"BLOC MAIUSC", "", "BLOC MAIUSC"},
        {"INS", "", "INS"},
        {"", "Versione del programma", "Ver.: 88.88.88"},
        {"Data Sistema:", "Data Sistema:", "Data Sistema:"},
        {"", "", "88/88/8888"},
        {"", "", "88:88"},
        {"Data Lavoro:", "Data Lavoro:", "Data Lavoro:"},
        {"", "", nullptr},
    };
    // The same label goes into Panels and into the strip's lists at the same index, so Panels[i]
    // is the panel the strip places i-th.
    for (int i = 0; i < 8; ++i) {
        auto* panel = new QLabel(QString::fromUtf8(design[i].text), strip);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setToolTip(QString::fromUtf8(design[i].tip));
        panel->setAlignment(Qt::AlignCenter);
        panel->setMargin(1);
        Panels[i] = panel;
        strip->panels.append(panel);
        // The width is the sample's text width plus 14 pixels for frame and margin; the entry
        // without a sample (the last) gets -1 and takes the rest of the strip.
        strip->widths.append(
            design[i].sample ? panel->fontMetrics().horizontalAdvance(QString::fromUtf8(design[i].sample)) + 14 : -1);
    }
    // The last panel spans the rest of the bar, so its text starts at the left instead of floating
    // in the middle.
    Panels[7]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusBar->addWidget(strip, 1);
    // The caps-lock panel starts as off until a key press shows otherwise.
    setCapsLock(false);
    clock_ = new QTimer(this);
    connect(clock_, &QTimer::timeout, this, &FrmMain::updateClock);
    // A one-second tick keeps the minute display at most a second late; the direct call below
    // fills date and time at once instead of leaving them empty for the first second.
    clock_->start(1000);
    updateClock();
}

void FrmMain::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    Panels[4]->setText(now.date().toString(QStringLiteral("dd/MM/yyyy")));
    Panels[5]->setText(now.time().toString(QStringLiteral("HH:mm")));
}

void FrmMain::setCapsLock(bool on)
{
    // The enabled look shows the state to the user; the property keeps it so that a Caps Lock key
    // press can toggle it.
    Panels[0]->setEnabled(on);
    Panels[0]->setProperty("capsLock", on);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The caps-lock indicator follows what the keyboard types: a letter whose case differs from
    // what Shift alone would give means caps lock is on.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The Caps Lock key carries no text to compare, so it only flips the stored state.
        if (key->key() == Qt::Key_CapsLock) {
            setCapsLock(!Panels[0]->property("capsLock").toBool());
        } else if (key->text().size() == 1 && key->text().at(0).isLetter() &&
                   key->text().at(0).toUpper() != key->text().at(0).toLower()) {
            const bool upper = key->text().at(0).isUpper();
            const bool shift = key->modifiers() & Qt::ShiftModifier;
            // Caps lock counts as on when the letter's case disagrees with Shift: "A" without
            // Shift gives true and false, so on; "a" with Shift gives false and true, so on; "A"
            // with Shift gives off.
            setCapsLock(upper != shift);
        }
    }
    // The filter only watches: each event is passed on, never consumed.
    return QMainWindow::eventFilter(watched, event);
}

QRect FrmMain::storedGeometry() { return ReadFormGeometry(kSection, QRect(1000, 1000, 6500, 6500)); }

void FrmMain::load()
{
    // 2. Geometry from section "Settings".
    const QRect g = storedGeometry();
    // Stored twips become pixels; width and height are held at 1 pixel or more, so a stored zero
    // size never gives an empty window.
    SetOuterGeometry(this, QRect(px(g.x()), px(g.y()), std::max(1, px(g.width())), std::max(1, px(g.height()))));
    // 3. The version panel.
    Panels[2]->setText(ProgramVersionText());
    // 4. Configuration and connection.
    OpenConn(mnuFileConf);
}

// Measured on the viewport, so the MDI area's scroll bars and frame are not counted.
int FrmMain::ScaleWidth() const { return tw(mdiArea->viewport()->width()); }
int FrmMain::ScaleHeight() const { return tw(mdiArea->viewport()->height()); }

void FrmMain::mnuFileConf_Click()
{
    // Only when RunConfDialog returns true is the database closed and opened again, so the new
    // configuration takes effect; unload runs either way.
    FrmConf window(mnuFileConf, this);
    window.load();
    if (RunConfDialog(window)) {
        ClosBase();
        OpenConn(mnuFileConf);
    }
    window.unload();
}

void FrmMain::openJob(Job job)
{
    const auto it = openers().find(job);
    if (it == openers().end() || !it->second) {
        platform::interaction().message(QStringLiteral("Funzione non disponibile in questa versione."),
                                        platform::MsgButtons::Ok, platform::MsgIcon::Information, windowTitle());
        return;
    }
    // The database jobs need the connection: after a failed open it is tried again (the password
    // may have been set meanwhile), and a second failure says why instead of a closed-connection
    // error inside the window.
    if (job != Job::Tras && db::DbConn() && !db::DbConn()->isOpen()) {
        try {
            db::openDbConn(CfgParams().PathDatabase, DbPassword());
        } catch (const platform::AppError& e) {
            platform::interaction().message(
                QStringLiteral("Il database KORVALIS non è aperto: la finestra non può essere usata.\r\n\r\n") +
                    db::openFailurePlainText(e, CfgParams().PathDatabase),
                platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
            return;
        }
    }
    // The opener receives the main window, e.g. to show its new window as a child of mdiArea.
    it->second(*this);
}

namespace {

// Shares the client area among the visible, not minimized child windows: in horizontal bands
// (one above the other) or vertical ones (side by side).
void tileChildren(QMdiArea* mdiArea, Qt::Orientation bands)
{
    // Only visible, non-minimized children share the space; minimized ones stay where they are.
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible() && !sub->isMinimized())
            list.append(sub);
    const QSize area = mdiArea->viewport()->size();
    // With no window to tile n is 0 and the loop does not run, so there is no division by zero.
    const int n = int(list.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = list.at(i);
        // A maximized child is restored to normal before it is given its band.
        if (sub->isMaximized())
            sub->showNormal();
        if (bands == Qt::Horizontal) {
            // Each band's edges come from i/n and (i+1)/n of the size, so rounding never leaves a
            // gap: a height of 100 shared by 3 gives tops 0, 33, 66 and heights 33, 33, 34.
            const int top = area.height() * i / n;
            sub->setGeometry(0, top, area.width(), area.height() * (i + 1) / n - top);
        } else {
            const int left = area.width() * i / n;
            sub->setGeometry(left, 0, area.width() * (i + 1) / n - left, area.height());
        }
    }
}

} // namespace

void FrmMain::mnuWindowTileHorizontal_Click() { tileChildren(mdiArea, Qt::Horizontal); }

void FrmMain::mnuWindowTileVertical_Click() { tileChildren(mdiArea, Qt::Vertical); }

void FrmMain::mnuWindowArrangeIcons_Click()
{
    // The minimized child windows in a row along the bottom edge, wrapping upwards.
    const QSize area = mdiArea->viewport()->size();
    int x = 0;
    int y = area.height();
    int rowHeight = 0;
    // Minimized windows are placed left to right in creation order, starting at the bottom edge;
    // when the next one would pass the right edge a new row starts above, raised by the tallest
    // window of the row just filled. E.g. a 300-pixel area and 160-pixel icons: the first goes to
    // x 0, the second would end at 320, so it starts a new row at x 0.
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized())
            continue;
        const QSize s = sub->size();
        // The x > 0 test lets a window wider than the area still take a row of its own instead of
        // opening rows forever.
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, s.height());
        // The window's bottom edge is placed on the current row's base line y.
        sub->move(x, y - s.height());
        x += s.width();
    }
}

void FrmMain::fillWindowList()
{
    // The entries added the last time the menu opened are taken out first, so the list never grows
    // duplicates.
    for (QAction* a : windowListActions_) {
        mnuWindow->removeAction(a);
        a->deleteLater();
    }
    windowListActions_.clear();
    const QList<QMdiSubWindow*> subs = mdiArea->subWindowList(QMdiArea::CreationOrder);
    // With no child windows neither a separator nor entries are added.
    if (subs.isEmpty())
        return;
    windowListActions_.append(mnuWindow->addSeparator());
    int n = 0;
    for (QMdiSubWindow* sub : subs) {
        ++n;
        const QString title =
            sub->windowTitle().isEmpty() && sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
        // Entries 1 to 9 get their digit as accelerator; from 10 on the number is plain, since an
        // accelerator is a single character.
        QAction* a = mnuWindow->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title)
                                                 : QStringLiteral("%1 %2").arg(n).arg(title));
        a->setCheckable(true);
        a->setChecked(sub == mdiArea->activeSubWindow());
        // The guarded pointer turns into null when the window is destroyed, so picking an entry of
        // a window closed meanwhile does nothing.
        QPointer<QMdiSubWindow> target(sub);
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            mdiArea->setActiveSubWindow(target);
        });
        windowListActions_.append(a);
    }
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    // The child windows close first, each saving its own geometry.
    mdiArea->closeAllSubWindows();
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
        // A child still visible after closeAllSubWindows refused to close; the main window then
        // stays open and nothing is saved.
        if (sub->isVisible()) { // a child refused to close
            event->ignore();
            return;
        }
    }
    // Runs the pending deferred deletions now, so the children closed above are destroyed before
    // ClosBase closes the database.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A minimized window's bounds are not saved, so the last stored ones stay for the next start.
    if (!isMinimized()) {
        const QRect g = OuterGeometry(this);
        // Saved in twips, the unit load() reads back through storedGeometry.
        SaveFormGeometry(kSection, QRect(tw(g.x()), tw(g.y()), tw(g.width()), tw(g.height())));
    }
    ClosBase();
    event->accept();
}
