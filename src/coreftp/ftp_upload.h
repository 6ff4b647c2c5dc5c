#pragma once
// The upload job of coreftp: every local file matching one pattern goes into one remote
// folder of an FTP server, over one reused control connection.
#include <string>
#include <vector>

namespace coreftp {

struct Options {
    bool silent = false;         // -s: nothing on stdout, only the failure line on stderr
    bool overwrite = false;      // -O: replace files already on the server
    std::string pattern;         // -u: "<folder>/<name pattern>", the folder taken literally
    std::string url;             // ftp://[user[:password]@]server[:port]/path/folder
    long connectTimeout = 30;    // seconds to establish the control and data connections
    long stallTimeout = 60;      // seconds without progress (or without a server reply)
};

// Exit codes.
enum Exit : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitNoMatch = 3 };

// Parses the command line (without argv[0]). On failure returns false and says why in `error`.
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The regular files of the pattern's folder whose names match its last component
// (shell-style wildcards, letter case ignored so "*.tif" takes SCAN.TIF as well; hidden files
// only when the pattern starts with "."), sorted by name. The folder part is never expanded.
std::vector<std::string> matchingFiles(const std::string& pattern, std::string& folder);

struct Result {
    int exitCode = ExitOk;
    std::string failure;        // one line naming the first failure; never holds the password
    std::vector<std::string> uploaded;
};

// Uploads every matching file. `passwordFromEnvironment` is used when the address carries
// no password (it keeps the password off the process list); it may be null.
Result upload(const Options& options, const char* passwordFromEnvironment);

} // namespace coreftp
