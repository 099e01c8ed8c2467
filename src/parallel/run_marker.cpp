#include "parallel/run_marker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "files/platform.h"
#include "files/read_file.h"

namespace domain::detail {

namespace {

// splitmix64's finaliser: every bit of the input reaches every bit out.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// What processStart says of a process, as a marker's `started`: on Linux
// with the boot's id before it, so that a marker of an earlier boot never
// matches; empty where the system tells nothing.
std::string startedText(std::uint64_t pid) {
    const std::uint64_t start = processStart(pid);
    // An empty result means "unknown": runIsDead then draws nothing from the start and relies on
    // processEnded alone.
    if (start == 0) return {};
#ifdef _WIN32
    return std::to_string(start);
#else
    const std::string boot = bootId();
    return boot.empty() ? std::string() : boot + ":" + std::to_string(start);
#endif
}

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
    // XOR keeps whatever the random source gave. If it gave nothing, two calls in one process at
    // the same clock reading still differ, since n differs and mix maps distinct inputs to
    // distinct outputs.
    words[0] ^= mix(clock ^ mix(processId()));
    words[1] ^= mix(n ^ mix(clock + 0x632be59bd9b4e019ull));
    // Two words of 16 digits each, and the terminating null.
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
    return RunMarker{file, id, hostName(), processId(), startedText(processId()), systemToken()};
}

std::string markerText(const RunMarker& m) {
    return "made-by domain parallel writer\nfile " + m.file + "\nrun " + m.id + "\nhost " +
           m.host + "\npid " + std::to_string(m.pid) + "\nstarted " + m.started + "\nsystem " +
           m.system + "\n";
}

bool parseMarker(std::string_view text, RunMarker& m) {
    RunMarker got;
    // The last key, `system`, may be missing (a marker of an earlier
    // version): such a run is never judged dead.
    bool seen[7] = {};
    const char* keys[7] = {"made-by ", "file ", "run ", "host ", "pid ", "started ", "system "};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return false;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        for (int k = 0; k < 7; ++k) {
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
            if (k == 6) got.system = value;
            break;
        }
    }
    for (int k = 0; k < 6; ++k)
        if (!seen[k]) return false;
    if (!isRunId(got.id)) return false;
    m = got;
    return true;
}

bool readMarker(const std::filesystem::path& path, RunMarker& m) {
    std::string text;
    return !readRegularFile(path, text, 4096) && parseMarker(text, m);
}

Liveness runLiveness(const RunMarker& m) {
    if (m.host.empty()) return Liveness::unknown;
    // The start's clock ticks after the boot's id (which the system token
    // already holds), or the whole text; 0 where it is no number.
    const std::size_t colon = m.started.rfind(':');
    const std::string ticks = colon == std::string::npos ? m.started : m.started.substr(colon + 1);
    std::uint64_t start = 0;
    if (ticks.empty() || ticks.size() > 19) start = 0;
    else
        for (const char c : ticks) {
            if (c < '0' || c > '9') {
                start = 0;
                break;
            }
            start = start * 10 + std::uint64_t(c - '0');
        }
    return livenessOf(ProcessOwner{m.host, m.system, m.pid, start});
}

bool runIsDead(const RunMarker& m) { return runLiveness(m) == Liveness::ended; }

}  // namespace domain::detail
