/*
 * Runs an external command line and waits for it to end. splitCommandLine breaks the text into
 * arguments, findProgram turns the first one into the path of an executable, and EsegAtte builds
 * the argument and environment arrays and starts the program with posix_spawn. waitForChild then
 * waits up to the time limit. The result is one of the EsegAtte codes, with the exit status or the
 * reason the start failed written to EsegAtteDetails.
 */
#include "transfer/process_runner.h"

#include "core/app_paths.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, copied into the child's, minus the entries overridden by
// extraEnvironment.
extern char** environ;

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Waits for the child to end, at most timeLimit ms (negative: no limit). Returns 0 when it
// ended (status filled), 258 when the limit passed, -1 when the wait failed.
qint32 waitForChild(pid_t pid, qint32 timeLimit, int& status)
{
    using Clock = std::chrono::steady_clock;
    // With no limit, remainingMs returns -1, which poll takes as no timeout.
    const bool limited = timeLimit >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeLimit : 0);
    auto remainingMs = [&]() -> int {
        if (!limited)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? int(left) : 0;
    };

#ifdef SYS_pidfd_open
    // A process descriptor becomes readable when the child ends, so one poll waits with the
    // timeout. When the syscall fails, the polling loop below is used instead.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        do {
            // Each retry after EINTR recomputes the time left, so the deadline stays fixed.
            ready = ::poll(&p, 1, remainingMs());
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready < 0)
            return EsegAtteFailed;
        if (ready == 0)
            return EsegAtteTimeout;
        pid_t got;
        do {
            // The child has already ended, so this waitpid only collects its status.
            got = ::waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        return got == pid ? EsegAtteEnded : EsegAtteFailed;
    }
#endif
    // Kernels without process descriptors: look now and then.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return EsegAtteEnded;
        if (got < 0 && errno != EINTR)
            return EsegAtteFailed;
        const int left = remainingMs();
        if (left == 0)
            return EsegAtteTimeout;
        auto step = pause;
        if (left > 0 && step > std::chrono::milliseconds(left))
            step = std::chrono::milliseconds(left);
        std::this_thread::sleep_for(step);
        if (pause < std::chrono::milliseconds(20))
            pause *= 2;
    }
}

} // namespace

// Double quotes toggle quoting and are dropped, and quoted blanks stay in the word; there are no
// escapes. `prog "a b" ""` gives prog, "a b" and an empty argument, and `x"y z"` gives "xy z".
QStringList splitCommandLine(const QString& commandLine)
{
    QStringList parts;
    QString current;
    bool inToken = false;
    bool quoted = false;
    for (const QChar c : commandLine) {
        if (c == u'"') {
            quoted = !quoted;
            inToken = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (inToken) {
                parts.push_back(current);
                current.clear();
                inToken = false;
            }
        } else {
            current.append(c);
            inToken = true;
        }
    }
    if (inToken)
        parts.push_back(current);
    return parts;
}

QString findProgram(const QString& name)
{
    if (name.isEmpty())
        return {};
    // A name with a slash is checked as given, relative to the current folder, and no folder is
    // searched.
    if (name.contains(u'/'))
        return isExecutableFile(name) ? QFileInfo(name).absoluteFilePath() : QString();
    // An installed program keeps its helpers (coreftp) in a private folder, looked at first;
    // a build folder or a portable copy has them beside the program.
    for (const QString& folder : {privateProgramFolder(), programFolder()}) {
        const QString own = joinPath(folder, name);
        if (isExecutableFile(own))
            return own;
    }
    const QString path = qEnvironmentVariable("PATH");
    // Empty PATH entries are skipped, so the current folder is never searched through them.
    for (const QString& folder : path.split(u':', Qt::SkipEmptyParts)) {
        const QString candidate = joinPath(folder, name);
        if (isExecutableFile(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return {};
}

qint32 EsegAtte(const QString& commandLine, const QString& workFolder, qint32 windowStyle, qint32 timeLimit,
                const QStringList& extraEnvironment, EsegAtteDetails* details)
{
    Q_UNUSED(windowStyle); // no window styles here: a program that opens a window shows it normally
    EsegAtteDetails local;
    // Results go to the caller's details when given, else to a local copy, and are reset so no
    // field from an earlier call remains.
    EsegAtteDetails& out = details ? *details : local;
    out = EsegAtteDetails{};

    const QStringList parts = splitCommandLine(commandLine);
    if (parts.isEmpty()) {
        out.startError = QStringLiteral("empty command line");
        return EsegAtteFailed;
    }
    const QString program = findProgram(parts.front());
    if (program.isEmpty()) {
        out.startError = QStringLiteral("program not found: %1").arg(parts.front());
        return EsegAtteFailed;
    }
    if (!workFolder.isEmpty() && !QFileInfo(workFolder).isDir()) {
        out.startError = QStringLiteral("working folder not found: %1").arg(workFolder);
        return EsegAtteFailed;
    }

    // argStore owns the bytes that argv points into, so it must live until the spawn. argv[0] is
    // the resolved path, not the word as typed.
    std::vector<QByteArray> argStore;
    argStore.reserve(parts.size());
    argStore.push_back(QFile::encodeName(program));
    for (qsizetype i = 1; i < parts.size(); ++i)
        argStore.push_back(QFile::encodeName(parts[i]));
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The caller's environment, with the extra entries replacing same-named ones.
    std::vector<QByteArray> envStore;
    std::vector<QByteArray> extraNames;
    for (const QString& e : extraEnvironment) {
        const QByteArray entry = QFile::encodeName(e);
        const qsizetype eq = entry.indexOf('=');
        // Entries with no '=' or an empty name are skipped.
        if (eq <= 0)
            continue;
        // The name keeps its '=', so "PATH=" does not replace entries such as "PATHEXT=...". Extra
        // entries come first, followed by the inherited ones that are not replaced.
        extraNames.push_back(entry.left(eq + 1));
        envStore.push_back(entry);
    }
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        bool replaced = false;
        for (const QByteArray& n : extraNames)
            replaced = replaced || entry.startsWith(n);
        if (!replaced)
            envStore.push_back(entry);
    }
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Kept outside the if, because the file action refers to these bytes until the spawn.
    const QByteArray folder = QFile::encodeName(workFolder);
    if (!workFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // No inherited handles beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t pid = -1;
    // The full path is passed to posix_spawn, not posix_spawnp, so PATH is not searched again.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A nonzero rc is an errno value, reported with its text.
    if (rc != 0 || pid <= 0) {
        out.startError = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
        return EsegAtteFailed;
    }

    int status = 0;
    const qint32 result = waitForChild(pid, timeLimit, status);
    if (result == EsegAtteEnded) {
        // A child killed by a signal reports 128 plus the signal number: SIGKILL (9) gives 137.
        if (WIFEXITED(status))
            out.exitStatus = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            out.exitStatus = 128 + WTERMSIG(status);
    }
    return result;
}
