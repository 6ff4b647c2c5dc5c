// The main window, its menus, status bar, geometry, OpenBase/ClosBase and
// reconfiguration.
#include "shell_fixture.h"

#include "core/config.h"
#include "db/db_errors.h"
#include "db/program_connection.h"
#include "platform/widgets/txt_frmt.h"
#include "product_database.h"
#include "shell/frm_conf.h"
#include "shell/frm_main.h"
#include "shell/par_inizio.h"
#include "shell/window_services.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// A connection that opens when asked to and counts what happens to it.
struct Counters {
    // created and opens both rise on every call of the opener, failing or not; closes rises only
    // when an open FakeConnection is closed, so closing twice still counts once.
    int created = 0, opens = 0, closes = 0;
    // The arguments of the latest opener call, so a test can check which path and password the
    // shell passed, even on a failed open.
    QString lastPath, lastPassword;
    // When set, the opener throws the wrong-password error instead of returning a connection;
    // clearing it lets the next open succeed.
    bool fail = false;
};

// A connection the opener hands out: it opens when asked to and counts what happens to it.
class FakeConnection : public db::Connection {
public:
    // Keeps a reference to the test's Counters, so those Counters must outlive every
    // FakeConnection the opener hands out.
    explicit FakeConnection(Counters& c) : c_(c) {}
    bool isOpen() const override { return open_; }
    void close() override
    {
        // Only closing an open connection is counted, which lets a test prove the shell closed the
        // database exactly once.
        if (open_)
            ++c_.closes;
        open_ = false;
    }
    // Every data operation throws the closed-object error, so these tests cover only opening and
    // closing, never reading.
    db::Recordset query(const QString&) override { throw db::objectClosedError(); }
    QStringList tableNames() override { return {}; }
    db::TableDef tableDef(const QString&) override { throw db::objectClosedError(); }
    void createTable(const db::TableDef&) override { throw db::objectClosedError(); }
    void createIndex(const QString&, const db::IndexDef&) override { throw db::objectClosedError(); }

protected:
    QList<db::Value> insertRow(const QString&, const QStringList&, const QList<db::Value>&, const QList<bool>&) override
    {
        throw db::objectClosedError();
    }

private:
    Counters& c_;
    // Starts open, because the opener hands a connection out only after a successful open.
    bool open_ = true;
};

// Installs an opener that creates and opens one FakeConnection per open, or fails as the engine
// does for a wrong password.
void installFakeOpener(Counters& c)
{
    // The lambda captures c by reference and stays installed after this function returns, so c
    // must live as long as the test that installed it.
    db::setDatabaseOpener([&c](const QString& path, const QString& password, db::OpenMode) {
        ++c.created;
        ++c.opens;
        c.lastPath = path;
        c.lastPassword = password;
        // The counts and the last path and password are recorded before the throw, so a refused
        // open still shows what was tried.
        if (c.fail)
            throw db::wrongPasswordError();
        // The explicit conversion to the base unique_ptr gives the lambda the Connection return
        // type the opener expects.
        return std::unique_ptr<db::Connection>(std::make_unique<FakeConnection>(c));
    });
}

// Writes the default configuration with only the database path changed, so a later load reads a
// valid file that points at db.
void writeValidConfig(const QString& db)
{
    CfgParamsRecord c = defaultConfig();
    c.PathDatabase = db;
    ScriConf(c);
}

// Gives a menu's item texts with each separator shown as "-", so a whole menu can be compared with
// one list.
QStringList captions(QMenu* menu)
{
    QStringList list;
    for (QAction* a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

} // namespace

TEST_F(ShellTest, MainWindowMenusAndCaptions)
{
    FrmMain w;
    EXPECT_EQ(w.windowTitle(), "Put KORVALIS / Utility Esportazione FIle KORVALIS");
    EXPECT_EQ(frmMain(), &w);
    QStringList top;
    for (QAction* a : w.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, QStringList({"&Imposta", "&Gestione", "&Finestra", "&?"}));
    EXPECT_EQ(captions(w.mnuFile), QStringList({"&Configurazione", "-", "&Esci"}));
    EXPECT_EQ(captions(w.mnuGest), QStringList({"&Prepara File", "&Trasferisci File", "-", "&Duplicazione Aree"}));
    EXPECT_EQ(captions(w.mnuWindow),
              QStringList({"&Sovrapponi", "Affianca &Orizzontalmente", "Affianca &Verticalmente", "&Disponi Icone"}));
    EXPECT_EQ(captions(w.mnuHelp), QStringList({"&Informazioni..."}));
    // "?" holds the About box.
    EXPECT_TRUE(w.mnuHelp->menuAction()->isEnabled());
    // Counting from the messages already recorded isolates the one message the About item adds.
    const qsizetype before = seam.messages.size();
    w.mnuHelpAbout->trigger();
    ASSERT_EQ(seam.messages.size(), before + 1);
    EXPECT_TRUE(seam.messages.last().text.startsWith("put_KORVALIS Ver.: ")) << seam.messages.last().text.toStdString();
    EXPECT_EQ(seam.messages.last().title, "Informazioni su put_KORVALIS");
    EXPECT_TRUE(w.mnuFileExit->isEnabled());
    EXPECT_EQ(w.mnuFileExit->objectName(), "mnuFileExit");
    EXPECT_EQ(w.mnuGestCopy->objectName(), "mnuGestCopy");
    // The window hands its exit item and its MDI area to the window services, which child windows
    // use later.
    EXPECT_EQ(ServicesExitItem(), w.mnuFileExit);
    EXPECT_EQ(ServicesMdiArea(), w.mdiArea);
}

TEST_F(ShellTest, MainWindowStatusBarHasEightPanels)
{
    writeValidConfig(inFolder("none.mdb"));
    FrmMain w;
    w.load();
    // In order: caps lock, insert, version, the system date caption and its value, one panel that
    // must not be empty, the work date caption, and an empty work date value.
    ASSERT_EQ(w.Panels.size(), 8u);
    EXPECT_EQ(w.StatusBar->findChildren<QLabel*>().size(), 8);
    EXPECT_EQ(w.Panels[0]->text(), "BLOC MAIUSC");
    EXPECT_EQ(w.Panels[1]->text(), "INS");
    EXPECT_TRUE(w.Panels[2]->text().startsWith("Ver.: "));
    EXPECT_EQ(w.Panels[2]->toolTip(), "Versione del programma");
    EXPECT_EQ(w.Panels[3]->text(), "Data Sistema:");
    EXPECT_EQ(w.Panels[3]->toolTip(), "Data Sistema:");
    EXPECT_EQ(w.Panels[4]->text(), QDate::currentDate().toString("dd/MM/yyyy"));
    EXPECT_FALSE(w.Panels[5]->text().isEmpty());
    EXPECT_EQ(w.Panels[6]->text(), "Data Lavoro:");
    EXPECT_EQ(w.Panels[6]->toolTip(), "Data Lavoro:");
    EXPECT_TRUE(w.Panels[7]->text().isEmpty());
    // The version panel and ProgramVersionText give the same text.
    EXPECT_EQ(w.Panels[2]->text(), ProgramVersionText());
}

TEST_F(ShellTest, VersionTextHasNoLeadingZeros)
{
    // Each part is printed as a plain number: 0 stays "0" and 10 stays "10", with no padding.
    EXPECT_EQ(VersionText(3, 0, 2), "Ver.: 3.0.2");
    EXPECT_EQ(VersionText(10, 1, 0), "Ver.: 10.1.0");
}

TEST_F(ShellTest, MainWindowOpensAtTheDefaultsWithNoStoredGeometry)
{
    writeValidConfig(inFolder("none.mdb"));
    FrmMain w;
    // With no MainLeft, MainTop, MainWidth or MainHeight stored, load falls back to the default
    // geometry.
    w.load();
    EXPECT_EQ(w.frameGeometry(), QRect(67, 67, 433, 433)); // 1000, 1000, 6500, 6500 twips
}

TEST_F(ShellTest, MainWindowNonNumericGeometryFallsBack)
{
    writeValidConfig(inFolder("none.mdb"));
    settings.save("Settings", "MainLeft", "x1");
    settings.save("Settings", "MainTop", "1500");
    FrmMain w;
    w.load();
    // Each value falls back on its own: the non-numeric left uses its default of 1000 twips, 67
    // pixels, while the stored top of 1500 twips becomes 1500/15 = 100 pixels.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(67, 100));
}

TEST_F(ShellTest, MissingDatabaseGivesOneMessageWithTheProgramTitle)
{
    // The path names a file that is not created, so opening it fails.
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].title, "put_KORVALIS");
    EXPECT_TRUE(seam.messages[0].text.startsWith("-2147467259 - "));
    EXPECT_TRUE(seam.messages[0].text.contains(inFolder("Kvsystem.mdb")));
    // After the failure the global connection object still exists, but it is closed.
    ASSERT_NE(db::DbConn(), nullptr);
    EXPECT_FALSE(db::DbConn()->isOpen());
}

TEST_F(ShellTest, WrongPasswordGivesExactlyOneMessageAndNoSecret)
{
    Counters c;
    c.fail = true;
    installFakeOpener(c);
    writeValidConfig(inFolder("Kvsystem.mdb"));
    // OpenConn is called with no main window, so the message comes from the opening path itself.
    OpenConn();
    ASSERT_EQ(seam.messages.size(), 1);
    // The provider's text, then how the database password is set.
    EXPECT_TRUE(seam.messages[0].text.startsWith("-2147217843 - Password non valida.\r\n\r\n"));
    EXPECT_TRUE(seam.messages[0].text.contains("put_KORVALIS-cli set-password --database"));
    EXPECT_FALSE(seam.messages[0].text.contains("vorteplix47"));
    EXPECT_EQ(seam.messages[0].title, "put_KORVALIS");
    // The password that was tried reaches the opener, yet the assertion above keeps it out of the
    // message.
    EXPECT_EQ(c.lastPassword, "vorteplix47");
    EXPECT_EQ(c.lastPath, inFolder("Kvsystem.mdb"));
}

TEST_F(ShellTest, ExportWindowAfterAFailedOpenSaysWhyInsteadOfAClosedConnectionError)
{
    Counters c;
    c.fail = true;
    installFakeOpener(c);
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    // The failed open during load has already shown one message.
    ASSERT_EQ(seam.messages.size(), 1);
    int opened = 0;
    // A job opener stands in for the export window and counts how often the menu would open it; it
    // is reset to nullptr at the end so later tests get the default opener.
    FrmMain::setJobOpener(FrmMain::Job::Prep, [&opened](FrmMain&) { ++opened; });
    w.mnuGestPrep->trigger();
    // Tried again, failed again: said with the fix, and the window is not opened.
    EXPECT_EQ(opened, 0);
    // The menu tries to open the connection again before opening the job, and on failure it shows
    // plain words and the password command instead of a closed-connection error.
    ASSERT_EQ(seam.messages.size(), 2);
    EXPECT_FALSE(seam.messages[1].text.contains("3704"));
    EXPECT_FALSE(seam.messages[1].text.contains("-2147217843")) << "plain words, no provider number";
    EXPECT_TRUE(seam.messages[1].text.contains("put_KORVALIS-cli set-password --database"));
    // Once the password is right the window opens.
    c.fail = false;
    w.mnuGestPrep->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seam.messages.size(), 2);
    FrmMain::setJobOpener(FrmMain::Job::Prep, nullptr);
}

// The same on a real file protected by a password of its own: the default password is refused
// with one message naming the fix and no password; the export window says so again; once the
// file's password is stored, the same settings open it and the window opens.
TEST_F(ShellTest, RealFileWithAnotherPasswordOpensOnceItIsStored)
{
    // A real product database protected by a password of its own, different from the one the
    // written configuration supplies.
    ProductDatabase product(true, QStringLiteral("chiave-ditta"));
    writeValidConfig(product.path());
    FrmMain w;
    w.load();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_TRUE(seam.messages[0].text.startsWith("-2147217843 - ")) << seam.messages[0].text.toStdString();
    EXPECT_TRUE(seam.messages[0].text.contains("put_KORVALIS-cli set-password --database"));
    EXPECT_FALSE(seam.messages[0].text.contains("vorteplix47"));
    EXPECT_FALSE(seam.messages[0].text.contains("chiave-ditta"));
    EXPECT_EQ(seam.messages[0].title, "put_KORVALIS");
    ASSERT_NE(db::DbConn(), nullptr);
    EXPECT_FALSE(db::DbConn()->isOpen());

    int opened = 0;
    FrmMain::setJobOpener(FrmMain::Job::Prep, [&opened](FrmMain&) { ++opened; });
    w.mnuGestPrep->trigger();
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(seam.messages.size(), 2);
    EXPECT_FALSE(seam.messages[1].text.contains("3704"));
    EXPECT_TRUE(seam.messages[1].text.contains("put_KORVALIS-cli set-password --database"));

    // Storing the file's password under the database password key is enough: the next menu click
    // opens the file with it, without reloading the window.
    credentials.entries.insert(QString::fromLatin1(platform::kDbPasswordKey), QStringLiteral("chiave-ditta"));
    w.mnuGestPrep->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seam.messages.size(), 2);
    ASSERT_NE(db::DbConn(), nullptr);
    EXPECT_TRUE(db::DbConn()->isOpen());
    // Reading a table's columns shows the connection really reaches the file, not only that it
    // reports itself open.
    EXPECT_EQ(db::DbConn()->tableColumns(QStringLiteral("AREE")), (QStringList{"ID_AREA", "AREA", "ID_PARENT"}));
    FrmMain::setJobOpener(FrmMain::Job::Prep, nullptr);
}

TEST_F(ShellTest, OpenBaseUsesTheStoredDbPassword)
{
    Counters c;
    installFakeOpener(c);
    credentials.entries.insert("DbPassword", "altra");
    // Only the in-memory path is set and no configuration file is written, so OpenBase works from
    // CfgParams alone.
    CfgParams().PathDatabase = "/x.mdb";
    OpenBase();
    EXPECT_TRUE(seam.messages.isEmpty());
    // OpenBase passes the password stored under "DbPassword" to the opener.
    EXPECT_EQ(c.lastPassword, "altra");
    EXPECT_TRUE(db::DbConn()->isOpen());
    ClosBase();
    // ClosBase closes the connection once and clears the global, so DbConn then returns null.
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(db::DbConn(), nullptr);
}

TEST_F(ShellTest, OpenConnReportsAnUnreadableFileThroughGestErro)
{
    ASSERT_TRUE(QDir().mkdir(configFilePath())); // exists, cannot be read
    // Answering Ignore lets the error handler return; its report is the first of the two messages
    // and names the module and the routine.
    seam.answer(platform::MsgAnswer::Ignore);
    OpenConn();
    ASSERT_EQ(seam.messages.size(), 2);
    EXPECT_TRUE(seam.messages[0].text.contains("nel modulo: garInizio,"));
    EXPECT_TRUE(seam.messages[0].text.contains("alla routine: OpenConn,"));
}

TEST_F(ShellTest, ReconfigurationConfirmedReopensTheConnectionEvenUnchanged)
{
    Counters c;
    installFakeOpener(c);
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    EXPECT_EQ(c.opens, 1);
    // The runner stands in for the modal dialog: it confirms without changing anything and returns
    // the confirm flag.
    setConfDialogRunner([](FrmConf& f) {
        f.cmdConf_Click();
        return f.x_conf;
    });
    // Confirming closes the connection and opens a new one even with identical settings: one
    // close, two opens, two connections created.
    w.mnuFileConf_Click();
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(c.opens, 2);
    EXPECT_EQ(c.created, 2);
    EXPECT_TRUE(db::DbConn()->isOpen());
    EXPECT_TRUE(w.mnuFileConf->isEnabled());
    // ContForm is back to 0 and the configuration item is enabled again once the dialog has
    // finished.
    EXPECT_EQ(ContForm(), 0);
}

TEST_F(ShellTest, PasswordKeptWhileTheStoreIsUnreachableSurvivesEveryReRead)
{
    // With the credential store unreachable, a password typed in the configuration dialog can only
    // be kept in memory.
    credentials.reachable = false;
    Counters c;
    installFakeOpener(c);
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    setConfDialogRunner([](FrmConf& f) {
        // The same value goes into fields 7 and 8 before confirming.
        f.txtFlds[7]->SetText("kept-pw");
        f.txtFlds[8]->SetText("kept-pw");
        f.cmdConf_Click();
        return f.x_conf;
    });
    w.mnuFileConf_Click(); // confirms, then ClosBase, OpenConn and LeggConf again
    EXPECT_EQ(c.opens, 2);
    EXPECT_EQ(CfgParams().Password, "kept-pw");
    // The kept password is in memory but was never written to the configuration file.
    EXPECT_FALSE(readConfigBytes().contains("kept-pw"));

    // Opened again and cancelled: the window shows it, and the re-read still gives it.
    QString shown;
    setConfDialogRunner([&shown](FrmConf& f) {
        shown = f.txtFlds[7]->Text();
        f.cmdAnnu_Click();
        return f.x_conf;
    });
    w.mnuFileConf_Click();
    EXPECT_EQ(shown, "kept-pw");
    // A plain re-read of the configuration still gives the kept password, and nothing reached the
    // store.
    LeggConf();
    EXPECT_EQ(CfgParams().Password, "kept-pw");
    EXPECT_TRUE(credentials.entries.isEmpty());

    // Once the store takes a password, nothing is kept in memory any more.
    credentials.reachable = true;
    setConfDialogRunner([](FrmConf& f) {
        f.txtFlds[7]->SetText("stored-pw");
        f.txtFlds[8]->SetText("stored-pw");
        f.cmdConf_Click();
        return f.x_conf;
    });
    w.mnuFileConf_Click();
    // With the store reachable, the password is saved under the user name.
    EXPECT_EQ(credentials.entries.value(CfgParams().NomeUtente), "stored-pw");
    // Clearing the store and reading again shows that no password is kept in memory any more.
    credentials.entries.clear();
    LeggConf();
    EXPECT_TRUE(CfgParams().Password.isEmpty());
}

TEST_F(ShellTest, ReconfigurationCancelledLeavesEverythingAsItWas)
{
    Counters c;
    installFakeOpener(c);
    writeValidConfig(inFolder("Kvsystem.mdb"));
    // The file's raw bytes from before, to show that a cancelled dialog writes nothing.
    const QByteArray before = readConfigBytes();
    FrmMain w;
    w.load();
    bool sawDisabled = false;
    setConfDialogRunner([&](FrmConf& f) {
        // While the dialog runs, both the configuration item and the exit item are disabled.
        sawDisabled = !w.mnuFileConf->isEnabled() && !w.mnuFileExit->isEnabled();
        // An edit made before cancelling must not reach the file.
        f.txtFlds[0]->SetText("changed");
        f.cmdAnnu_Click();
        return f.x_conf;
    });
    w.mnuFileConf_Click();
    EXPECT_TRUE(sawDisabled);
    // No close and no second open: the connection opened at load is untouched.
    EXPECT_EQ(c.opens, 1);
    EXPECT_EQ(c.closes, 0);
    EXPECT_EQ(readConfigBytes(), before);
    EXPECT_TRUE(w.mnuFileExit->isEnabled());
}

TEST_F(ShellTest, ClosingSavesGeometryAndClosesTheConnection)
{
    Counters c;
    installFakeOpener(c);
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    w.show();
    w.setGeometry(90, 60, 500, 400);
    const QRect outer = w.frameGeometry(); // the outer window, frame included
    EXPECT_TRUE(w.close());
    // Geometry is saved as the frame's pixels times 15, the reverse of the division by 15 on load;
    // a left edge of 90 pixels would be stored as 1350.
    EXPECT_EQ(settings.get("Settings", "MainLeft", {}), QString::number(outer.x() * 15));
    EXPECT_EQ(settings.get("Settings", "MainTop", {}), QString::number(outer.y() * 15));
    EXPECT_EQ(settings.get("Settings", "MainWidth", {}), QString::number(outer.width() * 15));
    EXPECT_EQ(settings.get("Settings", "MainHeight", {}), QString::number(outer.height() * 15));
    EXPECT_EQ(c.closes, 1);
    // Closing the window also closes the database once and clears the global connection.
    EXPECT_EQ(db::DbConn(), nullptr);
}

TEST_F(ShellTest, ClosingMinimizedLeavesTheStoredGeometry)
{
    writeValidConfig(inFolder("Kvsystem.mdb"));
    settings.save("Settings", "MainLeft", "2000");
    FrmMain w;
    w.load();
    w.show();
    w.showMinimized();
    // Closing while minimized writes nothing: the write count is unchanged and the stored 2000
    // remains.
    const int writes = settings.writes;
    w.close();
    EXPECT_EQ(settings.writes, writes);
    EXPECT_EQ(settings.get("Settings", "MainLeft", {}), "2000");
}

TEST_F(ShellTest, ClosingClosesChildWindowsFirstAndTheyKeepTheirGeometry)
{
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    w.show();
    // The opener builds a plain widget and shows it as a child through ShowChildForm, passing the
    // menu item the child disables.
    FrmMain::setJobOpener(FrmMain::Job::Tras, [](FrmMain& m) {
        auto* job = new QWidget;
        job->setObjectName("frmTras");
        job->setWindowTitle("Trasferimento File");
        ShowChildForm(job, m.mnuGestTras);
    });
    w.mnuGestTras->trigger();
    // While the child is open, its menu item and the exit item are both disabled.
    EXPECT_EQ(ContForm(), 1);
    EXPECT_FALSE(w.mnuGestTras->isEnabled());
    EXPECT_FALSE(w.mnuFileExit->isEnabled());
    EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
    // Closing the main window closes the child too; the child saves its geometry under the section
    // frmTras0 and the main window saves its own under Settings.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(ContForm(), 0);
    EXPECT_TRUE(settings.contains("frmTras0", "MainWidth"));
    EXPECT_TRUE(settings.contains("Settings", "MainWidth"));
    FrmMain::setJobOpener(FrmMain::Job::Tras, nullptr);
}

TEST_F(ShellTest, WindowMenuTilesAndListsChildWindows)
{
    writeValidConfig(inFolder("Kvsystem.mdb"));
    FrmMain w;
    w.load();
    w.resize(800, 600);
    w.show();
    QList<QMdiSubWindow*> subs;
    for (const char* name : {"frmPrep", "frmTras"}) {
        auto* job = new QWidget;
        job->setObjectName(name);
        job->setWindowTitle(name);
        // ShowChildForm is given no menu item here, and it returns the subwindow the tiling checks
        // below use.
        subs << ShowChildForm(job, nullptr);
    }
    // Tiling fills the MDI viewport: with two windows and a viewport h high, horizontal tiling
    // gives each the full width and h/2; vertical tiling splits the width the same way.
    const QSize area = w.mdiArea->viewport()->size();
    w.mnuWindowTileHorizontal_Click();
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    EXPECT_EQ(subs[1]->geometry().top(), area.height() / 2);
    w.mnuWindowTileVertical_Click();
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(subs[1]->geometry().left(), area.width() / 2);

    // The Window menu adds its list of child windows on aboutToShow, so the signal is emitted
    // before the items are read.
    emit w.mnuWindow->aboutToShow();
    const QStringList items = captions(w.mnuWindow);
    // Four fixed items, one separator, and one numbered item per child, in the order the children
    // were opened.
    EXPECT_EQ(items.size(), 4 + 1 + 2);
    EXPECT_EQ(items[5], "&1 frmPrep");
    EXPECT_EQ(items[6], "&2 frmTras");
    // Item 5 is the first child's entry, and triggering it activates that subwindow.
    w.mnuWindow->actions().at(5)->trigger();
    EXPECT_EQ(w.mdiArea->activeSubWindow(), subs[0]);

    subs[0]->showMinimized();
    subs[1]->showMinimized();
    // Arranging icons lays the minimized windows along the bottom of the viewport from the left,
    // each beside the one before.
    w.mnuWindowArrangeIcons_Click();
    EXPECT_EQ(subs[0]->geometry().bottom(), area.height() - 1);
    EXPECT_EQ(subs[0]->x(), 0);
    EXPECT_EQ(subs[1]->x(), subs[0]->width());
    w.close();
}
