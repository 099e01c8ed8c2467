#ifndef DOMAIN_PLATFORM_H
#define DOMAIN_PLATFORM_H

// What the writers ask of the system, POSIX or Windows, in one place: this
// process's id and host, whether another process still runs, a file made
// exclusively, a rename over what stands, and the flushes to stable storage
// that a durable write makes (a file's data before the rename that puts it
// in place, the folder's entries after it, so that a machine that crashes
// afterwards shows the new file whole). Not installed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <domain/export.h>

namespace domain::detail {

// The character of a file name as the system takes it.
using NativeChar = std::filesystem::path::value_type;

// This process's id.
DOMAIN_API std::uint64_t processId();

// This host's name as the system gives it; empty where it gives none.
DOMAIN_API std::string hostName();

// The id of the running system's boot (Linux: /proc/sys/kernel/random/boot_id);
// empty where the system tells none.
DOMAIN_API std::string bootId();

// A process's start, which tells it from a later process under the same id:
// on Linux its start in clock ticks since boot (the 22nd field of
// /proc/<pid>/stat), on Windows its creation time; 0 where there is no such
// process or the system does not say.
DOMAIN_API std::uint64_t processStart(std::uint64_t pid);

// Whether the process of this host that had id `pid` and started at `start`
// (processStart's, 0 where unknown) is known to have ended: no process has
// that id, the one that has is a zombie (ended, waiting to be reaped), or it
// started at another time (the id reused). Where the system cannot say, false.
DOMAIN_API bool processEnded(std::uint64_t pid, std::uint64_t start);

// Who made a file, as one process can judge another: the host, a token of
// the host, its boot and its PID namespace (systemToken), the process id and
// its start (processStart, 0 where unknown). Two processes with one token
// see each other's ids and starts.
struct ProcessOwner {
    std::string host;
    std::string system;
    std::uint64_t pid = 0;
    std::uint64_t start = 0;
};

// 16 hex digits naming this host, its boot and this process's PID namespace
// (Linux: /proc/self/ns/pid); empty where the system does not tell, or
// where /proc is another namespace's (its /proc/self is not this process's
// id), so that no process's ids are read through another's view.
DOMAIN_API std::string systemToken();

// This process, as ProcessOwner says.
DOMAIN_API ProcessOwner thisProcessOwner();

// What this process can tell of an owner: `ended` where it shares the
// owner's token and the owner's process is known to have ended
// (processEnded), `alive` where it shares the token and the process still
// runs (or the system cannot say), `unknown` where the token is another's
// (another host, boot or PID namespace) or either token is empty. An owner
// of another host or namespace is never judged ended.
enum class Liveness { alive, ended, unknown };
DOMAIN_API Liveness livenessOf(const ProcessOwner& owner);

// Makes `file` new and empty, exclusively (O_EXCL, CREATE_NEW: a name that
// exists, a link included, is taken: std::errc::file_exists), with the
// permission bits (not the set-id bits) of the regular file at `like`, where
// `like` is given and one stands there. With `held`, the new file stays
// open and its descriptor goes there, for syncHeld and releaseHeld (no lock
// is taken: a writer's files are told from a dead run's by their owner,
// livenessOf); on Windows -1.
DOMAIN_API std::error_code createNew(const NativeChar* file, const NativeChar* like = nullptr,
                                     int* held = nullptr);

// Closes what createNew held open; -1 afterwards.
DOMAIN_API void releaseHeld(int& held) noexcept;

// Gives the file that createNew holds open as `held` its first `bytes` of
// disk blocks before they are written, its size left as it is (Linux's
// fallocate with FALLOC_FL_KEEP_SIZE): a file whose blocks are found at once
// costs the system far less per page than one whose blocks are reserved
// page by page and found at the rename. Only a lower bound of what will be
// written is asked for, so that no block is left past the file's end. Does
// nothing where the system or the file system has no such call.
DOMAIN_API void reserveHeld(int held, std::uint64_t bytes) noexcept;

// Renames `from` over `to`, replacing whatever entry stands at `to` whole
// (a file, a link, a FIFO); the system's reason where it cannot.
DOMAIN_API std::error_code moveOver(const NativeChar* from, const NativeChar* to);

// Flushes the file's data and size to stable storage (fsync, or
// FlushFileBuffers on Windows); the system's reason when it cannot.
DOMAIN_API std::error_code syncFile(const std::filesystem::path& file);

// As syncFile for the file `name` that createNew holds open as `held`:
// flushed through that descriptor, allocating nothing (on Windows by its
// name).
DOMAIN_API std::error_code syncHeld(const NativeChar* name, int held);

// Flushes a folder's entries, so that a file made or renamed in it is found
// there after a crash (fsync on the folder). A file system that cannot sync
// a folder (EINVAL) has nothing more to flush; on Windows NTFS journals the
// entries itself, so there is nothing to do.
DOMAIN_API std::error_code syncFolder(const std::filesystem::path& folder);

}  // namespace domain::detail

#endif
