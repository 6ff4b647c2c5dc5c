#pragma once
// Open-file-description byte-range locks (F_OFD_*): owned by the open file description, so every
// connection of this process that shares a descriptor shares them, and released by the kernel
// when the process dies. The database's own locks and those of its .ldb file both use these.
#include <chrono>
#include <cstdint>

namespace jet::filelock {

// How long an operation waits for the other processes before the file counts as in use.
inline constexpr std::chrono::milliseconds kOperationWait{60000};

// Takes (F_RDLCK, F_WRLCK) or releases (F_UNLCK) bytes [at, at + length) without waiting;
// false with errno set when refused (EAGAIN / EACCES: held by another description).
bool set(int fd, short type, std::int64_t at, std::int64_t length = 1);
// Waits for the lock up to `limit`; other holders release theirs at the end of their operation.
// False when the time ran out (errno EAGAIN) or the file system cannot lock.
bool wait(int fd, short type, std::int64_t at, std::chrono::milliseconds limit);
void release(int fd, std::int64_t at, std::int64_t length = 1);
// 1 when another open file description holds a lock somewhere in the range, 0 when none, -1 when
// the file system cannot tell.
int heldByOthers(int fd, std::int64_t at, std::int64_t length);

} // namespace jet::filelock
