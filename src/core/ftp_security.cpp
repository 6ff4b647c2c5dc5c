/*
 * Reads the FTP server line and the FTP settings, and from them derives the settings window's
 * notes on encryption and on the upload folder.
 */
#include "core/ftp_security.h"

#include "platform/settings_store.h"

namespace core {

FtpServerLine parseServerLine(const QString& line)
{
    FtpServerLine r;
    QString rest = line;
    if (rest.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive)) {
        r.tls = true;
        rest = rest.mid(7);
    } else if (rest.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive)) {
        rest = rest.mid(6);
    } else {
        // Without a prefix the whole line is the host, untrimmed, and no closing slash is dropped.
        return {line, false}; // as typed, as always
    }
    while (rest.endsWith(u'/'))
        rest.chop(1);
    r.host = rest;
    return r;
}

bool tlsRequiredSetting()
{
    const QString v = platform::GetSetting(kFtpSection, kRequireTlsKey, QStringLiteral("0")).trimmed();
    // "1", "true" or "si" in any letter case, after trimming, require TLS; anything else, the
    // default "0" included, does not.
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("si"), Qt::CaseInsensitive) == 0;
}

QString caFileSetting() { return platform::GetSetting(kFtpSection, kCaFileKey, QString()).trimmed(); }

QString unencryptedNotice(const QString& serverLine, bool tlsRequired)
{
    if (tlsRequired || parseServerLine(serverLine).tls)
        return {};
    return QStringLiteral("La connessione al server remoto non sarà cifrata (FTP semplice): "
                          "per cifrarla scrivere ftps:// prima del nome del server.");
}

QString remoteUploadFolder(const QString& pathRemoto)
{
    QString path = pathRemoto.trimmed();
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    if (!path.endsWith(u'/'))
        path += u'/';
    // "incoming" becomes "/incoming/put_korvalis", and an empty path becomes "/put_korvalis".
    return path + QStringLiteral("put_korvalis");
}

QString destinationNotice(const QString& serverLine, const QString& pathRemoto)
{
    const FtpServerLine server = parseServerLine(serverLine);
    // With no host there is no destination to tell.
    if (server.host.isEmpty())
        return {};
    return QStringLiteral("I file vengono inviati in %1://%2%3/.")
        .arg(server.tls ? QStringLiteral("ftps") : QStringLiteral("ftp"), server.host, remoteUploadFolder(pathRemoto));
}

} // namespace core
