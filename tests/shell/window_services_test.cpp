// OpenForm, ClosForm, ContForm and the "&Esci" rule.
#include "shell_fixture.h"

#include "shell/window_services.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// A job window stand-in: named, x_Form "0".
QWidget* jobWindow(const QString& name, QWidget* parent = nullptr)
{
    // Each job window gets its name as both object name and title, so a failing expectation names
    // it.
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setWindowTitle(name);
    // The tag "0" is what FormSection appends to the name, so this window's stored values live
    // under "frmTras0" or "frmPrep0".
    SetFormTag(w, "0");
    return w;
}

// A main window with an MDI area. The test's exit item is registered as the host's, so the
// services can enable or disable it.
struct Host {
    Host()
    {
        main.resize(800, 600);
        area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.show();
        // The host is registered only after the area exists. The fixture clears it again in
        // TearDown.
        SetWindowServicesHost(area, &exitItem);
    }
    QMainWindow main;
    QMdiArea* area = nullptr;
    QAction exitItem{"&Esci"};
};

} // namespace

// Each menu item opened with a window stays disabled while that window is open. The exit item
// stays disabled while the counter is above zero.
TEST_F(ShellTest, CounterAndExitAcrossTwoWindows)
{
    Host host;
    QAction prep("&Prepara File"), tras("&Trasferisci File");
    QWidget* a = jobWindow("frmTras");
    QWidget* b = jobWindow("frmPrep");
    QMdiSubWindow* sa = host.area->addSubWindow(a);
    QMdiSubWindow* sb = host.area->addSubWindow(b);
    OpenForm(a, &tras);
    EXPECT_EQ(ContForm(), 1);
    EXPECT_FALSE(host.exitItem.isEnabled());
    EXPECT_FALSE(tras.isEnabled());
    EXPECT_TRUE(prep.isEnabled());
    OpenForm(b, &prep);
    EXPECT_EQ(ContForm(), 2);
    EXPECT_FALSE(prep.isEnabled());

    ClosForm(a, &tras);
    EXPECT_EQ(ContForm(), 1);
    EXPECT_TRUE(tras.isEnabled());
    // Closing one of two windows leaves the counter at 1, so exit must still be refused.
    EXPECT_FALSE(host.exitItem.isEnabled()) << "still one window open";
    ClosForm(b, &prep);
    EXPECT_EQ(ContForm(), 0);
    EXPECT_TRUE(host.exitItem.isEnabled());
    EXPECT_TRUE(prep.isEnabled());
    // The sub-windows are deleted here, before the host that owns the area goes out of scope.
    delete sa;
    delete sb;
}

TEST_F(ShellTest, DialogWithNoStoredValuesOpensAtTheDefaults)
{
    QDialog d;
    d.setObjectName("frmConf");
    SetFormTag(&d, "0");
    OpenForm(&d, nullptr);
    // With nothing stored, the dialog opens at the defaults. On close the width is written as
    // 6495, which is 433 × 15. This is the same scale the stored values use in
    // StoredValuesAreRestored.
    EXPECT_EQ(d.frameGeometry(), QRect(67, 67, 433, 233));
    ClosForm(&d, nullptr);
    EXPECT_EQ(settings.get("frmConf0", "MainWidth", {}), "6495");
}

TEST_F(ShellTest, ChildWindowFillsTheClientArea)
{
    Host host;
    // A stored left of 3000 is not applied to a child window. The child fills the viewport, and a
    // left of 0 is stored on close.
    settings.save("frmPrep0", "MainLeft", "3000"); // replaced for child windows
    QWidget* w = jobWindow("frmPrep");
    QMdiSubWindow* sub = host.area->addSubWindow(w);
    OpenForm(w, nullptr);
    EXPECT_EQ(sub->geometry(), QRect(QPoint(0, 0), host.area->viewport()->size()));
    ClosForm(w, nullptr);
    EXPECT_EQ(settings.get("frmPrep0", "MainLeft", {}), "0");
    delete sub;
}

TEST_F(ShellTest, StoredValuesAreRestored)
{
    settings.save("frmCopy0", "MainLeft", "1500");
    settings.save("frmCopy0", "MainTop", "750");
    settings.save("frmCopy0", "MainWidth", "9000");
    settings.save("frmCopy0", "MainHeight", "6000");
    QDialog d;
    d.setObjectName("frmCopy");
    SetFormTag(&d, "0");
    OpenForm(&d, nullptr);
    // Each stored value is divided by 15: 1500 → 100, 750 → 50, 9000 → 600, 6000 → 400.
    EXPECT_EQ(d.frameGeometry(), QRect(100, 50, 600, 400));
    ClosForm(&d, nullptr);
}

TEST_F(ShellTest, NonNumericStoredValueFallsBackToItsDefault)
{
    settings.save("frmCopy0", "MainLeft", "abc");
    settings.save("frmCopy0", "MainWidth", "");
    settings.save("frmCopy0", "MainTop", "450");
    QDialog d;
    d.setObjectName("frmCopy");
    SetFormTag(&d, "0");
    OpenForm(&d, nullptr);
    // Only MainTop is numeric, so top becomes 450 / 15 = 30. Left and width keep their defaults,
    // and no message is raised.
    EXPECT_EQ(d.frameGeometry(), QRect(67, 30, 433, 233));
    EXPECT_TRUE(seam.messages.isEmpty());
    ClosForm(&d, nullptr);
}

TEST_F(ShellTest, MaximizedAndMinimizedClosesKeepTheStoredValues)
{
    Host host;
    QWidget* w = jobWindow("frmTras");
    QMdiSubWindow* sub = host.area->addSubWindow(w);
    OpenForm(w, nullptr);
    sub->showMaximized();
    ClosForm(w, nullptr);
    // A maximized or minimized close writes nothing, neither for a child window nor for a dialog.
    // The settings write counter stays at 0.
    EXPECT_FALSE(settings.contains("frmTras0", "MainLeft"));
    OpenForm(w, nullptr);
    sub->showMinimized();
    ClosForm(w, nullptr);
    EXPECT_FALSE(settings.contains("frmTras0", "MainLeft"));
    EXPECT_EQ(settings.writes, 0);

    QDialog d;
    d.setObjectName("frmConf");
    SetFormTag(&d, "0");
    OpenForm(&d, nullptr);
    d.setWindowState(Qt::WindowMaximized);
    ClosForm(&d, nullptr);
    EXPECT_FALSE(settings.contains("frmConf0", "MainLeft"));
    EXPECT_EQ(ContForm(), 0);
    delete sub;
}

TEST_F(ShellTest, ShowChildFormRunsClosFormWhenTheChildCloses)
{
    Host host;
    QAction item("&Duplicazione Aree");
    QWidget* w = jobWindow("frmCopy");
    QMdiSubWindow* sub = ShowChildForm(w, &item);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ContForm(), 1);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(host.exitItem.isEnabled());
    EXPECT_EQ(sub->geometry(), QRect(QPoint(0, 0), host.area->viewport()->size()));
    // Closing the sub-window and then running the deferred deletes is what brings about ClosForm.
    // After that the counter, the item, the exit item and the stored width are all back.
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ContForm(), 0);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(host.exitItem.isEnabled());
    EXPECT_TRUE(settings.contains("frmCopy0", "MainWidth"));
}

TEST_F(ShellTest, FormSectionIsNamePlusXForm)
{
    QWidget w;
    w.setObjectName("frmPrep");
    SetFormTag(&w, "0");
    // The section name is the object name followed by the form tag.
    EXPECT_EQ(FormSection(&w), "frmPrep0");
}
