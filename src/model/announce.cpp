#include <domain/announce.h>

#include <atomic>
#include <exception>

namespace domain {

namespace {

// Where announcements go; nullptr, until a program says otherwise: nowhere.
std::atomic<std::ostream*> announcements{nullptr};

}  // namespace

std::ostream* setAnnouncementStream(std::ostream* out) { return announcements.exchange(out); }

void announce(const char* line) {
    if (std::ostream* out = announcements.load()) *out << line << std::endl;
}

void announceEnd(const char* line, int exceptionsWhenMade) noexcept {
    if (std::uncaught_exceptions() > exceptionsWhenMade) return;
    try {
        announce(line);
    } catch (...) {
        // The stream has set its badbit before it threw; that is where the
        // failure stays.
    }
}

}  // namespace domain
