#pragma once
// The database file as numbered 4096-byte pages: reads through a bounded cache, RC4 decoding of
// encoded pages and the header mask on page 0; writes kept dirty in the cache until flush().
// Connections to the same file in one process share one PageFile, so they see each other's writes.
#include "lock_info_file.h"

#include <jet/status.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

using PageData = std::vector<std::uint8_t>;
using PagePtr = std::shared_ptr<const PageData>;

class PageFile {
public:
    // Opens (or joins) the file; read-write upgrades an already shared read-only handle.
    static Status open(const std::string& path, bool readWrite, std::shared_ptr<PageFile>* out);
    ~PageFile();

    const std::string& path() const { return path_; }
    bool writable() const { return fd_ >= 0 && writable_; }
    std::uint32_t pageCount() const { return pageCount_; }
    // Encoding key from the header (0 = pages stored plain). Set by the header reader.
    std::uint32_t encodingKey() const { return encodingKey_; }
    void setEncodingKey(std::uint32_t key);
    // Our entry in the locking-information file, joined at open and left with the last user of
    // this object.
    const LockInfoFile* lockInfo() const { return users_.get(); }

    // The decoded page; "database corrupt" when it lies beyond the end of the file.
    PagePtr read(std::uint32_t number);
    // The decoded page for changing; marked dirty, written by flush().
    std::shared_ptr<PageData> modify(std::uint32_t number);
    // A new zero-filled page at the end of the file (dirty).
    std::uint32_t append(std::shared_ptr<PageData>* page);
    // Writes the pages added at the end of the file first, then the other dirty pages in the
    // order they were first dirtied, then syncs: a write cut short never leaves a page pointing
    // at one that is not on disk yet.
    Status flush();
    // Forgets unwritten changes.
    void discard();
    // Bytes as stored on disk for one decoded page (encoded / masked): the write path.
    PageData encodeForDisk(std::uint32_t number, const PageData& decoded) const;

private:
    PageFile() = default;
    PagePtr load(std::uint32_t number);
    void touch(std::uint32_t number);
    void evict();

    struct Entry {
        std::shared_ptr<PageData> data;
        bool dirty = false;
        bool appended = false;  // new at the end of the file, not written yet
        std::list<std::uint32_t>::iterator lru;
    };
    std::string path_;
    int fd_ = -1;
    bool writable_ = false;
    std::uint32_t pageCount_ = 0;
    std::uint32_t encodingKey_ = 0;
    std::unordered_map<std::uint32_t, Entry> cache_;
    std::list<std::uint32_t> lru_;  // front = most recent
    std::vector<std::uint32_t> dirtyOrder_;
    std::size_t capacity_ = 256;  // clean pages kept (1 MB): memory stays flat in the table size
    // A writing connection walks index pages from the root for every row: keeping the upper
    // levels and recent leaves (up to 32 MB) keeps the cost per row flat as tables grow.
    static constexpr std::size_t kWritingCapacity = 8192;
    static constexpr std::uint32_t kReadAhead = 16;
    std::uint64_t fileKey_[2] = {0, 0};
    std::unique_ptr<LockInfoFile> users_;
};

// Test seam for interrupted writes: when set, asked before each page write of a flush; false
// stops the flush there as a failed disk write would, with the pages before it on disk.
using PageWriteGate = std::function<bool(std::uint32_t page)>;
void setPageWriteGate(PageWriteGate gate);

// Masks or unmasks the header block of page 0 (the same operation both ways).
void maskHeader(std::uint8_t* page0);

} // namespace jet
