#ifndef DOMAIN_IMAGE_DATA_H
#define DOMAIN_IMAGE_DATA_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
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

private:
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
    // Threads that format (ascii, base64) and compress (zlib); 0 means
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
// the range of int (extentPastInt), an origin that is not finite (origin),
// a spacing that is not finite and positive along an axis of more than one
// node (spacing), a point or cell array whose tuple count is not its
// centring's (tupleCount), fewer than one component (components), null
// values for an array with tuples (nullValues), an empty name or one that
// XML cannot hold: not UTF-8, a control character other than tab, line
// feed and carriage return (C1 controls U+0080 to U+009F included), U+FFFE
// or U+FFFF (name), two arrays of one centring with one name
// (duplicateName), an encoding that is none of the four (encoding), a
// negative thread count (threads); WriteError::zlibNotBuilt, equal to
// std::errc::not_supported: zlib in a build without it. refusalOf(data,
// options) gives the same code with a sentence naming the array. A stream that fails,
// before or while the file is written, gives std::errc::io_error, and
// memory that runs out std::errc::not_enough_memory. Names are written with
// XML's escapes and read back as given. Nothing is thrown except what the
// caller's stream throws (with exceptions() set). A file stream is opened in
// binary mode, so that Windows does not write each byte 10 as 13 10.
DOMAIN_API std::error_code writeImageData(std::ostream& out, const ImageData& data,
                               const WriteOptions& options = {});

// Writes data into `file`, replaced whole: the new file is written beside it
// and renamed over it once complete and closed. On any failure the previous
// file stays as it was, no new file is left, and the reason is returned
// (writeImageData's, or the system's for the file: a missing folder, a
// folder at the file's name). No folder is made; nothing is printed.
DOMAIN_API std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options = {});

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
// are removed before the new step is written. Each step's file holds its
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
    std::error_code writeKind(double time, const Data& data);
    template <typename Data>
    std::error_code writeStep(double time, const Data& data);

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
