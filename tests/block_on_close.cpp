// Loaded into the program with LD_PRELOAD: closing a temporary file in
// results/ (a name ending in .tmp) first creates the file named by
// DOMAIN_BLOCKED_MARK, then waits for a signal, for ever: a test sends it
// while the write is certainly under way.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int fclose(FILE* f) {
    using Close = int (*)(FILE*);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 4) {
        target[n] = '\0';
        const char* mark = std::getenv("DOMAIN_BLOCKED_MARK");
        if (std::strstr(target, "/results/") != nullptr &&
            std::strcmp(target + n - 4, ".tmp") == 0 && mark != nullptr) {
            close(open(mark, O_WRONLY | O_CREAT, 0644));
            for (;;) pause();
        }
    }
    return real(f);
}
