// Loaded with LD_PRELOAD: flushing a file whose path holds the text of
// DOMAIN_FAULT_FSYNC (fsync, fdatasync) fails with an I/O error (EIO), as a
// failing disk reports it; other files are flushed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {

bool fails(int fd) {
    const char* text = std::getenv("DOMAIN_FAULT_FSYNC");
    if (text == nullptr || *text == '\0') return false;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    return std::strstr(path, text) != nullptr;
}

using Sync = int (*)(int);

int syncWith(const char* name, int fd) {
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name))(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return syncWith("fsync", fd); }
extern "C" int fdatasync(int fd) { return syncWith("fdatasync", fd); }
