#ifndef DOMAIN_C_MPI_H
#define DOMAIN_C_MPI_H

/* The parallel writers of <domain/mpi_output.h> for C: each rank its own
   block as a domain_image_data or a domain_grid_data, collective over the communicator, the same
   status on every rank. Each function also has a form taking the
   communicator as Fortran holds it (MPI_Fint, converted by MPI_Comm_f2c).
   Linked with `pkg-config --libs domain-mpi` or CMake's domain::mpi. */

#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>

#include <domain/c.h>
#include <domain/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a parallel series' steps lie on disk: an index and a piece per rank,
   or one file of the whole grid. */
enum domain_layout { DOMAIN_LAYOUT_PIECES = 0, DOMAIN_LAYOUT_ONE_FILE = 1 };

/* writeParallelImageFile: the index `pvti` and a piece for each rank with
   nodes. */
DOMAIN_MPI_API int domain_write_parallel_image_file(MPI_Comm comm, const char* pvti,
                                                    const domain_image_data* block,
                                                    const domain_write_options* options);
DOMAIN_MPI_API int domain_write_parallel_image_file_f(MPI_Fint comm, const char* pvti,
                                                      const domain_image_data* block,
                                                      const domain_write_options* options);

/* writeSharedImageFile: one file of the whole grid, written by every rank
   through MPI-IO, without hints. */
DOMAIN_MPI_API int domain_write_shared_image_file(MPI_Comm comm, const char* file,
                                                  const domain_image_data* block,
                                                  const domain_write_options* options);
DOMAIN_MPI_API int domain_write_shared_image_file_f(MPI_Fint comm, const char* file,
                                                    const domain_image_data* block,
                                                    const domain_write_options* options);

/* writeParallelFile for the other kinds: the index (.pvtr, .pvts, .pvtu or
   .pvtp by kind) and a piece for each rank with nodes or points. */
DOMAIN_MPI_API int domain_write_parallel_file(MPI_Comm comm, const char* index,
                                              const domain_grid_data* block,
                                              const domain_write_options* options);
DOMAIN_MPI_API int domain_write_parallel_file_f(MPI_Fint comm, const char* index,
                                                const domain_grid_data* block,
                                                const domain_write_options* options);

/* writeSharedFile for the other kinds: one file of a piece per rank, written
   by every rank through MPI-IO, without hints. */
DOMAIN_MPI_API int domain_write_shared_file(MPI_Comm comm, const char* file,
                                            const domain_grid_data* block,
                                            const domain_write_options* options);
DOMAIN_MPI_API int domain_write_shared_file_f(MPI_Fint comm, const char* file,
                                              const domain_grid_data* block,
                                              const domain_write_options* options);

/* ParallelTimeSeries, collective over comm when made, written and freed
   (before MPI_Finalize). Null where memory runs out on this rank. */
typedef struct domain_parallel_series domain_parallel_series;
DOMAIN_MPI_API domain_parallel_series* domain_parallel_series_new(
    MPI_Comm comm, const char* pvd, const domain_write_options* options, int layout);
DOMAIN_MPI_API domain_parallel_series* domain_parallel_series_new_f(
    MPI_Fint comm, const char* pvd, const domain_write_options* options, int layout);
DOMAIN_MPI_API int domain_parallel_series_write(domain_parallel_series* series, double time,
                                                const domain_image_data* block);
/* One step of another kind, each rank its own block. */
DOMAIN_MPI_API int domain_parallel_series_write_grid(domain_parallel_series* series, double time,
                                                     const domain_grid_data* block);
DOMAIN_MPI_API void domain_parallel_series_free(domain_parallel_series* series);

#ifdef __cplusplus
}
#endif

#endif
