#pragma once
// The database file's bytes as the pager reads and writes them, behind an interface: a test
// gives one file an implementation that fails a chosen write the way a disk does, where a
// process-wide switch would reach every file. The default is the operating system's calls.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

struct iovec;

namespace jet {

class FileIO {
public:
    virtual ~FileIO() = default;
    // Each true only when done whole (errno says why not).
    virtual bool read(int fd, std::uint8_t* buf, std::size_t n, off_t at);
    // Consecutive pages from `at`, in one call where the system allows.
    virtual bool readPages(int fd, struct iovec* iov, int count, off_t at);
    virtual bool write(int fd, const std::uint8_t* buf, std::size_t n, off_t at);
    virtual bool syncData(int fd);
    virtual bool truncate(int fd, off_t length);
};

// The operating system's calls, shared by every file that was given no other.
std::shared_ptr<FileIO> systemFileIO();

// The plain calls, for the side files (journal, -commit) that always use them.
bool readFully(int fd, std::uint8_t* buf, std::size_t n, off_t at);
bool readPages(int fd, struct iovec* iov, int count, off_t at);
bool writeFully(int fd, const std::uint8_t* buf, std::size_t n, off_t at);
std::string directoryOf(const std::string& path);
// Makes a created or removed entry of the folder holding `path` durable (fsync of the folder;
// true also where the file system cannot sync a folder).
bool syncDirectory(const std::string& path);
// The database's name with every symbolic link resolved (as given when it cannot be resolved).
std::string resolvedPath(const std::string& path);

} // namespace jet
