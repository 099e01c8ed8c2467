#include "replace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace domain::detail {

namespace {

using Native = std::filesystem::path::string_type;

// Room for ".<pid>-<n>.tmp" with two 64-bit numbers.
constexpr std::size_t suffixRoom = 48;

// What became of one try to make a new file.
enum class NewFile { made, taken, failed };

#ifdef _WIN32
std::error_code lastError() { return std::error_code(int(GetLastError()), std::system_category()); }

unsigned long long processId() { return GetCurrentProcessId(); }

// The reason to leave what stands at target alone: a folder, or a file that
// its owner made read-only.
std::error_code keptAsItIs(const Native& target) {
    const DWORD a = GetFileAttributesW(target.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return {};
    if (a & FILE_ATTRIBUTE_DIRECTORY) return std::make_error_code(std::errc::is_a_directory);
    if (a & FILE_ATTRIBUTE_READONLY) return std::make_error_code(std::errc::permission_denied);
    return {};
}

// CREATE_NEW fails on any name that exists, a link included.
NewFile createNew(const Native& name, const Native&, std::error_code& ec) {
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return NewFile::taken;
        ec = std::error_code(int(e), std::system_category());
        return NewFile::failed;
    }
    CloseHandle(h);
    return NewFile::made;
}

// A plain rename fails where the target exists.
std::error_code moveOver(const Native& from, const Native& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return lastError();
}

void removeName(const Native& name) { DeleteFileW(name.c_str()); }

void putSuffix(Native& name, unsigned long long pid, unsigned long long n) {
    char s[suffixRoom];
    const int len = std::snprintf(s, sizeof s, ".%llu-%llu.tmp", pid, n);
    for (int i = 0; i < len; ++i) name.push_back(static_cast<wchar_t>(s[i]));
}
#else
std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

unsigned long long processId() { return static_cast<unsigned long long>(getpid()); }

// The reason to leave what stands at target alone: a folder, or a regular
// file that its owner made read-only for us. Anything else there (a file we
// may write, a FIFO, a symbolic link, also one to a folder) is replaced,
// never opened.
std::error_code keptAsItIs(const Native& target) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (S_ISREG(st.st_mode) && access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        return errnoCode(errno);
    return {};
}

// Made with O_EXCL, so that a name another run has made is never shared;
// with the permission bits of the regular file at target (not its set-id
// bits), as writing over it kept them.
NewFile createNew(const Native& name, const Native& target, std::error_code& ec) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return NewFile::taken;
        ec = errnoCode(errno);
        return NewFile::failed;
    }
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 0777);
    close(fd);
    return NewFile::made;
}

// A rename replaces the entry at the name whole, whatever it is.
std::error_code moveOver(const Native& from, const Native& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return errnoCode(errno);
}

void removeName(const Native& name) { unlink(name.c_str()); }

void putSuffix(Native& name, unsigned long long pid, unsigned long long n) {
    char s[suffixRoom];
    const int len = std::snprintf(s, sizeof s, ".%llu-%llu.tmp", pid, n);
    name.append(s, static_cast<std::size_t>(len));
}
#endif

}  // namespace

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target)) {
    const Native& t = target_.native();
    temporary_.reserve(t.size() + suffixRoom);
    error_ = keptAsItIs(t);
    if (error_) return;
    static unsigned long long made = 0;
    // After a name taken, by a killed run of the same pid (every run is pid
    // 1 in a container), numbers from the clock: leftovers of earlier runs
    // never exhaust the tries.
    for (int tries = 0; tries < 100; ++tries) {
        const auto ticks = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const unsigned long long n = tries == 0 ? made++ : (ticks ^ (ticks >> 29)) * 2654435761u;
        temporary_.assign(t);
        putSuffix(temporary_, processId(), n);
        switch (createNew(temporary_, t, error_)) {
        case NewFile::made:
            made_ = true;
            return;
        case NewFile::taken:
            break;
        case NewFile::failed:
            return;
        }
    }
    error_ = std::make_error_code(std::errc::file_exists);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    if (made_) removeName(temporary_);
    made_ = false;
}

std::error_code FileReplacement::commit() {
    if (!made_) return error_ ? error_ : std::make_error_code(std::errc::invalid_argument);
    error_ = moveOver(temporary_, target_.native());
    if (error_) discard();
    made_ = false;
    return error_;
}

ReplaceError replaceFile(const std::filesystem::path& target,
                         const std::function<void(std::ostream&)>& write,
                         std::ios::openmode mode) {
    FileReplacement file(target);
    if (!file.made()) return ReplaceError{file.error(), ReplaceStep::open};
    std::ofstream out(std::filesystem::path(file.temporary()), mode | std::ios::out);
    if (!out.is_open()) {
        return ReplaceError{std::make_error_code(std::errc::permission_denied), ReplaceStep::open};
    }
    errno = 0;
    write(out);
    out.close();
    if (out.fail()) {
        const int e = errno != 0 ? errno : EIO;
        return ReplaceError{std::error_code(e, std::generic_category()), ReplaceStep::write};
    }
    if (const std::error_code ec = file.commit()) return ReplaceError{ec, ReplaceStep::write};
    return {};
}

}  // namespace domain::detail
