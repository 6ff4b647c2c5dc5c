#pragma once
// Users of a database file as its locking-information file `<name>.ldb` shows them. Every
// connection joins that file when it opens the database and leaves it when it closes (one entry
// per process and file); a write is refused while a Jet user that is not one of our processes
// (the product on some workstation) holds an entry.
#include <jet/status.h>

#include <string>
#include <vector>

namespace jet {

struct SharedUser {
    int entry = 0;        // 0..254, the entry's place in the file
    std::string computer; // UTF-8, as written in the entry
    std::string account;
    bool held = false; // its user lock is held: connected now (else a stale entry)
    bool ours = false; // held by one of our processes
};

// `<name>.ldb` beside the database: the extension of the file name replaced (added when it has
// none).
std::string lockInfoPath(const std::string& databasePath);

// The entries written in the locking-information file, in file order; none when there is no
// file. Looking does not join.
Status listSharedUsers(const std::string& databasePath, std::vector<SharedUser>* users);

// The rollback journal a write that did not finish leaves beside the database
// (`<name>-journal`, named from the file's resolved path), as a person looks at it.
struct JournalReport {
    bool present = false;
    std::string path;                  // the journal
    std::string state;                 // what it is and what the next access does with it
    bool blocksWriting = false;        // kept: the database is refused for writing until it is dealt with
    bool blocksReading = false;        // ... and for reading (its write may have changed pages)
    std::vector<std::string> setAside; // journals set aside earlier, never applied
};
JournalReport describeJournal(const std::string& databasePath);

// Moves the journal beside the database aside (`<journal>.da-parte-<time>`) without applying
// it, under the database's exclusive lock; the new name in *movedTo.
Status setJournalAside(const std::string& databasePath, std::string* movedTo);

} // namespace jet
