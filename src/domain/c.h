#ifndef DOMAIN_C_H
#define DOMAIN_C_H

/* The writers of <domain/image_data.h> and <domain/grids.h> for C (C99 or
   later) and any language that calls C: opaque handles for the data and the
   series, an int status from every call that can fail, and the sentence
   that says why.
   Linked with `pkg-config --libs domain` or CMake's domain::core. */

#include <stddef.h>

#include <domain/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a call returns: DOMAIN_OK, or why nothing (or, for a file failure,
   nothing new) was written; domain_last_error() says it in a sentence. */
enum domain_status {
    DOMAIN_OK = 0,
    DOMAIN_REFUSED = 1,       /* the library refused the data, the options or a name */
    DOMAIN_NOT_SUPPORTED = 2, /* not built in this library, or not written by this writer */
    DOMAIN_FILE_FAILED = 3,   /* the system failed a file or a folder, or another writer holds it */
    DOMAIN_NO_MEMORY = 4,
    DOMAIN_BAD_ARGUMENT = 5   /* a null handle or name, or a type, centring, encoding or layout
                                 that is none of those below */
};

/* The value types, each written as VTK's type of that name. */
enum domain_type {
    DOMAIN_FLOAT64 = 0,
    DOMAIN_FLOAT32 = 1,
    DOMAIN_INT8 = 2,
    DOMAIN_INT16 = 3,
    DOMAIN_INT32 = 4,
    DOMAIN_INT64 = 5,
    DOMAIN_UINT8 = 6,
    DOMAIN_UINT16 = 7,
    DOMAIN_UINT32 = 8,
    DOMAIN_UINT64 = 9
};

/* Where an array's tuples belong: one per node, one per cell, or any count. */
enum domain_centring { DOMAIN_POINT_DATA = 0, DOMAIN_CELL_DATA = 1, DOMAIN_FIELD_DATA = 2 };

enum domain_encoding {
    DOMAIN_ENCODING_ASCII = 0,
    DOMAIN_ENCODING_BASE64 = 1,
    DOMAIN_ENCODING_RAW = 2,
    DOMAIN_ENCODING_ZLIB = 3,
    DOMAIN_ENCODING_LZ4 = 4,
    DOMAIN_ENCODING_LZMA = 5
};

/* WriteOptions: the encoding, the threads (0: one per hardware thread),
   whether each file is flushed to the disk before its rename, and how hard
   zlib, lz4 and lzma compress (1 the fastest to 9 the smallest, 0 each
   one's default). */
typedef struct domain_write_options {
    int encoding;
    int threads;
    int durable;
    int compression_level;
} domain_write_options;

/* The defaults: raw, one thread, not durable, the default level. */
DOMAIN_API domain_write_options domain_default_options(void);

/* Whether this build writes the encoding: 1 for ascii, base64 and raw, and
   for zlib, lz4 and lzma where built with their compressor; 0 otherwise
   (writing it is refused with DOMAIN_NOT_SUPPORTED). */
DOMAIN_API int domain_encoding_available(int encoding);

/* An ImageGrid and its arrays: views of the caller's values, which must
   outlive every write of the data. */
typedef struct domain_image_data domain_image_data;

/* A grid of counts[0] x counts[1] x counts[2] nodes, its node (0, 0, 0) at
   index `offset` of the whole grid (null: at 0, 0, 0). Null where memory
   runs out. Nothing is checked here; the writers refuse what is wrong. */
DOMAIN_API domain_image_data* domain_image_data_new(const int counts[3], const double origin[3],
                                                    const double spacing[3], const int offset[3]);
DOMAIN_API void domain_image_data_free(domain_image_data* data);

/* Adds an array of `tuples` tuples of `components` values each, tuple after
   tuple, x fastest for point and cell data, after the arrays of its centring
   added before. The name is copied; the values are not. */
DOMAIN_API int domain_image_data_add(domain_image_data* data, int centring, const char* name,
                                     int type, const void* values, size_t tuples, int components);

/* Adds an array of `count` components held apart, each `tuples` values. */
DOMAIN_API int domain_image_data_add_separate(domain_image_data* data, int centring,
                                              const char* name, int type,
                                              const void* const* components, int count,
                                              size_t tuples);

/* writeImageFile: `path` replaced whole. options null: the defaults. */
DOMAIN_API int domain_write_image_file(const char* path, const domain_image_data* data,
                                       const domain_write_options* options);

/* writeImageData: the file's bytes handed to `sink` in order, each call
   `size` bytes; a sink that returns nonzero stops the write
   (DOMAIN_FILE_FAILED). */
typedef int (*domain_sink)(const char* bytes, size_t size, void* user);
DOMAIN_API int domain_write_image_data(domain_sink sink, void* user, const domain_image_data* data,
                                       const domain_write_options* options);

/* TimeSeries: step files beside the .pvd, continued if it exists, a write at
   a time not later than the last step's a restart. Null where memory runs
   out. */
typedef struct domain_time_series domain_time_series;
DOMAIN_API domain_time_series* domain_time_series_new(const char* pvd,
                                                      const domain_write_options* options);
DOMAIN_API int domain_time_series_write(domain_time_series* series, double time,
                                        const domain_image_data* data);
/* The steps the .pvd lists; 0 for a null series. */
DOMAIN_API size_t domain_time_series_steps(const domain_time_series* series);
DOMAIN_API void domain_time_series_free(domain_time_series* series);

/* The other kinds of <domain/grids.h>, one handle type for the four: views
   of the caller's arrays, which must outlive every write of the data, as
   domain_image_data's. Each constructor takes the grid's own arrays with
   their value types (DOMAIN_FLOAT32 or DOMAIN_FLOAT64 for coordinates and
   points, DOMAIN_INT32 or DOMAIN_INT64 for connectivity and offsets; the
   writers refuse the others with their sentence) and returns null, with
   domain_last_error() saying why, for a type that is none of enum
   domain_type or where memory runs out. */
typedef struct domain_grid_data domain_grid_data;

/* A rectilinear grid: nx, ny and nz node coordinates along each axis, its
   node (0, 0, 0) at index `offset` of the whole grid (null: 0, 0, 0). */
DOMAIN_API domain_grid_data* domain_rectilinear_data_new(int type, const void* x, size_t nx,
                                                         const void* y, size_t ny,
                                                         const void* z, size_t nz,
                                                         const int offset[3]);
/* A structured grid of counts[0] x counts[1] x counts[2] nodes at `points`,
   3 values each, x fastest. */
DOMAIN_API domain_grid_data* domain_structured_data_new(const int counts[3], int type,
                                                        const void* points,
                                                        const int offset[3]);
/* An unstructured grid: `points` (3 values each), every cell's point
   indices in turn, the offsets (one per cell, the end of its points, or one
   more starting at 0) and one VTK cell type per cell. */
DOMAIN_API domain_grid_data* domain_unstructured_data_new(
    int points_type, const void* points, size_t point_count, int connectivity_type,
    const void* connectivity, size_t connectivity_count, int offsets_type, const void* offsets,
    size_t offset_count, const unsigned char* types, size_t cell_count);
/* Particles: `points` (3 values each), written as poly data, a vertex each. */
DOMAIN_API domain_grid_data* domain_point_cloud_data_new(int type, const void* points,
                                                         size_t point_count);
DOMAIN_API void domain_grid_data_free(domain_grid_data* data);

/* domain_image_data_add and _add_separate for the other kinds: point data
   one tuple per point, cell data one per cell (a point cloud has none:
   DOMAIN_BAD_ARGUMENT), field data any count. */
DOMAIN_API int domain_grid_data_add(domain_grid_data* data, int centring, const char* name,
                                    int type, const void* values, size_t tuples, int components);
DOMAIN_API int domain_grid_data_add_separate(domain_grid_data* data, int centring,
                                             const char* name, int type,
                                             const void* const* components, int count,
                                             size_t tuples);

/* writeFile: `path` (.vtr, .vts, .vtu or .vtp by kind) replaced whole. */
DOMAIN_API int domain_write_file(const char* path, const domain_grid_data* data,
                                 const domain_write_options* options);
/* writeData: the file's bytes handed to `sink`, as domain_write_image_data. */
DOMAIN_API int domain_write_data(domain_sink sink, void* user, const domain_grid_data* data,
                                 const domain_write_options* options);
/* One step of another kind: <stem>_<n>.vtr, .vts, .vtu or .vtp. A series
   holds one kind; a step of another is refused (DOMAIN_REFUSED). */
DOMAIN_API int domain_time_series_write_grid(domain_time_series* series, double time,
                                             const domain_grid_data* data);

/* The sentence of this thread's last failed call, naming the array and the
   rule for a refusal and the path for a file; "" after a call that did what
   was asked. Valid until this thread's next call. */
DOMAIN_API const char* domain_last_error(void);

/* The number behind this thread's last status: the library's WriteError
   for DOMAIN_REFUSED and DOMAIN_NOT_SUPPORTED, the system's error number
   (errno) for DOMAIN_FILE_FAILED; 0 after success. */
DOMAIN_API int domain_last_error_code(void);

#ifdef __cplusplus
}
#endif

#endif
