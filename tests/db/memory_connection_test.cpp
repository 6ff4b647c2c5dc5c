// Recordsets, table definitions, new rows and two connections on one in-memory database.
#include "db/db_errors.h"
#include "db/memory_connection.h"
#include "db/program_connection.h"

#include <jet/writer.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs f and gives back the number of the platform::AppError it threw, or nullopt when it returned
// normally. Any other exception type still reaches the test, so error checks can be a single
// EXPECT_EQ instead of nested try blocks.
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

// Builds a new in-memory database holding only AREE with two rows. Each test calls it afresh, so
// no test sees another's writes or open count.
std::shared_ptr<db::MemoryDatabase> areas()
{
    auto mem = std::make_shared<db::MemoryDatabase>();
    db::TableDef aree;
    aree.name = QStringLiteral("AREE");
    db::FieldDef id;
    id.name = QStringLiteral("ID_AREA");
    id.type = db::TypeLong;
    id.size = 4;
    // The rows below pass an empty db::Value for this auto-increment key, and the tests read the
    // keys back as 1 and 2.
    id.attributes = db::FieldFixed | db::FieldAutoIncrement;
    db::FieldDef area;
    area.name = QStringLiteral("AREA");
    // AREA sets no type or size and ID_PARENT sets only its type, so both keep FieldDef's defaults
    // for the rest.
    db::FieldDef parent;
    parent.name = QStringLiteral("ID_PARENT");
    parent.type = db::TypeLong;
    aree.fields = {id, area, parent};
    mem->addTable(aree);
    // Values go in field order (key, AREA, ID_PARENT): "Fatture" has parent 0 and "Bolle" parent
    // 1.
    mem->addRow(QStringLiteral("AREE"), {db::Value(), "Fatture", 0});
    mem->addRow(QStringLiteral("AREE"), {db::Value(), "Bolle", 1});
    return mem;
}

} // namespace

// Column names come back in definition order with their stored case, while lookups by name, and
// the table name in the query ("aree"), ignore case.
TEST(Recordset, WalksRowsAndReadsColumnsByNameWithoutRegardToCase)
{
    auto mem = areas();
    db::MemoryConnection conn(mem);
    db::Recordset rs = conn.query(QStringLiteral("SELECT * FROM aree"));
    EXPECT_EQ(rs.columnNames(), (QStringList{"ID_AREA", "AREA", "ID_PARENT"}));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.field(QStringLiteral("id_area")).toInt32(), 1);
    EXPECT_EQ(rs[QStringLiteral("area")].toText(), QStringLiteral("Fatture"));
    // An unknown column raises ErrItemNotFound while the recordset is still on a row.
    EXPECT_EQ(errorOf([&] { rs.field(QStringLiteral("NOPE")); }), db::ErrItemNotFound);
    rs.moveNext();
    EXPECT_EQ(rs.field(QStringLiteral("AREA")).toText(), QStringLiteral("Bolle"));
    // The second moveNext passes the last of the two rows. From then on, reading a field or moving
    // again raises ErrNoCurrentRecord rather than giving a null value.
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(errorOf([&] { rs.field(QStringLiteral("AREA")); }), db::ErrNoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs.moveNext(); }), db::ErrNoCurrentRecord);
    // Once closed, even eof() raises ErrObjectClosed, yet a second close raises nothing.
    rs.close();
    EXPECT_EQ(errorOf([&] { rs.eof(); }), db::ErrObjectClosed);
    rs.close(); // harmless

    // An unknown table in the query gives ErrNoSuchTable. After the connection is closed, every
    // query gives ErrObjectClosed.
    EXPECT_EQ(errorOf([&] { conn.query(QStringLiteral("SELECT * FROM MISSING")); }), db::ErrNoSuchTable);
    conn.close();
    EXPECT_EQ(errorOf([&] { conn.query(QStringLiteral("SELECT * FROM AREE")); }), db::ErrObjectClosed);
}

// tableColumns keeps each column's created case ("num_prot" stays lower case) although the table
// is found by an upper-case name. For an unknown table, hasTable answers false while tableColumns
// raises ErrItemNotFound.
TEST(Connection, TableColumnsInDefinitionOrder)
{
    auto mem = areas();
    // This addTable overload takes only a table name and column names, unlike the TableDef form
    // used in areas().
    mem->addTable(QStringLiteral("abc0072010"), {"SYS_RECORD", "SYS_FILENAME", "num_prot", "SYS_DATA"});
    db::MemoryConnection conn(mem, db::OpenMode::SharedReadWrite);
    EXPECT_EQ(conn.tableColumns(QStringLiteral("ABC0072010")),
              (QStringList{"SYS_RECORD", "SYS_FILENAME", "num_prot", "SYS_DATA"}));
    EXPECT_TRUE(conn.hasTable(QStringLiteral("Aree")));
    EXPECT_FALSE(conn.hasTable(QStringLiteral("nessuna")));
    EXPECT_EQ(errorOf([&] { conn.tableColumns(QStringLiteral("nessuna")); }), db::ErrItemNotFound);
}

TEST(Connection, SessionWritesAreSeenByTheProgramConnection)
{
    auto mem = areas();
    // Both connections share one MemoryDatabase: the Queries one reads, the SharedReadWrite one
    // writes.
    db::MemoryConnection dbConn(mem, db::OpenMode::Queries);
    db::MemoryConnection dbSess(mem, db::OpenMode::SharedReadWrite);

    db::NewRow row = dbSess.newRow(QStringLiteral("aree"));
    row.set(QStringLiteral("area"), db::Value("Nuova_Area prova"));
    row.set(QStringLiteral("ID_PARENT"), db::Value(0));
    // Field names in set() ignore case like recordset columns. A column the table lacks raises
    // ErrItemNotFound at set(), before save() is reached.
    EXPECT_EQ(errorOf([&] { row.set(QStringLiteral("tipo_doc"), db::Value(0)); }), db::ErrItemNotFound);
    // ID_AREA is left unset, so save() fills it from the auto increment. Two rows already hold 1
    // and 2, so the new row gets 3.
    row.save();
    EXPECT_EQ(row.field(QStringLiteral("ID_AREA")).toInt32(), 3); // the key the database assigned

    // The reading connection sees three rows with the new one last, with no reopen between the
    // write and the query.
    db::Recordset rs = dbConn.query(QStringLiteral("SELECT * FROM AREE"));
    int rows = 0;
    QString last;
    for (; !rs.eof(); rs.moveNext(), ++rows)
        last = rs.field(QStringLiteral("AREA")).toText();
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(last, QStringLiteral("Nuova_Area prova"));

    // The list connection does not write.
    db::NewRow refused = dbConn.newRow(QStringLiteral("AREE"));
    // newRow on the Queries connection succeeds; only its save() raises ErrNotSupported.
    EXPECT_EQ(errorOf([&] { refused.save(); }), db::ErrNotSupported);
}

TEST(Connection, TableCopyKeepsFieldsAndCreatesIndexesOneByOne)
{
    auto mem = areas();
    db::MemoryConnection dbSess(mem, db::OpenMode::SharedReadWrite);
    // AREE's definition is read back, given a primary key on ID_AREA and a new name, then used to
    // create a second table.
    db::TableDef def = dbSess.tableDef(QStringLiteral("AREE"));
    db::IndexDef primary;
    primary.name = QStringLiteral("PrimaryKey");
    primary.primary = primary.unique = true;
    primary.fields = {{QStringLiteral("ID_AREA"), false}};
    def.indexes = {primary};
    def.name = QStringLiteral("1013101432360ABC");

    // createTable leaves def.indexes aside: tableDef reports no index until createIndex adds it,
    // and then exactly one.
    dbSess.createTable(def);
    EXPECT_TRUE(dbSess.tableDef(def.name).indexes.isEmpty()); // indexes come one by one
    dbSess.createIndex(def.name, primary);
    EXPECT_EQ(dbSess.tableDef(def.name).indexes.size(), 1);
    EXPECT_EQ(dbSess.tableColumns(def.name), (QStringList{"ID_AREA", "AREA", "ID_PARENT"}));
    // A second createTable with the same name raises ErrTableExists. An index on a field the table
    // lacks raises ErrItemNotFound.
    EXPECT_EQ(errorOf([&] { dbSess.createTable(def); }), db::ErrTableExists);
    db::IndexDef wrong;
    wrong.name = QStringLiteral("x");
    wrong.fields = {{QStringLiteral("nessuna"), false}};
    EXPECT_EQ(errorOf([&] { dbSess.createIndex(def.name, wrong); }), db::ErrItemNotFound);
}

TEST(Connection, OpenerAndProgramConnection)
{
    auto mem = areas();
    // While scope lives, db::openDatabase goes through the opener built on mem, and mem->opens
    // counts each open.
    db::DatabaseOpenerScope scope(db::MemoryConnection::opener(mem));

    std::unique_ptr<db::Connection> sess = db::openDatabase("x.mdb", "pw", db::OpenMode::SharedReadWrite);
    EXPECT_TRUE(sess->isOpen());
    EXPECT_EQ(mem->opens, 1);

    // DbConn: the engine's open errors become provider errors.
    mem->failOpen(db::wrongPasswordError());
    try {
        db::openDbConn(QStringLiteral("x.mdb"), QStringLiteral("wrong"));
        ADD_FAILURE() << "opened";
    } catch (const platform::AppError& e) {
        EXPECT_EQ(e.number(), -2147217843);
        EXPECT_EQ(e.description(), QStringLiteral("Password non valida."));
    }
    // A DbConn that failed to open exists, and its queries fail.
    ASSERT_NE(db::DbConn(), nullptr);
    EXPECT_FALSE(db::DbConn()->isOpen());
    EXPECT_EQ(errorOf([] { db::DbConn()->query(QStringLiteral("SELECT * FROM AREE")); }), db::ErrObjectClosed);

    // Opening again through openDbConn leaves an open DbConn whose query sees AREE's three
    // columns.
    db::openDbConn(QStringLiteral("x.mdb"), QStringLiteral("vorteplix47"));
    ASSERT_TRUE(db::DbConn()->isOpen());
    EXPECT_TRUE(db::DbConn()->query(QStringLiteral("SELECT * FROM AREE")).columnCount() == 3);

    // After closeDbConn there is no program connection, and DbConn() returns null.
    db::closeDbConn();
    EXPECT_EQ(db::DbConn(), nullptr);
}

// The stand-in and the real engine give a new row the same defaults and refuse the same rows
// of a relationship, so tests on either meet what the product's database does.
TEST(Connection, DefaultsAndRelationshipsAlikeInMemoryAndInTheFile)
{
    // The same steps run on an in-memory connection and on a file that jet::createDatabase makes
    // in a temporary directory. SCOPED_TRACE names which connection a failure came from.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prova.mdb"));
    ASSERT_TRUE(jet::createDatabase(path.toStdString()).isOk());
    std::vector<std::unique_ptr<db::Connection>> connections;
    connections.push_back(
        std::make_unique<db::MemoryConnection>(std::make_shared<db::MemoryDatabase>(), db::OpenMode::SharedReadWrite));
    connections.push_back(db::openDatabase(path, QString(), db::OpenMode::SharedReadWrite));
    for (const auto& conn : connections) {
        SCOPED_TRACE(dynamic_cast<db::MemoryConnection*>(conn.get()) ? "memory" : "file");
        // Text fields get size 50 and FieldVariable; every other type gets size 4 and FieldFixed.
        // defaultValue holds an expression text, and empty means no default, as NOTA shows by
        // staying null.
        const auto field = [](const char* name, qint16 type, const char* defaultValue = "") {
            db::FieldDef f;
            f.name = QString::fromLatin1(name);
            f.type = type;
            f.size = type == db::TypeText ? 50 : 4;
            f.attributes = type == db::TypeText ? db::FieldVariable : db::FieldFixed;
            f.defaultValue = QString::fromUtf8(defaultValue);
            return f;
        };
        db::TableDef areas;
        areas.name = QStringLiteral("AREE");
        areas.fields = {field("ID_AREA", db::TypeLong), field("AREA", db::TypeText)};
        db::TableDef archives;
        archives.name = QStringLiteral("ELENCO");
        // The defaults cover a number, a quoted string, Yes, Date(), a leading = with arithmetic,
        // and & concatenation. The checks below show each one evaluated on save: 10/4 gives 2.5,
        // and "K" & 7 gives K7.
        archives.fields = {field("ID_AREA", db::TypeLong, "0"),
                           field("STATO", db::TypeInteger, "1"),
                           field("ORIGINE", db::TypeText, "\"KORVALIS\""),
                           field("ANNUALE", db::TypeBoolean, "Yes"),
                           field("NOTA", db::TypeText),
                           field("CREATO", db::TypeDate, "Date()"),
                           field("QUOTA", db::TypeDouble, "=10/4"),
                           field("SIGLA", db::TypeText, "\"K\" & 7")};
        // Each field's ordinal position equals its index, 0 to 7.
        for (qsizetype i = 0; i < archives.fields.size(); ++i)
            archives.fields[i].ordinalPosition = qint16(i);
        conn->createTable(areas);
        conn->createTable(archives);
        db::IndexDef key;
        key.name = QStringLiteral("PrimaryKey");
        // The relationship below points at this primary key on AREE.ID_AREA. The loop then gives
        // AREE the keys 0 and 5.
        key.primary = key.unique = key.required = true;
        key.fields = {{QStringLiteral("ID_AREA"), false}};
        conn->createIndex(QStringLiteral("AREE"), key);
        for (int id : {0, 5}) {
            db::NewRow row = conn->newRow(QStringLiteral("AREE"));
            row.set(QStringLiteral("ID_AREA"), id);
            row.save();
        }
        conn->createRelationship({QString(),
                                  QStringLiteral("AREE"),
                                  {QStringLiteral("ID_AREA")},
                                  QStringLiteral("ELENCO"),
                                  {QStringLiteral("ID_AREA")}});

        // A row saved with nothing set takes every column's default. Its ID_AREA of 0 matches an
        // AREE key, so the relationship lets it through.
        db::NewRow plain = conn->newRow(QStringLiteral("ELENCO"));
        plain.save();
        EXPECT_EQ(plain.field(QStringLiteral("ID_AREA")).toInt32(), 0);
        EXPECT_EQ(plain.field(QStringLiteral("STATO")).toInt32(), 1);
        EXPECT_EQ(plain.field(QStringLiteral("ORIGINE")).toText(), QStringLiteral("KORVALIS"));
        EXPECT_TRUE(plain.field(QStringLiteral("ANNUALE")).toBool());
        EXPECT_TRUE(plain.field(QStringLiteral("NOTA")).isNull());
        EXPECT_EQ(plain.field(QStringLiteral("CREATO")).toDateTime().date(), QDate::currentDate());
        EXPECT_EQ(plain.field(QStringLiteral("QUOTA")).toDouble(), 2.5);
        EXPECT_EQ(plain.field(QStringLiteral("SIGLA")).toText(), QStringLiteral("K7"));
        // A default the column cannot hold refuses the row, as the engine refuses it.
        db::TableDef tooLong;
        tooLong.name = QStringLiteral("LUNGO");
        tooLong.fields = {field("SIGLA", db::TypeText, "\"una sigla ben più lunga di cinquanta caratteri, troppi\"")};
        // The quoted default is longer than the 50 characters this text field holds, so save()
        // fails with 3001 on both connections.
        conn->createTable(tooLong);
        db::NewRow refused = conn->newRow(QStringLiteral("LUNGO"));
        EXPECT_EQ(errorOf([&] { refused.save(); }), 3001);

        // ID_AREA 5 exists in AREE and a null ID_AREA is allowed, so both rows save. 6 has no AREE
        // row and raises ErrRelatedRecordMissing.
        db::NewRow found = conn->newRow(QStringLiteral("ELENCO"));
        found.set(QStringLiteral("ID_AREA"), 5);
        EXPECT_EQ(errorOf([&] { found.save(); }), std::nullopt);
        db::NewRow none = conn->newRow(QStringLiteral("ELENCO"));
        none.set(QStringLiteral("ID_AREA"), db::Value());
        EXPECT_EQ(errorOf([&] { none.save(); }), std::nullopt);
        db::NewRow missing = conn->newRow(QStringLiteral("ELENCO"));
        missing.set(QStringLiteral("ID_AREA"), 6);
        EXPECT_EQ(errorOf([&] { missing.save(); }), db::ErrRelatedRecordMissing);
        conn->close();
    }
}
