// Loaded into the program with LD_PRELOAD: closing the results file, or a
// file beside it in results/, reports an I/O error (EIO) once everything has
// been written and closed, as a network file system reports an error that
// shows only when the file is closed.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

extern "C" int fclose(FILE* f) {
    using Close = int (*)(FILE*);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
    const ssize_t n = readlink(link, target, sizeof target - 1);
    const int closed = real(f);
    if (n > 0) {
        target[n] = '\0';
        if (std::strstr(target, "/results/fields.vti") != nullptr) {
            errno = EIO;
            return EOF;
        }
    }
    return closed;
}
