#ifndef DOMAIN_LAYOUT_H
#define DOMAIN_LAYOUT_H

// The image data as every writer of the project sees it: its arrays, as
// views of their names and values, and the grid they lie on; not installed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <domain/export.h>
#include <domain/image_data.h>
#include <domain/vec3.h>

namespace domain::detail {

// One array as the writers see it: a view of its name and its values,
// either interleaved at `bytes`, or, where `separate` is set, one pointer per
// component (bytes then null), or, where `counting` is set, the Int64 values
// countFrom, countFrom + 1, ... made as they are written (bytes then null);
// the writers read the last two through valueAt and gatherBytes.
struct ArrayRef {
    std::string_view name;
    DataType type;
    const unsigned char* bytes;
    std::uint64_t tuples;
    int components;
    const void* const* separate = nullptr;
    // Values after the last whole tuple (DataArray::spareValues), refused.
    std::uint64_t spare = 0;
    // Where set, the tuples are this window of an allocation with halos at
    // `bytes` (or at each of `separate`), not packed.
    const ArrayWindow* window = nullptr;
    // The values a range given with the window holds (UINT64_MAX: unknown).
    std::uint64_t held = UINT64_MAX;
    // Where set, the Int64 values countFrom, countFrom + 1, ...
    bool counting = false;
    std::int64_t countFrom = 0;
};

// Whether a's bytes lie packed, one after the other, at a.bytes.
inline bool contiguous(const ArrayRef& a) { return !a.separate && !a.window && !a.counting; }

// Where tuple t of a windowed array lies in its allocation, in tuples.
inline std::uint64_t allocatedIndex(const ArrayWindow& w, std::uint64_t t) {
    const std::uint64_t nx = std::uint64_t(w.count[0]), ny = std::uint64_t(w.count[1]);
    const std::uint64_t i = t % nx, j = (t / nx) % ny, k = t / (nx * ny);
    return std::uint64_t(w.first[0]) + i +
           std::uint64_t(w.allocated[0]) *
               (std::uint64_t(w.first[1]) + j + std::uint64_t(w.allocated[1]) * (std::uint64_t(w.first[2]) + k));
}

// Value c of tuple t of a, of type T (a's type).
template <typename T>
T valueAt(const ArrayRef& a, std::uint64_t t, int c) {
    if (a.counting) return static_cast<T>(a.countFrom + static_cast<std::int64_t>(t));
    if (a.window) t = allocatedIndex(*a.window, t);
    if (a.separate) return static_cast<const T*>(a.separate[c])[t];
    return reinterpret_cast<const T*>(a.bytes)[t * std::uint64_t(a.components) + std::uint64_t(c)];
}

// Copies n bytes of a's values, tuple after tuple as they are written, from
// byte `from` on, into `to`.
void gatherBytes(const ArrayRef& a, std::uint64_t from, std::size_t n, unsigned char* to);

// Those n bytes where they lie: in the caller's values for an interleaved
// array, else gathered into scratch (room for n bytes).
const unsigned char* bytesAt(const ArrayRef& a, std::uint64_t from, std::size_t n,
                             unsigned char* scratch);

// The arrays of one centring, in file order.
struct ArrayList {
    const ArrayRef* first = nullptr;
    std::size_t count = 0;

    const ArrayRef* begin() const { return first; }
    const ArrayRef* end() const { return first + count; }
};

// The kinds of data set, each VTK's XML file of its own: ImageData,
// RectilinearGrid, StructuredGrid, UnstructuredGrid and PolyData (of
// vertices only).
enum class GridKind { image, rectilinear, structured, unstructured, polyVertices };

// What a writer writes: the grid and the arrays of each centring, and the
// data set's field data. Of a kind other than image, the grid's own arrays
// too: its geometry (rectilinear: the x, y and z coordinates; the others:
// the points) and its topology (unstructured: connectivity, offsets, types;
// poly data: its vertices' connectivity and offsets), named as VTK names
// them; grid.counts and grid.offset give a rectilinear or structured grid's
// extent (origin and spacing are not read).
struct ImageLayout {
    ImageGrid grid;
    ArrayList point;
    ArrayList cell;
    ArrayList field{};
    GridKind kind = GridKind::image;
    ArrayList geometry{};
    ArrayList topology{};
};

// Bytes of one value of the type.
DOMAIN_API std::size_t sizeOf(DataType type);

// VTK's name of the type: Float64, Float32, Int32, Int64, UInt8, Int8,
// Int16, UInt16, UInt32, UInt64.
DOMAIN_API const char* typeName(DataType type);

// The array's bytes: tuples * components * sizeOf(type), once checkLayout
// has passed it.
DOMAIN_API std::uint64_t bytesOf(const ArrayRef& a);

// The caller's array as the writers see it.
DOMAIN_API ArrayRef refOf(const DataArray& a);

// Tuples of point data (nodes) and of cell data on a grid of these counts,
// none negative; UINT64_MAX where the product does not fit.
DOMAIN_API std::uint64_t pointTuples(const Vec3i& counts);
DOMAIN_API std::uint64_t cellTuples(const Vec3i& counts);

// Tuples of the layout's point data and cell data: its grid's nodes and
// cells by kind (a point cloud's poly data has no cell data).
DOMAIN_API std::uint64_t nodesOf(const ImageLayout& l);
DOMAIN_API std::uint64_t cellsOf(const ImageLayout& l);

// The arrays of each list in file order: field, point, cell data, the
// grid's geometry and topology.
inline std::array<ArrayList, 5> inFileOrder(const ImageLayout& l) {
    return {l.field, l.point, l.cell, l.geometry, l.topology};
}

// Bytes of an array of separate components gathered at a time for a writer
// that takes them in pieces.
constexpr std::size_t gatherBytesAtOnce = std::size_t(1) << 16;

// Calls use(p, n) for the array's bytes in file order: at once where they
// lie packed, else in pieces gathered into a buffer of its own.
template <typename Use>
void forEachPiece(const ArrayRef& a, Use use) {
    const std::uint64_t total = bytesOf(a);
    if (contiguous(a)) {
        use(a.bytes, total);
        return;
    }
    std::vector<unsigned char> scratch(
        static_cast<std::size_t>(total < gatherBytesAtOnce ? total : gatherBytesAtOnce));
    for (std::uint64_t at = 0; at < total; at += scratch.size()) {
        const std::uint64_t left = total - at;
        const std::size_t n =
            left < scratch.size() ? static_cast<std::size_t>(left) : scratch.size();
        gatherBytes(a, at, n, scratch.data());
        use(scratch.data(), std::uint64_t(n));
    }
}

}  // namespace domain::detail

#endif
