// Stands in for another Jet user (the product on some workstation) in tests: opens or creates a
// locking-information file, takes the first free user lock at 0x10000001 + n as Jet does, writes
// its computer and account names into entry n, prints "entry N" and holds the lock until it is
// killed or its standard input closes. It leaves its entry behind (stale) and never deletes the
// file. Plain POSIX on purpose: it shares no code with the engine.
//
// usage: jet_user_standin LDB-FILE COMPUTER [ACCOUNT]
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: jet_user_standin LDB-FILE COMPUTER [ACCOUNT]\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "jet_user_standin: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    for (int n = 0; n < 255; ++n) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x10000001 + n;
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
            continue;
        char entry[64] = {};
        std::strncpy(entry, argv[2], 31);
        std::strncpy(entry + 32, argc > 3 ? argv[3] : "Admin", 31);
        if (::pwrite(fd, entry, sizeof entry, off_t(n) * 64) != ssize_t(sizeof entry)) {
            std::fprintf(stderr, "jet_user_standin: write: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("entry %d\n", n);
        std::fflush(stdout);
        char buf[256];
        while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        return 0;
    }
    std::fprintf(stderr, "jet_user_standin: every entry is taken\n");
    return 1;
}
