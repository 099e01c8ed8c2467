// Loaded with LD_PRELOAD into one rank of domain-mpi, it plants one fault,
// named by the environment, on the files whose path holds a given text:
//   DOMAIN_FAULT_CLOSE=TEXT   closing such a file (fclose) reports an I/O
//                             error (EIO) after everything was written and
//                             closed, as a network file system can;
//   DOMAIN_FAULT_TAKEN=TEXT   making such a file new (open with O_EXCL) finds
//                             the name taken (EEXIST), as a leftover would;
//   DOMAIN_FAULT_RENAME=TEXT  renaming onto such a name fails (EIO);
//   DOMAIN_FAULT_SLOW=TEXT    closing such a file takes a second longer, as
//                             on a slow disk;
//   DOMAIN_FAULT_NEW_ABOVE=N  operator new of more than N bytes throws
//                             std::bad_alloc, as where memory runs out (also
//                             under AddressSanitizer, whose own operator new
//                             ends the process instead);
//   DOMAIN_FAULT_NEW_NTH=N    the Nth operator new of the process (from 1)
//                             throws std::bad_alloc, the others do not;
//   DOMAIN_FAULT_FLOCK=HOW    every lock, flock and fcntl's (F_SETLK,
//                             F_SETLKW, F_GETLK and their F_OFD_ forms),
//                             answers as a cluster's file system may: EBADF
//                             (NFS, a descriptor opened read-only), ENOSYS
//                             (Lustre mounted noflock), ENOLCK, or NOLOCK:
//                             success without locking anything (locks local
//                             to one node; F_GETLK finds no lock);
//   DOMAIN_FAULT_WAIT_CLOSE=TEXT, DOMAIN_FAULT_WAIT_RENAME=TEXT  the first
//                             close of such a file, or the first rename onto
//                             such a name, before it is made, makes the file
//                             named by DOMAIN_FAULT_WAIT_FLAG and waits until
//                             that file is gone (at most 120 s), so that a
//                             test can act while the writer is paused there;
//   DOMAIN_FAULT_HOLD_RENAME=TEXT  once a rename onto such a name has been
//                             made, the process makes the file named by
//                             DOMAIN_FAULT_HOLD_FLAG and waits there 60 s,
//                             so that a signal can reach it just after.
//   DOMAIN_FAULT_FSYNC_AFTER_RENAME=TEXT  once a rename onto such a name
//                             has been made, every flush (fsync, fdatasync)
//                             fails with EIO, as a disk failing just then.
//   DOMAIN_FAULT_PWRITE=HOW:TEXT  writing at an offset (pwrite, pwritev
//                             and their 64-bit forms) into such a file fails
//                             as a full disk or a bad buffer makes it fail:
//                             ENOSPC or EFAULT (nothing written), or SHORT
//                             (half the bytes written, then ENOSPC for the
//                             rest, as a disk that fills during the call).
// Every operator new and delete goes to malloc and free, so that the
// sanitizers see one allocator.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <atomic>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include "../replaced_new.h"

namespace {

// Whether `path` holds the text of the fault named `var`.
bool planted(const char* var, const char* path) {
    const char* text = std::getenv(var);
    return text != nullptr && *text != '\0' && path != nullptr && std::strstr(path, text) != nullptr;
}

// The path that descriptor fd is open on, in `buf`; empty if unknown.
const char* pathOf(int fd, char* buf, std::size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buf, size - 1);
    buf[n > 0 ? n : 0] = '\0';
    return buf;
}

using Open = int (*)(const char*, int, ...);

// open and open64 alike: the planted EEXIST, else the real call.
int openWith(const char* real, const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && (flags & O_EXCL) && planted("DOMAIN_FAULT_TAKEN", path)) {
        errno = EEXIST;
        return -1;
    }
    const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, real));
    return next(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    return openWith("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    return openWith("open64", path, flags, mode);
}

namespace {

// Set once DOMAIN_FAULT_FSYNC_AFTER_RENAME's rename has been made.
std::atomic<bool> flushesFail{false};

// fsync and fdatasync alike: EIO once flushes fail, else the real call.
int syncWith(const char* real, int fd) {
    if (flushesFail) {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, real))(fd);
}

// The pause of DOMAIN_FAULT_WAIT_CLOSE and _RENAME, once per process.
void waitAt(const char* var, const char* path) {
    static std::atomic<bool> waited{false};
    const char* flag = std::getenv("DOMAIN_FAULT_WAIT_FLAG");
    if (flag == nullptr || !planted(var, path) || waited.exchange(true)) return;
    using OpenFn = int (*)(const char*, int, ...);
    const OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    const int fd = realOpen(flag, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
    for (int i = 0; i < 12000 && access(flag, F_OK) == 0; ++i) usleep(10000);
}

}  // namespace

extern "C" int fclose(FILE* f) {
    using Close = int (*)(FILE*);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    char path[4096];
    pathOf(fileno(f), path, sizeof path);
    if (planted("DOMAIN_FAULT_SLOW", path)) sleep(1);
    waitAt("DOMAIN_FAULT_WAIT_CLOSE", path);
    const bool fails = planted("DOMAIN_FAULT_CLOSE", path);
    const int closed = real(f);
    if (fails) {
        errno = EIO;
        return EOF;
    }
    return closed;
}

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    waitAt("DOMAIN_FAULT_WAIT_RENAME", to);
    if (planted("DOMAIN_FAULT_RENAME", to)) {
        errno = EIO;
        return -1;
    }
    const int renamed = real(from, to);
    if (renamed == 0 && planted("DOMAIN_FAULT_FSYNC_AFTER_RENAME", to)) flushesFail = true;
    const char* flag = std::getenv("DOMAIN_FAULT_HOLD_FLAG");
    if (renamed == 0 && flag != nullptr && planted("DOMAIN_FAULT_HOLD_RENAME", to)) {
        using OpenFn = int (*)(const char*, int, ...);
        const OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
        const int fd = realOpen(flag, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) close(fd);
        sleep(60);
    }
    return renamed;
}

namespace {

// The planted answer of a lock: 0 for none planted (the real call), 1 for
// NOLOCK, else -1 with errno set.
int plantedLock() {
    const char* how = std::getenv("DOMAIN_FAULT_FLOCK");
    if (how == nullptr || *how == '\0') return 0;
    if (std::strcmp(how, "NOLOCK") == 0) return 1;
    errno = std::strcmp(how, "EBADF") == 0    ? EBADF
            : std::strcmp(how, "ENOSYS") == 0 ? ENOSYS
                                              : ENOLCK;
    return -1;
}

bool isLockCommand(int cmd) {
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK
#ifdef F_OFD_SETLK
           || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK
#endif
        ;
}

using Fcntl = int (*)(int, int, ...);

// fcntl and fcntl64 alike: a lock command answered as planted, anything
// else the real call (its one argument passed on as it came).
int fcntlWith(const char* real, int fd, int cmd, void* arg) {
    if (isLockCommand(cmd)) {
        const int planted = plantedLock();
        if (planted < 0) return -1;
        if (planted == 1) {
            if (cmd == F_GETLK
#ifdef F_OFD_GETLK
                || cmd == F_OFD_GETLK
#endif
            )
                static_cast<struct flock*>(arg)->l_type = F_UNLCK;
            return 0;
        }
    }
    const Fcntl next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, real));
    return next(fd, cmd, arg);
}

}  // namespace

extern "C" int fsync(int fd) { return syncWith("fsync", fd); }
extern "C" int fdatasync(int fd) { return syncWith("fdatasync", fd); }

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    const int planted = plantedLock();
    if (planted == 0) return real(fd, operation);
    return planted == 1 ? 0 : -1;
}

extern "C" int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntlWith("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fcntlWith("fcntl64", fd, cmd, arg);
}

// n bytes from malloc, or std::bad_alloc where n passes the planted limit or
// malloc fails.
void* plantedAllocate(std::size_t n) {
    static const char* limit = std::getenv("DOMAIN_FAULT_NEW_ABOVE");
    static const char* nth = std::getenv("DOMAIN_FAULT_NEW_NTH");
    static std::atomic<unsigned long long> calls{0};
    if (limit != nullptr && n > std::strtoull(limit, nullptr, 10)) throw std::bad_alloc();
    if (nth != nullptr && ++calls == std::strtoull(nth, nullptr, 10)) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

namespace {

// The planted write fault for descriptor fd: 0 none, else ENOSPC, EFAULT,
// or -1 for SHORT.
int writeFault(int fd) {
    const char* planted = std::getenv("DOMAIN_FAULT_PWRITE");
    if (planted == nullptr) return 0;
    const char* colon = std::strchr(planted, ':');
    if (colon == nullptr || colon[1] == '\0') return 0;
    char buf[4096];
    if (std::strstr(pathOf(fd, buf, sizeof buf), colon + 1) == nullptr) return 0;
    const std::size_t how = std::size_t(colon - planted);
    if (how == 6 && std::strncmp(planted, "ENOSPC", how) == 0) return ENOSPC;
    if (how == 6 && std::strncmp(planted, "EFAULT", how) == 0) return EFAULT;
    if (how == 5 && std::strncmp(planted, "SHORT", how) == 0) return -1;
    return 0;
}

// Whether the SHORT fault has written its half already: then the disk is full.
std::atomic<bool> filled{false};

using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
using Pwritev = ssize_t (*)(int, const struct iovec*, int, off_t);

ssize_t faultyPwrite(const char* name, int fd, const void* p, size_t n, off_t at) {
    const Pwrite real = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, name));
    const int fault = writeFault(fd);
    if (fault == 0 || n == 0) return real(fd, p, n, at);
    if (fault > 0 || filled.exchange(true)) {
        errno = fault > 0 ? fault : ENOSPC;
        return -1;
    }
    return real(fd, p, n / 2 > 0 ? n / 2 : 1, at);
}

ssize_t faultyPwritev(const char* name, int fd, const struct iovec* v, int count, off_t at) {
    const Pwritev real = reinterpret_cast<Pwritev>(dlsym(RTLD_NEXT, name));
    const int fault = writeFault(fd);
    if (fault == 0 || count <= 0) return real(fd, v, count, at);
    if (fault > 0 || filled.exchange(true)) {
        errno = fault > 0 ? fault : ENOSPC;
        return -1;
    }
    // Half of the first buffer.
    const Pwrite write = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, "pwrite"));
    return write(fd, v[0].iov_base, v[0].iov_len / 2 > 0 ? v[0].iov_len / 2 : 1, at);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* p, size_t n, off_t at) {
    return faultyPwrite("pwrite", fd, p, n, at);
}
extern "C" ssize_t pwrite64(int fd, const void* p, size_t n, off_t at) {
    return faultyPwrite("pwrite64", fd, p, n, at);
}
extern "C" ssize_t pwritev(int fd, const struct iovec* v, int count, off_t at) {
    return faultyPwritev("pwritev", fd, v, count, at);
}
extern "C" ssize_t pwritev64(int fd, const struct iovec* v, int count, off_t at) {
    return faultyPwritev("pwritev64", fd, v, count, at);
}
