/*
 * Describes a grid's arrays by pointer, checks them and passes them to the writers. A DataArray
 * refers to the caller's values without copying them, so they must outlive every write. withLayout
 * turns the two lists of an ImageData into an ImageLayout that lasts for one call, and both
 * writing and checking go through it. writeImageFile checks the data first, then runs
 * writeImageData inside replaceFile, so data that is refused never touches the file.
 */
#include <domain/image_data.h>

#include <new>
#include <type_traits>
#include <utility>

#include "encoding_detail.h"
#include "image_data_detail.h"
#include "ordered_chunks.h"
#include "replace_file.h"

namespace domain {

namespace {

std::error_code invalid() { return std::make_error_code(std::errc::invalid_argument); }

// a * b, or UINT64_MAX where the product does not fit.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    // Dividing first avoids the overflow it tests for: with a and b both 2^32, the quotient is
    // 2^32 - 1, b is larger and the result saturates. A zero a must skip the division.
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// Whether the arrays fit a centring of `tuples` tuples, each named once.
std::error_code checkArrays(const ArrayList& list, std::uint64_t tuples) {
    for (const ArrayRef& a : list) {
        if (a.components < 1 || a.tuples != tuples || a.name.empty() || !xmlCanHold(a.name))
            return invalid();
        // An array of no tuples may have a null pointer.
        if (a.bytes == nullptr && a.tuples > 0) return invalid();
        // UINT64_MAX marks a size in bytes that does not fit. The cast of components cannot wrap,
        // as values below 1 were refused above.
        if (saturatingProduct(saturatingProduct(a.tuples, std::uint64_t(a.components)),
                              sizeOf(a.type)) == UINT64_MAX)
            return invalid();
        // An enum can hold a value outside its enumerators through a cast; such a type is refused
        // here.
        switch (a.type) {
        case DataType::float64:
        case DataType::float32:
        case DataType::int32:
        case DataType::int64:
        case DataType::uint8: break;
        default: return invalid();
        }
    }
    // Compares each pair once. Point and cell lists are checked in separate calls, so a name may
    // stand in both.
    for (const ArrayRef* a = list.begin(); a != list.end(); ++a)
        for (const ArrayRef* b = list.begin(); b != a; ++b)
            if (a->name == b->name) return invalid();
    return {};
}

// Calls use(layout) with the data's arrays as the writers see them; memory
// that runs out for their lists is reported, not thrown.
template <typename Use>
std::error_code withLayout(const ImageData& data, Use use) {
    // These vectors hold what the layout's lists point to, so use must not keep the layout after
    // it returns.
    std::vector<ArrayRef> point, cell;
    try {
        point.reserve(data.pointData.size());
        cell.reserve(data.cellData.size());
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    // The space reserved above keeps these loops from allocating for the lists, outside the try
    // block.
    for (const DataArray& a : data.pointData) point.push_back(refOf(a));
    for (const DataArray& a : data.cellData) cell.push_back(refOf(a));
    return use(ImageLayout{data.grid, ArrayList{point.data(), point.size()},
                           ArrayList{cell.data(), cell.size()}});
}

}  // namespace

// The typed constructors end up here, which keeps the type in step with the pointer's element
// type. The tuples count whole tuples, not single values.
DataArray::DataArray(std::string name, DataType type, const void* values, std::size_t tuples,
                     int components)
    : arrayName(std::move(name)),
      valueType(type),
      first(values),
      tupleCount(tuples),
      componentCount(components) {}

DataArray::DataArray(std::string name, const double* values, std::size_t tuples, int components)
    : DataArray(std::move(name), DataType::float64, values, tuples, components) {}
DataArray::DataArray(std::string name, const float* values, std::size_t tuples, int components)
    : DataArray(std::move(name), DataType::float32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int32_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int32, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::int64_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::int64, values, tuples, components) {}
DataArray::DataArray(std::string name, const std::uint8_t* values, std::size_t tuples,
                     int components)
    : DataArray(std::move(name), DataType::uint8, values, tuples, components) {}
DataArray::DataArray(std::string name, const Field<double>& f)
    : DataArray(std::move(name), f.begin(), f.size(), 1) {}
// Reads the vectors as a flat run of doubles, three to a tuple, which relies on Vec3d being three
// consecutive doubles and nothing else.
DataArray::DataArray(std::string name, const Field<Vec3d>& f)
    : DataArray(std::move(name), reinterpret_cast<const double*>(f.begin()), f.size(), 3) {}

ArrayRef refOf(const DataArray& a) {
    return ArrayRef{a.name(), a.type(), static_cast<const unsigned char*>(a.values()), a.tuples(),
                    a.components()};
}

namespace {

// The World's four arrays over the given values, `tuples` each: the one
// list of their names, order, types and components.
std::array<ArrayRef, 4> worldArrayList(const double* nodeVol, const double* phi, const double* rho,
                                       const Vec3d* ef, std::uint64_t tuples) {
    // A null pointer stays null through the cast, as worldArrayDeclarations needs.
    const auto bytes = [](const void* p) { return static_cast<const unsigned char*>(p); };
    return {ArrayRef{"NodeVol", DataType::float64, bytes(nodeVol), tuples, 1},
            ArrayRef{"phi", DataType::float64, bytes(phi), tuples, 1},
            ArrayRef{"rho", DataType::float64, bytes(rho), tuples, 1},
            ArrayRef{"ef", DataType::float64, bytes(ef), tuples, 3}};
}

}  // namespace

// The tuple count of all four arrays is taken from nodeVol, so the other fields must have at least
// as many elements.
std::array<ArrayRef, 4> worldArrays(const World& w) {
    return worldArrayList(w.nodeVol.begin(), w.phi.begin(), w.rho.begin(), w.ef.begin(),
                          w.nodeVol.size());
}

// The same list without values, for callers that need the names, types and components but have no
// World.
std::array<ArrayRef, 4> worldArrayDeclarations() {
    return worldArrayList(nullptr, nullptr, nullptr, nullptr, 0);
}

// The result points into the world's fields, so the world must outlive it and keep its storage.
// The cell list stays empty.
ImageData imageDataOf(const World& world) {
    ImageData data{ImageGrid{world.nodes, world.origin(), world.spacing()}, {}, {}};
    for (const ArrayRef& a : worldArrays(world)) {
        // Valid because worldArrayList gives each of its arrays the type float64.
        const auto* values = reinterpret_cast<const double*>(a.bytes);
        data.pointData.emplace_back(std::string(a.name), values, std::size_t(a.tuples),
                                    a.components);
    }
    return data;
}

// The counts must not be negative, as the casts would turn them into huge values; checkLayout
// refuses those before it calls this.
std::uint64_t pointTuples(const Vec3i& counts) {
    return saturatingProduct(saturatingProduct(std::uint64_t(counts[0]), std::uint64_t(counts[1])),
                             std::uint64_t(counts[2]));
}

// An axis of a single node counts as one layer of cells, so a flat grid still has cells: 4 by 4 by
// 1 nodes give 3 * 3 * 1 = 9. An axis of no nodes gives 0.
std::uint64_t cellTuples(const Vec3i& counts) {
    std::uint64_t n = 1;
    for (int d = 0; d < 3; ++d)
        n = saturatingProduct(n, counts[d] > 1 ? std::uint64_t(counts[d]) - 1 : std::uint64_t(counts[d]));
    return n;
}

// Walks the text one UTF-8 sequence at a time and refuses malformed ones as well as control
// characters other than tab, line feed and carriage return. Empty text passes, which is why
// checkArrays tests for an empty name itself.
bool xmlCanHold(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            if (c == 0x7f) return false;
            continue;
        }
        // The length of the sequence and the range of its second byte, which
        // rules out overlong forms, surrogates and code points past U+10FFFF.
        int more;
        // The default range suits most lead bytes; four of them narrow it. E0 80 80 is overlong
        // and fails the low bound of A0, while ED A0 80 would be the surrogate U+D800 and fails
        // the high bound of 9F.
        unsigned low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            // Stray continuation bytes end up here, as do C0 and C1, which could begin nothing but
            // overlong forms, and F5 to FF.
            return false;
        }
        // p is already past the lead byte, so this must come before the second byte is read.
        if (end - p < more) return false;
        if (*p < low || *p > high) return false;
        // U+0080 .. U+009F, C1 control characters, which XML 1.0 discourages.
        if (c == 0xc2 && *p <= 0x9f) return false;
        // Moves p over the rest of the sequence, so that the next pass begins at a lead byte.
        for (int i = 0; i < more; ++i, ++p)
            if ((*p & 0xc0) != 0x80) return false;
    }
    return true;
}

// The order matters: the counts are known to be non-negative before tuples are computed from them,
// and a missing zlib is reported last, so that invalid data gives invalid_argument in every build.
std::error_code checkLayout(const ImageLayout& layout, Encoding encoding) {
    switch (encoding) {
    case Encoding::ascii:
    case Encoding::base64:
    case Encoding::raw:
    case Encoding::zlib: break;
    default: return invalid();
    }
    const ImageGrid& g = layout.grid;
    if (g.counts[0] < 0 || g.counts[1] < 0 || g.counts[2] < 0) return invalid();
    if (!extentFits(g.offset, g.counts)) return invalid();
    if (const std::error_code e = checkArrays(layout.point, pointTuples(g.counts))) return e;
    if (const std::error_code e = checkArrays(layout.cell, cellTuples(g.counts))) return e;
    if (encoding == Encoding::zlib && !zlibAvailable())
        return std::make_error_code(std::errc::not_supported);
    return {};
}

std::error_code writeImageData(std::ostream& out, const ImageData& data,
                               const WriteOptions& options) {
    if (options.threads < 0) return std::make_error_code(std::errc::invalid_argument);
    return withLayout(data, [&](const ImageLayout& layout) {
        return writeLayout(out, layout, options.encoding, zlibBlockBytes,
                           threadsFor(options.threads));
    });
}

// Runs the checks without a stream, so a caller can refuse data before it opens anything.
std::error_code checkImageData(const ImageData& data, Encoding encoding) {
    return withLayout(data,
                      [&](const ImageLayout& layout) { return checkLayout(layout, encoding); });
}

std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options) {
    return writeImageFile(file, data, options, detail::Leftovers::removed);
}

std::error_code writeImageFile(const std::filesystem::path& file, const ImageData& data,
                               const WriteOptions& options, detail::Leftovers leftovers) {
    // What the data itself rules out is refused before any file is made.
    if (options.threads < 0) return std::make_error_code(std::errc::invalid_argument);
    // An existing file is left alone when the data is refused, as replaceFile has not been called
    // yet.
    if (const std::error_code e = checkImageData(data, options.encoding)) return e;
    std::error_code written;
    try {
        const detail::ReplaceError replaced = detail::replaceFile(file, [&](std::ostream& out) {
            written = writeImageData(out, data, options);
            // A failure that the stream does not show must still keep the
            // file from being committed.
            if (written) out.setstate(std::ios::badbit);
        }, std::ios::binary, detail::ReplaceOptions{options.durable, leftovers, nullptr});
        // The writer's own code comes first, because replaceFile sees just a failed stream and
        // cannot tell why it failed.
        if (written) return written;
        return replaced.code;
    } catch (const std::bad_alloc&) {
        // The new file has gone with the replacement that made it.
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

}  // namespace domain
