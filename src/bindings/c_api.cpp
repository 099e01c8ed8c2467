/*
 * Offers the C++ writers as C functions on opaque handles that own the C++ objects. A writing
 * function checks its pointers, turns the C options into WriteOptions, calls the writer and hands
 * the std::error_code it gets to keepWriteFailure. That stores a sentence and a number in a record
 * private to the calling thread and returns a DOMAIN_ status. Functions that make a handle return
 * null on failure and leave the reason in the same record. domain_last_error and
 * domain_last_error_code read it, so they must be called on the thread that failed, before its
 * next call replaces the record.
 */
#include <domain/c.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/c_status.h"

using namespace domain;

// The options and path are kept beside the series because a failed step needs them again: the
// sentence is found by checking the data under the same options, and may have to name the file.
struct domain_time_series {
    TimeSeries series;
    WriteOptions options;
    std::filesystem::path pvd;
};

namespace {

// The number is stored without its category, so the same number may be a WriteError or a system
// error; the status that the failing call returned helps to tell them apart. It is 0 after a
// success and also after a bad argument.
struct LastFailure {
    std::string sentence;
    int code = 0;
};

// Each thread gets its own record, built at its first call here, so that a failure on one thread
// cannot overwrite the sentence another is about to read.
LastFailure& lastFailure() {
    thread_local LastFailure last;
    return last;
}

// Clears the record so that no sentence from an earlier failure outlives a later success. Nothing
// here allocates, which suits noexcept.
int succeeded() noexcept {
    LastFailure& last = lastFailure();
    last.sentence.clear();
    last.code = 0;
    return DOMAIN_OK;
}

// An array of one value type: the typed view the C++ constructors take.
template <typename T>
DataArray typedArray(const char* name, const void* values, std::size_t tuples, int components) {
    // The cast relies wholly on the caller's type number: nothing here can tell whether the memory
    // really holds values of T.
    return DataArray(name, static_cast<const T*>(values), tuples, components);
}

template <typename T>
DataArray typedSeparate(const char* name, const void* const* components, int count,
                        std::size_t tuples) {
    // Copies the table of pointers but not the values they point to, so the caller's table may go
    // away after the call. A count of 0 gives an empty table and never reads components.
    std::vector<const T*> pointers;
    for (int c = 0; c < count; ++c) pointers.push_back(static_cast<const T*>(components[c]));
    return DataArray(name, std::move(pointers), tuples);
}

// Calls make.template operator()<T>() for the C type's T; false for a type
// that is none of them.
template <typename Make>
bool ofType(int type, Make&& make) {
    // The zero passed to make merely carries the type: the callers take decltype(t) and ignore the
    // value. All ten calls are compiled whatever the number turns out to be, so make must accept
    // each of these types.
    switch (type) {
        case DOMAIN_FLOAT64: make(double{}); return true;
        case DOMAIN_FLOAT32: make(float{}); return true;
        case DOMAIN_INT8: make(std::int8_t{}); return true;
        case DOMAIN_INT16: make(std::int16_t{}); return true;
        case DOMAIN_INT32: make(std::int32_t{}); return true;
        case DOMAIN_INT64: make(std::int64_t{}); return true;
        case DOMAIN_UINT8: make(std::uint8_t{}); return true;
        case DOMAIN_UINT16: make(std::uint16_t{}); return true;
        case DOMAIN_UINT32: make(std::uint32_t{}); return true;
        case DOMAIN_UINT64: make(std::uint64_t{}); return true;
        // make has not been called here, so a caller that appends or assigns inside it has changed
        // nothing.
        default: return false;
    }
}

// Points into the handle itself, so an array pushed through the result belongs to the data at
// once. Null means that the number is no centring.
std::vector<DataArray>* arraysOf(domain_image_data* data, int centring) {
    switch (centring) {
        case DOMAIN_POINT_DATA: return &data->data.pointData;
        case DOMAIN_CELL_DATA: return &data->data.cellData;
        case DOMAIN_FIELD_DATA: return &data->data.fieldData;
        default: return nullptr;
    }
}

// The arrays of that centring of a grid's data; null for none (a point
// cloud's cell data, an unknown centring).
std::vector<DataArray>* arraysOf(domain_grid_data* data, int centring) {
    // The return type is spelled out because std::visit needs one type from all alternatives, and
    // a bare nullptr would be deduced as another.
    return std::visit([&](auto& d) -> std::vector<DataArray>* {
        if (centring == DOMAIN_POINT_DATA) return &d.pointData;
        if (centring == DOMAIN_FIELD_DATA) return &d.fieldData;
        // if constexpr drops this test for a point cloud, so its cellData is never named; an
        // ordinary if would still have to compile. The decay removes the reference from
        // decltype(d), without which the types would never match.
        if constexpr (!std::is_same_v<std::decay_t<decltype(d)>, PointCloudData>)
            if (centring == DOMAIN_CELL_DATA) return &d.cellData;
        return nullptr;
    }, data->data);
}

// One of the grid's own arrays of a C type, named as VTK names it.
bool gridArray(const char* name, int type, const void* values, std::size_t tuples,
               int components, DataArray& out) {
    // For an unknown type the lambda does not run and out keeps what it held, so the caller must
    // look at the result before using out.
    return ofType(type, [&](auto t) {
        out = typedArray<decltype(t)>(name, values, tuples, components);
    });
}

// A new grid handle of the data that make() builds, or null: a bad type said
// as the function's, memory said as such.
template <typename Make>
domain_grid_data* newGrid(const char* function, Make&& make) {
    // make() returns null for a bad type alone. Running out of memory reaches this function as
    // std::bad_alloc, because the grid makers use the throwing new, and so the two failures stay
    // distinct.
    try {
        domain_grid_data* g = make();
        if (!g) {
            // Despite its name, function holds the whole sentence to keep. The returned status is
            // dropped, since null already tells the caller that it failed.
            detail::keepBadArgument(function);
            return nullptr;
        }
        succeeded();
        return g;
    } catch (const std::bad_alloc&) {
        detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
        return nullptr;
    }
}

// A null offset stands for a grid that starts at index 0 along each axis.
Vec3i offsetOf(const int offset[3]) {
    return offset ? Vec3i(offset[0], offset[1], offset[2]) : Vec3i(0, 0, 0);
}

// The bytes a stream is given, handed on to a C sink; a sink that returns
// nonzero fails the stream.
class SinkBuffer : public std::streambuf {
public:
    // No put area is set up, so the stream passes what it is given straight to xsputn or overflow.
    // Nothing waits in a buffer, and no flush is needed before the stream is destroyed.
    SinkBuffer(domain_sink sink, void* user) : sink(sink), user(user) {}

protected:
    // A run is taken whole or not at all. Reporting 0 characters for a run that was not empty
    // makes the stream set badbit, which is how the sink's refusal reaches the writer. An empty
    // run counts as written and does not call the sink.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n > 0 && sink(s, static_cast<std::size_t>(n), user) != 0) return 0;
        return n;
    }
    int_type overflow(int_type c) override {
        // Called with eof there is no character to write; any value other than eof reports
        // success, and not_eof supplies one.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char b = traits_type::to_char_type(c);
        // A single character, as from out.put, becomes a call of size 1. The sink gets the address
        // of a local, so it must use or copy the byte before it returns.
        return sink(&b, 1, user) != 0 ? traits_type::eof() : c;
    }

private:
    domain_sink sink;
    void* user;
};

}  // namespace

namespace domain::detail {

// Reads the text as UTF-8 on every platform, where a plain path constructor would use the native
// narrow encoding on Windows. text must not be null, as std::string would read through it, so
// callers check first; they also call it inside a try, since it allocates.
std::filesystem::path pathOf(const char* text) { return std::filesystem::u8path(std::string(text)); }

namespace {

template <typename Data>
std::string sentenceOfAny(const std::error_code& e, const Data& data, const WriteOptions& options,
                          const std::filesystem::path& path) {
    // A code says which rule was broken but not where, so the data is checked again to get the
    // fuller sentence. That requires the data and options to be the same as in the failed write.
    if (e.category() == writeErrorCategory()) {
        Refusal r = refusalOf(data, options);
        // The second check may find nothing, or a different refusal, and its sentence must then
        // not be used. WriteError::fileName is such a case: refusalOf is not given the path. For a
        // path a.vti the result is "a.vti: the file's name is not one this writer can take".
        if (r.code == e) return std::move(r.message);
    }
    return path.u8string() + ": " + e.message();
}

}  // namespace

// These overloads, one for each kind of data, give other source files something to call while the
// template stays private to this one. keepWriteFailure's visit chooses among them, so another kind
// of grid needs an overload too.
std::string sentenceOf(const std::error_code& e, const ImageData& data,
                       const WriteOptions& options, const std::filesystem::path& path) {
    return sentenceOfAny(e, data, options, path);
}
std::string sentenceOf(const std::error_code& e, const RectilinearData& data,
                       const WriteOptions& options, const std::filesystem::path& path) {
    return sentenceOfAny(e, data, options, path);
}
std::string sentenceOf(const std::error_code& e, const StructuredData& data,
                       const WriteOptions& options, const std::filesystem::path& path) {
    return sentenceOfAny(e, data, options, path);
}
std::string sentenceOf(const std::error_code& e, const UnstructuredData& data,
                       const WriteOptions& options, const std::filesystem::path& path) {
    return sentenceOfAny(e, data, options, path);
}
std::string sentenceOf(const std::error_code& e, const PointCloudData& data,
                       const WriteOptions& options, const std::filesystem::path& path) {
    return sentenceOfAny(e, data, options, path);
}

// The order decides the answer. WriteError::lz4NotBuilt belongs to the domain category but also
// equals std::errc::not_supported, so that test must come before the category's, or it would
// return DOMAIN_REFUSED. What is left, such as a system error from opening a file, counts as a
// failure of the file.
int statusOf(const std::error_code& e) {
    if (!e) return DOMAIN_OK;
    if (e == std::errc::not_enough_memory) return DOMAIN_NO_MEMORY;
    if (e == std::errc::not_supported) return DOMAIN_NOT_SUPPORTED;
    if (e.category() == writeErrorCategory()) return DOMAIN_REFUSED;
    return DOMAIN_FILE_FAILED;
}

// The sentence comes by value, so any copy is made in the caller, and here it is moved without
// allocating; that lets the function be noexcept. With an empty code the sentence is ignored and
// the record cleared.
int keepFailure(const std::error_code& e, std::string sentence) noexcept {
    if (!e) return succeeded();
    LastFailure& last = lastFailure();
    last.sentence = std::move(sentence);
    last.code = e.value();
    return statusOf(e);
}

// Takes the writer's result whether good or bad, and builds a sentence for a failure alone.
int keepWriteFailure(const std::error_code& e, const ImageData& data, const WriteOptions& options,
                     const std::filesystem::path& path) noexcept {
    if (!e) return succeeded();
    try {
        return keepFailure(e, sentenceOf(e, data, options, path));
    } catch (const std::bad_alloc&) {
        // Building the sentence ran out of memory, so that failure is kept in place of e. An empty
        // std::string needs no allocation, so this cannot throw again.
        return keepFailure(make_error_code(std::errc::not_enough_memory),
                           std::string());
    }
}

// The same for a handle that may hold several kinds of grid: the visit recovers the concrete type,
// which picks the matching sentenceOf.
int keepWriteFailure(const std::error_code& e, const domain_grid_data& data,
                     const WriteOptions& options, const std::filesystem::path& path) noexcept {
    if (!e) return succeeded();
    try {
        return keepFailure(e, std::visit([&](const auto& d) {
                               return sentenceOf(e, d, options, path);
                           }, data.data));
    } catch (const std::bad_alloc&) {
        return keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int keepBadArgument(const char* what) noexcept {
    LastFailure& last = lastFailure();
    try {
        last.sentence = what;
    } catch (const std::bad_alloc&) {
        // Without memory for the text, the status returned still tells the caller what went wrong.
        last.sentence.clear();
    }
    // Misuse of the interface has no std::error_code, so the number is 0, as after a success;
    // callers must go by the status or the null result.
    last.code = 0;
    return DOMAIN_BAD_ARGUMENT;
}

// Null options mean WriteOptions' own defaults. The C numbers are mapped one by one, so the two
// enumerations need not agree in their values.
WriteOptions optionsOf(const domain_write_options* options) noexcept {
    WriteOptions o;
    if (!options) return o;
    switch (options->encoding) {
        case DOMAIN_ENCODING_ASCII: o.encoding = Encoding::ascii; break;
        case DOMAIN_ENCODING_BASE64: o.encoding = Encoding::base64; break;
        case DOMAIN_ENCODING_RAW: o.encoding = Encoding::raw; break;
        case DOMAIN_ENCODING_ZLIB: o.encoding = Encoding::zlib; break;
        case DOMAIN_ENCODING_LZ4: o.encoding = Encoding::lz4; break;
        case DOMAIN_ENCODING_LZMA: o.encoding = Encoding::lzma; break;
        // None of the six: the writers refuse it with WriteError::encoding.
        default: o.encoding = static_cast<Encoding>(-1); break;
    }
    // The thread count and the level pass through unexamined here, so an odd value shows up when
    // something is written and not when the options are read. Any nonzero durable counts as true.
    o.threads = options->threads;
    o.durable = options->durable != 0;
    o.compressionLevel = options->compression_level;
    return o;
}

}  // namespace domain::detail

extern "C" {

// Taking the other values from a fresh WriteOptions keeps both interfaces on the same defaults.
// The C struct starts uninitialised, so a field added to it must be set here as well.
domain_write_options domain_default_options(void) {
    const WriteOptions o;
    domain_write_options c;
    c.encoding = DOMAIN_ENCODING_RAW;
    c.threads = o.threads;
    c.durable = o.durable ? 1 : 0;
    c.compression_level = o.compressionLevel;
    return c;
}

// Three encodings are there in every build; the others depend on what the library was built with.
// An unknown number gives 0 too, just like an encoding that was left out.
int domain_encoding_available(int encoding) {
    switch (encoding) {
        case DOMAIN_ENCODING_ASCII:
        case DOMAIN_ENCODING_BASE64:
        case DOMAIN_ENCODING_RAW: return 1;
        case DOMAIN_ENCODING_ZLIB: return zlibAvailable() ? 1 : 0;
        case DOMAIN_ENCODING_LZ4: return lz4Available() ? 1 : 0;
        case DOMAIN_ENCODING_LZMA: return lzmaAvailable() ? 1 : 0;
        default: return 0;
    }
}

// Looks at the pointers but not the numbers behind them: a negative count or a zero spacing is
// stored as given, and the handle is still made.
domain_image_data* domain_image_data_new(const int counts[3], const double origin[3],
                                         const double spacing[3], const int offset[3]) {
    if (!counts || !origin || !spacing) {
        detail::keepBadArgument("domain_image_data_new: counts, origin and spacing must not be null");
        return nullptr;
    }
    // The nothrow form returns null when the handle's memory cannot be had, so that case is
    // handled without an exception.
    domain_image_data* data = new (std::nothrow) domain_image_data;
    if (!data) {
        detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
        return nullptr;
    }
    ImageGrid& g = data->data.grid;
    g.counts = Vec3i(counts[0], counts[1], counts[2]);
    g.origin = Vec3d(origin[0], origin[1], origin[2]);
    g.spacing = Vec3d(spacing[0], spacing[1], spacing[2]);
    // With a null offset the grid keeps the one it was built with.
    if (offset) g.offset = Vec3i(offset[0], offset[1], offset[2]);
    succeeded();
    return data;
}

// Null is allowed, as deleting a null pointer does nothing.
void domain_image_data_free(domain_image_data* data) { delete data; }

// Names are not compared with those already added, nor are tuples and components compared with the
// grid, so a success here does not mean that a write will accept the array.
int domain_image_data_add(domain_image_data* data, int centring, const char* name, int type,
                          const void* values, size_t tuples, int components) {
    if (!data || !name) return detail::keepBadArgument("domain_image_data_add: a null data or name");
    std::vector<DataArray>* arrays = arraysOf(data, centring);
    if (!arrays) return detail::keepBadArgument("domain_image_data_add: an unknown centring");
    try {
        // The append happens inside the lambda, where the type is known. If it runs out of memory,
        // push_back leaves the list as it was, so the handle can still be used.
        const bool known = ofType(type, [&](auto t) {
            arrays->push_back(typedArray<decltype(t)>(name, values, tuples, components));
        });
        if (!known) return detail::keepBadArgument("domain_image_data_add: an unknown value type");
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
    return succeeded();
}

int domain_image_data_add_separate(domain_image_data* data, int centring, const char* name,
                                   int type, const void* const* components, int count,
                                   size_t tuples) {
    // A null table of components is let through when count is 0 or less, since it will not be read
    // then.
    if (!data || !name || (count > 0 && !components))
        return detail::keepBadArgument(
            "domain_image_data_add_separate: a null data, name or components");
    std::vector<DataArray>* arrays = arraysOf(data, centring);
    if (!arrays) return detail::keepBadArgument("domain_image_data_add_separate: an unknown centring");
    try {
        const bool known = ofType(type, [&](auto t) {
            // A negative count is treated as 0. The call then still succeeds and appends an array
            // without component pointers.
            arrays->push_back(typedSeparate<decltype(t)>(name, components, count < 0 ? 0 : count,
                                                         tuples));
        });
        if (!known)
            return detail::keepBadArgument("domain_image_data_add_separate: an unknown value type");
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
    return succeeded();
}

int domain_write_image_file(const char* path, const domain_image_data* data,
                            const domain_write_options* options) {
    if (!path || !data) return detail::keepBadArgument("domain_write_image_file: a null path or data");
    // Can stay outside the try because optionsOf is noexcept; the path conversion below allocates
    // and cannot.
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path file = detail::pathOf(path);
        // The write runs first, as an argument, and its code is judged afterwards. The same data
        // and options go along for the sentence, so another thread must not change the handle
        // during the call.
        return detail::keepWriteFailure(writeImageFile(file, data->data, o), data->data, o, file);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

// Streams the same data to a callback; user is handed to each call of it untouched.
int domain_write_image_data(domain_sink sink, void* user, const domain_image_data* data,
                            const domain_write_options* options) {
    if (!sink || !data) return detail::keepBadArgument("domain_write_image_data: a null sink or data");
    const WriteOptions o = detail::optionsOf(options);
    // Declared before the stream, which holds a pointer to it, so that it is destroyed after the
    // stream.
    SinkBuffer buffer(sink, user);
    std::ostream out(&buffer);
    // There is no path to name, so "the sink" takes its place and a failed write reads "the sink:
    // " followed by the error's message.
    return detail::keepWriteFailure(writeImageData(out, data->data, o), data->data, o,
                                    "the sink");
}

domain_time_series* domain_time_series_new(const char* pvd, const domain_write_options* options) {
    if (!pvd) {
        detail::keepBadArgument("domain_time_series_new: a null path");
        return nullptr;
    }
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(pvd);
        // The series and the handle each get the options and the path, so the caller's struct and
        // text may go once this returns. If building the object throws, new gives its memory back.
        domain_time_series* s = new domain_time_series{TimeSeries(path, o), o, path};
        succeeded();
        return s;
    } catch (const std::bad_alloc&) {
        detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
        return nullptr;
    }
}

// The step's time goes to the series unexamined. When a sentence has to name a file it names the
// .pvd, even if another file of the step was the one that failed.
int domain_time_series_write(domain_time_series* series, double time,
                             const domain_image_data* data) {
    if (!series || !data)
        return detail::keepBadArgument("domain_time_series_write: a null series or data");
    return detail::keepWriteFailure(series->series.write(time, data->data), data->data,
                                    series->options, series->pvd);
}

// Null gives 0, the same as a series without steps, and the record of the last failure is left
// alone.
size_t domain_time_series_steps(const domain_time_series* series) {
    return series ? series->series.steps().size() : 0;
}

void domain_time_series_free(domain_time_series* series) { delete series; }

domain_grid_data* domain_rectilinear_data_new(int type, const void* x, size_t nx, const void* y,
                                              size_t ny, const void* z, size_t nz,
                                              const int offset[3]) {
    return newGrid("domain_rectilinear_data_new: an unknown value type", [&]() -> domain_grid_data* {
        // Empty placeholders, needed because gridArray assigns to an existing DataArray. None of
        // them reaches a grid: each is replaced, or the function returns null.
        DataArray ax("x", static_cast<const double*>(nullptr), 0), ay = ax, az = ax;
        // One type number serves all three axes, so an unknown one already fails at the first call
        // and the others are skipped.
        if (!gridArray("x_coordinates", type, x, nx, 1, ax) ||
            !gridArray("y_coordinates", type, y, ny, 1, ay) ||
            !gridArray("z_coordinates", type, z, nz, 1, az))
            return nullptr;
        return new domain_grid_data{
            RectilinearData{RectilinearGrid{ax, ay, az, offsetOf(offset)}, {}, {}}};
    });
}

domain_grid_data* domain_structured_data_new(const int counts[3], int type, const void* points,
                                             const int offset[3]) {
    if (!counts) {
        detail::keepBadArgument("domain_structured_data_new: counts must not be null");
        return nullptr;
    }
    return newGrid("domain_structured_data_new: an unknown value type", [&]() -> domain_grid_data* {
        const Vec3i n(counts[0], counts[1], counts[2]);
        std::size_t nodes = 1;
        // The factors are widened before multiplying, so 2000 x 2000 x 2000 nodes, past the range
        // of a 32-bit int, still fit a 64-bit size_t. A count of 0 or less makes the product 0:
        // counts of 3, -1 and 2 give 3, 0, 0. Converting the -1 directly would have given a huge
        // tuple count. The grid itself keeps the -1 in n.
        for (int a = 0; a < 3; ++a) nodes *= n[a] > 0 ? std::size_t(n[a]) : 0;
        DataArray p("Points", static_cast<const double*>(nullptr), 0);
        if (!gridArray("Points", type, points, nodes, 3, p)) return nullptr;
        return new domain_grid_data{StructuredData{StructuredGrid{n, p, offsetOf(offset)}, {}, {}}};
    });
}

domain_grid_data* domain_unstructured_data_new(int points_type, const void* points,
                                               size_t point_count, int connectivity_type,
                                               const void* connectivity,
                                               size_t connectivity_count, int offsets_type,
                                               const void* offsets, size_t offset_count,
                                               const unsigned char* types, size_t cell_count) {
    return newGrid("domain_unstructured_data_new: an unknown value type",
                   [&]() -> domain_grid_data* {
        // Points, connectivity and offsets each have a type number of their own, so one call may
        // mix, say, float points with 64-bit indices. The placeholders are replaced below.
        DataArray p("Points", static_cast<const double*>(nullptr), 0), c = p, o = p;
        if (!gridArray("Points", points_type, points, point_count, 3, p) ||
            !gridArray("connectivity", connectivity_type, connectivity, connectivity_count, 1,
                       c) ||
            !gridArray("offsets", offsets_type, offsets, offset_count, 1, o))
            return nullptr;
        // Cell types are always bytes and so take no type number. None of the four arrays is
        // compared with the others here, so an index past the last point is stored as given.
        DataArray t("types", reinterpret_cast<const std::uint8_t*>(types), cell_count);
        return new domain_grid_data{UnstructuredData{UnstructuredGrid{p, c, o, t}, {}, {}}};
    });
}

// A cloud has neither cells nor an index offset, hence the shorter initialiser; its arrays start
// out empty.
domain_grid_data* domain_point_cloud_data_new(int type, const void* points, size_t point_count) {
    return newGrid("domain_point_cloud_data_new: an unknown value type", [&]() -> domain_grid_data* {
        DataArray p("Points", static_cast<const double*>(nullptr), 0);
        if (!gridArray("Points", type, points, point_count, 3, p)) return nullptr;
        return new domain_grid_data{PointCloudData{PointCloud{p}, {}}};
    });
}

// Frees whichever kind of grid the handle holds; null is allowed.
void domain_grid_data_free(domain_grid_data* data) { delete data; }

int domain_grid_data_add(domain_grid_data* data, int centring, const char* name, int type,
                         const void* values, size_t tuples, int components) {
    if (!data || !name) return detail::keepBadArgument("domain_grid_data_add: a null data or name");
    // Looked up before the value type, so cell data for a point cloud is reported as that even if
    // the type is unknown too.
    std::vector<DataArray>* arrays = arraysOf(data, centring);
    if (!arrays)
        return detail::keepBadArgument(
            "domain_grid_data_add: an unknown centring, or cell data for a point cloud");
    try {
        const bool known = ofType(type, [&](auto t) {
            arrays->push_back(typedArray<decltype(t)>(name, values, tuples, components));
        });
        if (!known) return detail::keepBadArgument("domain_grid_data_add: an unknown value type");
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
    return succeeded();
}

// Handles count and components as domain_image_data_add_separate does: a null table passes when
// count is not positive, and a negative count becomes 0.
int domain_grid_data_add_separate(domain_grid_data* data, int centring, const char* name,
                                  int type, const void* const* components, int count,
                                  size_t tuples) {
    if (!data || !name || (count > 0 && !components))
        return detail::keepBadArgument(
            "domain_grid_data_add_separate: a null data, name or components");
    std::vector<DataArray>* arrays = arraysOf(data, centring);
    if (!arrays)
        return detail::keepBadArgument(
            "domain_grid_data_add_separate: an unknown centring, or cell data for a point cloud");
    try {
        const bool known = ofType(type, [&](auto t) {
            arrays->push_back(typedSeparate<decltype(t)>(name, components, count < 0 ? 0 : count,
                                                         tuples));
        });
        if (!known)
            return detail::keepBadArgument("domain_grid_data_add_separate: an unknown value type");
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
    return succeeded();
}

int domain_write_file(const char* path, const domain_grid_data* data,
                      const domain_write_options* options) {
    if (!path || !data) return detail::keepBadArgument("domain_write_file: a null path or data");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path file = detail::pathOf(path);
        // The visit calls the writeFile overload for the kind held. The code is kept in a variable
        // because the next line visits the data a second time, for the sentence.
        const std::error_code e =
            std::visit([&](const auto& d) { return writeFile(file, d, o); }, data->data);
        return detail::keepWriteFailure(e, *data, o, file);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

// The sink's calls all fall within this call, so the buffer and the stream can live on its stack.
int domain_write_data(domain_sink sink, void* user, const domain_grid_data* data,
                      const domain_write_options* options) {
    if (!sink || !data) return detail::keepBadArgument("domain_write_data: a null sink or data");
    const WriteOptions o = detail::optionsOf(options);
    SinkBuffer buffer(sink, user);
    std::ostream out(&buffer);
    const std::error_code e =
        std::visit([&](const auto& d) { return writeData(out, d, o); }, data->data);
    return detail::keepWriteFailure(e, *data, o, "the sink");
}

int domain_time_series_write_grid(domain_time_series* series, double time,
                                  const domain_grid_data* data) {
    if (!series || !data)
        return detail::keepBadArgument("domain_time_series_write_grid: a null series or data");
    // Uses the same series object as domain_time_series_write, so both functions add to one list
    // of steps.
    const std::error_code e =
        std::visit([&](const auto& d) { return series->series.write(time, d); }, data->data);
    return detail::keepWriteFailure(e, *data, series->options, series->pvd);
}

// Points into this thread's record, so the text lasts until the thread's next call that records a
// result, even a successful one; copy it to keep it. It is never null, but empty after a success,
// and must not be freed.
const char* domain_last_error(void) { return lastFailure().sentence.c_str(); }

int domain_last_error_code(void) { return lastFailure().code; }

}  // extern "C"
