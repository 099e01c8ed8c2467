#ifndef DOMAIN_READ_FILE_H
#define DOMAIN_READ_FILE_H

// Reading a small file that another writer or a user may have replaced by
// anything: only a regular file is read, and never waited on. Not installed.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include <domain/export.h>

namespace domain::detail {

// The whole of the regular file at `path` (a link followed) into `text`.
// Opened without blocking (O_NONBLOCK) and looked at once open, so that a
// FIFO or a device at the name, also one put there after the caller looked,
// is refused with std::errc::invalid_argument, never waited on or read
// without end; a file of more than `limit` bytes gives
// std::errc::file_too_large; otherwise the system's reason where it cannot
// be opened or read. `text` is empty on any failure.
DOMAIN_API std::error_code readRegularFile(
    const std::filesystem::path& path, std::string& text,
    std::size_t limit = std::numeric_limits<std::size_t>::max());

// As readRegularFile, but a file of more than `limit` bytes gives its first
// `limit` bytes.
DOMAIN_API std::error_code readRegularHead(const std::filesystem::path& path, std::size_t limit,
                                           std::string& text);

}  // namespace domain::detail

#endif
