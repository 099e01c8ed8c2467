/* The writers from C: a grid of 5 x 4 x 3 nodes with a value of every type
   the library takes, in every encoding, and a series with a restart, into
   the folder given; then a refusal and a file failure, each with its
   sentence. read_bindings.py reads back what it wrote. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <domain/c.h>

/* 60 nodes and 4 x 3 x 2 = 24 cells; the arrays, the loops and the counts given to the library all
   follow from these. */
#define NX 5
#define NY 4
#define NZ 3
#define NODES (NX * NY * NZ)
#define CELLS ((NX - 1) * (NY - 1) * (NZ - 1))

static double p[NODES];
static float v[3 * NODES];
static int32_t m[CELLS];
/* One array for each remaining integer type, all holding the same numbers, so a type that is
   written wrongly stands out against the others. */
static int8_t t_int8[NODES];
static int16_t t_int16[NODES];
static int64_t t_int64[NODES];
static uint8_t t_uint8[NODES];
static uint16_t t_uint16[NODES];
static uint32_t t_uint32[NODES];
static uint64_t t_uint64[NODES];
/* The three components of v as arrays of their own, for the add that takes components separately. */
static float sx[NODES], sy[NODES], sz[NODES];

/* The bytes a sink is given, kept in a buffer of their own. */
struct bytes {
    char data[1 << 16];
    size_t size;
};

/* The sink given to domain_write_image_data. It appends each run of bytes to the `struct bytes`
   passed as `user`, and returns 1 with nothing copied when the run exceeds the room left.
   Subtracting from the capacity cannot wrap, since kept->size never passes it. */
static int keep(const char* bytes, size_t size, void* user) {
    struct bytes* kept = (struct bytes*)user;
    if (size > sizeof kept->data - kept->size) return 1;
    memcpy(kept->data + kept->size, bytes, size);
    kept->size += size;
    return 0;
}

/* Whether the file holds exactly the kept bytes. */
static int same_as_file(const struct bytes* kept, const char* path) {
    /* As large as the sink's buffer, so whatever the sink could keep can be compared. A file that
       cannot be opened counts as different. */
    static char file[1 << 16];
    size_t size;
    FILE* in = fopen(path, "rb");
    if (!in) return 0;
    size = fread(file, 1, sizeof file, in);
    fclose(in);
    /* The sizes are compared first, so memcmp looks only at bytes that both buffers hold. */
    return size == kept->size && memcmp(file, kept->data, size) == 0;
}

/* Prints the library's last sentence and returns 1, the exit status main passes on. */
static int failed(const char* what, int status) {
    fprintf(stderr, "%s: status %d: %s\n", what, status, domain_last_error());
    return 1;
}

/* The grid's data with p raised by `step`; null where memory runs out. */
static domain_image_data* grid_data(int step) {
    const int counts[3] = {NX, NY, NZ};
    const double origin[3] = {0.5, -1.0, 2.0};
    const double spacing[3] = {0.25, 0.5, 1.0};
    /* Only this list of pointers is local; the arrays it names are static and remain after the
       return. */
    const void* separate[3];
    domain_image_data* data = domain_image_data_new(counts, origin, spacing, NULL);
    int i, j, k;
    if (!data) return NULL;
    for (k = 0; k < NZ; ++k)
        for (j = 0; j < NY; ++j)
            for (i = 0; i < NX; ++i) {
                /* x runs fastest, then y, then z: i = 4, j = 3, k = 2 is 4 + 5 * (3 + 4 * 2) = 59,
                   the last node. */
                const int n = i + NX * (j + NY * k);
                /* Runs from 0 to 4 + 6 + 6 = 16, so it fits the narrowest type, int8, and is never
                   negative for the unsigned ones; the casts lose nothing. */
                const int t = i + 2 * j + 3 * k;
                p[n] = i + 10.0 * j + 100.0 * k + 0.5 + step;
                v[3 * n] = (float)(i + 0.25);
                v[3 * n + 1] = (float)(j - 0.5);
                v[3 * n + 2] = (float)(2 * k);
                /* Copied from v, so `vs` has to read back equal to `v` although it was given as
                   three arrays. */
                sx[n] = v[3 * n], sy[n] = v[3 * n + 1], sz[n] = v[3 * n + 2];
                t_int8[n] = (int8_t)t, t_int16[n] = (int16_t)t, t_int64[n] = t;
                t_uint8[n] = (uint8_t)t, t_uint16[n] = (uint16_t)t;
                t_uint32[n] = (uint32_t)t, t_uint64[n] = (uint64_t)t;
            }
    /* Cells get their own index, with one fewer than the nodes along each axis. The values can be
       negative: i = 0, j = 2, k = 0 gives -4. */
    for (k = 0; k < NZ - 1; ++k)
        for (j = 0; j < NY - 1; ++j)
            for (i = 0; i < NX - 1; ++i) m[i + (NX - 1) * (j + (NY - 1) * k)] = i - 2 * j + 3 * k;
    separate[0] = sx, separate[1] = sy, separate[2] = sz;
    /* The || chain stops at the first add with a status other than zero. The handle is then freed,
       so no caller gets a grid that lacks an array. */
    if (domain_image_data_add(data, DOMAIN_POINT_DATA, "p", DOMAIN_FLOAT64, p, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "v", DOMAIN_FLOAT32, v, NODES, 3) ||
        domain_image_data_add_separate(data, DOMAIN_POINT_DATA, "vs", DOMAIN_FLOAT32, separate, 3,
                                       NODES) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_int8", DOMAIN_INT8, t_int8, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_int16", DOMAIN_INT16, t_int16, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_int64", DOMAIN_INT64, t_int64, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_uint8", DOMAIN_UINT8, t_uint8, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_uint16", DOMAIN_UINT16, t_uint16, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_uint32", DOMAIN_UINT32, t_uint32, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_POINT_DATA, "t_uint64", DOMAIN_UINT64, t_uint64, NODES, 1) ||
        domain_image_data_add(data, DOMAIN_CELL_DATA, "m", DOMAIN_INT32, m, CELLS, 1)) {
        domain_image_data_free(data);
        return NULL;
    }
    return data;
}

/* Stops at the first thing that goes wrong and returns 1, so 0 means that each step, the two
   expected failures included, went as it should. */
int main(int argc, char** argv) {
    static const char* names[4] = {"ascii", "base64", "raw", "zlib"};
    /* Paired by position with `names`, which only form the file names; the two lists have to keep
       the same order. */
    static const int encodings[4] = {DOMAIN_ENCODING_ASCII, DOMAIN_ENCODING_BASE64,
                                     DOMAIN_ENCODING_RAW, DOMAIN_ENCODING_ZLIB};
    static const double times[4] = {0.0, 0.5, 1.0, 0.5};
    char path[4096];
    domain_write_options options = domain_default_options();
    domain_time_series* series;
    domain_image_data* data;
    int e, s, status;
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (e = 0; e < 4; ++e) {
        data = grid_data(0);
        if (!data) return failed("grid_data", DOMAIN_NO_MEMORY);
        options.encoding = encodings[e];
        /* The loop index doubles as the thread count: 0 for ascii, 1 for base64, 2 for raw and 3
           for zlib. */
        options.threads = e;
        snprintf(path, sizeof path, "%s/grid_%s.vti", argv[1], names[e]);
        status = domain_write_image_file(path, data, &options);
        domain_image_data_free(data);
        if (status != DOMAIN_OK) return failed(path, status);
    }

    /* The same bytes through a sink as in the file. */
    {
        /* Static, so size is 0 before the first run of bytes arrives. */
        static struct bytes kept;
        /* The settings grid_base64.vti was written with in the loop above: base64 at index 1, so
           one thread. With the same step 0 as well, only the way out differs. */
        options.encoding = DOMAIN_ENCODING_BASE64;
        options.threads = 1;
        data = grid_data(0);
        if (!data) return failed("grid_data", DOMAIN_NO_MEMORY);
        status = domain_write_image_data(keep, &kept, data, &options);
        domain_image_data_free(data);
        if (status != DOMAIN_OK) return failed("domain_write_image_data", status);
        snprintf(path, sizeof path, "%s/grid_base64.vti", argv[1]);
        if (!same_as_file(&kept, path)) {
            fprintf(stderr, "the sink's %u bytes are not %s's\n", (unsigned)kept.size, path);
            return 1;
        }
    }

    /* Steps at 0, 0.5 and 1, then a restart at 0.5: two steps stay. */
    snprintf(path, sizeof path, "%s/series.pvd", argv[1]);
    series = domain_time_series_new(path, NULL);
    if (!series) return failed("domain_time_series_new", DOMAIN_NO_MEMORY);
    for (s = 0; s < 4; ++s) {
        /* Added to the grid by address, so it has to live until the write; the grid is freed
           before the pass ends. */
        int32_t step = s;
        /* p is raised by s, so the step that stays at 0.5 can be told apart: it holds the values
           and step number of pass 3, not of pass 1. */
        data = grid_data(s);
        if (!data) return failed("grid_data", DOMAIN_NO_MEMORY);
        status = domain_image_data_add(data, DOMAIN_FIELD_DATA, "step", DOMAIN_INT32, &step, 1, 1);
        if (status == DOMAIN_OK) status = domain_time_series_write(series, times[s], data);
        domain_image_data_free(data);
        if (status != DOMAIN_OK) return failed("domain_time_series_write", status);
    }
    /* The write that goes back to 0.5 drops the old 0.5 and 1 and adds itself, which leaves 0 and
       0.5. */
    if (domain_time_series_steps(series) != 2) {
        fprintf(stderr, "the series lists %u steps, not 2\n",
                (unsigned)domain_time_series_steps(series));
        return 1;
    }
    domain_time_series_free(series);

    /* A point array one tuple short: refused with its name and counts. */
    data = grid_data(0);
    if (!data) return failed("grid_data", DOMAIN_NO_MEMORY);
    /* 59 values where the grid has 60 nodes. The status of the add is not looked at, because the
       refusal is expected from the write below. */
    domain_image_data_add(data, DOMAIN_POINT_DATA, "short", DOMAIN_FLOAT64, p, NODES - 1, 1);
    snprintf(path, sizeof path, "%s/refused.vti", argv[1]);
    status = domain_write_image_file(path, data, NULL);
    /* Three things have to hold: the status, the array's name in the sentence, and an error code
       other than zero. */
    if (status != DOMAIN_REFUSED || !strstr(domain_last_error(), "`short`") ||
        domain_last_error_code() == 0) {
        fprintf(stderr, "a short array gave status %d: %s\n", status, domain_last_error());
        return 1;
    }
    printf("refused: %s\n", domain_last_error());
    domain_image_data_free(data);

    /* A folder that does not exist: the system's failure with the path. */
    data = grid_data(0);
    if (!data) return failed("grid_data", DOMAIN_NO_MEMORY);
    snprintf(path, sizeof path, "%s/no-such-folder/grid.vti", argv[1]);
    status = domain_write_image_file(path, data, NULL);
    domain_image_data_free(data);
    /* The path has to appear in the sentence, so the message tells which file could not be
       written. */
    if (status != DOMAIN_FILE_FAILED || !strstr(domain_last_error(), path)) {
        fprintf(stderr, "a missing folder gave status %d: %s\n", status, domain_last_error());
        return 1;
    }
    printf("file failed: %s\n", domain_last_error());
    return 0;
}
