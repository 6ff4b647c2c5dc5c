#pragma once
// Secrets for runs without a desktop login (cron, systemd timers), where no credential store can
// be reached. Two sources, never plain environment variables or arguments:
//
// 1. systemd's credentials directory `$CREDENTIALS_DIRECTORY` (LoadCredential=, SetCredential=):
//    the files `ftp-password` and `db-password`, each holding one secret (one trailing line end
//    is dropped);
// 2. the file named by `PUT_KORVALIS_CREDENTIALS_FILE`: lines `ftp-password=SECRET` and
//    `db-password=SECRET` (UTF-8; blank lines and lines starting with # are skipped). It must be a
//    regular file owned by the user running the command (or root) and not open to group or others
//    (chmod 600); otherwise it is refused.
//
// For each secret the first source that has it wins; what neither has comes from the credential
// store as usual (and the database password then from its default).
#include "platform/credential_store.h"

#include <optional>

namespace cli {

inline constexpr const char* kCredentialsFileVariable = "PUT_KORVALIS_CREDENTIALS_FILE";
inline constexpr const char* kFtpPasswordName = "ftp-password";
inline constexpr const char* kDbPasswordName = "db-password";
// How long a batch command waits for the desktop's credential store (which may be showing an
// unlock prompt) before it gives up.
inline constexpr int kKeyringWaitSeconds = 60;

struct UnattendedSecrets {
    std::optional<QString> ftpPassword;
    std::optional<QString> dbPassword;
    // The file the database password was read from (empty when none was given): a wrong one is
    // mended there, not in the credential store.
    QString dbPasswordFile;
};

// Reads both sources from the environment. False, with the reason in `error` (never a secret),
// when a source is named but cannot be used.
bool loadUnattendedSecrets(UnattendedSecrets& secrets, QString& error);

// A credential store that answers reads from the unattended secrets first: the database
// password's entry from `dbPassword`, any other entry (the FTP user's) from `ftpPassword`. Writes
// and removals go to the store behind it.
class UnattendedCredentialStore final : public platform::CredentialStore {
public:
    UnattendedCredentialStore(platform::CredentialStore& inner, UnattendedSecrets secrets)
        : inner_(inner), secrets_(std::move(secrets))
    {}
    platform::CredentialResult read(const QString& key) override;
    platform::CredentialResult write(const QString& key, const QString& secret) override;
    platform::CredentialResult remove(const QString& key) override;

private:
    platform::CredentialStore& inner_;
    UnattendedSecrets secrets_;
};

// Loads the secrets and installs them in front of the program's credential store for the rest of
// the run. False, with the reason on the console under `commandName`, when a source is unusable.
class ConsoleInteraction;
bool installUnattendedCredentials(const QString& commandName, ConsoleInteraction& console);
// The file the installed database password came from; empty when it comes from the credential store.
QString unattendedDbPasswordFile();

} // namespace cli
