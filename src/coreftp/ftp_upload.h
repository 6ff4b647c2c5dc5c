#pragma once
// The upload job of coreftp: every local file matching one pattern goes into one remote
// folder of an FTP server, over one reused control connection.
#include <string>
#include <vector>

namespace coreftp {

struct Options {
    bool silent = false;      // -s: nothing on stdout, only the failure line on stderr
    bool overwrite = false;   // -O: replace files already on the server
    std::string pattern;      // -u: "<folder>/<name pattern>", the folder taken literally
    std::string url;          // ftp://[user[:password]@]server[:port]/path/folder
    bool tls = false;         // --tls: explicit TLS (AUTH TLS) for login and data, verified
    std::string caFile;       // --cacert=FILE: the site's certificate authority (with --tls)
    long connectTimeout = 30; // seconds to establish the control and data connections
    long stallTimeout = 60;   // seconds without progress (or without a server reply)
    std::string report;       // file that receives one line per file sent (COREFTP_REPORT)
};

// One line of the report: "time<TAB>name<TAB>remote path<TAB>size<TAB>result", the time local
// ISO 8601; "-" stands for a name or size not known.
std::string reportLine(const std::string& name, const std::string& remote, const std::string& size,
                       const std::string& outcome);
// Appends a line to the report file (nothing when none is named).
void appendReport(const Options& options, const std::string& line);

// Exit codes.
// Exit codes. The TLS refusals have codes of their own so the caller can name the reason
// without reading the client's messages; none of them is ever followed by a plain retry.
enum Exit : int {
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2,
    ExitNoMatch = 3,
    ExitTlsUnavailable = 10,   // the server does not offer TLS; nothing was sent after AUTH
    ExitCertUntrusted = 11,    // the certificate is not signed by a known authority
    ExitCertExpired = 12,      // the certificate has expired
    ExitCertNotYetValid = 13,  // the certificate is not valid yet
    ExitCertWrongHost = 14,    // the certificate is for another host name
    ExitTlsFailed = 15,        // the TLS handshake failed for another reason
    ExitCaFileUnreadable = 16, // the named CA file cannot be read
};

// Parses the command line (without argv[0]). On failure returns false and says why in `error`.
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The regular files of the pattern's folder whose names match its last component
// (shell-style wildcards, letter case ignored so "*.tif" takes SCAN.TIF as well; hidden files
// only when the pattern starts with "."), sorted by name. The folder part is never expanded.
std::vector<std::string> matchingFiles(const std::string& pattern, std::string& folder);

struct Result {
    int exitCode = ExitOk;
    std::string failure; // one line naming the first failure; never holds the password
    std::vector<std::string> uploaded;
};

// Uploads every matching file. `passwordFromEnvironment` is used when the address carries
// no password (it keeps the password off the process list); it may be null.
Result upload(const Options& options, const char* passwordFromEnvironment);

} // namespace coreftp
