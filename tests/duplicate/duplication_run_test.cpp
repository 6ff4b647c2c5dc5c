// The duplication run on an in-memory catalogue and on a real database file: the checks and their
// messages, the folders and identification files, the new area and catalogue rows, the copied
// table structures, and what the error report's answers do.
#include "duplicate/duplication_run.h"
#include "duplicate/structure_copy.h"

#include "core/ansi_text.h"
#include "core/config.h"
#include "core/path_map.h"
#include "db/connection.h"
#include "db/demo_database.h"
#include "db/memory_connection.h"
#include "db/run_context.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <jet/database.h>
#include <jet/writer.h>

#include <functional>

// Tests the area duplication run. The name and serial helpers come first, then a fixture that runs
// DuplicationRun over an in-memory catalogue with a scripted interaction, a fixed clock and a
// counting random source, then runs against database files written by the real engine. Each
// fixture test lists archives with list(), calls run() with inputs() or altered inputs, and
// inspects the recorded messages, totals, AREE and DB_ELENCO rows, copied table definitions and
// folders under the temporary parent. Checks that must stop a run before any write are proven by
// counting rows, tables, opens and folder entries afterwards. PrintTo lets gtest show QString
// values as quoted text in failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace duplicate;
using platform::MsgAnswer;
using platform::MsgIcon;

namespace {

// Builds a field definition that is variable, updatable and optional by default, so text fields
// need only a name, type and size, while fixed-width and autoincrement fields pass their own
// attributes.
db::FieldDef field(const char* name, qint16 type, qint32 size,
                   qint32 attributes = db::FieldVariable | db::FieldUpdatable, bool required = false)
{
    db::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.attributes = attributes;
    f.required = required;
    return f;
}

// Builds an index definition. A primary index is always made unique and required, whatever
// `unique` says, so index("PrimaryKey", {...}, true) gives primary, unique and required all true;
// `foreign` marks the indexes the copy is expected to leave out.
db::IndexDef index(const char* name, QList<db::IndexField> fields, bool primary = false, bool unique = false,
                   bool foreign = false)
{
    db::IndexDef x;
    x.name = QString::fromLatin1(name);
    x.fields = std::move(fields);
    x.primary = primary;
    x.unique = unique || primary;
    x.required = primary;
    x.foreign = foreign;
    return x;
}

// Folder names: pieces of at most four characters joined by "_".
TEST(DuplicationNames, FolderNamesFromAreaAndArchiveNames)
{
    struct Case {
        const char* name;
        bool area;
        const char* folder;
    };
    // In an area name "_" splits pieces like a blank, so "Fatture fornitori_2010" keeps its 2010
    // piece, while the same name as an archive gives only Fatt_forn. A double blank leaves an
    // empty piece, hence the two underscores in "Libr__gior". Pieces shorter than four characters
    // stay whole, as "IVA" and "di" show, and "Città" is cut to four characters.
    const Case cases[] = {
        {"Fatture fornitori_2010", true, "Fatt_forn_2010"}, {"Fatture fornitori_2010", false, "Fatt_forn"},
        {"Libro  giornale", false, "Libr__gior"},           {"IVA", false, "IVA"},
        {"Nuova_Area prova", true, "Nuov_Area_prov"},       {"Città di Roma", false, "Citt_di_Roma"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderName(QString::fromUtf8(c.name), c.area), QString::fromUtf8(c.folder)) << c.name;
}

TEST(DuplicationNames, SerialIsDateDayFirstThenFourHexDigits)
{
    const QDateTime when(QDate(2010, 10, 13), QTime(14, 32, 36));
    // The serial is the two-digit year, day, month, hour, minute and second, then the number as
    // four upper-case hex digits. 2010-10-13 14:32:36 with 2748 gives 10 13 10 14 32 36 and then
    // 0ABC. 2009-01-02 03:04:05 with 16 gives 09 02 01 03 04 05 and then 0010.
    EXPECT_EQ(MakeSeriale(when, 2748), "1013101432360ABC");
    EXPECT_EQ(MakeSeriale(when, 1), "1013101432360001");
    EXPECT_EQ(MakeSeriale(when, 65535), "101310143236FFFF");
    EXPECT_EQ(MakeSeriale(QDateTime(QDate(2009, 1, 2), QTime(3, 4, 5)), 16), "0902010304050010");
}

// Names from the catalogue or the keyboard never make a path that leaves its parent folder.
TEST(DuplicationNames, FolderNamesThatWouldLeaveTheParentAreRefused)
{
    // Empty, dot and dot-dot names are refused, as is any name with a forward or back slash. Dots
    // elsewhere in a name, as in "..__x" and "a.b", are allowed, since such a name is still a
    // single folder inside the parent.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "..\\x"})
        EXPECT_FALSE(isSafeFolderName(QString::fromLatin1(bad))) << bad;
    for (const char* good : {"Fatt_forn", "..__x", "IVA", "a.b"})
        EXPECT_TRUE(isSafeFolderName(QString::fromLatin1(good))) << good;
}

// Each test gets a fresh temporary folder with an empty Dati parent and an in-memory database.
// That database holds AREE with one area, the DB_ELENCO catalogue and two source document tables.
// A scripted interaction records every message the run shows.
class DuplicationRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder must exist before Dati can be made in it; the tests list the
        // parent's entries to prove which folders a run made.
        ASSERT_TRUE(tmp.isValid());
        parent = tmp.filePath(QStringLiteral("Dati"));
        ASSERT_TRUE(QDir().mkpath(parent));
        // The credential store is a process-wide setting, so TearDown clears it again before the
        // member store it points to is destroyed.
        platform::setCredentialStore(&credentials);
        mem->addTable(db::TableDef{QStringLiteral("AREE"),
                                   0,
                                   {field("ID_AREA", db::TypeLong, 4, db::FieldFixed | db::FieldAutoIncrement),
                                    field("area", db::TypeText, 100), field("ID_PARENT", db::TypeLong, 4)},
                                   {index("PrimaryKey", {{"ID_AREA"}}, true)}});
        // The single Origine area, with parent 0. Tests count AREE rows against this one row to
        // prove that no new area was written.
        mem->addRow(QStringLiteral("AREE"), {db::Value(), QStringLiteral("Origine"), 0});
        // The catalogue starts with the three optional columns and no rows.
        mem->addTable(catalogue(true));
        // Source document tables: a compound primary key, a descending index, a foreign one.
        mem->addTable(db::TableDef{
            QStringLiteral("1001011200000001"),
            0,
            {field("SYS_RECORD", db::TypeLong, 4, db::FieldFixed | db::FieldAutoIncrement),
             field("SYS_FILENAME", db::TypeText, 255, db::FieldVariable | db::FieldUpdatable, true),
             field("SYS_DATA", db::TypeDate, 8, db::FieldFixed), field("num_prot", db::TypeLong, 4, db::FieldFixed)},
            {index("PrimaryKey", {{"SYS_RECORD"}, {"num_prot"}}, true), index("ByDate", {{"SYS_DATA", true}}),
             index("FK_AREE", {{"num_prot"}}, false, false, true)}});
        // One document row in the source, so the copy can be checked to take the structure without
        // any rows.
        mem->addRow(QStringLiteral("1001011200000001"), {db::Value(), QStringLiteral("a.tif"), db::Value(), 1});
        // A second source whose only index is foreign, so its copy must end with no index at all.
        mem->addTable(db::TableDef{QStringLiteral("1001011200000002"),
                                   0,
                                   {field("SYS_RECORD", db::TypeLong, 4, db::FieldFixed)},
                                   {index("OnlyForeign", {{"SYS_RECORD"}}, false, false, true)}});
    }
    void TearDown() override { platform::setCredentialStore(nullptr); }

    // Builds DB_ELENCO as an autoincrement ID followed by eighteen text columns of 255 characters
    // in this order, which makes ARCHIVIO the seventh column. `withOptional` appends tipo_doc,
    // TIPO_ARCH and CODFIS at the end.
    static db::TableDef catalogue(bool withOptional)
    {
        db::TableDef t{QStringLiteral("DB_ELENCO"), 0, {}, {}};
        t.fields << field("ID_ELENCO", db::TypeLong, 4, db::FieldFixed | db::FieldAutoIncrement);
        for (const char* c :
             {"sys_seriale", "ID_AREA", "ID_CLASSE", "ID_UTENTE", "CREAZIONE", "ARCHIVIO", "SYS_DOSSIER",
              "SYS_VERSIONE", "sys_path_docs", "SYS_AIPA_RESTRICT", "SYS_AIPA_USER_ID", "SYS_AIPA_SIGN_ALL_FILES",
              "SYS_DB_SECRET", "SYS_WEB", "ANNUALE", "anno", "PROTOCOLLO", "ANNO_SUCC"})
            t.fields << field(c, db::TypeText, 255);
        if (withOptional)
            for (const char* c : {"tipo_doc", "TIPO_ARCH", "CODFIS"})
                t.fields << field(c, db::TypeText, 255);
        return t;
    }

    // Appends an archive to the list the run works on. It is ticked and of type 5 unless told
    // otherwise, and `table` names its source document table, which need not exist.
    void list(const char* name, const char* table, bool ticked = true, qint16 type = 5)
    {
        ArchCopy a;
        a.Archivio = QString::fromUtf8(name);
        a.source.Tabella = QString::fromLatin1(table);
        a.bSelez = ticked;
        a.source.TipoArch = type;
        aArch << a;
    }

    // Runs one duplication as the program would, but every open goes to the memory database and
    // every message to the scripted interaction. The scope objects that install both live only for
    // this call. The context also carries the fixture's path mappings and failure policy.
    DuplicationRun::Outcome run(const DuplicationInputs& in)
    {
        db::DatabaseOpenerScope opener(db::MemoryConnection::opener(mem));
        platform::InteractionScope scope(ui);
        db::RunContext context = db::programRunContext();
        context.pathMap = pathMap;
        if (policy_)
            context.policy = policy_;
        DuplicationRun r(context, aArch, in);
        // The random source yields 0x0ABC, 0x0ABD and so on, and the clock always says 2026-12-16
        // 09:05:07. The first serial of every run is therefore 2616120905070ABC: 26 16 12 09 05
        // 07, then 0ABC.
        quint16 next = 0x0ABC;
        r.setRandomSource([&] { return next++; });
        r.setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)); });
        const DuplicationRun::Outcome outcome = r.run();
        // The totals and the area folder are taken out before the run object goes out of scope,
        // for the tests to inspect afterwards.
        totals = r.totals();
        pathArea = r.PathArea();
        return outcome;
    }
    // Inputs that pass every check. The area name and the parent path carry blanks around them, to
    // show that folders use the trimmed text while the AREE row keeps the name as typed.
    DuplicationInputs inputs() const
    {
        DuplicationInputs in;
        in.newAreaName = QStringLiteral(" Nuova_Area prova ");
        in.parentPath = parent + QStringLiteral("  ");
        in.fiscalCode = QStringLiteral("RSSMRA80A01H501U");
        in.year = QStringLiteral("2026");
        return in;
    }
    // Collects the text of each recorded message in the order shown, so a test can compare the
    // whole sequence at once.
    QStringList texts() const
    {
        QStringList t;
        for (const auto& m : ui.messages)
            t << m.text;
        return t;
    }
    // Returns the i-th catalogue row, or an empty list when the table is gone or has fewer rows; a
    // missing row then makes column lookups give null.
    QList<db::Value> catalogueRow(int i)
    {
        const db::MemoryTable* t = mem->table(QStringLiteral("DB_ELENCO"));
        return t && i < t->rows.size() ? t->rows.at(i) : QList<db::Value>();
    }
    // Finds a column by its exact, case-sensitive name in the catalogue's current definition and
    // returns that position of the row. An unknown name or a short row gives a null value.
    db::Value column(const QList<db::Value>& row, const char* name)
    {
        const db::MemoryTable* t = mem->table(QStringLiteral("DB_ELENCO"));
        for (qsizetype i = 0; i < t->definition.fields.size(); ++i)
            if (t->definition.fields.at(i).name == QLatin1String(name))
                return row.value(i);
        return db::Value();
    }

    // `tmp` removes everything it holds when the fixture is destroyed.
    QTemporaryDir tmp;
    QString parent;
    QString pathArea;
    std::shared_ptr<core::FailurePolicy> policy_; // none: the program's (the error report on `ui`)
    platform::MemoryCredentialStore credentials;
    // Shared, so the memory opener and the tests see the same tables; a test can replace it with a
    // fresh database and call SetUp again.
    std::shared_ptr<db::MemoryDatabase> mem = std::make_shared<db::MemoryDatabase>();
    platform::ScriptedInteraction ui;
    ArchCopyList aArch;
    DuplicationTotals totals;
    core::PathMappings pathMap;
};

// Checks in their order; each leaves "&Duplica" enabled and writes nothing.
TEST_F(DuplicationRunTest, ChecksStopTheRunWithTheirMessage)
{
    struct Case {
        const char* what;
        bool ticked;
        QString name, path;
        DuplicationRun::Outcome outcome;
        QString message;
        MsgIcon icon;
    };
    // A path inside the temporary folder that is never made.
    const QString missing = tmp.filePath(QStringLiteral("nessuna"));
    // The cases follow the run's check order. The first has an empty name and path yet still gets
    // the tick message, so the tick check comes first. Each later case passes the earlier checks
    // and fails only its own.
    const Case cases[] = {
        {"none ticked, even with empty inputs", false, QString(), QString(), DuplicationRun::Outcome::NoneTicked,
         msgNoneTicked(), MsgIcon::Exclamation},
        {"name of blanks", true, QStringLiteral("   "), parent, DuplicationRun::Outcome::NameRequired,
         msgNameRequired(), MsgIcon::Information},
        {"no path", true, QStringLiteral("Nuova"), QStringLiteral("  "), DuplicationRun::Outcome::ParentPathRequired,
         msgParentPathRequired(), MsgIcon::Information},
        {"path not there", true, QStringLiteral("Nuova"), missing, DuplicationRun::Outcome::ParentPathMissing,
         msgParentPathMissing(), MsgIcon::Information},
    };
    for (const Case& c : cases) {
        // Each case starts from one archive and no messages, so the single message must come from
        // the check itself.
        aArch.clear();
        ui.messages.clear();
        list("Fatture", "1001011200000001", c.ticked);
        DuplicationInputs in;
        in.newAreaName = c.name;
        in.parentPath = c.path;
        EXPECT_EQ(run(in), c.outcome) << c.what;
        ASSERT_EQ(ui.messages.size(), 1) << c.what;
        EXPECT_EQ(ui.messages[0].text, c.message) << c.what;
        EXPECT_EQ(ui.messages[0].icon, c.icon) << c.what;
        EXPECT_EQ(ui.messages[0].title, "Duplicazione AREE");
        // After a failed check the form's Duplica button stays usable, so the inputs can be
        // corrected and the run started again.
        EXPECT_TRUE(DuplicationRun::buttonEnabledAfter(c.outcome));
    }
    // Across all four cases there is still only the Origine area, no database was opened and
    // nothing was made under the parent, so the checks run before any open or write.
    EXPECT_EQ(mem->table("AREE")->rows.size(), 1);
    EXPECT_EQ(mem->opens, 0);
    EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    aArch.clear();
    ui.messages.clear();
    // With no archive listed at all the run ends quietly, with its own outcome and no message.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::NothingListed);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(DuplicationRunTest, CopiesTickedArchivesIntoANewArea)
{
    // Four archives: a ticked one of type 3, an unticked one, one whose source table does not
    // exist, and a ticked one with a double blank in its name.
    list("Fatture fornitori_2010", "1001011200000001", true, 3);
    list("Non scelto", "1001011200000001", false);
    list("Senza tabella", "9999999999999999");
    list("Libro  giornale", "1001011200000002");

    // The missing source table costs only that archive. Its message comes first and the run still
    // ends with the closing message; after a finished run the button stays off.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    EXPECT_FALSE(DuplicationRun::buttonEnabledAfter(DuplicationRun::Outcome::Finished));
    EXPECT_EQ(texts(), (QStringList{msgSourceTableMissing("Senza tabella"), msgFinished()}));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
    // The message is checked word for word, its lines separated by CR LF.
    EXPECT_EQ(texts()[0], "Impossiile trovare la tabella origine dell'archivio\r\nSenza tabella\r\nLa tabella non è "
                          "stata duplicata.");

    // The area: its folder (the PARENT path trimmed, "_" counting as a blank) and its row.
    const QString sep = QDir::separator();
    // The area folder is the trimmed parent plus the area's folder name, each followed by the
    // platform separator.
    EXPECT_EQ(pathArea, parent + sep + "Nuov_Area_prov" + sep);
    const db::MemoryTable* aree = mem->table("AREE");
    ASSERT_EQ(aree->rows.size(), 2);
    // The AREE row keeps the name untrimmed; inputs() sets no parent area, and the row gets 0.
    EXPECT_EQ(aree->rows[1][1].toText(), " Nuova_Area prova ");
    EXPECT_EQ(aree->rows[1][2].toInt32(), 0);
    ASSERT_TRUE(totals.newAreaId);
    EXPECT_EQ(*totals.newAreaId, aree->rows[1][0].toInt32());
    // Of the four listed, the two that are ticked and have a source table are copied, and one
    // archive is counted as skipped.
    EXPECT_EQ(totals.copied, 2);
    EXPECT_EQ(totals.skipped, 1);
    EXPECT_EQ(totals.errors, 0);

    // The copies: serials, folders, identification files, catalogue rows.
    EXPECT_EQ(aArch[0].Seriale, "2616120905070ABC");
    // The unticked archive gets no serial, and the one without a source table gets no folder.
    EXPECT_TRUE(aArch[1].Seriale.isEmpty());
    EXPECT_EQ(aArch[0].PathDocs, pathArea + "Fatt_forn" + sep);
    EXPECT_EQ(aArch[3].PathDocs, pathArea + "Libr__gior" + sep);
    EXPECT_TRUE(aArch[2].PathDocs.isEmpty());
    // Only the two copied archives have folders under the area.
    EXPECT_EQ(QDir(pathArea).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Fatt_forn", "Libr__gior"}));
    QFile id(aArch[0].PathDocs + "KVDoc.id");
    ASSERT_TRUE(id.open(QIODevice::ReadOnly));
    // KVDoc.id holds these lines, each ended by CR LF: an empty line, the serial, the archive
    // name, the creation date as day/month/year, and three empty lines.
    EXPECT_EQ(id.readAll(),
              "\r\n" + aArch[0].Seriale.toLatin1() + "\r\nFatture fornitori_2010\r\n16/12/2026\r\n\r\n\r\n\r\n");

    // One catalogue row per copied archive, in list order.
    ASSERT_EQ(mem->table("DB_ELENCO")->rows.size(), 2);
    const QList<db::Value> first = catalogueRow(0);
    // Every catalogue column is text here, so each expected value is compared as text. That covers
    // the area ID as its number, class 0, user 1, the type 3 given to list(), version 900, the
    // inputs' year and fiscal code, and zeros for tipo_doc, PROTOCOLLO and ANNO_SUCC.
    const struct {
        const char* column;
        QString value;
    } expected[] = {
        {"sys_seriale", aArch[0].Seriale},
        {"ID_AREA", QString::number(*totals.newAreaId)},
        {"ID_CLASSE", "0"},
        {"ID_UTENTE", "1"},
        {"CREAZIONE", "16/12/2026"},
        {"ARCHIVIO", "Fatture fornitori_2010"},
        {"SYS_VERSIONE", "900"},
        {"sys_path_docs", aArch[0].PathDocs},
        {"anno", "2026"},
        {"TIPO_ARCH", "3"},
        {"CODFIS", "RSSMRA80A01H501U"},
        {"tipo_doc", "0"},
        {"PROTOCOLLO", "0"},
        {"ANNO_SUCC", "0"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(column(first, e.column).toText(), e.value) << e.column;
    // ANNUALE is written as true.
    EXPECT_TRUE(column(first, "ANNUALE").toBool());
    EXPECT_EQ(column(catalogueRow(1), "ARCHIVIO").toText(), "Libro  giornale");

    // The structures: same fields, non-foreign indexes only, every index field ascending, no rows.
    const db::MemoryTable* copy = mem->table(aArch[0].Seriale);
    ASSERT_TRUE(copy);
    const db::MemoryTable* source = mem->table("1001011200000001");
    EXPECT_TRUE(copy->rows.isEmpty());
    // Fields are compared one by one in order, attributes and required flag included, so the copy
    // keeps the source's autoincrement and fixed flags.
    ASSERT_EQ(copy->definition.fields.size(), source->definition.fields.size());
    for (qsizetype i = 0; i < copy->definition.fields.size(); ++i) {
        const db::FieldDef &a = copy->definition.fields[i], &b = source->definition.fields[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.attributes, b.attributes);
        EXPECT_EQ(a.required, b.required);
    }
    // Of PrimaryKey, ByDate and FK_AREE only the first two are made. The foreign index is dropped,
    // the compound primary key keeps both fields in order, and ByDate's descending field becomes
    // ascending.
    ASSERT_EQ(copy->definition.indexes.size(), 2);
    EXPECT_EQ(copy->definition.indexes[0].name, "PrimaryKey");
    EXPECT_TRUE(copy->definition.indexes[0].primary);
    ASSERT_EQ(copy->definition.indexes[0].fields.size(), 2);
    EXPECT_EQ(copy->definition.indexes[0].fields[1].name, "num_prot");
    EXPECT_FALSE(copy->definition.indexes[1].fields[0].descending);
    // The source with only a foreign index gives a copy with no index.
    const db::MemoryTable* onlyForeign = mem->table(aArch[3].Seriale);
    ASSERT_TRUE(onlyForeign);
    EXPECT_TRUE(onlyForeign->definition.indexes.isEmpty());
}

// Existing folders are reused, an existing KVDoc.id replaced; two archives whose names give one
// folder share it; a catalogue without the optional columns takes its rows without a word.
TEST_F(DuplicationRunTest, ReusesFoldersAndPassesOverMissingOptionalColumns)
{
    const QString sep = QDir::separator();
    // A fresh database and a second SetUp give this test its own tables; mkpath on the already
    // existing parent succeeds again.
    mem = std::make_shared<db::MemoryDatabase>();
    SetUp();
    *mem->table("DB_ELENCO") = db::MemoryTable{catalogue(false), {}, 1};
    // A leftover area folder and IVA folder, with a KVDoc.id whose content names no serial in the
    // catalogue.
    ASSERT_TRUE(QDir().mkpath(parent + "/Nuov_Area_prov/IVA"));
    QFile old(parent + "/Nuov_Area_prov/IVA/KVDoc.id");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("vecchio");
    old.close();
    list("IVA", "1001011200000001");
    list("IVA acquisti", "1001011200000002");
    list("IVA vendite", "1001011200000002");

    // The folder a stopped run left (its identification file names no catalogued archive) is
    // taken over.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    EXPECT_EQ(texts(), QStringList{msgFinished()});
    EXPECT_EQ(aArch[0].PathDocs, parent + sep + "Nuov_Area_prov" + sep + "IVA" + sep);
    QFile id(aArch[0].PathDocs + "KVDoc.id");
    ASSERT_TRUE(id.open(QIODevice::ReadOnly));
    EXPECT_TRUE(id.readAll().contains(aArch[0].Seriale.toLatin1()));
    EXPECT_EQ(mem->table("DB_ELENCO")->rows.size(), 3);
    EXPECT_EQ(totals.errors, 0);
    // Serials drawn within one second stay distinct.
    EXPECT_NE(aArch[0].Seriale, aArch[2].Seriale);
}

// The folders of other archives are left alone: one whose identification file names an archive
// still in the catalogue, and one two archives of the run would share, are refused before
// anything is written, naming the folder and both archives.
TEST_F(DuplicationRunTest, FoldersOfOtherArchivesAreRefusedBeforeAnyWrite)
{
    const QString sep = QDir::separator();
    // A first run copies IVA, leaving a folder whose KVDoc.id names a serial now in the catalogue.
    // Its path, its serial and the counts of areas, rows and tables are kept to compare with the
    // runs below.
    list("IVA", "1001011200000001");
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    const QString taken = aArch[0].LocalDocs;
    const QString serial = aArch[0].Seriale;
    const qsizetype areas = mem->table("AREE")->rows.size();
    const qsizetype rowsBefore = mem->table("DB_ELENCO")->rows.size();
    const QStringList tables = mem->tableNames();

    struct Case {
        const char* what;
        QStringList archives;
        QStringList expected;
    };
    // The first case lists IVA again, so the same area name leads to the folder the first run
    // took. The second lists two names that differ only in letter case and so ask for one folder.
    // The message must name the folder without its closing separator, each archive in quotes, and
    // the serial or the shared folder.
    const Case cases[] = {
        {"a catalogued archive's folder", {"IVA"}, {taken.chopped(1), "\"IVA\"", serial}},
        {"two archives, one folder",
         {"Libro giornale", "LIBRO GIORNALE"},
         {"\"Libro giornale\"", "\"LIBRO GIORNALE\"", "Nuov_Area_prov" + sep + "LIBR_GIOR"}},
    };
    for (const Case& c : cases) {
        aArch.clear();
        ui.messages.clear();
        for (const QString& a : c.archives)
            list(a.toUtf8().constData(), "1001011200000001");
        EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::InvalidInputs) << c.what;
        ASSERT_EQ(ui.messages.size(), 1) << c.what;
        for (const QString& e : c.expected)
            EXPECT_TRUE(ui.messages[0].text.contains(e))
                << c.what << ": " << e.toStdString() << " in " << ui.messages[0].text.toStdString();
        // No area row, catalogue row or table is added, no Libr_gior folder appears, and the first
        // run's KVDoc.id still names its serial.
        EXPECT_EQ(mem->table("AREE")->rows.size(), areas) << c.what;
        EXPECT_EQ(mem->table("DB_ELENCO")->rows.size(), rowsBefore) << c.what;
        EXPECT_EQ(mem->tableNames(), tables) << c.what;
        EXPECT_FALSE(QDir(parent + sep + "Nuov_Area_prov" + sep + "Libr_gior").exists()) << c.what;
        QFile id(taken + "KVDoc.id");
        ASSERT_TRUE(id.open(QIODevice::ReadOnly));
        EXPECT_TRUE(id.readAll().contains(serial.toLatin1())) << c.what;
    }
}

// Names that would lead out of their parent folder: the area is refused before anything is
// written, an archive is left out with the folder message.
TEST_F(DuplicationRunTest, NamesThatWouldLeaveTheParentFolderAreRefused)
{
    list("../../fuori", "1001011200000001");
    list("Buono", "1001011200000001");
    DuplicationInputs in = inputs();
    // An area named ".." would put the area folder above the parent, so the run stops at the area
    // folder before opening the database.
    in.newAreaName = QStringLiteral("..");
    EXPECT_EQ(run(in), DuplicationRun::Outcome::AreaFolderFailed);
    EXPECT_EQ(texts(), QStringList{msgAreaFolderFailed()});
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(DuplicationRun::buttonEnabledAfter(DuplicationRun::Outcome::AreaFolderFailed));
    EXPECT_EQ(mem->opens, 0);

    ui.messages.clear();
    // With a valid area, "../../fuori" is left out with the folder message while Buono is copied,
    // and no fuori folder appears under the temporary folder or the parent.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    EXPECT_EQ(texts(), (QStringList{msgArchiveFolderFailed("../../fuori"), msgFinished()}));
    EXPECT_EQ(totals.copied, 1);
    EXPECT_FALSE(QDir(tmp.filePath("fuori")).exists());
    EXPECT_FALSE(QDir(parent + "/fuori").exists());
    EXPECT_FALSE(mem->table("2616120905070ABC")); // the refused archive's table was not made
}

// A database that cannot be opened: the report's answer decides, and no archive is copied
// after Ignore.
TEST_F(DuplicationRunTest, SessionFailureAnswersRetryAndIgnore)
{
    list("Fatture", "1001011200000001");
    // The next database open fails once with this error; a later open then succeeds.
    mem->failOpen(platform::AppError(-2147467259, QStringLiteral("Microsoft JET Database Engine"),
                                     QStringLiteral("File non trovato.")),
                  1);
    // The scripted answer to the error report is Retry, so the run opens again and goes on to
    // finish.
    ui.answer(MsgAnswer::Retry);
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    ASSERT_EQ(ui.messages.size(), 2);
    // The report offers Abort, Retry and Ignore, and its text names frmCopy.
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_TRUE(ui.messages[0].text.contains("frmCopy"));
    EXPECT_EQ(totals.copied, 1);

    // The archive is ticked again so the next run has something to copy, and the failure is armed
    // anew for each run.
    aArch[0].bSelez = true;
    ui.messages.clear();
    mem->failOpen(platform::AppError(-2147467259, QStringLiteral("Microsoft JET Database Engine"),
                                     QStringLiteral("File non trovato.")),
                  1);
    ui.answer(MsgAnswer::Ignore);
    // Ignore ends the run as SessionFailed with no closing message. AREE and DB_ELENCO still hold
    // only the first run's rows, so nothing was added.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::SessionFailed);
    EXPECT_EQ(ui.messages.size(), 1); // the report only: no final message
    EXPECT_EQ(mem->table("AREE")->rows.size(), 2);
    EXPECT_EQ(mem->table("DB_ELENCO")->rows.size(), 1);

    ui.messages.clear();
    mem->failOpen(platform::AppError(-2147467259, QStringLiteral("Microsoft JET Database Engine"),
                                     QStringLiteral("File non trovato.")),
                  1);
    // Abort is expected to throw ProgramAborted out of run and to leave a non-zero abort status
    // recorded on `ui`.
    ui.answer(MsgAnswer::Abort);
    EXPECT_THROW(run(inputs()), platform::ProgramAborted);
    EXPECT_NE(ui.abortStatus, 0) << "Abort ends the program with a failure status";
}

// The run follows the policy its caller gives it, not its interaction: here one that skips every
// failed step and answers no question, as an unattended caller's does.
TEST_F(DuplicationRunTest, TheCallersPolicyDecidesAFailedStep)
{
    // A policy that records each failed step as "module/routine: description" and answers Ignore.
    // Its abort throws ProgramAborted, so it cannot return.
    struct Skipping : core::FailurePolicy {
        QStringList reports;
        GestErroResult stepFailed(const QString& module, const QString& routine, const QString&,
                                  const platform::AppError& error) override
        {
            reports << module + "/" + routine + ": " + error.description();
            return GestErroIgnore;
        }
        [[noreturn]] void abort() override { throw platform::ProgramAborted(); }
    };
    auto policy = std::make_shared<Skipping>();
    policy_ = policy;
    list("Fatture", "1001011200000001");
    // The next open fails once.
    mem->failOpen(platform::AppError(3024, QStringLiteral("File non trovato.")), 1);
    // With Ignore from the policy the run ends as SessionFailed and counts one error. Nothing is
    // shown through `ui`, since the failure went only to the policy.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::SessionFailed);
    ASSERT_EQ(policy->reports.size(), 1);
    EXPECT_TRUE(policy->reports[0].startsWith("frmCopy/")) << policy->reports[0].toStdString();
    EXPECT_TRUE(ui.messages.isEmpty()) << "no error report through the interaction";
    EXPECT_EQ(totals.errors, 1);
}

// Every input is checked against the catalogue's own columns before anything is written: one
// message lists what does not fit, and no folder, area row, table or catalogue row is made.
TEST_F(DuplicationRunTest, InputsThatDoNotFitTheirColumnsStopTheRunBeforeAnyWrite)
{
    // The catalogue's columns are narrowed: CODFIS to 16 characters and ARCHIVIO to 20, and anno
    // becomes an integer column against which the year must still be four digits.
    db::MemoryTable* elenco = mem->table("DB_ELENCO");
    for (db::FieldDef& f : elenco->definition.fields) {
        if (f.name == "CODFIS")
            f.size = 16;
        if (f.name == "ARCHIVIO")
            f.size = 20;
        if (f.name == "anno")
            f.type = db::TypeInteger, f.size = 2;
    }
    const QString longName = QStringLiteral("Fatture fornitori estere 2010");
    struct Case {
        const char* what;
        QString fiscalCode, year, archive, area;
        QString expected;
    };
    // Each case breaks one input: a 26-character code against 16, an empty, a non-numeric and a
    // five-digit year, a 29-character archive name against 20, and a 101-character area name
    // against the area column's 100. The message gives the value, its length and the column's
    // limit.
    const Case cases[] = {
        {"26-character fiscal code", "RSSMRA80A01H501UXXXXXXXXXX", "2026", "Fatture", "Nuova",
         "Codice fiscale \"RSSMRA80A01H501UXXXXXXXXXX\": 26 caratteri, il campo CODFIS ne accetta al massimo 16."},
        {"empty year", "RSSMRA80A01H501U", "", "Fatture", "Nuova",
         "Anno \"\": deve essere un numero di quattro cifre."},
        {"year not a number", "RSSMRA80A01H501U", "20x6", "Fatture", "Nuova",
         "Anno \"20x6\": deve essere un numero di quattro cifre."},
        {"year of five digits", "RSSMRA80A01H501U", "20260", "Fatture", "Nuova",
         "Anno \"20260\": deve essere un numero di quattro cifre."},
        {"archive name too long", "RSSMRA80A01H501U", "2026", longName, "Nuova",
         "Nome dell'archivio \"" + longName + "\": 29 caratteri, il campo ARCHIVIO ne accetta al massimo 20."},
        {"area name too long", "RSSMRA80A01H501U", "2026", "Fatture", QString(101, u'A'),
         "Nome dell'AREA \"" + QString(101, u'A') + "\": 101 caratteri, il campo area ne accetta al massimo 100."},
    };
    for (const Case& c : cases) {
        aArch.clear();
        ui.messages.clear();
        list(c.archive.toUtf8().constData(), "1001011200000001");
        DuplicationInputs in = inputs();
        in.fiscalCode = c.fiscalCode;
        in.year = c.year;
        in.newAreaName = c.area;
        EXPECT_EQ(run(in), DuplicationRun::Outcome::InvalidInputs) << c.what;
        ASSERT_EQ(ui.messages.size(), 1) << c.what;
        EXPECT_TRUE(ui.messages[0].text.contains(c.expected)) << c.what << ": " << ui.messages[0].text.toStdString();
        EXPECT_EQ(ui.messages[0].title, "Duplicazione AREE");
        EXPECT_TRUE(DuplicationRun::buttonEnabledAfter(DuplicationRun::Outcome::InvalidInputs));
        // Nothing is written in any case: AREE keeps its one row, DB_ELENCO stays empty, the four
        // tables from SetUp are all there are, and no connection stays open.
        EXPECT_EQ(mem->table("AREE")->rows.size(), 1) << c.what;
        EXPECT_EQ(mem->table("DB_ELENCO")->rows.size(), 0) << c.what;
        EXPECT_EQ(mem->tableNames().size(), 4) << c.what;
        EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << c.what;
        EXPECT_EQ(mem->openConnections, 0) << c.what;
    }
}

// A value one column cannot take costs that column, never the row: the optional columns are
// passed over without a word, any other is reported and Ignore goes on without it.
TEST_F(DuplicationRunTest, AColumnThatRefusesItsValueIsDroppedAndTheRowKept)
{
    // TIPO_ARCH and SYS_VERSIONE become one-byte columns, which the test expects to refuse type
    // 300 and version 900.
    for (db::FieldDef& f : mem->table("DB_ELENCO")->definition.fields) {
        if (f.name == "TIPO_ARCH" || f.name == "SYS_VERSIONE")
            f.type = db::TypeByte, f.size = 1;
    }
    list("Fatture", "1001011200000001", true, 300);
    // Two Ignore answers, one for each refused column, queued in the order the reports come.
    ui.answer(MsgAnswer::Ignore);
    ui.answer(MsgAnswer::Ignore);
    // SYS_VERSIONE is reported first, then TIPO_ARCH with an "Errore 6" text. Both columns stay
    // null in the one row written, while ARCHIVIO and CODFIS keep their values, and each ignored
    // column counts as one error.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    ASSERT_EQ(ui.messages.size(), 3);
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore); // SYS_VERSIONE = 900
    // A column the catalogue may lack, present, that refuses its value is reported all the same.
    EXPECT_EQ(ui.messages[1].buttons, platform::MsgButtons::AbortRetryIgnore); // TIPO_ARCH = 300
    EXPECT_TRUE(ui.messages[1].text.startsWith("Errore 6 ")) << ui.messages[1].text.toStdString();
    EXPECT_EQ(ui.messages[2].text, msgFinished());
    ASSERT_EQ(mem->table("DB_ELENCO")->rows.size(), 1);
    const QList<db::Value> row = catalogueRow(0);
    EXPECT_TRUE(column(row, "TIPO_ARCH").isNull());
    EXPECT_TRUE(column(row, "SYS_VERSIONE").isNull());
    EXPECT_EQ(column(row, "ARCHIVIO").toText(), "Fatture");
    EXPECT_EQ(column(row, "CODFIS").toText(), "RSSMRA80A01H501U");
    EXPECT_EQ(totals.copied, 1);
    EXPECT_EQ(totals.errors, 2);
}

// A field that cannot be made is its own step: Ignore leaves out that field alone, and the table
// is still made with the other fields and every index.
TEST_F(DuplicationRunTest, IgnoreOnAFieldSkipsOnlyThatField)
{
    // A source table with a field of type 99 between two ordinary fields; the copy is expected to
    // fail on that field only.
    mem->addTable(db::TableDef{QStringLiteral("1001011200000003"),
                               0,
                               {field("SYS_RECORD", db::TypeLong, 4, db::FieldFixed),
                                field("STRANO", 99, 4, db::FieldFixed), field("SYS_FILENAME", db::TypeText, 255)},
                               {index("PrimaryKey", {{"SYS_RECORD"}}, true), index("ByName", {{"SYS_FILENAME"}})}});
    list("Con campo strano", "1001011200000003");
    // A single Ignore answers the one report, which names STRANO.
    ui.answer(MsgAnswer::Ignore);
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_TRUE(ui.messages[0].text.contains("STRANO")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(ui.messages[1].text, msgFinished());
    const db::MemoryTable* copy = mem->table(aArch[0].Seriale);
    ASSERT_TRUE(copy);
    QStringList names;
    for (const db::FieldDef& f : copy->definition.fields)
        names << f.name;
    // The copy keeps the other two fields in order and both indexes, and the archive still counts
    // as copied, with one error.
    EXPECT_EQ(names, (QStringList{"SYS_RECORD", "SYS_FILENAME"}));
    EXPECT_EQ(copy->definition.indexes.size(), 2);
    EXPECT_EQ(totals.copied, 1);
    EXPECT_EQ(totals.errors, 1);
}

// A serial that already names a table (a second run in the same second with the same number)
// is drawn again rather than failing the table.
TEST_F(DuplicationRunTest, TakenSerialIsDrawnAgain)
{
    // A table already named with the first serial this run would draw, 2616120905070ABC.
    mem->addTable(QStringLiteral("2616120905070ABC"), {QStringLiteral("X")});
    list("Fatture", "1001011200000001");
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::Finished);
    EXPECT_EQ(texts(), QStringList{msgFinished()});
    // The next draw, 0ABD, gives 2616120905070ABD, with no error and no extra message.
    EXPECT_EQ(aArch[0].Seriale, "2616120905070ABD");
    EXPECT_EQ(totals.errors, 0);
}

// On the real engine: a demo database, an area duplicated, the new tables read back with the
// source's fields and indexes, and the file passing the engine's own check.
TEST(DuplicationOnDemo, NewAreaTablesAndRowsInTheRealFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    db::DemoOptions options;
    options.folder = tmp.filePath("demo");
    options.documents = 40;
    // A demo database with 40 documents in a temporary folder.
    const db::DemoResult demo = db::makeDemo(options);
    platform::MemoryCredentialStore credentials;
    platform::setCredentialStore(&credentials);
    // The global configuration is kept so it can be put back after its database path is pointed at
    // the demo file.
    const CfgParamsRecord saved = CfgParams();
    CfgParams().PathDatabase = demo.databasePath;

    // Every archive of the catalogue whose document table exists.
    ArchCopyList aArch;
    QStringList sources;
    {
        // Each catalogue row with a serial and a name becomes an archive. Its source table is the
        // serial in lower case, and it is ticked only if that table exists, so no archive gets the
        // missing-table message.
        auto conn = db::openDatabase(demo.databasePath, DbPassword(), db::OpenMode::Queries);
        db::Recordset rs = conn->query("SELECT * FROM DB_ELENCO ORDER BY ARCHIVIO");
        for (; !rs.eof(); rs.moveNext()) {
            if (rs["sys_seriale"].isNull() || rs["ARCHIVIO"].isNull())
                continue;
            ArchCopy a;
            a.Archivio = rs["ARCHIVIO"].toText();
            a.source.Tabella = rs["sys_seriale"].toText().toLower();
            a.bSelez = conn->hasTable(a.source.Tabella);
            if (a.bSelez)
                sources << a.source.Tabella;
            aArch << a;
        }
    }
    // At least two archives must be copied for the comparison below to cover more than one table.
    ASSERT_GE(sources.size(), 2);
    const QString parent = tmp.filePath("Nuove");
    ASSERT_TRUE(QDir().mkpath(parent));
    platform::ScriptedInteraction ui;
    DuplicationTotals totals;
    {
        platform::InteractionScope scope(ui);
        DuplicationInputs in;
        in.newAreaName = "Area copiata";
        in.parentPath = parent;
        in.parentArea = 1;
        in.fiscalCode = "RSSMRA80A01H501U";
        in.year = "2026";
        // This run uses the program's own context, so it opens the demo file through the
        // configured path and takes today's date from the real clock.
        DuplicationRun run(db::programRunContext(), aArch, in);
        EXPECT_EQ(run.run(), DuplicationRun::Outcome::Finished);
        totals = run.totals();
    }
    // Only the closing message is expected; if there are more, the first one's text is printed.
    EXPECT_EQ(ui.messages.size(), 1) << ui.messages.value(0).text.toStdString();
    EXPECT_EQ(totals.copied, sources.size());
    EXPECT_EQ(totals.errors, 0);

    auto conn = db::openDatabase(demo.databasePath, DbPassword(), db::OpenMode::Queries);
    // The new area is read back by the ID the run reports; its parent is 1, from parentArea.
    db::Recordset area = conn->query(QStringLiteral("SELECT * FROM AREE WHERE ID_AREA = %1").arg(*totals.newAreaId));
    ASSERT_FALSE(area.eof());
    EXPECT_EQ(area["AREA"].toText(), "Area copiata");
    EXPECT_EQ(area["ID_PARENT"].toInt32(), 1);
    db::Recordset rows =
        conn->query(QStringLiteral("SELECT * FROM DB_ELENCO WHERE ID_AREA = %1").arg(*totals.newAreaId));
    int n = 0;
    // The demo catalogue's own column types apply here, so anno reads back as a number and
    // CREAZIONE as a date, today's because the run's clock is real.
    for (; !rows.eof(); rows.moveNext(), ++n) {
        const QString serial = rows["sys_seriale"].toText();
        EXPECT_EQ(serial.size(), 16);
        EXPECT_EQ(rows["CREAZIONE"].toDate(), QDate::currentDate());
        EXPECT_EQ(rows["anno"].toInt32(), 2026);
        EXPECT_TRUE(rows["ANNUALE"].toBool());
        EXPECT_TRUE(QFile::exists(rows["sys_path_docs"].toText() + "KVDoc.id"));
        ASSERT_TRUE(conn->hasTable(serial));
    }
    EXPECT_EQ(n, sources.size());
    for (const ArchCopy& a : aArch) {
        if (!a.bSelez)
            continue;
        // Each copied table is compared with its source as the engine stores them. The fields must
        // match in order, and the indexes must be the source's non-foreign ones in the same order
        // with every field ascending. At least one index must survive, and the copy holds no rows.
        const db::TableDef from = conn->tableDef(a.source.Tabella), to = conn->tableDef(a.Seriale);
        ASSERT_EQ(to.fields.size(), from.fields.size()) << a.Seriale.toStdString();
        for (qsizetype i = 0; i < to.fields.size(); ++i) {
            EXPECT_EQ(to.fields[i].name, from.fields[i].name);
            EXPECT_EQ(to.fields[i].type, from.fields[i].type);
            EXPECT_EQ(to.fields[i].size, from.fields[i].size);
            EXPECT_EQ(to.fields[i].attributes, from.fields[i].attributes);
            EXPECT_EQ(to.fields[i].required, from.fields[i].required);
        }
        QList<db::IndexDef> expectedIndexes;
        for (const db::IndexDef& ix : from.indexes)
            if (!ix.foreign)
                expectedIndexes << ix;
        ASSERT_EQ(to.indexes.size(), expectedIndexes.size());
        ASSERT_FALSE(to.indexes.isEmpty());
        for (qsizetype i = 0; i < to.indexes.size(); ++i) {
            const db::IndexDef &got = to.indexes[i], &want = expectedIndexes[i];
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.primary, want.primary);
            EXPECT_EQ(got.unique, want.unique);
            EXPECT_EQ(got.ignoreNulls, want.ignoreNulls);
            EXPECT_EQ(got.required, want.required);
            ASSERT_EQ(got.fields.size(), want.fields.size());
            for (qsizetype f = 0; f < got.fields.size(); ++f) {
                EXPECT_EQ(got.fields[f].name, want.fields[f].name);
                EXPECT_FALSE(got.fields[f].descending);
            }
        }
        EXPECT_TRUE(conn->query("SELECT * FROM [" + a.Seriale + "]").eof());
    }
    // The connection is closed, and the configuration and credential store put back, before the
    // file is handed to the check program.
    conn.reset();
    CfgParams() = saved;
    platform::setCredentialStore(nullptr);

    // The engine's own check runs only when its program has been built; it must print ok and exit
    // 0 within 60 seconds.
    const QString jetdb = QString::fromStdString(testsupport::builtExecutable("jetdb"));
    if (QFile::exists(jetdb)) {
        QProcess check;
        check.start(jetdb, {"--password", QString::fromLatin1(kDefaultDbPassword), "check", demo.databasePath});
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(check.readAllStandardOutput().trimmed(), "ok");
        EXPECT_EQ(check.exitCode(), 0);
    }
}

// The catalogue keeps folders in the product's form: a copy under a mapped folder is written back
// as a Windows path (backslashes, closing backslash), whether the PARENT folder was given in the
// local or in the Windows form; copies of Windows-kept archives into a folder under no mapping are
// refused before anything is written, naming the setting.
TEST_F(DuplicationRunTest, FoldersAreWrittenBackInTheProductsForm)
{
    list("Fatture fornitori", "1001011200000001");
    list("Libro giornale", "1001011200000002");
    // The sources keep Windows paths, one on a drive and one on a share, so the new folders must
    // be written back in that form.
    aArch[0].source.PathDocs = "K:\\KORVALIS\\Origine\\Fatt_forn\\";
    aArch[1].source.PathDocs = "\\\\SERVER\\KORVALIS\\Origine\\Libr_gior\\";

    // No mapping covers the PARENT folder: refused, nothing made.
    EXPECT_EQ(run(inputs()), DuplicationRun::Outcome::ParentPathUnmapped);
    EXPECT_TRUE(DuplicationRun::buttonEnabledAfter(DuplicationRun::Outcome::ParentPathUnmapped));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, msgParentPathUnmapped(parent));
    EXPECT_TRUE(ui.messages[0].text.contains("Configurazione (\"Percorsi Windows\")"));
    EXPECT_EQ(mem->table("AREE")->rows.size(), 1);
    EXPECT_EQ(mem->table("DB_ELENCO")->rows.size(), 0);
    EXPECT_EQ(mem->opens, 0);
    EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A PARENT folder typed in the Windows form, under no mapping either.
    ui.messages.clear();
    DuplicationInputs typed = inputs();
    // A drive path typed by the user is refused the same way, the message quoting it as typed.
    typed.parentPath = "Q:\\Dati";
    EXPECT_EQ(run(typed), DuplicationRun::Outcome::ParentPathUnmapped);
    EXPECT_EQ(texts(), QStringList{msgParentPathUnmapped("Q:\\Dati")});

    // Mapped: the local folders are made, the catalogue gets the Windows form.
    pathMap = {{"K:\\KORVALIS", tmp.path()}};
    // The local parent and the same folder typed in Windows form, with other letter case and a
    // closing backslash, must give the same result. The local folders use forward slashes, and the
    // catalogue paths use the mapping's own prefix followed by Dati, each ending in a backslash.
    // Clearing the rows each time lets the second run take over the first run's folders, whose
    // KVDoc.id files then name no catalogued archive.
    for (const QString& parentPath : {parent, QStringLiteral("k:\\korvalis\\DATI\\")}) {
        ui.messages.clear();
        mem->table("DB_ELENCO")->rows.clear();
        DuplicationInputs in = inputs();
        in.parentPath = parentPath;
        EXPECT_EQ(run(in), DuplicationRun::Outcome::Finished) << parentPath.toStdString();
        EXPECT_EQ(texts(), QStringList{msgFinished()});
        const QString local = parent + "/Nuov_Area_prov/";
        EXPECT_EQ(aArch[0].LocalDocs, local + "Fatt_forn/");
        EXPECT_EQ(aArch[0].PathDocs, "K:\\KORVALIS\\Dati\\Nuov_Area_prov\\Fatt_forn\\");
        EXPECT_EQ(aArch[1].PathDocs, "K:\\KORVALIS\\Dati\\Nuov_Area_prov\\Libr_gior\\");
        EXPECT_TRUE(QFile::exists(local + "Fatt_forn/KVDoc.id"));
        EXPECT_TRUE(QFile::exists(local + "Libr_gior/KVDoc.id"));
        ASSERT_EQ(mem->table("DB_ELENCO")->rows.size(), 2);
        EXPECT_EQ(column(catalogueRow(0), "sys_path_docs").toText(), aArch[0].PathDocs);
        EXPECT_TRUE(aArch[0].bCopied && aArch[1].bCopied);
    }
}

// A value the new rows would repeat in a unique index is found with the other inputs, before the
// first folder or row; the run's totals count only what was copied.
TEST_F(DuplicationRunTest, UniqueIndexesAreCheckedBeforeAnythingIsWritten)
{
    // A unique index on ARCHIVIO and a non-unique one on CODFIS and anno; only the unique one may
    // produce a complaint.
    mem->table("DB_ELENCO")->definition.indexes << index("ArchivioUnico", {{"ARCHIVIO"}}, false, true)
                                                << index("CodfisAnno", {{"CODFIS"}, {"anno"}}, false, false);
    // ARCHIVIO is the seventh column; another case is the same value for the index.
    mem->addRow("DB_ELENCO", {db::Value(), db::Value(), db::Value(), db::Value(), db::Value(), db::Value(),
                              QStringLiteral("FATTURE fornitori")});
    db::TableDef* aree = &mem->table("AREE")->definition;
    // AREE gets a unique index on the area name, which already holds Origine.
    aree->indexes << index("AreaUnica", {{"area"}}, false, true);

    // Fatture fornitori matches the stored row in other letter case, and Libro giornale is listed
    // twice, so its two new rows would repeat each other.
    list("Fatture fornitori", "1001011200000001");
    list("Libro giornale", "1001011200000002");
    list("Libro giornale", "1001011200000002");
    DuplicationInputs in = inputs();
    // "origine" differs from the stored Origine only in case and is still reported as a repeat.
    in.newAreaName = "origine";
    EXPECT_EQ(run(in), DuplicationRun::Outcome::InvalidInputs);
    ASSERT_EQ(ui.messages.size(), 1);
    // All three problems come in one message, each naming the column, the value, the table and the
    // cause.
    const QString text = ui.messages[0].text;
    EXPECT_TRUE(text.contains("area \"origine\" (AREE): la tabella ha già un valore uguale e l'indice AreaUnica"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("ARCHIVIO \"Fatture fornitori\" (DB_ELENCO): la tabella ha già un valore uguale"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("ARCHIVIO \"Libro giornale\" (DB_ELENCO): un altro archivio da copiare"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("CodfisAnno"));
    // Nothing is written or copied: the catalogue holds only the row added above, the parent is
    // empty, and no archive is marked copied.
    EXPECT_EQ(mem->table("AREE")->rows.size(), 1);
    EXPECT_EQ(mem->table("DB_ELENCO")->rows.size(), 1);
    EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(mem->table("1001011200000001") != nullptr, true);
    EXPECT_EQ(totals.copied, 0);
    for (const ArchCopy& a : aArch)
        EXPECT_FALSE(a.bCopied);
}

} // namespace

namespace {

// Builds an engine column spec; a size is passed below only for text columns and otherwise stays
// 0.
jet::ColumnSpec jcol(const char* name, jet::ColumnType type, int size = 0)
{
    jet::ColumnSpec c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

// A small product database written by the engine, its rules stored as Access stores them
// (column and table properties, MSysRelationships); `edit` adds the rules of one case.
void makeRuledDatabase(const QString& path, const std::function<void(jet::TableSpec&)>& edit)
{
    using T = jet::ColumnType;
    // Creates the file with the default password and opens it through the engine to add the
    // tables.
    jet::NewDatabaseOptions o;
    o.password = kDefaultDbPassword;
    ASSERT_TRUE(jet::createDatabase(path.toStdString(), o).isOk());
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::open(path.toStdString(), jet::OpenOptions{false, kDefaultDbPassword}, &db).isOk());
    // AREE with an autonumber primary key; it gets the single Origine row below.
    jet::TableSpec aree{"AREE", {jcol("ID_AREA", T::Long), jcol("area", T::Text, 100), jcol("ID_PARENT", T::Long)}, {}};
    aree.columns[0].autoNumber = true;
    aree.indexes.push_back(jet::IndexSpec{"PrimaryKey", {{"ID_AREA"}}, true, true});
    ASSERT_TRUE(jet::createTable(*db, aree).isOk());
    // UTENTI holds only user 2, so a catalogue row written with user 1 breaks the relationship
    // made below.
    jet::TableSpec utenti{"UTENTI", {jcol("ID_UTENTE", T::Long), jcol("NOME", T::Text, 50)}, {}};
    utenti.indexes.push_back(jet::IndexSpec{"PrimaryKey", {{"ID_UTENTE"}}, true, true});
    ASSERT_TRUE(jet::createTable(*db, utenti).isOk());
    // The catalogue with real column types and widths. `edit` adds the case's rules before the
    // table is created, since the rules are stored with the table.
    jet::TableSpec elenco{"DB_ELENCO", {}, {}};
    elenco.columns = {jcol("ID_ELENCO", T::Long),
                      jcol("sys_seriale", T::Text, 16),
                      jcol("ID_AREA", T::Long),
                      jcol("ID_CLASSE", T::Long),
                      jcol("ID_UTENTE", T::Long),
                      jcol("CREAZIONE", T::DateTime),
                      jcol("ARCHIVIO", T::Text, 100),
                      jcol("SYS_DOSSIER", T::Long),
                      jcol("SYS_VERSIONE", T::Long),
                      jcol("sys_path_docs", T::Text, 255),
                      jcol("SYS_AIPA_RESTRICT", T::Long),
                      jcol("SYS_AIPA_USER_ID", T::Long),
                      jcol("SYS_AIPA_SIGN_ALL_FILES", T::Long),
                      jcol("SYS_DB_SECRET", T::Long),
                      jcol("SYS_WEB", T::Long),
                      jcol("ANNUALE", T::Boolean),
                      jcol("anno", T::Text, 4),
                      jcol("PROTOCOLLO", T::Long),
                      jcol("ANNO_SUCC", T::Long),
                      jcol("CODFIS", T::Text, 16),
                      jcol("NOTE", T::Text, 50)};
    elenco.columns[0].autoNumber = true;
    elenco.indexes.push_back(jet::IndexSpec{"PrimaryKey", {{"ID_ELENCO"}}, true, true});
    edit(elenco);
    ASSERT_TRUE(jet::createTable(*db, elenco).isOk());
    // The single source document table that both archives of each case copy.
    jet::TableSpec docs{"1001011200000001", {jcol("SYS_RECORD", T::Long), jcol("SYS_FILENAME", T::Text, 255)}, {}};
    docs.indexes.push_back(jet::IndexSpec{"PrimaryKey", {{"SYS_RECORD"}}, true, true});
    ASSERT_TRUE(jet::createTable(*db, docs).isOk());
    ASSERT_TRUE(
        jet::insertRow(*db, "AREE", {{"area", std::u16string(u"Origine")}, {"ID_PARENT", std::int64_t(0)}}).isOk());
    ASSERT_TRUE(
        jet::insertRow(*db, "UTENTI", {{"ID_UTENTE", std::int64_t(2)}, {"NOME", std::u16string(u"Anna")}}).isOk());
    // The relationship from UTENTI to DB_ELENCO on ID_UTENTE exists in every case, which is why
    // the "related record missing" case needs no edit of its own.
    ASSERT_TRUE(jet::createRelationship(
                    *db, jet::RelationshipSpec{"UTENTIDB_ELENCO", "UTENTI", {"ID_UTENTE"}, "DB_ELENCO", {"ID_UTENTE"}})
                    .isOk());
}

// Reads a whole file, or gives an empty array if it cannot be opened, so the before and after
// contents can be compared byte for byte.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A rule the new catalogue rows cannot meet is found before anything is written: every problem
// in one message, naming the archive, the column, the value, the rule and Access's own text; the
// file byte for byte as it was, and no folder made.
TEST(DuplicationRules, ARowTheDatabaseWouldRefuseStopsTheRunBeforeAnyWrite)
{
    using Edit = std::function<void(jet::TableSpec&)>;
    // Finds a column by exact name in the spec being edited and throws for an unknown name, so a
    // misspelt name stops the case instead of editing nothing.
    auto column = [](jet::TableSpec& t, const char* name) -> jet::ColumnSpec& {
        for (auto& c : t.columns)
            if (c.name == name)
                return c;
        throw std::logic_error(name);
    };
    // Each edit adds one rule: NOTE required with no default, a field rule on SYS_VERSIONE that
    // 900 fails, and a table rule that class 0 fails.
    const Edit required = [&](jet::TableSpec& t) { column(t, "NOTE").required = true; };
    const Edit fieldRule = [&](jet::TableSpec& t) {
        column(t, "SYS_VERSIONE").validationRule = ">=1000";
        column(t, "SYS_VERSIONE").validationText = "Versione troppo vecchia";
    };
    const Edit tableRule = [&](jet::TableSpec& t) { t.validationRule = "[ID_CLASSE]<>0"; };
    struct Case {
        const char* what;
        Edit edit;
        QStringList expected;
    };
    // Each case lists the texts its message must hold: the column and value, the rule, its own
    // validation text where one is set, and the engine's error number.
    const Case cases[] = {
        {"Required without a default", required, {"campo NOTE = Null", "3314"}},
        {"field rule", fieldRule, {"campo SYS_VERSIONE = \"900\"", ">=1000", "Versione troppo vecchia", "3317"}},
        {"table rule", tableRule, {"[ID_CLASSE]<>0", "3316"}},
        {"related record missing", [](jet::TableSpec&) {}, {"campo ID_UTENTE = \"1\"", "UTENTI", "3201"}},
        {"all together",
         [&](jet::TableSpec& t) {
             required(t);
             fieldRule(t);
             tableRule(t);
         },
         {"3314", "3317", "3316", "3201"}},
    };
    platform::MemoryCredentialStore credentials;
    platform::setCredentialStore(&credentials);
    const CfgParamsRecord saved = CfgParams();
    // Every case makes its own file in its own temporary folder, points the configuration at it,
    // and keeps its bytes to compare after the run.
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString path = tmp.filePath("Kvsystem.mdb");
        makeRuledDatabase(path, c.edit);
        CfgParams().PathDatabase = path;
        const QByteArray before = fileBytes(path);
        const QString parent = tmp.filePath("Nuove");
        ASSERT_TRUE(QDir().mkpath(parent));
        // Both archives copy the same source table, so each problem must be reported once for each
        // archive.
        ArchCopyList aArch;
        for (const char* name : {"Fatture", "Libro giornale"}) {
            ArchCopy a;
            a.Archivio = QString::fromLatin1(name);
            a.source.Tabella = QStringLiteral("1001011200000001");
            a.bSelez = true;
            aArch << a;
        }
        platform::ScriptedInteraction ui;
        {
            platform::InteractionScope scope(ui);
            DuplicationInputs in;
            in.newAreaName = "Copia";
            in.parentPath = parent;
            in.fiscalCode = "RSSMRA80A01H501U";
            in.year = "2026";
            DuplicationRun run(db::programRunContext(), aArch, in);
            // The run must stop at the check with InvalidInputs; the scope routes its message to
            // `ui`.
            EXPECT_EQ(run.run(), DuplicationRun::Outcome::InvalidInputs) << c.what;
        }
        ASSERT_EQ(ui.messages.size(), 1) << c.what;
        const QString text = ui.messages[0].text;
        for (const char* archive : {"Archivio \"Fatture\"", "Archivio \"Libro giornale\""})
            EXPECT_TRUE(text.contains(QLatin1String(archive))) << c.what << ": " << text.toStdString();
        for (const QString& e : c.expected)
            EXPECT_TRUE(text.contains(e)) << c.what << ": " << e.toStdString() << " in " << text.toStdString();
        // The file must be byte for byte as before and the parent empty, so the rules were checked
        // without writing anything.
        EXPECT_TRUE(fileBytes(path) == before) << c.what << ": the file changed";
        EXPECT_TRUE(QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << c.what;
    }
    // The configuration and credential store are put back once, after all cases.
    CfgParams() = saved;
    platform::setCredentialStore(nullptr);
}
