// The transfer window driven offscreen; its messages answered through the scripted seam.
#include "core/config.h"
#include "platform/scripted_interaction.h"
#include "shell/frm_tras.h"
#include "shell/window_services.h"
#include "visible_layout.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using platform::MsgIcon;
using platform::ScriptedInteraction;
using transfer::Outcome;

namespace {

// A snapshot of the enabled flags of the three buttons. The defaulted == and the stream operator
// let EXPECT_EQ compare two states and print both when they differ.
struct ButtonState {
    bool conf, annu, exit;
    bool operator==(const ButtonState&) const = default;
};

// Googletest finds this through argument lookup in the same namespace and uses it to print a
// failing state; the flags print as 0 or 1.
std::ostream& operator<<(std::ostream& os, const ButtonState& s)
{
    return os << "conf=" << s.conf << " annu=" << s.annu << " exit=" << s.exit;
}

// Reads Conferma, Annulla and Esci in the same order as the fields of ButtonState.
ButtonState buttons(const frmTras& w)
{
    return {w.cmdConf->isEnabled(), w.cmdAnnu->isEnabled(), w.cmdExit->isEnabled()};
}

// When no run is active, Conferma and Esci can be pressed and Annulla cannot.
constexpr ButtonState kIdle{true, false, true};
// While the upload runs nothing can be pressed: it cannot be interrupted, and the help strip says so.
constexpr ButtonState kRunning{false, false, false};

class FrmTrasTest : public ::testing::Test {
protected:
    // The whole configuration record is saved before any field is touched, so TearDown puts back
    // every field, not just the ones changed here.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        saved_ = CfgParams();
        // The export folder is the test's temporary folder with a trailing separator; the tests
        // build paths under it from dir_.
        CfgParams().PathExport = dir_.path() + u'/';
        CfgParams().ServerRemoto = QStringLiteral("127.0.0.1:1");
        CfgParams().PathRemoto = QStringLiteral("/");
        CfgParams().NomeUtente = QStringLiteral("tavi");
        // The open-window count starts from zero, so the ContForm() checks see only this test's
        // windows.
        ResetContFormForTesting();
    }
    void TearDown() override { CfgParams() = saved_; }
    // Each file holds its own name as UTF-8. Opening with WriteOnly empties a file that already
    // exists, so adding the same names again gives fresh files.
    void add(const QStringList& names)
    {
        for (const QString& n : names) {
            QFile f(dir_.path() + u'/' + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(n.toUtf8());
        }
    }

    QTemporaryDir dir_;
    CfgParamsRecord saved_;
    ScriptedInteraction seam_;
    // Declared after seam_, so it is built after the seam and destroyed before it. While it lives,
    // messages and the wait window go to seam_.
    platform::InteractionScope scope_{seam_};
    // The menu item the window disables while it is open and enables again when it closes.
    QAction menu_{QStringLiteral("&Trasferisci File")};
};

TEST_F(FrmTrasTest, LayoutAndMenuBookkeeping)
{
    const visible::ProgramFont font;
    {
        frmTras w(&menu_);
        EXPECT_EQ(w.windowTitle(), "Esportazione Documenti");
        EXPECT_EQ(w.cmdConf->text(), "Con&ferma");
        EXPECT_EQ(w.cmdAnnu->text(), "Ann&ulla");
        EXPECT_EQ(w.cmdExit->text(), "&Esci");
        EXPECT_EQ(buttons(w), kIdle);
        w.show();
        EXPECT_EQ(FormSection(&w), "frmTras0");
        EXPECT_EQ(ContForm(), 1);
        // While the window is open, its menu item cannot be chosen.
        EXPECT_FALSE(menu_.isEnabled());

        // The buttons' panel keeps to the bottom across the whole width, "&Esci" to its right
        // end; every caption shows in full and nothing covers anything else.
        w.resize(800, 500);
        // geometry().bottom() is the last pixel row, so adding 1 gives the panel's lower edge:
        // 500, the window's height, means the panel is flush with the bottom.
        EXPECT_EQ(w.picCntr->geometry().bottom() + 1, 500);
        EXPECT_EQ(w.picCntr->width(), 800);
        EXPECT_EQ(w.lblHelp->width(), 800);
        EXPECT_EQ(w.cmdExit->geometry().right() + 1, 800);
        EXPECT_LT(w.cmdConf->geometry().right(), w.cmdAnnu->geometry().left());
        EXPECT_EQ(visible::faults(&w), "");

        // Closing through Esci lowers the count and enables the menu item at once, before the
        // window is destroyed.
        w.cmdExit->click();
        EXPECT_EQ(ContForm(), 0);
        EXPECT_TRUE(menu_.isEnabled());
    }
    // The destructor at the end of the block runs after the close and does not lower the count a
    // second time.
    EXPECT_EQ(ContForm(), 0); // closing and destroying counts once
}

TEST_F(FrmTrasTest, ButtonsFollowTheOutcomeOfEachRun)
{
    frmTras w(&menu_);
    w.show();
    ButtonState during{};
    // Captured by reference, so each later assignment changes what the next run's client returns.
    // The {0, 1, {}} set further down is the failing answer.
    transfer::ClientResult answer{0, 0, {}};
    w.setClientRunner([&](const transfer::ClientCall&) {
        // Called while the run is under way, so this records the buttons as they are during the
        // upload.
        during = buttons(w);
        return answer;
    });

    // Export folder missing: the message, buttons unchanged.
    const QString folder = CfgParams().PathExport;
    // Changed after the window was built; the click sees the new value, showing the folder is read
    // at the moment of the run.
    CfgParams().PathExport = dir_.path() + QStringLiteral("/missing");
    w.cmdConf->click();
    EXPECT_EQ(w.lastOutcome(), Outcome::FolderMissing);
    EXPECT_EQ(buttons(w), kIdle);
    // Exactly one message so far; the later steps read back() for the newest.
    ASSERT_EQ(seam_.messages.size(), 1);
    EXPECT_EQ(seam_.messages.back().text, "La cartella per l'esportazione dei file non esiste o non è definita.");

    // Nothing to transfer: back to idle.
    CfgParams().PathExport = folder;
    // A lone only.xml gives NothingToTransfer; it stays in the folder and is sent later with A.tif
    // and A.xml.
    add({"only.xml"});
    w.cmdConf->click();
    EXPECT_EQ(w.lastOutcome(), Outcome::NothingToTransfer);
    EXPECT_EQ(buttons(w), kIdle);
    EXPECT_EQ(seam_.messages.back().text, "Nessun file da trasferire.");

    // A failing client: the error with its reason and what to do, and the window is usable
    // again at once, its help strip saying how the run ended.
    add({"A.tif", "A.xml"});
    answer = {0, 1, {}};
    QString helpDuring;
    // The new runner also records the help strip's text during the run, to show it warns that the
    // upload cannot be stopped.
    w.setClientRunner([&](const transfer::ClientCall&) {
        during = buttons(w);
        helpDuring = w.lblHelp->text();
        return answer;
    });
    w.cmdConf->click();
    EXPECT_EQ(during, kRunning);
    EXPECT_TRUE(helpDuring.contains("non può essere interrotto")) << helpDuring.toStdString();
    EXPECT_EQ(w.lastOutcome(), Outcome::ClientFailed);
    EXPECT_TRUE(
        seam_.messages.back().text.startsWith("Si è verificato un errore durante il trasferimento.\n\nMotivo: "))
        << seam_.messages.back().text.toStdString();
    EXPECT_EQ(seam_.messages.back().icon, MsgIcon::Critical);
    // The wait window is already closed when the error message is given.
    EXPECT_FALSE(seam_.waitVisible);
    EXPECT_EQ(buttons(w), kIdle);
    EXPECT_TRUE(w.lblHelp->text().startsWith("Ultimo trasferimento non riuscito")) << w.lblHelp->text().toStdString();

    // A good run: done, idle, files moved.
    answer = {0, 0, {}};
    w.cmdConf->click();
    EXPECT_EQ(w.lastOutcome(), Outcome::Done);
    // A.tif, A.xml and the only.xml left from before.
    EXPECT_TRUE(seam_.messages.back().text.startsWith("Trasferimento file terminato\n\nFile inviati: 3 "))
        << seam_.messages.back().text.toStdString();
    EXPECT_EQ(seam_.messages.back().title, "put_KORVALIS");
    EXPECT_EQ(buttons(w), kIdle);
    // Sent files are moved into a TRASFERITI folder inside the export folder.
    EXPECT_TRUE(QFile::exists(dir_.path() + "/TRASFERITI/A.tif"));
    EXPECT_TRUE(QFile::exists(dir_.path() + "/TRASFERITI/A.xml"));
    w.close();
}

// A failure's help strip wraps and grows: the whole reason and "Conferma" advice show, at a narrow
// window too, a long address breaking at its separators.
TEST_F(FrmTrasTest, TheHelpStripShowsALongFailureWhole)
{
    const visible::ProgramFont font;
    frmTras w(&menu_);
    w.show();
    add({"A.tif", "A.xml"});
    const QString reason = QStringLiteral("A.tif: non inviato a 127.0.0.1:2121/incoming/put_korvalis/archivio/2026: il "
                                          "server ha rifiutato l'accesso (nome utente o password non accettati) "
                                          "(errore FTP 67)");
    // The failure reason reaches the window through the report file: the runner finds the report
    // variable among the environment entries and appends a failure line to the file it names.
    w.setClientRunner([&](const transfer::ClientCall& call) {
        for (const QString& e : call.environment) {
            if (e.startsWith(transfer::kReportVariable + u'=')) {
                // The entry has the form NAME=path; skipping the name's length plus one character
                // for '=' leaves the path.
                QFile report(e.mid(transfer::kReportVariable.size() + 1));
                EXPECT_TRUE(report.open(QIODevice::Append));
                report.write(("2026-01-01T00:00:00+0000\t-\t-\t-\tnon inviato: " + reason + "\n").toUtf8());
            }
        }
        return transfer::ClientResult{0, 1, {}};
    });
    // The same failure at a wide width and then a narrow one; the second run follows the first in
    // the same window.
    for (const int width : {800, 420}) {
        SCOPED_TRACE(width);
        w.resize(width, 400);
        w.cmdConf->click();
        ASSERT_EQ(w.lastOutcome(), Outcome::ClientFailed);
        QString shown = w.lblHelp->text();
        // Before the reason is matched, the zero-width spaces added as break points are removed.
        shown.remove(QChar(0x200B));
        EXPECT_TRUE(shown.contains(reason)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("Correggere e premere \"Conferma\" per riprovare.")) << shown.toStdString();
        // The strip's height is at least what its wrapped text needs at its current width, so no
        // wrapped row is cut off.
        EXPECT_LE(w.lblHelp->heightForWidth(w.lblHelp->width()), w.lblHelp->height());
        EXPECT_EQ(w.lblHelp->width(), width);
        EXPECT_EQ(w.picCntr->geometry().bottom() + 1, 400);
        EXPECT_EQ(visible::faults(&w), "");
    }
}

TEST_F(FrmTrasTest, EachRunReadsTheConfigurationOfThatMoment)
{
    frmTras w(&menu_);
    w.show();
    QStringList lines;
    w.setClientRunner([&](const transfer::ClientCall& call) {
        lines << call.commandLine;
        return transfer::ClientResult{0, 0, {}};
    });
    add({"A.tif", "A.xml"});
    w.cmdConf->click();
    // Changed between the two runs; the second command line must carry the new server.
    CfgParams().ServerRemoto = QStringLiteral("changed.example");
    add({"A.tif", "A.xml"});
    w.cmdConf->click();
    // Two clicks give four client calls, so each run calls the client twice; entries 0 and 2 are
    // the first call of each run.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains("@127.0.0.1:1/put_korvalis"));
    EXPECT_TRUE(lines[2].contains("@changed.example/put_korvalis"));
    w.close();
}

} // namespace

namespace {

TEST_F(FrmTrasTest, OpensAsAChildWindowFillingTheMainArea)
{
    QMdiArea area;
    QAction exitItem(QStringLiteral("&Esci"));
    // Registers the area and the main Esci item that child windows use; it is unregistered at the
    // end, before the local area is destroyed.
    SetWindowServicesHost(&area, &exitItem);
    area.resize(900, 600);
    area.show();
    QPointer<frmTras> w = frmTras::showChild(&menu_, &area);
    ASSERT_TRUE(w);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The child's frame exactly covers the area's viewport.
    EXPECT_EQ(sub->geometry(), area.viewport()->rect());
    EXPECT_EQ(sub->windowTitle(), "Esportazione Documenti");
    EXPECT_EQ(ContForm(), 1);
    EXPECT_FALSE(menu_.isEnabled());
    // The main Esci item is disabled while the transfer window is open.
    EXPECT_FALSE(exitItem.isEnabled());

    w->cmdExit->click();
    // The close ends in a deferred delete; sending the posted DeferredDelete events destroys the
    // child now, so the QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(ContForm(), 0);
    EXPECT_TRUE(menu_.isEnabled());
    EXPECT_TRUE(exitItem.isEnabled());
    SetWindowServicesHost(nullptr, nullptr);
}

// Alt+F inside the transfer window presses "Con&ferma", not the main window's "&Finestra" menu;
// with the focus outside it the menu still opens.
TEST_F(FrmTrasTest, AltFPressesConfermaNotTheWindowMenu)
{
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    QMenu* finestra = main.menuBar()->addMenu(QStringLiteral("&Finestra"));
    finestra->addAction(QStringLiteral("&Sovrapponi"));
    QAction exitItem(QStringLiteral("&Esci"));
    SetWindowServicesHost(area, &exitItem);
    main.resize(900, 600);
    main.show();
    // Makes the main window active so the key press below goes through the normal shortcut path of
    // a focused window.
    QApplication::setActiveWindow(&main);
    QPointer<frmTras> w = frmTras::showChild(&menu_, area);
    ASSERT_TRUE(w);
    // The focus must be inside the transfer window for Alt+F to reach its Conferma mnemonic.
    w->cmdExit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->cmdExit);

    QTest::keyClick(w->cmdExit, Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(finestra->isVisible());
    // No files were added, so the press ran the transfer, which ended with the single
    // nothing-to-transfer message.
    ASSERT_EQ(seam_.messages.size(), 1); // the run ran: nothing to transfer
    EXPECT_EQ(w->lastOutcome(), Outcome::NothingToTransfer);

    w->cmdExit->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetWindowServicesHost(nullptr, nullptr);
}

} // namespace
