/*
 * Holds the program-wide database connection and the factory that makes new ones.
 * createDbConnection uses the installed factory, or a StandInDbConnection when none is set.
 * StandInDbConnection::open always throws, so its isOpen stays false. setDbConn replaces the held
 * connection and destroys the previous one.
 */
#include "db_connection.h"

#include <QFileInfo>

#include <cerrno>

namespace shell {

namespace {

DbConnectionFactory g_factory;
std::unique_ptr<DbConnection> g_conn;

} // namespace

QString providerSource() { return QStringLiteral("Microsoft JET Database Engine"); }

DbConnectionFactory setDbConnectionFactory(DbConnectionFactory factory)
{
    DbConnectionFactory previous = std::move(g_factory);
    g_factory = std::move(factory);
    return previous;
}

std::unique_ptr<DbConnection> createDbConnection()
{
    // An empty std::function tests false, so installing a null factory brings back
    // StandInDbConnection.
    if (g_factory)
        return g_factory();
    return std::make_unique<StandInDbConnection>();
}

DbConnection* DbConn() { return g_conn.get(); }

// Assigning the unique_ptr destroys any connection held before.
void setDbConn(std::unique_ptr<DbConnection> connection) { g_conn = std::move(connection); }

QString connectionText(const QString& path, const QString& password)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
           + QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=") + password;
}

void StandInDbConnection::open(const QString& path, const QString&)
{
    const QFileInfo info(path);
    // An empty path, a missing path and a folder all get the missing-file error with ENOENT. Any
    // other path reaches the provider-not-found error, so this open never succeeds.
    if (path.isEmpty() || !info.exists() || info.isDir())
        throw platform::AppError(kJetErrUnspecified,
                                 QStringLiteral("Impossibile trovare il file '%1'.").arg(path),
                                 providerSource(), ENOENT);
    throw platform::AppError(kAdoErrProviderNotFound,
                             QStringLiteral("Impossibile trovare il provider. È possibile che non "
                                            "sia installato correttamente."),
                             QStringLiteral("ADODB.Connection"), 0);
}

} // namespace shell
