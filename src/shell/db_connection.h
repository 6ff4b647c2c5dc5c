#pragma once
// The thin connection interface the program-wide connection `DbConn` sits behind.
// OpenBase creates one through the installed factory and opens it with CfgParams.PathDatabase and
// DbPassword; ClosBase closes and releases it. The database layer installs the real engine with
// setDbConnectionFactory(); until one is installed a stand-in is used that fails as the Jet
// provider would (a missing file: -2147467259 "Impossibile trovare il file '...'").
#include "platform/app_error.h"

#include <QString>
#include <functional>
#include <memory>

namespace shell {

// Numbers of the provider errors OpenBase reports.
inline constexpr qint32 kJetErrUnspecified = -2147467259;  // 0x80004005: missing file, wrong password...
inline constexpr qint32 kAdoErrProviderNotFound = 3706;

class DbConnection {
public:
    virtual ~DbConnection() = default;
    // Opens the database file with its password; throws platform::AppError with the provider's
    // number and description on failure (the connection then stays not open).
    virtual void open(const QString& path, const QString& password) = 0;
    virtual bool isOpen() const = 0;
    // Harmless when not open.
    virtual void close() = 0;
};

using DbConnectionFactory = std::function<std::unique_ptr<DbConnection>()>;

// Installs the factory OpenBase uses (null puts the stand-in back); returns the previous one.
DbConnectionFactory setDbConnectionFactory(DbConnectionFactory factory);
// A new, not yet open connection from the installed factory.
std::unique_ptr<DbConnection> createDbConnection();

// The program-wide connection: null before OpenBase and after ClosBase; after a failed open it
// exists but is not open.
DbConnection* DbConn();
// Replaces the program-wide connection (OpenBase, ClosBase, tests).
void setDbConn(std::unique_ptr<DbConnection> connection);

// The connection text of OpenBase — it carries the password: never show or log it.
QString connectionText(const QString& path, const QString& password);

// The stand-in used until the engine is installed: a missing file gives -2147467259 "Impossibile
// trovare il file '{path}'."; an existing one 3706, no provider installed.
class StandInDbConnection final : public DbConnection {
public:
    void open(const QString& path, const QString& password) override;
    bool isOpen() const override { return false; }
    void close() override {}
};

// Source text of the provider's errors ("generato da:").
QString providerSource();

} // namespace shell
