#ifndef DOMAIN_INTERRUPT_REGISTRY_H
#define DOMAIN_INTERRUPT_REGISTRY_H

// The names that an interrupting signal removes: the new files of every
// FileReplacement made and not yet committed or discarded, and the files and
// folders that a writer registers here itself (the parallel writer's pieces
// and its run's folder). Fixed slots of atomic pointers to the callers'
// native strings, which must stay valid until unregistered: nothing is
// allocated or locked, so that a signal handler may read them. One registry
// for the whole process; not installed, and visible outside a shared core
// (DOMAIN_API) for domain::mpi and the programs.

#include <domain/export.h>

#include "files/platform.h"

namespace domain::detail {

// The name of the marker in a parallel run's folder (run_marker.h).
constexpr char runMarkerName[] = ".domain-run";

// Adds a file's name to those removed on an interrupt; false where every slot
// is taken (the name is then not removed).
DOMAIN_API bool registerTemporary(const NativeChar* name) noexcept;
// Takes the name back out, before the file is renamed into place or removed.
DOMAIN_API void unregisterTemporary(const NativeChar* name) noexcept;
// As registerTemporary for a folder, which is removed after every file (so
// only once the files in it are gone: it is never emptied).
DOMAIN_API bool registerTemporaryFolder(const NativeChar* name) noexcept;
DOMAIN_API void unregisterTemporaryFolder(const NativeChar* name) noexcept;
// As registerTemporaryFolder for a parallel run's folder, whose pieces
// piece_0.vti .. piece_<pieces - 1>.vti are removed first, whichever rank
// wrote them, then its marker .domain-run, so that the rank that owns the
// folder removes it whole; where the folder still holds something else
// (a piece made since) the marker is put back.
DOMAIN_API bool registerRunFolder(const NativeChar* name, int pieces) noexcept;
DOMAIN_API void unregisterRunFolder(const NativeChar* name) noexcept;

// Called once by a program before it writes: SIGINT, SIGTERM and SIGHUP,
// where their action is still the default one, first remove the registered
// files and folders (unlink, rmdir) and then end the process as they would
// have; a signal that the process was started ignoring stays ignored. A
// write beyond the process's file size limit then fails (EFBIG) instead of
// ending it with SIGXFSZ, so that the writer reports it. On Windows the
// console's Ctrl+C, Ctrl+Break and close remove the registered names
// (DeleteFileW, RemoveDirectoryW) before the process ends; a file still open
// at that moment cannot be removed there, and is left to the next write's
// removal of leftovers.
DOMAIN_API void guardWritesAgainstSignals();

}  // namespace domain::detail

#endif
