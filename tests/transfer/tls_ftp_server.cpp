/*
 * Builds what the TLS tests need from system tools. TestCertificates runs openssl in a temporary
 * folder to make a test authority, a second unrelated one, one server key with its request, and
 * three server certificates signed by the first authority: good, expired and for another host.
 * TlsFtpServer, which needs root, creates a throwaway account owning a temporary folder, writes a
 * vsftpd configuration forcing TLS with the given certificate and key, and starts vsftpd in the
 * foreground on a free loopback port. Failures set unavailable_; the destructor kills vsftpd and
 * deletes the account.
 */
#include "tls_ftp_server.h"

#include "ftp_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace testsupport {

namespace {

const QString kOpenssl = QStringLiteral("/usr/bin/openssl");
const QString kVsftpd = QStringLiteral("/usr/sbin/vsftpd");

// Runs a system tool; the account tools may find /etc/passwd locked by a parallel test: retried.
bool runTool(const QString& program, const QStringList& args, const QByteArray& input = {}, int attempts = 1)
{
    // Standard input is always closed, so a tool waiting on it sees its end; a process that does
    // not start fails at once, while a failed run is retried after 200 ms.
    for (int i = 0; i < attempts; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted(10000))
            return false;
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        QThread::msleep(200);
    }
    return false;
}

} // namespace

bool TestCertificates::openssl(const QStringList& args) { return runTool(kOpenssl, args); }

TestCertificates::TestCertificates()
{
    if (!QFileInfo(kOpenssl).isExecutable()) {
        unavailable_ = QStringLiteral("%1 is missing (Debian package openssl)").arg(kOpenssl);
        return;
    }
    // A new P-256 key; -nodes writes it unencrypted, so it can be read without a passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Self-signed certificate valid for two days, key and certificate in the temporary folder.
    auto selfSigned = [&](const char* key, const char* cert, const char* name) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                       QStringList{QStringLiteral("-keyout"), path(key), QStringLiteral("-out"), path(cert),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name), QStringLiteral("-days"),
                                   QStringLiteral("2")});
    };
    // ext.cnf is rewritten for each certificate with its subjectAltName; -CAcreateserial makes the
    // serial file when it is missing.
    auto sign = [&](const char* cert, const char* names, const char* days) {
        QFile ext(path("ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        ext.write(QByteArray("subjectAltName=") + names + "\n");
        ext.close();
        return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                        QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path("ca.key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path(cert), QStringLiteral("-days"),
                        QLatin1String(days), QStringLiteral("-extfile"), path("ext.cnf")});
    };
    // The && chain stops at the first failure and keeps the needed order: the authority before any
    // signing, the request before sign(). All three server certificates come from one request, so
    // they share key().
    const bool ok = dir_.isValid() && selfSigned("ca.key", "ca.crt", "Autorita di prova") &&
                    selfSigned("other-ca.key", "other-ca.crt", "Altra autorita") &&
                    openssl(QStringList{QStringLiteral("req")} + ec +
                            QStringList{QStringLiteral("-keyout"), key(), QStringLiteral("-out"), path("server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) &&
                    sign("good.crt", "DNS:localhost,IP:127.0.0.1", "1")
                    // Valid from now to a day ago: expired.
                    && sign("expired.crt", "DNS:localhost,IP:127.0.0.1", "-1") &&
                    sign("other-host.crt", "DNS:altro.example", "1");
    if (!ok)
        unavailable_ = QStringLiteral("openssl could not make the test certificates");
}

TlsFtpServer::TlsFtpServer(const QString& certificate, const QString& key)
{
    // useradd, chpasswd and chown need root.
    if (::geteuid() != 0) {
        unavailable_ = QStringLiteral("not root: a throwaway local account is needed for vsftpd");
        return;
    }
    if (!QFileInfo(kVsftpd).isExecutable()) {
        unavailable_ = QStringLiteral("%1 is missing (Debian package vsftpd)").arg(kVsftpd);
        return;
    }
    if (!root_.isValid() || !conf_.isValid()) {
        unavailable_ = QStringLiteral("no temporary folder");
        return;
    }
    // One account per server: its name carries the process id, so parallel tests differ.
    static int serial = 0;
    user_ = QStringLiteral("kvtls%1x%2").arg(::getpid()).arg(++serial);
    password_ = QStringLiteral("Tls-Pw-%1!").arg(::getpid());
    // -M makes no home folder; the home is the shared folder. Up to ten attempts, for a locked
    // /etc/passwd.
    if (!runTool(QStringLiteral("/usr/sbin/useradd"),
                 {QStringLiteral("-M"), QStringLiteral("-d"), root_.path(), QStringLiteral("-s"),
                  QStringLiteral("/bin/bash"), user_},
                 {}, 10)) {
        unavailable_ = QStringLiteral("useradd could not make the account %1").arg(user_);
        return;
    }
    // Set before the remaining steps, so the destructor deletes the account even when they fail.
    accountMade_ = true;
    // chpasswd reads user:password lines on standard input; chown lets the account write into the
    // shared folder.
    if (!runTool(QStringLiteral("/usr/sbin/chpasswd"), {}, (user_ + u':' + password_ + u'\n').toUtf8(), 10) ||
        !runTool(QStringLiteral("/bin/chown"), {user_, root_.path()})) {
        unavailable_ = QStringLiteral("the account %1 could not be set up").arg(user_);
        return;
    }
    QDir().mkpath(QStringLiteral("/var/run/vsftpd/empty"));

    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = closedPort();
        const QString confFile = conf_.path() + QStringLiteral("/vsftpd.conf");
        QFile conf(confFile);
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            unavailable_ = QStringLiteral("cannot write the vsftpd configuration");
            return;
        }
        // background=NO keeps vsftpd as the child QProcess can kill; the force_local_*_ssl lines
        // refuse plain logins and data transfers; pasv_address keeps passive data on loopback.
        const QString text =
            QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                           "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_root=%2\n"
                           "pasv_address=127.0.0.1\nssl_enable=YES\nforce_local_logins_ssl=YES\n"
                           "force_local_data_ssl=YES\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n"
                           "rsa_cert_file=%3\nrsa_private_key_file=%4\n"
                           "secure_chroot_dir=/var/run/vsftpd/empty\npam_service_name=vsftpd\n"
                           "seccomp_sandbox=NO\nxferlog_enable=NO\n")
                .arg(port_)
                .arg(root_.path(), certificate, key);
        conf.write(text.toUtf8());
        conf.close();
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(kVsftpd, {confFile});
        if (!p->waitForStarted(10000))
            continue;
        QDeadlineTimer deadline(10000);
        // Polls every 20 ms for up to 10 s, stopping early if vsftpd exits; the check after
        // repeats both tests.
        while (!deadline.hasExpired() && p->state() == QProcess::Running && !portAccepts(port_))
            QThread::msleep(20);
        if (p->state() == QProcess::Running && portAccepts(port_)) {
            process_ = std::move(p);
            return;
        }
        p->kill();
        p->waitForFinished(5000);
    }
    unavailable_ = QStringLiteral("vsftpd did not start on 127.0.0.1");
}

TlsFtpServer::~TlsFtpServer()
{
    if (process_) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    if (accountMade_)
        runTool(QStringLiteral("/usr/sbin/userdel"), {user_}, {}, 10);
}

} // namespace testsupport
