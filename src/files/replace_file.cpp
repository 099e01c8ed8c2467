#include "files/replace_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "files/interrupt_registry.h"
#include "files/platform.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace domain::detail {

namespace {

using Native = std::filesystem::path::string_type;

// Room for ".<system>-<pid>-<start>-<n>.tmp": a token of 16 hex digits and
// three 64-bit numbers.
constexpr std::size_t suffixRoom = 96;

// The number of decimal digits at [from, to), or false where there are none,
// more than 20, or more than 64 bits' worth.
template <typename C>
bool readDigits(const C* from, const C* to, std::uint64_t& n) {
    if (from == to || to - from > 20) return false;
    n = 0;
    for (const C* p = from; p != to; ++p) {
        if (*p < C('0') || *p > C('9')) return false;
        const std::uint64_t digit = std::uint64_t(*p - C('0'));
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    return true;
}

// The length of name before its suffix .<system>-<pid>-<start>-<n>.tmp (the
// system 16 lowercase hex digits, or "none" where its maker's system told
// none), or 0; `owner` receives the maker's system, pid and start.
template <typename C>
std::size_t baseLength(const C* name, std::size_t length, ProcessOwner& owner) {
    const char tail[] = ".tmp";
    if (length < 4) return 0;
    for (int i = 0; i < 4; ++i)
        if (name[length - 4 + std::size_t(i)] != C(tail[i])) return 0;
    const C* p = name + length - 4;
    std::uint64_t numbers[3] = {};
    for (int part = 2; part >= 0; --part) {
        const C* const digitsEnd = p;
        while (p > name && p[-1] >= C('0') && p[-1] <= C('9')) --p;
        if (p == name || p[-1] != C('-') || !readDigits(p, digitsEnd, numbers[part])) return 0;
        --p;
    }
    const C* const tokenEnd = p;
    while (p > name && p[-1] != C('.')) --p;
    if (p == name) return 0;
    if (tokenEnd - p > 16) return 0;
    char token[17] = {};
    bool hex = tokenEnd - p == 16;
    for (const C* q = p; q != tokenEnd; ++q) {
        if (*q < C('0') || *q > C('z')) return 0;
        token[q - p] = char(*q);
        hex = hex && ((*q >= C('0') && *q <= C('9')) || (*q >= C('a') && *q <= C('f')));
    }
    if (!hex && std::strcmp(token, "none") != 0) return 0;
    owner = ProcessOwner{std::string(), hex ? std::string(token) : std::string(), numbers[0],
                         numbers[1]};
    return static_cast<std::size_t>(p - 1 - name);
}

template <typename C>
std::size_t baseLength(const C* name, std::size_t length) {
    ProcessOwner ignored;
    return baseLength(name, length, ignored);
}

// Whether name is one of base's temporary names.
template <typename C>
bool isTemporaryName(const C* name, const std::basic_string<C>& base) {
    const std::size_t length = std::char_traits<C>::length(name);
    return !base.empty() && baseLength(name, length) == base.size() &&
           base.compare(0, base.size(), name, base.size()) == 0;
}

// Whether the temporary `name` is a leftover: its maker, as its name gives
// it, is known to have ended (livenessOf), whatever a lock or its age say.
template <typename C>
bool madeByAnEndedProcess(const C* name) {
    ProcessOwner owner;
    return baseLength(name, std::char_traits<C>::length(name), owner) != 0 &&
           livenessOf(owner) == Liveness::ended;
}

using Judge = std::function<Found(const NativeChar* name)>;

#ifdef _WIN32
// The reason to leave what stands at target alone: a folder, or a file that
// its owner made read-only.
std::error_code keptAsItIs(const Native& target) {
    const DWORD a = GetFileAttributesW(target.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return {};
    if (a & FILE_ATTRIBUTE_DIRECTORY) return std::make_error_code(std::errc::is_a_directory);
    if (a & FILE_ATTRIBUTE_READONLY) return std::make_error_code(std::errc::permission_denied);
    return {};
}

void removeName(const Native& name) { DeleteFileW(name.c_str()); }

// One pass over the folder (with a trailing separator, or empty for the
// current one), removing what judge finds: a temporary only if its maker
// has ended, an own file if it is a plain file.
void sweepNative(const Native& folder, const Judge& judge) {
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const Found f = judge(found.cFileName);
        if (f == Found::own || (f == Found::temporary && madeByAnEndedProcess(found.cFileName)))
            DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// The folder part of target, with its separator, and the name in it.
void splitTarget(const Native& target, Native& folder, Native& base) {
    const std::size_t slash = target.find_last_of(L"\\/");
    folder = slash == Native::npos ? Native() : target.substr(0, slash + 1);
    base = slash == Native::npos ? target : target.substr(slash + 1);
}

FileStamp stampOfNative(const NativeChar* name) {
    const HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info;
    FileStamp s;
    if (GetFileInformationByHandle(h, &info)) {
        s.exists = true;
        s.device = info.dwVolumeSerialNumber;
        s.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        s.modified = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
            info.ftLastWriteTime.dwLowDateTime);
    }
    CloseHandle(h);
    return s;
}

// The new file's stamp before its rename.
FileStamp stampOfNew(const Native& name, int) { return stampOfNative(name.c_str()); }

void putSuffix(Native& name, const char* suffix) {
    for (; *suffix != 0; ++suffix) name.push_back(static_cast<wchar_t>(*suffix));
}
#else
std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

// The reason to leave what stands at target alone: a folder, a device (which
// a rename would replace, as root even the system's /dev/null), or a regular
// file that its owner made read-only for us. Anything else there (a file we
// may write, a FIFO, a socket, a symbolic link, also one to a folder or a
// device) is replaced, never opened.
std::error_code keptAsItIs(const Native& target) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return std::make_error_code(std::errc::operation_not_permitted);
    if (S_ISREG(st.st_mode) && access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        return errnoCode(errno);
    return {};
}

void removeName(const Native& name) { unlink(name.c_str()); }

// One pass over the folder (empty for the current one), removing what judge
// finds: a temporary only if it is a regular file whose maker has ended, an
// own file if it is a regular file. No lock and no age is asked: a live
// writer's file is told by its maker, also where locks lock nothing.
void sweepNative(const Native& folder, const Judge& judge) {
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr) return;
    const int dfd = dirfd(d);
    while (const dirent* e = readdir(d)) {
        const Found f = judge(e->d_name);
        if (f == Found::kept) continue;
        if (f == Found::temporary && !madeByAnEndedProcess(e->d_name)) continue;
        struct stat named;
        if (fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode))
            unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
}

// The folder part of target, without its separator ("/" for the root), and
// the name in it.
void splitTarget(const Native& target, Native& folder, Native& base) {
    const std::size_t slash = target.rfind('/');
    base = slash == Native::npos ? target : target.substr(slash + 1);
    folder = slash == Native::npos ? Native() : slash == 0 ? Native("/") : target.substr(0, slash);
}

FileStamp stampOfStat(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.file = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

FileStamp stampOfNative(const NativeChar* name) {
    struct stat st;
    return lstat(name, &st) == 0 ? stampOfStat(st) : FileStamp{};
}

// The new file's stamp before its rename, from its descriptor.
FileStamp stampOfNew(const Native&, int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? stampOfStat(st) : FileStamp{};
}

void putSuffix(Native& name, const char* suffix) { name.append(suffix); }
#endif

// Removes the temporary files beside target that runs which died left under
// its temporary names: one pass over target's folder.
void removeLeftovers(const Native& target) {
    Native folder, base;
    splitTarget(target, folder, base);
    sweepNative(folder, [&](const NativeChar* name) {
        return isTemporaryName(name, base) ? Found::temporary : Found::kept;
    });
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.device == b.device && a.file == b.file && a.size == b.size &&
           a.modified == b.modified;
}

FileStamp stampOf(const std::filesystem::path& name) { return stampOfNative(name.c_str()); }

std::size_t temporaryBaseLength(std::string_view name) { return baseLength(name.data(), name.size()); }

std::string temporarySuffix(const ProcessOwner& owner, unsigned long long n) {
    char s[suffixRoom];
    std::snprintf(s, sizeof s, ".%s-%llu-%llu-%llu.tmp",
                  owner.system.empty() ? "none" : owner.system.c_str(),
                  static_cast<unsigned long long>(owner.pid),
                  static_cast<unsigned long long>(owner.start), n);
    return s;
}

void sweepFolder(const std::filesystem::path& folder,
                 const std::function<Found(std::string_view name)>& judge) {
#ifdef _WIN32
    Native f = folder.native();
    if (!f.empty() && f.back() != L'\\' && f.back() != L'/') f.push_back(L'\\');
    sweepNative(f, [&](const NativeChar* name) {
        return judge(std::filesystem::path(name).u8string());
    });
#else
    sweepNative(folder.native(), [&](const NativeChar* name) { return judge(name); });
#endif
}

FileReplacement::FileReplacement(std::filesystem::path target, Leftovers leftovers)
    : target_(std::move(target)), folder_(target_.parent_path()) {
    const Native& t = target_.native();
    temporary_.reserve(t.size() + suffixRoom);
    error_ = keptAsItIs(t);
    if (error_) return;
    if (leftovers == Leftovers::removed) removeLeftovers(t);
    // The name says who made it, so that another writer can tell a dead
    // run's leftover from this live one's file.
    const ProcessOwner owner = thisProcessOwner();
    // Shared by every thread that makes a new file.
    static std::atomic<unsigned long long> made{0};
    // After a name taken (a leftover of a killed process of the same id and
    // start is impossible; a user's file is not), numbers from the clock:
    // such names never exhaust the tries.
    for (int tries = 0; tries < 100; ++tries) {
        const auto ticks = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const unsigned long long n = tries == 0 ? made++ : (ticks ^ (ticks >> 29)) * 2654435761u;
        const std::string suffix = temporarySuffix(owner, n);
        temporary_.assign(t);
        putSuffix(temporary_, suffix.c_str());
        // Made with the permission bits of the regular file at target, as
        // writing over it kept them; a name another run has made is never
        // shared.
        error_ = createNew(temporary_.c_str(), t.c_str(), &held_);
        if (!error_) {
            made_ = true;
            registerTemporary(temporary_.c_str());
            return;
        }
        if (error_ != std::errc::file_exists) return;
    }
    error_ = std::make_error_code(std::errc::file_exists);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    if (made_) {
        unregisterTemporary(temporary_.c_str());
        removeName(temporary_);
        releaseHeld(held_);
    }
    made_ = false;
}

std::error_code FileReplacement::commit(bool durable) {
    if (!made_) return error_ ? error_ : std::make_error_code(std::errc::invalid_argument);
    if (durable) {
        error_ = syncHeld(temporary_.c_str(), held_);
        if (error_) {
            discard();
            return error_;
        }
    }
    committed_ = stampOfNew(temporary_, held_);
    // From here the name may become the target's: an interrupt no longer
    // removes it.
    unregisterTemporary(temporary_.c_str());
    error_ = moveOver(temporary_.c_str(), target_.c_str());
    if (error_) {
        removeName(temporary_);
        committed_ = FileStamp{};
    }
    releaseHeld(held_);
    made_ = false;
    if (!error_ && durable) error_ = syncFolder(folder_);
    return error_;
}

void FileReplacement::reserve(std::uint64_t bytes) noexcept {
    if (made_) reserveHeld(held_, bytes);
}

ReplaceError replaceFile(const std::filesystem::path& target,
                         const std::function<void(std::ostream&)>& write,
                         std::ios::openmode mode, const ReplaceOptions& options) {
    FileReplacement file(target, options.leftovers);
    if (!file.made()) return ReplaceError{file.error(), ReplaceStep::open};
    std::ofstream out(std::filesystem::path(file.temporary()), mode | std::ios::out);
    if (!out.is_open()) {
        return ReplaceError{std::make_error_code(std::errc::permission_denied), ReplaceStep::open};
    }
    // Once open: the stream's opening empties the file, blocks and all.
    if (options.reserve > 0) file.reserve(options.reserve);
    errno = 0;
    write(out);
    out.close();
    if (out.fail()) {
        const int e = errno != 0 ? errno : EIO;
        return ReplaceError{std::error_code(e, std::generic_category()), ReplaceStep::write};
    }
    const std::error_code ec = file.commit(options.durable);
    const bool inPlace = file.committed().exists;
    if (options.committed != nullptr && inPlace) *options.committed = file.committed();
    if (ec) return ReplaceError{ec, inPlace ? ReplaceStep::folder : ReplaceStep::write};
    return {};
}

}  // namespace domain::detail
