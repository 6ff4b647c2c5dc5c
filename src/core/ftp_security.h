#pragma once
// Whether the upload is encrypted: the "ftps://" prefix of the server line (the configuration
// file keeps its eight lines) and two per-user settings, section "FTP" of the settings store:
// "RichiediTLS" = 1 requires TLS for every server, "FileCA" names the site's certificate
// authority (a PEM file) trusted instead of the system's.
#include <QString>

namespace core {

inline const QString kFtpSection = QStringLiteral("FTP");
inline const QString kRequireTlsKey = QStringLiteral("RichiediTLS");
inline const QString kCaFileKey = QStringLiteral("FileCA");

struct FtpServerLine {
    QString host;     // name or address, with ":port" when given
    bool tls = false; // "ftps://" asked for explicit TLS
};

// "ftps://host[:port]" asks for TLS, "ftp://" or no prefix for plain FTP (letter case ignored);
// closing "/" are dropped so the remote path follows the host.
FtpServerLine parseServerLine(const QString& line);

bool tlsRequiredSetting();
QString caFileSetting();

// The settings window's note for a server line: empty when the connection will be encrypted.
QString unencryptedNotice(const QString& serverLine, bool tlsRequired);

// The remote folder that receives the files: the remote path with a "/" at each end (added when
// missing, so "/incoming" means "/incoming/"), then "put_korvalis".
QString remoteUploadFolder(const QString& pathRemoto);
// The settings window's note on where the files go, e.g. "I file vengono inviati in
// ftp://server/incoming/put_korvalis/".
QString destinationNotice(const QString& serverLine, const QString& pathRemoto);

} // namespace core
