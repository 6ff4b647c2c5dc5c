#pragma once
// The database file as numbered 4096-byte pages: reads through a bounded cache, RC4 decoding of
// encoded pages and the header mask on page 0; writes kept dirty in the cache until commit().
// Connections to the same file in one process share one PageFile, so they see each other's writes.
//
// Several processes share the file through byte-range locks (open-file-description locks, which
// the kernel and Samba carry to other clients) above the ranges Jet uses:
//   kLockWriter  one writer at a time;
//   kLockGate    taken by a writer before it waits for readers, so a stream of readers cannot
//                keep it out forever;
//   kLockData    shared by every read operation, exclusive for a write operation.
// Every operation begins with beginRead() or beginWrite(); the first one of the process refreshes
// the cache when another process committed since (see Generation) and rolls back a journal a
// dead writer left. A write goes through a rollback journal beside the file (<file>-journal):
// old page images and the old length, synced before any page changes in place.

#include "file/file_io.h"
#include "file/journal.h"
#include "file/lock_info_file.h"

#include <jet/shared_use.h>
#include <jet/status.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jet {

using PageData = std::vector<std::uint8_t>;
using PagePtr = std::shared_ptr<const PageData>;

// Lock bytes on the database file; Jet's own locks lie between 0x10000001 and 0x6FF800FF, and a
// Jet file never grows past 2 GB, so these touch neither.
constexpr std::int64_t kLockWriter = 0xFFFF0000;
constexpr std::int64_t kLockGate = 0xFFFF0001;
constexpr std::int64_t kLockData = 0xFFFF0002;

// One operation may change at most this many pages (the journal and the cache hold them all).
constexpr std::size_t kMaxOperationPages = 16384;

class PageFile {
public:
    // Opens (or joins) the file; read-write upgrades an already shared read-only handle.
    static Status open(const std::string& path, bool readWrite, std::shared_ptr<PageFile>* out);
    ~PageFile();

    const std::string& path() const { return path_; }
    // The file's own name with every symbolic link resolved: the side files are named from it,
    // so that every process finds them whatever path it was given.
    const std::string& realPath() const { return realPath_; }
    std::string journalPath() const { return realPath_ + "-journal"; }
    std::string commitPath() const { return realPath_ + "-commit"; }
    bool writable() const { return fd_ >= 0 && writable_; }
    std::uint32_t pageCount() const { return pageCount_; }

    // The long-value page new memo and OLE rows go to while it has room (0: none chosen yet).
    // It belongs to this open file: a page number is meaningless in any other.
    std::uint32_t longValuePage = 0;
    // Encoding key from the header (0 = pages stored plain). Set by the header reader.
    std::uint32_t encodingKey() const { return encodingKey_; }
    void setEncodingKey(std::uint32_t key);
    // Our entry in the locking-information file, joined at open and left with the last user of
    // this object.
    const LockInfoFile* lockInfo() const { return users_.get(); }

    // Shared lock for one read operation (nests, and nests inside a write).
    Status beginRead();
    void endRead();
    // Exclusive lock for one write operation: every write starts here.
    Status beginWrite();
    // Journal, pages, sync, journal removed; on failure the file is put back as it was. Ok with a
    // warning when only a step after the pages reached the disk failed. Inside a nested write
    // it does nothing: the outermost operation commits.
    Status commit();
    // Forgets unwritten changes.
    void discard();
    void endWrite();
    // Drops every clean cached page (a reader that met a page in the middle of a foreign write).
    void dropCache();
    // Size and change time of the file as one number pair: moves while anyone writes it.
    std::pair<std::int64_t, std::int64_t> stamp() const;

    // The decoded page; "database corrupt" when it lies beyond the end of the file.
    PagePtr read(std::uint32_t number);
    // The decoded page for changing; marked dirty, written by commit().
    std::shared_ptr<PageData> modify(std::uint32_t number);
    // A new zero-filled page at the end of the file (dirty).
    std::uint32_t append(std::shared_ptr<PageData>* page);
    // Bytes as stored on disk for one decoded page (encoded / masked): the write path.
    PageData encodeForDisk(std::uint32_t number, const PageData& decoded) const;
    // How this file's pages are read and written (a test may fail a chosen write).
    void setFileIO(std::shared_ptr<FileIO> io) { io_ = io ? std::move(io) : systemFileIO(); }

private:
    PageFile() = default;
    PagePtr load(std::uint32_t number);
    void evict();
    void limitOperation();
    Status lockDataShared();
    Status lockTimeout(std::chrono::milliseconds limit) const;
    Status lockExclusive(bool bounded);
    void unlockExclusive();
    // What tells whether another process committed since this one last looked.
    struct Generation {
        std::uint64_t nonce = 0, counter = 0;
        std::int64_t size = -1;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Generation&) const = default;
    };
    Generation currentGeneration();
    void refresh();
    bool openCommitFile(bool create);
    bool readCommit(std::uint64_t* nonce, std::uint64_t* counter);
    bool writeCommit(std::uint64_t nonce, std::uint64_t counter);
    void bumpGeneration();
    // Settles a journal found under the exclusive lock: rolls it back, removes one that never
    // reached the disk, sets aside one that belongs to an earlier state of the file, or refuses.
    Status settleJournal(bool reading);
    Status rollBack(int jfd, const JournalHeader& h);

    struct Entry {
        std::shared_ptr<PageData> data;
        bool dirty = false;
        bool appended = false; // new at the end of the file, not written yet
        std::list<std::uint32_t>::iterator lru;
    };
    std::string path_;
    std::string realPath_;
    int fd_ = -1;
    bool writable_ = false;   // the connection may write
    bool fdWritable_ = false; // the descriptor was opened for writing
    int commitFd_ = -1;
    std::uint32_t pageCount_ = 0;
    std::uint32_t originalPageCount_ = 0; // at the start of the write operation
    std::uint32_t encodingKey_ = 0;
    int readDepth_ = 0;
    int writeDepth_ = 0;
    bool nestedFailed_ = false; // a nested write gave up: the outer one must not commit
    // The database's size and change time when <file>-commit was last found missing: looked
    // for again only once the database moves.
    std::pair<std::int64_t, std::int64_t> commitMissingAt_{-2, -2};
    bool dataLocked_ = false;
    Generation known_;
    std::unordered_map<std::uint32_t, Entry> cache_;
    std::list<std::uint32_t> lru_; // front = most recent
    std::vector<std::uint32_t> dirtyOrder_;
    std::size_t capacity_ = 256; // clean pages kept (1 MB): memory stays flat in the table size
    // A writing connection walks index pages from the root for every row: keeping the upper
    // levels and recent leaves (up to 32 MB) keeps the cost per row flat as tables grow.
    static constexpr std::size_t kWritingCapacity = 8192;
    static constexpr std::uint32_t kReadAhead = 16;
    std::vector<std::shared_ptr<PageData>> spare_; // evicted pages nobody held, read into again
    std::uint64_t fileKey_[2] = {0, 0};
    std::unique_ptr<LockInfoFile> users_;
    std::shared_ptr<FileIO> io_ = systemFileIO();
};

// A read operation held for the life of the object.
class ReadHold {
public:
    explicit ReadHold(PageFile& file) : file_(file), status_(file.beginRead()) {}
    ~ReadHold()
    {
        if (status_)
            file_.endRead();
    }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    const Status& status() const { return status_; }

private:
    PageFile& file_;
    Status status_;
};

// Masks or unmasks the header block of page 0 (the same operation both ways).
void maskHeader(std::uint8_t* page0);

} // namespace jet
