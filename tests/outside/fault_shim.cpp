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
//                             ends the process instead).
// Every operator new and delete goes to malloc and free, so that the
// sanitizers see one allocator.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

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

extern "C" int fclose(FILE* f) {
    using Close = int (*)(FILE*);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    char path[4096];
    pathOf(fileno(f), path, sizeof path);
    if (planted("DOMAIN_FAULT_SLOW", path)) sleep(1);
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
    if (planted("DOMAIN_FAULT_RENAME", to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

namespace {

// n bytes from malloc, or std::bad_alloc where n passes the planted limit or
// malloc fails.
void* allocate(std::size_t n) {
    static const char* limit = std::getenv("DOMAIN_FAULT_NEW_ABOVE");
    if (limit != nullptr && n > std::strtoull(limit, nullptr, 10)) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
