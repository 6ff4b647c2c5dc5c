/*
 * Manages our process's place in the database's `.ldb` locking-information file and reads the
 * other users it records. join() creates or opens the file, claims a free entry under the join
 * mutex and writes our names into it. The destructor deletes the file when it is the last holder.
 * writeAllowed() and otherUsers() find the held entries through collectHeld() and tell ours from
 * another Jet user's by the marker lock. listSharedUsers() opens a separate description, so our
 * own entries count as held too.
 */
#include "file/lock_info_file.h"

#include "base/error.h"
#include "file/file_lock.h"
#include "file/page_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

using namespace ldb;

// 1 taken, 0 held by someone else, -1 the file system cannot lock.
int tryLock(int fd, std::int64_t at)
{
    // EAGAIN or EACCES means another description holds the byte. Any other errno means the file
    // system cannot lock, which callers turn into a join or read error.
    if (filelock::set(fd, F_WRLCK, at))
        return 1;
    return errno == EAGAIN || errno == EACCES ? 0 : -1;
}

using filelock::heldByOthers;

// The held user locks among entries lo..hi, halving the range: a few calls when few users are in.
bool collectHeld(int fd, int lo, int hi, std::vector<int>* out)
{
    // A non-zero answer for the range means at least one entry is held, so both halves are
    // searched. With one user among 255 entries this takes about 17 calls instead of 255. A
    // negative answer aborts the whole search through &&.
    const int h = heldByOthers(fd, kUserLockBase + lo, hi - lo + 1);
    if (h < 0)
        return false;
    if (h == 0)
        return true;
    if (lo == hi) {
        out->push_back(lo);
        return true;
    }
    const int mid = lo + (hi - lo) / 2;
    return collectHeld(fd, lo, mid, out) && collectHeld(fd, mid + 1, hi, out);
}

// The join mutex: joins and leaves take it exclusive, the write check shared. Held only for a
// moment by a live process; a stopped one makes the others give up as any lock wait does.
bool lockMutex(int fd, short type) { return filelock::wait(fd, type, kJoinMutex, filelock::kOperationWait); }
void unlockMutex(int fd) { filelock::release(fd, kJoinMutex); }

// Compares device and inode of the open descriptor with what the path names now. It is false once
// the file has been unlinked or replaced by a newly created one.
bool sameFile(int fd, const std::string& path)
{
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name field as text: up to its first zero byte, Windows code page bytes taken as Latin-1,
// control characters as '?'.
std::string nameText(const std::uint8_t* p)
{
    std::string out;
    for (int i = 0; i < kNameSize && p[i] != 0; ++i) {
        const std::uint8_t c = p[i];
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // Each byte from 0x80 up is taken as a Latin-1 code point and written as two UTF-8
            // bytes: 0xE9 becomes 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool readEntry(int fd, int n, std::uint8_t (&buf)[kEntrySize])
{
    // The zeroed buffer means a short read past the end of the file reads as an empty name. Only a
    // pread error reports failure.
    std::memset(buf, 0, sizeof buf);
    const ssize_t got = ::pread(fd, buf, sizeof buf, off_t(n) * kEntrySize);
    return got >= 0;
}

Status notJoined(const std::string& ldbPath, const std::string& why)
{
    return Status::make(Status::Error::LockFileUnusable,
                        "Cannot write to the database: the lock-information file '" + ldbPath +
                            "' could not be used (" + why +
                            "). The database's folder must allow creating and deleting files.",
                        {ldbPath, why});
}

} // namespace

std::string lockInfoPath(const std::string& databasePath)
{
    const std::size_t slash = databasePath.find_last_of('/');
    const std::size_t dot = databasePath.find_last_of('.');
    // A dot counts only when it comes after the last slash and is not the first character of the
    // name. "/d/db.mdb" gives "/d/db.ldb", while "/d/.hidden" and "a.b/c" just get ".ldb"
    // appended.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (!hasExtension)
        return databasePath + ".ldb";
    std::string ext = databasePath.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".ldb") // a database named like its own lock file
        return databasePath + ".ldb";
    return databasePath.substr(0, dot) + ".ldb";
}

std::string localComputerName()
{
    char host[256] = {};
    // The buffer is zeroed and gethostname is given one byte less, so the name always ends in a
    // zero. An empty or failed name falls back to a fixed one.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0)
        std::strcpy(host, "LINUX");
    std::string name(host);
    // "node7.local" becomes "NODE7". The name is cut at 15 characters and upper-cased below.
    name = name.substr(0, name.find('.'));
    if (name.size() > 15)
        name.resize(15);
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::unique_ptr<LockInfoFile> LockInfoFile::join(const std::string& databasePath)
{
    std::unique_ptr<LockInfoFile> f(new LockInfoFile());
    f->path_ = lockInfoPath(databasePath);
    // The file can be deleted by the last user leaving between our open and our lock: a lock on
    // a file no longer in the folder is no entry, so open again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_CREAT makes the first user create the file. Each failed attempt is closed, which drops
        // any locks taken through that descriptor.
        const int fd = ::open(f->path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            f->joinError_ = notJoined(f->path_, std::strerror(errno));
            return f;
        }
        // The exclusive mutex keeps a leaving process from deleting the file while we pick an
        // entry. On every return below except success, close() releases it.
        if (!lockMutex(fd, F_WRLCK)) {
            f->joinError_ = notJoined(f->path_, std::string("locks unavailable: ") + std::strerror(errno));
            ::close(fd);
            return f;
        }
        // The last user left and unlinked the file between our open and our lock, so an entry here
        // would be invisible to others; retry, at most 8 times.
        if (!sameFile(fd, f->path_)) {
            ::close(fd);
            continue;
        }
        for (int n = 0; n < kEntries; ++n) {
            // Skip entries in use before touching their marker, so that a Jet user's entry never
            // shows our marker, even for a moment.
            const int inUse = heldByOthers(fd, kUserLockBase + n, 1);
            // The marker is tried only for a free entry, and the user lock only once the marker is
            // ours. If the user lock is lost to a racing Jet user, the marker is released and the
            // next entry is tried.
            const int marker = inUse == 0 ? tryLock(fd, kMarkerBase + n) : 0;
            const int user = marker == 1 ? tryLock(fd, kUserLockBase + n) : 0;
            if (inUse < 0 || marker < 0 || user < 0) {
                f->joinError_ = notJoined(f->path_, std::string("locks unavailable: ") + std::strerror(errno));
                ::close(fd);
                return f;
            }
            if (user != 1) {
                if (marker == 1)
                    filelock::release(fd, kMarkerBase + n);
                continue;
            }
            std::uint8_t entry[kEntrySize] = {};
            const std::string computer = localComputerName();
            static const char kAccount[] = "Admin";
            // The computer name is cut to 31 bytes, so the name field keeps a terminating zero.
            // The account field always gets the same fixed name.
            std::memcpy(entry, computer.data(), std::min<std::size_t>(computer.size(), kNameSize - 1));
            std::memcpy(entry + kNameSize, kAccount, sizeof kAccount - 1);
            if (::pwrite(fd, entry, sizeof entry, off_t(n) * kEntrySize) != ssize_t(sizeof entry)) {
                f->joinError_ = notJoined(f->path_, std::strerror(errno));
                ::close(fd);
                return f;
            }
            // Which process holds the entry: information only, a failure changes nothing.
            const pid_t pid = ::getpid();
            // The pid is carried as the lock's length, so it must be positive and below the stride
            // to stay inside its entry's slot. A failure is ignored.
            if (pid > 0 && pid < kProcessStride)
                filelock::set(fd, F_WRLCK, kProcessBase + n * kProcessStride, pid);
            // The mutex is released only after the entry, names and process lock are all in place,
            // so a concurrent writeAllowed() never sees half a join.
            unlockMutex(fd);
            f->fd_ = fd;
            f->entry_ = n;
            return f;
        }
        ::close(fd);
        // Every one of the 255 entries was held or lost to a race, so the join is kept with this
        // refusal.
        f->joinError_ = Status::make(Status::Error::TooManyUsers,
                                     "The database is open by the most users it allows (255): cannot write.");
        return f;
    }
    f->joinError_ = notJoined(f->path_, "the file keeps being deleted and created again");
    return f;
}

LockInfoFile::~LockInfoFile()
{
    // An object whose join failed holds no descriptor and nothing to release.
    if (fd_ < 0)
        return;
    // Last one out deletes the file; the mutex keeps another of ours from joining meanwhile.
    if (lockMutex(fd_, F_WRLCK) && heldByOthers(fd_, kUserLockBase, kEntries) == 0 && sameFile(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_); // releases every lock of this description at once
}

Status LockInfoFile::writeAllowed() const
{
    // A failed join answers every write check with the reason it was recorded with.
    if (!joined())
        return joinError_;
    // Shared: no join of ours is half done while we look.
    if (!lockMutex(fd_, F_RDLCK))
        return Status::ioError("locking file " + path_ + ": " + std::strerror(errno));
    // Taken shared, so several of our checks can run at once while joins and leaves, which take it
    // exclusive, wait.
    std::vector<int> held;
    const bool known = collectHeld(fd_, 0, kEntries - 1, &held);
    std::vector<std::string> computers;
    bool anyForeign = false;
    bool markersKnown = true;
    for (const int n : held) {
        if (n == entry_)
            continue;
        // A held marker means the entry is one of our processes, which never blocks a write. An
        // entry without one is a foreign user, and its computer name is listed once.
        const int marker = heldByOthers(fd_, kMarkerBase + n, 1);
        if (marker < 0)
            markersKnown = false;
        if (marker == 1)
            continue;
        anyForeign = true;
        std::uint8_t e[kEntrySize];
        const std::string name = readEntry(fd_, n, e) ? nameText(e) : std::string();
        if (std::find(computers.begin(), computers.end(), name) == computers.end())
            computers.push_back(name);
    }
    unlockMutex(fd_);
    // Errors are reported only after the mutex is released. If a lock query failed, the entry list
    // is incomplete, so no answer is given rather than a wrong ok.
    if (!known || !markersKnown)
        return Status::ioError("reading the locks of file " + path_ + ": " + std::strerror(errno));
    if (anyForeign)
        return usedByOthers(computers);
    return Status::ok();
}

std::vector<std::string> LockInfoFile::otherUsers() const
{
    std::vector<std::string> out;
    if (fd_ < 0)
        return out;
    std::vector<int> held;
    if (!collectHeld(fd_, 0, kEntries - 1, &held))
        return out;
    const std::string here = localComputerName();
    for (const int n : held) {
        if (n == entry_)
            continue;
        std::uint8_t e[kEntrySize];
        std::string who = readEntry(fd_, n, e) ? nameText(e) : std::string();
        if (who.empty())
            who = "(unnamed computer)";
        // Entries without our marker are labelled as other Jet users and carry no process number.
        if (heldByOthers(fd_, kMarkerBase + n, 1) != 1) {
            out.push_back(who + " (other Jet user)");
            continue;
        }
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // Queries the entry's whole process slot. F_OFD_GETLK reports the conflicting lock, and
        // that lock's length is the pid the holder wrote at join.
        fl.l_start = off_t(kProcessBase + n * kProcessStride);
        fl.l_len = off_t(kProcessStride);
        if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_len > 0) {
            const long pid = long(fl.l_len);
            who += " (process " + std::to_string(pid);
            // The process name is read from /proc only when the entry names this computer, because
            // a pid from another machine says nothing here.
            if (who.rfind(here, 0) == 0) {
                char comm[64] = {};
                const std::string commPath = "/proc/" + std::to_string(pid) + "/comm";
                if (FILE* f = std::fopen(commPath.c_str(), "r")) {
                    if (std::fgets(comm, sizeof comm, f)) {
                        std::string name(comm);
                        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                            name.pop_back();
                        if (!name.empty())
                            who += " " + name;
                    }
                    std::fclose(f);
                }
            }
            who += ")";
        }
        out.push_back(who);
    }
    return out;
}

Status checkForeignUsers(const PageFile& file)
{
    // A file opened without a locking-information object has no entry, so it is refused as in use.
    const LockInfoFile* users = file.lockInfo();
    if (!users)
        return Status::inUse(file.path());
    return users->writeAllowed();
}

Status listSharedUsers(const std::string& databasePath, std::vector<SharedUser>* users)
{
    users->clear();
    // A missing file means nobody has joined, which is an empty list and ok.
    const std::string path = lockInfoPath(resolvedPath(databasePath));
    // A description of its own: our own process's entries show as held too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Status::ok();
        return Status::ioError(path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Status::ioError(path + ": " + std::strerror(errno));
    }
    // Only whole 64-byte entries are read, capped at 255. A 200-byte file yields 3 entries and the
    // partial tail is ignored.
    const int count = int(std::min<off_t>(st.st_size / kEntrySize, kEntries));
    for (int n = 0; n < count; ++n) {
        std::uint8_t e[kEntrySize];
        if (!readEntry(fd, n, e))
            break;
        SharedUser u;
        u.entry = n;
        u.computer = nameText(e);
        u.account = nameText(e + kNameSize);
        const int held = heldByOthers(fd, kUserLockBase + n, 1);
        // The marker is queried only for held entries. A free entry is reported as neither held
        // nor ours.
        const int marker = held == 1 ? heldByOthers(fd, kMarkerBase + n, 1) : 0;
        if (held < 0 || marker < 0) {
            ::close(fd);
            return Status::ioError("reading the locks of file " + path + ": " + std::strerror(errno));
        }
        u.held = held == 1;
        u.ours = marker == 1;
        users->push_back(std::move(u));
    }
    ::close(fd);
    return Status::ok();
}

} // namespace jet
