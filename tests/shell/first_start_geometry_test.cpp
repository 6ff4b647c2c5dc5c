// The settings, transfer and export windows at their first-start size: every control they show
// lies inside the window (and, for a child window, inside the main window's client area), and a
// stored geometry that is too small or off the screen does not hide them. With
// KORVALIS_SCREENSHOT_DIR set the windows are also saved as pictures, to be looked at under a
// real X server (QT_QPA_PLATFORM=xcb, xvfb-run).
#include "shell_fixture.h"

#include "core/config.h"
#include "db/memory_connection.h"
#include "db/queries.h"
#include "export/selection.h"
#include "platform/widgets/txt_frmt.h"
#include "shell/frm_conf.h"
#include "shell/frm_main.h"
#include "shell/frm_prep.h"
#include "shell/frm_tras.h"
#include "shell/window_services.h"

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

// Every named, visible control of `window` lies inside `area` (in the top-level window's
// coordinates). Returns the controls that do not, as "name rect".
QStringList outside(QWidget* window, const QRect& area)
{
    QStringList bad;
    QWidget* top = window->window();
    int seen = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || w->isWindow() ||
            !w->isVisibleTo(top))
            continue;
        ++seen;
        const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
        if (!area.contains(r))
            bad << QStringLiteral("%1 (%2,%3 %4x%5)")
                       .arg(w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
    }
    if (seen == 0)
        bad << QStringLiteral("no control found");
    return bad;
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

class FirstStartGeometry : public ShellTest {};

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
        {"off the screen", {"900000", "900000", "8025", "6645"}},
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
        EXPECT_EQ(outside(&w, w.rect()), QStringList()) << w.width() << "x" << w.height();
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
    EXPECT_EQ(outside(tras, insideOf(main.mdiArea->viewport())), QStringList());
    EXPECT_EQ(outside(tras, insideOf(tras)), QStringList());
    EXPECT_FALSE(tras->lblHelp->text().isEmpty());
    saveShot(&main, QStringLiteral("transfer"));
    tras->cmdExit->click();
    settle();

    // The export window, on a list of two archives.
    auto memory = std::make_shared<db::MemoryDatabase>();
    db::MemoryConnection mem{memory};
    memory->setQueryResult(db::areasQuery(0), {"ID_AREA", "AREA", "ID_PARENT"}, {{1, "Contabilità", 0}});
    memory->setQueryResult(
        db::exportArchivesQuery(std::nullopt),
        {"ARCHIVIO", "ID_AREA", "TIPO_ARCH", "sys_seriale", "sys_path_docs", "CODFIS", "anno", "AREA", "ID_TIPODOC"},
        {{"Fatture", 1, 5, "doc_1", "/d/", db::Value(), db::Value(), "Contabilità", 7},
         {"Ricevute", 1, 5, "doc_2", "/d/", db::Value(), db::Value(), "Contabilità", 7}});
    AllRanges selection;
    auto* prep = new exportprep::frmPrep(nullptr, &mem, &selection);
    QPointer<QMdiSubWindow> sub = ShowChildForm(prep, main.mnuGestPrep);
    settle();
    ASSERT_TRUE(sub);
    EXPECT_EQ(outside(prep, insideOf(main.mdiArea->viewport())), QStringList());
    EXPECT_EQ(outside(prep, insideOf(prep)), QStringList());
    saveShot(&main, QStringLiteral("export"));
    sub->close();
    settle();
}

} // namespace
