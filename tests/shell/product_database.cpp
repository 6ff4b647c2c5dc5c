/*
 * Builds each test its own database file in a private temporary folder and writes rows into it
 * through one read-write connection, opened on first use. With the product tables and the default
 * password, the file is a copy of a template made once per test program; any other combination
 * makes a new file directly. The add methods and createTable all go through writer(), which stays
 * open until destruction, while open() and rows() each get a separate connection. FaultyConnection
 * wraps a real connection, records every query, throws queued errors for the queries a predicate
 * picks, and refuses every row insert.
 */
#include "product_database.h"

#include "core/config.h"
#include "db/demo_database.h"

#include <jet/writer.h>

#include <QDate>
#include <QFile>

namespace {

// Used both when building the template and when the constructor decides whether the template fits,
// so the two always agree.
QString defaultPassword() { return QString::fromLatin1(kDefaultDbPassword); }

// A new file holding the product's tables, or none.
void makeDatabase(const QString& path, const QString& password, bool productTables)
{
    // The password is set at creation, so every later open must give the same one.
    jet::NewDatabaseOptions options;
    options.password = password.toStdString();
    const jet::Status status = jet::createDatabase(path.toStdString(), options);
    // A failed creation becomes an exception, which aborts the test that builds the database.
    if (!status)
        throw std::runtime_error(status.message());
    if (productTables) {
        // The connection is closed before returning, so the file is free for whoever opens it
        // next.
        auto conn = db::openDatabase(path, password, db::OpenMode::SharedReadWrite);
        db::createProductTables(*conn);
        conn->close();
    }
}

// The empty product database with the default password, made once per test program and copied
// for each test: making the tables writes and syncs the file many times over.
QString emptyProductDatabase()
{
    // Function statics live until the program ends, so the template is built on the first call
    // only; every later call returns the same path.
    static QTemporaryDir dir;
    static QString made;
    // An empty path means the template is not built yet; it is set only after makeDatabase
    // returns, so a throw leaves it empty.
    if (made.isEmpty()) {
        const QString path = dir.filePath(QStringLiteral("vuoto.mdb"));
        makeDatabase(path, defaultPassword(), true);
        made = path;
    }
    return made;
}

} // namespace

// An empty password argument is replaced by the default before anything else, so password() never
// returns an empty value.
ProductDatabase::ProductDatabase(bool productTables, const QString& password)
    : password_(password.isEmpty() ? defaultPassword() : password)
{
    path_ = dir_.filePath(QStringLiteral("Kvsystem.mdb"));
    // The template has the tables and the default password. A file without tables, or with another
    // password, cannot come from it and is made afresh.
    if (!productTables || password_ != defaultPassword()) {
        makeDatabase(path_, password_, productTables);
        return;
    }
    if (!QFile::copy(emptyProductDatabase(), path_))
        throw std::runtime_error("cannot copy the empty product database");
    // The copy gets owner read and write permission, so the writer and the windows under test can
    // open it for writing whatever permissions the copy carried.
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

// Only a writer that some add method opened is closed here; a database that was only read needs
// nothing.
ProductDatabase::~ProductDatabase()
{
    if (writer_)
        writer_->close();
}

// Opened on first use and reused, so a run of adds shares one connection.
db::Connection& ProductDatabase::writer()
{
    if (!writer_)
        writer_ = db::openDatabase(path_, password_, db::OpenMode::SharedReadWrite);
    return *writer_;
}

// The key is read back after save, so it is the one the database assigned to the new area.
qint32 ProductDatabase::addArea(const db::Value& name, qint32 parent)
{
    db::NewRow row = writer().newRow(QStringLiteral("AREE"));
    row.set(QStringLiteral("AREA"), name);
    row.set(QStringLiteral("ID_PARENT"), parent);
    row.save();
    return row.field(QStringLiteral("ID_AREA")).toInt32();
}

void ProductDatabase::addArchiveType(qint16 type, qint32 documentType)
{
    addRow(QStringLiteral("SYS_TATD"), {{QStringLiteral("ID_TIPOARC"), type},
                                        {QStringLiteral("ID_TIPODOC"), documentType},
                                        {QStringLiteral("DESCRIZIONE"), QStringLiteral("Tipo %1").arg(type)}});
}

qint32 ProductDatabase::addTaxpayer(const db::Value& code, const db::Value& name)
{
    db::NewRow row = writer().newRow(QStringLiteral("FISCO_ANAGRAFICHE"));
    row.set(QStringLiteral("ContribuenteCodFisc"), code);
    row.set(QStringLiteral("ContribuenteDenominazione"), name);
    row.save();
    return row.field(QStringLiteral("ContribuenteCodice")).toInt32();
}

qint32 ProductDatabase::addArchive(const CatalogueRow& a)
{
    db::NewRow row = writer().newRow(QStringLiteral("DB_ELENCO"));
    row.set(QStringLiteral("ARCHIVIO"), a.name);
    row.set(QStringLiteral("ID_AREA"), a.area);
    row.set(QStringLiteral("TIPO_ARCH"), a.type);
    row.set(QStringLiteral("sys_seriale"), a.serial);
    row.set(QStringLiteral("sys_path_docs"), a.folder);
    row.set(QStringLiteral("CODFIS"), a.owner);
    row.set(QStringLiteral("anno"), a.year);
    // Every catalogue row gets the same fixed creation date and ANNUAL true, whatever the
    // CatalogueRow holds.
    row.set(QStringLiteral("CREAZIONE"), QDate(2010, 10, 13));
    row.set(QStringLiteral("ANNUALE"), true);
    row.save();
    return row.field(QStringLiteral("ID_ELENCO")).toInt32();
}

void ProductDatabase::addDocumentTable(const QString& name)
{
    db::createDocumentTable(writer(), name, false, false, true);
}

void ProductDatabase::addRow(const QString& table, const QList<std::pair<QString, db::Value>>& values)
{
    db::NewRow row = writer().newRow(table);
    for (const auto& [column, value] : values)
        row.set(column, value);
    row.save();
}

// The definition is copied and its fields renumbered 0, 1, 2… in list order, so callers need not
// set ordinalPosition.
void ProductDatabase::createTable(const db::TableDef& definition)
{
    db::TableDef def = definition;
    for (qsizetype i = 0; i < def.fields.size(); ++i)
        def.fields[i].ordinalPosition = static_cast<qint16>(i);
    writer().createTable(def);
}

std::unique_ptr<db::Connection> ProductDatabase::open(db::OpenMode mode) const
{
    return db::openDatabase(path_, password_, mode);
}

// Example: with columns {"A","B"} and a row where A is 1 and B is null, the output line is
// "1|<null>". Each call opens and closes its own connection.
QStringList ProductDatabase::rows(const QString& sql, const QStringList& columns) const
{
    QStringList out;
    auto conn = open();
    db::Recordset rs = conn->query(sql);
    for (; !rs.eof(); rs.moveNext()) {
        QStringList line;
        for (const QString& c : columns) {
            const db::Value v = rs.field(c);
            line << (v.isNull() ? QStringLiteral("<null>") : v.toText());
        }
        out << line.join(QLatin1Char('|'));
    }
    rs.close();
    conn->close();
    return out;
}

// Failures are kept in the order they are added; on each query the first one that matches and
// still has uses left wins.
void FaultyConnection::failQuery(Which which, const platform::AppError& error, int times)
{
    failures_.push_back(Failure{std::move(which), error, times});
}

// Counted over every recorded query, including those that threw.
int FaultyConnection::asked(const Which& which) const
{
    int n = 0;
    for (const QString& sql : asked_)
        n += which(sql) ? 1 : 0;
    return n;
}

db::Recordset FaultyConnection::query(const QString& sql)
{
    // The SQL is recorded before any failure is thrown, so asked() also counts the failed
    // attempts.
    asked_ << sql;
    for (Failure& f : failures_) {
        if (f.times > 0 && f.which(sql)) {
            // Each thrown failure uses up one of its times; once it reaches zero the same query
            // reaches the real connection, giving a lookup that fails and then works on retry.
            --f.times;
            throw f.error;
        }
    }
    return real_->query(sql);
}

// Every insert throws, whatever the table or values, so no row can be written through this
// wrapper.
QList<db::Value> FaultyConnection::insertRow(const QString&, const QStringList&, const QList<db::Value>&,
                                             const QList<bool>&)
{
    throw platform::AppError(3027, QStringLiteral("Impossibile aggiornare. Database od oggetto di sola lettura."));
}
