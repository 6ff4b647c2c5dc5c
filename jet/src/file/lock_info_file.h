#pragma once
// Jet's locking-information file `<name>.ldb` beside the database: how shared users of one file
// know of each other. The file holds up to 255 entries of 64 bytes (32 bytes computer name,
// 32 bytes account name, zero-padded); a user counts while it holds the one-byte user lock of
// its entry at 0x10000001 + n. Locks are open-file-description locks (F_OFD_SETLK), the kind a
// CIFS mount forwards to the server and Samba shows to Windows clients; never flock.
//
// Besides the user lock each entry of ours holds a marker lock at kMarkerBase + n, a region Jet
// never uses (its lock kinds stay at or below 0x6FF800FF): a held user lock without a held marker
// is another Jet user (the product on some workstation). Joins and leaves of our processes are
// serialised by a lock on kJoinMutex, so that the last one out never deletes a file another of
// ours has just joined.
#include <jet/shared_use.h>
#include <jet/status.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jet {

class PageFile;

namespace ldb {
constexpr int kEntries = 255;
constexpr int kEntrySize = 64;
constexpr int kNameSize = 32;
constexpr std::int64_t kUserLockBase = 0x10000001;
constexpr std::int64_t kMarkerBase = 0x7F000001;
constexpr std::int64_t kJoinMutex = 0x7F000000;
// Each entry of ours also holds [kProcessBase + n * kProcessStride, + pid): the length tells
// others which process it is (on the computer the entry names).
constexpr std::int64_t kProcessBase = 0x100000000;
constexpr std::int64_t kProcessStride = std::int64_t(1) << 23;
} // namespace ldb

class LockInfoFile {
public:
    // Joins the locking-information file of the database at `databasePath`: creates it when
    // absent, takes the first free entry and writes our names into it. Never fails: a join that
    // could not be made (a read-only folder, every entry taken) is kept with its reason, and
    // writeAllowed() refuses with it; reads go on without an entry.
    static std::unique_ptr<LockInfoFile> join(const std::string& databasePath);
    // Leaves: releases the entry and deletes the file when no other user holds one.
    ~LockInfoFile();
    LockInfoFile(const LockInfoFile&) = delete;
    LockInfoFile& operator=(const LockInfoFile&) = delete;

    bool joined() const { return entry_ >= 0; }
    int entry() const { return entry_; }
    const std::string& path() const { return path_; }

    // Ok when a write may begin: we hold an entry and no other Jet user (one that is not one of
    // our processes) holds one. Otherwise the refusal naming the computers connected.
    Status writeAllowed() const;
    // The other users holding an entry now, for a person: "PC1 (processo 1234 jetdb)" for ours,
    // "PC2 (altro utente Jet)" for others; empty when there are none or they cannot be read.
    std::vector<std::string> otherUsers() const;

private:
    LockInfoFile() = default;
    std::string path_;
    int fd_ = -1;
    int entry_ = -1;
    Status joinError_;
};

// The computer name written into our entries: the host name up to its first dot, upper-case,
// at most 15 characters, as Windows shows a NetBIOS name.
std::string localComputerName();

// The check at the start of every write operation on `file` (see LockInfoFile::writeAllowed);
// refused when the file has no locking-information entry.
Status checkForeignUsers(const PageFile& file);

} // namespace jet
