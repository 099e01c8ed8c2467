#ifndef DOMAIN_RUN_MARKER_H
#define DOMAIN_RUN_MARKER_H

// A run's own name and its marker: the id that names what one run of a
// parallel writer makes, and the small file, beside what it makes, that says
// which run made it, for which file, on which host and in which process, so
// that a clean-up touches only what this library made and can tell a dead
// run's leftovers from a live run's files without trusting any lock. Shared
// by the parallel writers; not installed.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/interrupt_registry.h"
#include "files/platform.h"

namespace domain::detail {

// A new run id: 128 random bits as 32 lowercase hex digits, which no other
// run on any host makes (the system's random source, mixed with the clock,
// the process id and a counter, so that even a weak source gives distinct ids
// within a process).
std::string makeRunId();

// Whether `s` is a run id: 32 lowercase hex digits.
bool isRunId(std::string_view s);

// What a marker says. `started` is the process's start as its host tells it
// (Linux: the boot's id and the start in clock ticks; Windows: the creation
// time), empty where the host tells nothing; `system` the process's
// systemToken (its host, boot and PID namespace), empty in a marker that
// does not give one.
struct RunMarker {
    std::string file;  // the name (no folder) of the file the run writes
    std::string id;
    std::string host;
    unsigned long long pid = 0;
    std::string started;
    std::string system;
};

// The marker's name in a run's folder.
constexpr const char* markerName = runMarkerName;

// This process's marker for run `id` writing `file`.
RunMarker thisProcessMarker(const std::string& file, const std::string& id);

// A marker as the text of its file, one "key value" line each, and back;
// parseMarker is false for text that is not a whole marker.
std::string markerText(const RunMarker& m);
bool parseMarker(std::string_view text, RunMarker& m);

// The marker file at `path`, read and parsed; false where there is none.
bool readMarker(const std::filesystem::path& path, RunMarker& m);

// What this process can tell of the run's process (livenessOf): ended only
// where the marker gives this process's host, boot and PID namespace and no
// process of its id runs (none, or a zombie) or the one that does started at
// another time (the id reused). A marker of another host or namespace, or
// one without its system, is never known dead.
Liveness runLiveness(const RunMarker& m);
bool runIsDead(const RunMarker& m);

}  // namespace domain::detail

#endif
