/*
 * Wraps fcntl open-file-description locks on byte ranges counted from the start of the file. range
 * builds the request, set tries it once without blocking, wait repeats set with a growing pause
 * until a deadline, and heldByOthers probes a range without taking it.
 */
#include "file/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>

namespace jet::filelock {

namespace {

// One fcntl call on the range, repeated when a signal interrupts it.
int lockCall(int fd, int cmd, struct flock& fl)
{
    int r;
    do
        r = ::fcntl(fd, cmd, &fl);
    while (r < 0 && errno == EINTR);
    return r;
}

struct flock range(short type, std::int64_t at, std::int64_t length)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(at);
    // Under fcntl rules, a length of 0 reaches to the end of the file, however far it grows.
    fl.l_len = off_t(length);
    fl.l_pid = 0; // required for open-file-description locks
    return fl;
}

} // namespace

bool set(int fd, short type, std::int64_t at, std::int64_t length)
{
    struct flock fl = range(type, at, length);
    return lockCall(fd, F_OFD_SETLK, fl) == 0;
}

void release(int fd, std::int64_t at, std::int64_t length) { set(fd, F_UNLCK, at, length); }

bool wait(int fd, short type, std::int64_t at, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        // Always asks for a single byte, because set's default length is 1.
        if (set(fd, type, at))
            return true;
        // Only contention is retried. Any other error, such as a file system without lock support,
        // returns at once with set's errno.
        if (errno != EAGAIN && errno != EACCES)
            return false;
        if (std::chrono::steady_clock::now() >= until) {
            errno = EAGAIN;
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 200 µs (200, 400, 800 µs and so on) and is capped at 20 ms, so
        // long waits poll every 20 ms.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

int heldByOthers(int fd, std::int64_t at, std::int64_t length)
{
    struct flock fl = range(F_WRLCK, at, length);
    if (lockCall(fd, F_OFD_GETLK, fl) < 0)
        return -1;
    // GETLK tests with a write lock, so a read or write lock held by another description is
    // reported. The call replaces the flock with that conflicting lock, or sets l_type to F_UNLCK
    // when nothing conflicts.
    return fl.l_type == F_UNLCK ? 0 : 1;
}

} // namespace jet::filelock
