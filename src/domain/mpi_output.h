#ifndef DOMAIN_MPI_OUTPUT_H
#define DOMAIN_MPI_OUTPUT_H

#include <mpi.h>

#include <domain/decomposition.h>
#include <domain/output.h>
#include <domain/world.h>

namespace domain {

// Writes one data set from the blocks of a decomposition, one block a rank
// of comm (whose size is the decomposition's rank count): each rank with
// nodes its piece results/fields_<rank>.vti from `block` (its World,
// made by makeBlockWorld; null on a rank without nodes), rank 0 the index
// results/fields.pvti. Every file is first written, made new, under a name
// of this run's own (rank 0's process id and a count); only when every rank
// has written its own (one collective) does rank 0 lock the results
// directory, every rank move its previous piece aside and rename its new
// one into place and, once all are in place, rank 0 rename the index. When
// any rank fails, every rank removes its temporary file and puts its
// previous piece back, so the previous data set stays as it was; rank 0
// names the failed ranks' files on standard error. The results directory
// must exist. Collective over comm; returns, on every rank alike, whether
// the data set was put in place.
bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding);

}  // namespace domain

#endif
