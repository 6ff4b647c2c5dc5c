// The settings, transfer and export windows at their first-start size, as a person sees them:
// every control they show lies inside the window (and, for a child window, inside the main
// window's client area), none covers another, no caption is cut; and a stored geometry that is
// too small or off the screen does not hide them. With
// KORVALIS_SCREENSHOT_DIR set the windows are also saved as pictures, to be looked at under a
// real X server (QT_QPA_PLATFORM=xcb, xvfb-run).
#include "shell_fixture.h"

#include "core/config.h"
#include "export/selection.h"
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/txt_frmt.h"
#include "product_database.h"
#include "shell/frm_conf.h"
#include "shell/frm_main.h"
#include "shell/frm_prep.h"
#include "shell/frm_tras.h"
#include "shell/window_services.h"
#include "visible_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void saveShot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KORVALIS_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void writeValidConfig(const QString& db)
{
    CfgParamsRecord c = defaultConfig();
    c.PathDatabase = db;
    ScriConf(c);
}

QRect insideOf(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

struct AllRanges : exportprep::DocumentSelection {
    std::optional<exportprep::SelectionRanges> choose(bool, bool, bool) override { return std::nullopt; }
};

class FirstStartGeometry : public ShellTest {
protected:
    visible::ProgramFont font;
};

TEST_F(FirstStartGeometry, SettingsWindowShowsEveryFieldWhateverWasStored)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QStringList stored; // left, top, width, height in twips; empty: nothing stored
    } cases[] = {
        {"first start", {}},
        {"a small size stored", {"1000", "1000", "6500", "3500"}},
        {"a tiny size stored", {"0", "0", "15", "15"}},
        {"off the screen", {"900000", "900000", "8025", "7365"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.values.clear();
        if (!c.stored.isEmpty()) {
            settings.save("frmConf0", "MainLeft", c.stored[0]);
            settings.save("frmConf0", "MainTop", c.stored[1]);
            settings.save("frmConf0", "MainWidth", c.stored[2]);
            settings.save("frmConf0", "MainHeight", c.stored[3]);
        }
        FrmConf w;
        w.load();
        w.show();
        settle();
        EXPECT_EQ(visible::faults(&w), "") << w.width() << "x" << w.height();
        // The password rows sit above the buttons' panel.
        EXPECT_LE(w.txtFlds[8]->geometry().bottom(), w.picCntr->y());
        EXPECT_TRUE(screen.intersects(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
        if (c.stored.isEmpty())
            saveShot(&w, QStringLiteral("settings"));
        w.unload();
    }
    // The size saved on closing is at least the one that shows everything.
    EXPECT_GE(settings.get("frmConf0", "MainHeight", {}).toInt(), FrmConf::kDesignHeight - 15);
}

TEST_F(FirstStartGeometry, ChildWindowsFitTheMainWindowAtItsFirstStartSize)
{
    writeValidConfig(inFolder("Kvsystem.mdb")); // no such file: one message, no connection
    FrmMain main;
    main.load();
    main.show();
    settle();

    // The transfer window.
    QPointer<frmTras> tras = frmTras::showChild(main.mnuGestTras, main.mdiArea);
    settle();
    ASSERT_TRUE(tras);
    EXPECT_EQ(visible::faults(tras, insideOf(main.mdiArea->viewport())), "");
    EXPECT_EQ(visible::faults(tras), "");
    EXPECT_FALSE(tras->lblHelp->text().isEmpty());
    saveShot(&main, QStringLiteral("transfer"));
    tras->cmdExit->click();
    settle();

    // The export window, on a list of two archives.
    ProductDatabase product;
    const qint32 area = product.addArea("Contabilità");
    product.addArchiveType(5, 7);
    product.addArchive(CatalogueRow("Fatture", area, "doc_1").withFolder("/d/"));
    product.addArchive(CatalogueRow("Ricevute", area, "doc_2").withFolder("/d/"));
    const auto conn = product.open();
    AllRanges selection;
    auto* prep = new exportprep::frmPrep(nullptr, conn.get(), &selection);
    QPointer<QMdiSubWindow> sub = ShowChildForm(prep, main.mnuGestPrep);
    settle();
    ASSERT_TRUE(sub);
    EXPECT_EQ(visible::faults(prep, insideOf(main.mdiArea->viewport())), "");
    EXPECT_EQ(visible::faults(prep), "");
    // With the archives listed: a tick box on each row, inside the list (on it by design).
    prep->cmbFlds2->setCurrentIndex(0);
    settle();
    ASSERT_EQ(prep->nArch(), 2);
    EXPECT_EQ(visible::faults(prep, insideOf(main.mdiArea->viewport()), {{"chkList", "grdList"}}), "");
    int ticks = 0;
    for (size_t i = 1; i < prep->chkList.size(); ++i) {
        if (!prep->chkList[i]->isVisible())
            continue;
        ++ticks;
        EXPECT_TRUE(visible::placed(prep->grdList).contains(visible::placed(prep->chkList[i]))) << i;
    }
    EXPECT_EQ(ticks, 2);
    saveShot(&main, QStringLiteral("export"));
    sub->close();
    settle();
}

} // namespace
