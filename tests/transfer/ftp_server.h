#pragma once
// A real FTP server on 127.0.0.1 for the tests (Debian's pyftpdlib), started on a free port
// and stopped by its process id when the object goes.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

class FtpServer {
public:
    // With a log file, every command the server receives is written there (PASS masked).
    FtpServer(QString user, QString password, QString commandLog = {});
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Why the server cannot be used here (no pyftpdlib, no start); empty when it runs.
    const QString& unavailable() const { return unavailable_; }

    quint16 port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // The folder the server shares.
    QString root() const { return root_.path(); }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }

private:
    QString user_, password_;
    QTemporaryDir root_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString unavailable_;
};

// A port on 127.0.0.1 with nothing listening on it (for "server down").
quint16 closedPort();
// True when something accepts connections on 127.0.0.1:port.
bool portAccepts(quint16 port);

// Skips the current test when the server could not start.
#define KORVALIS_REQUIRE_FTP(server)                                                                                   \
    if (!(server).unavailable().isEmpty())                                                                             \
        GTEST_SKIP() << "no FTP server for this test: " << (server).unavailable().toStdString();

} // namespace testsupport
