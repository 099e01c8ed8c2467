/* The blocks of read_bindings.py's kinds, rank r's, for the C programs:
   each kind's arrays in static storage (they must outlive the writes) and a
   handle that views them. */
#ifndef C_KINDS_H
#define C_KINDS_H

#include <stdint.h>
#include <stdio.h>

#include <domain/c.h>

/* KINDS is the count of the kinds before it: it sizes the two tables below and ends the programs'
   loops. A new kind goes before it, with its name and extension at the same position. */
enum { RECTILINEAR, STRUCTURED, UNSTRUCTURED, CLOUD, KINDS };

static const char* const kind_names[KINDS] = {"rectilinear", "structured", "unstructured",
                                              "cloud"};
static const char* const kind_extensions[KINDS] = {"vtr", "vts", "vtu", "vtp"};

/* There is one set of arrays, and the rectilinear and structured kinds share grid_p and grid_c.
   Making another block therefore changes the values under an older handle that views the same
   arrays, so a block should be written and freed before the next one is made. */
static double rx[4] = {0.0, 0.5, 1.5, 3.5}, ry[3] = {-1.0, 0.0, 2.0}, rz[2];
static double sp[3 * 24];
static double grid_p[24];
static int32_t grid_c[6];
static double up[3 * 12], u_p[12];
static float u_v[3 * 12];
static int64_t u_connectivity[24];
static int32_t u_offsets[4];
static unsigned char u_types[4];
static int32_t u_c[4];
static float cp[3 * 7];
static double c_p[7];

/* Rank r's block of the kind, p raised by `step`; null with the library's
   sentence where it cannot be made. */
static domain_grid_data* kind_block(int kind, int r, int step) {
    static const int cells[4][8] = {{0, 1, 4, 3, 6, 7, 10, 9}, {1, 2, 5, 4, 7, 8, 11, 10},
                                    {0, 1, 3, 6, 0, 0, 0, 0}, {2, 5, 11, 8, 0, 0, 0, 0}};
    /* How many entries of each row of `cells` count; the zeros that end the two short rows are
       padding and are not copied. */
    static const int sizes[4] = {8, 8, 4, 4};
    static const unsigned char types[4] = {12, 12, 10, 9};
    /* A block is two node layers, so one cell, thick and starts at layer r: rank 0 holds layers 0
       and 1, rank 1 holds 1 and 2, and neighbours share a layer. */
    const int offset[3] = {0, 0, r};
    const int counts[3] = {4, 3, 2};
    domain_grid_data* data = NULL;
    int i, j, k, n, m, at;
    int status = DOMAIN_OK;
    if (kind == RECTILINEAR || kind == STRUCTURED) {
        rz[0] = r, rz[1] = r + 1;
        for (k = 0; k < 2; ++k)
            for (j = 0; j < 3; ++j)
                for (i = 0; i < 4; ++i) {
                    /* x runs fastest, then y, then z: i = 1, j = 2, k = 1 gives 1 + 4 * (2 + 3) =
                       21 of the 24 nodes. */
                    n = i + 4 * (j + 3 * k);
                    sp[3 * n] = rx[i] + 0.1 * j;
                    sp[3 * n + 1] = ry[j] + 0.05 * (k + r);
                    sp[3 * n + 2] = k + r;
                    /* Uses the layer in the whole grid, k + r, so both owners of a shared layer
                       give it the same value: k = 1 on rank 0 and k = 0 on rank 1 both add 100. */
                    grid_p[n] = i + 10.0 * j + 100.0 * (k + r) + 0.5 + step;
                }
        /* 4 x 3 x 2 nodes enclose 3 x 2 x 1 cells, hence the 6 values. */
        for (j = 0; j < 2; ++j)
            for (i = 0; i < 3; ++i) grid_c[i + 3 * j] = i + 10 * j + 100 * r;
        data = kind == RECTILINEAR
                   ? domain_rectilinear_data_new(DOMAIN_FLOAT64, rx, 4, ry, 3, rz, 2, offset)
                   : domain_structured_data_new(counts, DOMAIN_FLOAT64, sp, offset);
        if (!data) return NULL;
        status = domain_grid_data_add(data, DOMAIN_POINT_DATA, "p", DOMAIN_FLOAT64, grid_p, 24, 1);
        if (status == DOMAIN_OK)
            status = domain_grid_data_add(data, DOMAIN_CELL_DATA, "c", DOMAIN_INT32, grid_c, 6, 1);
    } else if (kind == UNSTRUCTURED) {
        for (n = 0; n < 12; ++n) {
            /* Lays the 12 points out as 3 x 2 x 2: n = 7 lands at x = 1, y = 0, z = 1 on rank 0.
               The ranks' blocks are 2 apart in z and 1 high, so they do not touch. */
            up[3 * n] = n % 3, up[3 * n + 1] = (n / 3) % 2, up[3 * n + 2] = n / 6 + 2.0 * r;
            u_p[n] = 0.5 + 1.25 * n + 100.0 * r + step;
            u_v[3 * n] = (float)n, u_v[3 * n + 1] = (float)-n, u_v[3 * n + 2] = (float)r;
        }
        /* Offsets as VTK's files hold them: each cell's end. */
        for (m = 0, at = 0; m < 4; ++m) {
            /* `at` runs on across the cells, so the ends become 8, 16, 20 and 24, the last being
               the length of u_connectivity. */
            for (i = 0; i < sizes[m]; ++i) u_connectivity[at++] = cells[m][i];
            u_offsets[m] = at;
            u_types[m] = types[m];
            u_c[m] = 10 + 3 * m + 100 * r;
        }
        data = domain_unstructured_data_new(DOMAIN_FLOAT64, up, 12, DOMAIN_INT64, u_connectivity,
                                            24, DOMAIN_INT32, u_offsets, 4, u_types, 4);
        if (!data) return NULL;
        status = domain_grid_data_add(data, DOMAIN_POINT_DATA, "p", DOMAIN_FLOAT64, u_p, 12, 1);
        if (status == DOMAIN_OK)
            status = domain_grid_data_add(data, DOMAIN_POINT_DATA, "v", DOMAIN_FLOAT32, u_v, 12, 3);
        if (status == DOMAIN_OK)
            status = domain_grid_data_add(data, DOMAIN_CELL_DATA, "c", DOMAIN_INT32, u_c, 4, 1);
    } else {
        for (n = 0; n < 7; ++n) {
            cp[3 * n] = (float)n, cp[3 * n + 1] = (float)(n * n / 10.0);
            /* z goes from 0 to -6 on rank 0 and from -10 to -16 on rank 1, so the ranks' points
               stay apart. */
            cp[3 * n + 2] = (float)(-n - 10.0 * r);
            c_p[n] = 0.5 + 1.25 * n + 100.0 * r + step;
        }
        data = domain_point_cloud_data_new(DOMAIN_FLOAT32, cp, 7);
        if (!data) return NULL;
        status = domain_grid_data_add(data, DOMAIN_POINT_DATA, "p", DOMAIN_FLOAT64, c_p, 7, 1);
    }
    /* A handle that lacks one of its arrays is not handed out; the caller sees null, as when the
       handle could not be made. */
    if (status != DOMAIN_OK) {
        domain_grid_data_free(data);
        return NULL;
    }
    return data;
}

/* The block with its step number as field data `step` (kept in *number). */
static domain_grid_data* kind_step(int kind, int r, int step, int32_t* number) {
    /* `number` is the caller's and is added by address, so it has to outlive the writes of this
       block, as the static arrays do. */
    domain_grid_data* data = kind_block(kind, r, step);
    *number = step;
    /* A null block skips the add and is returned as null below; a status other than zero frees the
       block, so the caller has nothing to clean up. */
    if (data && domain_grid_data_add(data, DOMAIN_FIELD_DATA, "step", DOMAIN_INT32, number, 1, 1)) {
        domain_grid_data_free(data);
        return NULL;
    }
    return data;
}

#endif
