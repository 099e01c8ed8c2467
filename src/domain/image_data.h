#ifndef DOMAIN_IMAGE_DATA_H
#define DOMAIN_IMAGE_DATA_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/encoding.h>
#include <domain/export.h>
#include <domain/field.h>
#include <domain/vec3.h>
#include <domain/world.h>

namespace domain {

// A block of a grid of nodes.
struct ImageGrid {
    Vec3i counts;              // nodes along each axis
    Vec3d origin;              // position of the whole grid's node (0, 0, 0)
    Vec3d spacing;
    Vec3i offset{0, 0, 0};     // index of this block's node (0, 0, 0) in the whole grid
};

// The value types an array can hold, each written as VTK's type of that name.
enum class DataType { float64, float32, int32, int64, uint8 };

// A named view of the caller's values, `tuples` tuples of `components`
// values each, tuple after tuple: the values must outlive the write. Nothing
// is checked here; the writers refuse what does not fit the grid.
class DOMAIN_API DataArray {
public:
    DataArray(std::string name, const double* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const float* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::int32_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::int64_t* values, std::size_t tuples, int components = 1);
    DataArray(std::string name, const std::uint8_t* values, std::size_t tuples, int components = 1);
    // One value per node of the field, in its flat order.
    DataArray(std::string name, const Field<double>& f);
    // Three components per node of the field.
    DataArray(std::string name, const Field<Vec3d>& f);

    const std::string& name() const { return arrayName; }
    DataType type() const { return valueType; }
    // The first value's bytes; every value follows in the machine's byte order.
    const void* values() const { return first; }
    std::size_t tuples() const { return tupleCount; }
    int components() const { return componentCount; }

private:
    DataArray(std::string name, DataType type, const void* values, std::size_t tuples,
              int components);

    std::string arrayName;
    DataType valueType;
    const void* first;
    std::size_t tupleCount;
    int componentCount;
};

// A grid and its arrays: point data one tuple per node, cell data one tuple
// per cell (counts - 1 cells along each axis with more than one node, one
// along an axis of one node, none along an axis of none). Each is written in
// the order given.
struct ImageData {
    ImageGrid grid;
    std::vector<DataArray> pointData;
    std::vector<DataArray> cellData;
};

struct WriteOptions {
    Encoding encoding = Encoding::raw;
    // Threads that format (ascii, base64) and compress (zlib); 0 means
    // std::thread::hardware_concurrency(). The bytes are the same whatever
    // the count; besides the arrays, at most two chunks per thread (each
    // well under 1 MiB) are held at once. One starts no thread.
    int threads = 1;
};

// The World's grid and its arrays NodeVol, phi, rho and ef as point data, in
// the order and with the names of the program's file; views of the World's
// fields, which must outlive the write.
DOMAIN_API ImageData imageDataOf(const World& world);

// Writes data as VTK XML image data. Every encoding is exact: binary values
// bit for bit, and ascii values, origin and spacing each in the shortest
// text that reads back as the same value (std::to_chars). Refused, with
// std::errc::invalid_argument and not one byte written: a negative count, an
// extent past the range of int, an array whose tuple count is not its
// centring's, fewer than one component, null values for a non-empty array,
// an empty name, a name that XML cannot hold (not UTF-8, or a control
// character other than tab, line feed and carriage return), two arrays of
// one centring with one name, an encoding that is none of the four, a
// negative thread count.
// std::errc::not_supported: zlib in a build without it. A stream that fails,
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

// A series of image-data files and the ParaView collection (.pvd) that
// lists them with their times. Step n is written as <stem>_<n>.vti beside
// the .pvd (n from 0, zero-padded to 6 digits), then the .pvd is replaced
// whole, so that a reader of the series sees only whole steps. Opened on an
// existing .pvd written by a TimeSeries, the series keeps its steps and
// continues after them. A write at a time not later than the last step's is
// a restart: the steps at or after that time leave the .pvd and their files
// are removed before the new step is written. It cannot be copied: two
// writers of one series would each drop the other's steps.
class DOMAIN_API TimeSeries {
public:
    explicit TimeSeries(std::filesystem::path pvd, WriteOptions options = {});

    TimeSeries(const TimeSeries&) = delete;
    TimeSeries& operator=(const TimeSeries&) = delete;

    // Writes one step. Besides writeImageFile's reasons: a time that is not
    // finite gives std::errc::invalid_argument, and a .pvd at the series'
    // name that it could not read, or that lists what it would not have
    // written, gives that reason on every write, with nothing touched.
    // Memory that runs out gives std::errc::not_enough_memory, with the
    // series as it was or with its restart's steps dropped.
    std::error_code write(double time, const ImageData& data);

    // One listed step: its time and its file's name beside the .pvd.
    struct Step {
        double time;
        std::string file;
    };
    const std::vector<Step>& steps() const { return listed; }

private:
    std::error_code writeStep(double time, const ImageData& data);

    std::filesystem::path pvd;
    WriteOptions options;
    std::vector<Step> listed;
    // The number of the next step's file.
    std::uint64_t next = 0;
    // Why the existing .pvd cannot be continued; every write returns it.
    std::error_code opened;
};

}  // namespace domain

#endif
