/*
 * Implements the credential store interface twice. The first is a QtKeychain store that runs each
 * read, write or remove as a job and blocks on it in a local event loop. The second is an
 * in-memory store driven by a hash and a reachable flag. Before any keychain job, storeMissing
 * checks for a Qt application and a credential service on the D-Bus session bus, so an absent
 * store fails at once. fromJob maps job outcomes to CredentialResult, and a file-level pointer
 * selects the program-wide store, defaulting to the keychain instance.
 */
#include "platform/credential_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

using Status = CredentialResult::Status;

// Builds an Unreachable result carrying only the explanation; value stays empty.
CredentialResult unreachable(const QString& why)
{
    CredentialResult r;
    r.status = Status::Unreachable;
    r.error = why;
    return r;
}

// Runs a keychain job to its end in a local event loop (QtKeychain's blocking pattern) and hands
// the finished job to `onDone`. The job deletes itself; when the time runs out it is left to
// finish on its own and its answer is dropped (the connection dies with the local loop).
// Returns false on time-out.
template <class OnDone>
bool runBlocking(QKeychain::Job* job, int timeoutMs, OnDone onDone)
{
    QEventLoop loop;
    bool finished = false;
    // finished is set before quitting so the caller can tell a real completion from a quit caused
    // by the guard timer.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        onDone(j);
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With timeoutMs 0 or less the guard never starts, and the wait lasts until the job finishes.
    if (timeoutMs > 0)
        guard.start(timeoutMs);
    // exec is skipped when the job already finished inside start(), because the quit issued then
    // came before the loop ran and would not end it.
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

CredentialResult fromJob(QKeychain::Job* job, QString value = {})
{
    CredentialResult r;
    // NoError gives Ok with the value passed in, which is empty for write and remove.
    // EntryNotFound gives NotFound. Every other error becomes Unreachable with the job's text, or
    // a fixed message when that text is empty.
    switch (job->error()) {
    case QKeychain::NoError:
        r.status = Status::Ok;
        r.value = std::move(value);
        return r;
    case QKeychain::EntryNotFound: r.status = Status::NotFound; return r;
    default:
        return unreachable(job->errorString().isEmpty() ? QStringLiteral("archivio credenziali non disponibile")
                                                        : job->errorString());
    }
}

bool haveApplication() { return QCoreApplication::instance() != nullptr; }

// Asked before every job: only a store that is there is worth waiting for.
QString storeMissing()
{
    if (!haveApplication())
        return QStringLiteral("nessuna applicazione Qt attiva");
    return credentialServiceMissing();
}

// The default store: g_store points at it until setCredentialStore installs another.
KeychainCredentialStore g_keychain;
CredentialStore* g_store = &g_keychain;

} // namespace

QString credentialServiceMissing()
{
    // The services QtKeychain talks to on Linux: the Secret Service (GNOME Keyring, KeePassXC...)
    // and KDE's wallet.
    static const char* const kServices[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"};
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        return QStringLiteral("nessun bus di sessione D-Bus") +
               (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return QStringLiteral("nessun bus di sessione D-Bus");
    // Asked once for all services. If the bus refuses, isValid is false and only services already
    // registered count.
    const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
    for (const char* name : kServices) {
        const QString service = QString::fromLatin1(name);
        // A service counts if it is running now or can be started on demand; the first hit ends
        // the search with an empty string.
        if (iface->isServiceRegistered(service).value())
            return {};
        if (activatable.isValid() && activatable.value().contains(service))
            return {};
    }
    return QStringLiteral("nessun servizio di archivio credenziali (Secret Service) sul bus di sessione");
}

CredentialResult KeychainCredentialStore::read(const QString& key)
{
    if (const QString missing = storeMissing(); !missing.isEmpty())
        return unreachable(missing);
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kCredentialService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    CredentialResult result;
    const bool done = runBlocking(job, timeoutMs_, [&result](QKeychain::Job* j) {
        auto* rj = static_cast<QKeychain::ReadPasswordJob*>(j);
        // textData is read only on success, so an error result never carries a value.
        result = fromJob(rj, rj->error() == QKeychain::NoError ? rj->textData() : QString());
    });
    // A time-out is reported as unreachable; result is untouched because the callback never ran.
    if (!done)
        return unreachable(QStringLiteral("l'archivio credenziali non ha risposto in tempo"));
    return result;
}

CredentialResult KeychainCredentialStore::write(const QString& key, const QString& secret)
{
    if (const QString missing = storeMissing(); !missing.isEmpty())
        return unreachable(missing);
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kCredentialService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    CredentialResult result;
    if (!runBlocking(job, timeoutMs_, [&result](QKeychain::Job* j) { result = fromJob(j); }))
        return unreachable(QStringLiteral("l'archivio credenziali non ha risposto in tempo"));
    return result;
}

CredentialResult KeychainCredentialStore::remove(const QString& key)
{
    if (const QString missing = storeMissing(); !missing.isEmpty())
        return unreachable(missing);
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kCredentialService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    CredentialResult result;
    if (!runBlocking(job, timeoutMs_, [&result](QKeychain::Job* j) { result = fromJob(j); }))
        return unreachable(QStringLiteral("l'archivio credenziali non ha risposto in tempo"));
    return result;
}

CredentialResult MemoryCredentialStore::read(const QString& key)
{
    if (!reachable)
        return unreachable(QStringLiteral("archivio credenziali non raggiungibile"));
    // Status defaults to Ok, so a found entry needs only its value set.
    CredentialResult r;
    const auto it = entries.constFind(key);
    if (it == entries.constEnd()) {
        r.status = Status::NotFound;
        return r;
    }
    r.value = it.value();
    return r;
}

CredentialResult MemoryCredentialStore::write(const QString& key, const QString& secret)
{
    if (!reachable)
        return unreachable(QStringLiteral("archivio credenziali non raggiungibile"));
    entries.insert(key, secret);
    // A default CredentialResult is Ok with empty value and error; an existing key is overwritten.
    return {};
}

CredentialResult MemoryCredentialStore::remove(const QString& key)
{
    if (!reachable)
        return unreachable(QStringLiteral("archivio credenziali non raggiungibile"));
    CredentialResult r;
    // QHash::remove returns how many entries went, so 0 means the key was absent.
    if (entries.remove(key) == 0)
        r.status = Status::NotFound;
    return r;
}

CredentialStore& credentialStore() { return *g_store; }

// Null restores the keychain store, so credentialStore never dereferences null. The store passed
// in is not owned here and must stay alive while installed.
void setCredentialStore(CredentialStore* store) { g_store = store ? store : &g_keychain; }

} // namespace platform
