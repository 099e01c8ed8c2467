#ifndef DOMAIN_PARALLEL_COMMIT_H
#define DOMAIN_PARALLEL_COMMIT_H

// The commit of a parallel data set: every rank's piece written once under a
// name of this run's own, and the index, renamed over the old one, the only
// thing ever replaced (docs/parallel.md gives the protocol step by step).
// Part of domain::mpi; not installed.

#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace domain::detail {

// What a data set's commit did: the error (empty on success, the same on
// every rank) and, on rank 0, one line per failed rank's file for the caller
// to print (the library itself prints nothing).
struct CommitOutcome {
    std::error_code error;
    std::vector<std::string> failures;
};

// Collective over comm. `index` is any path ending in .pvti whose folder
// exists. Each rank's piece goes to <stem>.<tag>/piece_<rank>.vti beside the
// index, <tag> unique to this call; the index names them and is renamed over
// `index` once every rank has written its own; afterwards the sets older than
// the one replaced, and dead runs' leftovers of this stem, are removed.
// writePiece: null on a rank without a piece. writeIndex: called on rank 0
// only, given for each rank the piece's file name relative to the index's
// folder (empty for ranks without a piece). An exception from either counts
// as that rank's failure.
CommitOutcome commitDataSet(
    MPI_Comm comm, const std::filesystem::path& index,
    const std::function<void(std::ostream&)>* writePiece,
    const std::function<void(std::ostream&, const std::vector<std::string>& sources)>& writeIndex);

// An error code as two ints, for a collective: its value and its category
// (0 none, 1 generic, 2 system, 3 the library's WriteError; any other
// category is sent as an I/O error).
struct SentError {
    int value = 0;
    int category = 0;
};
SentError toSent(std::error_code ec);
std::error_code fromSent(const SentError& s);

// Removes the data set committed at `index` (rank 0 alone, under the lock of
// its folder): the index, then every run folder of its stem that no live run
// holds, with the pieces in it, and the index's leftover temporary files.
void removeDataSet(const std::filesystem::path& index);

// The names that the clean-up of an index <stem>.pvti removes, and no others:
// a run's folder, <stem>.<digits>-<digits>-<digits>, and the index's
// temporary file, <stem>.pvti.<digits>-<digits>.tmp.
bool isRunFolderName(const std::string& name, const std::string& stem);
bool isIndexTemporaryName(const std::string& name, const std::string& stem);

}  // namespace domain::detail

#endif
