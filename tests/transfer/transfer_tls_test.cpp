// The transfer over FTP with explicit TLS: the client's command line, a real vsftpd with
// certificates of a throwaway authority (the right one, an unknown one, an expired certificate,
// another host's certificate), and a plain server refused when TLS is required.
#include "ftp_server.h"
#include "test_paths.h"
#include "tls_ftp_server.h"

#include "core/app_paths.h"
#include "platform/scripted_interaction.h"
#include "transfer/process_runner.h"
#include "transfer/transfer_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ScriptedInteraction;
using testsupport::FtpServer;
using testsupport::TestCertificates;
using testsupport::TlsFtpServer;
using transfer::Outcome;
using transfer::TransferRun;

namespace {

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// An export folder with one prepared pair of each type.
struct Prepared {
    Prepared()
    {
        path = dir.path() + QStringLiteral("/Export/");
        QDir().mkpath(path);
        for (const char* name : {"A1.tif", "A1.xml", "B2.pdf", "B2.xml"}) {
            QFile f(path + QLatin1String(name));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray("content of ") + name);
        }
    }
    QTemporaryDir dir;
    QString path;
};

CfgParamsRecord configFor(const QString& exportPath, const QString& server, const QString& user,
                          const QString& password)
{
    CfgParamsRecord c;
    c.PathExport = exportPath;
    c.ServerRemoto = server;
    c.PathRemoto = QStringLiteral("/");
    c.NomeUtente = user;
    c.Password = password;
    return c;
}

TEST(TransferTlsCommandLine, FtpsPrefixOrTheSettingAsksTheClientForVerifiedTls)
{
    const struct {
        const char* server;
        bool required;
        const char* ca;
        const char* expected;
    } cases[] = {
        {"ftp.example.com", false, "", "coreftp -s -O -u \"/x/*.tif\" ftp://u@ftp.example.com/put_korvalis"},
        {"ftp://ftp.example.com/", false, "", "coreftp -s -O -u \"/x/*.tif\" ftp://u@ftp.example.com/put_korvalis"},
        {"FTPS://ftp.example.com:2121/", false, "",
         "coreftp -s -O --tls -u \"/x/*.tif\" ftp://u@ftp.example.com:2121/put_korvalis"},
        {"ftp.example.com", true, "/etc/sito ca.pem",
         "coreftp -s -O --tls \"--cacert=/etc/sito ca.pem\" -u \"/x/*.tif\" ftp://u@ftp.example.com/put_korvalis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        TransferRun run(configFor("/x/", QString::fromUtf8(c.server), "u", "secret"));
        run.setTlsRequired(c.required);
        run.setCaFile(QString::fromUtf8(c.ca));
        EXPECT_EQ(run.clientCommandLine("tif"), QString::fromUtf8(c.expected));
        EXPECT_FALSE(run.clientCommandLine("tif").contains("secret"));
        EXPECT_EQ(run.clientEnvironment(), QStringList({"COREFTP_PASSWORD=secret"}));
    }
    // The CA file is one argument even with blanks in its name.
    TransferRun run(configFor("/x/", "ftps://h", "u", ""));
    run.setCaFile("/etc/sito ca.pem");
    EXPECT_TRUE(splitCommandLine(run.clientCommandLine("pdf")).contains("--cacert=/etc/sito ca.pem"));
}

// Runs of the real client (built at the top of the build folder) with the run's messages.
class TransferTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        setProgramFolderForTesting(QString::fromUtf8(KORVALIS_BINARY_DIR));
        scope_ = std::make_unique<platform::InteractionScope>(seam_);
    }
    void TearDown() override
    {
        scope_.reset();
        setProgramFolderForTesting(QString());
    }
    QString lastMessage() const { return seam_.messages.isEmpty() ? QString() : seam_.messages.back().text; }

    static TestCertificates* certificates_;
    ScriptedInteraction seam_;
    std::unique_ptr<platform::InteractionScope> scope_;
};

TestCertificates* TransferTls::certificates_ = nullptr;

TEST_F(TransferTls, UploadsAndMovesWithTheSitesAuthority)
{
    KORVALIS_REQUIRE_TLS_FTP(*certificates_);
    TlsFtpServer server(certificates_->goodCertificate(), certificates_->key());
    KORVALIS_REQUIRE_TLS_FTP(server);
    Prepared ex;
    TransferRun run(configFor(ex.path, "ftps://" + server.address(), server.user(), server.password()));
    run.setCaFile(certificates_->caFile());
    EXPECT_EQ(run.run(), Outcome::Done) << run.failureDetail().toStdString() << " / " << lastMessage().toStdString();
    EXPECT_TRUE(lastMessage().startsWith("Trasferimento file terminato\n\nFile inviati: "))
        << lastMessage().toStdString();
    EXPECT_EQ(filesIn(server.root() + "/put_korvalis"), QStringList({"A1.tif", "A1.xml", "B2.pdf", "B2.xml"}));
    QFile sent(server.root() + "/put_korvalis/B2.pdf");
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    EXPECT_EQ(sent.readAll(), "content of B2.pdf");
    EXPECT_TRUE(filesIn(ex.path).isEmpty());
    EXPECT_EQ(filesIn(ex.path + "TRASFERITI"), QStringList({"A1.tif", "A1.xml", "B2.pdf", "B2.xml"}));
    for (const transfer::ClientCall& call : run.clientCalls()) {
        EXPECT_TRUE(call.commandLine.contains("--tls")) << call.commandLine.toStdString();
        EXPECT_FALSE(call.commandLine.contains(server.password()));
    }
}

TEST_F(TransferTls, CertificatesThatDoNotVerifyAreRefusedWithTheirReasonAndNothingMoves)
{
    KORVALIS_REQUIRE_TLS_FTP(*certificates_);
    const struct {
        const char* name;
        QString certificate;
        QString authority;
        const char* reason;
    } cases[] = {
        {"unknown authority", certificates_->goodCertificate(), certificates_->otherCaFile(),
         "non è rilasciato da un'autorità di certificazione riconosciuta (autorità sconosciuta)"},
        {"expired", certificates_->expiredCertificate(), certificates_->caFile(),
         "Il certificato del server è scaduto."},
        {"wrong host name", certificates_->otherHostCertificate(), certificates_->caFile(),
         "non corrisponde al nome del server \"localhost:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsFtpServer server(c.certificate, certificates_->key());
        KORVALIS_REQUIRE_TLS_FTP(server);
        Prepared ex;
        seam_.messages.clear();
        TransferRun run(configFor(ex.path, "ftps://" + server.address(), server.user(), server.password()));
        run.setCaFile(c.authority);
        EXPECT_EQ(run.run(), Outcome::ClientFailed);
        EXPECT_TRUE(lastMessage().startsWith("Si è verificato un errore durante il trasferimento"));
        EXPECT_TRUE(lastMessage().contains(QString::fromUtf8(c.reason))) << lastMessage().toStdString();
        EXPECT_TRUE(lastMessage().contains("nessun file è stato trasferito"));
        EXPECT_EQ(run.clientCalls().size(), 1); // the TIF run; nothing after it, nothing in the clear
        EXPECT_FALSE(QDir(server.root() + "/put_korvalis").exists());
        EXPECT_EQ(filesIn(ex.path), QStringList({"A1.tif", "A1.xml", "B2.pdf", "B2.xml"}));
        EXPECT_FALSE(QDir(ex.path + "TRASFERITI").exists());
    }
}

TEST_F(TransferTls, RequiredTlsRefusesAPlainServerBeforeTheUserNameAndPasswordAreSent)
{
    QTemporaryDir logDir;
    const QString log = logDir.path() + "/commands.log";
    FtpServer plain(QStringLiteral("tavi"), QStringLiteral("Plain-Pw-1"), log);
    KORVALIS_REQUIRE_FTP(plain);
    Prepared ex;
    TransferRun run(configFor(ex.path, plain.address(), plain.user(), plain.password()));
    run.setTlsRequired(true);
    EXPECT_EQ(run.run(), Outcome::ClientFailed);
    EXPECT_TRUE(lastMessage().contains("Il server non consente una connessione cifrata (TLS)"))
        << lastMessage().toStdString();
    EXPECT_EQ(filesIn(ex.path), QStringList({"A1.tif", "A1.xml", "B2.pdf", "B2.xml"}));

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray received = f.readAll();
    EXPECT_TRUE(received.contains("<- AUTH TLS")) << received.toStdString();
    EXPECT_FALSE(received.contains("<- USER")) << received.toStdString();
    EXPECT_FALSE(received.contains("<- PASS")) << received.toStdString();
    EXPECT_FALSE(received.contains("Plain-Pw-1"));
    EXPECT_TRUE(filesIn(plain.root()).isEmpty());
}

} // namespace
