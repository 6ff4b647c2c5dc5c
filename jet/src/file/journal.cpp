#include "file/journal.h"

#include "base/byte_codec.h"
#include "base/format.h"
#include "file/file_io.h"
#include "file/file_lock.h"
#include "file/page_file.h"

#include <jet/shared_use.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace jet {

namespace journal {

constexpr std::chrono::milliseconds kLockWait = filelock::kOperationWait;

constexpr char kJournalMagic[8] = {'K', 'V', 'J', 'E', 'T', 'J', 'N', 'L'};

// Seeded FNV-1a: the seed is XORed into the starting value, so the same bytes checksum differently
// under another journal's seed.
std::uint32_t checksum(std::uint32_t seed, const std::uint8_t* data, std::size_t n)
{
    std::uint32_t h = 2166136261u ^ seed;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// The seed passed in is the journal seed XOR the page number (see classify). A record copied from
// another page or another journal therefore fails even when its image is intact. Versions 1 and 2
// use FNV-1a; version 3 uses zlib's CRC-32 with the seed as the running CRC.
std::uint32_t recordChecksum(std::uint32_t version, std::uint32_t seed, const std::uint8_t* image)
{
    if (version < 3)
        return checksum(seed, image, fmt::kPageSize);
    return std::uint32_t(::crc32_z(seed, image, fmt::kPageSize));
}

// The generator is shared by every caller in the process and seeded once from random_device; the
// mutex serialises the draws.
std::uint64_t randomNumber()
{
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(m);
    return gen();
}

void encodeHeader(const JournalHeader& h, std::uint8_t* out)
{
    // Built in a zeroed buffer, so bytes 36-39 and any field left at its default are written as
    // zeros. The page size is always this build's fmt::kPageSize, which classify() later insists
    // on.
    std::vector<std::uint8_t> b(kJournalHeader, 0);
    std::memcpy(b.data(), kJournalMagic, 8);
    bytes::putLe32(b, 8, h.version);
    bytes::putLe32(b, 12, fmt::kPageSize);
    bytes::putLe64(b, 16, h.oldLength);
    bytes::putLe32(b, 24, h.records);
    bytes::putLe32(b, 28, h.seed);
    bytes::putLe32(b, 32, h.pid);
    bytes::putLe64(b, 40, h.nonce);
    bytes::putLe64(b, 48, h.stamp);
    bytes::putLe32(b, 56, h.newPages);
    // The checksum covers bytes 0-59 with seed 0. classify() recomputes it the same way before
    // trusting any field.
    bytes::putLe32(b, 60, checksum(0, b.data(), 60));
    std::memcpy(out, b.data(), kJournalHeader);
}

void commitNumbers(int fd, std::uint64_t* nonce, std::uint64_t* counter)
{
    // Both outputs are zeroed first, so a missing commit file (fd < 0) or one shorter than 16
    // bytes reads as nonce 0 and counter 0. classify() treats that as "no counter to compare".
    std::uint8_t b[16] = {};
    *nonce = *counter = 0;
    if (fd >= 0 && readFully(fd, b, 16, 0)) {
        *nonce = bytes::le64(b, 0);
        *counter = bytes::le64(b, 8);
    }
}

std::string timeTag()
{
    // localtime_r keeps the conversion free of the shared static buffer that localtime uses. The
    // fixed-width digit format makes string order match time order, which journalsSetAside()
    // relies on when it sorts.
    const std::time_t now = std::time(nullptr);
    struct tm t {};
    ::localtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &t);
    return buf;
}

// What the journal at `jpath` says about the database open on `dbFd` (its <file>-commit at
// `commitPath`), and its header when it can be read.
JournalState classify(const std::string& jpath, int jfd, int dbFd, const std::string& commitPath, JournalHeader* out)
{
    JournalState st;
    st.path = jpath;
    struct stat js {};
    // If the journal cannot even be stat'ed, nothing is known, so it is kept as Damaged and
    // reading is refused too.
    if (::fstat(jfd, &js) != 0) {
        st.kind = JournalState::Kind::Damaged;
        st.why = std::string("cannot be read: ") + std::strerror(errno);
        st.pagesMayBeChanged = true;
        return st;
    }
    std::uint8_t h[kJournalHeader] = {};
    // The header is written after the records and synced with them, before any page changes: a
    // journal without a whole header never reached the disk, and no page was touched.
    if (js.st_size < off_t(kJournalHeader) || !readFully(jfd, h, kJournalHeader, 0) ||
        std::all_of(h, h + kJournalHeader, [](std::uint8_t b) { return b == 0; })) {
        st.kind = JournalState::Kind::Unwritten;
        return st;
    }
    auto damaged = [&](const std::string& why, bool pages) {
        st.kind = JournalState::Kind::Damaged;
        st.why = why;
        st.pagesMayBeChanged = pages;
        return st;
    };
    // The checks run from cheapest to most specific: magic, header checksum, version range
    // 1..kJournalVersion, then page size. Each failure is Damaged with pages assumed changed,
    // because the header cannot say whether the write began.
    if (std::memcmp(h, kJournalMagic, 8) != 0)
        return damaged("not a journal of this engine", true);
    if (bytes::le32(h, 60) != checksum(0, h, 60))
        return damaged("its header is damaged", true);
    JournalHeader jh;
    jh.version = bytes::le32(h, 8);
    if (jh.version < 1 || jh.version > kJournalVersion)
        return damaged("another version (" + std::to_string(jh.version) + ")", true);
    if (bytes::le32(h, 12) != fmt::kPageSize)
        return damaged("pages of " + std::to_string(bytes::le32(h, 12)) + " bytes", true);
    jh.oldLength = bytes::le64(h, 16);
    jh.records = bytes::le32(h, 24);
    jh.seed = bytes::le32(h, 28);
    jh.pid = bytes::le32(h, 32);
    // Version 1 headers carry no nonce, stamp or page count. Those fields stay 0, and the foreign
    // checks below that need them are skipped.
    if (jh.version >= 2) {
        jh.nonce = bytes::le64(h, 40);
        jh.stamp = bytes::le64(h, 48);
        jh.newPages = bytes::le32(h, 56);
    }
    // The header is handed out before the ownership and record checks, so a caller gets it even
    // for a Foreign or Damaged result.
    if (out)
        *out = jh;

    // Does it belong to the file as it is now? A later commit raised the counter past the
    // journal's stamp, or moved the file's length out of what the write could leave.
    std::uint64_t nonce = 0, counter = 0;
    // A commit file that cannot be opened yields zeros, which disables both counter-based checks
    // below.
    if (jh.version >= 2) {
        const int cfd = ::open(commitPath.c_str(), O_RDONLY | O_CLOEXEC);
        commitNumbers(cfd, &nonce, &counter);
        if (cfd >= 0)
            ::close(cfd);
    }
    struct stat ds {};
    // dbFd may be -1 when the database could not be opened. Then `sized` is false and both length
    // checks are skipped.
    const bool sized = ::fstat(dbFd, &ds) == 0;
    std::string foreign;
    // Checked in order, and the first match names the reason. If the nonces differ, the journal
    // belongs to another series. If the counter is past the stamp, a later write committed. If the
    // file is below oldLength, or above newPages pages, this write cannot explain it. Example:
    // newPages 10 with 4096-byte pages allows at most 40960 bytes, so 45056 bytes is Foreign.
    if (jh.version >= 2 && nonce != 0 && jh.nonce != 0 && nonce != jh.nonce)
        foreign = "the -commit file beside the database belongs to another series of writes";
    else if (jh.version >= 2 && nonce != 0 && counter > jh.stamp)
        foreign = "the database was changed again after the interrupted write (" + std::to_string(counter - jh.stamp) +
                  " writes)";
    else if (sized && std::uint64_t(ds.st_size) < jh.oldLength)
        foreign = "the database is shorter than it was before the interrupted write";
    else if (sized && jh.version >= 2 && std::uint64_t(ds.st_size) > std::uint64_t(jh.newPages) * fmt::kPageSize)
        foreign = "the database is longer than the interrupted write would have left it";
    if (!foreign.empty()) {
        st.kind = JournalState::Kind::Foreign;
        st.why = foreign;
        return st;
    }
    // Pages may have changed once the writer raised the counter (it does so after the journal
    // is on disk); without a counter to compare (a power cut lost it) assume they did.
    const bool pages = jh.version < 2 || nonce == 0 || counter >= jh.stamp;
    std::vector<std::uint8_t> rec(kJournalRecord);
    for (std::uint32_t i = 0; i < jh.records; ++i) {
        // Record i starts at 64 + i * 4104: record 2 is at offset 8272. A short read means the
        // journal was cut off. The Damaged result keeps the pages flag worked out above.
        if (!readFully(jfd, rec.data(), rec.size(), off_t(kJournalHeader + std::size_t(i) * kJournalRecord)))
            return damaged("truncated: " + std::to_string(i) + " pages of " + std::to_string(jh.records), pages);
        const std::uint32_t page = bytes::le32(rec, 0);
        if (bytes::le32(rec, 4) != recordChecksum(jh.version, jh.seed ^ page, rec.data() + 8))
            return damaged("page " + std::to_string(i + 1) + " of " + std::to_string(jh.records) + " is damaged",
                           pages);
    }
    // Hot only after every record verifies. pagesMayBeChanged tells the caller whether rolling
    // back is needed or the journal can simply be discarded.
    st.kind = JournalState::Kind::Hot;
    st.pagesMayBeChanged = pages;
    return st;
}

} // namespace journal

using namespace journal;

JournalState inspectJournal(const std::string& databasePath)
{
    const std::string real = resolvedPath(databasePath);
    JournalState none;
    none.path = real + "-journal";
    const int jfd = ::open(none.path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing journal is the normal case and yields the default Kind::None. Any other open error
    // is kept as Damaged, so the file is not written over an unreadable journal.
    if (jfd < 0) {
        if (errno == ENOENT)
            return none;
        none.kind = JournalState::Kind::Damaged;
        none.why = std::string("cannot be read: ") + std::strerror(errno);
        none.pagesMayBeChanged = true;
        return none;
    }
    // The database is opened only for its length. A failed open passes -1, and classify() then
    // skips the length checks.
    const int dfd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    const JournalState st = classify(none.path, jfd, dfd, real + "-commit", nullptr);
    if (dfd >= 0)
        ::close(dfd);
    ::close(jfd);
    return st;
}

Status journalRefusal(const std::string& databasePath, const JournalState& state, bool reading)
{
    // Reading is refused only when the write may have changed pages. The third detail field is
    // "read" in that case and empty otherwise.
    const bool readingToo = reading && state.pagesMayBeChanged;
    return Status::make(Status::Error::JournalDamaged,
                        "The database '" + databasePath + "' cannot be " +
                            (readingToo ? "read or changed" : "changed") + ": the journal '" + state.path +
                            "' of an interrupted write fails its check (" + state.why +
                            ") and is neither applied nor deleted. Run 'jetdb journal' on the database for the "
                            "details; 'jetdb journal --set-aside' sets it aside without applying it (then 'jetdb "
                            "check').",
                        {databasePath, state.path, readingToo ? "read" : ""});
}

Status setJournalAside(const std::string& databasePath, std::string* movedTo)
{
    const std::string real = resolvedPath(databasePath);
    const std::string jpath = real + "-journal";
    // Opened read-write because an fcntl write lock needs a descriptor open for writing.
    const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return openFailure(databasePath, errno, true, true);
    // Under the exclusive lock: no writer of ours is in the middle of an operation.
    const bool locked = filelock::wait(fd, F_WRLCK, kLockWriter, kLockWait) &&
                        filelock::wait(fd, F_WRLCK, kLockGate, kLockWait) &&
                        filelock::wait(fd, F_WRLCK, kLockData, kLockWait);
    Status st;
    // The three locks are taken in a fixed order, writer, gate, data, and && stops at the first
    // that times out after kLockWait; that refusal is reported as the file being in use.
    if (!locked) {
        st = Status::inUse(databasePath);
    } else if (::access(jpath.c_str(), F_OK) != 0) {
        st = Status::make(Status::Error::NoJournal, "There is no journal beside '" + databasePath + "'.",
                          {databasePath});
    } else {
        // The time-tagged name keeps each set-aside journal separate, and journalsSetAside() finds
        // them by this suffix.
        const std::string target = jpath + ".da-parte-" + timeTag();
        if (::rename(jpath.c_str(), target.c_str()) != 0)
            st = Status::ioError(jpath + ": " + std::strerror(errno));
        else {
            // Syncing the directory makes the rename durable, so a crash cannot bring the journal
            // back under its live name.
            syncDirectory(target);
            if (movedTo)
                *movedTo = target;
        }
    }
    ::close(fd); // releases the locks
    return st;
}

JournalReport describeJournal(const std::string& databasePath)
{
    JournalReport r;
    r.setAside = journalsSetAside(databasePath);
    const JournalState j = inspectJournal(databasePath);
    r.path = j.path;
    r.present = j.kind != JournalState::Kind::None;
    using K = JournalState::Kind;
    // Only Damaged blocks anything: writing always, and reading when the interrupted write may
    // have changed pages. The other kinds are handled on the next access.
    switch (j.kind) {
    case K::None: r.state = "no journal: the last write finished"; break;
    case K::Unwritten:
        r.state = "journal of a write interrupted before it touched the database: the next access deletes it";
        break;
    case K::Hot:
        r.state = j.pagesMayBeChanged
                      ? "journal of an interrupted write: the next access puts the pages back as they were before"
                      : "journal of a write interrupted before it changed pages: the next access discards it "
                        "with no effect";
        break;
    case K::Foreign:
        r.state = "journal that does not belong to the database as it is now (" + j.why +
                  "): the next access sets it aside without applying it";
        break;
    case K::Damaged:
        r.blocksWriting = true;
        r.blocksReading = j.pagesMayBeChanged;
        r.state = "journal that fails its check (" + j.why + "): it is neither applied nor deleted; the database " +
                  (j.pagesMayBeChanged ? "can be neither read nor changed, because the interrupted write may "
                                         "have changed pages"
                                       : "can be read but not changed") +
                  ". 'jetdb journal --set-aside' sets it aside; then 'jetdb check' tells whether the database is "
                  "sound";
        break;
    }
    return r;
}

std::vector<std::string> journalsSetAside(const std::string& databasePath)
{
    const std::string real = resolvedPath(databasePath);
    const std::string dir = directoryOf(real);
    // The prefix is built from the resolved file's base name, so it matches only journals set
    // aside for this database, not for others in the same folder.
    const std::string prefix = real.substr(real.rfind('/') + 1) + "-journal.da-parte-";
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const struct dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                out.push_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    // Sorting by name puts them oldest first, because the time tag has fixed-width digits.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace jet
