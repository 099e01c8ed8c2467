#ifndef DOMAIN_PARALLEL_GRIDS_H
#define DOMAIN_PARALLEL_GRIDS_H

// Rectilinear and structured blocks of one grid over MPI: what every rank
// agrees on before any layout (pieces or one file) writes them. Each rank's
// block passes writeData's checks, the blocks tile one box and agree on the
// arrays as image blocks do, and on the grid's own arrays where they share
// nodes. Part of domain::mpi; not installed.

#include <domain/mpi_output.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "format/layout.h"
#include "parallel/parallel_image.h"

namespace domain::detail {

// What the ranks agreed on for rectilinear or structured blocks: the same
// on every rank.
struct StructuredPlan {
    // As an image write's plan: the whole extent (whole.offset and
    // whole.counts; its origin and spacing are not the grid's), each rank's
    // block, the lowest rank with nodes, the point, cell and field arrays,
    // and on failure the error and its sentence.
    ParallelPlan blocks;
    // The grid's own arrays as an index declares them: x_coordinates,
    // y_coordinates and z_coordinates, or Points.
    std::vector<DeclaredArray> geometry;
};

// Collective over comm: plans the write of every rank's block, whatever the
// layout. Refused, the same on every rank, with the sentence in plan.blocks
// and in *why where given: `mine` (with its sentence `mineSaid`, or the
// code's message), a reason of the caller's own on this rank; the options'
// and the block's (writeData's) reasons, said as "rank 2: ..."; then the
// image blocks' reasons (blocks that do not tile one box, ranks that
// disagree on the arrays); ranks with nodes whose grid's own arrays differ
// in type; and, for rectilinear blocks, a coordinate that two blocks give
// the same node index along an axis and that differs, or for structured
// blocks, a point of a node that two blocks share that differs
// (WriteError::blocksDisagree). Returns plan.blocks.error. An allocation
// that fails ends the job (outOfMemory).
std::error_code planStructuredBlocks(MPI_Comm comm, const RectilinearData& block,
                                     const WriteOptions& options, StructuredPlan& plan,
                                     std::string* why = nullptr, std::error_code mine = {},
                                     const std::string& mineSaid = {});
std::error_code planStructuredBlocks(MPI_Comm comm, const StructuredData& block,
                                     const WriteOptions& options, StructuredPlan& plan,
                                     std::string* why = nullptr, std::error_code mine = {},
                                     const std::string& mineSaid = {});

// A block as the plans hold it: the offset of its node (0, 0, 0), then its
// node counts.
using NodeBlock = std::array<int, 6>;

// How a sentence names a grid's own array, by its name in the file: "the x
// coordinates", "the points".
std::string gridArrayCalled(std::string_view name);

// The nodes that blocks a and b (each with nodes) both hold, as a block, in
// `shared`; false where they hold none in common.
bool sharedNodes(const NodeBlock& a, const NodeBlock& b, NodeBlock& shared);

// The points of the nodes `nodes` (within `block`) of the block's points
// array, x fastest, as doubles, three a point, appended to `to`.
void appendPointsOn(const ArrayRef& points, const NodeBlock& block, const NodeBlock& nodes,
                    std::vector<double>& to);

// The first of the nodes `nodes` (within `block`), x fastest, whose point in
// the block's points array is not the one in `theirs` (as appendPointsOn
// gives them), or UINT64_MAX where none differs.
std::uint64_t firstOtherPoint(const ArrayRef& points, const NodeBlock& block,
                              const NodeBlock& nodes, const double* theirs);

}  // namespace domain::detail

#endif
