// The duplication window on a small product database: its combos and archive list, the boxes over
// the rows, the name editor and what "&Duplica" hands to the run.
#include "shell/frm_copy.h"

#include "core/config.h"
#include "core/path_map.h"
#include "core/path_settings.h"
#include "db/connection.h"
#include "db/jet_connection.h"
#include "db/queries.h"
#include "grid/grd_comm.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/txt_frmt.h"
#include "product_database.h"
#include "visible_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace duplicate;
using platform::MsgAnswer;

namespace {

class CopyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        platform::setCredentialStore(&credentials);
        savedCfg = CfgParams();
        CfgParams().PathDatabase = product.path();
        contabilita = product.addArea("Contabilità");
        personale = product.addArea("Personale");
        vuota = product.addArea("Vuota");
        senzaNomi = product.addArea("Senza nomi");
        product.addTaxpayer("BBB", "Beta Spa");
        product.addTaxpayer("AAA", "Alfa Srl");
        for (qint16 type = 2; type <= 12; ++type)
            product.addArchiveType(type, 100 + type);

        // Contabilità: twelve archives between records the list leaves out (no name, no serial).
        product.addArchive(CatalogueRow(db::Value(), contabilita, "DOC_X"));
        for (int i = 12; i >= 1; --i)
            product.addArchive(CatalogueRow(QStringLiteral("Archivio %1").arg(i, 2, 10, QLatin1Char('0')), contabilita,
                                            QStringLiteral("DOC_%1").arg(i))
                                   .withType(i == 1 ? db::Value() : db::Value(i)));
        product.addArchive(CatalogueRow("Senza seriale", contabilita));
        // Personale: two archives with their document tables.
        product.addArchive(CatalogueRow("Presenze", personale, "1001011200000002"));
        product.addArchive(CatalogueRow("Cedolini", personale, "1001011200000001").withType(4));
        product.addDocumentTable("1001011200000001");
        product.addDocumentTable("1001011200000002");
        // Senza nomi: only an unnamed archive and one without a serial.
        product.addArchive(CatalogueRow(db::Value(), senzaNomi, "DOC_A"));
        product.addArchive(CatalogueRow("Senza seriale", senzaNomi));
        conn = std::make_unique<FaultyConnection>(product.open());
        catalogueRows = catalogue({"ID_ELENCO"}).size();
        opens = 0;
    }
    void TearDown() override
    {
        platform::setCredentialStore(nullptr);
        CfgParams() = savedCfg;
    }

    // What the run wrote: areas and catalogue rows in the order they were added.
    QStringList areas() const
    {
        return product.rows("SELECT * FROM AREE ORDER BY ID_AREA", {"AREA", "ID_PARENT", "ID_AREA"});
    }
    QStringList catalogue(const QStringList& columns) const
    {
        return product.rows("SELECT * FROM DB_ELENCO ORDER BY ID_ELENCO", columns);
    }

    std::unique_ptr<frmCopy> makeWindow()
    {
        auto w = std::make_unique<frmCopy>(nullptr, conn.get());
        w->resize(700, 400);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }

    static void chooseArea(frmCopy& w, int id)
    {
        w.cmbFlds2->setCurrentIndex(w.cmbFlds2->findData(id));
        ASSERT_EQ(w.cmbFlds2->currentData().toInt(), id);
    }

    // Visible boxes and what each shows, in box order.
    static QList<bool> visibleTicks(frmCopy& w)
    {
        QList<bool> ticks;
        for (size_t i = 1; i < w.chkList.size(); ++i)
            if (w.chkList[i]->isVisible())
                ticks << w.chkList[i]->isChecked();
        return ticks;
    }

    static void key(QWidget* target, int qtKey, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }

    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : ui.messages)
            t << m.text;
        return t;
    }

    QTemporaryDir tmp;
    platform::MemoryCredentialStore credentials;
    CfgParamsRecord savedCfg;
    ProductDatabase product;
    qint32 contabilita = 0, personale = 0, vuota = 0, senzaNomi = 0;
    std::unique_ptr<FaultyConnection> conn;
    qsizetype catalogueRows = 0; // rows of the catalogue before the test
    // The real opener, counting the run's sessions.
    int opens = 0;
    db::DatabaseOpenerScope opener{[this](const QString& path, const QString& password, db::OpenMode mode) {
        ++opens;
        return db::jetOpener()(path, password, mode);
    }};
    platform::ScriptedInteraction ui;
    platform::InteractionScope scope{ui};
};

TEST_F(CopyWindowTest, LoadFillsTheCombosAndTheYearAndLeavesTheListEmpty)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), "Duplicazione AREE");
    EXPECT_EQ(w->cmdCopy->text(), "&Duplica");
    EXPECT_EQ(w->cmdExit->text(), "&Esci");
    for (QComboBox* combo : {w->cmbFlds2, w->cmbFlds3}) {
        ASSERT_EQ(combo->count(), 4); // no <TUTTE>, in name order
        EXPECT_EQ(combo->itemText(0), "Contabilità");
        EXPECT_EQ(combo->itemText(2), "Senza nomi");
        EXPECT_EQ(combo->itemData(2).toInt(), senzaNomi);
        EXPECT_EQ(combo->itemData(3).toInt(), vuota);
        EXPECT_EQ(combo->currentIndex(), -1);
    }
    ASSERT_EQ(w->cmbFlds0->count(), 2);
    EXPECT_EQ(w->cmbFlds0->itemText(0), "AAA");
    EXPECT_EQ(w->NomiCFis, (QStringList{"Alfa Srl", "Beta Spa"}));
    EXPECT_EQ(w->txtFlds2->Text(), QString());
    EXPECT_TRUE(w->txtFlds2->Locked());
    EXPECT_EQ(w->txtFlds3->Text(), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(w->txtFlds3->InputMask(), "I");
    EXPECT_EQ(w->txtFlds3->MaxLength(), 4);
    EXPECT_EQ(w->clsList->TextMatrix(0, 2), "  N.  ");
    EXPECT_EQ(w->clsList->TextMatrix(0, 3), "Descrizione");
    EXPECT_EQ(w->nArch(), 0);
    EXPECT_EQ(w->clsList->Rows(), 2);
    EXPECT_TRUE(visibleTicks(*w).isEmpty());
    EXPECT_FALSE(w->txtList0->isVisible());
    EXPECT_TRUE(w->cmdCopy->isEnabled());
    EXPECT_TRUE(ui.messages.isEmpty());
}

// Records without a name or a serial get neither an entry nor a row: the numbers stay
// consecutive and each box sits on its own archive.
TEST_F(CopyWindowTest, TheListLeavesOutRecordsWithoutNameOrSerial)
{
    auto w = makeWindow();
    chooseArea(*w, contabilita);
    ASSERT_EQ(w->nArch(), 12);
    EXPECT_EQ(w->clsList->Rows(), 13);
    for (int r = 1; r <= 12; ++r) {
        EXPECT_EQ(w->clsList->TextMatrix(r, 2), QString::number(r));
        EXPECT_EQ(w->clsList->TextMatrix(r, 3), QStringLiteral("Archivio %1").arg(r, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(w->aArch[r - 1].Archivio, w->clsList->TextMatrix(r, 3));
        EXPECT_EQ(w->aArch[r - 1].source.Tabella, QStringLiteral("doc_%1").arg(r));
        EXPECT_TRUE(w->aArch[r - 1].bSelez);
    }
    EXPECT_EQ(w->aArch[0].source.TipoArch, 5); // null type
    EXPECT_EQ(w->aArch[6].source.TipoArch, 7);
    EXPECT_TRUE(w->aArch[6].Seriale.isEmpty());

    const QList<bool> ticks = visibleTicks(*w);
    ASSERT_GT(ticks.size(), 2);
    EXPECT_EQ(ticks, QList<bool>(ticks.size(), true));
    for (int b = 1; b <= int(ticks.size()); ++b) {
        EXPECT_TRUE(visible::tickCell(*w, b).contains(visible::placed(w->chkList[size_t(b)]))) << b;
    }

    // Choosing another area drops the ticks and the edits of this one.
    w->chkList[1]->setChecked(false);
    w->clsList->setTextMatrix(2, 3, "Altro nome");
    w->AggiList();
    chooseArea(*w, personale);
    chooseArea(*w, contabilita);
    EXPECT_TRUE(w->aArch[0].bSelez);
    EXPECT_EQ(w->aArch[1].Archivio, "Archivio 02");
}

TEST_F(CopyWindowTest, AnEmptyListTicksNothingAndDuplicaDoesNothing)
{
    auto w = makeWindow();
    for (qint32 area : {vuota, senzaNomi}) { // no archives; only unnamed and serial-less ones
        chooseArea(*w, area);
        EXPECT_EQ(w->nArch(), 0);
        EXPECT_EQ(w->clsList->Rows(), 2);
        EXPECT_EQ(w->clsList->TextMatrix(1, 2), QString());
        EXPECT_EQ(w->clsList->TextMatrix(1, 3), QString());
        EXPECT_TRUE(visibleTicks(*w).isEmpty());

        w->clsList->setRow(1);
        w->grdList_Click();
        EXPECT_TRUE(visibleTicks(*w).isEmpty());

        w->txtFlds0->SetText("Nuova");
        w->txtFlds1->SetText(tmp.path());
        w->cmdCopy->click();
        EXPECT_EQ(w->lastOutcome(), DuplicationRun::Outcome::NothingListed);
        EXPECT_TRUE(w->cmdCopy->isEnabled());
    }
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(CopyWindowTest, BoxesFollowTheScrolledRowsAndClicksOnlyTick)
{
    auto w = makeWindow();
    chooseArea(*w, contabilita);
    const qint32 visible = w->clsList->NumVisibleRows();
    ASSERT_GT(visible, 4);
    ASSERT_LT(visible, 12);
    EXPECT_EQ(visibleTicks(*w).size(), visible);

    // Untick archives 2 and 3 on their boxes; a click on row 3 ticks it again, a click on a
    // ticked row leaves it ticked.
    w->chkList[2]->setChecked(false);
    w->chkList[3]->setChecked(false);
    EXPECT_FALSE(w->aArch[1].bSelez);
    w->clsList->setRow(3);
    w->grdList_Click();
    EXPECT_TRUE(w->aArch[2].bSelez);
    w->clsList->setRow(4);
    w->grdList_Click();
    EXPECT_TRUE(w->aArch[3].bSelez);
    EXPECT_FALSE(w->aArch[1].bSelez);

    // Scrolled: box 1 covers the first visible row and shows that archive.
    w->clsList->setTopRow(2);
    ASSERT_EQ(w->clsList->TopRow(), 2);
    EXPECT_FALSE(w->chkList[1]->isChecked());
    EXPECT_TRUE(w->chkList[2]->isChecked());
    EXPECT_TRUE(visible::tickCell(*w, 2).contains(visible::placed(w->chkList[1])));
    w->chkList[2]->setChecked(false); // archive 3
    EXPECT_FALSE(w->aArch[2].bSelez);

    // At the end of the list the boxes past the last archive are hidden.
    w->clsList->setTopRow(12);
    const qint32 top = w->clsList->TopRow();
    ASSERT_GT(top, 2);
    EXPECT_EQ(visibleTicks(*w).size(), std::min<qint32>(visible, 12 - top + 1));
    w->clsList->setTopRow(1);
    EXPECT_EQ(visibleTicks(*w).mid(0, 4), (QList<bool>{true, false, false, true}));

    // The keys that would add or remove rows leave the list as it is: rows are archives.
    w->clsList->setRow(5);
    key(w->grdList, Qt::Key_Insert);
    key(w->grdList, Qt::Key_Delete);
    key(w->grdList, Qt::Key_Return, "\r");
    EXPECT_EQ(w->clsList->Rows(), 13);
    EXPECT_EQ(w->clsList->TextMatrix(5, 3), "Archivio 05");
}

// Only the name column counts, and an edit still open when "&Duplica" is pressed is the name
// the run uses; an edit left with Esc is dropped.
TEST_F(CopyWindowTest, EditedNamesReachTheRun)
{
    auto w = makeWindow();
    chooseArea(*w, personale);

    // Esc drops the edit.
    w->clsList->setRow(1);
    w->clsList->setCol(3);
    w->EditList('x');
    ASSERT_TRUE(w->txtList0->isVisible());
    EXPECT_EQ(w->txtList0->Text(), "X"); // the editor's mask upper-cases
    key(w->txtList0, Qt::Key_Escape);
    EXPECT_FALSE(w->txtList0->isVisible());
    w->AggiList();
    EXPECT_EQ(w->aArch[0].Archivio, "Cedolini");

    // Enter commits into the cell; an edit of the number column changes no name.
    w->EditList(32);
    ASSERT_TRUE(w->txtList0->isVisible());
    EXPECT_EQ(w->txtList0->Text(), "Cedolini");
    w->txtList0->SetText("Cedolini copia");
    key(w->txtList0, Qt::Key_Return, "\r");
    EXPECT_FALSE(w->txtList0->isVisible());
    w->AggiList();
    EXPECT_EQ(w->clsList->TextMatrix(1, 3), "Cedolini copia");
    EXPECT_EQ(w->aArch[0].Archivio, "Cedolini copia");
    w->clsList->setCol(2);
    w->EditList(32);
    w->txtList0->SetText("9");
    w->AggiList();
    EXPECT_EQ(w->aArch[0].Archivio, "Cedolini copia");

    // Left open on row 2.
    w->clsList->setRow(2);
    w->clsList->setCol(3);
    w->EditList(32);
    w->txtList0->SetText("Presenze copia");

    const QString parent = tmp.filePath("Dati");
    ASSERT_TRUE(QDir().mkpath(parent));
    w->txtFlds0->SetText(" Nuova area ");
    w->txtFlds1->SetText(parent);
    w->cmbFlds0->setCurrentIndex(1);
    w->cmbFlds3->setCurrentIndex(w->cmbFlds3->findData(contabilita));
    w->txtFlds3->SetText("2031");
    const DuplicationInputs in = w->inputs();
    EXPECT_EQ(in.newAreaName, " Nuova area ");
    EXPECT_EQ(in.parentPath, parent);
    EXPECT_EQ(in.parentArea, std::optional<qint32>(contabilita));
    EXPECT_EQ(in.fiscalCode, "BBB");
    EXPECT_EQ(in.year, "2031");

    w->cmdCopy->click();
    EXPECT_EQ(texts(), QStringList{msgFinished()});
    ASSERT_EQ(w->lastOutcome(), DuplicationRun::Outcome::Finished);
    EXPECT_FALSE(w->cmdCopy->isEnabled());
    // The window says why "&Duplica" stays off and what to do, beside the button.
    EXPECT_TRUE(w->lblDone->isVisible());
    // What was made, where, and how many of the ticked archives, before what to do next.
    const QString done = w->lblDone->text();
    EXPECT_TRUE(done.startsWith("Area \"Nuova area\" creata in " + QDir::toNativeSeparators(parent)))
        << done.toStdString();
    EXPECT_TRUE(done.endsWith("; archivi copiati: 2 su 2. " + frmCopy::kRunDoneNote)) << done.toStdString();
    EXPECT_LE(w->lblDone->geometry().right(), w->cmdCopy->geometry().left());
    EXPECT_LE(w->lblDone->heightForWidth(w->lblDone->width()), w->lblDone->height());
    EXPECT_FALSE(w->txtList0->isVisible());
    EXPECT_EQ(w->lastTotals().copied, 2);
    ASSERT_EQ(w->lastArchives().size(), 2);
    EXPECT_EQ(w->lastArchives()[1].Archivio, "Presenze copia");
    EXPECT_EQ(w->lastArchives()[1].Seriale.size(), 16);

    // The new area under its parent, and the two copies in it.
    const QStringList areaRows = areas();
    ASSERT_EQ(areaRows.size(), 5);
    const QStringList newArea = areaRows.last().split(QLatin1Char('|'));
    EXPECT_EQ(newArea.mid(0, 2), (QStringList{" Nuova area ", QString::number(contabilita)}));
    EXPECT_EQ(
        catalogue({"ARCHIVIO", "CODFIS", "anno", "TIPO_ARCH", "ID_AREA"}).mid(catalogueRows),
        (QStringList{"Cedolini copia|BBB|2031|4|" + newArea.last(), "Presenze copia|BBB|2031|5|" + newArea.last()}));
    EXPECT_TRUE(QFile::exists(parent + "/Nuov_area/Pres_copi/KVDoc.id"));

    // Afterwards: both combos keep their choice, the list is the catalogue's again.
    EXPECT_EQ(w->cmbFlds2->currentData().toInt(), personale);
    EXPECT_EQ(w->cmbFlds3->currentData().toInt(), contabilita);
    ASSERT_EQ(w->nArch(), 2);
    EXPECT_EQ(w->aArch[1].Archivio, "Presenze");
    EXPECT_EQ(visibleTicks(*w), (QList<bool>{true, true}));
}

// Archives the product keeps under Windows folders: the window's run writes the copies' folders
// back in the Windows form of the mapping kept in the settings, and without one refuses to start.
TEST_F(CopyWindowTest, WindowsFoldersAreWrittenBackThroughTheKeptMapping)
{
    product.addArchive(CatalogueRow("Cedolini", vuota, "1001011200000001").withType(4).withFolder("K:\\Paghe\\Cedo\\"));
    const QString parent = tmp.filePath("Dati");
    ASSERT_TRUE(QDir().mkpath(parent));
    auto w = makeWindow();
    chooseArea(*w, vuota);
    ASSERT_EQ(w->nArch(), 1);
    EXPECT_EQ(w->aArch[0].source.PathDocs, "K:\\Paghe\\Cedo\\");
    w->txtFlds0->SetText("Nuova");
    w->txtFlds1->SetText(parent);

    core::storePathMappings({});
    w->cmdCopy->click();
    EXPECT_EQ(texts(), QStringList{msgParentPathUnmapped(parent)});
    EXPECT_TRUE(w->cmdCopy->isEnabled());
    EXPECT_EQ(areas().size(), 4);
    EXPECT_EQ(catalogue({"ARCHIVIO"}).size(), catalogueRows + 1);

    ui.messages.clear();
    core::storePathMappings({{"K:", tmp.path()}});
    w->cmdCopy->click();
    core::storePathMappings({});
    EXPECT_EQ(texts(), QStringList{msgFinished()});
    EXPECT_EQ(catalogue({"ARCHIVIO", "sys_path_docs"}).mid(catalogueRows + 1),
              QStringList{"Cedolini|K:\\Dati\\Nuov\\Cedo\\"});
    EXPECT_TRUE(QFile::exists(parent + "/Nuov/Cedo/KVDoc.id"));
}

TEST_F(CopyWindowTest, NoneTickedShowsOnlyItsMessage)
{
    auto w = makeWindow();
    chooseArea(*w, personale);
    w->chkList[1]->setChecked(false);
    w->chkList[2]->setChecked(false);
    w->cmdCopy_Click(); // name and path empty too
    EXPECT_EQ(texts(), QStringList{msgNoneTicked()});
    EXPECT_EQ(ui.messages[0].title, "Duplicazione AREE");
    EXPECT_EQ(w->lastOutcome(), DuplicationRun::Outcome::NoneTicked);
    EXPECT_TRUE(w->cmdCopy->isEnabled());
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(visibleTicks(*w), (QList<bool>{false, false}));
}

TEST_F(CopyWindowTest, FiscalCodeShowsItsCompanyName)
{
    auto w = makeWindow();
    struct Step {
        const char* what;
        std::function<void()> act;
        QString shown;
    };
    const Step steps[] = {
        {"first code chosen", [&] { w->cmbFlds0->setCurrentIndex(0); }, "Alfa Srl"},
        {"second code chosen", [&] { w->cmbFlds0->setCurrentIndex(1); }, "Beta Spa"},
        {"unknown code typed", [&] { w->cmbFlds0->setEditText("ZZZ"); }, QString()},
        {"known code typed", [&] { w->cmbFlds0->setEditText("AAA"); }, "Alfa Srl"},
        {"code typed lower-case", [&] { w->cmbFlds0->setEditText("aaa"); }, QString()},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(w->txtFlds2->Text(), s.shown) << s.what;
    }
    EXPECT_EQ(w->inputs().fiscalCode, "aaa");
}

TEST_F(CopyWindowTest, FolderButtonFillsThePathAndACancelEmptiesIt)
{
    auto w = makeWindow();
    ui.answerFolder(tmp.path());
    w->cmdExplore->click();
    EXPECT_EQ(w->txtFlds1->Text(), tmp.path());
    EXPECT_EQ(ui.folderTitles, QStringList{"Duplicazione AREE"});
    w->cmdExplore->click(); // cancelled
    EXPECT_EQ(w->txtFlds1->Text(), QString());
}

// A list query that fails goes to the error report instead of ending the program.
TEST_F(CopyWindowTest, AFailingListQueryIsReported)
{
    auto w = makeWindow();
    conn->failQuery(FaultyConnection::anyQuery, platform::AppError(3075, "Errore di sintassi"));
    ui.answer(MsgAnswer::Retry);
    chooseArea(*w, personale);
    ASSERT_EQ(ui.messages.size(), 1);
    const QString report = ui.messages[0].text;
    EXPECT_TRUE(report.startsWith("Errore 3075 Errore di sintassi\r\nnel modulo: frmCopy,\r\nalla routine: CariList,"))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith("Query: " + db::areaArchivesQuery(personale))) << report.toStdString();
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_EQ(w->nArch(), 2); // the retry listed them

    conn->failQuery(FaultyConnection::anyQuery, platform::AppError(3075, "Errore di sintassi"));
    ui.answer(MsgAnswer::Ignore);
    chooseArea(*w, contabilita);
    EXPECT_EQ(w->nArch(), 0);
    EXPECT_EQ(w->clsList->Rows(), 2);
    EXPECT_TRUE(visibleTicks(*w).isEmpty());
}

} // namespace

namespace {

// "Annulla duplicazione" takes back the area the window has just made, after the user's Yes:
// rows, tables and folders gone, the combos without it; then, with the origin area chosen (one
// this program did not make), it refuses and changes nothing.
TEST_F(CopyWindowTest, TabGoesThroughTheButtonsLeftToRight)
{
    auto w = makeWindow();
    chooseArea(*w, personale);
    // From the origin area on, through the fields and the list's boxes, to the buttons.
    QStringList buttons;
    QWidget* at = w->cmbFlds2;
    for (int i = 0; i < 500 && buttons.size() < 3; ++i) {
        at = at->nextInFocusChain();
        if (auto* button = qobject_cast<QPushButton*>(at); button && w->isAncestorOf(button))
            buttons << button->objectName();
    }
    EXPECT_EQ(buttons, QStringList({"cmdUndo", "cmdCopy", "cmdExit"}));
}

TEST_F(CopyWindowTest, UndoTakesBackTheAreaTheWindowMadeAndRefusesOthers)
{
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", tmp.filePath("stato").toLocal8Bit());
    const QString parent = tmp.filePath("Dati");
    ASSERT_TRUE(QDir().mkpath(parent));
    auto w = makeWindow();
    chooseArea(*w, personale);
    w->txtFlds0->SetText("Da annullare");
    w->txtFlds1->SetText(parent);
    w->cmdCopy->click();
    ASSERT_EQ(w->lastOutcome(), DuplicationRun::Outcome::Finished);
    ASSERT_EQ(areas().size(), 5);
    ASSERT_TRUE(QFile::exists(parent + "/Da_annu/Cedo/KVDoc.id"));
    const QString serial = w->lastArchives()[0].Seriale;
    ASSERT_TRUE(product.open()->hasTable(serial));
    EXPECT_GE(w->cmbFlds2->findText("Da annullare", Qt::MatchContains), 0);

    ui.messages.clear();
    ui.answer(MsgAnswer::Yes);
    w->cmdUndo->click();
    ASSERT_EQ(ui.messages.size(), 2u) << texts().join("\n").toStdString();
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_TRUE(ui.messages[0].text.contains("Da annullare")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(ui.messages[1].text, msgUndoFinished("Da annullare"));
    EXPECT_EQ(w->lastUndoOutcome(), UndoDuplicationRun::Outcome::Undone);
    EXPECT_EQ(areas().size(), 4);
    EXPECT_EQ(catalogue({"ARCHIVIO"}).size(), catalogueRows);
    EXPECT_FALSE(product.open()->hasTable(serial));
    EXPECT_FALSE(QFileInfo::exists(parent + "/Da_annu"));
    EXPECT_TRUE(QDir(parent).isEmpty());
    EXPECT_LT(w->cmbFlds2->findText("Da annullare", Qt::MatchContains), 0);
    EXPECT_LT(w->cmbFlds3->findText("Da annullare", Qt::MatchContains), 0);
    // The strip that said the area was made now says it was taken back.
    EXPECT_TRUE(w->lblDone->isVisible());
    EXPECT_TRUE(w->lblDone->text().startsWith(msgUndoFinished("Da annullare"))) << w->lblDone->text().toStdString();
    EXPECT_FALSE(w->lblDone->text().contains("creata")) << w->lblDone->text().toStdString();

    // Now the origin area is the one named: not made by this program.
    ui.messages.clear();
    chooseArea(*w, personale);
    w->cmdUndo->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.contains("non risulta creata")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(w->lastUndoOutcome(), UndoDuplicationRun::Outcome::NotRecorded);
    EXPECT_EQ(areas().size(), 4);
    EXPECT_TRUE(product.open()->hasTable("1001011200000001"));
    EXPECT_TRUE(w->cmdUndo->isEnabled());

    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedState);
}

} // namespace
