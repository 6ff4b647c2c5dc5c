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
        return {line, false};  // as typed, as always
    }
    while (rest.endsWith(u'/'))
        rest.chop(1);
    r.host = rest;
    return r;
}

bool tlsRequiredSetting()
{
    const QString v = platform::GetSetting(kFtpSection, kRequireTlsKey, QStringLiteral("0")).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
           || v.compare(QLatin1String("si"), Qt::CaseInsensitive) == 0;
}

QString caFileSetting() { return platform::GetSetting(kFtpSection, kCaFileKey, QString()).trimmed(); }

QString unencryptedNotice(const QString& serverLine, bool tlsRequired)
{
    if (tlsRequired || parseServerLine(serverLine).tls)
        return {};
    return QStringLiteral("La connessione al server remoto non sarà cifrata (FTP semplice): "
                          "per cifrarla scrivere ftps:// prima del nome del server.");
}

} // namespace core
