/*
 * Gathers the FTP and database passwords for runs without a desktop session and puts them in front
 * of the program's credential store. loadUnattendedSecrets reads systemd's credentials directory
 * first, then the file named by the environment variable, and fills each secret only from the
 * first source that has it. installUnattendedCredentials first swaps the keychain store for
 * ConsoleBoundedStore, then, when a secret was found, stacks an UnattendedCredentialStore over
 * whatever store is current. Reads therefore try the given secrets first, then the bounded
 * keychain. Both wrappers are held in file-scope unique_ptrs for the rest of the run, and each is
 * created at most once.
 */
#include "cli/unattended_credentials.h"

#include "cli/console_interaction.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Reads a whole secret file through an already checked descriptor.
bool readAll(int fd, QByteArray& out)
{
    // Reads in 4 KiB chunks. The loop ends only at end of file (true), at a read error other than
    // EINTR (false), or once the output passes 1 MiB (false).
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, n);
        // 1 << 20 is 1,048,576 bytes. The check runs after each append, so at most one chunk
        // beyond that size is held before the file is refused.
        if (out.size() > 1 << 20) // no secret is this long: not a secret file
            return false;
    }
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Reads the rest of an open secret file and closes it; false with the reason in `error`.
bool readAndClose(int fd, const QString& path, QByteArray& bytes, QString& error)
{
    const bool ok = readAll(fd, bytes);
    // errno is saved before close(), which may change it, so the message names the read's own
    // failure.
    const int readErrno = errno;
    ::close(fd);
    if (!ok)
        error = QStringLiteral("%1: %2").arg(path, systemError(readErrno));
    return ok;
}

// One secret file of the systemd credentials directory; nullopt when it is not there.
bool readCredentialFile(const QString& folder, const char* name, std::optional<QString>& into, QString& error)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the final path component is a symbolic link. O_CLOEXEC
    // keeps the descriptor out of any program this process later executes.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is not an error: the secret stays nullopt, so the other source or the
        // store can still supply it.
        if (errno == ENOENT)
            return true;
        error = QStringLiteral("%1: %2").arg(path, systemError(errno));
        return false;
    }
    QByteArray bytes;
    if (!readAndClose(fd, path, bytes, error))
        return false;
    // `echo secret > file` leaves a line end that is not part of the secret.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    // At most one line end is dropped: "pw\r\n" becomes "pw", while "pw\n\n" becomes "pw\n".
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    into = QString::fromUtf8(bytes);
    return true;
}

// Opens the key=value secrets file and checks it through fstat on the open descriptor, so the
// checks apply to the very file that is then read. Type, owner (effective user or root) and mode
// must all pass before any byte is parsed into `secrets`.
bool readSecretsFile(const QString& path, UnattendedSecrets& secrets, QString& error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(path, systemError(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = QStringLiteral("%1: %2").arg(path, systemError(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        error = QStringLiteral("%1: non è un file regolare").arg(path);
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        ::close(fd);
        error = QStringLiteral("%1: appartiene a un altro utente; rifiutato").arg(path);
        return false;
    }
    // Any group or other bit refuses the file: 0640 fails, while 0600 and 0400 pass. The message
    // prints the mode as four octal digits, for example 0644.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        error = QStringLiteral("%1: leggibile o scrivibile dal gruppo o da altri (permessi %2); rifiutato, "
                               "renderlo privato con chmod 600")
                    .arg(path)
                    .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    QByteArray bytes;
    if (!readAndClose(fd, path, bytes, error))
        return false;
    // Lines are split at LF, and a trailing CR is dropped per line, so files with CR LF ends parse
    // the same way.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // Only the name is trimmed. In " db-password = x" the name is "db-password" and the stored
        // value is " x", with its leading space kept. A line without '=' gets an empty name and so
        // no slot.
        const QByteArray name = eq < 0 ? QByteArray() : line.left(eq).trimmed();
        std::optional<QString>* slot = nullptr;
        if (name == kFtpPasswordName)
            slot = &secrets.ftpPassword;
        else if (name == kDbPasswordName)
            slot = &secrets.dbPassword;
        if (!slot) {
            // The line itself may hold a secret: name only its number.
            error = QStringLiteral("%1, riga %2: attesa %3=... oppure %4=...")
                        .arg(path)
                        .arg(i + 1)
                        .arg(QLatin1String(kFtpPasswordName), QLatin1String(kDbPasswordName));
            return false;
        }
        // A name given twice refuses the whole file rather than letting a later line win.
        if (slot->has_value()) {
            error = QStringLiteral("%1, riga %2: %3 indicata due volte").arg(path).arg(i + 1).arg(QLatin1String(name));
            return false;
        }
        *slot = QString::fromUtf8(line.mid(eq + 1));
    }
    return true;
}

std::unique_ptr<UnattendedCredentialStore> g_installed;

} // namespace

// Fills only the fields still nullopt in `secrets`. dbPasswordFile records the credential file or
// the secrets file, whichever supplied the database password.
bool loadUnattendedSecrets(UnattendedSecrets& secrets, QString& error)
{
    // systemd's directory first: a unit's LoadCredential= is the more specific setting.
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!folder.isEmpty()) {
        if (!readCredentialFile(folder, kFtpPasswordName, secrets.ftpPassword, error) ||
            !readCredentialFile(folder, kDbPasswordName, secrets.dbPassword, error))
            return false;
        if (secrets.dbPassword)
            secrets.dbPasswordFile = QDir(folder).filePath(QString::fromLatin1(kDbPasswordName));
    }
    // The file fills only what the directory left empty. Even so, a file that is named but
    // unusable fails the whole load, even when the directory supplied both secrets.
    const QString file = qEnvironmentVariable(kCredentialsFileVariable);
    if (!file.isEmpty()) {
        UnattendedSecrets fromFile;
        if (!readSecretsFile(file, fromFile, error))
            return false;
        if (!secrets.ftpPassword)
            secrets.ftpPassword = fromFile.ftpPassword;
        if (!secrets.dbPassword && fromFile.dbPassword) {
            secrets.dbPassword = fromFile.dbPassword;
            secrets.dbPasswordFile = file;
        }
    }
    return true;
}

// A key equal to kDbPasswordKey maps to dbPassword, and every other key maps to ftpPassword,
// whatever user it names. An absent secret falls through to the inner store. A present one is
// answered with a default-constructed result carrying just the value.
platform::CredentialResult UnattendedCredentialStore::read(const QString& key)
{
    const std::optional<QString>& given =
        key == QLatin1String(platform::kDbPasswordKey) ? secrets_.dbPassword : secrets_.ftpPassword;
    if (!given)
        return inner_.read(key);
    platform::CredentialResult r;
    r.value = *given;
    return r;
}

// Writes are not intercepted, so a later read of the same key still returns the given secret, not
// what was written.
platform::CredentialResult UnattendedCredentialStore::write(const QString& key, const QString& secret)
{
    return inner_.write(key, secret);
}

platform::CredentialResult UnattendedCredentialStore::remove(const QString& key) { return inner_.remove(key); }

namespace {

// The desktop's credential store as a batch command uses it: a store that does not answer within
// a bounded time (it may be showing an unlock prompt nobody sees) is given up, and the console
// says what the command is waiting for while it waits.
class ConsoleBoundedStore final : public platform::CredentialStore {
public:
    // The inner keychain store is given the wait in milliseconds: 60 seconds gives 60000.
    ConsoleBoundedStore(ConsoleInteraction& console, QString command)
        : console_(console), command_(std::move(command)), inner_(kKeyringWaitSeconds * 1000)
    {}
    platform::CredentialResult read(const QString& key) override
    {
        return guarded([&] { return inner_.read(key); });
    }
    platform::CredentialResult write(const QString& key, const QString& secret) override
    {
        return guarded([&] { return inner_.write(key, secret); });
    }
    platform::CredentialResult remove(const QString& key) override
    {
        return guarded([&] { return inner_.remove(key); });
    }

private:
    // A single-shot timer prints the waiting notice once the call has taken 2 seconds. It can fire
    // only if the call processes Qt events while it waits. Stopping the timer afterwards keeps the
    // notice from appearing after the answer has come.
    template <class Call>
    platform::CredentialResult guarded(Call call)
    {
        QTimer notice;
        notice.setSingleShot(true);
        QObject::connect(&notice, &QTimer::timeout, [this] {
            console_.error(QStringLiteral("%1: in attesa dell'archivio protetto delle credenziali (Secret Service): "
                                          "se il desktop chiede di sbloccarlo, rispondere lì; al massimo %2 secondi")
                               .arg(command_)
                               .arg(kKeyringWaitSeconds));
        });
        notice.start(2000);
        platform::CredentialResult r = call();
        notice.stop();
        return r;
    }

    ConsoleInteraction& console_;
    QString command_;
    platform::KeychainCredentialStore inner_;
};

std::unique_ptr<ConsoleBoundedStore> g_bounded;
QString g_dbPasswordFile;

} // namespace

// The order matters: the bounded store is installed first, so the unattended store built below
// wraps it, not the raw keychain.
bool installUnattendedCredentials(const QString& commandName, ConsoleInteraction& console)
{
    // The program's own store (not one a test installed) is replaced by the bounded one.
    if (!g_bounded && dynamic_cast<platform::KeychainCredentialStore*>(&platform::credentialStore())) {
        g_bounded = std::make_unique<ConsoleBoundedStore>(console, commandName);
        platform::setCredentialStore(g_bounded.get());
    }
    UnattendedSecrets secrets;
    QString error;
    if (!loadUnattendedSecrets(secrets, error)) {
        console.error(QStringLiteral("%1: credenziali: %2").arg(commandName, error));
        return false;
    }
    // With no secret found the store is left unchanged and the call still succeeds.
    if (!secrets.ftpPassword && !secrets.dbPassword)
        return true;
    // A second call loads and checks the sources again but keeps the first installed store and its
    // file path.
    if (!g_installed) {
        g_dbPasswordFile = secrets.dbPasswordFile;
        g_installed = std::make_unique<UnattendedCredentialStore>(platform::credentialStore(), std::move(secrets));
        platform::setCredentialStore(g_installed.get());
    }
    return true;
}

// Empty until an install whose database password came from a credential or secrets file.
QString unattendedDbPasswordFile() { return g_dbPasswordFile; }

} // namespace cli
