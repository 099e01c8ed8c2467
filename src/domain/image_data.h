#ifndef DOMAIN_IMAGE_DATA_H
#define DOMAIN_IMAGE_DATA_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <domain/encoding_type.h>
#include <domain/error.h>
#include <domain/export.h>
#include <domain/vec3.h>

namespace domain {

// The program's model, of <domain/field.h> and <domain/world.h>, which a
// DataArray and imageDataOf view.
template <typename T>
class Field;
class World;

namespace detail {
class CollectionText;
}

// A block of a grid of nodes. The origin must be finite, and the spacing
// finite and positive along every axis of more than one node (along an axis
// of one node it is written as given).
struct ImageGrid {
    Vec3i counts;              // nodes along each axis
    Vec3d origin;              // position of the whole grid's node (0, 0, 0)
    Vec3d spacing;
    Vec3i offset{0, 0, 0};     // index of this block's node (0, 0, 0) in the whole grid
};

// The value types an array can hold, each written as VTK's type of that
// name: Float64, Float32, Int32, Int64, UInt8, Int8, Int16, UInt16, UInt32,
// UInt64.
enum class DataType { float64, float32, int32, int64, uint8, int8, int16, uint16, uint32, uint64 };

// The part of a larger array that an array writes, as for the interior of a
// simulation's array with halo (ghost) layers: the array holds `allocated`
// nodes (or cells) along each axis, x fastest, and the `count` from index
// `first` on are written, tuple after tuple, x fastest. A point array's
// count is the grid's node counts, a cell array's its cell counts, a
// structured grid's points its node counts; field data takes none.
struct ArrayWindow {
    Vec3i allocated;
    Vec3i first;
    Vec3i count;
};

namespace detail {

// The standard integer types besides the fixed-width ones (char, long long,
// and on some platforms long or long long): DataArray maps each to the VTK
// type of its size and signedness.
template <typename T>
constexpr bool isOtherInteger =
    (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
     std::is_same_v<T, unsigned char> || std::is_same_v<T, short> ||
     std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
     std::is_same_v<T, unsigned> || std::is_same_v<T, long> ||
     std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> ||
     std::is_same_v<T, unsigned long long>) &&
    !std::is_same_v<T, std::int8_t> && !std::is_same_v<T, std::int16_t> &&
    !std::is_same_v<T, std::int32_t> && !std::is_same_v<T, std::int64_t> &&
    !std::is_same_v<T, std::uint8_t> && !std::is_same_v<T, std::uint16_t> &&
    !std::is_same_v<T, std::uint32_t> && !std::is_same_v<T, std::uint64_t>;

// The value types a DataArray's pointer forms take.
template <typename T>
constexpr bool isArrayValue =
    std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, std::int8_t> ||
    std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint8_t> ||
    std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || isOtherInteger<T>;

// The element type of a contiguous range (data() and size()), or void.
template <typename R, typename = void>
struct RangeValue {
    using type = void;
};
template <typename R>
struct RangeValue<R, std::void_t<decltype(std::declval<const R&>().data()),
                                 decltype(std::declval<const R&>().size())>> {
    using Data = decltype(std::declval<const R&>().data());
    using type = std::conditional_t<std::is_pointer_v<Data>,
                                    std::remove_cv_t<std::remove_pointer_t<Data>>, void>;
};

// Whether DataArray views R as a contiguous range of its values.
template <typename R>
constexpr bool isValueRange = isArrayValue<typename RangeValue<R>::type>;

}  // namespace detail

// A named view of the caller's values, `tuples` tuples of `components`
// values each: the values must outlive the write. Nothing is checked here;
// the writers refuse what does not fit the grid.
class DOMAIN_API DataArray {
public:
    // The values tuple after tuple, `components` values each.
    DataArray(std::string name, const double* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const float* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::int8_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::int16_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::int32_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::int64_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::uint8_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::uint16_t* values, std::size_t tuples,
              int components = 1);
    DataArray(std::string name, const std::uint32_t* values, std::size_t tuples,
              int components = 1);
    DataArray(std::string name, const std::uint64_t* values, std::size_t tuples,
              int components = 1);
    // Any other standard integer type (char by its signedness, long long,
    // long where it is not std::int64_t), written as the VTK type of its
    // size: long long as Int64, unsigned long as UInt32 where it has 32 bits.
    template <typename T, std::enable_if_t<detail::isOtherInteger<T>, int> = 0>
    DataArray(std::string name, const T* values, std::size_t tuples, int components = 1)
        : DataArray(std::move(name), integerType<T>(), values, tuples, components) {}

    // A contiguous range of the values (a std::vector, std::array,
    // std::span...), `components` values a tuple: values.size() / components
    // tuples. A size that is not a multiple of the components is refused by
    // every writer (WriteError::components). The range must outlive the write.
    template <typename Range, std::enable_if_t<detail::isValueRange<Range>, int> = 0>
    DataArray(std::string name, const Range& values, int components = 1)
        : DataArray(std::move(name), values.data(),
                    components > 0 ? values.size() / std::size_t(components) : 0, components) {
        if (components > 0) spare = values.size() % std::size_t(components);
    }
    // A view of a temporary range would dangle before the write.
    template <typename Range, std::enable_if_t<detail::isValueRange<Range>, int> = 0>
    DataArray(std::string name, const Range&& values, int components = 1) = delete;

    // The window's tuples of an array allocated with halos, `components`
    // values a tuple at `values` (the allocation's first node), read in
    // place, nothing copied.
    template <typename T, std::enable_if_t<detail::isArrayValue<T>, int> = 0>
    DataArray(std::string name, const T* values, const ArrayWindow& window, int components = 1)
        : DataArray(std::move(name), typeOf<T>(), values, 0, components) {
        setWindow(window);
    }
    // The same over a range, which the allocation must not pass (refused by
    // the writers, WriteError::window).
    template <typename Range, std::enable_if_t<detail::isValueRange<Range>, int> = 0>
    DataArray(std::string name, const Range& values, const ArrayWindow& window, int components = 1)
        : DataArray(std::move(name), values.data(), window, components) {
        held = values.size();
    }
    template <typename Range, std::enable_if_t<detail::isValueRange<Range>, int> = 0>
    DataArray(std::string name, const Range&& values, const ArrayWindow& window,
              int components = 1) = delete;
    // Separate components, each allocated with the same halos.
    template <typename T, std::enable_if_t<detail::isArrayValue<T>, int> = 0>
    DataArray(std::string name, std::vector<const T*> components, const ArrayWindow& window)
        : DataArray(std::move(name), typeOf<T>(),
                    std::vector<const void*>(components.begin(), components.end()), 0) {
        setWindow(window);
    }
    // `DataArray("E", {ex, ey, ez}, window)`.
    template <typename T, std::enable_if_t<detail::isArrayValue<T>, int> = 0>
    DataArray(std::string name, std::initializer_list<const T*> components,
              const ArrayWindow& window)
        : DataArray(std::move(name), std::vector<const T*>(components), window) {}

    // One array of as many components as pointers, each pointing to
    // `tuples` values of its component: `DataArray("E", {ex, ey, ez}, n)`
    // writes the tuples (ex[i], ey[i], ez[i]), interleaved as they are
    // written, not copied first.
    DataArray(std::string name, std::vector<const double*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const float*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::int8_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::int16_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::int32_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::int64_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::uint8_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::uint16_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::uint32_t*> components, std::size_t tuples);
    DataArray(std::string name, std::vector<const std::uint64_t*> components, std::size_t tuples);
    template <typename T, std::enable_if_t<detail::isOtherInteger<T>, int> = 0>
    DataArray(std::string name, std::vector<const T*> components, std::size_t tuples)
        : DataArray(std::move(name), integerType<T>(),
                    std::vector<const void*>(components.begin(), components.end()), tuples) {}

    // One value per node of the field, in its flat order.
    DataArray(std::string name, const Field<double>& f);
    // Three components per node of the field.
    DataArray(std::string name, const Field<Vec3d>& f);
    // A view of a temporary field would dangle before the write.
    DataArray(std::string name, Field<double>&& f) = delete;
    DataArray(std::string name, Field<Vec3d>&& f) = delete;

    const std::string& name() const { return arrayName; }
    DataType type() const { return valueType; }
    // The first value's bytes, every value following in the machine's byte
    // order; null for an array of separate components.
    const void* values() const { return first; }
    // Each component's first value, for an array of separate components;
    // empty otherwise.
    const std::vector<const void*>& separateComponents() const { return separate; }
    std::size_t tuples() const { return tupleCount; }
    int components() const { return componentCount; }
    // The values after the last whole tuple of a range whose size is not a
    // multiple of the components (refused by the writers); 0 otherwise.
    std::size_t spareValues() const { return spare; }
    // The window of an array allocated with halos; null for a packed array.
    const ArrayWindow* window() const { return windowed ? &arrayWindow : nullptr; }
    // The values a range given with a window holds; SIZE_MAX where not known.
    std::size_t heldValues() const { return held; }

private:
    // The DataType of a value type.
    template <typename T>
    static constexpr DataType typeOf() {
        if constexpr (std::is_same_v<T, double>) return DataType::float64;
        else if constexpr (std::is_same_v<T, float>) return DataType::float32;
        else return integerType<T>();
    }

    // Takes the window; its count's product is the tuples (0 where a count
    // is negative or the product passes size_t: the checks refuse those).
    void setWindow(const ArrayWindow& w) {
        arrayWindow = w;
        windowed = true;
        std::size_t n = 1;
        for (int d = 0; d < 3; ++d) {
            if (w.count[d] < 0) n = 0;
            else if (w.count[d] > 0 && n > SIZE_MAX / std::size_t(w.count[d])) n = 0;
            else n *= std::size_t(w.count[d]);
        }
        tupleCount = n;
    }

    // The DataType of an integer type: the VTK type of its size and signedness.
    template <typename T>
    static constexpr DataType integerType() {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "DataArray takes integers of 8, 16, 32 or 64 bits");
        if (sizeof(T) == 1) return std::is_signed_v<T> ? DataType::int8 : DataType::uint8;
        if (sizeof(T) == 2) return std::is_signed_v<T> ? DataType::int16 : DataType::uint16;
        if (sizeof(T) == 4) return std::is_signed_v<T> ? DataType::int32 : DataType::uint32;
        return std::is_signed_v<T> ? DataType::int64 : DataType::uint64;
    }

    DataArray(std::string name, DataType type, const void* values, std::size_t tuples,
              int components);
    DataArray(std::string name, DataType type, std::vector<const void*> components,
              std::size_t tuples);

    std::string arrayName;
    DataType valueType;
    const void* first;
    std::vector<const void*> separate;
    std::size_t tupleCount;
    int componentCount;
    std::size_t spare = 0;
    ArrayWindow arrayWindow{};
    bool windowed = false;
    std::size_t held = SIZE_MAX;
};

// A grid and its arrays: point data one tuple per node, cell data one tuple
// per cell (counts - 1 cells along each axis with more than one node, one
// along an axis of one node, none along an axis of none), field data of any
// tuple count, the data set's own (VTK's FieldData: a cycle number, a time).
// Each is written in the order given.
struct ImageData {
    ImageGrid grid;
    std::vector<DataArray> pointData;
    std::vector<DataArray> cellData;
    std::vector<DataArray> fieldData{};
};

struct WriteOptions {
    Encoding encoding = Encoding::raw;
    // Threads that format (ascii, base64) and compress (zlib, lz4, lzma); 0 means
    // std::thread::hardware_concurrency(). The bytes are the same whatever
    // the count; besides the arrays, at most two chunks per thread (each
    // well under 1 MiB) are held at once. One starts no thread.
    int threads = 1;
    // Before the rename that puts a file in place, the file (and every piece
    // an index names) is flushed to stable storage, and after it the folder
    // that holds it, so that a machine that crashes after the call shows the
    // new file whole: writeImageFile, each step file and the .pvd of a
    // TimeSeries. Off, a crash soon after may leave the previous file, or on
    // some file systems an empty one, at the name.
    bool durable = false;
    // How hard zlib, lz4 and lzma compress, as VTK's writers take it: 1 the
    // fastest to 9 the smallest; 0 each one's default (zlib 6, lz4 and lzma
    // 5, VTK's own). The other encodings take any of these and ignore it.
    int compressionLevel = 0;
};

// The World's grid and its arrays NodeVol, phi, rho and ef as point data, in
// the order and with the names of the program's file; views of the World's
// fields, which must outlive the write.
DOMAIN_API ImageData imageDataOf(const World& world);

// Writes data as VTK XML image data, the field data first (in <FieldData>,
// before the piece), then the point and the cell data. Every encoding is
// exact: binary values bit for bit, and ascii values, origin and spacing
// each in the shortest text that reads back as the same value
// (std::to_chars), infinities as "inf" and "-inf" (VTK 9.2's ascii reader
// takes "-inf" for +inf; the binary encodings keep the sign through it).
// Refused with a WriteError (each equal to std::errc::invalid_argument) and
// not one byte written: a negative count (negativeCount), an extent past
// the range of int (extentPastInt), more nodes than VTK's signed 64-bit ids
// count, 2^63 - 1 (tooLarge), an origin that is not finite (origin),
// a spacing that is not finite and positive along an axis of more than one
// node (spacing), a point or cell array whose tuple count is not its
// centring's (tupleCount), fewer than one component (components), null
// values for an array with tuples (nullValues), an empty name or one that
// XML cannot hold: not UTF-8, a control character other than tab, line
// feed and carriage return (C1 controls U+0080 to U+009F included), U+FFFE
// or U+FFFF (name), two arrays of one centring with one name
// (duplicateName), an encoding that is none of the six (encoding), a
// negative thread count (threads), a compression level other than 0 to 9
// (compressionLevel); WriteError::zlibNotBuilt, lz4NotBuilt and
// lzmaNotBuilt, equal to std::errc::not_supported: that encoding in a build
// without its compressor. refusalOf(data,
// options) gives the same code with a sentence naming the array. A stream that fails,
// before or while the file is written, gives std::errc::io_error, and
// memory that runs out std::errc::not_enough_memory. Names are written with
// XML's escapes and read back as given. Nothing is thrown except what the
// caller's stream throws (with exceptions() set). A file stream is opened in
// binary mode, so that Windows does not write each byte 10 as 13 10.
DOMAIN_API std::error_code writeImageData(std::ostream& out, const ImageData& data,
                               const WriteOptions& options = {});

// writeImageData, and with a failure the sentence that says why put in
// *why (emptied on success): the rule, the array by name and centring and
// the value refused, such as "point array `vel`: 34 tuples, the grid has 35
// nodes", or the stream's failure. Made only when something fails.
DOMAIN_API std::error_code writeImageData(std::ostream& out, const ImageData& data,
                                          const WriteOptions& options, std::string* why);

// Writes data into `file`, replaced whole: the new file is written beside it
// and renamed over it once complete and closed. On any failure the previous
// file stays as it was, no new file is left, and the reason is returned
// (writeImageData's, or the system's for the file: a missing folder, a
// folder at the file's name). No folder is made; nothing is printed.
DOMAIN_API std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options = {});

// writeImageFile with a failure's sentence in *why (emptied on success): a
// refusal's as writeImageData's, a file's naming its path, what was being
// done and the system's reason, such as "the folder `out` of `out/x.vti`
// does not exist":
//     std::string why;
//     if (writeImageFile(path, data, {}, &why)) std::cerr << why << "\n";
DOMAIN_API std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                                          const WriteOptions& options, std::string* why);

// A refusal said in full: the code the writers return and a sentence that
// names the array and the rule, such as "point array `vel`: 34 tuples, the
// grid has 35 nodes"; no code and an empty message where nothing is refused.
struct Refusal {
    std::error_code code;
    std::string message;
};

// Why writeImageData and writeImageFile would refuse data with these
// options (the check they make), for a caller that has been refused and
// wants the reason in words:
//     if (std::error_code e = writeImageFile(path, data))
//         std::cerr << refusalOf(data).message << "\n";
// Memory that runs out while it is said throws std::bad_alloc.
DOMAIN_API Refusal refusalOf(const ImageData& data, const WriteOptions& options = {});

// A series of image-data files and the ParaView collection (.pvd) that
// lists them with their times. Step n is written as <stem>_<n>.vti beside
// the .pvd (n from 0, zero-padded to 6 digits), then the .pvd is replaced
// whole, so that a reader of the series sees only whole steps. Opened on an
// existing .pvd of VTK's collection format (a TimeSeries' or another
// tool's), the series keeps its steps and continues after them. A write at a time not later than the last step's is
// a restart: the steps at or after that time leave the .pvd and their files
// are removed before the new step is written, where the series numbered
// them itself (<stem>_<n>.vti beside the .pvd); a file that another tool
// listed stays. Each step's file holds its
// time as the field data array TimeValue (one Float64), which VTK's readers
// and ParaView take as the time of a file opened alone. Its first write also removes
// what a killed run of the series left: step files <stem>_<n>.vti numbered
// after the last listed step (the .pvd does not list them), and the
// temporary files of dead runs under the .pvd's and the steps' names; the
// folder is looked through once for these, not at every step, so a step
// costs the same however many came before (the .pvd's text aside, which
// grows with its steps). With options.durable each step's file and the .pvd
// are flushed before their renames and the folder after each (see
// WriteOptions). One writer per .pvd: a series notices a .pvd that another
// writer replaced (or that was changed, made or removed) since this series
// last read or wrote it, and then refuses every write. It cannot be copied.
struct RectilinearData;
struct StructuredData;
struct UnstructuredData;
struct PointCloudData;

class DOMAIN_API TimeSeries {
public:
    explicit TimeSeries(std::filesystem::path pvd, WriteOptions options = {});
    ~TimeSeries();

    TimeSeries(const TimeSeries&) = delete;
    TimeSeries& operator=(const TimeSeries&) = delete;

    // Writes one step, data's field data followed by TimeValue. Besides
    // writeImageFile's reasons: a time that is not finite gives
    // WriteError::time, field data of data's own named TimeValue
    // WriteError::duplicateName (both equal to std::errc::invalid_argument),
    // and a .pvd at the series'
    // name that it could not read (a folder, a FIFO, a device, each refused
    // without being opened), or that it cannot continue
    // (WriteError::collection, equal to std::errc::invalid_argument: not
    // VTK's collection format, or listing parts, groups, times that do not
    // increase, a file twice, or one outside its folder or not a .vti),
    // gives that reason on every write, with nothing touched. A .pvd changed
    // under the series gives std::errc::device_or_resource_busy, on this
    // write and every later one, before any file is touched (a step file
    // written just before another writer's change is left unlisted). A step
    // whose number would pass the largest one (a .pvd listing step
    // 18446744073709551614) gives std::errc::value_too_large, with nothing
    // touched. Memory that runs out gives std::errc::not_enough_memory, with
    // the series as it was or with its restart's steps dropped. Durable,
    // a .pvd in place whose folder could not be flushed lists the step, and
    // the flush's reason is returned.
    std::error_code write(double time, const ImageData& data);
    // write, with a failure's sentence in *why (emptied on success), as
    // writeImageFile's, or naming the .pvd or the time refused.
    std::error_code write(double time, const ImageData& data, std::string* why);

    // Writes one step of another kind of grid (<domain/grids.h>) as write
    // does, its file <stem>_<n>.vtr, .vts, .vtu or .vtp. A series holds one
    // kind: a step of another kind than the steps it lists is refused with
    // WriteError::gridKind (equal to std::errc::invalid_argument), nothing
    // touched; on a .pvd opened with steps of another kind, its first step
    // finds a collection it cannot continue (WriteError::collection).
    std::error_code write(double time, const RectilinearData& data);
    std::error_code write(double time, const StructuredData& data);
    std::error_code write(double time, const UnstructuredData& data);
    std::error_code write(double time, const PointCloudData& data);

    // One listed step: its time and its file's name beside the .pvd.
    struct Step {
        double time;
        std::string file;
    };
    const std::vector<Step>& steps() const { return listed; }

private:
    template <typename Data>
    std::error_code writeKind(double time, const Data& data, std::string* why);
    template <typename Data>
    std::error_code writeStep(double time, const Data& data, std::string* why);

    std::filesystem::path pvd;
    WriteOptions options;
    std::vector<Step> listed;
    // The number of the next step's file.
    std::uint64_t next = 0;
    // Why the existing .pvd cannot be continued; every write returns it.
    std::error_code opened;
    // The .pvd as this series last read or wrote it.
    std::unique_ptr<detail::CollectionText> seen;
    // Whether the folder has been looked through for the series' leftovers.
    bool swept = false;
    // The extension of the step files, the kind's: .vti until a step of
    // another kind is written on a series without steps.
    std::string extension = ".vti";
};

}  // namespace domain

#endif
