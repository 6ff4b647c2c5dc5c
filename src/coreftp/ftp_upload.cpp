/*
 * Uploads the local files matching a folder/pattern to an FTP folder through libcurl and reports
 * the outcome. parseArguments fills Options from the command line. upload then splits the address
 * with parseTarget, lists the matching regular files, checks the CA file and, unless overwriting,
 * reads the remote folder's names with remoteNames, so a name already present stops the run. Each
 * file goes over one reused handle, and its sent byte count is checked against the local size. Its
 * name is printed unless silent, and a tab-separated line is appended to the report; the first
 * failure ends the run with an exit code and a one-line Italian message.
 */
#include "ftp_upload.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace coreftp {

namespace {

// Accepts one to six decimal digits only, so the largest value is 999999 seconds; "30" gives 30,
// while "0", "+5" and " 5" are refused.
bool parseSeconds(const std::string& text, long& out)
{
    if (text.empty() || text.size() > 6)
        return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0)
        return false;
    out = value;
    return true;
}

// Taking unsigned char keeps bytes above 0x7f, as in UTF-8 text, from counting as control
// characters; DEL counts.
bool hasControlCharacter(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Why a local file could not be read, in Italian (strerror speaks the C locale's English).
std::string systemReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "permesso negato";
    case ENOENT: return "file non trovato";
    case EISDIR: return "è una cartella";
    case EIO: return "errore di lettura del disco";
    default: return "errore di sistema " + std::to_string(error);
    }
}

// Line breaks become spaces and trailing spaces are dropped, so "x\r\n" gives "x".
std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The parts of the target address: where to connect (without credentials) and who logs in.
struct Target {
    std::string folderUrl;  // ftp://server[:port]/path/folder, no user information
    std::string shown;      // server[:port]/path/folder, for messages
    std::string remotePath; // /path/folder/, decoded, for the report
    std::string user;
    std::string password;
    // Set only when the address carries a user; setCommonOptions hands credentials to the library
    // only then.
    bool hasUser = false;
};

// Accepts any scheme at first so that a non-ftp scheme gets its own message, copies out the
// credentials, then clears user, password, options, query and fragment before rebuilding
// folderUrl, so the address used for connecting and for messages holds no credentials.
bool parseTarget(const std::string& url, const char* envPassword, Target& target, std::string& error)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u) {
        error = "memoria esaurita";
        return false;
    }
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        error = "l'indirizzo remoto non è un indirizzo ftp:// valido";
        return false;
    }
    // Copies one part into out; false when the part is absent, leaving out unchanged.
    auto part = [&](CURLUPart which, std::string& out, unsigned flags) {
        char* value = nullptr;
        if (curl_url_get(u.get(), which, &value, flags) != CURLUE_OK || !value)
            return false;
        out = value;
        curl_free(value);
        return true;
    };
    std::string scheme;
    part(CURLUPART_SCHEME, scheme, 0);
    if (scheme != "ftp") {
        error = "l'indirizzo remoto deve iniziare con ftp://";
        return false;
    }
    target.hasUser = part(CURLUPART_USER, target.user, CURLU_URLDECODE);
    bool hasPassword = part(CURLUPART_PASSWORD, target.password, CURLU_URLDECODE);
    // A password in the address wins; the environment's is used only when the address has none.
    if (!hasPassword && envPassword) {
        target.password = envPassword;
        hasPassword = true;
    }
    // The environment password counts here too, so supplying one without a user in the address is
    // refused.
    if (hasPassword && !target.hasUser) {
        error = "l'indirizzo remoto ha una password ma nessun nome utente";
        return false;
    }
    // A line break would end the USER or PASS command early and start another one.
    if (hasControlCharacter(target.user) || hasControlCharacter(target.password)) {
        error = "il nome utente o la password contiene un carattere di controllo";
        return false;
    }
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    if (!part(CURLUPART_URL, target.folderUrl, 0)) {
        error = "l'indirizzo remoto non è un indirizzo ftp:// valido";
        return false;
    }
    std::string host, port, path;
    part(CURLUPART_HOST, host, 0);
    part(CURLUPART_PORT, port, 0);
    part(CURLUPART_PATH, path, 0);
    // %0A, %0D or %00 would be decoded into the CWD and STOR commands.
    std::string lower = path;
    // Lowercasing lets one search catch both "%0a" and "%0A".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (hasControlCharacter(path) || lower.find("%0a") != std::string::npos || lower.find("%0d") != std::string::npos ||
        lower.find("%00") != std::string::npos) {
        error = "il percorso remoto contiene un carattere di controllo";
        return false;
    }
    target.shown = host + (port.empty() ? "" : ":" + port) + path;
    part(CURLUPART_PATH, target.remotePath, CURLU_URLDECODE);
    // The decoded path always ends in "/" so the report can append a file name: "/out" becomes
    // "/out/", and an empty path becomes "/".
    if (target.remotePath.empty() || target.remotePath.back() != '/')
        target.remotePath += '/';
    return true;
}

// Settings shared by the listing handle and the upload handle; errorBuffer must outlive the
// handle's transfers, since the library writes its message there.
void setCommonOptions(CURL* h, const Options& options, const Target& target, char* errorBuffer)
{
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    if (target.hasUser) {
        curl_easy_setopt(h, CURLOPT_USERNAME, target.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, target.password.c_str());
    }
    if (options.tls) {
        // AUTH TLS before USER, and the data connections encrypted too; a server that refuses
        // fails the transfer (never a fall-back to the clear).
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
    } else {
        // Without --tls, encryption is turned off explicitly rather than left to the library
        // default.
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    // Passive mode (EPSV, then PASV), binary transfers.
    curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connectTimeout);
    // connectTimeout is in seconds and this option takes milliseconds, so 30 becomes 30000.
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, options.connectTimeout * 1000L);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, options.stallTimeout);
    // A transfer that moves less than one byte a second for the stall time is given up.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallTimeout);
}

// What went wrong, in the words the program's users read (the library's own text is English);
// the library's number stays for whoever looks further.
std::string curlFailure(CURLcode code, const char*)
{
    // Several codes share one message (send, receive and partial-file errors all read as a broken
    // connection); the number appended at the end keeps them apart.
    std::string text;
    switch (code) {
    case CURLE_LOGIN_DENIED: text = "il server ha rifiutato l'accesso (nome utente o password non accettati)"; break;
    case CURLE_COULDNT_RESOLVE_HOST: text = "il nome del server non è stato trovato"; break;
    case CURLE_COULDNT_CONNECT:
        text = "la connessione al server non è riuscita (connessione rifiutata o server spento)";
        break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT: text = "il server non ha risposto entro il tempo previsto"; break;
    case CURLE_REMOTE_ACCESS_DENIED:
        text = "il server non consente l'accesso alla cartella remota (permesso negato)";
        break;
    case CURLE_UPLOAD_FAILED: text = "il server ha rifiutato il file (permesso negato o nome non valido)"; break;
    case CURLE_REMOTE_DISK_FULL: text = "spazio esaurito sul server"; break;
    case CURLE_READ_ERROR: text = "il file locale non può essere letto"; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: text = "la connessione con il server si è interrotta"; break;
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_PORT_FAILED: text = "la connessione per i dati con il server non è riuscita"; break;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: text = "la connessione cifrata (TLS) non è riuscita"; break;
    case CURLE_OUT_OF_MEMORY: text = "memoria esaurita"; break;
    default: text = "il trasferimento FTP non è riuscito"; break;
    }
    return text + " (errore FTP " + std::to_string(int(code)) + ")";
}

// The exit code of a failed transfer: one of the TLS refusals, or ExitFailed.
int failureExit(CURL* h, CURLcode code, const char* errorBuffer)
{
    // Only TLS-related codes get exits of their own; login, network and any other failure give
    // ExitFailed.
    switch (code) {
    case CURLE_USE_SSL_FAILED: return ExitTlsUnavailable;
    case CURLE_SSL_CACERT_BADFILE: return ExitCaFileUnreadable;
    case CURLE_PEER_FAILED_VERIFICATION: {
        // Otherwise OpenSSL's verification result (X509_V_ERR_*) names the reason.
        // libcurl checks the host name itself and says so only in its message.
        if (errorBuffer && std::strstr(errorBuffer, "target host name"))
            return ExitCertWrongHost;
        // Read only when the message has not already named the host; any result not listed counts
        // as an untrusted certificate.
        long verify = 0;
        curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify) {
        case 62: // host name mismatch
        case 64: // IP address mismatch
            return ExitCertWrongHost;
        case 9: // not yet valid
            return ExitCertNotYetValid;
        case 10: // expired
            return ExitCertExpired;
        default: return ExitCertUntrusted;
        }
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED: return ExitTlsFailed;
    default: return ExitFailed;
    }
}

// Write callback that appends each chunk to the std::string given as user data; returning the full
// size tells the library that everything was taken.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Upload replies hold nothing worth keeping, but the callback must still report every byte as
// handled, or the library ends the transfer with an error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Names already in the remote folder; a folder that does not exist yet is empty.
bool remoteNames(const Options& options, const Target& target, std::set<std::string>& names, std::string& error,
                 int& exitCode)
{
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setCommonOptions(h.get(), options, target, errorBuffer);
    std::string listing;
    // A closing "/" makes the library list the folder instead of fetching a file.
    const std::string url = target.folderUrl + (target.folderUrl.ends_with('/') ? "" : "/");
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    // Names only, one per line.
    curl_easy_setopt(h.get(), CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &listing);
    const CURLcode code = curl_easy_perform(h.get());
    // A denied or missing folder is taken as holding no names yet, so the upload may go on to
    // create it; any other failure stops the run with its own exit code.
    if (code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_REMOTE_FILE_NOT_FOUND ||
        code == CURLE_FTP_COULDNT_RETR_FILE)
        return true;
    if (code != CURLE_OK) {
        error = "impossibile leggere il contenuto di " + target.shown + ": " + curlFailure(code, errorBuffer);
        exitCode = failureExit(h.get(), code, errorBuffer);
        return false;
    }
    std::size_t start = 0;
    while (start < listing.size()) {
        // Splits on "\n", drops a trailing "\r" and cuts any leading path: the line "out/a.pdf\r"
        // yields "a.pdf".
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string name = listing.substr(start, end - start);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
        if (!name.empty())
            names.insert(name);
        start = end + 1;
    }
    return true;
}

} // namespace

// Options may come in any order. Exactly one positional argument, the remote address, is allowed.
// A lone "-" counts as positional, and a repeated -u keeps the last pattern.
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool haveUpload = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-s") {
            options.silent = true;
        } else if (a == "-O") {
            options.overwrite = true;
        } else if (a == "-u") {
            if (i + 1 >= args.size()) {
                error = "-u needs a file pattern";
                return false;
            }
            options.pattern = args[++i];
            haveUpload = true;
        } else if (a == "--tls") {
            options.tls = true;
        } else if (a.rfind("--cacert=", 0) == 0) {
            options.caFile = a.substr(9);
            if (options.caFile.empty()) {
                error = "--cacert needs a file";
                return false;
            }
        } else if (a.rfind("--connect-timeout=", 0) == 0) {
            if (!parseSeconds(a.substr(18), options.connectTimeout)) {
                error = "bad value in " + a;
                return false;
            }
        } else if (a.rfind("--stall-timeout=", 0) == 0) {
            if (!parseSeconds(a.substr(16), options.stallTimeout)) {
                error = "bad value in " + a;
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (!haveUpload) {
        error = "nothing to do: give -u \"<folder>/<pattern>\"";
        return false;
    }
    // Checked after the loop, so --cacert may come before --tls.
    if (!options.caFile.empty() && !options.tls) {
        error = "--cacert is for --tls";
        return false;
    }
    if (positional.size() != 1) {
        error = positional.empty() ? "the remote address is missing" : "too many arguments";
        return false;
    }
    options.url = positional.front();
    return true;
}

std::vector<std::string> matchingFiles(const std::string& pattern, std::string& folder)
{
    const std::size_t slash = pattern.rfind('/');
    folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::vector<std::string> names;
    if (namePattern.empty())
        return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (fnmatch(namePattern.c_str(), name.c_str(), FNM_PERIOD | FNM_CASEFOLD) != 0)
            continue;
        struct stat st {};
        if (stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string reportLine(const std::string& name, const std::string& remote, const std::string& size,
                       const std::string& outcome)
{
    // Local time with its UTC offset; "-" stays when the conversion fails.
    char when[64] = "-";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &local);
    // Tabs and line breaks inside a field become spaces so each record stays one line of five
    // tab-separated fields; an empty field is written as "-".
    auto field = [](std::string text) {
        for (char& c : text)
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
        return text.empty() ? std::string("-") : text;
    };
    return std::string(when) + '\t' + field(name) + '\t' + field(remote) + '\t' + field(size) + '\t' + field(outcome) +
           '\n';
}

// An empty report path means no report. The file is opened in append mode for each line and closed
// again; one that cannot be opened is passed over without an error.
void appendReport(const Options& options, const std::string& line)
{
    if (options.report.empty())
        return;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(options.report.c_str(), "ab"));
    if (out)
        std::fputs(line.c_str(), out.get());
}

// Every failure returns at once through fail, so files sent before it stay uploaded and remain
// listed in result.uploaded.
Result upload(const Options& options, const char* passwordFromEnvironment)
{
    Result result;
    Target target;
    std::string error;
    auto fail = [&](int code, const std::string& line) {
        result.exitCode = code;
        // Built only from parts without the user information (the server, the path, the
        // library's reasons): the credentials travel apart, through the library's options.
        result.failure = oneLine(line);
        return result;
    };
    if (!parseTarget(options.url, passwordFromEnvironment, target, error))
        return fail(ExitUsage, error);

    std::string folder;
    const std::vector<std::string> names = matchingFiles(options.pattern, folder);
    if (names.empty())
        return fail(ExitNoMatch, "nessun file corrisponde a " + options.pattern);

    // Opening the CA file here gives an unreadable one its own exit code and the system's reason
    // before any connection is made.
    if (options.tls && !options.caFile.empty()) {
        std::unique_ptr<std::FILE, FileCloser> ca(std::fopen(options.caFile.c_str(), "rb"));
        if (!ca)
            return fail(ExitCaFileUnreadable, "il file dell'autorità di certificazione " + options.caFile +
                                                  " non può essere letto: " + systemReason(errno));
    }

    std::set<std::string> existing;
    int listExit = ExitFailed;
    // Skipped with -O; taken once before any upload, so names are checked against the folder as it
    // stood at the start.
    if (!options.overwrite && !remoteNames(options, target, existing, error, listExit))
        return fail(listExit, error);

    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h)
        return fail(ExitFailed, "impossibile avviare la libreria FTP");
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setCommonOptions(h.get(), options, target, errorBuffer);
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    // Missing remote folders on the path are created, with the change of folder retried after a
    // failed attempt to make one.
    curl_easy_setopt(h.get(), CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, discard);

    const std::string base = target.folderUrl + (target.folderUrl.ends_with('/') ? "" : "/");
    // One handle serves every file; only the address, the source stream and the size change per
    // file.
    for (const std::string& name : names) {
        // With -O the set is empty, so every name is sent.
        if (existing.count(name))
            return fail(ExitFailed, name + ": già presente su " + target.shown + " (-O per sostituirlo)");
        const std::string local = folder + name;
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(local.c_str(), "rb"));
        if (!file)
            return fail(ExitFailed, name + ": non può essere letto: " + systemReason(errno));
        struct stat st {};
        if (fstat(fileno(file.get()), &st) != 0)
            return fail(ExitFailed, name + ": non può essere letto: " + systemReason(errno));

        // The file name is percent-encoded so that spaces, "#" or "%" in it stay part of the path.
        char* escaped = curl_easy_escape(h.get(), name.c_str(), int(name.size()));
        if (!escaped)
            return fail(ExitFailed, "memoria esaurita");
        const std::string url = base + escaped;
        curl_free(escaped);

        // Cleared so a failure's message cannot come from an earlier file's transfer.
        errorBuffer[0] = '\0';
        curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(h.get(), CURLOPT_READDATA, file.get());
        // The declared size lets the library send exactly st_size bytes; the count read back
        // afterwards must match, or the file counts as failed.
        curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(st.st_size));
        const CURLcode code = curl_easy_perform(h.get());
        if (code != CURLE_OK)
            return fail(failureExit(h.get(), code, errorBuffer),
                        name + ": non inviato a " + target.shown + ": " + curlFailure(code, errorBuffer));
        curl_off_t sent = 0;
        curl_easy_getinfo(h.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
        if (sent != curl_off_t(st.st_size))
            return fail(ExitFailed, name + ": solo " + std::to_string(sent) + " byte di " + std::to_string(st.st_size) +
                                        " sono arrivati su " + target.shown);
        result.uploaded.push_back(name);
        // The report names the decoded remote path: "/out/" with "a.pdf" gives "/out/a.pdf".
        appendReport(options, reportLine(name, target.remotePath + name, std::to_string(st.st_size), "inviato"));
        if (!options.silent) {
            std::printf("%s\n", name.c_str());
            std::fflush(stdout);
        }
    }
    return result;
}

} // namespace coreftp
