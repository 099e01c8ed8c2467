#ifndef DOMAIN_RESULTS_PARALLEL_H
#define DOMAIN_RESULTS_PARALLEL_H

// domain-mpi's data set; not installed. Marked DOMAIN_MPI_API: the program
// reaches it in a shared domain::mpi, which for this release still holds it
// for the deprecated form in <domain/mpi_output.h>.

#include <domain/mpi_output.h>

namespace domain::detail {

// Writes one data set from the blocks of a decomposition, one block a rank
// of comm (whose size is the decomposition's rank count): each rank with
// nodes its piece results/fields.<run>/piece_<rank>.vti from `block` (its
// World, made by makeBlockWorld; null on a rank without nodes), where <run>
// is a tag of this call's own, and rank 0 the index results/fields.pvti
// naming those pieces, committed as writeParallelImageFile commits. When any
// rank fails, nothing is replaced, this call's pieces are removed, and rank 0
// names the failed ranks' files on standard error. The results directory
// must exist. With `durable`, every file is flushed to stable storage before
// the index is renamed, and the folder after. Collective over comm; returns,
// on every rank alike, whether the data set was put in place.
DOMAIN_MPI_API bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                                         Encoding encoding, bool durable = false);

// domain-mpi --one-file: the blocks' Worlds written as results/fields.vti
// by writeSharedImageFile in the encoding; on failure rank 0 says so on
// standard error. Returns, on every rank alike, whether the file was put in
// place.
DOMAIN_MPI_API bool writeResultsShared(MPI_Comm comm, const Decomposition& d, const World* block,
                                       Encoding encoding, bool durable);

}  // namespace domain::detail

#endif
