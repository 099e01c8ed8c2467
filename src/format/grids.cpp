#include <domain/grids.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "format/check_grids.h"
#include "format/check_layout.h"
#include "format/grids_detail.h"
#include "format/layout.h"
#include "format/layout_writer.h"
#include "format/zlib_blocks.h"
#include "text/ordered_chunks.h"

namespace domain {

using namespace detail;

namespace {

// The grid's own arrays as the writers see them, under VTK's names, and
// room for a view of row-start offsets that skips their leading 0.
struct GridArrays {
    ArrayRef all[4]{};
    const void* shifted[1]{};
};

ArrayRef named(const DataArray& a, const char* name) {
    ArrayRef r = refOf(a);
    r.name = name;
    return r;
}

// The kinds' grids: their layout, with the grid's arrays in g, and the
// checks of those arrays.
void gridOf(const RectilinearGrid& grid, ImageLayout& l, GridArrays& g) {
    const DataArray* axes[3] = {&grid.x, &grid.y, &grid.z};
    const char* names[3] = {"x_coordinates", "y_coordinates", "z_coordinates"};
    for (int d = 0; d < 3; ++d) {
        g.all[d] = named(*axes[d], names[d]);
        l.grid.counts[d] = static_cast<std::int32_t>(
            std::min<std::uint64_t>(g.all[d].tuples, std::uint64_t(INT32_MAX)));
    }
    l.kind = GridKind::rectilinear;
    l.grid.offset = grid.offset;
    l.geometry = ArrayList{g.all, 3};
}

// Each kind's checks; without `values`, those that a PieceCheck makes
// (pieceCheckOf) are left out.
std::error_code checkGrid(const RectilinearGrid&, const ImageLayout& l, std::string* why, bool) {
    for (int d = 0; d < 3; ++d)
        if (const std::error_code e = checkCoordinates(l.geometry.first[d], d, why)) return e;
    return {};
}

void gridOf(const StructuredGrid& grid, ImageLayout& l, GridArrays& g) {
    g.all[0] = named(grid.points, "Points");
    l.kind = GridKind::structured;
    l.grid.counts = grid.counts;
    l.grid.offset = grid.offset;
    l.geometry = ArrayList{g.all, 1};
}

std::error_code checkGrid(const StructuredGrid& grid, const ImageLayout& l, std::string* why,
                          bool values) {
    // A negative count is refused by the layout's check, after this one.
    const bool counted = grid.counts[0] >= 0 && grid.counts[1] >= 0 && grid.counts[2] >= 0;
    return checkPoints(l.geometry.first[0], counted ? pointTuples(grid.counts) : UINT64_MAX, why,
                       counted ? &grid.counts : nullptr, values);
}

void gridOf(const UnstructuredGrid& grid, ImageLayout& l, GridArrays& g) {
    g.all[0] = named(grid.points, "Points");
    g.all[1] = named(grid.connectivity, "connectivity");
    g.all[2] = named(grid.offsets, "offsets");
    g.all[3] = named(grid.types, "types");
    l.kind = GridKind::unstructured;
    l.geometry = ArrayList{g.all, 1};
    l.topology = ArrayList{g.all + 1, 3};
}

std::error_code checkGrid(const UnstructuredGrid&, const ImageLayout& l, std::string* why,
                          bool values) {
    const ArrayRef* a = l.geometry.first;
    if (const std::error_code e = checkPoints(a[0], UINT64_MAX, why, nullptr, values)) return e;
    const ArrayRef* t = l.topology.first;
    return checkCells(a[0].tuples, t[0], t[1], t[2], why, values);
}

// Offsets given as row starts, one more than the cells from 0, written as
// VTK's ends: the same values from the second on.
void endsOfStarts(ArrayRef& offsets, std::uint64_t cells, GridArrays& g) {
    if (offsets.tuples != cells + 1) return;
    const std::size_t size = sizeOf(offsets.type);
    if (offsets.separate) {
        g.shifted[0] = static_cast<const unsigned char*>(offsets.separate[0]) + size;
        offsets.separate = g.shifted;
    } else {
        offsets.bytes += size;
    }
    offsets.tuples = cells;
}

void gridOf(const PointCloud& grid, ImageLayout& l, GridArrays& g) {
    g.all[0] = named(grid.points, "Points");
    const std::uint64_t n = g.all[0].tuples;
    // Vertex i is point i: connectivity 0, 1, ..., offsets (ends) 1, 2, ...
    const auto counting = [n](std::string_view name, std::int64_t from) {
        ArrayRef a{name, DataType::int64, nullptr, n, 1};
        a.counting = true;
        a.countFrom = from;
        return a;
    };
    g.all[1] = counting("connectivity", 0);
    g.all[2] = counting("offsets", 1);
    l.kind = GridKind::polyVertices;
    l.geometry = ArrayList{g.all, 1};
    l.topology = ArrayList{g.all + 1, 2};
}

std::error_code checkGrid(const PointCloud&, const ImageLayout& l, std::string* why, bool values) {
    return checkPoints(l.geometry.first[0], UINT64_MAX, why, nullptr, values);
}

// What checkGrid leaves out without `values`: the points of the kinds that
// have them, and an unstructured grid's connectivity.
PieceCheck pieceCheckOf(const ImageLayout& l) {
    PieceCheck c;
    if (l.kind == GridKind::rectilinear) return c;
    c.points = l.geometry.first;
    c.pointCount = c.points->tuples;
    if (l.kind == GridKind::unstructured) c.connectivity = l.topology.first;
    return c;
}

const std::vector<DataArray>& cellDataOf(const PointCloudData&) {
    static const std::vector<DataArray> none;
    return none;
}
template <typename Data>
const std::vector<DataArray>& cellDataOf(const Data& data) {
    return data.cellData;
}

// Calls use(layout) with the data's layout, once its grid's own arrays have
// passed their checks (without `values`, all but pieceCheckOf's) unless
// they have been `checked` already (or returns why not, the sentence in
// `why`); memory that runs out for the lists is reported, not thrown.
template <typename Data, typename Use>
std::error_code withLayout(const Data& data, std::string* why, Use use, bool checked = false,
                           bool values = true) {
    std::vector<ArrayRef> point, cell, field;
    const std::vector<DataArray>& cellData = cellDataOf(data);
    try {
        point.reserve(data.pointData.size());
        cell.reserve(cellData.size());
        field.reserve(data.fieldData.size());
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    for (const DataArray& a : data.pointData) point.push_back(refOf(a));
    for (const DataArray& a : cellData) cell.push_back(refOf(a));
    for (const DataArray& a : data.fieldData) field.push_back(refOf(a));
    ImageLayout l{ImageGrid{Vec3i(0, 0, 0), Vec3d(0, 0, 0), Vec3d(0, 0, 0)},
                  ArrayList{point.data(), point.size()}, ArrayList{cell.data(), cell.size()},
                  ArrayList{field.data(), field.size()}};
    GridArrays g;
    gridOf(data.grid, l, g);
    if (!checked)
        if (const std::error_code e = checkGrid(data.grid, l, why, values)) return e;
    if constexpr (std::is_same_v<Data, UnstructuredData>) endsOfStarts(g.all[2], g.all[3].tuples, g);
    return use(l);
}

template <typename Data>
std::error_code checkAny(const Data& data, Encoding encoding, std::string* why,
                         bool block = false, bool values = true) {
    return withLayout(
        data, why, [&](const ImageLayout& l) { return checkLayout(l, encoding, why, block); },
        false, values);
}

// The grid's checks read every value of its arrays: a caller that has made
// them says so (`checked`), and they are not made again; one that has made
// them without their values (`late`, raw only) has the writer check the
// values piece by piece as it writes them.
template <typename Data>
std::error_code writeAny(std::ostream& out, const Data& data, const WriteOptions& options,
                         bool checked = false, bool late = false) {
    if (const std::error_code e = checkOptions(options)) return e;
    return withLayout(
        data, nullptr,
        [&](const ImageLayout& l) {
            const PieceCheck check = pieceCheckOf(l);
            return writeLayout(out, l, options.encoding, zlibBlockBytes, threadsFor(options.threads),
                               options.compressionLevel, late ? &check : nullptr);
        },
        checked);
}

template <typename Data>
Refusal refusalOfAny(const Data& data, const WriteOptions& options) {
    Refusal r;
    r.code = checkOptions(options, &r.message);
    if (!r.code) r.code = checkAny(data, options.encoding, &r.message);
    if (r.code == std::errc::not_enough_memory) throw std::bad_alloc();
    return r;
}

template <typename Data>
std::error_code writeFileOf(const std::filesystem::path& file, const Data& data,
                            const WriteOptions& options, Leftovers leftovers,
                            std::string* why = nullptr) {
    // What the data itself rules out is refused before any file is made;
    // the raw file's points and indices are checked as they are written,
    // each piece while it is in the cache, the new file then never
    // committed. Whatever goes wrong, all the checks, made in full, say
    // whether the data was at fault and why.
    if (const std::error_code e = checkOptions(options, why)) return e;
    const bool late = options.encoding == Encoding::raw;
    if (const std::error_code e = checkAny(data, options.encoding, why, false, !late))
        return late ? checkAny(data, options.encoding, why) : e;
    // The new file's blocks, for the bytes it surely gets, found at once.
    std::uint64_t reserve = 0;
    if (const std::error_code e = withLayout(
            data, nullptr,
            [&](const ImageLayout& l) {
                reserve = leastBytesOf(l, options.encoding);
                return std::error_code();
            },
            true))
        return e;
    const std::error_code e = replaceWithWritten(
        file, options, leftovers,
        [&](std::ostream& out) { return writeAny(out, data, options, true, late); }, why,
        reserve);
    if (e && late)
        if (const std::error_code refused = checkAny(data, options.encoding, why)) return refused;
    return e;
}

}  // namespace

std::error_code writeData(std::ostream& out, const ImageData& data, const WriteOptions& options) {
    return writeImageData(out, data, options);
}
std::error_code writeData(std::ostream& out, const RectilinearData& data,
                          const WriteOptions& options) {
    return writeAny(out, data, options);
}
std::error_code writeData(std::ostream& out, const StructuredData& data,
                          const WriteOptions& options) {
    return writeAny(out, data, options);
}
std::error_code writeData(std::ostream& out, const UnstructuredData& data,
                          const WriteOptions& options) {
    return writeAny(out, data, options);
}
std::error_code writeData(std::ostream& out, const PointCloudData& data,
                          const WriteOptions& options) {
    return writeAny(out, data, options);
}

std::error_code writeFile(const std::filesystem::path& file, const ImageData& data,
                          const WriteOptions& options) {
    return writeImageFile(file, data, options);
}
std::error_code writeFile(const std::filesystem::path& file, const RectilinearData& data,
                          const WriteOptions& options) {
    return writeFileOf(file, data, options, Leftovers::removed);
}
std::error_code writeFile(const std::filesystem::path& file, const StructuredData& data,
                          const WriteOptions& options) {
    return writeFileOf(file, data, options, Leftovers::removed);
}
std::error_code writeFile(const std::filesystem::path& file, const UnstructuredData& data,
                          const WriteOptions& options) {
    return writeFileOf(file, data, options, Leftovers::removed);
}
std::error_code writeFile(const std::filesystem::path& file, const PointCloudData& data,
                          const WriteOptions& options) {
    return writeFileOf(file, data, options, Leftovers::removed);
}

Refusal refusalOf(const RectilinearData& data, const WriteOptions& options) {
    return refusalOfAny(data, options);
}
Refusal refusalOf(const StructuredData& data, const WriteOptions& options) {
    return refusalOfAny(data, options);
}
Refusal refusalOf(const UnstructuredData& data, const WriteOptions& options) {
    return refusalOfAny(data, options);
}
Refusal refusalOf(const PointCloudData& data, const WriteOptions& options) {
    return refusalOfAny(data, options);
}

std::error_code detail::checkData(const RectilinearData& data, Encoding encoding, std::string* why,
                                  bool block) {
    return checkAny(data, encoding, why, block);
}
std::error_code detail::checkData(const StructuredData& data, Encoding encoding, std::string* why,
                                  bool block) {
    return checkAny(data, encoding, why, block);
}
std::error_code detail::checkData(const UnstructuredData& data, Encoding encoding,
                                  std::string* why) {
    return checkAny(data, encoding, why);
}
std::error_code detail::checkData(const PointCloudData& data, Encoding encoding, std::string* why) {
    return checkAny(data, encoding, why);
}

std::error_code detail::writeFile(const std::filesystem::path& file, const RectilinearData& data,
                                  const WriteOptions& options, Leftovers leftovers,
                                  std::string* why) {
    return writeFileOf(file, data, options, leftovers, why);
}
std::error_code detail::writeFile(const std::filesystem::path& file, const StructuredData& data,
                                  const WriteOptions& options, Leftovers leftovers,
                                  std::string* why) {
    return writeFileOf(file, data, options, leftovers, why);
}
std::error_code detail::writeFile(const std::filesystem::path& file, const UnstructuredData& data,
                                  const WriteOptions& options, Leftovers leftovers,
                                  std::string* why) {
    return writeFileOf(file, data, options, leftovers, why);
}
std::error_code detail::writeFile(const std::filesystem::path& file, const PointCloudData& data,
                                  const WriteOptions& options, Leftovers leftovers,
                                  std::string* why) {
    return writeFileOf(file, data, options, leftovers, why);
}

std::error_code detail::withDataLayout(const RectilinearData& data, const LayoutUse& use) {
    return withLayout(data, nullptr, use, true);
}
std::error_code detail::withDataLayout(const StructuredData& data, const LayoutUse& use) {
    return withLayout(data, nullptr, use, true);
}
std::error_code detail::withDataLayout(const UnstructuredData& data, const LayoutUse& use) {
    return withLayout(data, nullptr, use, true);
}
std::error_code detail::withDataLayout(const PointCloudData& data, const LayoutUse& use) {
    return withLayout(data, nullptr, use, true);
}

}  // namespace domain
