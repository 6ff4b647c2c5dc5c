#pragma once
// A real FTP server with explicit TLS on 127.0.0.1 for the tests: Debian's vsftpd in the
// foreground with its own configuration, a throwaway local account, and certificates from a
// throwaway certificate authority made here with openssl. Needs root (the account) and the
// vsftpd and openssl programs; says why when it cannot run.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// A certificate authority and server certificates signed by it, all valid for a day unless said.
class TestCertificates {
public:
    TestCertificates();
    const QString& unavailable() const { return unavailable_; }

    QString caFile() const { return path("ca.crt"); }
    QString otherCaFile() const { return path("other-ca.crt"); } // signed nothing here
    QString key() const { return path("server.key"); }
    // For localhost and 127.0.0.1.
    QString goodCertificate() const { return path("good.crt"); }
    // For localhost and 127.0.0.1, expired since yesterday.
    QString expiredCertificate() const { return path("expired.crt"); }
    // For another host name only.
    QString otherHostCertificate() const { return path("other-host.crt"); }

private:
    QString path(const char* name) const { return dir_.path() + u'/' + QLatin1String(name); }
    bool openssl(const QStringList& args);

    QTemporaryDir dir_;
    QString unavailable_;
};

class TlsFtpServer {
public:
    // Serves with the given certificate (and the key of TestCertificates).
    TlsFtpServer(const QString& certificate, const QString& key);
    ~TlsFtpServer();
    TlsFtpServer(const TlsFtpServer&) = delete;
    TlsFtpServer& operator=(const TlsFtpServer&) = delete;

    const QString& unavailable() const { return unavailable_; }
    quint16 port() const { return port_; }
    // By name, as the certificates name it.
    QString address() const { return QStringLiteral("localhost:%1").arg(port_); }
    QString root() const { return root_.path(); }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }

private:
    QTemporaryDir root_;
    QTemporaryDir conf_;
    QString user_, password_;
    bool accountMade_ = false;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString unavailable_;
};

// Skips the current test when a TLS server or its certificates cannot be had.
#define KORVALIS_REQUIRE_TLS_FTP(what)                                                                                 \
    if (!(what).unavailable().isEmpty())                                                                               \
        GTEST_SKIP() << "no FTP-over-TLS server for this test: " << (what).unavailable().toStdString();

} // namespace testsupport
