/*
 * Keeps the one program-wide connection in a function-local holder, opens and closes it, and turns
 * a failed open into text for the user. openDbConn always leaves DbConn non-null: either a real
 * connection, or a ClosedConnection after a failure, whose error is renumbered to the provider's
 * numbers. closeDbConn empties the holder. The advice functions test for a wrong password first,
 * then for a missing file, then fall back to a general message; openFailurePlainText repeats those
 * two tests to decide whether to add the cause. openDbSess returns a separate connection the
 * caller owns and leaves DbConn untouched.
 */
#include "db/program_connection.h"

#include "core/config.h"
#include "core/error_report.h"
#include "core/file_system.h"
#include "db/db_errors.h"
#include "platform/interaction.h"

#include <QDir>
#include <QFileInfo>

namespace db {

namespace {
constexpr qint32 kProviderWrongPassword = -2147217843; // 0x80040E4D
constexpr qint32 kProviderUnspecified = -2147467259;   // 0x80004005: missing file, damaged file...

// What DbConn is after a failed open: it exists, and every use of it fails.
class ClosedConnection final : public Connection {
public:
    bool isOpen() const override { return false; }
    // Empty, so closing does nothing; closeDbConn never calls it anyway, since isOpen is false.
    void close() override {}
    // Each of the other overrides here throws objectClosedError, so a caller that ignores a failed
    // open gets an error instead of an empty result.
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

// A function-local static, built on the first call and destroyed at program exit if ClosBase never
// reset it.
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
    // The previous connection is closed and released before the new open, so a failure never
    // leaves the old one in place.
    closeDbConn();
    try {
        heldConnection() = openDatabase(path, password, OpenMode::Queries);
    } catch (const platform::AppError& e) {
        // Installed before the rethrow so that DbConn is non-null after a failure, and callers get
        // objectClosedError instead of a null pointer.
        heldConnection() = std::make_unique<ClosedConnection>();
        // Through the OLE DB provider the engine's open failures carry the provider's numbers.
        const qint32 number = e.number() == ErrWrongPassword ? kProviderWrongPassword : kProviderUnspecified;
        // Only the number and the source change; the description and the system error are passed
        // through. For example, the engine's ErrWrongPassword becomes kProviderWrongPassword, and
        // a missing file becomes kProviderUnspecified.
        throw platform::AppError(number, e.description(), providerSource(), e.systemError());
    }
}

void closeDbConn()
{
    // A ClosedConnection reports that it is not open, so only a real connection is closed; either
    // kind is then released.
    if (Connection* conn = DbConn(); conn && conn->isOpen())
        conn->close();
    heldConnection().reset();
}

QString openFailureText(const platform::AppError& error)
{
    return QString::number(error.number()) + QStringLiteral(" - ") + maskSecrets(error.description());
}

bool isWrongPassword(const platform::AppError& error)
{
    // Both numbers count: openDbConn's errors carry the provider number, while openDbSess passes
    // on openDatabase's errors with the engine's own number.
    return error.number() == kProviderWrongPassword || error.number() == ErrWrongPassword;
}

QString openFailureAdvice(const platform::AppError& error, const QString& path)
{
    if (isWrongPassword(error))
        return QStringLiteral(
            "La password del database KORVALIS salvata per questo utente non è quella del database.\r\n"
            "Impostarla da un terminale con:\r\n"
            "    put_KORVALIS-cli set-password --database\r\n"
            "poi riaprire la finestra o riavviare il programma.");
    // Checked only after the password test, and only for a non-empty path; with an empty path the
    // general message below is used, with its placeholder filled by an empty string.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        return QStringLiteral("Il file del database KORVALIS non è stato trovato:\r\n    %1\r\n"
                              "Indicare il file giusto in Imposta > Configurazione (\"database KORVALIS\"); se si "
                              "trova in una cartella di rete, controllare che sia collegata.")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("Il file del database KORVALIS non può essere aperto:\r\n    %1\r\n"
                          "Controllare che sia il database giusto (Imposta > Configurazione, \"database KORVALIS\") "
                          "e che questo utente possa leggerlo e scriverlo.")
        .arg(QDir::toNativeSeparators(path));
}

QString openFailureMessage(const platform::AppError& error, const QString& path)
{
    return openFailureText(error) + QStringLiteral("\r\n\r\n") + openFailureAdvice(error, path);
}

QString openFailurePlainText(const platform::AppError& error, const QString& path)
{
    const QString advice = openFailureAdvice(error, path);
    // A missing file or a wrong password is all the advice says; any other cause is named.
    if (isWrongPassword(error) || (!path.isEmpty() && !QFileInfo::exists(path)))
        return advice;
    return advice + QStringLiteral("\r\n(") + maskSecrets(error.description()) + QStringLiteral(")");
}

std::unique_ptr<Connection> openDbSess(OpenMode mode)
{
    // Unlike openDbConn, errors here are not renumbered and the result is not stored in DbConn.
    return openDatabase(CfgParams().PathDatabase, DbPassword(), mode);
}

} // namespace db

void OpenBase()
{
    try {
        db::openDbConn(CfgParams().PathDatabase, DbPassword());
    } catch (const platform::AppError& e) {
        platform::interaction().message(db::openFailureMessage(e, CfgParams().PathDatabase), platform::MsgButtons::Ok,
                                        platform::MsgIcon::None, QString::fromLatin1(kProductName));
    }
}

void ClosBase()
{
    // The file-system service is released before the connection is closed.
    ReleaseFsObj();
    db::closeDbConn();
}
