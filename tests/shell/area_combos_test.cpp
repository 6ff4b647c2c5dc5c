// Area and taxpayer combos, with the error report answered through the scripted interaction.
#include "db/db_errors.h"
#include "db/memory_connection.h"
#include "db/queries.h"
#include "platform/scripted_interaction.h"
#include "shell/area_combos.h"

#include <QComboBox>
#include <QDir>
#include <gtest/gtest.h>

using platform::MsgAnswer;

namespace {

const QStringList kAreaColumns{"ID_AREA", "AREA", "ID_PARENT"};
const QStringList kTaxColumns{"ContribuenteCodice", "ContribuenteCodFisc", "ContribuenteDenominazione"};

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

class AreaLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem = std::make_shared<db::MemoryDatabase>();
        // Rows as the Areas query returns them, in name order; one has no name.
        mem->setQueryResult(db::areasQuery(0), kAreaColumns,
                            {{1, "Amministrazione", 0}, {3, "Fatture", 1}, {4, db::Value(), 0}, {5, "Zeta", 6}});
        mem->setQueryResult(db::parentAreaQuery(1), kAreaColumns, {{1, "Amministrazione", 0}});
        mem->setQueryResult(db::parentAreaQuery(6), kAreaColumns, {{6, "Sede", 0}});
        conn = std::make_unique<db::MemoryConnection>(mem);
        QObject::connect(&combo, &QComboBox::currentIndexChanged, [this](int i) { changes << i; });
    }

    std::shared_ptr<db::MemoryDatabase> mem;
    std::unique_ptr<db::MemoryConnection> conn;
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
    EXPECT_TRUE(mem->queries.isEmpty());
}

TEST_F(AreaLists, SubAreasShowTheirParentOnlyWhenAsked)
{
    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(texts(combo),
              (QStringList{"<TUTTE>", "Amministrazione", "Fatture   -  Amministrazione", "Zeta   -  Sede"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{0, 1, 3, 5}));
    EXPECT_EQ(mem->queries, (QStringList{db::areasQuery(0), db::parentAreaQuery(1), db::parentAreaQuery(6)}));
    // Nothing was selected before, so nothing is now and no selection change was raised.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(changes.isEmpty());

    mem->queries.clear();
    LeggAree(&combo, 0, false, false, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture", "Zeta"}));
    EXPECT_EQ(mem->queries, QStringList{db::areasQuery(0)});
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(AreaLists, SelectedAreaIsSelectedAgainAndRaisesTheChange)
{
    LeggAree(&combo, 0, true, true, conn.get());
    combo.setCurrentIndex(2); // Fatture, ID_AREA 3
    changes.clear();

    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(combo.currentData().toInt(), 3);
    EXPECT_EQ(changes, QList<int>{2});

    // "<TUTTE>" is not a database row: it is not selected again.
    combo.setCurrentIndex(0);
    changes.clear();
    LeggAree(&combo, 0, true, true, conn.get());
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(changes.isEmpty());
}

// An area whose parent no longer exists is listed under its own name, as one without a parent:
// years of use leave such rows, and they stop nothing.
TEST_F(AreaLists, OrphanedAreaIsListedUnderItsOwnName)
{
    mem->setQueryResult(db::parentAreaQuery(6), kAreaColumns, {}); // parent 6 is gone
    LeggAree(&combo, 0, true, false, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture   -  Amministrazione", "Zeta"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{1, 3, 5}));
    EXPECT_TRUE(ui.messages.isEmpty());
    // A parent row without a name, likewise.
    mem->setQueryResult(db::parentAreaQuery(6), kAreaColumns, {{6, db::Value(), 0}});
    LeggAree(&combo, 0, true, false, conn.get());
    EXPECT_EQ(texts(combo).last(), "Zeta");
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(AreaLists, FailingParentLookupGoesToTheReportAndItsAnswerIsFollowed)
{
    mem->failQuery(db::parentAreaQuery(6), db::noCurrentRecordError(), 2);

    // Retry asks again (still failing), Ignore lists the area by its own name.
    ui.answer(MsgAnswer::Retry);
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, true, false, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture   -  Amministrazione", "Zeta"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{1, 3, 5}));
    ASSERT_EQ(ui.messages.size(), 2);
    const platform::AskedMessage& report = ui.messages.first();
    EXPECT_EQ(report.buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_TRUE(report.text.startsWith(QStringLiteral("Errore 3021 ")));
    EXPECT_TRUE(report.text.contains(QStringLiteral("\r\nnel modulo: gaComGen,\r\nalla routine: LeggAree,\r\n")));
    EXPECT_FALSE(report.text.contains(QStringLiteral("Query:")));
    EXPECT_EQ(mem->queries.count(db::parentAreaQuery(6)), 2);

    // Abort ends the program at once; the items added before stay.
    ui.messages.clear();
    mem->failQuery(db::parentAreaQuery(6), db::noCurrentRecordError());
    ui.answer(MsgAnswer::Abort);
    EXPECT_THROW(LeggAree(&combo, 0, true, false, conn.get()), platform::ProgramAborted);
    EXPECT_EQ(texts(combo), (QStringList{"Amministrazione", "Fatture   -  Amministrazione"}));
}

TEST_F(AreaLists, FailedQueryIsRetriedAndIgnoredQueryLeavesOnlyTheFixedItems)
{
    mem->failQuery(db::areasQuery(0), db::noSuchTableError(QStringLiteral("AREE")), 1);
    ui.answer(MsgAnswer::Retry);
    LeggAree(&combo, 0, false, true, conn.get());
    EXPECT_EQ(combo.count(), 4);
    EXPECT_EQ(ui.messages.size(), 1);

    mem->failQuery(db::areasQuery(0), db::noSuchTableError(QStringLiteral("AREE")), 1);
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, false, true, conn.get());
    EXPECT_EQ(texts(combo), QStringList{"<TUTTE>"});
    EXPECT_EQ(ui.messages.size(), 2);
}

TEST_F(AreaLists, AreaNumberThatDoesNotFitIsReportedAndTheItemKeepsNumberZero)
{
    mem->setQueryResult(db::areasQuery(0), kAreaColumns, {{qint64(3000000000LL), "Grande", 0}, {7, "Piccola", 0}});
    ui.answer(MsgAnswer::Ignore);
    LeggAree(&combo, 0, true, false, conn.get());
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

TEST_F(AreaLists, TaxpayerNamesStayAlignedWithTheItems)
{
    mem->setQueryResult(db::taxpayersQuery(), kTaxColumns,
                        {{10, "BNCLRA70A41F205X", "Bianchi Laura"},
                         {11, "MRARSS80A01H501U", db::Value()}, // no name: no item, no name
                         {12, db::Value(), "Senza Codice"},
                         {13, "VRDGPP65C12L219K", "Verdi Giuseppe S.r.l."}});
    QString names;
    LeggCFis(&combo, false, names, conn.get());
    EXPECT_EQ(texts(combo), (QStringList{"BNCLRA70A41F205X", "VRDGPP65C12L219K"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{10, 13}));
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

TEST_F(AreaLists, TaxpayerFailureIsReportedAsLeggCFis)
{
    mem->setQueryResult(db::taxpayersQuery(), kTaxColumns,
                        {{QStringLiteral("non numero"), "AAA", "Primo"}, {2, "BBB", "Secondo"}});
    ui.answer(MsgAnswer::Ignore);
    QString names;
    LeggCFis(&combo, false, names, conn.get());
    // The item stays, with number 0, and its name keeps the alignment.
    EXPECT_EQ(texts(combo), (QStringList{"AAA", "BBB"}));
    EXPECT_EQ(numbers(combo), (QList<qint32>{0, 2}));
    EXPECT_EQ(names, QStringLiteral("Primo;Secondo;"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.first().text.startsWith(QStringLiteral("Errore 13 Tipo non corrispondente\r\n")));
    EXPECT_TRUE(ui.messages.first().text.contains(QStringLiteral("nel modulo: paComGen,\r\nalla routine: LeggCFis,")));
}
