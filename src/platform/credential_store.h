#pragma once
// The protected per-user credential store for the program's two secrets: the FTP password (keyed
// by the FTP user name) and the database password (its own entry, key "DbPassword"). The
// program's store is QtKeychain (Secret Service through libsecret on Linux) under the service
// "put_KORVALIS"; tests install an in-memory one with setCredentialStore().
//
// Nothing here ever writes a secret anywhere in the clear: no plain-text fallback, no logging of
// values. When the store cannot be reached the result says so and nothing is stored.
#include <QHash>
#include <QString>

namespace platform {

// The service name every entry is kept under.
inline constexpr const char* kCredentialService = "put_KORVALIS";
// The key of the database password's own entry.
inline constexpr const char* kDbPasswordKey = "DbPassword";

struct CredentialResult {
    enum class Status {
        Ok,          // read: a value was found; write/remove: done
        NotFound,    // read/remove: nothing stored under that key
        Unreachable, // the store could not be reached (no session bus, no keyring, refused...)
    };
    Status status = Status::Ok;
    QString value; // the secret read (only when status is Ok on a read)
    QString error; // what the store said when it could not be reached; never contains a secret

    bool ok() const { return status == Status::Ok; }
    bool unreachable() const { return status == Status::Unreachable; }
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual CredentialResult read(const QString& key) = 0;
    virtual CredentialResult write(const QString& key, const QString& secret) = 0;
    virtual CredentialResult remove(const QString& key) = 0;
};

// QtKeychain under the service "put_KORVALIS", used in the blocking way: each call starts a job
// and waits for it in a local event loop. A store that is not there at all (no session bus, or no
// Secret Service or wallet on it, running or startable) is reported unreachable at once; one that
// is there is waited for without a time limit, since it may be waiting for the user (the desktop's
// prompt to unlock or to create the keyring). `timeoutMs` > 0 sets a limit after all.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(int timeoutMs = 0) : timeoutMs_(timeoutMs) {}
    CredentialResult read(const QString& key) override;
    CredentialResult write(const QString& key, const QString& secret) override;
    CredentialResult remove(const QString& key) override;

private:
    int timeoutMs_;
};

// Why no credential store can be reached on this session at all (empty when a Secret Service or
// a wallet runs on the session bus or can be started there).
QString credentialServiceMissing();

// Keeps the secrets in memory only; `reachable = false` makes every call fail as unreachable.
class MemoryCredentialStore final : public CredentialStore {
public:
    CredentialResult read(const QString& key) override;
    CredentialResult write(const QString& key, const QString& secret) override;
    CredentialResult remove(const QString& key) override;

    QHash<QString, QString> entries;
    bool reachable = true;
};

// The program-wide store (QtKeychain unless a test installed another).
CredentialStore& credentialStore();
void setCredentialStore(CredentialStore* store);

} // namespace platform
