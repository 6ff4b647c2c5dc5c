#pragma once
// The rollback journal beside a database (<file>-journal): its layout, what a journal found
// there says about the file, and setting one aside. The pager writes one for every write
// operation and rolls back through it (see jet/doc/journal.md).
#include <jet/status.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// Journal layout (little-endian): a 64-byte header, then one record per page changed in place.
//   0 magic, 8 version, 12 page size, 16 old length, 24 records, 28 record seed, 32 writer's pid,
//   36 zero, 40 nonce of <file>-commit, 48 its counter once this write raised it, 56 pages after
//   the write, 60 checksum of bytes 0-59.
struct JournalHeader {
    std::uint32_t version = 0, records = 0, seed = 0, pid = 0, newPages = 0;
    std::uint64_t oldLength = 0, nonce = 0, stamp = 0;
};

// What a journal beside a database says, read without changing anything.
struct JournalState {
    enum class Kind {
        None,      // no journal
        Unwritten, // never reached the disk whole before any page changed: removed at once
        Hot,       // a write that did not finish: rolled back by the next process
        Foreign,   // belongs to an earlier state of the file: set aside, never applied
        Damaged,   // fails a check: kept, the file is refused for writing
    };
    Kind kind = Kind::None;
    std::string path; // the journal
    std::string why;  // for Foreign and Damaged
    // Pages of the database may have been changed by the write the journal belongs to: reading
    // is refused too while a damaged journal is kept.
    bool pagesMayBeChanged = false;
};
JournalState inspectJournal(const std::string& databasePath);
// The refusal a kept (damaged) journal gives, naming it and saying what to do.
Status journalRefusal(const std::string& databasePath, const JournalState& state, bool reading);
// Journals set aside beside the database, oldest first.
std::vector<std::string> journalsSetAside(const std::string& databasePath);

namespace journal {

constexpr std::uint32_t kJournalVersion = 3;
constexpr std::size_t kJournalHeader = 64;
constexpr std::size_t kJournalRecord = 8 + 4096; // page number, checksum, old image

// FNV-1a, seeded: a record left over from an earlier journal does not pass for one of this one.
std::uint32_t checksum(std::uint32_t seed, const std::uint8_t* data, std::size_t n);
// A record's page image: CRC-32 from the seed in version 3 (a few times faster than FNV-1a, which
// versions 1 and 2 used and which is still read).
std::uint32_t recordChecksum(std::uint32_t version, std::uint32_t seed, const std::uint8_t* image);
std::uint64_t randomNumber();
void encodeHeader(const JournalHeader& h, std::uint8_t* out);
// The nonce and counter in a <file>-commit (zeros when missing or short).
void commitNumbers(int fd, std::uint64_t* nonce, std::uint64_t* counter);
// Local time as the suffix of a journal set aside: "20261217-014313".
std::string timeTag();
// What the journal open on `jfd` at `jpath` says about the database open on `dbFd` (its
// <file>-commit at `commitPath`), and its header when it can be read.
JournalState classify(const std::string& jpath, int jfd, int dbFd, const std::string& commitPath, JournalHeader* out);

} // namespace journal

} // namespace jet
