#ifndef DOMAIN_PARALLEL_IMAGE_H
#define DOMAIN_PARALLEL_IMAGE_H

// A caller's own blocks written as one parallel data set, in two steps that
// the parallel series puts its restart between: every rank agrees that the
// blocks can be written (plan), then the pieces and the index are committed.
// Part of domain::mpi; not installed.

#include <domain/mpi_output.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/layout.h"
#include "parallel/parallel_commit.h"

namespace domain::detail {

// One array as every rank agreed on it: what the index declares.
struct DeclaredArray {
    std::string name;
    DataType type;
    int components;
    std::uint64_t tuples = 0;  // field data's own; a point or cell array's is the grid's
};

// What the ranks agreed on for one write: the same on every rank.
struct ParallelPlan {
    std::error_code error;
    // The sentence that says why, where error is set: the same on every rank.
    std::string message;
    // The whole grid: offset and counts the whole extent, the blocks'
    // origin and spacing.
    ImageGrid whole;
    std::vector<DeclaredArray> point;
    std::vector<DeclaredArray> cell;
    std::vector<DeclaredArray> field;
    // The lowest rank with nodes, whose grid and arrays (field data values
    // included) the plan describes.
    int reference = -1;
    // Each rank's block: offset, then counts.
    std::vector<std::array<int, 6>> blocks;
};

// Whether a block (offset, then counts) holds any node.
bool hasNodes(const std::array<int, 6>& block);

// The declared arrays of a list, without values; field data with its tuples.
std::vector<ArrayRef> declaredRefs(const std::vector<DeclaredArray>& list);

// What every rank must agree on, as bytes: the origin and spacing bit for
// bit, then for each centring the arrays' count and each array's type,
// components and name, and last the field data's the same with each array's
// tuple count.
std::string describe(const ImageData& data);

// describe's bytes read back into the plan's origin, spacing and arrays.
void readDescription(const std::string& s, ParallelPlan& plan);

// The one-file writer's own reason, said: ranks that ask for different
// encodings (WriteError::notInOneFile).
std::string oneFileRefusal();

// How two ranks' grids and arrays (readDescription's) differ: the first
// difference, as "ranks 0 and 2 disagree on the spacing: (0.5, 1, 1) and
// (0.25, 1, 1)".
std::string disagreement(int ra, const ParallelPlan& a, int rb, const ParallelPlan& b);

// Collective over comm: checks every rank's block and that the blocks tile
// one box and agree on the grid and the arrays (see writeParallelImageFile).
// `mine` is a reason of this rank's own to refuse the write, or none, and
// `mineSaid` its sentence (empty: the block's checks', or the one-file
// writer's, said by this rank): the lowest rank's reason and sentence are
// every rank's. A negative options.threads is refused (invalid_argument)
// like a block. An allocation that fails ends the job (outOfMemory).
ParallelPlan planParallelWrite(MPI_Comm comm, const ImageData& block, const WriteOptions& options,
                               std::error_code mine = {}, const std::string& mineSaid = {});

// How two ranks' grids and arrays differ: the first difference, as
// "ranks 0 and 2 disagree on the spacing: (0.5, 1, 1) and (0.25, 1, 1)".
std::string disagreement(int ra, const ParallelPlan& a, int rb, const ParallelPlan& b);

// Collective over comm: `said` as rank `root` has it, on every rank; for a
// failure that every rank knows of, so that all take part.
std::string sayAll(MPI_Comm comm, int root, const std::string& said);

// Collective over comm, for a commit that failed (outcome.error, the same on
// every rank): the sentence, on every rank, that names the index, or rank
// 0's lines naming the ranks and files that failed, and the reason.
std::string commitFailure(MPI_Comm comm, const std::filesystem::path& pvti,
                          const CommitOutcome& outcome);

// Collective over comm, for a one-file write that failed after the plan (the
// same error on every rank): rank 0's sentence naming the file and the
// reason, on every rank.
std::string sharedFailure(MPI_Comm comm, const std::filesystem::path& file, std::error_code e);

// Collective over comm: writes the planned data set at `pvti` (plan.error
// empty) through the commit point; `sweep` as CommitOptions::sweep.
CommitOutcome commitParallelWrite(MPI_Comm comm, const std::filesystem::path& pvti,
                                  const ImageData& block, const WriteOptions& options,
                                  const ParallelPlan& plan, bool sweep = true);

// Both: writeParallelImageFile with the commit's lines for failed ranks;
// with `why`, a failure's sentence on every rank.
CommitOutcome writeParallel(MPI_Comm comm, const std::filesystem::path& pvti,
                            const ImageData& block, const WriteOptions& options,
                            std::string* why = nullptr);

}  // namespace domain::detail

#endif
