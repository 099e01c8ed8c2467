/* The parallel writers from C: each rank a z-slab of 3 node layers of one
   grid of 5 x 4 x (2 x ranks + 1) nodes, written as pieces, as one file and
   as a series of each layout with a restart, into the folder given; the
   pieces through MPI_Comm and the rest through the communicator's Fortran
   handle. read_bindings.py reads back what it wrote. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <domain/c_mpi.h>

/* The sizes of one rank's block, not of the whole grid: 60 nodes and 4 x 3 x 2 = 24 cells. */
#define NX 5
#define NY 4
#define NZ 3
#define NODES (NX * NY * NZ)
#define CELLS ((NX - 1) * (NY - 1) * (NZ - 1))

/* One set for the whole program, filled again by each block_data call; a block has to be written
   before the next one is made. */
static double p[NODES];
static float v[3 * NODES];
static int32_t m[CELLS];

/* Returns 1 so that a caller can report and set its own result in one statement. */
static int failed(const char* what, int status) {
    fprintf(stderr, "%s: status %d: %s\n", what, status, domain_last_error());
    return 1;
}

/* Makes this rank's slab with p raised by `step`; null when the handle or one of its arrays fails.
   The caller frees the handle, while the values stay in the static arrays. */
static domain_image_data* block_data(int rank, int step) {
    const int counts[3] = {NX, NY, NZ};
    /* Three node layers are two cells thick, so slabs start 2 apart: rank 0 holds layers 0 to 2
       and rank 1 holds 2 to 4, sharing layer 2. */
    const int offset[3] = {0, 0, 2 * rank};
    /* The origin is the same on each rank; the offset alone places the slab. */
    const double origin[3] = {0.5, -1.0, 2.0};
    const double spacing[3] = {0.25, 0.5, 1.0};
    domain_image_data* data = domain_image_data_new(counts, origin, spacing, offset);
    int i, j, k;
    if (!data) return NULL;
    for (k = 0; k < NZ; ++k)
        for (j = 0; j < NY; ++j)
            for (i = 0; i < NX; ++i) {
                /* n counts within this rank's arrays, z within the whole grid. Values built from z
                   agree on a shared layer: k = 2 on rank 0 and k = 0 on rank 1 are both z = 2. */
                const int n = i + NX * (j + NY * k), z = k + offset[2];
                p[n] = i + 10.0 * j + 100.0 * z + 0.5 + step;
                v[3 * n] = (float)(i + 0.25);
                v[3 * n + 1] = (float)(j - 0.5);
                v[3 * n + 2] = (float)(2 * z);
            }
    /* Cells number one fewer than nodes along each axis: i = 3, j = 2, k = 1 is index 3 + 4 * (2 +
       3) = 23, the last. On rank 1 its value is 3 - 4 + 3 * 3 = 8. */
    for (k = 0; k < NZ - 1; ++k)
        for (j = 0; j < NY - 1; ++j)
            for (i = 0; i < NX - 1; ++i)
                m[i + (NX - 1) * (j + (NY - 1) * k)] = i - 2 * j + 3 * (k + offset[2]);
    /* The || chain stops at the first add that returns a status other than zero, so the library's
       last sentence is about that one. */
    if (domain_image_data_add(data, DOMAIN_POINT_DATA, "p", DOMAIN_FLOAT64, p, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "v", DOMAIN_FLOAT32, v, NODES, 3) ||
        domain_image_data_add(data, DOMAIN_CELL_DATA, "m", DOMAIN_INT32, m, CELLS, 1)) {
        domain_image_data_free(data);
        return NULL;
    }
    return data;
}

/* Blocks whose ranks disagree on the spacing: refused on every rank with
   the library's sentence that names the ranks and both values. */
static int refused_disagreeing(const char* folder, int rank) {
    const int counts[3] = {NX, NY, NZ};
    const int offset[3] = {0, 0, 2 * rank};
    const double origin[3] = {0.5, -1.0, 2.0};
    /* 0.25 on rank 0, 0.5 on rank 1 and so on. It takes at least two ranks to disagree, which main
       checks before the call. No values are added, as the geometry alone has to cause the refusal. */
    const double spacing[3] = {0.25 * (rank + 1), 0.5, 1.0};
    char path[4096];
    domain_image_data* data = domain_image_data_new(counts, origin, spacing, offset);
    int status;
    if (!data) return failed("domain_image_data_new", DOMAIN_NO_MEMORY);
    snprintf(path, sizeof path, "%s/disagreeing.pvti", folder);
    status = domain_write_parallel_image_file(MPI_COMM_WORLD, path, data, NULL);
    domain_image_data_free(data);
    /* Each rank tests its own status and its own copy of the sentence, so a refusal known to one
       rank only would fail here. The pair named is ranks 0 and 1 however many ranks run. */
    if (status != DOMAIN_REFUSED ||
        !strstr(domain_last_error(), "ranks 0 and 1 disagree on the spacing: (0.25, 0.5, 1) and (0.5, 0.5, 1)")) {
        fprintf(stderr, "disagreeing spacings: status %d: %s\n", status, domain_last_error());
        return 1;
    }
    return 0;
}

/* Steps at 0, 0.5 and 1, then a restart at 0.5, each with its step number
   as field data. */
static int write_series(const char* pvd, int layout, int rank) {
    static const double times[4] = {0.0, 0.5, 1.0, 0.5};
    domain_write_options options = domain_default_options();
    domain_parallel_series* series;
    int s, status = DOMAIN_OK;
    /* Gives each layout an encoding of its own: base64 for the pieces, raw for the one file. */
    options.encoding = layout == DOMAIN_LAYOUT_PIECES ? DOMAIN_ENCODING_BASE64 : DOMAIN_ENCODING_RAW;
    series = domain_parallel_series_new_f(MPI_Comm_c2f(MPI_COMM_WORLD), pvd, &options, layout);
    if (!series) return failed("domain_parallel_series_new_f", DOMAIN_NO_MEMORY);
    for (s = 0; s < 4 && status == DOMAIN_OK; ++s) {
        /* Added by address below, so it has to live until the write is done; the block is freed in
           the same pass. */
        int32_t step = s;
        domain_image_data* data = block_data(rank, s);
        if (!data) return failed("block_data", DOMAIN_NO_MEMORY);
        status = domain_image_data_add(data, DOMAIN_FIELD_DATA, "step", DOMAIN_INT32, &step, 1, 1);
        /* Written only if the step number was added; the first failure of either ends the loop,
           and the series is still freed after it. */
        if (status == DOMAIN_OK) status = domain_parallel_series_write(series, times[s], data);
        domain_image_data_free(data);
    }
    domain_parallel_series_free(series);
    return status == DOMAIN_OK ? 0 : failed(pvd, status);
}

/* `bad` links the stages: each runs on this rank only while those before it succeeded, and it
   becomes the exit status. Both ways out after MPI_Init pass through MPI_Finalize. */
int main(int argc, char** argv) {
    char path[4096];
    domain_write_options options = domain_default_options();
    domain_image_data* data;
    int rank = 0, status, bad = 0;
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        MPI_Finalize();
        return 2;
    }
    data = block_data(rank, 0);
    if (!data) bad = failed("block_data", DOMAIN_NO_MEMORY);
    if (!bad) {
        /* These options are kept for the encoded one-file write further down; the one-file write
           between them passes NULL instead. */
        options.encoding = DOMAIN_ENCODING_ZLIB;
        options.threads = 2;
        snprintf(path, sizeof path, "%s/pieces.pvti", argv[1]);
        status = domain_write_parallel_image_file(MPI_COMM_WORLD, path, data, &options);
        if (status != DOMAIN_OK) bad = failed(path, status);
    }
    if (!bad) {
        snprintf(path, sizeof path, "%s/onefile.vti", argv[1]);
        status = domain_write_shared_image_file_f(MPI_Comm_c2f(MPI_COMM_WORLD), path, data, NULL);
        if (status != DOMAIN_OK) bad = failed(path, status);
    }
    /* One file in the options' encoding (zlib), as the pieces are. */
    if (!bad) {
        snprintf(path, sizeof path, "%s/encoded.vti", argv[1]);
        status = domain_write_shared_image_file(MPI_COMM_WORLD, path, data, &options);
        if (status != DOMAIN_OK) bad = failed(path, status);
    }
    /* The three writes above share this block. It is let go before the series, whose steps fill
       the same static arrays with raised values. */
    domain_image_data_free(data);
    if (!bad) {
        int size = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        /* A single rank has no one to disagree with: its write would not be refused and the check
           would count that as a failure. */
        if (size > 1) bad = refused_disagreeing(argv[1], rank);
    }
    if (!bad) {
        snprintf(path, sizeof path, "%s/pseries.pvd", argv[1]);
        bad = write_series(path, DOMAIN_LAYOUT_PIECES, rank);
    }
    if (!bad) {
        snprintf(path, sizeof path, "%s/oseries.pvd", argv[1]);
        bad = write_series(path, DOMAIN_LAYOUT_ONE_FILE, rank);
    }
    MPI_Finalize();
    return bad;
}
