// Area and taxpayer combos on a small product database, with the error report answered through
// the scripted interaction.
#include "db/db_errors.h"
#include "db/queries.h"
#include "platform/scripted_interaction.h"
#include "product_database.h"
#include "shell/area_combos.h"

#include <QComboBox>
#include <QDir>
#include <gtest/gtest.h>

using platform::MsgAnswer;

namespace {

QStringList texts(const QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

QList<qint32> numbers(const QComboBox& combo)
{
    QList<qint32> out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemData(i).toInt();
    return out;
}

db::FieldDef field(const char* name, qint16 type)
{
    db::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = type == db::TypeText ? 100 : type == db::TypeDouble ? 8 : 4;
    f.attributes = type == db::TypeText ? db::FieldVariable | db::FieldUpdatable : db::FieldFixed | db::FieldUpdatable;
    return f;
}

class AreaLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two top-level areas with a sub-area each, and one without a name.
        amministrazione = product.addArea("Amministrazione");
        sede = product.addArea("Sede");
        zeta = product.addArea("Zeta", sede);
        product.addArea(db::Value());
        fatture = product.addArea("Fatture", amministrazione);
        conn = std::make_unique<FaultyConnection>(product.open());
        QObject::connect(&combo, &QComboBox::currentIndexChanged, [this](int i) { changes << i; });
    }

    // The lookup of one area's parent.
    static FaultyConnection::Which lookupOf(qint32 parent)
    {
        return [sql = db::parentAreaQuery(parent)](const QString& asked) { return asked == sql; };
    }

    ProductDatabase product;
    qint32 amministrazione = 0, sede = 0, zeta = 0, fatture = 0;
    std::unique_ptr<FaultyConnection> conn;
    QComboBox combo;
    QList<int> changes;
    platform::ScriptedInteraction ui;
    platform::InteractionScope scope{ui};
};

} // namespace

TEST_F(AreaLists, WithoutConnectionOnlyEmptiesAndAddsAllEntries)
{
    combo.addItem(QStringLiteral("vecchia"), 9);
    changes.clear();
    LeggAree(&combo, 0, true, true, nullptr);
    EXPECT_EQ(texts(combo), QStringList{"<TUTTE>"});
    EXPECT_EQ(numbers(combo), QList<qint32>{0});
    LeggAree(&combo, 0, true, false, nullptr);
    EXPECT_EQ(combo.count(), 0);

    QString names;
    LeggCFis(&combo, true, names, nullptr);
    EXPECT_EQ(texts(combo), QStringList{"<TUTTE>"});
    EXPECT_EQ(names, QStringLiteral("TUTTE;"));
    EXPECT_TRUE(ui.messages.isEmpty());
}

// In name order, the area without a name left out; a sub-area names its parent only when asked.
TEST_F(AreaLists, SubAreasShowTheirParentOnlyWhenAsked)
{
    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(texts(combo),
              (QStringList{"<TUTTE>", "Amministrazione", "Fatture   -  Amministrazione", "Sede", "Zeta   -  Sede"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{0, amministrazione, fatture, sede, zeta}));
    // One lookup per sub-area.
    EXPECT_EQ(conn->asked(lookupOf(amministrazione)), 1);
    EXPECT_EQ(conn->asked(lookupOf(sede)), 1);
    // Nothing was selected before, so nothing is now and no selection change was raised.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(changes.isEmpty());

    LeggAree(&combo, 0, false, false, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture", "Sede", "Zeta"}));
    EXPECT_EQ(conn->asked(lookupOf(sede)), 1);
    EXPECT_TRUE(ui.messages.isEmpty());
}

// A parent area given: only its children, with the parent's name when asked.
TEST_F(AreaLists, ChildrenOfOneArea)
{
    product.addArea("Bilanci", amministrazione);
    LeggAree(&combo, amministrazione, false, true, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"<TUTTE>", "Bilanci", "Fatture"}));
    LeggAree(&combo, sede, true, false, conn.get());
    EXPECT_EQ(texts(combo), QStringList{"Zeta   -  Sede"});
    EXPECT_EQ(numbers(combo), QList<qint32>{zeta});
    LeggAree(&combo, fatture, true, false, conn.get());
    EXPECT_EQ(combo.count(), 0);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(AreaLists, SelectedAreaIsSelectedAgainAndRaisesTheChange)
{
    LeggAree(&combo, 0, true, true, conn.get());
    combo.setCurrentIndex(2); // Fatture
    changes.clear();

    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(combo.currentData().toInt(), fatture);
    EXPECT_EQ(changes, QList<int>{2});

    // "<TUTTE>" is not a database row: it is not selected again.
    combo.setCurrentIndex(0);
    changes.clear();
    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(changes.isEmpty());
}

// An area whose parent no longer exists is listed under its own name, as one without a parent:
// years of use leave such rows, and they stop nothing. A parent without a name, likewise.
TEST_F(AreaLists, OrphanedAreaIsListedUnderItsOwnName)
{
    const qint32 orphan = product.addArea("Orfana", 9999);
    const qint32 unnamed = product.addArea(db::Value());
    product.addArea("Sotto senza nome", unnamed);
    LeggAree(&combo, 0, true, false, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture   -  Amministrazione", "Orfana", "Sede",
                                         "Sotto senza nome", "Zeta   -  Sede"}));
    EXPECT_EQ(numbers(combo).at(2), orphan);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(AreaLists, FailingParentLookupGoesToTheReportAndItsAnswerIsFollowed)
{
    conn->failQuery(lookupOf(sede), db::noCurrentRecordError(), 2);

    // Retry asks again (still failing), Ignore lists the area by its own name.
    ui.answer(MsgAnswer::Retry);
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, true, false, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture   -  Amministrazione", "Sede", "Zeta"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{amministrazione, fatture, sede, zeta}));
    ASSERT_EQ(ui.messages.size(), 2);
    const platform::AskedMessage& report = ui.messages.first();
    EXPECT_EQ(report.buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_TRUE(report.text.startsWith(QStringLiteral("Errore 3021 ")));
    EXPECT_TRUE(report.text.contains(QStringLiteral("\r\nnel modulo: gaComGen,\r\nalla routine: LeggAree,\r\n")));
    EXPECT_FALSE(report.text.contains(QStringLiteral("Query:")));
    EXPECT_EQ(conn->asked(lookupOf(sede)), 2);

    // Abort ends the program at once; the items added before stay.
    ui.messages.clear();
    conn->failQuery(lookupOf(sede), db::noCurrentRecordError());
    ui.answer(MsgAnswer::Abort);
    EXPECT_THROW(LeggAree(&combo, 0, true, false, conn.get()), platform::ProgramAborted);
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture   -  Amministrazione", "Sede"}));
}

// A list query that fails once is asked again on Retry; a database without the areas' table
// gives, once its report is ignored, only the fixed items.
TEST_F(AreaLists, FailedQueryIsRetriedAndIgnoredQueryLeavesOnlyTheFixedItems)
{
    conn->failQuery(FaultyConnection::anyQuery, db::noSuchTableError(QStringLiteral("AREE")), 1);
    ui.answer(MsgAnswer::Retry);
    LeggAree(&combo, 0, false, true, conn.get());
    EXPECT_EQ(combo.count(), 5);
    EXPECT_EQ(ui.messages.size(), 1);

    ProductDatabase withoutTables(false);
    auto bare = withoutTables.open();
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, false, true, bare.get());
    EXPECT_EQ(texts(combo), QStringList{"<TUTTE>"});
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_TRUE(ui.messages.last().text.contains(QStringLiteral("AREE"))) << ui.messages.last().text.toStdString();
}

// A database whose area numbers are not 32-bit (a table kept by other tools).
TEST_F(AreaLists, AreaNumberThatDoesNotFitIsReportedAndTheItemKeepsNumberZero)
{
    ProductDatabase odd(false);
    odd.createTable({"AREE",
                     0,
                     {field("ID_AREA", db::TypeDouble), field("AREA", db::TypeText), field("ID_PARENT", db::TypeLong)},
                     {}});
    odd.addRow("AREE", {{"ID_AREA", 3000000000.0}, {"AREA", "Grande"}, {"ID_PARENT", 0}});
    odd.addRow("AREE", {{"ID_AREA", 7.0}, {"AREA", "Piccola"}, {"ID_PARENT", 0}});
    auto oddConn = odd.open();
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, true, false, oddConn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Grande", "Piccola"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{0, 7}));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.first().text.startsWith(QStringLiteral("Errore 6 Overflow\r\n")));
}

TEST_F(AreaLists, ClosedConnectionFailsItsQueryIntoTheReport)
{
    conn->close();
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(texts(combo), QStringList{"<TUTTE>"});
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.first().text.startsWith(QStringLiteral("Errore 3704 ")));
}

// In fiscal-code order; a taxpayer without a code or a name gets no item and no name.
TEST_F(AreaLists, TaxpayerNamesStayAlignedWithTheItems)
{
    const qint32 verdi = product.addTaxpayer("VRDGPP65C12L219K", "Verdi Giuseppe S.r.l.");
    product.addTaxpayer("MRARSS80A01H501U", db::Value());
    const qint32 bianchi = product.addTaxpayer("BNCLRA70A41F205X", "Bianchi Laura");
    product.addTaxpayer(db::Value(), "Senza Codice");
    QString names;
    LeggCFis(&combo, false, names, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"BNCLRA70A41F205X", "VRDGPP65C12L219K"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{bianchi, verdi}));
    EXPECT_EQ(names, QStringLiteral("Bianchi Laura;Verdi Giuseppe S.r.l.;"));
    const QStringList pieces = names.split(QLatin1Char(';'));
    ASSERT_EQ(pieces.size(), combo.count() + 1);
    EXPECT_EQ(pieces.at(1), QStringLiteral("Verdi Giuseppe S.r.l."));
    EXPECT_EQ(pieces.last(), QString());

    combo.setCurrentIndex(1);
    changes.clear();
    names.clear();
    LeggCFis(&combo, true, names, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"<TUTTE>", "BNCLRA70A41F205X", "VRDGPP65C12L219K"}));
    EXPECT_EQ(names, QStringLiteral("TUTTE;Bianchi Laura;Verdi Giuseppe S.r.l.;"));
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(changes, QList<int>{2});
    EXPECT_TRUE(ui.messages.isEmpty());
}

// A taxpayers' table whose numbers are not numbers (a table kept by other tools).
TEST_F(AreaLists, TaxpayerFailureIsReportedAsLeggCFis)
{
    ProductDatabase odd(false);
    odd.createTable({"FISCO_ANAGRAFICHE",
                     0,
                     {field("ContribuenteCodice", db::TypeText), field("ContribuenteCodFisc", db::TypeText),
                      field("ContribuenteDenominazione", db::TypeText)},
                     {}});
    odd.addRow(
        "FISCO_ANAGRAFICHE",
        {{"ContribuenteCodice", "non numero"}, {"ContribuenteCodFisc", "AAA"}, {"ContribuenteDenominazione", "Primo"}});
    odd.addRow("FISCO_ANAGRAFICHE",
               {{"ContribuenteCodice", "2"}, {"ContribuenteCodFisc", "BBB"}, {"ContribuenteDenominazione", "Secondo"}});
    auto oddConn = odd.open();
    ui.answer(MsgAnswer::Ignore);
    QString names;
    LeggCFis(&combo, false, names, oddConn.get());
    // The item stays, with number 0, and its name keeps the alignment.
    EXPECT_EQ(texts(combo), (QStringList{"AAA", "BBB"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{0, 2}));
    EXPECT_EQ(names, QStringLiteral("Primo;Secondo;"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.first().text.startsWith(QStringLiteral("Errore 13 Tipo non corrispondente\r\n")));
    EXPECT_TRUE(ui.messages.first().text.contains(QStringLiteral("nel modulo: paComGen,\r\nalla routine: LeggCFis,")));
}
