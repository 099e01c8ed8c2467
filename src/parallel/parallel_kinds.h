#ifndef DOMAIN_PARALLEL_KINDS_H
#define DOMAIN_PARALLEL_KINDS_H

// What the parallel series reaches of the kinds other than image data: what
// it checks of a step before its restart drops any step, and the
// independent pieces without a sweep of the folder at every step. Part of
// domain::mpi; not installed.

#include <domain/mpi_output.h>

#include <string>
#include <system_error>

#include "parallel/parallel_image.h"

namespace domain::detail {

// Collective over comm: whether every rank's block of this kind can be
// written in `layout`, as far as can be known before writing: each rank's
// own reasons (its options, its block), `mine` a reason of this rank's own
// and `mineSaid` its sentence (empty: the block's); for rectilinear and
// structured blocks in either layout, and for unstructured and point-cloud
// pieces, also every reason across ranks that their writer gives (tiling,
// shared coordinates, arrays). Only error and message are relied on, the
// same on every rank.
ParallelPlan planKindStep(MPI_Comm comm, const RectilinearData& block, const WriteOptions& options,
                          ParallelLayout layout, std::error_code mine, const std::string& mineSaid);
ParallelPlan planKindStep(MPI_Comm comm, const StructuredData& block, const WriteOptions& options,
                          ParallelLayout layout, std::error_code mine, const std::string& mineSaid);
ParallelPlan planKindStep(MPI_Comm comm, const UnstructuredData& block,
                          const WriteOptions& options, ParallelLayout layout, std::error_code mine,
                          const std::string& mineSaid);
ParallelPlan planKindStep(MPI_Comm comm, const PointCloudData& block, const WriteOptions& options,
                          ParallelLayout layout, std::error_code mine, const std::string& mineSaid);

// writeParallelFile of unstructured or cloud pieces, the leftovers of dead
// runs of the index looked for afterwards only with `sweep` (a series
// sweeps its folder once, not at every step).
std::error_code writeIndependentPieces(MPI_Comm comm, const std::filesystem::path& index,
                                      const UnstructuredData& block, const WriteOptions& options,
                                      std::string* why, bool sweep);
std::error_code writeIndependentPieces(MPI_Comm comm, const std::filesystem::path& index,
                                      const PointCloudData& block, const WriteOptions& options,
                                      std::string* why, bool sweep);

}  // namespace domain::detail

#endif
