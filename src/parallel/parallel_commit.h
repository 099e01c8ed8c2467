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

#include <domain/export.h>

namespace domain::detail {

// What a data set's commit did: the error (empty on success, the same on
// every rank) and, on rank 0, one line per failed rank's file for the caller
// to print (the library itself prints nothing).
struct CommitOutcome {
    std::error_code error;
    std::vector<std::string> failures;
};

// How a commit goes: `durable`, every piece, the marker, the run's folder
// and the index flushed to stable storage before the rename and the index's
// folder after it; `sweep`, the leftovers of dead runs of the same index
// looked for in the index's folder afterwards (a scan of the folder, which a
// series does once, not at every step).
struct CommitOptions {
    bool durable = false;
    bool sweep = true;
    // The pieces' extension, the data set's kind's: .vti, .vtr, .vts, .vtu
    // or .vtp; the index's is the same with a p after the dot (.pvti).
    std::string pieceExtension = ".vti";
};

// The index's extension for pieces of `pieceExtension`: .vtu gives .pvtu.
inline std::string indexExtensionOf(const std::string& pieceExtension) {
    return ".p" + pieceExtension.substr(pieceExtension.empty() ? 0 : 1);
}

// Collective over comm. `index` is any path ending in the index extension
// of options.pieceExtension (.pvti for image data) whose folder
// exists. Each rank's piece goes to <stem>.<run>/piece_<rank><pieceExtension> beside the
// index, <run> a run id of this call's own (makeRunId), beside the run's
// marker; the index names them and is renamed over `index` once every rank
// has written its own. Once every rank has been told the outcome, rank 0
// removes the set that the replaced index had itself replaced, and, with
// options.sweep, dead runs' leftovers of this index (docs/parallel.md).
// writePiece: null on a rank without a piece. writeIndex: called on rank 0
// only, given for each rank the piece's file name relative to the index's
// folder (empty for ranks without a piece). An exception from either counts
// as that rank's failure; an allocation that fails elsewhere ends the job
// (outOfMemory).
CommitOutcome commitDataSet(
    MPI_Comm comm, const std::filesystem::path& index,
    const std::function<void(std::ostream&)>* writePiece,
    const std::function<void(std::ostream&, const std::vector<std::string>& sources)>& writeIndex,
    const CommitOptions& options = {});

// An error code as two ints, for a collective: its value and its category
// (0 none, 1 generic, 2 system, 3 the library's WriteError; any other
// category is sent as an I/O error).
struct SentError {
    int value = 0;
    int category = 0;
};
SentError toSent(std::error_code ec);
std::error_code fromSent(const SentError& s);

// Collective over comm: rank 0's `ec` on every rank (one MPI_Bcast).
std::error_code tellAll(MPI_Comm comm, std::error_code ec);

// Ends the job from any rank when an allocation fails where no agreement can
// carry it: one line on standard error, then MPI_Abort with status 1, which
// ends every rank of comm. Allocates nothing.
[[noreturn]] DOMAIN_MPI_API void outOfMemory(MPI_Comm comm) noexcept;

// What an index records in the comment it begins with: the run id of the set
// it names and of the set it replaced (empty: none).
struct IndexRecord {
    std::string run;
    std::string replaced;
};
std::string recordComment(const IndexRecord& r);
// The record at the start of the regular file at `index`, read without
// blocking and only as far as the record goes; false where there is none.
bool readIndexRecord(const std::filesystem::path& index, IndexRecord& r);

// Removes the data set committed at `index` (rank 0 alone): the index, the
// set it names and the set it replaced, then the leftovers of dead runs of
// its stem.
void removeDataSet(const std::filesystem::path& index);

// The names of one index <stem>.pvti's run folders, <stem>.<run id>, and
// temporary indexes, <stem>.pvti.<run id>.tmp; `id` receives the run id.
bool isRunFolderName(const std::string& name, const std::string& stem, std::string* id = nullptr);
bool isIndexTemporaryName(const std::string& name, const std::string& stem,
                          std::string* id = nullptr, const std::string& extension = ".pvti");

// Removes run `id`'s folder of index <stem>.pvti in `folder`, its pieces and
// its marker, and its temporary index where that index's first line names
// the run, only where the folder holds a marker of this library naming that
// index and that run; a folder holding anything else stays. Not collective.
void removeRun(const std::filesystem::path& folder, const std::string& stem, const std::string& id,
               const std::string& extension = ".pvti");

// Removes, in `folder`, the runs of index <stem>.pvti that are known dead
// (runIsDead) other than `keep` and the sets that the index now at the name
// names and replaced (removeRun). An empty folder or a temporary index
// without its run's marker stays. One scan of the folder. Not collective.
void removeDeadRuns(const std::filesystem::path& folder, const std::string& stem,
                    const std::string& keep, const std::string& extension = ".pvti");

// Removes, in `folder`, every run folder of any index whose marker is older
// than `seconds` (by the marker's modification time, in whole seconds, so
// that any age up to the largest is taken as it is), that the index at its
// name neither names nor replaced and whose run this host does not know
// alive (runLiveness), with its temporary index (removeRun): for the
// leftovers of runs that no writer can tell dead (another host's). Returns
// how many runs it removed; -1, removing nothing, for a negative age. Not
// collective.
DOMAIN_MPI_API int removeRunsOlderThan(const std::filesystem::path& folder, long long seconds);

}  // namespace domain::detail

#endif
