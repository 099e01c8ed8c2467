#include "files/platform.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "files/read_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace domain::detail {

#ifdef _WIN32

namespace {

std::error_code lastError() { return std::error_code(int(GetLastError()), std::system_category()); }

}  // namespace

std::uint64_t processId() { return GetCurrentProcessId(); }

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string bootId() { return {}; }

namespace {

// The process's creation time in 100 ns ticks, or 0; `ended`: no process
// has the id, or it has exited.
std::uint64_t startOf(std::uint64_t pid, bool& ended) {
    ended = false;
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (h == nullptr) {
        ended = GetLastError() == ERROR_INVALID_PARAMETER;
        return 0;
    }
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    std::uint64_t start = 0;
    if (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE)
        ended = true;
    else if (GetProcessTimes(h, &created, &exited, &kernel, &user))
        start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(h);
    return start;
}

}  // namespace

std::uint64_t processStart(std::uint64_t pid) {
    bool ended = false;
    return startOf(pid, ended);
}

bool processEnded(std::uint64_t pid, std::uint64_t start) {
    bool ended = false;
    const std::uint64_t now = startOf(pid, ended);
    return ended || (start != 0 && now != 0 && now != start);
}

namespace {

// The host's name and no namespace: Windows gives every process of a host
// one space of ids.
std::string systemText() { return hostName(); }

}  // namespace

// CREATE_NEW fails on any name that exists, a link included.
std::error_code createNew(const NativeChar* file, const NativeChar*, int* held) {
    if (held != nullptr) *held = -1;
    const HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
            return std::make_error_code(std::errc::file_exists);
        return std::error_code(int(e), std::system_category());
    }
    CloseHandle(h);
    return {};
}

void releaseHeld(int& held) noexcept { held = -1; }

void reserveHeld(int, std::uint64_t) noexcept {}

// A plain rename fails where the target exists.
std::error_code moveOver(const NativeChar* from, const NativeChar* to) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) return {};
    return lastError();
}

std::error_code syncFile(const std::filesystem::path& file) {
    // FlushFileBuffers needs a handle that may write.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                           FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    std::error_code ec;
    if (!FlushFileBuffers(h)) ec = lastError();
    CloseHandle(h);
    return ec;
}

std::error_code syncHeld(const NativeChar* name, int) { return syncFile(std::filesystem::path(name)); }

std::error_code syncFolder(const std::filesystem::path&) { return {}; }

#else

namespace {

std::error_code errnoCode(int e) { return std::error_code(e, std::generic_category()); }

std::error_code syncPath(const char* name, int flags, bool folder) {
    int fd;
    do fd = open(name, O_RDONLY | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errnoCode(errno);
    std::error_code ec;
    if (fsync(fd) != 0 && !(folder && errno == EINVAL)) ec = errnoCode(errno);
    close(fd);
    return ec;
}

// A small file of /proc, read whole; empty where there is none.
std::string procText(const std::string& path) {
    std::string s;
    readRegularFile(path, s, 4096);
    return s;
}

}  // namespace

std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string bootId() {
    std::string boot = procText("/proc/sys/kernel/random/boot_id");
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
    return boot;
}

namespace {

// A process's start and whether it is a zombie (or being reaped), from
// /proc/<pid>/stat: its 3rd and 22nd fields, after the parenthesised name,
// which may hold anything. False where the file cannot be read.
bool readStat(std::uint64_t pid, bool& zombie, std::uint64_t& start) {
    const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    const std::size_t state = stat.find_first_not_of(' ', close + 1);
    zombie = state != std::string::npos && (stat[state] == 'Z' || stat[state] == 'X');
    // Fields from the 3rd on follow the name.
    std::size_t at = close + 1;
    for (int field = 3; field < 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        at = stat.find(' ', at);
        if (at == std::string::npos) return false;
    }
    while (at < stat.size() && stat[at] == ' ') ++at;
    start = 0;
    std::size_t digits = 0;
    for (; at < stat.size() && stat[at] >= '0' && stat[at] <= '9' && digits < 20; ++at, ++digits)
        start = start * 10 + std::uint64_t(stat[at] - '0');
    return true;
}

// Whether `pid` is an id that the system can give a process.
bool isProcessId(std::uint64_t pid) {
    const pid_t p = pid_t(pid);
    return p > 0 && std::uint64_t(p) == pid;
}

}  // namespace

std::uint64_t processStart(std::uint64_t pid) {
    bool zombie = false;
    std::uint64_t start = 0;
    return isProcessId(pid) && readStat(pid, zombie, start) ? start : 0;
}

bool processEnded(std::uint64_t pid, std::uint64_t start) {
    if (!isProcessId(pid)) return true;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    bool zombie = false;
    std::uint64_t now = 0;
    if (!readStat(pid, zombie, now)) return false;
    return zombie || (start != 0 && now != 0 && now != start);
}

namespace {

// The host's name, its boot and this process's PID namespace, or empty
// where one of them is unknown or /proc shows another namespace's ids.
std::string systemText() {
    const std::string host = hostName();
    const std::string boot = bootId();
    char self[32] = {};
    char space[128] = {};
    const ssize_t n = readlink("/proc/self", self, sizeof self - 1);
    const ssize_t m = readlink("/proc/self/ns/pid", space, sizeof space - 1);
    if (host.empty() || boot.empty() || n <= 0 || m <= 0 ||
        std::string(self, std::size_t(n)) != std::to_string(getpid()))
        return {};
    return host + '\n' + boot + '\n' + std::string(space, std::size_t(m));
}

}  // namespace

// O_EXCL fails on any name that exists, a symbolic link included.
std::error_code createNew(const NativeChar* file, const NativeChar* like, int* held) {
    if (held != nullptr) *held = -1;
    const int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errnoCode(errno);
    struct stat st;
    if (like != nullptr && lstat(like, &st) == 0 && S_ISREG(st.st_mode))
        fchmod(fd, st.st_mode & 0777);
    if (held == nullptr) {
        close(fd);
        return {};
    }
    *held = fd;
    return {};
}

void releaseHeld(int& held) noexcept {
    if (held >= 0) close(held);
    held = -1;
}

void reserveHeld(int held, std::uint64_t bytes) noexcept {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (held < 0 || bytes == 0) return;
    const std::uint64_t most = std::uint64_t(std::numeric_limits<off_t>::max());
    const off_t n = static_cast<off_t>(bytes < most ? bytes : most);
    // A file system without the call says so (EOPNOTSUPP): the file is
    // then written as it would have been.
    int r;
    do r = fallocate(held, FALLOC_FL_KEEP_SIZE, 0, n);
    while (r != 0 && errno == EINTR);
#else
    (void)held;
    (void)bytes;
#endif
}

// A rename replaces the entry at the name whole, whatever it is.
std::error_code moveOver(const NativeChar* from, const NativeChar* to) {
    if (std::rename(from, to) == 0) return {};
    return errnoCode(errno);
}

std::error_code syncFile(const std::filesystem::path& file) {
    return syncPath(file.c_str(), O_NOCTTY, false);
}

std::error_code syncHeld(const NativeChar*, int held) {
    int r;
    do r = fsync(held);
    while (r != 0 && errno == EINTR);
    return r == 0 ? std::error_code() : errnoCode(errno);
}

std::error_code syncFolder(const std::filesystem::path& folder) {
    return syncPath(folder.empty() ? "." : folder.c_str(), O_DIRECTORY, true);
}

#endif

std::string systemToken() {
    const std::string text = systemText();
    if (text.empty()) return {};
    // FNV-1a: the same text gives the same token in every process.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    static const char hex[] = "0123456789abcdef";
    std::string token(16, '0');
    for (int i = 0; i < 16; ++i) token[std::size_t(i)] = hex[(h >> (60 - 4 * i)) & 15];
    return token;
}

ProcessOwner thisProcessOwner() {
    const std::uint64_t pid = processId();
    return ProcessOwner{hostName(), systemToken(), pid, processStart(pid)};
}

Liveness livenessOf(const ProcessOwner& owner) {
    if (owner.system.empty() || (!owner.host.empty() && owner.host != hostName()))
        return Liveness::unknown;
    if (owner.system != systemToken()) return Liveness::unknown;
    return processEnded(owner.pid, owner.start) ? Liveness::ended : Liveness::alive;
}

}  // namespace domain::detail
