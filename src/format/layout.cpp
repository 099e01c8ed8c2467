/*
 * Gives the writers one way to size and read arrays, however their values are stored. Array bytes
 * are addressed by their offset in file order, tuple after tuple; gatherBytes maps such an offset
 * to packed, windowed, separate or counted values, and bytesAt skips the copy where the values lie
 * packed. The remaining functions describe a caller's array as an ArrayRef and count a layout's
 * nodes and cells by its kind.
 */
#include "format/layout.h"

#include <cstring>

#include "text/saturating.h"

namespace domain::detail {

std::size_t sizeOf(DataType type) {
    switch (type) {
    case DataType::float64: return 8;
    case DataType::float32: return 4;
    case DataType::int32: return 4;
    case DataType::int64: return 8;
    case DataType::uint8: return 1;
    case DataType::int8: return 1;
    case DataType::int16: return 2;
    case DataType::uint16: return 2;
    case DataType::uint32: return 4;
    case DataType::uint64: return 8;
    }
    // Reached only by a value outside the enumerators. gatherBytes divides by this size, so a new
    // type must get its case here.
    return 0;
}

const char* typeName(DataType type) {
    switch (type) {
    case DataType::float64: return "Float64";
    case DataType::float32: return "Float32";
    case DataType::int32: return "Int32";
    case DataType::int64: return "Int64";
    case DataType::uint8: return "UInt8";
    case DataType::int8: return "Int8";
    case DataType::int16: return "Int16";
    case DataType::uint16: return "UInt16";
    case DataType::uint32: return "UInt32";
    case DataType::uint64: return "UInt64";
    }
    return "";
}

// The product is not guarded against wrapping, hence the need for checkLayout first. Ten tuples of
// 3 Float64 components give 240.
std::uint64_t bytesOf(const ArrayRef& a) {
    return a.tuples * std::uint64_t(a.components) * sizeOf(a.type);
}

// The range may start and end inside a value, but must lie within bytesOf(a), as no end is checked
// here.
void gatherBytes(const ArrayRef& a, std::uint64_t from, std::size_t n, unsigned char* to) {
    if (a.counting) {
        // Each value made whole, its bytes from `within` on copied.
        std::uint64_t value = from / sizeof(std::int64_t);
        // For from = 20 and n = 10, value is 2 and within is 4: 4 bytes of value 2 are copied,
        // then 6 of value 3.
        std::size_t within = static_cast<std::size_t>(from % sizeof(std::int64_t));
        while (n > 0) {
            const std::int64_t v = a.countFrom + static_cast<std::int64_t>(value);
            const std::size_t now = sizeof v - within < n ? sizeof v - within : n;
            std::memcpy(to, reinterpret_cast<const unsigned char*>(&v) + within, now);
            to += now;
            n -= now;
            within = 0;
            ++value;
        }
        return;
    }
    if (contiguous(a)) {
        // An empty array may have a null pointer, which memcpy must not be given even for no
        // bytes.
        if (n > 0) std::memcpy(to, a.bytes + from, n);
        return;
    }
    const std::size_t size = sizeOf(a.type);
    const std::uint64_t components = std::uint64_t(a.components);
    if (!a.separate) {
        // A window of interleaved tuples: each row's tuples lie together.
        const std::uint64_t tupleBytes = components * size;
        const std::uint64_t rowTuples = std::uint64_t(a.window->count[0]);
        while (n > 0) {
            const std::uint64_t tuple = from / tupleBytes;
            const std::uint64_t within = from % tupleBytes;
            // Bytes left in this row of the window, the longest run that can be copied at once.
            // With rows of 4 tuples of 24 bytes, from = 130 is tuple 5, byte 10, so (4 - 1) * 24 -
            // 10 = 62.
            const std::uint64_t rest = (rowTuples - tuple % rowTuples) * tupleBytes - within;
            const std::size_t now = rest < n ? static_cast<std::size_t>(rest) : n;
            std::memcpy(to, a.bytes + allocatedIndex(*a.window, tuple) * tupleBytes + within, now);
            to += now;
            from += now;
            n -= now;
        }
        return;
    }
    // Separate components are interleaved value by value: with 3 components, value 7 is component
    // 1 of tuple 2. A window moves the tuple, not the component.
    std::uint64_t value = from / size;
    std::size_t within = static_cast<std::size_t>(from % size);
    while (n > 0) {
        std::uint64_t tuple = value / components;
        if (a.window) tuple = allocatedIndex(*a.window, tuple);
        const auto* component = static_cast<const unsigned char*>(a.separate[value % components]);
        const std::size_t now = size - within < n ? size - within : n;
        std::memcpy(to, component + tuple * size + within, now);
        to += now;
        n -= now;
        within = 0;
        ++value;
    }
}

// The result may point into the caller's own values or into scratch, so it is good only until
// scratch is used again.
const unsigned char* bytesAt(const ArrayRef& a, std::uint64_t from, std::size_t n,
                             unsigned char* scratch) {
    if (contiguous(a)) return a.bytes + from;
    gatherBytes(a, from, n, scratch);
    return scratch;
}

// The result points into `a`, its name and component list included, so `a` must outlive it.
ArrayRef refOf(const DataArray& a) {
    const std::vector<const void*>& separate = a.separateComponents();
    // An unknown count is SIZE_MAX in the DataArray and is translated, as the two limits differ
    // where size_t is narrower than 64 bits.
    return ArrayRef{a.name(),   a.type(),       static_cast<const unsigned char*>(a.values()),
                    a.tuples(), a.components(), separate.empty() ? nullptr : separate.data(),
                    a.spareValues(), a.window(),
                    a.heldValues() == SIZE_MAX ? UINT64_MAX : std::uint64_t(a.heldValues())};
}

std::uint64_t pointTuples(const Vec3i& counts) {
    return saturatingCount(saturatingCount(std::uint64_t(counts[0]), std::uint64_t(counts[1])),
                           std::uint64_t(counts[2]));
}

// An axis of one node counts as one cell layer, so flat grids keep their cells: 4 × 3 × 1 nodes
// give 3 * 2 * 1 = 6. An axis of no nodes gives 0.
std::uint64_t cellTuples(const Vec3i& counts) {
    std::uint64_t n = 1;
    for (int d = 0; d < 3; ++d)
        n = saturatingCount(n, counts[d] > 1 ? std::uint64_t(counts[d]) - 1 : std::uint64_t(counts[d]));
    return n;
}

std::uint64_t nodesOf(const ImageLayout& l) {
    // These kinds have no counts to multiply; their points array, first in the geometry, has one
    // tuple per node.
    if (l.kind == GridKind::unstructured || l.kind == GridKind::polyVertices)
        return l.geometry.first[0].tuples;
    return pointTuples(l.grid.counts);
}

std::uint64_t cellsOf(const ImageLayout& l) {
    // Entry 2 is the types array, which has one value per cell; the topology must keep the order
    // connectivity, offsets, types.
    if (l.kind == GridKind::unstructured) return l.topology.first[2].tuples;
    if (l.kind == GridKind::polyVertices) return 0;
    return cellTuples(l.grid.counts);
}

}  // namespace domain::detail
