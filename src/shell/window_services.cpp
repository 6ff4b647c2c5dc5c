/*
 * Keeps each window's bounds in the settings store in twips and counts the windows opened, which
 * decides when the exit item and each window's menu item are enabled. OpenForm reads the window's
 * section, turns it into pixels and places a top-level window through SetOuterGeometry, where
 * FrameFixer corrects the size once the frame is known; a window inside an MDI sub-window gets
 * fitted to the area instead. ClosForm takes a CloseSnapshot, saves the bounds only for a window
 * in normal state and lowers the count. ShowChildForm ties both together: ChildCloser refreshes
 * the snapshot on each Close event, and the sub-window's destroyed signal runs the close
 * bookkeeping with it. The MDI area and exit item are process-wide, registered through
 * SetWindowServicesHost.
 */
#include "shell/window_services.h"

#include "core/error_report.h"
#include "platform/settings_store.h"
#include "platform/twips.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <memory>

namespace {

// Windows opened and not yet closed; the exit item is enabled again only when this falls back to
// zero.
short g_contForm = 0;
// Guarded pointers: they read null once the registered area or item is destroyed, and every use
// checks them first.
QPointer<QMdiArea> g_area;
QPointer<QAction> g_exit;

// Indexed in QRect order (x, y, width, height) by both ReadFormGeometry and SaveFormGeometry.
const char* const kKeys[4] = {"MainLeft", "MainTop", "MainWidth", "MainHeight"};

constexpr auto& toPixels = platform::twipsToPixels;
constexpr auto& toTwips = platform::pixelsToTwips;

// The outer window of a form: its MDI sub-window when it is a child window, else itself.
QWidget* outerOf(QWidget* window)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window))
        return sub;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        return sub;
    return window;
}

// Tries an integer first, then a decimal rounded to the nearest integer: " 1234.6 " gives 1235.
// Text that is neither, or a decimal outside the int range, gives the fallback.
int numberOr(const QString& text, int fallback)
{
    bool ok = false;
    const QString t = text.trimmed();
    const int i = t.toInt(&ok);
    if (ok)
        return i;
    const double d = t.toDouble(&ok);
    if (ok && d > -2147483648.0 && d < 2147483647.0)
        return int(qRound(d));
    return fallback;
}

// Corrects a top-level window's size once its window-manager frame is known, so the stored
// outer size is what the user sees.
class FrameFixer : public QObject {
public:
    // Parented to the window so it never outlives it; it watches the window's own events until it
    // has acted once.
    FrameFixer(QWidget* w, QSize outer) : QObject(w), outer_(outer) { w->installEventFilter(this); }

    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (done_)
            return false;
        switch (ev->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate: {
            auto* w = static_cast<QWidget*>(obj);
            // Events of a hidden window do not count towards the limit below.
            if (!w->isVisible())
                return false;
            const QRect f = w->frameGeometry();
            const QRect g = w->geometry();
            // Frame and client sizes differ only once the window manager has added decorations.
            // The client is then shrunk so the outer size equals the requested one: outer 500x400
            // with a frame adding 10x30 gives resize(490, 370).
            if (f.size() != g.size()) {
                done_ = true;
                w->removeEventFilter(this);
                // A maximized, minimized or full-screen window keeps the size the window manager
                // gave it.
                if (!(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
                    w->resize(std::max(1, outer_.width() - (f.width() - g.width())),
                              std::max(1, outer_.height() - (f.height() - g.height())));
                deleteLater();
            } else if (++events_ > 12) {
                done_ = true;
                w->removeEventFilter(this);
                deleteLater();
            }
            break;
        }
        default: break;
        }
        return false;
    }

private:
    QSize outer_;
    bool done_ = false;
    int events_ = 0;
};

// Stored bounds are not trusted blindly: the window is at least as large as the size that shows
// every control (its minimum size, frame included), and lies on the screen it is meant for.
QRect fitOuterBounds(const QWidget* window, QRect outer, QSize frame)
{
    // minimumSize() is a client size, so the frame is added to compare it with outer bounds.
    const QSize least = window->minimumSize() + frame;
    outer.setSize(outer.size().expandedTo(least));
    // The screen is chosen by the centre of the bounds, falling back to the primary screen; with
    // no screen at all, only the size is fitted.
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return outer;
    const QRect avail = screen->availableGeometry();
    // Right and bottom are pulled in first, then left and top. A window larger than the available
    // area therefore keeps its top-left corner on screen and overhangs to the right and bottom.
    if (outer.right() > avail.right())
        outer.moveRight(avail.right());
    if (outer.bottom() > avail.bottom())
        outer.moveBottom(avail.bottom());
    if (outer.left() < avail.left())
        outer.moveLeft(avail.left());
    if (outer.top() < avail.top())
        outer.moveTop(avail.top());
    return outer;
}

// A child window's sub-window fills the main window's client area, and the main window grows
// when that area is too small for the child's controls.
void fitChild(QMdiSubWindow* sub, QMdiArea* area)
{
    // The viewport is the part of the MDI area that sub-windows fill.
    QSize client = area->viewport()->size();
    const QSize need = sub->minimumSizeHint().expandedTo(sub->minimumSize());
    // Only shortfalls count: client 600x400 and need 650x380 give grow 50x0.
    const QSize grow(std::max(0, need.width() - client.width()), std::max(0, need.height() - client.height()));
    if (grow.width() > 0 || grow.height() > 0) {
        QWidget* top = area->window();
        // The top-level window grows by the shortfall, and the client is assumed to grow by the
        // same amount.
        if (top && top != sub && top->isWindow())
            top->resize(top->size() + grow);
        client = client.expandedTo(need);
    }
    sub->setGeometry(0, 0, client.width(), client.height());
}

// A child window's own access keys come before the main window's menus: "Con&ferma" in a
// child window is pressed by Alt+F, not taken for the "&Finestra" menu. Qt finds the two
// shortcuts ambiguous in one top-level window; the override below settles it while the focus
// is inside the child window.
class OwnAccessKeys : public QObject {
public:
    // Parented to the window, so the filter is deleted with it.
    explicit OwnAccessKeys(QWidget* window) : QObject(window), window_(window)
    {
        // preferOwnAccessKeys looks for this name to avoid installing a second filter.
        setObjectName(QStringLiteral("ownAccessKeys"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        QAbstractButton* button = buttonFor(*key);
        if (!button)
            return QObject::eventFilter(watched, event);
        // Accepting the override stops Qt from treating the key as an ambiguous shortcut, so it
        // comes back as a KeyPress, which clicks the button below.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return true;
    }

private:
    QAbstractButton* buttonFor(const QKeyEvent& key) const
    {
        // Only Alt with a letter counts; adding Shift or Ctrl leaves the key to Qt.
        if (!window_ || key.modifiers() != Qt::AltModifier || key.key() < Qt::Key_A || key.key() > Qt::Key_Z)
            return nullptr;
        const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key.key())));
        // When two buttons share a letter, the first visible, enabled one in findChildren order
        // wins.
        for (QAbstractButton* b : window_->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(window_) && b->isEnabled() && QKeySequence::mnemonic(b->text()) == pressed)
                return b;
        }
        return nullptr;
    }

    QPointer<QWidget> window_;
};

// The filter also goes on the sub-window, so key events delivered to the sub-window itself are
// checked too.
void preferOwnAccessKeys(QWidget* window, QWidget* outer)
{
    // Repeated OpenForm calls on the same window do not stack filters.
    if (window->findChild<QObject*>(QStringLiteral("ownAccessKeys"), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new OwnAccessKeys(window);
    window->installEventFilter(filter);
    if (outer != window)
        outer->installEventFilter(filter);
}

} // namespace

void SetFormTag(QWidget* window, const QString& xForm) { window->setProperty("x_Form", xForm); }

// For example objectName "frmConf" with x_Form "0" gives "frmConf0". Without x_Form the section is
// the objectName alone.
QString FormSection(QWidget* window) { return window->objectName() + window->property("x_Form").toString(); }

void SetWindowServicesHost(QMdiArea* area, QAction* exitItem)
{
    g_area = area;
    g_exit = exitItem;
}

QMdiArea* ServicesMdiArea() { return g_area; }
QAction* ServicesExitItem() { return g_exit; }

// Each default is written as text for GetSetting and used again by numberOr when the stored text
// does not parse.
QRect ReadFormGeometry(const QString& section, const QRect& d)
{
    const int left = numberOr(platform::GetSetting(section, kKeys[0], QString::number(d.x())), d.x());
    const int top = numberOr(platform::GetSetting(section, kKeys[1], QString::number(d.y())), d.y());
    const int width = numberOr(platform::GetSetting(section, kKeys[2], QString::number(d.width())), d.width());
    const int height = numberOr(platform::GetSetting(section, kKeys[3], QString::number(d.height())), d.height());
    return QRect(left, top, width, height);
}

void SaveFormGeometry(const QString& section, const QRect& twips)
{
    platform::SaveSetting(section, kKeys[0], QString::number(twips.x()));
    platform::SaveSetting(section, kKeys[1], QString::number(twips.y()));
    platform::SaveSetting(section, kKeys[2], QString::number(twips.width()));
    platform::SaveSetting(section, kKeys[3], QString::number(twips.height()));
}

QRect OuterGeometry(const QWidget* window) { return window->frameGeometry(); }

// The frame thickness is known only while the window is visible. A hidden window is placed as if
// it had no frame, and FrameFixer corrects its size later.
void SetOuterGeometry(QWidget* window, const QRect& outer)
{
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    const int dw = window->isVisible() ? f.width() - g.width() : 0;
    const int dh = window->isVisible() ? f.height() - g.height() : 0;
    const QRect fitted = fitOuterBounds(window, outer, QSize(dw, dh));
    window->move(fitted.topLeft());
    // The client size is the outer size minus the frame, at least one pixel each way.
    window->resize(std::max(1, fitted.width() - dw), std::max(1, fitted.height() - dh));
    // The fixer aims at the requested outer size, not the size fitted to the screen.
    if (!window->isVisible())
        new FrameFixer(window, outer.size());
}

void OpenForm(QWidget* window, QAction* menuItem)
{
    const QString module = QStringLiteral("lbComGen");
    const QString routine = QStringLiteral("OpenForm");
    QWidget* outer = outerOf(window);
    // A window counts as a child when it sits in a sub-window or is one itself.
    const bool child = outer != window || qobject_cast<QMdiSubWindow*>(window) != nullptr;
    QRect stored;
    RunStep(module, routine, {}, [&] {
        // The defaults are in twips; at 15 twips per pixel they come to roughly 67, 67, 433 and
        // 233 pixels.
        stored = ReadFormGeometry(FormSection(window), QRect(1000, 1000, 6500, 3500));
        const QRect px(toPixels(stored.x()), toPixels(stored.y()), std::max(0, toPixels(stored.width())),
                       std::max(0, toPixels(stored.height())));
        // A child first takes the stored bounds as they are; fitChild below then resizes it to
        // fill the area.
        if (child)
            outer->setGeometry(px);
        else
            SetOuterGeometry(outer, px);
    });
    if (child) {
        RunStep(module, routine, {}, [&] {
            auto* sub = static_cast<QMdiSubWindow*>(outer);
            // A sub-window not yet placed in an area falls back to the registered host area.
            QMdiArea* area = sub->mdiArea() ? sub->mdiArea() : g_area.data();
            if (area)
                fitChild(sub, area);
        });
        preferOwnAccessKeys(window, outer);
    }
    RunStep(module, routine, {}, [&] { ++g_contForm; });
    RunStep(module, routine, {}, [&] {
        if (g_exit)
            g_exit->setEnabled(false);
    });
    RunStep(module, routine, {}, [&] {
        if (menuItem)
            menuItem->setEnabled(false);
    });
}

namespace {

// Holds everything the close bookkeeping needs, so it can run after the window itself is gone.
struct CloseSnapshot {
    QString section;
    bool normal = false;
    QRect twips;
};

CloseSnapshot snapshotOf(QWidget* window)
{
    CloseSnapshot snap;
    snap.section = FormSection(window);
    QWidget* outer = outerOf(window);
    const Qt::WindowStates st = outer->windowState();
    snap.normal = !(st & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const bool child = qobject_cast<QMdiSubWindow*>(outer) != nullptr;
    // A sub-window's geometry is relative to the MDI area; a top-level window's frame geometry is
    // on the screen.
    const QRect px = child ? outer->geometry() : OuterGeometry(outer);
    snap.twips = QRect(toTwips(px.x()), toTwips(px.y()), toTwips(px.width()), toTwips(px.height()));
    return snap;
}

void closFormSnapshot(const CloseSnapshot& snap, QAction* menuItem)
{
    const QString module = QStringLiteral("lbComGen");
    const QString routine = QStringLiteral("ClosForm");
    RunStep(module, routine, {}, [&] {
        // Bounds of a maximized, minimized or full-screen window are not saved, so the last normal
        // bounds stay stored.
        if (snap.normal)
            SaveFormGeometry(snap.section, snap.twips);
    });
    RunStep(module, routine, {}, [&] {
        --g_contForm;
        if (g_contForm == 0 && g_exit)
            g_exit->setEnabled(true);
    });
    RunStep(module, routine, {}, [&] {
        if (menuItem)
            menuItem->setEnabled(true);
    });
}

} // namespace

void ClosForm(QWidget* window, QAction* menuItem) { closFormSnapshot(snapshotOf(window), menuItem); }

short ContForm() { return g_contForm; }

void ResetContFormForTesting() { g_contForm = 0; }

namespace {

// Keeps the child window's last close-time snapshot; ClosForm runs with it once the sub-window is
// really gone (a close the window refused leaves everything as it was).
class ChildCloser : public QObject {
public:
    // Parented to the sub-window, so it is deleted with it.
    ChildCloser(QMdiSubWindow* sub, QWidget* window) : QObject(sub), window_(window) { sub->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* ev) override
    {
        // Every Close event refreshes the snapshot, including a close the window refuses; the one
        // taken last before destruction is the one used.
        if (ev->type() == QEvent::Close && window_)
            *snap = snapshotOf(window_);
        return false;
    }
    // Shared so the destroyed handler keeps the snapshot after this object is deleted along with
    // the sub-window.
    std::shared_ptr<CloseSnapshot> snap = std::make_shared<CloseSnapshot>();

private:
    QPointer<QWidget> window_;
};

} // namespace

QMdiSubWindow* ShowChildForm(QWidget* window, QAction* menuItem)
{
    if (!g_area)
        return nullptr;
    QMdiSubWindow* sub = g_area->addSubWindow(window);
    // Both delete themselves on close, so the destroyed signal below fires when the child window
    // closes.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The tag "0" is set only when the window has none yet.
    if (window->property("x_Form").isNull())
        SetFormTag(window);
    OpenForm(window, menuItem);
    auto* closer = new ChildCloser(sub, window);
    *closer->snap = snapshotOf(window);
    QPointer<QAction> item(menuItem);
    // The handler uses only the shared snapshot and a guarded item, never the window or the
    // closer, so it is valid during destruction. A deleted menu item reads as null and is skipped.
    QObject::connect(sub, &QObject::destroyed, [snap = closer->snap, item] { closFormSnapshot(*snap, item); });
    sub->show();
    window->show();
    return sub;
}

void CloseChildForm(QWidget* window)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub->close();
    else
        window->close();
}
