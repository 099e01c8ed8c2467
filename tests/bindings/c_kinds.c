/* The other kinds of grid from C: each kind in every encoding, at a
   compression level, and as a series with a restart, into the folder given,
   each file's status printed for read_bindings.py (which reads them back);
   then the refusals a program meets, each with its sentence. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <domain/c.h>

#include "c_kinds.h"

/* The position is also the encoding number handed to the library: main sets options.encoding to
   the loop index and names the file from the same slot, so this order has to follow the library's
   own numbering. */
static const char* const encoding_names[6] = {"ascii", "base64", "raw", "zlib", "lz4", "lzma"};

/* Returns 0 for a check that holds and 1 for one that does not, so main can OR the results into
   its exit status. It prints the library's last sentence, so it has to run before another library
   call can replace that sentence. */
static int expect(int ok, const char* what) {
    if (!ok) fprintf(stderr, "%s: %s\n", what, domain_last_error());
    return ok ? 0 : 1;
}

/* Steps at 0, 0.5 and 1, then a restart at 0.5; the first failed status. */
static int write_series(const char* pvd, int kind) {
    static const double times[4] = {0.0, 0.5, 1.0, 0.5};
    /* Declared outside the loop because kind_step adds it to the block by address; it has to stay
       alive until the block is written. */
    int32_t number;
    int s, status = DOMAIN_OK;
    domain_time_series* series = domain_time_series_new(pvd, NULL);
    if (!series) return DOMAIN_NO_MEMORY;
    /* The pass number s also raises p, so the second write at 0.5 (s = 3) holds other values than
       the first (s = 1), and a reader can tell which of them stayed. */
    for (s = 0; s < 4 && status == DOMAIN_OK; ++s) {
        domain_grid_data* data = kind_step(kind, 0, s, &number);
        status = data ? domain_time_series_write_grid(series, times[s], data) : DOMAIN_NO_MEMORY;
        domain_grid_data_free(data);
    }
    /* Going back to 0.5 drops the steps at 0.5 and 1 before the new one is added, so four writes
       leave 0 and 0.5. Any other count is turned into a refused status, which main prints like a
       failed write. */
    if (status == DOMAIN_OK && domain_time_series_steps(series) != 2) status = DOMAIN_REFUSED;
    domain_time_series_free(series);
    return status;
}

/* What a sink has received so far: the first `size` bytes of `data` are filled. It has to start
   with size 0, which the static instance in main gets without an initializer. */
struct bytes {
    char data[1 << 16];
    size_t size;
};

/* The sink given to domain_write_data, called with one run of bytes at a time, which it appends.
   The room left is found by subtraction, which cannot wrap since kept->size never passes the
   capacity: with 65000 bytes kept, 536 are free and a run of 600 returns 1 with nothing copied. */
static int keep(const char* bytes, size_t size, void* user) {
    struct bytes* kept = (struct bytes*)user;
    if (size > sizeof kept->data - kept->size) return 1;
    memcpy(kept->data + kept->size, bytes, size);
    kept->size += size;
    return 0;
}

/* The statuses of the writes in the loop are only printed and do not change the exit status. That
   comes from the `expect` checks further down; a block that cannot be made ends the program at
   once. */
int main(int argc, char** argv) {
    char path[4096];
    domain_write_options options = domain_default_options();
    domain_grid_data* data;
    int kind, e, status, bad = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (e = 0; e < 6; ++e)
        printf("available %s %d\n", encoding_names[e], domain_encoding_available(e));
    for (kind = 0; kind < KINDS; ++kind) {
        for (e = 0; e < 6; ++e) {
            /* Made anew for each write and freed after it. Rank 0 and step 0 give the same values
               each time, so the files of one kind differ by encoding and not by content. */
            data = kind_block(kind, 0, 0);
            if (!data) return expect(0, "kind_block");
            options.encoding = e;
            /* Gives thread counts 0, 1, 2, 0, 1, 2 over the six encodings, so base64 is written
               with 1 and zlib with 0. */
            options.threads = e % 3;
            snprintf(path, sizeof path, "%s/%s_%s.%s", argv[1], kind_names[kind],
                     encoding_names[e], kind_extensions[kind]);
            status = domain_write_file(path, data, &options);
            printf("status %s_%s %d\n", kind_names[kind], encoding_names[e], status);
            if (status != DOMAIN_OK) printf("  %s\n", domain_last_error());
            domain_grid_data_free(data);
        }
        /* Where zlib is not available no level file is made and no `_level` status is printed. */
        if (domain_encoding_available(DOMAIN_ENCODING_ZLIB)) {
            data = kind_block(kind, 0, 0);
            if (!data) return expect(0, "kind_block");
            options.encoding = DOMAIN_ENCODING_ZLIB;
            options.threads = 2;
            options.compression_level = 9;
            snprintf(path, sizeof path, "%s/%s_level.%s", argv[1], kind_names[kind],
                     kind_extensions[kind]);
            printf("status %s_level %d\n", kind_names[kind], domain_write_file(path, data, &options));
            /* The same options serve the next kind, whose loop sets the encoding and threads again
               but not the level; without this line its files would be written at level 9. */
            options.compression_level = 0;
            domain_grid_data_free(data);
        }
        snprintf(path, sizeof path, "%s/%s_series.pvd", argv[1], kind_names[kind]);
        printf("status %s_series %d\n", kind_names[kind], write_series(path, kind));
    }

    /* A compression level past 9: refused, the level in the sentence. */
    data = kind_block(UNSTRUCTURED, 0, 0);
    if (!data) return expect(0, "kind_block");
    /* Starts from the defaults so that the level is the one setting out of range, with no thread
       count left over from the loop. */
    options = domain_default_options();
    options.encoding = DOMAIN_ENCODING_ZLIB;
    options.compression_level = 10;
    snprintf(path, sizeof path, "%s/level.vtu", argv[1]);
    status = domain_write_file(path, data, &options);
    printf("status level_refused %d\n", status);
    bad |= expect(status == DOMAIN_REFUSED && strstr(domain_last_error(), "10") != NULL,
                  "a compression level of 10");

    /* The same bytes through a sink as in the file. */
    {
        /* Static, so that size starts at 0 and the two 64 KiB buffers stay off the stack. */
        static struct bytes kept;
        static char file[1 << 16];
        FILE* in;
        size_t size = 0;
        /* The file compared with was written with threads set to 1, while this write keeps the
           default count; the bytes have to agree all the same. The block above was made again at
           step 0, because the series had raised u_p since that file was written. */
        options = domain_default_options();
        options.encoding = DOMAIN_ENCODING_BASE64;
        status = domain_write_data(keep, &kept, data, &options);
        snprintf(path, sizeof path, "%s/unstructured_base64.vtu", argv[1]);
        in = fopen(path, "rb");
        /* If the file cannot be opened, size stays 0 and the comparison with the sink's count
           fails. */
        if (in) {
            size = fread(file, 1, sizeof file, in);
            fclose(in);
        }
        bad |= expect(status == DOMAIN_OK && size == kept.size && memcmp(file, kept.data, size) == 0,
                      "the sink's bytes are the file's");
    }

    /* A connectivity index past the points: refused, naming connectivity. */
    u_connectivity[3] = 12;
    /* The block has 12 points, numbered 0 to 11, so 12 is the first index out of range. The handle
       views u_connectivity, so the changed entry reaches the library without a new block. */
    snprintf(path, sizeof path, "%s/refused.vtu", argv[1]);
    status = domain_write_file(path, data, NULL);
    bad |= expect(status == DOMAIN_REFUSED && strstr(domain_last_error(), "connectivity") != NULL,
                  "an index past the points");
    printf("refused: %s\n", domain_last_error());
    domain_grid_data_free(data);

    /* Cell data for a point cloud, and an unknown value type. */
    data = kind_block(CLOUD, 0, 0);
    if (!data) return expect(0, "kind_block");
    /* Here the add itself has to fail, with a bad argument and not a refusal, before anything is
       written. */
    status = domain_grid_data_add(data, DOMAIN_CELL_DATA, "c", DOMAIN_INT32, u_c, 1, 1);
    bad |= expect(status == DOMAIN_BAD_ARGUMENT && strstr(domain_last_error(), "point cloud"),
                  "cell data for a point cloud");
    domain_grid_data_free(data);
    /* The && runs the call first and reads its sentence only afterwards. */
    bad |= expect(domain_point_cloud_data_new(99, cp, 7) == NULL &&
                      strstr(domain_last_error(), "type") != NULL,
                  "an unknown points type");

    /* A series of one kind refuses a step of another. */
    snprintf(path, sizeof path, "%s/rectilinear_series.pvd", argv[1]);
    {
        /* The path is the series the loop has already written for the rectilinear kind. Time 5.0
           lies after its last step at 0.5, so the time gives no reason for a refusal and only the
           kind is left. */
        domain_time_series* series = domain_time_series_new(path, NULL);
        data = kind_block(CLOUD, 0, 0);
        status = series && data ? domain_time_series_write_grid(series, 5.0, data) : DOMAIN_NO_MEMORY;
        bad |= expect(status == DOMAIN_REFUSED, "a step of another kind");
        printf("other kind: %s\n", domain_last_error());
        domain_grid_data_free(data);
        domain_time_series_free(series);
    }

    /* A folder that does not exist: the system's failure with the path. */
    data = kind_block(STRUCTURED, 0, 0);
    snprintf(path, sizeof path, "%s/no-such-folder/grid.vts", argv[1]);
    status = data ? domain_write_file(path, data, NULL) : DOMAIN_NO_MEMORY;
    /* Asks for the whole path in the sentence, so a failure that does not say which file it
       concerns does not pass. */
    bad |= expect(status == DOMAIN_FILE_FAILED && strstr(domain_last_error(), path) != NULL,
                  "a missing folder");
    domain_grid_data_free(data);
    return bad;
}
