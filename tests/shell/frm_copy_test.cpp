// The duplication window on an in-memory catalogue: its combos and archive list, the boxes over
// the rows, the name editor and what "&Duplica" hands to the run.
#include "shell/frm_copy.h"

#include "core/path_map.h"
#include "db/connection.h"
#include "db/memory_connection.h"
#include "db/queries.h"
#include "grid/grd_comm.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "platform/widgets/flex_grid.h"
#include "platform/widgets/txt_frmt.h"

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

const QStringList kCatalogueColumns = {"ID_ELENCO", "ARCHIVIO", "ID_AREA", "TIPO_ARCH", "sys_seriale"};

db::FieldDef field(const char* name, qint16 type, qint32 attributes = db::FieldVariable | db::FieldUpdatable)
{
    db::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = type == db::TypeText ? 255 : 4;
    f.attributes = attributes;
    return f;
}

class CopyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        platform::setCredentialStore(&credentials);
        mem->setQueryResult(db::areasQuery(0), {"ID_AREA", "AREA", "ID_PARENT"},
                            {{1, "Contabilità", 0}, {2, "Personale", 0}, {3, "Vuota", 0}, {4, "Senza nomi", 0}});
        mem->setQueryResult(db::taxpayersQuery(),
                            {"ContribuenteCodice", "ContribuenteCodFisc", "ContribuenteDenominazione"},
                            {{1, "AAA", "Alfa Srl"}, {2, "BBB", "Beta Spa"}});

        // Area 1: twelve archives between records the list leaves out (no name, no serial).
        QList<QList<db::Value>> many;
        many << QList<db::Value>{1, db::Value(), 1, 5, "DOC_X"};
        for (int i = 1; i <= 12; ++i) {
            many << QList<db::Value>{i + 1, QStringLiteral("Archivio %1").arg(i, 2, 10, QLatin1Char('0')), 1,
                                     i == 1 ? db::Value() : db::Value(i), QStringLiteral("DOC_%1").arg(i)};
            if (i == 6)
                many << QList<db::Value>{99, "Senza seriale", 1, 5, db::Value()};
        }
        mem->setQueryResult(areaQuery(1), kCatalogueColumns, many);
        mem->setQueryResult(areaQuery(2), kCatalogueColumns,
                            {{20, "Cedolini", 2, 4, "1001011200000001"}, {21, "Presenze", 2, 5, "1001011200000002"}});
        mem->setQueryResult(areaQuery(3), kCatalogueColumns, {});
        mem->setQueryResult(areaQuery(4), kCatalogueColumns,
                            {{30, db::Value(), 4, 5, "DOC_A"}, {31, "Senza seriale", 4, 5, db::Value()}});

        // What the run writes to.
        mem->addTable(db::TableDef{"AREE",
                                   0,
                                   {field("ID_AREA", db::TypeLong, db::FieldFixed | db::FieldAutoIncrement),
                                    field("area", db::TypeText), field("ID_PARENT", db::TypeLong, db::FieldFixed)},
                                   {}});
        for (int i = 1; i <= 4; ++i)
            mem->addRow("AREE", {db::Value(), QStringLiteral("Area %1").arg(i), 0});
        db::TableDef catalogue{
            "DB_ELENCO", 0, {field("ID_ELENCO", db::TypeLong, db::FieldFixed | db::FieldAutoIncrement)}, {}};
        for (const char* c : {"sys_seriale",   "ID_AREA",           "ID_CLASSE",        "ID_UTENTE",
                              "CREAZIONE",     "ARCHIVIO",          "SYS_DOSSIER",      "SYS_VERSIONE",
                              "sys_path_docs", "SYS_AIPA_RESTRICT", "SYS_AIPA_USER_ID", "SYS_AIPA_SIGN_ALL_FILES",
                              "SYS_DB_SECRET", "SYS_WEB",           "ANNUALE",          "anno",
                              "tipo_doc",      "TIPO_ARCH",         "CODFIS",           "PROTOCOLLO",
                              "ANNO_SUCC"})
            catalogue.fields << field(c, db::TypeText);
        mem->addTable(catalogue);
        mem->addTable("1001011200000001", {"SYS_RECORD", "SYS_FILENAME"});
        mem->addTable("1001011200000002", {"SYS_RECORD", "SYS_FILENAME"});
    }
    void TearDown() override { platform::setCredentialStore(nullptr); }

    // The list query, as the window must send it.
    static QString areaQuery(int area)
    {
        return QStringLiteral("SELECT *  FROM DB_ELENCO WHERE ID_AREA = %1 ORDER BY ARCHIVIO").arg(area);
    }

    std::unique_ptr<frmCopy> makeWindow()
    {
        auto w = std::make_unique<frmCopy>(nullptr, &conn);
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
    std::shared_ptr<db::MemoryDatabase> mem = std::make_shared<db::MemoryDatabase>();
    db::MemoryConnection conn{mem};
    db::DatabaseOpenerScope opener{db::MemoryConnection::opener(mem)};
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
        ASSERT_EQ(combo->count(), 4); // no <TUTTE>
        EXPECT_EQ(combo->itemText(0), "Contabilità");
        EXPECT_EQ(combo->itemData(3).toInt(), 4);
        EXPECT_EQ(combo->currentIndex(), -1);
    }
    ASSERT_EQ(w->cmbFlds0->count(), 2);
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
    EXPECT_FALSE(mem->queries.contains(areaQuery(1)));
}

// Records without a name or a serial get neither an entry nor a row: the numbers stay
// consecutive and each box sits on its own archive.
TEST_F(CopyWindowTest, TheListLeavesOutRecordsWithoutNameOrSerial)
{
    auto w = makeWindow();
    chooseArea(*w, 1);
    EXPECT_EQ(mem->queries.last(), areaQuery(1));
    ASSERT_EQ(w->nArch(), 12);
    EXPECT_EQ(w->clsList->Rows(), 13);
    for (int r = 1; r <= 12; ++r) {
        EXPECT_EQ(w->clsList->TextMatrix(r, 2), QString::number(r));
        EXPECT_EQ(w->clsList->TextMatrix(r, 3), QStringLiteral("Archivio %1").arg(r, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(w->aArch[r - 1].Archivio, w->clsList->TextMatrix(r, 3));
        EXPECT_EQ(w->aArch[r - 1].Tabella, QStringLiteral("doc_%1").arg(r));
        EXPECT_TRUE(w->aArch[r - 1].bSelez);
    }
    EXPECT_EQ(w->aArch[0].TipoArch, 5); // null type
    EXPECT_EQ(w->aArch[6].TipoArch, 7);
    EXPECT_TRUE(w->aArch[6].Seriale.isEmpty());

    const QList<bool> ticks = visibleTicks(*w);
    ASSERT_GT(ticks.size(), 2);
    EXPECT_EQ(ticks, QList<bool>(ticks.size(), true));
    for (int b = 1; b <= int(ticks.size()); ++b) {
        EXPECT_EQ(w->chkList[size_t(b)]->y(), (w->clsList->RowPos(b) + 90) / 15) << b;
        EXPECT_EQ(w->chkList[size_t(b)]->x(), (w->clsList->ColPos(4) + 60) / 15) << b;
    }

    // Choosing another area drops the ticks and the edits of this one.
    w->chkList[1]->setChecked(false);
    w->clsList->setTextMatrix(2, 3, "Altro nome");
    w->AggiList();
    chooseArea(*w, 2);
    chooseArea(*w, 1);
    EXPECT_TRUE(w->aArch[0].bSelez);
    EXPECT_EQ(w->aArch[1].Archivio, "Archivio 02");
}

TEST_F(CopyWindowTest, AnEmptyListTicksNothingAndDuplicaDoesNothing)
{
    auto w = makeWindow();
    for (int area : {3, 4}) { // no archives; only unnamed and serial-less ones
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
    EXPECT_EQ(mem->opens, 0);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(CopyWindowTest, BoxesFollowTheScrolledRowsAndClicksOnlyTick)
{
    auto w = makeWindow();
    chooseArea(*w, 1);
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
    EXPECT_EQ(w->chkList[1]->y(), (w->clsList->RowPos(2) + 90) / 15);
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
    chooseArea(*w, 2);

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
    w->cmbFlds3->setCurrentIndex(w->cmbFlds3->findData(1));
    w->txtFlds3->SetText("2031");
    const DuplicationInputs in = w->inputs();
    EXPECT_EQ(in.newAreaName, " Nuova area ");
    EXPECT_EQ(in.parentPath, parent);
    EXPECT_EQ(in.parentArea, std::optional<qint32>(1));
    EXPECT_EQ(in.fiscalCode, "BBB");
    EXPECT_EQ(in.year, "2031");

    w->cmdCopy->click();
    EXPECT_EQ(texts(), QStringList{msgFinished()});
    ASSERT_EQ(w->lastOutcome(), DuplicationRun::Outcome::Finished);
    EXPECT_FALSE(w->cmdCopy->isEnabled());
    EXPECT_FALSE(w->txtList0->isVisible());
    EXPECT_EQ(w->lastTotals().copied, 2);
    ASSERT_EQ(w->lastArchives().size(), 2);
    EXPECT_EQ(w->lastArchives()[1].Archivio, "Presenze copia");
    EXPECT_EQ(w->lastArchives()[1].Seriale.size(), 16);

    const db::MemoryTable* aree = mem->table("AREE");
    ASSERT_EQ(aree->rows.size(), 5);
    EXPECT_EQ(aree->rows[4][1].toText(), " Nuova area ");
    EXPECT_EQ(aree->rows[4][2].toInt32(), 1);
    const db::MemoryTable* catalogue = mem->table("DB_ELENCO");
    ASSERT_EQ(catalogue->rows.size(), 2);
    const auto column = [&](int row, const char* name) {
        for (qsizetype i = 0; i < catalogue->definition.fields.size(); ++i)
            if (catalogue->definition.fields[i].name == QLatin1String(name))
                return catalogue->rows[row][i].toText();
        return QString();
    };
    EXPECT_EQ(column(0, "ARCHIVIO"), "Cedolini copia");
    EXPECT_EQ(column(1, "ARCHIVIO"), "Presenze copia");
    EXPECT_EQ(column(1, "CODFIS"), "BBB");
    EXPECT_EQ(column(1, "anno"), "2031");
    EXPECT_EQ(column(0, "TIPO_ARCH"), "4");
    EXPECT_TRUE(QFile::exists(parent + "/Nuov_area/Pres_copi/KVDoc.id"));

    // Afterwards: both combos keep their choice, the list is the catalogue's again.
    EXPECT_EQ(w->cmbFlds2->currentData().toInt(), 2);
    EXPECT_EQ(w->cmbFlds3->currentData().toInt(), 1);
    ASSERT_EQ(w->nArch(), 2);
    EXPECT_EQ(w->aArch[1].Archivio, "Presenze");
    EXPECT_EQ(visibleTicks(*w), (QList<bool>{true, true}));
}

// Archives the product keeps under Windows folders: the window's run writes the copies' folders
// back in the Windows form of the mapping kept in the settings, and without one refuses to start.
TEST_F(CopyWindowTest, WindowsFoldersAreWrittenBackThroughTheKeptMapping)
{
    mem->setQueryResult(areaQuery(3), kCatalogueColumns + QStringList{"sys_path_docs"},
                        {{40, "Cedolini", 3, 4, "1001011200000001", "K:\\Paghe\\Cedo\\"}});
    const QString parent = tmp.filePath("Dati");
    ASSERT_TRUE(QDir().mkpath(parent));
    auto w = makeWindow();
    chooseArea(*w, 3);
    ASSERT_EQ(w->nArch(), 1);
    EXPECT_EQ(w->aArch[0].PathOrig, "K:\\Paghe\\Cedo\\");
    w->txtFlds0->SetText("Nuova");
    w->txtFlds1->SetText(parent);

    core::storePathMappings({});
    w->cmdCopy->click();
    EXPECT_EQ(texts(), QStringList{msgParentPathUnmapped(parent)});
    EXPECT_TRUE(w->cmdCopy->isEnabled());
    EXPECT_EQ(mem->table("AREE")->rows.size(), 4);

    ui.messages.clear();
    core::storePathMappings({{"K:", tmp.path()}});
    w->cmdCopy->click();
    core::storePathMappings({});
    EXPECT_EQ(texts(), QStringList{msgFinished()});
    const db::MemoryTable* catalogue = mem->table("DB_ELENCO");
    ASSERT_EQ(catalogue->rows.size(), 1);
    for (qsizetype i = 0; i < catalogue->definition.fields.size(); ++i) {
        if (catalogue->definition.fields[i].name == QLatin1String("sys_path_docs")) {
            EXPECT_EQ(catalogue->rows[0][i].toText(), "K:\\Dati\\Nuov\\Cedo\\");
        }
    }
    EXPECT_TRUE(QFile::exists(parent + "/Nuov/Cedo/KVDoc.id"));
}

TEST_F(CopyWindowTest, NoneTickedShowsOnlyItsMessage)
{
    auto w = makeWindow();
    chooseArea(*w, 2);
    w->chkList[1]->setChecked(false);
    w->chkList[2]->setChecked(false);
    w->cmdCopy_Click(); // name and path empty too
    EXPECT_EQ(texts(), QStringList{msgNoneTicked()});
    EXPECT_EQ(ui.messages[0].title, "Duplicazione AREE");
    EXPECT_EQ(w->lastOutcome(), DuplicationRun::Outcome::NoneTicked);
    EXPECT_TRUE(w->cmdCopy->isEnabled());
    EXPECT_EQ(mem->opens, 0);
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
    mem->failQuery(areaQuery(2), platform::AppError(3075, "Errore di sintassi"));
    ui.answer(MsgAnswer::Retry);
    chooseArea(*w, 2);
    ASSERT_EQ(ui.messages.size(), 1);
    const QString report = ui.messages[0].text;
    EXPECT_TRUE(report.startsWith("Errore 3075 Errore di sintassi\r\nnel modulo: frmCopy,\r\nalla routine: CariList,"))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith("Query: " + areaQuery(2))) << report.toStdString();
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_EQ(w->nArch(), 2); // the retry listed them

    mem->failQuery(areaQuery(1), platform::AppError(3075, "Errore di sintassi"));
    ui.answer(MsgAnswer::Ignore);
    chooseArea(*w, 1);
    EXPECT_EQ(w->nArch(), 0);
    EXPECT_EQ(w->clsList->Rows(), 2);
    EXPECT_TRUE(visibleTicks(*w).isEmpty());
}

} // namespace
