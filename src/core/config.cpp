#include "core/config.h"

#include "core/ansi_text.h"
#include "core/app_paths.h"
#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/staged_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>

#ifndef KORVALIS_COMPANY_NAME
#define KORVALIS_COMPANY_NAME "KORVALIS"
#endif

namespace {

CfgParamsRecord g_cfg;
QString g_credentialProblem;
// FTP passwords confirmed while the credential store could not take them, by user name: they
// hold until the program ends, whatever re-reads the configuration in between.
QHash<QString, QString> g_keptPasswords;

QString* fieldAt(CfgParamsRecord& r, int i)
{
    QString* fields[] = {&r.NomeAzienda,  &r.Citta,      &r.PathDatabase, &r.PathExport,
                         &r.ServerRemoto, &r.PathRemoto, &r.NomeUtente,   &r.Password};
    return fields[i];
}

} // namespace

CfgParamsRecord& CfgParams() { return g_cfg; }

QString configFilePath()
{
    // A file next to the program (a portable copy, the build folder) keeps being used; an
    // installed program, whose folder is not the user's to write, keeps it per user.
    const QString name = QStringLiteral("put_KORVALIS.CFG");
    const QString portable = joinPath(programFolder(), name);
    if (QFileInfo::exists(portable))
        return portable;
    return joinPath(userConfigFolder(), name);
}

QString CredentialStoreProblem() { return g_credentialProblem; }

QString companyName() { return QStringLiteral(KORVALIS_COMPANY_NAME); }

CfgParamsRecord defaultConfig()
{
    CfgParamsRecord d;
    d.NomeAzienda = companyName();
    d.Citta = QStringLiteral("Siracusa");
    // Beside the configuration file: the program's folder, or the user's own for an installed
    // program (whose folder cannot hold an export folder).
    const QString base = QDir::toNativeSeparators(QFileInfo(configFilePath()).absolutePath());
    d.PathDatabase = joinPath(base, QStringLiteral("Kvsystem.mdb"));
    d.PathExport = joinPath(base, QStringLiteral("Export")) + QDir::separator();
    d.ServerRemoto = QStringLiteral("server");
    d.PathRemoto = QStringLiteral("/");
    d.NomeUtente = QStringLiteral("tavi");
    d.Password = QString();
    return d;
}

void LeggConf()
{
    QFile file(configFilePath());
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int sys = errno;
        if (!file.exists())
            throw platform::AppError(53, QStringLiteral("Impossibile trovare il file"), kProductName, sys);
        throw platform::AppError(75, QStringLiteral("Errore di accesso al percorso/file"), kProductName, sys);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw platform::AppError(57, QStringLiteral("Errore di I/O su periferica"), kProductName, errno);
    file.close();

    const QStringList lines = ansiLines(bytes);
    CfgParamsRecord& cfg = CfgParams();
    for (int i = 0; i < 8 && i < lines.size(); ++i)
        *fieldAt(cfg, i) = lines.at(i);

    g_credentialProblem.clear();
    if (cfg.Password.isEmpty()) {
        const auto kept = g_keptPasswords.constFind(cfg.NomeUtente);
        if (kept != g_keptPasswords.constEnd()) {
            cfg.Password = kept.value();
            return;
        }
        const platform::CredentialResult r = platform::credentialStore().read(cfg.NomeUtente);
        cfg.Password = r.ok() ? r.value : QString();
        if (r.unreachable())
            g_credentialProblem = r.error;
    }
}

QString DbPassword()
{
    const platform::CredentialResult r =
        platform::credentialStore().read(QString::fromLatin1(platform::kDbPasswordKey));
    if (r.ok())
        return r.value;
    return QString::fromLatin1(kDefaultDbPassword);
}

bool StoreDbPassword(const QString& password)
{
    return platform::credentialStore().write(QString::fromLatin1(platform::kDbPasswordKey), password).ok();
}

platform::CredentialResult StorePassword(const QString& user, const QString& password)
{
    platform::CredentialResult r = platform::credentialStore().write(user, password);
    if (r.ok())
        g_keptPasswords.remove(user);
    else
        g_keptPasswords.insert(user, password);
    return r;
}

void ForgetKeptPasswords() { g_keptPasswords.clear(); }

namespace {
void writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw platform::AppError(75, QStringLiteral("Errore di accesso al percorso/file"), kProductName, errno);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw platform::AppError(61, QStringLiteral("Disco pieno"), kProductName, errno);
    file.close();
}
} // namespace

void ScriConf(const CfgParamsRecord& cfg)
{
    QByteArray bytes;
    CfgParamsRecord copy = cfg;
    for (int i = 0; i < 8; ++i) {
        if (i < 7)
            bytes += toAnsi(*fieldAt(copy, i));
        bytes += "\r\n"; // line 8, the password, always empty: it lives in the credential store
    }
    QString path = configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath()); // the per-user folder on first use
    if (QFileInfo(path).isSymLink())
        path = QFileInfo(path).canonicalFilePath(); // the link stays, its file is replaced
    // Written beside the file and renamed over it once whole: a full disk leaves the old file as it
    // was instead of an empty one.
    platform::StagedFile file(path);
    if (!file.open()) {
        // A folder that takes no new file, beside a file that may still be written in place.
        if (file.error() != EACCES && file.error() != EPERM)
            throw platform::AppError(75, QStringLiteral("Errore di accesso al percorso/file"), kProductName,
                                     file.error());
        writeInPlace(path, bytes);
        return;
    }
    if (!file.write(bytes) || !file.finish())
        throw platform::AppError(61, QStringLiteral("Disco pieno"), kProductName, file.error());
    // The file keeps the permissions it had (a user may have made it private).
    if (QFile::exists(path))
        QFile::setPermissions(file.temporaryPath(), QFile::permissions(path));
    if (!file.commit())
        throw platform::AppError(75, QStringLiteral("Errore di accesso al percorso/file"), kProductName, file.error());
}
