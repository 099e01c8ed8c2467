/*
 * Collects a regular file's bytes into a string under a size limit. Both public functions empty
 * the string and pass it to readSome, which stops at one byte past the limit and reports through
 * `more` whether that byte turned up. They differ in what they make of it: one fails, the other
 * cuts the byte off.
 */
#include "files/read_file.h"

#include <cerrno>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace domain::detail {

namespace {

// Appends the next bytes to `text`, at most one past `limit` in all, so
// that a longer file is told from one of `limit` bytes.
#ifdef _WIN32
std::error_code readSome(const std::filesystem::path& path, std::size_t limit, std::string& text,
                         bool& more) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return ec ? ec : std::make_error_code(std::errc::invalid_argument);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::make_error_code(std::errc::io_error);
    char block[65536];
    for (;;) {
        const std::size_t room = limit - text.size();
        const std::size_t want = room >= sizeof block ? sizeof block : room + 1;
        in.read(block, std::streamsize(want));
        text.append(block, std::size_t(in.gcount()));
        if (text.size() > limit) break;
        // A read that meets the end of the file sets failbit as well as eofbit, so only badbit
        // counts as an error below.
        if (!in) break;
    }
    if (in.bad()) return std::make_error_code(std::errc::io_error);
    more = text.size() > limit;
    return {};
}
#else
std::error_code readSome(const std::filesystem::path& path, std::size_t limit, std::string& text,
                         bool& more) {
    int fd;
    // O_NOCTTY keeps a terminal at this name from becoming the process's controlling terminal.
    do fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    std::error_code e;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        e = std::error_code(errno, std::generic_category());
    } else if (!S_ISREG(st.st_mode)) {
        e = std::make_error_code(std::errc::invalid_argument);
    } else {
        char block[65536];
        while (text.size() <= limit) {
            const std::size_t room = limit - text.size();
            // With limit 4096 and no text yet this asks for 4097 bytes. Comparing room first keeps
            // room + 1 within the block, and from wrapping to 0 at the largest limit.
            const std::size_t want = room >= sizeof block ? sizeof block : room + 1;
            const ssize_t n = read(fd, block, want);
            if (n > 0) {
                text.append(block, std::size_t(n));
            } else if (n == 0) {
                // End of file; a read interrupted by a signal (EINTR) matches no branch and is
                // repeated.
                break;
            } else if (errno != EINTR) {
                e = std::error_code(errno, std::generic_category());
                break;
            }
        }
        more = text.size() > limit;
    }
    close(fd);
    return e;
}
#endif

}  // namespace

std::error_code readRegularFile(const std::filesystem::path& path, std::string& text,
                                std::size_t limit) {
    text.clear();
    bool more = false;
    std::error_code e = readSome(path, limit, text, more);
    if (!e && more) e = std::make_error_code(std::errc::file_too_large);
    // Bytes gathered before a failure are dropped.
    if (e) text.clear();
    return e;
}

std::error_code readRegularHead(const std::filesystem::path& path, std::size_t limit,
                                std::string& text) {
    text.clear();
    bool more = false;
    const std::error_code e = readSome(path, limit, text, more);
    if (e) text.clear();
    else if (more) text.resize(limit);
    return e;
}

}  // namespace domain::detail
