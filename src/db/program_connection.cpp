#include "db/program_connection.h"

#include "db/db_errors.h"
#include "shell/config.h"

namespace db {

namespace {
constexpr qint32 kProviderWrongPassword = -2147217843;  // 0x80040E4D

// What DbConn is after a failed open: it exists, and every use of it fails.
class ClosedConnection final : public Connection {
public:
    bool isOpen() const override { return false; }
    void close() override {}
    Recordset query(const QString&) override { throw objectClosedError(); }
    QStringList tableNames() override { throw objectClosedError(); }
    TableDef tableDef(const QString&) override { throw objectClosedError(); }
    void createTable(const TableDef&) override { throw objectClosedError(); }
    void createIndex(const QString&, const IndexDef&) override { throw objectClosedError(); }

protected:
    QList<Value> insertRow(const QString&, const QStringList&, const QList<Value>&, const QList<bool>&) override
    {
        throw objectClosedError();
    }
};
} // namespace

void ProgramConnection::open(const QString& path, const QString& password)
{
    close();
    try {
        conn_ = openDatabase(path, password, OpenMode::Queries);
    } catch (const platform::AppError& e) {
        // Through the OLE DB provider the engine's open failures carry the provider's numbers.
        const qint32 number = e.number() == ErrWrongPassword ? kProviderWrongPassword : shell::kJetErrUnspecified;
        throw platform::AppError(number, e.description(), shell::providerSource(), e.systemError());
    }
}

bool ProgramConnection::isOpen() const { return conn_ && conn_->isOpen(); }

void ProgramConnection::close()
{
    if (conn_)
        conn_->close();
    conn_.reset();
}

void installDbConnFactory()
{
    shell::setDbConnectionFactory([] { return std::make_unique<ProgramConnection>(); });
}

Connection* DbConn()
{
    shell::DbConnection* shellConn = shell::DbConn();
    if (!shellConn)
        return nullptr;
    auto* program = dynamic_cast<ProgramConnection*>(shellConn);
    if (program && program->isOpen())
        return program->connection();
    static ClosedConnection closed;
    return &closed;
}

std::unique_ptr<Connection> openDbSess(OpenMode mode)
{
    return openDatabase(CfgParams().PathDatabase, DbPassword(), mode);
}

} // namespace db
