// The credential store against a real Secret Service (QtKeychain over libsecret). Runs inside
// `dbus-run-session` with an unlocked gnome-keyring (scripts/test.sh); skips with the reason when
// no session bus or keyring can be reached.
#include "core/config.h"
#include "platform/credential_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Whether a Secret Service answers; the reason when not.
QString unreachableReason(platform::KeychainCredentialStore& store)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS unset); run under dbus-run-session "
               "with an unlocked gnome-keyring (scripts/test.sh)";
    // A write is the real test: a locked keyring answers reads with "not found" but cannot store.
    const QString probeKey = "put_KORVALIS-probe-" + QString::number(QCoreApplication::applicationPid());
    const platform::CredentialResult probe = store.write(probeKey, "probe");
    if (!probe.ok())
        return "no unlocked Secret Service on the session bus (" + probe.error +
               "); run under dbus-run-session with an unlocked gnome-keyring (scripts/test.sh)";
    store.remove(probeKey);
    return {};
}

} // namespace

TEST(KeychainCredentialStore, RoundTripUnderTheRealSecretService)
{
    platform::KeychainCredentialStore store(15000);
    const QString why = unreachableReason(store);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    const QString key = "ktest-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString secret = QString::fromUtf8("pàss wörd;=1");
    ASSERT_TRUE(store.write(key, secret).ok());
    const platform::CredentialResult r = store.read(key);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value, secret);

    // Stored under server = the service and user = the key, as secret-tool finds it.
    const QString tool = QStandardPaths::findExecutable("secret-tool");
    if (!tool.isEmpty()) {
        QProcess p;
        p.start(tool, {"lookup", "server", "put_KORVALIS", "user", key});
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), secret);
    }

    ASSERT_TRUE(store.write(key, "second").ok());
    EXPECT_EQ(store.read(key).value, "second");
    EXPECT_TRUE(store.remove(key).ok());
    EXPECT_EQ(store.read(key).status, platform::CredentialResult::Status::NotFound);
}

TEST(KeychainCredentialStore, DbPasswordHasItsOwnEntryAndItsDefault)
{
    platform::KeychainCredentialStore store(15000);
    const QString why = unreachableReason(store);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Whatever a real keyring held under "DbPassword" is put back at the end.
    const platform::CredentialResult before = store.read("DbPassword");
    platform::setCredentialStore(&store);
    const QString user = "ktest-user-" + QString::number(QCoreApplication::applicationPid());
    store.remove("DbPassword");
    EXPECT_EQ(DbPassword(), "vorteplix47");
    EXPECT_TRUE(StoreDbPassword("db-secret"));
    EXPECT_EQ(DbPassword(), "db-secret");
    EXPECT_TRUE(store.write(user, "ftp-secret").ok());
    EXPECT_EQ(DbPassword(), "db-secret");
    EXPECT_EQ(store.read(user).value, "ftp-secret");
    store.remove(user);
    if (before.ok())
        store.write("DbPassword", before.value);
    else
        store.remove("DbPassword");
    platform::setCredentialStore(nullptr);
}

TEST(KeychainCredentialStore, WithoutASessionBusTheStoreIsUnreachableNotFatal)
{
    // Whatever the environment, a read answers (found, not found or unreachable) without hanging.
    platform::KeychainCredentialStore store(15000);
    const platform::CredentialResult r = store.read("put_KORVALIS-never-written");
    EXPECT_TRUE(r.status == platform::CredentialResult::Status::NotFound || r.unreachable());
}
