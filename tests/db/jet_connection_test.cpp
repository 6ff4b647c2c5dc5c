// The connection over our own engine, on real Access files.
#include "db/db_errors.h"
#include "db/demo_database.h"
#include "db/jet_connection.h"
#include "db/program_connection.h"
#include "db/queries.h"
#include "test_paths.h"

#include <jet/writer.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs f and returns the number of the AppError it throws, or nullopt when it returns normally. An
// EXPECT_EQ against an error constant then fails on both a wrong number and no error. Exceptions
// of other types pass through.
template <class F>
std::optional<qint32> errorOf(F f)
{
    try {
        f();
    } catch (const platform::AppError& e) {
        return e.number();
    }
    return std::nullopt;
}

// Converts fixture paths from UTF-8 std::string to QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TEST(JetConnection, OpensWithThePasswordOnly)
{
    KORVALIS_REQUIRE_FIXTURE(path, "passwordV2000.mdb");
    // The constructor itself throws, so building a temporary inside the lambda is enough to
    // capture the error.
    EXPECT_EQ(errorOf([&] { db::JetConnection(q(path), QStringLiteral("sbagliata"), db::OpenMode::Queries); }),
              db::ErrWrongPassword);
    EXPECT_EQ(
        errorOf([&] { db::JetConnection(q(path) + QStringLiteral(".nessuno"), QString(), db::OpenMode::Queries); }),
        db::ErrFileNotFound);
    db::JetConnection conn(q(path), QStringLiteral("password"), db::OpenMode::Queries);
    EXPECT_TRUE(conn.isOpen());
    EXPECT_TRUE(conn.hasTable(QStringLiteral("table1")));
    conn.close();
    // After close, a query raises ErrObjectClosed instead of reading the file.
    EXPECT_EQ(errorOf([&] { conn.query(QStringLiteral("SELECT * FROM Table1")); }), db::ErrObjectClosed);

    // Through DbConn the wrong password is the provider's error.
    try {
        db::openDbConn(q(path), QStringLiteral("sbagliata"));
        ADD_FAILURE() << "opened";
    } catch (const platform::AppError& e) {
        // Through openDbConn the same wrong password is reported with a different number from
        // JetConnection's ErrWrongPassword.
        EXPECT_EQ(e.number(), -2147217843);
    }
    // Sets the connection that DbConn() returns. closeDbConn releases it, so later tests do not
    // find it open.
    db::openDbConn(q(path), QStringLiteral("password"));
    ASSERT_NE(db::DbConn(), nullptr);
    EXPECT_TRUE(db::DbConn()->isOpen());
    db::closeDbConn();
}

TEST(JetConnection, ReadsRowsColumnsAndValuesOfARealTable)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    db::JetConnection conn(q(path), QString(), db::OpenMode::Queries);
    EXPECT_EQ(conn.tableColumns(QStringLiteral("TABLE1")), (QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
    // An unknown table name raises ErrItemNotFound, not an empty list.
    EXPECT_EQ(errorOf([&] { conn.tableColumns(QStringLiteral("nessuna")); }), db::ErrItemNotFound);

    // documentsQuery reads rows in table order, so "abcdefg" comes before "a". Field names are
    // matched without regard to case.
    db::Recordset rs = conn.query(db::documentsQuery(QStringLiteral("Table1")));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field(QStringLiteral("a")).toText(), QStringLiteral("abcdefg"));
    EXPECT_EQ(rs.field(QStringLiteral("D")).toInt16(), 222);
    EXPECT_EQ(rs.field(QStringLiteral("E")).toInt32(), 333333333);
    // 333333333 does not fit 16 bits, so toInt16 throws ErrOverflow instead of truncating.
    EXPECT_EQ(errorOf([&] { rs.field(QStringLiteral("E")).toInt16(); }), db::ErrOverflow);
    EXPECT_DOUBLE_EQ(rs.field(QStringLiteral("F")).toDouble(), 444.555);
    EXPECT_EQ(rs.field(QStringLiteral("G")).toDate(), QDate(1974, 9, 21));
    EXPECT_EQ(rs.field(QStringLiteral("H")).toInt16(), 4); // 3.5 to even
    EXPECT_TRUE(rs.field(QStringLiteral("I")).toBool());
    rs.moveNext();
    EXPECT_EQ(rs.field(QStringLiteral("A")).toText(), QStringLiteral("a"));
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
}

TEST(JetConnection, RunsQueriesThroughTheSqlLayer)
{
    KORVALIS_REQUIRE_FIXTURE(path, "testV2000.mdb");
    db::JetConnection conn(q(path), QString(), db::OpenMode::Queries);

    // ORDER BY A puts "a" before "abcdefg", the reverse of table order.
    db::Recordset sorted = conn.query(QStringLiteral("SELECT * FROM Table1 ORDER BY A"));
    QStringList order;
    for (; !sorted.eof(); sorted.moveNext())
        order << sorted.field(QStringLiteral("A")).toText();
    EXPECT_EQ(order, (QStringList{"a", "abcdefg"}));

    db::Recordset filtered = conn.query(QStringLiteral("SELECT A, E FROM Table1 WHERE D = 222"));
    // Column names follow the select list in order.
    EXPECT_EQ(filtered.columnNames(), (QStringList{"A", "E"}));
    ASSERT_FALSE(filtered.eof());
    EXPECT_EQ(filtered.field(QStringLiteral("a")).toText(), QStringLiteral("abcdefg"));
    filtered.moveNext();
    EXPECT_TRUE(filtered.eof());

    EXPECT_EQ(errorOf([&] { conn.query(QStringLiteral("SELECT * FROM Nessuna ORDER BY A")); }), db::ErrNoSuchTable);
    EXPECT_EQ(errorOf([&] { conn.query(QStringLiteral("SELECT * FROM [nessuna]")); }), db::ErrNoSuchTable);
    // This SQL layer refuses this comparison of text with ErrSyntax.
    EXPECT_EQ(errorOf([&] { conn.query(QStringLiteral("SELECT A FROM Table1 WHERE A > 'a'")); }), db::ErrSyntax);
}

TEST(JetConnection, ListConnectionAndSessionOpenTogetherOnOneFile)
{
    KORVALIS_REQUIRE_FIXTURE(fixture, "testV2000.mdb");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kvsystem.mdb"));
    ASSERT_TRUE(QFile::copy(q(fixture), path));
    // Made owner read/write so the session can open the copy for writing.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    std::unique_ptr<db::Connection> dbConn = db::openDatabase(path, QString(), db::OpenMode::Queries);
    std::unique_ptr<db::Connection> dbSess = db::openDatabase(path, QString(), db::OpenMode::SharedReadWrite);
    // The two connections read independently: a in sorted order, b in table order.
    db::Recordset a = dbConn->query(QStringLiteral("SELECT * FROM Table1 ORDER BY A"));
    db::Recordset b = dbSess->query(db::documentsQuery(QStringLiteral("table1")));
    EXPECT_EQ(a.field(QStringLiteral("A")).toText(), QStringLiteral("a"));
    EXPECT_EQ(b.field(QStringLiteral("A")).toText(), QStringLiteral("abcdefg"));
    EXPECT_EQ(dbSess->tableColumns(QStringLiteral("table1")).size(), 9);
    // Closing the session leaves the list connection open and usable; the fixture holds 4 tables.
    dbSess->close();
    EXPECT_TRUE(dbConn->isOpen());
    EXPECT_EQ(dbConn->tableNames().size(), 4);
}

TEST(JetConnection, WritesOnlyThroughTheSessionAndRefusesWhatTheEngineCannotDo)
{
    KORVALIS_REQUIRE_FIXTURE(fixture, "testV2000.mdb");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copia.mdb"));
    ASSERT_TRUE(QFile::copy(q(fixture), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    db::JetConnection dbConn(path, QString(), db::OpenMode::Queries);
    db::JetConnection dbSess(path, QString(), db::OpenMode::SharedReadWrite);
    db::TableDef def = dbSess.tableDef(QStringLiteral("Table1"));
    // The list connection refuses schema changes with ErrNotSupported, and the session refuses an
    // existing name with ErrTableExists.
    EXPECT_EQ(errorOf([&] { dbConn.createTable(def); }), db::ErrNotSupported);
    EXPECT_EQ(errorOf([&] { dbSess.createTable(def); }), db::ErrTableExists); // same name
    // Indexes go only on the table being created.
    EXPECT_EQ(errorOf([&] { dbSess.createIndex(QStringLiteral("Table1"), def.indexes.value(0)); }),
              db::ErrNotSupported);

    def.name = QStringLiteral("Copia1");
    dbSess.createTable(def);
    db::IndexDef wrong;
    wrong.name = QStringLiteral("x");
    wrong.fields = {{QStringLiteral("nessuna"), false}};
    // An index on a missing column raises ErrItemNotFound.
    EXPECT_EQ(errorOf([&] { dbSess.createIndex(def.name, wrong); }), db::ErrItemNotFound);
    for (const db::IndexDef& i : def.indexes)
        dbSess.createIndex(def.name, i);

    // A value that does not fit its column is refused when it is set, for that column alone,
    // before anything is written.
    db::NewRow row = dbSess.newRow(def.name); // writes the new table first
    row.set(QStringLiteral("A"), db::Value("x"));
    // 70000 is above 32767, the largest 16-bit value, and text cannot become a number. Neither
    // failed set leaves a value, so D ends as set on the next line.
    EXPECT_EQ(errorOf([&] { row.set(QStringLiteral("D"), db::Value(70000)); }), db::ErrOverflow);
    EXPECT_EQ(errorOf([&] { row.set(QStringLiteral("D"), db::Value("dieci")); }), db::ErrTypeMismatch);
    row.set(QStringLiteral("I"), db::Value(true));
    // 2.5 rounds to even, giving 2.
    row.set(QStringLiteral("D"), db::Value(2.5));
    row.save();
    EXPECT_EQ(row.field(QStringLiteral("D")).toInt16(), 2);

    // The indexes written by the session are visible through the list connection.
    EXPECT_EQ(dbConn.tableDef(def.name).indexes.size(), def.indexes.size());
    db::Recordset rs = dbConn.query(QStringLiteral("SELECT * FROM Copia1"));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field(QStringLiteral("A")).toText(), QStringLiteral("x"));
    EXPECT_EQ(rs.field(QStringLiteral("D")).toInt16(), 2);

    // The row count comes from the table itself (a whole table) or the result (any other query),
    // without a pass over the rows.
    for (int i = 0; i < 4; ++i) {
        db::NewRow more = dbSess.newRow(def.name);
        more.set(QStringLiteral("A"), db::Value(QStringLiteral("r%1").arg(i)));
        more.set(QStringLiteral("D"), db::Value(i));
        more.save();
    }
    // Closed first, so the counts are taken with only the list connection open.
    dbSess.close();
    for (const QString& sql : {QStringLiteral("SELECT * FROM Copia1"), QStringLiteral("SELECT * FROM [Copia1]"),
                               QStringLiteral("SELECT A FROM Copia1 WHERE D = 2")}) {
        db::Recordset all = dbConn.query(sql);
        const qint64 count = all.recordCount();
        qint64 walked = 0;
        for (; !all.eof(); all.moveNext())
            ++walked;
        EXPECT_EQ(count, walked) << sql.toStdString();
    }
}

// The window's connection and a run's session stay open while another process adds an area:
// both see it, and the session's own new area gets the next number instead of taking its place.
TEST(JetConnection, LongLivedConnectionsSeeRowsOtherProcessesAdd)
{
    // Needs the jetdb tool from the build; without it the test is skipped.
    const QString jetdb = q(testsupport::builtExecutable("jetdb"));
    if (!QFile::exists(jetdb))
        GTEST_SKIP() << "jetdb is not built";
    QTemporaryDir dir;
    db::DemoOptions options;
    options.folder = dir.path();
    options.documents = 10;
    const db::DemoResult demo = db::makeDemo(options);
    const QString password = QStringLiteral("vorteplix47");
    db::JetConnection dbConn(demo.databasePath, password, db::OpenMode::Queries);
    db::JetConnection dbSess(demo.databasePath, password, db::OpenMode::SharedReadWrite);
    // Reruns the query on each call through the same long-lived list connection. Rows with a null
    // AREA are skipped.
    auto areas = [&] {
        QStringList names;
        for (db::Recordset rs = dbConn.query(QStringLiteral("SELECT * FROM AREE ORDER BY AREA")); !rs.eof();
             rs.moveNext())
            if (!rs.field(QStringLiteral("AREA")).isNull())
                names << rs.field(QStringLiteral("AREA")).toText();
        return names;
    };
    const QStringList before = areas();
    ASSERT_FALSE(before.contains(QStringLiteral("Esterna")));

    QProcess other;
    // jetdb insert reads one JSON row per line from stdin, and closing the write channel ends its
    // input.
    other.start(jetdb, {QStringLiteral("--password"), password, QStringLiteral("insert"), demo.databasePath,
                        QStringLiteral("AREE")});
    other.write("{\"AREA\": \"Esterna\", \"ID_PARENT\": 0}\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(other.readAllStandardOutput());
    // Takes the text between "autonumber": and the next '}' as the number assigned. toInt gives 0
    // when it is absent, which the next assertion rejects.
    const qint32 theirs = out.section(QStringLiteral("\"autonumber\":"), 1).section(QLatin1Char('}'), 0, 0).toInt();
    ASSERT_GT(theirs, 0) << out.toStdString();

    EXPECT_TRUE(areas().contains(QStringLiteral("Esterna")));
    db::NewRow row = dbSess.newRow(QStringLiteral("AREE"));
    row.set(QStringLiteral("AREA"), db::Value("Interna"));
    row.set(QStringLiteral("ID_PARENT"), db::Value(0));
    row.save();
    // The session's new area must get a number above the other process's, not reuse it.
    EXPECT_GT(row.field(QStringLiteral("ID_AREA")).toInt32(), theirs);
    const QStringList after = areas();
    // Exactly two more areas: the one added by the other process and the session's own.
    EXPECT_EQ(after.size(), before.size() + 2);
    EXPECT_TRUE(after.contains(QStringLiteral("Esterna")));
    EXPECT_TRUE(after.contains(QStringLiteral("Interna")));
}

namespace {

// Another Jet user on the file (the product on some workstation), as its own process holding its
// lock in the locking-information file until it leaves.
class OtherJetUser {
public:
    OtherJetUser(const QString& ldb, const QString& computer)
    {
        p_.start(QStringLiteral(JET_USER_STANDIN), {ldb, computer});
        joined_ = p_.waitForStarted() && p_.waitForReadyRead(10000) && p_.readLine().startsWith("entry");
    }
    // Leaving on destruction releases the lock when the object goes out of scope.
    ~OtherJetUser() { leave(); }
    bool joined() const { return joined_; }
    void leave()
    {
        // Closing its stdin tells the process to leave; it then waits up to 10 s for it to exit.
        if (p_.state() != QProcess::NotRunning) {
            p_.closeWriteChannel();
            p_.waitForFinished(10000);
        }
    }

private:
    QProcess p_;
    bool joined_ = false;
};

} // namespace

// Each schema step is written when it is taken: the table with its fields at createTable, each
// index at its createIndex. The product opened between two steps makes the next step fail, and
// repeating that step once it has gone finishes the table; nothing is kept back for later.
TEST(JetConnection, EachSchemaStepIsWrittenWhenItIsTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archivio.mdb"));
    const QString ldb = dir.filePath(QStringLiteral("archivio.ldb"));
    // A new empty database, so every table and index comes from the steps below.
    ASSERT_TRUE(jet::createDatabase(path.toStdString()).isOk());
    db::JetConnection dbConn(path, QString(), db::OpenMode::Queries);
    // Held in a unique_ptr so it can be destroyed before the final checks, leaving only the list
    // connection.
    auto dbSess = std::make_unique<db::JetConnection>(path, QString(), db::OpenMode::SharedReadWrite);

    db::TableDef def;
    def.name = QStringLiteral("DOC_2024");
    db::FieldDef id;
    id.name = QStringLiteral("ID");
    id.type = db::TypeLong;
    id.size = 4;
    // A fixed 4-byte long; TITOLO sets only its size and position.
    id.attributes = db::FieldFixed | db::FieldUpdatable;
    db::FieldDef title;
    title.name = QStringLiteral("TITOLO");
    title.size = 80;
    title.ordinalPosition = 1;
    def.fields = {id, title};
    db::IndexDef primary;
    primary.name = QStringLiteral("PrimaryKey");
    primary.primary = true;
    primary.fields = {{QStringLiteral("ID"), false}};
    db::IndexDef byTitle;
    byTitle.name = QStringLiteral("TITOLO");
    byTitle.fields = {{QStringLiteral("TITOLO"), false}};

    dbSess->createTable(def);
    // Written already: another connection sees it.
    EXPECT_TRUE(dbConn.hasTable(def.name));
    dbSess->createIndex(def.name, primary);
    // The primary index alone is stored at this point.
    EXPECT_EQ(dbConn.tableDef(def.name).indexes.size(), 1);
    {
        OtherJetUser product(ldb, QStringLiteral("PC-UFFICIO"));
        ASSERT_TRUE(product.joined());
        // The step that fails is the index itself; the table and the first index stay.
        EXPECT_EQ(errorOf([&] { dbSess->createIndex(def.name, byTitle); }), 3045);
        db::NewRow row = dbSess->newRow(def.name);
        row.set(QStringLiteral("ID"), db::Value(1));
        // The other user's presence also blocks a row save.
        EXPECT_EQ(errorOf([&] { row.save(); }), 3045);
    }
    // Once the product has gone, the failed step is repeated, then the run goes on.
    dbSess->createIndex(def.name, byTitle);
    db::NewRow row = dbSess->newRow(def.name);
    row.set(QStringLiteral("ID"), db::Value(1));
    row.set(QStringLiteral("TITOLO"), db::Value("primo"));
    row.save();
    dbSess->close();
    // Destroys the session, so the checks below read only what reached the file.
    dbSess.reset();
    EXPECT_TRUE(dbConn.hasTable(def.name));
    const db::TableDef stored = dbConn.tableDef(def.name);
    ASSERT_EQ(stored.indexes.size(), 2);
    db::Recordset rs = dbConn.query(QStringLiteral("SELECT * FROM DOC_2024"));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field(QStringLiteral("TITOLO")).toText(), QStringLiteral("primo"));
}

// A new row through the session: a column left out takes the DefaultValue Access gave it, and the
// row as saved shows it; a row whose related record is missing is refused with Jet's 3201.
TEST(JetConnection, NewRowsTakeTheDatabasesDefaultsAndKeepItsRelationships)
{
    KORVALIS_REQUIRE_FIXTURE(agents, "compIndexTestV2000.mdb");
    KORVALIS_REQUIRE_FIXTURE(related, "indexTestV2000.mdb");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("agenti.mdb"));
    ASSERT_TRUE(QFile::copy(q(agents), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        std::unique_ptr<db::Connection> dbSess = db::openDatabase(path, QString(), db::OpenMode::SharedReadWrite);
        db::NewRow row = dbSess->newRow(QStringLiteral("Table1"));
        row.set(QStringLiteral("RS_AGENTE"), db::Value(QStringLiteral("senza codice")));
        row.save();
        // CD_AGENTE was left out and takes its DefaultValue 0. int32Or(-1) would give -1 for a
        // null, so 0 shows that a value was stored.
        EXPECT_EQ(row.field(QStringLiteral("CD_AGENTE")).int32Or(-1), 0);
        // DC_AGENTE has no default and stays null.
        EXPECT_TRUE(row.field(QStringLiteral("DC_AGENTE")).isNull());
        db::Recordset rs =
            dbSess->query(QStringLiteral("SELECT CD_AGENTE FROM Table1 WHERE RS_AGENTE = 'senza codice'"));
        ASSERT_FALSE(rs.eof());
        // The saved row read back by query shows the same default.
        EXPECT_EQ(rs.field(QStringLiteral("CD_AGENTE")).int32Or(-1), 0);
    }

    const QString rel = dir.filePath(QStringLiteral("relazioni.mdb"));
    ASSERT_TRUE(QFile::copy(q(related), rel));
    QFile::setPermissions(rel, QFile::ReadOwner | QFile::WriteOwner);
    std::unique_ptr<db::Connection> dbSess = db::openDatabase(rel, QString(), db::OpenMode::SharedReadWrite);
    db::NewRow child = dbSess->newRow(QStringLiteral("Table1"));
    child.set(QStringLiteral("id"), db::Value(qint32(20)));
    child.set(QStringLiteral("otherfk2"), db::Value(qint32(12)));
    child.save();
    EXPECT_EQ(child.field(QStringLiteral("otherfk1")).int32Or(-1), 0); // its default, found in Table2
    db::NewRow orphan = dbSess->newRow(QStringLiteral("Table1"));
    orphan.set(QStringLiteral("id"), db::Value(qint32(21)));
    orphan.set(QStringLiteral("otherfk1"), db::Value(qint32(9)));
    // otherfk1 = 9 has no matching record, so the save is refused with 3201.
    EXPECT_EQ(errorOf([&] { orphan.save(); }), 3201);
}
