#include "db/program_connection.h"

#include "core/config.h"
#include "core/error_report.h"
#include "core/file_system.h"
#include "db/db_errors.h"
#include "platform/interaction.h"

namespace db {

namespace {
constexpr qint32 kProviderWrongPassword = -2147217843; // 0x80040E4D
constexpr qint32 kProviderUnspecified = -2147467259;   // 0x80004005: missing file, damaged file...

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

std::unique_ptr<Connection>& heldConnection()
{
    static std::unique_ptr<Connection> held;
    return held;
}
} // namespace

QString providerSource() { return QStringLiteral("Microsoft JET Database Engine"); }

Connection* DbConn() { return heldConnection().get(); }

void openDbConn(const QString& path, const QString& password)
{
    closeDbConn();
    try {
        heldConnection() = openDatabase(path, password, OpenMode::Queries);
    } catch (const platform::AppError& e) {
        heldConnection() = std::make_unique<ClosedConnection>();
        // Through the OLE DB provider the engine's open failures carry the provider's numbers.
        const qint32 number = e.number() == ErrWrongPassword ? kProviderWrongPassword : kProviderUnspecified;
        throw platform::AppError(number, e.description(), providerSource(), e.systemError());
    }
}

void closeDbConn()
{
    if (Connection* conn = DbConn(); conn && conn->isOpen())
        conn->close();
    heldConnection().reset();
}

QString openFailureText(const platform::AppError& error)
{
    return QString::number(error.number()) + QStringLiteral(" - ") + maskSecrets(error.description());
}

QString openFailureAdvice(const platform::AppError& error)
{
    if (error.number() == kProviderWrongPassword || error.number() == ErrWrongPassword)
        return QStringLiteral(
            "La password del database KORVALIS salvata per questo utente non è quella del database.\r\n"
            "Impostarla da un terminale con:\r\n"
            "    put_KORVALIS-cli set-password --database\r\n"
            "poi riaprire la finestra o riavviare il programma.");
    return QStringLiteral("Controllare il percorso \"database KORVALIS\" in Imposta > Configurazione: il file deve "
                          "esistere ed essere leggibile da questo utente.");
}

QString openFailureMessage(const platform::AppError& error)
{
    return openFailureText(error) + QStringLiteral("\r\n\r\n") + openFailureAdvice(error);
}

std::unique_ptr<Connection> openDbSess(OpenMode mode)
{
    return openDatabase(CfgParams().PathDatabase, DbPassword(), mode);
}

} // namespace db

void OpenBase()
{
    try {
        db::openDbConn(CfgParams().PathDatabase, DbPassword());
    } catch (const platform::AppError& e) {
        platform::interaction().message(db::openFailureMessage(e), platform::MsgButtons::Ok, platform::MsgIcon::None,
                                        QString::fromLatin1(kProductName));
    }
}

void ClosBase()
{
    ReleaseFsObj();
    db::closeDbConn();
}
