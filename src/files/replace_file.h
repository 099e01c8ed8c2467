#ifndef DOMAIN_REPLACE_FILE_H
#define DOMAIN_REPLACE_FILE_H

// Replacing a file whole: the new content is written beside the old file
// under a name of its own and renamed over it only once it is complete, so
// that a reader or a failure sees the old file or the new one, never a mix.
// Shared by the program's results file and the library's writers; not
// installed, and visible outside a shared core (DOMAIN_API) for domain::mpi
// and the programs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ios>
#include <ostream>
#include <string_view>
#include <system_error>

#include <domain/export.h>

#include "files/platform.h"

namespace domain::detail {

// What identifies the file that stands at a name: the device and file
// numbers (volume and file index on Windows), its size and its last
// modification. A replacement always puts a file of its own at the name, so
// a file found with another stamp than the one a writer committed is
// another writer's (or was changed in place).
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

DOMAIN_API bool operator==(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }

// The stamp of what stands at `name`, a link itself rather than what it names;
// exists false where nothing does (or it cannot be examined).
DOMAIN_API FileStamp stampOf(const std::filesystem::path& name);

// Whether the leftovers of dead runs under the target's temporary names are
// looked for (a pass over the target's folder) when a new file is made, or
// left to the caller, which sweeps them itself (sweepFolder).
enum class Leftovers { removed, leftToCaller };

// A new, empty file made exclusively beside `target` (O_EXCL, CREATE_NEW),
// named <target><temporarySuffix> with this process as its maker and an n
// counted per process (safe when threads make files at once), and given the
// old file's permission bits where a regular file stands at target. Before
// it is made (unless `leftovers` leaves it to the caller), the leftovers of
// runs that died under target's temporary names are removed: those whose
// maker, as the name gives it, is known to have ended (livenessOf: never a
// maker of another host or PID namespace), whatever a lock or the file's
// age says. A folder, a character
// or block device (std::errc::operation_not_permitted: a device is never
// replaced by a file), or a regular file that its owner made read-only, at
// target is left alone: no new file is made. A FIFO, a socket or a symbolic
// link at target (also one to a FIFO or a device) is replaced by commit(),
// never opened or written through. Everything it allocates is allocated
// before the new file is made. It owns the new file, which its end removes
// unless commit() succeeded.
class DOMAIN_API FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path target,
                             Leftovers leftovers = Leftovers::removed);
    ~FileReplacement();

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Whether the new file exists and waits to be committed.
    bool made() const { return made_; }
    // Why no new file was made, or why commit() failed.
    std::error_code error() const { return error_; }
    // The new file's name, to open for writing.
    const std::filesystem::path::string_type& temporary() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }
    // Gives the new file its first `bytes` of disk blocks before it is
    // written (reserveHeld): at most what will be written.
    void reserve(std::uint64_t bytes) noexcept;

    // Renames the new file over the target; on failure removes it. Durable,
    // the new file is first flushed to stable storage and the folder that
    // holds it after the rename (platform.h), so that a crash after the call
    // finds the new file whole at the name; a failed flush before the rename
    // leaves the target as it was.
    std::error_code commit(bool durable = false);
    // The committed file's stamp, taken from the new file just before the
    // rename that put it at the name.
    const FileStamp& committed() const { return committed_; }

private:
    void discard();

    const std::filesystem::path target_;
    // The folder that holds target, synced after a durable commit.
    const std::filesystem::path folder_;
    std::filesystem::path::string_type temporary_;
    FileStamp committed_;
    std::error_code error_;
    // The new file, open while it is this object's, for the flush and the
    // stamp; -1 on Windows.
    int held_ = -1;
    bool made_ = false;
};

// Where replaceFile failed: no new file could be made or opened, or it could
// not be written, closed, flushed or renamed into place (the target as it
// was), or, durable, the new file stands at the name but its folder could
// not be flushed.
enum class ReplaceStep { open, write, folder };

struct ReplaceError {
    std::error_code code;
    ReplaceStep step = ReplaceStep::open;
    explicit operator bool() const { return bool(code); }
};

// How replaceFile makes and commits the new file.
struct ReplaceOptions {
    bool durable = false;                    // FileReplacement::commit's
    Leftovers leftovers = Leftovers::removed;
    FileStamp* committed = nullptr;          // where set, gets the committed file's stamp
    std::uint64_t reserve = 0;               // bytes sure to be written, FileReplacement::reserve's
};

// Writes `target` whole: write(out) onto a stream opened in `mode` on a
// FileReplacement's new file, which is then closed, checked and committed.
// On any failure the target stays as it was, no new file is left, and the
// reason is returned: the system's where it gave one during the write, else
// std::errc::io_error; an exception from write removes the new file and goes
// on to the caller.
DOMAIN_API ReplaceError replaceFile(const std::filesystem::path& target,
                         const std::function<void(std::ostream&)>& write,
                         std::ios::openmode mode = std::ios::binary,
                         const ReplaceOptions& options = {});

// What sweepFolder does with an entry of the folder, judged by its name.
enum class Found {
    kept,      // left alone
    temporary, // removed as a dead run's new file: if its name's maker is known to have ended
    own,       // removed if it is a regular file (not a link, a folder or anything else)
};

// Goes once through `folder` and removes what `judge` (given each entry's
// name, UTF-8) finds to be leftovers; what cannot be removed stays. The pass
// that FileReplacement makes for its target's temporaries, for a writer that
// looks for the leftovers of all its names at once.
DOMAIN_API void sweepFolder(const std::filesystem::path& folder,
                 const std::function<Found(std::string_view name)>& judge);

// A temporary's suffix, .<system>-<pid>-<start>-<n>.tmp: its maker's
// systemToken ("none" where empty), id and start, and a number n.
DOMAIN_API std::string temporarySuffix(const ProcessOwner& maker, unsigned long long n);

// The length of the name before a temporary's suffix, or 0 where the name
// has no such suffix.
DOMAIN_API std::size_t temporaryBaseLength(std::string_view name);

}  // namespace domain::detail

#endif
