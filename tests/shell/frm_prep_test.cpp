#include "shell/frm_prep.h"

#include "core/config.h"
#include "grid/grd_comm.h"
#include "person_input.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "platform/widgets/flex_grid.h"
#include "product_database.h"
#include "visible_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace exportprep;

namespace {

// Archives of the two areas: twelve of Contabilità listed, two of Personale.
constexpr int kListed = 14;

struct FakeSelection : DocumentSelection {
    bool confirm = true;
    int calls = 0;
    std::optional<SelectionRanges> choose(bool, bool, bool) override
    {
        ++calls;
        if (!confirm)
            return std::nullopt;
        SelectionRanges r;
        r.dini = QDate(2000, 1, 1);
        r.dfin = QDate(2100, 1, 1);
        return r;
    }
};

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        platform::setCredentialStore(&credentials);
        savedCfg = CfgParams();
        CfgParams().PathExport = tmp.path();
        CfgParams().PathDatabase = product.path();
        contabilita = product.addArea("Contabilità");
        personale = product.addArea("Personale");
        product.addArchiveType(5, 7);
        // Rows without a folder or a name are not listed, nor one without a type (no document
        // type to name its files); the order is the list's, not the rows'.
        product.addArchive(CatalogueRow("Senza cartella", contabilita, "doc_x").withOwner("AAA").withYear(2010));
        product.addArchive(CatalogueRow("Senza tipo", contabilita, "doc_t").withType(db::Value()).withFolder("/x/"));
        for (int i = 12; i >= 1; --i)
            product.addArchive(CatalogueRow(QStringLiteral("Archivio %1").arg(i, 2, 10, QLatin1Char('0')), contabilita,
                                            QStringLiteral("DOC_%1").arg(i))
                                   .withFolder(tmp.path() + "/docs/"));
        product.addArchive(
            CatalogueRow(db::Value(), contabilita, "doc_y").withFolder("/x/").withOwner("AAA").withYear(2010));
        product.addArchive(CatalogueRow("Presenze", personale, "doc_p2").withFolder(tmp.path() + "/docs/"));
        product.addArchive(CatalogueRow("Cedolini", personale, "doc_p1").withFolder(tmp.path() + "/docs/"));
        conn = product.open();
    }
    void TearDown() override
    {
        platform::setCredentialStore(nullptr);
        CfgParams() = savedCfg;
    }
    std::unique_ptr<frmPrep> makeWindow()
    {
        auto w = std::make_unique<frmPrep>(nullptr, conn.get(), &selection);
        w->resize(700, 300);
        w->show();
        return w;
    }

    // Visible boxes and what each shows, in box order.
    static QList<bool> visibleTicks(frmPrep& w)
    {
        QList<bool> ticks;
        for (size_t i = 1; i < w.chkList.size(); ++i)
            if (w.chkList[i]->isVisible())
                ticks << w.chkList[i]->isChecked();
        return ticks;
    }

    QTemporaryDir tmp;
    CfgParamsRecord savedCfg;
    platform::MemoryCredentialStore credentials;
    ProductDatabase product;
    qint32 contabilita = 0, personale = 0;
    std::unique_ptr<db::Connection> conn;
    platform::ScriptedInteraction ui;
    platform::InteractionScope scope{ui};
    FakeSelection selection;
};

TEST_F(ExportWindowTest, LoadFillsTheAreasAndLeavesTheListEmpty)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Esportazione Documenti"));
    ASSERT_EQ(w->cmbFlds2->count(), 3);
    EXPECT_EQ(w->cmbFlds2->itemText(0), QStringLiteral("<TUTTE>"));
    EXPECT_EQ(w->cmbFlds2->itemText(1), QStringLiteral("Contabilità"));
    EXPECT_EQ(w->nArch(), 0);
    EXPECT_EQ(w->clsList->Rows(), 2);
    EXPECT_TRUE(visibleTicks(*w).isEmpty());
    EXPECT_FALSE(ui.waitVisible);
    EXPECT_TRUE(ui.messages.isEmpty());
}

// Every area's archives in area and name order, numbered without gaps; then one area's alone.
TEST_F(ExportWindowTest, ChoosingAnAreaListsItsArchivesWithoutGaps)
{
    product.addArea("Vuota");
    auto w = makeWindow();
    w->cmbFlds2->setCurrentIndex(0); // <TUTTE>
    ASSERT_EQ(w->nArch(), kListed);
    EXPECT_EQ(w->clsList->Rows(), kListed + 1);
    EXPECT_EQ(w->clsList->TextMatrix(1, 1), QStringLiteral("1"));
    EXPECT_EQ(w->clsList->TextMatrix(1, 3), QStringLiteral("Archivio 01"));
    EXPECT_EQ(w->clsList->TextMatrix(12, 1), QStringLiteral("12"));
    EXPECT_EQ(w->clsList->TextMatrix(12, 2), QStringLiteral("Contabilità"));
    EXPECT_EQ(w->clsList->TextMatrix(12, 3), QStringLiteral("Archivio 12"));
    EXPECT_EQ(w->clsList->TextMatrix(13, 2), QStringLiteral("Personale"));
    EXPECT_EQ(w->clsList->TextMatrix(13, 3), QStringLiteral("Cedolini"));
    EXPECT_EQ(w->clsList->TextMatrix(14, 1), QStringLiteral("14"));
    EXPECT_EQ(w->aArch[0].Tabella, QStringLiteral("doc_1"));
    EXPECT_EQ(w->aArch[0].CodFis, QString());
    EXPECT_EQ(w->aArch[0].Anno, 0);
    EXPECT_EQ(w->aArch[0].IdTipoDoc, 7);
    EXPECT_EQ(w->aArch[0].PathDocs, tmp.path() + "/docs/");

    w->cmbFlds2->setCurrentIndex(2); // Personale
    ASSERT_EQ(w->nArch(), 2);
    EXPECT_EQ(w->clsList->Rows(), 3);
    EXPECT_EQ(w->clsList->TextMatrix(1, 3), QStringLiteral("Cedolini"));
    EXPECT_EQ(w->clsList->TextMatrix(2, 3), QStringLiteral("Presenze"));
    EXPECT_EQ(w->aArch[1].Area, QStringLiteral("Personale"));
    EXPECT_EQ(w->aArch[1].Tabella, QStringLiteral("doc_p2"));
    EXPECT_EQ(visibleTicks(*w), (QList<bool>{false, false}));

    // An area without archives: one empty row and no box.
    ASSERT_EQ(w->cmbFlds2->itemText(3), QStringLiteral("Vuota"));
    w->cmbFlds2->setCurrentIndex(3);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(w->nArch(), 0);
    EXPECT_EQ(w->clsList->Rows(), 2);
    EXPECT_EQ(w->clsList->TextMatrix(1, 3), QString());
    EXPECT_TRUE(visibleTicks(*w).isEmpty());
}

TEST_F(ExportWindowTest, BoxesFollowTheRowsWhenScrollingShrinkingAndReloading)
{
    auto w = makeWindow();
    w->cmbFlds2->setCurrentIndex(0);
    const qint32 visible = w->clsList->NumVisibleRows();
    ASSERT_GT(visible, 2);
    ASSERT_LT(visible, kListed);
    EXPECT_EQ(visibleTicks(*w).size(), visible);

    // Tick archive 2 with its box, archive 4 by clicking its row (twice: it stays ticked).
    w->chkList[2]->setChecked(true);
    w->clsList->setRow(4);
    w->grdList_Click();
    w->grdList_Click();
    EXPECT_TRUE(w->aArch[1].bSelez);
    EXPECT_TRUE(w->aArch[3].bSelez);
    EXPECT_FALSE(w->aArch[2].bSelez);

    // Box 1 always covers the first visible row, and shows that row's record.
    w->clsList->setTopRow(4);
    ASSERT_EQ(w->clsList->TopRow(), 4);
    EXPECT_TRUE(w->chkList[1]->isChecked());
    EXPECT_FALSE(w->chkList[2]->isChecked());
    EXPECT_TRUE(visible::tickCell(*w, 4).contains(visible::placed(w->chkList[1])));
    w->chkList[1]->setChecked(false); // unticks archive 4
    EXPECT_FALSE(w->aArch[3].bSelez);
    w->chkList[2]->setChecked(true); // ticks archive 5
    EXPECT_TRUE(w->aArch[4].bSelez);

    // Scrolled to the end: only the listed rows get a box.
    w->clsList->setTopRow(kListed);
    const qint32 top = w->clsList->TopRow();
    EXPECT_EQ(visibleTicks(*w).size(), std::min<qint32>(visible, kListed - top + 1));
    w->clsList->setTopRow(1);
    EXPECT_EQ(visibleTicks(*w).mid(0, 5), (QList<bool>{false, true, false, false, true}));

    // Shrinking the window hides the boxes of rows no longer visible.
    w->resize(700, 150);
    const qint32 fewer = w->clsList->NumVisibleRows();
    ASSERT_LT(fewer, visible);
    EXPECT_EQ(visibleTicks(*w).size(), fewer);

    // Reloading with fewer archives clears the ticks and hides the extra boxes.
    w->resize(700, 300);
    w->cmbFlds2->setCurrentIndex(2);
    EXPECT_EQ(visibleTicks(*w), (QList<bool>{false, false}));
}

TEST_F(ExportWindowTest, SpaceTicksTheCurrentRowAndTabReachesTheTicks)
{
    auto w = makeWindow();
    w->cmbFlds2->setCurrentIndex(0);
    ASSERT_GT(w->clsList->NumVisibleRows(), 2);
    auto key = [](QWidget* target, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(target, &release);
    };
    // Space on the list: the current row's archive is ticked, then unticked.
    w->clsList->setRow(3);
    key(w->grdList, Qt::Key_Space);
    EXPECT_TRUE(w->aArch[2].bSelez);
    EXPECT_TRUE(w->chkList[3]->isChecked());
    key(w->grdList, Qt::Key_Space);
    EXPECT_FALSE(w->aArch[2].bSelez);

    // Tab from the list reaches the visible boxes in row order; Space on a box ticks its row.
    QWidget* next = w->grdList->nextInFocusChain();
    while (next && !(next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, w->chkList[1]);
    QWidget* after = w->chkList[1]->nextInFocusChain();
    while (after && !(after->isVisible() && (after->focusPolicy() & Qt::TabFocus)))
        after = after->nextInFocusChain();
    EXPECT_EQ(after, w->chkList[2]);
    key(w->chkList[2], Qt::Key_Space);
    EXPECT_TRUE(w->aArch[1].bSelez);
}

// A person's clicks after working elsewhere in the window: each changes only the row it lands on.
// A click on a row's text makes it current and ticks it; a click on its box toggles that box;
// Space then acts on the row clicked last.
TEST_F(ExportWindowTest, AClickChangesOnlyTheRowItLandsOn)
{
    auto w = makeWindow();
    QApplication::setActiveWindow(w.get());
    w->cmbFlds2->setFocus();
    w->cmbFlds2->setCurrentIndex(0);
    ASSERT_GT(w->clsList->NumVisibleRows(), 8);
    auto ticked = [&w] {
        QList<int> rows;
        for (int n = 1; n <= w->nArch(); ++n)
            if (w->aArch[size_t(n - 1)].bSelez)
                rows << n;
        return rows;
    };

    person::click(w->grdList, person::cellCentre(*w->grdList, 5, 3));
    EXPECT_EQ(w->clsList->Row(), 5);
    EXPECT_EQ(ticked(), QList<int>{5});

    // From the area box again, then a row further up.
    w->cmbFlds2->setFocus();
    person::click(w->grdList, person::cellCentre(*w->grdList, 3, 3));
    EXPECT_EQ(w->clsList->Row(), 3);
    EXPECT_EQ(ticked(), (QList<int>{3, 5}));

    // The tick cell: the box of that row, on and off again.
    w->cmbFlds2->setFocus();
    person::click(w->grdList, person::cellCentre(*w->grdList, 8, 4));
    EXPECT_EQ(ticked(), (QList<int>{3, 5, 8}));
    person::click(w->grdList, person::cellCentre(*w->grdList, 8, 4));
    EXPECT_EQ(ticked(), (QList<int>{3, 5}));

    // Click, then Space: the clicked row is ticked, then unticked.
    w->cmbFlds2->setFocus();
    person::click(w->grdList, person::cellCentre(*w->grdList, 7, 2));
    EXPECT_EQ(ticked(), (QList<int>{3, 5, 7}));
    ASSERT_EQ(QApplication::focusWidget(), w->grdList);
    QTest::keyClick(w->grdList, Qt::Key_Space);
    EXPECT_EQ(ticked(), (QList<int>{3, 5}));
}

// The first click on "&Prepara" after working in the list presses it.
TEST_F(ExportWindowTest, TheFirstClickOnPreparaAfterTheListPressesIt)
{
    product.addDocumentTable("doc_p2");
    auto w = makeWindow();
    QApplication::setActiveWindow(w.get());
    w->cmbFlds2->setCurrentIndex(2);
    int pressed = 0;
    QObject::connect(w->cmdPrep, &QPushButton::clicked, [&pressed] { ++pressed; });
    person::click(w->grdList, person::cellCentre(*w->grdList, 2, 3));
    ASSERT_EQ(QApplication::focusWidget(), w->grdList);
    ASSERT_TRUE(w->aArch[1].bSelez);
    selection.confirm = false;
    person::click(w->cmdPrep);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(w->cmdPrep->isDown());
    EXPECT_EQ(selection.calls, 1);
}

TEST_F(ExportWindowTest, CancelKeepsTheTicksFinishingClearsThem)
{
    product.addDocumentTable("DOC_1");
    product.addRow("DOC_1",
                   {{"SYS_RECORD", 1}, {"SYS_FILENAME", "a.tif"}, {"SYS_DATA", QDate(2010, 1, 1)}, {"num_prot", 5}});
    QDir().mkpath(tmp.path() + "/docs/00000000");
    QFile f(tmp.path() + "/docs/00000000/a.tif");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    auto w = makeWindow();
    w->cmbFlds2->setCurrentIndex(0);
    w->chkList[1]->setChecked(true);

    selection.confirm = false;
    w->cmdPrep->click();
    EXPECT_EQ(ui.messages.last().text, msgCancelled());
    EXPECT_TRUE(w->aArch[0].bSelez);
    EXPECT_TRUE(w->chkList[1]->isChecked());

    selection.confirm = true;
    w->cmdPrep->click();
    EXPECT_EQ(ui.messages.last().text, msgFinishedSummary(w->lastTotals()));
    EXPECT_TRUE(ui.messages.last().text.startsWith(msgFinished()));
    EXPECT_EQ(w->lastTotals().exported, 1);
    ASSERT_EQ(w->nArch(), kListed);
    EXPECT_FALSE(w->aArch[0].bSelez);
    EXPECT_FALSE(w->chkList[1]->isChecked());
    EXPECT_TRUE(QFile::exists(tmp.path() + "/0070000000000001.tif"));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/0070000000000001.xml"));
}

} // namespace
