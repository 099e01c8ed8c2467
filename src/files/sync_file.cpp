/*
 * Opens a path just long enough to flush it, then returns an empty error code or the system's
 * reason. On Windows only files are flushed; elsewhere both functions go through syncPath, which
 * they give their own open flags and whether EINVAL from fsync is acceptable.
 */
#include "files/sync_file.h"

#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace domain::detail {

#ifdef _WIN32

std::error_code syncFile(const std::filesystem::path& file) {
    // FlushFileBuffers needs a handle that may write.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                           FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::error_code(int(GetLastError()), std::system_category());
    std::error_code ec;
    // The reason is read before CloseHandle, which may replace the last error.
    if (!FlushFileBuffers(h)) ec = std::error_code(int(GetLastError()), std::system_category());
    CloseHandle(h);
    return ec;
}

std::error_code syncFolder(const std::filesystem::path&) { return {}; }

#else

namespace {

std::error_code syncPath(const char* name, int flags, bool folder) {
    int fd;
    // A signal can interrupt open, so EINTR alone is tried again.
    do fd = open(name, O_RDONLY | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    std::error_code ec;
    if (fsync(fd) != 0 && !(folder && errno == EINVAL))
        ec = std::error_code(errno, std::generic_category());
    close(fd);
    return ec;
}

}  // namespace

std::error_code syncFile(const std::filesystem::path& file) {
    return syncPath(file.c_str(), O_NOCTTY, false);
}

std::error_code syncFolder(const std::filesystem::path& folder) {
    // An empty path, as a bare file name's parent gives, means the current folder.
    return syncPath(folder.empty() ? "." : folder.c_str(), O_DIRECTORY, true);
}

#endif

}  // namespace domain::detail
