// coreftp -s -O -u "<folder>/*.<ext>" ftp://<user>[:<password>]@<server><path>
// Uploads every file matching the pattern into the remote folder, creating it when missing.
// Exit status 0 only when every matching file arrived; otherwise one line on stderr.
// Without a password in the address, COREFTP_PASSWORD is used: it keeps the password off the
// process list. COREFTP_REPORT names a file that gets one line per file sent, and the failure.
#include "ftp_upload.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void usage(std::FILE* out)
{
    std::fprintf(out, "usage: coreftp [-s] [-O] [--tls [--cacert=FILE]] [--connect-timeout=S] [--stall-timeout=S]\n"
                      "               -u \"<folder>/<pattern>\" "
                      "ftp://[user[:password]@]server[:port]/path\n"
                      "  -u  upload every file matching the pattern (letter case ignored) into the remote folder,\n"
                      "      created when missing\n"
                      "  -O  replace files already on the server\n"
                      "  -s  silent: print nothing but a failure\n"
                      "  --tls          explicit TLS (AUTH TLS) for the login and every transfer, the server's\n"
                      "                 certificate and host name verified; refused when the server cannot\n"
                      "  --cacert=FILE  trust the certificate authority in FILE (PEM) instead of the system's\n"
                      "Exit status: 0 done, 1 failed, 2 bad command line, 3 nothing matched; with --tls:\n"
                      "  10 no TLS on the server, 11 certificate of an unknown authority, 12 expired,\n"
                      "  13 not yet valid, 14 for another host name, 15 other TLS failure, 16 CA file unreadable\n"
                      "The password may come from COREFTP_PASSWORD instead of the address.\n"
                      "COREFTP_REPORT=FILE appends one line per file sent to FILE (time, name, remote path, size,\n"
                      "result, separated by tabs), and one line for a failure.\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return coreftp::ExitOk;
        }
    }
    coreftp::Options options;
    std::string error;
    if (!coreftp::parseArguments(args, options, error)) {
        std::fprintf(stderr, "coreftp: %s\n", error.c_str());
        usage(stderr);
        return coreftp::ExitUsage;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "coreftp: cannot initialise the FTP library\n");
        return coreftp::ExitFailed;
    }
    if (const char* report = std::getenv("COREFTP_REPORT"))
        options.report = report;
    const coreftp::Result result = coreftp::upload(options, std::getenv("COREFTP_PASSWORD"));
    curl_global_cleanup();
    if (result.exitCode != coreftp::ExitOk) {
        std::fprintf(stderr, "coreftp: %s\n", result.failure.c_str());
        coreftp::appendReport(options, coreftp::reportLine("-", "-", "-", "non inviato: " + result.failure));
        return result.exitCode;
    }
    if (!options.silent)
        std::printf("%zu file(s) uploaded\n", result.uploaded.size());
    return coreftp::ExitOk;
}
