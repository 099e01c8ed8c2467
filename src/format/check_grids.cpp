/*
 * Checks the arrays that make up a grid (coordinates, points, cells) before they are written. Each
 * check first hands its array to checkGridArray, which settles name, component count, pointers and
 * value type, so that the lines after it can read values; shape, tuple count and the values
 * themselves follow. The first broken rule ends the check with an error code. The scans over
 * values share firstWhere, and checkCells tries the quick cellsFit before its slower loop. Without
 * `values`, the scans for finite points and for the indices' range are skipped here, and
 * PieceCheck::passes makes them piece by piece with the same tests.
 */
#include "format/check_grids.h"

#include <domain/error.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "format/check_layout.h"

namespace domain::detail {

namespace {

// Returns e, first putting what say() says into *why where the caller asked.
template <typename Say>
std::error_code refuse(WriteError e, std::string* why, Say say) {
    // A null why skips say() altogether, so no sentence is built. A check that passes never gets
    // here and leaves *why as it was.
    if (why) *why = say();
    return e;
}

std::string number(std::uint64_t n) { return std::to_string(n); }

bool isFloat(DataType t) { return t == DataType::float32 || t == DataType::float64; }
bool isIndex(DataType t) { return t == DataType::int32 || t == DataType::int64; }

// Value t of a one-component array of Int32 or Int64.
std::int64_t indexAt(const ArrayRef& a, std::uint64_t t) {
    // Widening Int32 lets the callers compare offsets without regard to the stored type. The array
    // must have passed checkIndexArray, since anything but Int64 is read as Int32.
    return a.type == DataType::int64 ? valueAt<std::int64_t>(a, t, 0)
                                     : std::int64_t(valueAt<std::int32_t>(a, t, 0));
}

// The first of a's values, in file order (tuple after tuple), for which
// bad(value) holds, or UINT64_MAX: read straight from interleaved values,
// in a loop the compiler can widen.
template <typename T, typename Bad>
std::uint64_t firstWhere(const ArrayRef& a, Bad bad) {
    // The product fits 64 bits, because checkArrays has already refused arrays whose byte count
    // does not.
    const std::uint64_t n = a.tuples * std::uint64_t(a.components);
    if (contiguous(a)) {
        const T* v = reinterpret_cast<const T*>(a.bytes);
        // Blocks without a branch inside, then the block that holds it.
        constexpr std::uint64_t block = 4096;
        // With 10000 values the blocks are 0 to 4096, 4096 to 8192 and 8192 to 10000. Comparing n
        // - from with the block, and not from + block with n, keeps the sum from overflowing.
        for (std::uint64_t from = 0; from < n; from += block) {
            const std::uint64_t to = n - from < block ? n : from + block;
            bool any = false;
            // The |= calls bad for each value with no early exit, which is what allows widening. A
            // block is read a second time only if it holds a bad value, to find the first one.
            for (std::uint64_t i = from; i < to; ++i) any |= bad(v[i]);
            if (any)
                for (std::uint64_t i = from; i < to; ++i)
                    if (bad(v[i])) return i;
        }
        return UINT64_MAX;
    }
    // Values that do not lie contiguously go through valueAt one at a time. With 3 components, i =
    // 7 is tuple 2, component 1: the numbering is that of the interleaved case, so callers decode
    // both results alike.
    const std::uint64_t c = std::uint64_t(a.components);
    for (std::uint64_t i = 0; i < n; ++i)
        if (bad(valueAt<T>(a, i / c, int(i % c)))) return i;
    return UINT64_MAX;
}

// The first value of a Float32 or Float64 array that is not finite, or
// UINT64_MAX.
std::uint64_t firstNotFinite(const ArrayRef& a) {
    // std::isfinite is false for NaN and for both infinities. Any type but Float64 is read as
    // Float32 below, so the callers test isFloat beforehand.
    const auto bad = [](auto v) { return !std::isfinite(v); };
    return a.type == DataType::float64 ? firstWhere<double>(a, bad) : firstWhere<float>(a, bad);
}

// "1 component of Int32", "2 components of Float64": what an array holds
// per tuple, as the sentences say it.
std::string componentsOf(const ArrayRef& a) {
    return std::to_string(a.components) + (a.components == 1 ? " component of " : " components of ") +
           typeName(a.type);
}

// A one-component array of an index type: the rule `error` names.
std::error_code checkIndexArray(const ArrayRef& a, const char* what, WriteError error,
                                std::string* why) {
    // This comes first so that the type and component count are valid when the sentence below
    // names them. Called without node counts, it also refuses a window.
    if (const std::error_code e = checkGridArray(a, why)) return e;
    if (a.components != 1 || !isIndex(a.type))
        return refuse(error, why, [&] {
            return std::string(what) + ": " + componentsOf(a) + ", one component of Int32 or Int64 needed";
        });
    return {};
}

// A cell type's name and its number of points: exactly `points`, or, where
// `variable`, at least that many; points 0 for a VTK type not written.
struct CellType {
    // Null for a number that is no VTK type, which checkCells refuses with another error than a
    // known type with points 0.
    const char* name;
    int points;
    bool variable;
};

// Both cellsFit's table and checkCells' loop take their rules from here, so the two paths agree
// when a type is added or changed.
CellType cellTypeOf(unsigned type) {
    switch (type) {
    case 1: return {"vertex", 1, false};
    case 2: return {"poly-vertex", 1, true};
    case 3: return {"line", 2, false};
    case 4: return {"poly-line", 2, true};
    case 5: return {"triangle", 3, false};
    case 6: return {"triangle strip", 3, true};
    case 7: return {"polygon", 3, true};
    case 8: return {"pixel", 4, false};
    case 9: return {"quad", 4, false};
    case 10: return {"tetra", 4, false};
    case 11: return {"voxel", 8, false};
    case 12: return {"hexahedron", 8, false};
    case 13: return {"wedge", 6, false};
    case 14: return {"pyramid", 5, false};
    case 21: return {"quadratic edge", 3, false};
    case 22: return {"quadratic triangle", 6, false};
    case 23: return {"quadratic quad", 8, false};
    case 24: return {"quadratic tetra", 10, false};
    case 25: return {"quadratic hexahedron", 20, false};
    case 26: return {"quadratic wedge", 15, false};
    case 27: return {"quadratic pyramid", 13, false};
    }
    // VTK's other types: the empty cell, the prisms, the other quadratic
    // and cubic cells, the convex point set, the polyhedron, the
    // parametric, higher-order, Lagrange and Bezier cells.
    if (type == 42) return {"polyhedron", 0, false};
    if (type >= 68 && type <= 74) return {"Lagrange cell", 0, false};
    if (type >= 75 && type <= 81) return {"Bezier cell", 0, false};
    if (type >= 60 && type <= 67) return {"higher-order cell", 0, false};
    if (type >= 51 && type <= 58) return {"parametric cell", 0, false};
    // The name is worded to follow "a" in checkCells' sentence. Numbers that none of these tests
    // catch, such as 17 or 200, fall through to the null name.
    if (type == 0 || type == 15 || type == 16 || (type >= 28 && type <= 37) || type == 41)
        return {"cell of a type", 0, false};
    return {nullptr, 0, false};
}

// Whether every cell of a's contiguous ends (of type T) and types fits:
// the ends rise from 0 to `total`, each cell's point count its type's. One
// pass without a branch on the values, for the meshes that pass; the
// sentence for one that does not is the general loop's.
template <typename T>
bool cellsFit(const T* ends, const std::uint8_t* types, std::uint64_t cells, std::uint64_t total) {
    // Each type's least and most points: none (1, 0) for a type not written.
    struct Counts {
        // Indexed by the type's byte: 256 entries cover each value a UInt8 can hold, so the lookup
        // needs no bounds test.
        std::int64_t least[256];
        std::int64_t most[256];
    };
    static const Counts counts = [] {
        Counts c{};
        for (unsigned t = 0; t < 256; ++t) {
            const CellType k = cellTypeOf(t);
            // A line gets 2 and 2, a polygon 3 and INT64_MAX. Least 1 with most 0 is a range that
            // no count meets, so a cell of an unwritten type sets bad whatever its size.
            c.least[t] = k.name && k.points > 0 ? k.points : 1;
            c.most[t] = !k.name || k.points == 0 ? 0 : k.variable ? INT64_MAX : k.points;
        }
        return c;
    }();
    std::int64_t begin = 0;
    bool bad = false;
    for (std::uint64_t c = 0; c < cells; ++c) {
        const std::int64_t end = std::int64_t(ends[c]);
        // Wrapped where the ends fall (and bad then holds already).
        const std::int64_t n = std::int64_t(std::uint64_t(end) - std::uint64_t(begin));
        const unsigned t = types[c];
        // Single | instead of || keeps the body free of branches. The cast turns a negative end
        // into a huge number, which also fails against total. Two triangles over 6 values have the
        // ends 3 and 6: n is 3 both times and begin finishes at 6.
        bad |= (end < begin) | (std::uint64_t(end) > total) | (n < counts.least[t]) |
               (n > counts.most[t]);
        begin = end;
    }
    // The last end has to meet total, or values at the connectivity's tail would belong to no
    // cell. With no cells begin stays 0, and only a total of 0 fits.
    return !bad && std::uint64_t(begin) == total;
}

}  // namespace

double realAt(const ArrayRef& a, std::uint64_t t, int c) {
    // Float32 converts to double exactly, so comparing the results orders the values as stored.
    return a.type == DataType::float64 ? valueAt<double>(a, t, c) : double(valueAt<float>(a, t, c));
}

std::error_code checkCoordinates(const ArrayRef& a, int axis, std::string* why) {
    const std::string what = std::string("xyz").substr(std::size_t(axis), 1) + " coordinates";
    if (const std::error_code e = checkGridArray(a, why)) return e;
    if (a.components != 1 || !isFloat(a.type))
        return refuse(WriteError::coordinates, why, [&] {
            return what + ": " + componentsOf(a) + ", one component of Float32 or Float64 needed";
        });
    // 2147483647 nodes pass, one more is refused, and this before the values are scanned.
    if (a.tuples > std::uint64_t(INT32_MAX))
        return refuse(WriteError::extentPastInt, why, [&] {
            return what + ": " + number(a.tuples) + " nodes, more than the range of int indexes";
        });
    // Made before the order is tested, so that the loop below compares finite numbers only.
    if (const std::uint64_t t = firstNotFinite(a); t != UINT64_MAX)
        return refuse(WriteError::coordinates, why, [&] {
            return what + ": value " + number(t) + " (from 0), " + shortest(realAt(a, t)) +
                   ", is not finite";
        });
    for (std::uint64_t t = 1; t < a.tuples; ++t) {
        const double v = realAt(a, t);
        // Equal neighbours are refused as well as falling ones: 0, 1, 1 fails at value 2. Arrays
        // of no value or one value do not enter the loop.
        if (!(realAt(a, t - 1) < v))
            return refuse(WriteError::coordinates, why, [&] {
                return what + ": value " + number(t) + " (from 0), " + shortest(v) +
                       ", is not greater than the one before, " + shortest(realAt(a, t - 1));
            });
    }
    return {};
}

std::error_code checkPoints(const ArrayRef& a, std::uint64_t nodes, std::string* why,
                            const Vec3i* counts, bool values) {
    // With counts given, a window is accepted if it has those counts on each axis; with null,
    // checkGridArray refuses it.
    if (const std::error_code e = checkGridArray(a, why, counts)) return e;
    if (a.components != 3 || !isFloat(a.type))
        return refuse(WriteError::points, why, [&] {
            return "points: " + componentsOf(a) + ", three components of Float32 or Float64 needed";
        });
    // checkGridArray leaves the number of tuples to this test, for a window too.
    if (nodes != UINT64_MAX && a.tuples != nodes)
        return refuse(WriteError::tupleCount, why, [&] {
            return "points: " + number(a.tuples) + " tuples, the grid has " + number(nodes) +
                   " nodes";
        });
    if (!values) return {};
    // The index counts single values, x, y and z in turn: i = 7 is point 7 / 3 = 2 and component 7
    // % 3 = 1, its y.
    if (const std::uint64_t i = firstNotFinite(a); i != UINT64_MAX)
        return refuse(WriteError::points, why, [&] {
            const std::uint64_t t = i / 3;
            const int c = int(i % 3);
            return "points: point " + number(t) + " (from 0) has " + shortest(realAt(a, t, c)) +
                   " for " + "xyz"[c] + ", not finite";
        });
    return {};
}

std::error_code checkCells(std::uint64_t points, const ArrayRef& connectivity,
                           const ArrayRef& offsets, const ArrayRef& types, std::string* why,
                           bool values) {
    // All three arrays pass their type and component checks before any value is read, because the
    // casts and reads below rely on them.
    if (const std::error_code e =
            checkIndexArray(connectivity, "connectivity", WriteError::connectivity, why))
        return e;
    if (const std::error_code e = checkIndexArray(offsets, "offsets", WriteError::offsets, why))
        return e;
    if (const std::error_code e = checkGridArray(types, why)) return e;
    if (types.components != 1 || types.type != DataType::uint8)
        return refuse(WriteError::cellType, why, [&] {
            return "types: " + componentsOf(types) + ", one component of UInt8 needed";
        });
    // With 4 points, 0 to 3 are inside, while -1 and 4 are outside. With 0 points every index is
    // outside, so only an empty connectivity passes.
    const auto outside = [points](auto i) { return i < 0 || std::uint64_t(i) >= points; };
    // UINT64_MAX is firstWhere's answer for nothing found, so leaving the scan out takes the same
    // path as passing it.
    const std::uint64_t t = !values ? UINT64_MAX
                            : connectivity.type == DataType::int64
                                ? firstWhere<std::int64_t>(connectivity, outside)
                                : firstWhere<std::int32_t>(connectivity, outside);
    if (t != UINT64_MAX)
        return refuse(WriteError::connectivity, why, [&] {
            return "connectivity: value " + number(t) + " (from 0), " +
                   std::to_string(indexAt(connectivity, t)) +
                   ", is not the index of one of the " + number(points) + " points";
        });
    const std::uint64_t cells = types.tuples;
    // Row starts: one more than the cells, the first 0.
    const bool starts = offsets.tuples == cells + 1;
    if (!starts && offsets.tuples != cells)
        return refuse(WriteError::offsets, why, [&] {
            return "offsets: " + number(offsets.tuples) + " values for " + number(cells) +
                   " cells, one per cell (their ends) or one more (their starts, from 0) needed";
        });
    // The leading 0 is tested here because both passes below skip that entry.
    if (starts && indexAt(offsets, 0) != 0)
        return refuse(WriteError::offsets, why, [&] {
            return "offsets: " + number(offsets.tuples) + " values for " + number(cells) +
                   " cells, the cells' starts, begin at " + std::to_string(indexAt(offsets, 0)) +
                   ", not 0";
        });
    if (contiguous(offsets) && contiguous(types)) {
        // Without their first value the starts 0, 3, 6 read as the ends 3, 6, so cellsFit has one
        // form to deal with.
        const std::uint64_t from = starts ? 1 : 0;
        const bool fit =
            offsets.type == DataType::int64
                ? cellsFit(reinterpret_cast<const std::int64_t*>(offsets.bytes) + from, types.bytes,
                           cells, connectivity.tuples)
                : cellsFit(reinterpret_cast<const std::int32_t*>(offsets.bytes) + from, types.bytes,
                           cells, connectivity.tuples);
        // A misfit is not refused here: the loop below applies the same rules cell by cell to find
        // the first one broken and word it. A rule changed in one place has to change in the
        // other.
        if (fit) return {};
    }
    std::int64_t begin = 0;
    for (std::uint64_t c = 0; c < cells; ++c) {
        const std::uint64_t at = starts ? c + 1 : c;
        const std::int64_t end = indexAt(offsets, at);
        // This goes before the next test: begin starts at 0, so an end that is not below it cannot
        // be negative, and the cast to unsigned keeps its value.
        if (end < begin)
            return refuse(WriteError::offsets, why, [&] {
                return "offsets: value " + number(at) + " (from 0), " + std::to_string(end) +
                       ", is less than the one before, " + std::to_string(begin);
            });
        if (std::uint64_t(end) > connectivity.tuples)
            return refuse(WriteError::offsets, why, [&] {
                return "offsets: value " + number(at) + " (from 0), " + std::to_string(end) +
                       ", passes the connectivity's " + number(connectivity.tuples) + " values";
            });
        const unsigned type = valueAt<std::uint8_t>(types, c, 0);
        const CellType kind = cellTypeOf(type);
        // Ruled out first, because the sentences below append kind.name.
        if (!kind.name)
            return refuse(WriteError::cellType, why, [&] {
                return "types: cell " + number(c) + " (from 0) has type " + std::to_string(type) +
                       ", no VTK cell type";
            });
        // This has to precede the count test, which would let an unwritten type through with no
        // points, since 0 != 0 is false.
        if (kind.points == 0)
            return refuse(WriteError::cellTypeNotSupported, why, [&] {
                return "types: cell " + number(c) + " (from 0) has type " + std::to_string(type) +
                       ", a " + kind.name + ", which this library does not write";
            });
        const std::int64_t n = end - begin;
        // A quad with 3 points fails, as 3 is not 4; a polygon with 5 passes, as it needs at least
        // 3.
        if (kind.variable ? n < kind.points : n != kind.points)
            return refuse(WriteError::cellType, why, [&] {
                return "types: cell " + number(c) + " (from 0), a " + kind.name + ", has " +
                       std::to_string(n) + " points, " + (kind.variable ? "at least " : "") +
                       std::to_string(kind.points) + " needed";
            });
        begin = end;
    }
    // The ends 3, 6 over a connectivity of 7 values are refused here, since the seventh belongs to
    // no cell.
    if (std::uint64_t(begin) != connectivity.tuples)
        return refuse(WriteError::offsets, why, [&] {
            return "offsets: the cells end at " + std::to_string(begin) +
                   ", not at the connectivity's end, " + number(connectivity.tuples);
        });
    return {};
}

// Arrays are told apart by address: a has to be the very ArrayRef that points or connectivity
// refers to, and an equal copy passes without a look at its values. The types are taken as already
// checked by checkPoints or checkCells.
bool PieceCheck::passes(const ArrayRef& a, const unsigned char* p, std::size_t n) const {
    // The piece as an array of its own, packed: firstWhere's loop.
    ArrayRef piece{a.name, a.type, p, 0, 1};
    // One component per tuple lets a piece begin or end inside a point: 40 bytes of Float64 are 5
    // values, one point and two thirds of the next.
    piece.tuples = n / sizeOf(a.type);
    if (&a == points) return firstNotFinite(piece) == UINT64_MAX;
    if (&a != connectivity) return true;
    const std::uint64_t most = pointCount;
    const auto outside = [most](auto i) { return i < 0 || std::uint64_t(i) >= most; };
    return (a.type == DataType::int64 ? firstWhere<std::int64_t>(piece, outside)
                                      : firstWhere<std::int32_t>(piece, outside)) == UINT64_MAX;
}

}  // namespace domain::detail
