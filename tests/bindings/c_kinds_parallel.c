/* The other kinds of grid over MPI from C: each rank its block of
   read_bindings.py's kinds, written as pieces, as one file and as a series
   of each layout with a restart, into the folder given, each status printed
   by rank 0 (the same on every rank) for read_bindings.py to check. The
   pieces go through MPI_Comm, the rest through the Fortran handle. */
#include <stdint.h>
#include <stdio.h>

#include <domain/c_mpi.h>

#include "c_kinds.h"

static int write_series(const char* pvd, int kind, int layout, int rank) {
    static const double times[4] = {0.0, 0.5, 1.0, 0.5};
    domain_parallel_series* series =
        domain_parallel_series_new_f(MPI_Comm_c2f(MPI_COMM_WORLD), pvd, NULL, layout);
    int32_t number;
    int s, status = DOMAIN_OK;
    if (!series) return DOMAIN_NO_MEMORY;
    for (s = 0; s < 4 && status == DOMAIN_OK; ++s) {
        domain_grid_data* data = kind_step(kind, rank, s, &number);
        status = data ? domain_parallel_series_write_grid(series, times[s], data) : DOMAIN_NO_MEMORY;
        domain_grid_data_free(data);
    }
    domain_parallel_series_free(series);
    return status;
}

static void say(int rank, const char* kind, const char* what, int status) {
    if (rank == 0) {
        printf("status %s_%s %d\n", kind, what, status);
        if (status != DOMAIN_OK) printf("  %s\n", domain_last_error());
    }
}

int main(int argc, char** argv) {
    char path[4096];
    domain_write_options options = domain_default_options();
    int rank = 0, kind, status;
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        MPI_Finalize();
        return 2;
    }
    for (kind = 0; kind < KINDS; ++kind) {
        const char* name = kind_names[kind];
        domain_grid_data* data = kind_block(kind, rank, 0);
        if (!data) {
            fprintf(stderr, "kind_block: %s\n", domain_last_error());
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        options.encoding = kind == UNSTRUCTURED ? DOMAIN_ENCODING_ASCII : DOMAIN_ENCODING_BASE64;
        snprintf(path, sizeof path, "%s/%s_pieces.p%s", argv[1], name, kind_extensions[kind]);
        status = domain_write_parallel_file(MPI_COMM_WORLD, path, data, &options);
        say(rank, name, "pieces", status);
        snprintf(path, sizeof path, "%s/%s_onefile.%s", argv[1], name, kind_extensions[kind]);
        status = domain_write_shared_file_f(MPI_Comm_c2f(MPI_COMM_WORLD), path, data, NULL);
        say(rank, name, "onefile", status);
        domain_grid_data_free(data);
        snprintf(path, sizeof path, "%s/%s_pseries.pvd", argv[1], name);
        say(rank, name, "pseries", write_series(path, kind, DOMAIN_LAYOUT_PIECES, rank));
        snprintf(path, sizeof path, "%s/%s_oseries.pvd", argv[1], name);
        say(rank, name, "oseries", write_series(path, kind, DOMAIN_LAYOUT_ONE_FILE, rank));
    }
    MPI_Finalize();
    return 0;
}
