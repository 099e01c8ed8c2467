#ifndef DOMAIN_SYNC_FILE_H
#define DOMAIN_SYNC_FILE_H

// Flushing what a writer made to stable storage, for writes asked to be
// durable: a file's data before the rename that puts it in place, and the
// folder's entries after it, so that a machine that crashes afterwards shows
// the new file whole. Not installed.

#include <filesystem>
#include <system_error>

#include <domain/export.h>

namespace domain::detail {

// Flushes the file's data and size to stable storage (fsync, or
// FlushFileBuffers on Windows); the system's reason when it cannot.
DOMAIN_API std::error_code syncFile(const std::filesystem::path& file);

// Flushes a folder's entries, so that a file made or renamed in it is found
// there after a crash (fsync on the folder). A file system that cannot sync
// a folder (EINVAL) has nothing more to flush; on Windows NTFS journals the
// entries itself, so there is nothing to do.
DOMAIN_API std::error_code syncFolder(const std::filesystem::path& folder);

}  // namespace domain::detail

#endif
