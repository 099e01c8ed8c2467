#ifndef DOMAIN_MPI_OUTPUT_H
#define DOMAIN_MPI_OUTPUT_H

// MPI's C interface alone: OpenMPI's and MPICH's deprecated C++ bindings stay
// out of the caller's build.
#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>

#include <domain/decomposition.h>
#include <domain/encoding.h>
#include <domain/world.h>

namespace domain {

// Writes one data set from the blocks of a decomposition, one block a rank
// of comm (whose size is the decomposition's rank count): each rank with
// nodes its piece results/fields.<run>/piece_<rank>.vti from `block` (its
// World, made by makeBlockWorld; null on a rank without nodes), where <run>
// is a tag of this call's own, and rank 0 the index results/fields.pvti
// naming those pieces. The index, replaced whole once every rank has written
// its piece (one collective), is the only file ever replaced: a reader sees
// the old data set or the new one, whole. Afterwards the pieces of sets older
// than the one replaced, and the leftovers of runs that died, are removed;
// the replaced set's stay until the next write. When any rank fails, nothing
// is replaced, this call's pieces are removed, and rank 0 names the failed
// ranks' files on standard error. The results directory must exist.
// Collective over comm; returns, on every rank alike, whether the data set
// was put in place.
bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding);

}  // namespace domain

#endif
