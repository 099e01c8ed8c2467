#ifndef DOMAIN_REPLACE_FILE_H
#define DOMAIN_REPLACE_FILE_H

// Replacing a file whole: the new content is written beside the old file
// under a name of its own and renamed over it only once it is complete, so
// that a reader or a failure sees the old file or the new one, never a mix.
// Shared by the program's results file and the library's writers; not
// installed.

#include <filesystem>
#include <functional>
#include <ios>
#include <ostream>
#include <system_error>

namespace domain::detail {

// A new, empty file made exclusively beside `target` (O_EXCL, CREATE_NEW),
// named <target>.<pid>-<n>.tmp with numbers that a killed run's leftovers
// never exhaust, and given the old file's permission bits where a regular
// file stands at target. A folder, or a regular file that its owner made
// read-only, at target is left alone: no new file is made. A FIFO or a
// symbolic link at target is replaced by commit(), never written through.
// Everything it allocates is allocated before the new file is made. It owns
// the new file, which its end removes unless commit() succeeded.
class FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path target);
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

    // Renames the new file over the target; on failure removes it.
    std::error_code commit();

private:
    void discard();

    const std::filesystem::path target_;
    std::filesystem::path::string_type temporary_;
    std::error_code error_;
    bool made_ = false;
};

// Where replaceFile failed: no new file could be made or opened, or it could
// not be written, closed or renamed into place.
enum class ReplaceStep { open, write };

struct ReplaceError {
    std::error_code code;
    ReplaceStep step = ReplaceStep::open;
    explicit operator bool() const { return bool(code); }
};

// Writes `target` whole: write(out) onto a stream opened in `mode` on a
// FileReplacement's new file, which is then closed, checked and committed.
// On any failure the target stays as it was, no new file is left, and the
// reason is returned; an exception from write removes the new file and goes
// on to the caller.
ReplaceError replaceFile(const std::filesystem::path& target,
                         const std::function<void(std::ostream&)>& write,
                         std::ios::openmode mode = std::ios::binary);

}  // namespace domain::detail

#endif
