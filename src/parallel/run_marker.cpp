#include "parallel/run_marker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace domain::detail {

namespace {

// splitmix64's finaliser: every bit of the input reaches every bit out.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

#ifdef _WIN32
unsigned long long ownPid() { return GetCurrentProcessId(); }

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

// A process's creation time in 100 ns ticks, or empty.
std::string startOf(unsigned long long pid, bool& gone) {
    gone = false;
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (h == nullptr) {
        gone = GetLastError() == ERROR_INVALID_PARAMETER;
        return {};
    }
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    std::string s;
    if (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) gone = true;
    else if (GetProcessTimes(h, &created, &exited, &kernel, &user))
        s = std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                           created.dwLowDateTime);
    CloseHandle(h);
    return s;
}
#else
unsigned long long ownPid() { return static_cast<unsigned long long>(getpid()); }

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// A small file of /proc, read whole; empty where there is none.
std::string procText(const std::string& path) {
    std::string s;
    readRegularFile(path, 4096, s);
    return s;
}

// Linux: the boot's id and the process's start in clock ticks since boot
// (the 22nd field of /proc/<pid>/stat, after the parenthesised name, which
// may hold anything); empty elsewhere. `gone`: no process of that id, or
// one that has ended and waits to be reaped (a zombie).
std::string startOf(unsigned long long pid, bool& gone) {
    gone = false;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
        gone = true;
        return {};
    }
    const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
    std::string boot = procText("/proc/sys/kernel/random/boot_id");
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
    const std::size_t close = stat.rfind(')');
    if (stat.empty() || boot.empty() || close == std::string::npos) return {};
    // A zombie (or a process being reaped) has ended: it writes nothing more.
    const std::size_t state = stat.find_first_not_of(' ', close + 1);
    if (state != std::string::npos && (stat[state] == 'Z' || stat[state] == 'X')) {
        gone = true;
        return {};
    }
    // Fields from the 3rd on follow the name.
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        const std::size_t end = stat.find(' ', at);
        if (field == 22) return boot + ":" + stat.substr(at, end == std::string::npos ? end : end - at);
        if (end == std::string::npos) return {};
        at = end;
    }
    return {};
}
#endif

}  // namespace

std::string makeRunId() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t words[2] = {0, 0};
    try {
        std::random_device source;
        for (std::uint64_t& w : words) w = (std::uint64_t(source()) << 32) ^ source();
    } catch (...) {
        // No system source: the clock, the process and the counter alone.
    }
    const std::uint64_t clock = std::uint64_t(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const std::uint64_t n = counter.fetch_add(1);
    words[0] ^= mix(clock ^ mix(ownPid()));
    words[1] ^= mix(n ^ mix(clock + 0x632be59bd9b4e019ull));
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(words[0]),
                  static_cast<unsigned long long>(words[1]));
    return std::string(hex, 32);
}

bool isRunId(std::string_view s) {
    if (s.size() != 32) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

RunMarker thisProcessMarker(const std::string& file, const std::string& id) {
    bool gone = false;
    return RunMarker{file, id, hostName(), ownPid(), startOf(ownPid(), gone)};
}

std::string markerText(const RunMarker& m) {
    return "made-by domain parallel writer\nfile " + m.file + "\nrun " + m.id + "\nhost " +
           m.host + "\npid " + std::to_string(m.pid) + "\nstarted " + m.started + "\n";
}

bool parseMarker(std::string_view text, RunMarker& m) {
    RunMarker got;
    bool seen[6] = {};
    const char* keys[6] = {"made-by ", "file ", "run ", "host ", "pid ", "started "};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return false;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        for (int k = 0; k < 6; ++k) {
            const std::string_view key = keys[k];
            if (line.substr(0, key.size()) != key) continue;
            const std::string value(line.substr(key.size()));
            seen[k] = true;
            if (k == 0 && value != "domain parallel writer") return false;
            if (k == 1) got.file = value;
            if (k == 2) got.id = value;
            if (k == 3) got.host = value;
            if (k == 4) {
                if (value.empty() || value.size() > 19) return false;
                for (const char c : value)
                    if (c < '0' || c > '9') return false;
                got.pid = std::stoull(value);
            }
            if (k == 5) got.started = value;
            break;
        }
    }
    for (const bool s : seen)
        if (!s) return false;
    if (!isRunId(got.id)) return false;
    m = got;
    return true;
}

namespace {

// Up to `limit` bytes of the regular file at `path`; `more`: it held more.
#ifdef _WIN32
bool readSome(const std::filesystem::path& path, std::size_t limit, std::string& out, bool& more) {
    out.clear();
    more = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    more = size > limit;
    std::ifstream in(path, std::ios::binary);
    std::string s(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)), '\0');
    if (!in.read(&s[0], std::streamsize(s.size()))) return false;
    out.swap(s);
    return true;
}
#else
bool readSome(const std::filesystem::path& path, std::size_t limit, std::string& out, bool& more) {
    out.clear();
    more = false;
    // O_NONBLOCK: a FIFO at the name opens at once (and is then refused).
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string s;
    if (ok) {
        s.resize(std::min<std::size_t>(limit, std::size_t(st.st_size)) + 1);
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = read(fd, &s[got], s.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            got += std::size_t(n);
            if (got == s.size()) {
                if (got > limit) break;
                // Grown since fstat: read on, up to one byte past the limit.
                s.resize(std::min(limit + 1, 2 * s.size()));
            }
        }
        more = got > limit;
        s.resize(std::min(got, limit));
    }
    close(fd);
    if (ok) out.swap(s);
    return ok;
}
#endif

}  // namespace

bool readRegularFile(const std::filesystem::path& path, std::size_t limit, std::string& out) {
    bool more = false;
    if (readSome(path, limit, out, more) && !more) return true;
    out.clear();
    return false;
}

bool readRegularHead(const std::filesystem::path& path, std::size_t limit, std::string& out) {
    bool more = false;
    return readSome(path, limit, out, more);
}

bool readMarker(const std::filesystem::path& path, RunMarker& m) {
    std::string text;
    return readRegularFile(path, 4096, text) && parseMarker(text, m);
}

bool runIsDead(const RunMarker& m) {
    if (m.host.empty() || m.host != hostName()) return false;
    bool gone = false;
    const std::string now = startOf(m.pid, gone);
    if (gone) return true;
    // A process of that id, started at another time: the id was reused.
    return !m.started.empty() && !now.empty() && now != m.started;
}

}  // namespace domain::detail
