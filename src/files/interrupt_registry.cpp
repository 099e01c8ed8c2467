#include "files/interrupt_registry.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace domain::detail {

namespace {

// Room for the temporaries of one process: each writer has one at a time,
// the parallel one a piece and a folder.
constexpr std::size_t slotCount = 64;

using Slot = std::atomic<const NativeChar*>;
static_assert(Slot::is_always_lock_free, "a signal handler reads the slots");

Slot fileSlots[slotCount];
Slot folderSlots[slotCount];
Slot runSlots[slotCount];
std::atomic<int> runPieces[slotCount];

// The longest name of a run folder's piece that an interrupt removes.
constexpr std::size_t pieceNameRoom = 4096;

// Calls remove(name) for <folder>/piece_<r>.vti, r from 0 to pieces - 1,
// built in a buffer of its own: no allocation, so that a signal handler may.
template <typename Remove>
void removePieces(const NativeChar* folder, int pieces, Remove remove) noexcept {
    NativeChar name[pieceNameRoom];
    std::size_t n = 0;
    while (folder[n] != 0 && n < pieceNameRoom) {
        name[n] = folder[n];
        ++n;
    }
    const char head[] = "/piece_";
    const char tail[] = ".vti";
    if (n + sizeof head + 12 + sizeof tail >= pieceNameRoom) return;
    for (const char* c = head; *c != 0; ++c) name[n++] = NativeChar(*c);
    for (int r = 0; r < pieces; ++r) {
        char digits[12];
        int d = 0;
        for (unsigned v = unsigned(r); d == 0 || v != 0; v /= 10) digits[d++] = char('0' + v % 10);
        std::size_t at = n;
        while (d > 0) name[at++] = NativeChar(digits[--d]);
        for (const char* c = tail; *c != 0; ++c) name[at++] = NativeChar(*c);
        name[at] = 0;
        remove(name);
    }
}

// `a`, then `b`, then `c` into `out` (room for `room`); false where they do
// not fit. No allocation, for a signal handler.
bool joined(const NativeChar* a, const char* b, const char* c, NativeChar* out,
            std::size_t room) noexcept {
    std::size_t n = 0;
    for (; a[n] != 0; ++n) {
        if (n + 1 >= room) return false;
        out[n] = a[n];
    }
    for (const char* part : {b, c}) {
        for (; *part != 0; ++part, ++n) {
            if (n + 1 >= room) return false;
            out[n] = NativeChar(*part);
        }
    }
    out[n] = 0;
    return true;
}

// Removes a run's folder once its pieces are gone: its marker last, so that
// a folder that cannot be removed (a piece another rank made since) keeps
// it, put back from a link beside the folder, for a later commit to find
// the run dead. Only calls that a signal handler may make.
template <typename Link, typename Unlink, typename Rmdir, typename Rename>
void removeMarkedFolder(const NativeChar* folder, Link link, Unlink unlink, Rmdir rmdir,
                        Rename rename) noexcept {
    NativeChar marker[pieceNameRoom];
    NativeChar kept[pieceNameRoom];
    if (!joined(folder, "/", runMarkerName, marker, pieceNameRoom) ||
        !joined(folder, "", runMarkerName, kept, pieceNameRoom)) {
        rmdir(folder);
        return;
    }
    const bool linked = link(marker, kept);
    unlink(marker);
    if (rmdir(folder)) {
        if (linked) unlink(kept);
    } else if (linked) {
        rename(kept, marker);
    }
}

bool take(Slot (&slots)[slotCount], const NativeChar* name) noexcept {
    for (Slot& s : slots) {
        const NativeChar* empty = nullptr;
        if (s.compare_exchange_strong(empty, name)) return true;
    }
    return false;
}

void give(Slot (&slots)[slotCount], const NativeChar* name) noexcept {
    for (Slot& s : slots) {
        const NativeChar* held = name;
        if (s.compare_exchange_strong(held, nullptr)) return;
    }
}

#ifdef _WIN32
// Runs on a thread of its own when the console is interrupted or closed;
// FALSE passes the event on to the default handler, which ends the process.
BOOL WINAPI removeOnConsoleEvent(DWORD) {
    for (Slot& s : fileSlots)
        if (const NativeChar* n = s.load()) DeleteFileW(n);
    for (std::size_t i = 0; i < slotCount; ++i) {
        if (const NativeChar* n = runSlots[i].load()) {
            removePieces(n, runPieces[i].load(), [](const NativeChar* p) { DeleteFileW(p); });
            removeMarkedFolder(
                n, [](const NativeChar* a, const NativeChar* b) { return CreateHardLinkW(b, a, nullptr) != 0; },
                [](const NativeChar* p) { DeleteFileW(p); },
                [](const NativeChar* p) { return RemoveDirectoryW(p) != 0; },
                [](const NativeChar* a, const NativeChar* b) { MoveFileW(a, b); });
        }
    }
    for (Slot& s : folderSlots)
        if (const NativeChar* n = s.load()) RemoveDirectoryW(n);
    return FALSE;
}

void installRemoval() { SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE); }
#else
// Only async-signal-safe calls: unlink, rmdir, link, rename, signal and raise. The signal
// is blocked while this runs, so the raised one ends the process, with the
// default action now, as soon as the handler returns.
extern "C" void removeAndEnd(int sig) {
    const int savedErrno = errno;
    for (Slot& s : fileSlots)
        if (const NativeChar* n = s.load()) unlink(n);
    for (std::size_t i = 0; i < slotCount; ++i) {
        if (const NativeChar* n = runSlots[i].load()) {
            removePieces(n, runPieces[i].load(), [](const NativeChar* p) { unlink(p); });
            removeMarkedFolder(
                n, [](const char* a, const char* b) { return link(a, b) == 0; },
                [](const char* p) { unlink(p); }, [](const char* p) { return rmdir(p) == 0; },
                [](const char* a, const char* b) { rename(a, b); });
        }
    }
    for (Slot& s : folderSlots)
        if (const NativeChar* n = s.load()) rmdir(n);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    errno = savedErrno;
}

void installRemoval() {
    struct sigaction sa {};
    sa.sa_handler = removeAndEnd;
    sigemptyset(&sa.sa_mask);
    const int interrupts[] = {SIGINT, SIGTERM, SIGHUP};
    // One handler at a time: the others wait until the first has ended the
    // process.
    for (int sig : interrupts) sigaddset(&sa.sa_mask, sig);
    for (int sig : interrupts) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_DFL)
            sigaction(sig, &sa, nullptr);
    }
    // Ignored, a write beyond the limit fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
}
#endif

}  // namespace

bool registerTemporary(const NativeChar* name) noexcept { return take(fileSlots, name); }
void unregisterTemporary(const NativeChar* name) noexcept { give(fileSlots, name); }
bool registerTemporaryFolder(const NativeChar* name) noexcept { return take(folderSlots, name); }
void unregisterTemporaryFolder(const NativeChar* name) noexcept { give(folderSlots, name); }

bool registerRunFolder(const NativeChar* name, int pieces) noexcept {
    // The count before the name, so that a handler that sees the name sees
    // its count.
    for (std::size_t i = 0; i < slotCount; ++i) {
        if (runSlots[i].load() != nullptr) continue;
        runPieces[i].store(pieces);
        const NativeChar* empty = nullptr;
        if (runSlots[i].compare_exchange_strong(empty, name)) return true;
    }
    return false;
}

void unregisterRunFolder(const NativeChar* name) noexcept { give(runSlots, name); }

void guardWritesAgainstSignals() {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) installRemoval();
}

}  // namespace domain::detail
