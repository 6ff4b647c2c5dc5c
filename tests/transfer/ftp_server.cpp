#include "ftp_server.h"

#include <QDeadlineTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// Binding port 0 lets the kernel choose a free loopback port, read back with getsockname; the
// socket is then closed, so the port is free but not held. Returns 0 on any failure.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A successful connect means something listens; the socket is closed at once.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

quint16 closedPort() { return freePort(); }
bool portAccepts(quint16 port) { return accepts(port); }

FtpServer::FtpServer(QString user, QString password, QString commandLog)
    : user_(std::move(user)), password_(std::move(password))
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
    // Timeout, crash and non-zero exit all count as the module being absent.
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        unavailable_ = QStringLiteral("%1 lacks pyftpdlib (Debian package python3-pyftpdlib)").arg(kPython);
        return;
    }
    // A port can be taken between the probe and the start: try a few.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = freePort();
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(commandLog.isEmpty() ? QProcess::nullDevice() : commandLog);
        QStringList args{QStringLiteral("-m"),
                         QStringLiteral("pyftpdlib"),
                         QStringLiteral("-i"),
                         QStringLiteral("127.0.0.1"),
                         QStringLiteral("-p"),
                         QString::number(port_),
                         QStringLiteral("-w"),
                         QStringLiteral("-d"),
                         root_.path(),
                         QStringLiteral("-u"),
                         user_,
                         QStringLiteral("-P"),
                         password_};
        if (!commandLog.isEmpty())
            args << QStringLiteral("-D"); // logs each received line
        p->start(kPython, args);
        if (!p->waitForStarted(10000))
            continue;
        QDeadlineTimer deadline(15000);
        // Polls every 20 ms for up to 15 s, stopping early if the server exits.
        while (!deadline.hasExpired() && p->state() == QProcess::Running && !accepts(port_))
            QThread::msleep(20);
        // Checked again because the loop also ends on the deadline or on exit.
        if (p->state() == QProcess::Running && accepts(port_)) {
            process_ = std::move(p);
            return;
        }
        // A failed attempt is killed before the next one tries another port.
        p->kill();
        p->waitForFinished(5000);
    }
    unavailable_ = QStringLiteral("pyftpdlib did not start on 127.0.0.1");
}

FtpServer::~FtpServer()
{
    if (process_) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

} // namespace testsupport
