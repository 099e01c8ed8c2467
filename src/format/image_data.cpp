/*
 * Describes a caller's arrays by pointer and writes them, with their grid, as image data on a
 * stream or as a file replaced whole. Each write goes through withLayout, which lends the arrays
 * to the layout code as views for the length of one call, so the values must stay alive and
 * unchanged until the write returns. Writing a file checks the options, then the data, then works
 * out the least size, and after that replaceWithWritten runs the stream writer inside the
 * replacement. Refusals and stream failures come back as error codes, with a sentence for a caller
 * who passes `why`.
 */
#include <domain/image_data.h>

#include <domain/field.h>
#include <domain/world.h>

#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "format/check_layout.h"
#include "format/image_data_detail.h"
#include "format/layout.h"
#include "format/layout_writer.h"
#include "format/world_arrays.h"
#include "format/zlib_blocks.h"
#include "text/ordered_chunks.h"

namespace domain {

using namespace detail;

namespace {

// Calls use(layout) with the data's arrays as the writers see them; memory
// that runs out for their lists is reported, not thrown.
template <typename Use>
std::error_code withLayout(const ImageData& data, Use use) {
    // The layout points into these local lists, so `use` must not keep it, or any ArrayRef of it,
    // after it returns.
    std::vector<ArrayRef> point, cell;
    try {
        point.reserve(data.pointData.size());
        cell.reserve(data.cellData.size());
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    std::vector<ArrayRef> field;
    try {
        field.reserve(data.fieldData.size());
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    // The room reserved above is exactly what these loops fill, so no push_back allocates and none
    // can throw outside the try blocks.
    for (const DataArray& a : data.pointData) point.push_back(refOf(a));
    for (const DataArray& a : data.cellData) cell.push_back(refOf(a));
    for (const DataArray& a : data.fieldData) field.push_back(refOf(a));
    // The call stands outside the try blocks: a bad_alloc thrown by `use` itself passes on to the
    // caller and is not turned into a code here.
    return use(ImageLayout{data.grid, ArrayList{point.data(), point.size()},
                           ArrayList{cell.data(), cell.size()},
                           ArrayList{field.data(), field.size()}});
}

}  // namespace

// Keeps the pointer and copies no values; nothing is checked here, so a wrong count or a null
// pointer is not reported at construction.
DataArray::DataArray(std::string name, DataType type, const void* values, std::size_t tuples,
                     int components)
    : arrayName(std::move(name)),
      valueType(type),
      first(values),
      tupleCount(tuples),
      componentCount(components) {}

// componentCount is taken from `separate`, as `components` has been moved from by then. Members
// are initialized in the order the class declares them, so `separate` must stay declared before
// componentCount.
DataArray::DataArray(std::string name, DataType type, std::vector<const void*> components,
                     std::size_t tuples)
    : arrayName(std::move(name)),
      valueType(type),
      first(nullptr),
      separate(std::move(components)),
      tupleCount(tuples),
      // More components than int counts is refused as none.
      componentCount(separate.size() <= std::size_t(INT_MAX) ? int(separate.size()) : 0) {}

namespace {

// A vector of const T* does not convert to a vector of const void*, so a new one is built; the
// pointers are copied, the values stay where they are.
template <typename T>
std::vector<const void*> untyped(const std::vector<const T*>& components) {
    return std::vector<const void*>(components.begin(), components.end());
}

}  // namespace

// The typed constructors pair each pointer type with its DataType, so that the tag the writers go
// by matches the values. A new value type needs a pair here, interleaved and separate, and its
// cases in sizeOf and typeName.
DataArray::DataArray(std::string name, const double* values, std::size_t tuples, int components)
    : DataArray(std::move(name), DataType::float64, values, tuples, components) {}
DataArray::DataArray(std::string name, const float* values, std::size_t tuples, int components)
    : DataArray(std::move(name), DataType::float32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int8_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int8, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int16_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int16, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int32_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int64_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int64, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint8_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint8, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint16_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint16, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint32_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint64_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint64, values, tuples, components) {}
// With separate components, `tuples` is the length of each component's own array: three pointers
// and 10 tuples make 3 components and 30 values in all.
DataArray::DataArray(std::string name, std::vector<const double*> components, std::size_t tuples)
    : DataArray(std::move(name), DataType::float64, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const float*> components, std::size_t tuples)
    : DataArray(std::move(name), DataType::float32, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int8_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int8, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int16_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int16, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int32_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int32, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::int64_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::int64, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint8_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint8, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint16_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint16, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint32_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint32, untyped(components), tuples) {}
DataArray::DataArray(std::string name, std::vector<const std::uint64_t*> components,
                     std::size_t tuples)
    : DataArray(std::move(name), DataType::uint64, untyped(components), tuples) {}
DataArray::DataArray(std::string name, const Field<double>& f)
    : DataArray(std::move(name), f.begin(), f.size(), 1) {}
// Reads the vectors as one run of doubles, which holds only while Vec3d is exactly three doubles
// without padding: a field of 10 vectors becomes 10 tuples of 3 components, 30 doubles.
DataArray::DataArray(std::string name, const Field<Vec3d>& f)
    : DataArray(std::move(name), reinterpret_cast<const double*>(f.begin()), f.size(), 3) {}

// The result views the memory that worldArrays points at and copies no values, so that memory must
// outlive it.
ImageData imageDataOf(const World& world) {
    ImageData data{ImageGrid{world.nodes, world.origin(), world.spacing()}, {}, {}};
    for (const ArrayRef& a : worldArrays(world)) {
        // The array's type is not looked at: this needs worldArrays to give Float64 values lying
        // interleaved at `bytes`. An array of another type, or of separate components, would need
        // a branch of its own.
        const auto* values = reinterpret_cast<const double*>(a.bytes);
        data.pointData.emplace_back(std::string(a.name), values, std::size_t(a.tuples),
                                    a.components);
    }
    return data;
}

// The copy duplicates the descriptions of the arrays, not their values. The new array holds the
// address of `time`, so a temporary passed here would be gone before the result is written; pass a
// variable that lives until then.
ImageData detail::withTimeValue(const ImageData& data, const double& time) {
    ImageData timed = data;
    timed.fieldData.emplace_back("TimeValue", &time, 1);
    return timed;
}

std::error_code writeImageData(std::ostream& out, const ImageData& data,
                               const WriteOptions& options) {
    // Bad options are returned before the stream is touched.
    if (const std::error_code e = checkOptions(options)) return e;
    return withLayout(data, [&](const ImageLayout& layout) {
        return writeLayout(out, layout, options.encoding, zlibBlockBytes,
                           threadsFor(options.threads), options.compressionLevel);
    });
}

// The thread count is checked first, so where both options are bad the code and the sentence are
// the thread count's.
std::error_code detail::checkOptions(const WriteOptions& options, std::string* why) {
    if (const std::error_code e = checkThreads(options.threads, why)) return e;
    return checkCompressionLevel(options.compressionLevel, why);
}

namespace {

// The sentence of a failure that the checks did not say: the stream's or
// the memory's.
std::string streamFailure(std::error_code e) {
    if (e == std::errc::not_enough_memory) return "memory ran out while the data was written";
    if (e == std::errc::io_error) return "the stream failed while the data was written";
    return e.message();
}

}  // namespace

// Writes first and looks for the sentence afterwards, so a write that succeeds does not pay for a
// second round of checks. After a failure the checks run again in their usual order, and the first
// that refuses fills `why`; where both pass, the stream or the memory failed.
std::error_code writeImageData(std::ostream& out, const ImageData& data,
                               const WriteOptions& options, std::string* why) {
    const std::error_code e = writeImageData(out, data, options);
    if (why) {
        // Cleared even on success, so that a sentence from an earlier call does not remain.
        why->clear();
        // The checks say what they refused; the sentence is made only then.
        if (e && !checkOptions(options, why) &&
            !checkImageData(data, options.encoding, why))
            *why = streamFailure(e);
    }
    return e;
}

std::error_code detail::checkImageData(const ImageData& data, Encoding encoding, std::string* why,
                                       bool block) {
    return withLayout(data, [&](const ImageLayout& layout) {
        return checkLayout(layout, encoding, why, block);
    });
}

// The data is checked only once the options have passed, so `message` belongs to the first
// refusal.
Refusal refusalOf(const ImageData& data, const WriteOptions& options) {
    Refusal r;
    r.code = checkOptions(options, &r.message);
    if (!r.code) r.code = checkImageData(data, options.encoding, &r.message);
    // Running out of memory says nothing about whether the data can be written, so it is thrown
    // and not returned as a refusal.
    if (r.code == std::errc::not_enough_memory) throw std::bad_alloc();
    return r;
}

std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options) {
    return writeImageFile(file, data, options, detail::Leftovers::removed);
}

std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options, std::string* why) {
    return writeImageFile(file, data, options, detail::Leftovers::removed, why);
}

std::error_code detail::writeImageFile(const std::filesystem::path& file, const ImageData& data,
                                       const WriteOptions& options, detail::Leftovers leftovers,
                                       std::string* why) {
    if (why) why->clear();
    // What the data itself rules out is refused before any file is made.
    if (const std::error_code e = checkOptions(options, why)) return e;
    // This has to stay ahead of replaceWithWritten, which expects the data's checks to be done.
    if (const std::error_code e = checkImageData(data, options.encoding, why)) return e;
    // The new file's blocks, for the bytes it surely gets, found at once.
    std::uint64_t reserve = 0;
    // The lambda itself cannot fail, so an error here means that withLayout found no memory for
    // its lists.
    if (const std::error_code e = withLayout(data, [&](const ImageLayout& layout) {
            reserve = leastBytesOf(layout, options.encoding);
            return std::error_code();
        }))
        return e;
    // The stream writer is called without `why`, as replaceWithWritten makes the sentence, naming
    // the file and the step.
    return replaceWithWritten(
        file, options, leftovers,
        [&](std::ostream& out) { return writeImageData(out, data, options); }, why, reserve);
}

// Keeps two results apart: `written`, what the callback returned, and `replaced`, what the
// replacement reports. `why` is left alone on success, so callers clear it beforehand.
std::error_code detail::replaceWithWritten(
    const std::filesystem::path& file, const WriteOptions& options, detail::Leftovers leftovers,
    const std::function<std::error_code(std::ostream&)>& write, std::string* why,
    std::uint64_t reserve) {
    std::error_code written;
    detail::ReplaceError replaced;
    // Only bad_alloc becomes a code; other exceptions go on to the caller.
    try {
        replaced = detail::replaceFile(file, [&](std::ostream& out) {
            written = write(out);
            // A failure that the stream does not show must still keep the
            // file from being committed.
            if (written) out.setstate(std::ios::badbit);
        }, std::ios::binary, detail::ReplaceOptions{options.durable, leftovers, nullptr, reserve});
    } catch (const std::bad_alloc&) {
        // The new file has gone with the replacement that made it.
        written = std::make_error_code(std::errc::not_enough_memory);
    }
    // The callback's error comes first because it is the cause: if it returns not_enough_memory,
    // the badbit set above makes the replacement fail too, and its code would hide the reason.
    const std::error_code e = written ? written : replaced.code;
    if (e && why) {
        // A failure at the folder step comes after the rename, so the new file is then already in
        // place, unlike at the other steps. A caught bad_alloc has set `written` and is worded as
        // a failure of writing.
        const char* doing = written || replaced.step == detail::ReplaceStep::write
                                ? "writing its new file"
                            : replaced.step == detail::ReplaceStep::folder
                                ? "flushing its folder after the rename"
                                : "making its new file";
        *why = fileFailure(file, doing, e);
    }
    return e;
}

}  // namespace domain
