#ifndef DOMAIN_CHECK_GRIDS_H
#define DOMAIN_CHECK_GRIDS_H

// What the writers refuse of the grid's own arrays for the kinds other than
// image data: coordinates, points and cells, each with the sentence that
// says why; not installed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include <domain/export.h>

#include "format/layout.h"

namespace domain::detail {

// Value c of tuple t of an array of Float32 or Float64, as a double.
DOMAIN_API double realAt(const ArrayRef& a, std::uint64_t t, int c = 0);

// The x, y or z coordinates (axis 0, 1, 2): one component of Float32 or
// Float64, at most INT_MAX of them, finite, strictly increasing.
std::error_code checkCoordinates(const ArrayRef& a, int axis, std::string* why);

// A grid's points: three components of Float32 or Float64, finite; where
// `nodes` is not UINT64_MAX, that many of them. A structured grid's points
// (`counts` given, its node counts) may be a window of those counts. Without
// `values`, their finiteness is left to a PieceCheck.
std::error_code checkPoints(const ArrayRef& a, std::uint64_t nodes, std::string* why,
                            const Vec3i* counts = nullptr, bool values = true);

// The cells over `points` points: the connectivity's indices within them,
// the offsets (as given: one per type, or one more from 0) delimiting it,
// and each type one this library writes with its number of points. Without
// `values`, the indices' range is left to a PieceCheck.
std::error_code checkCells(std::uint64_t points, const ArrayRef& connectivity,
                           const ArrayRef& offsets, const ArrayRef& types, std::string* why,
                           bool values = true);

// The checks that checkPoints and checkCells leave out without `values`,
// made by a writer on each piece of the array just before it writes it,
// while the piece is in the cache: the points finite, the connectivity's
// indices below pointCount. A null array is not checked.
struct PieceCheck {
    const ArrayRef* points = nullptr;
    const ArrayRef* connectivity = nullptr;
    std::uint64_t pointCount = 0;

    bool covers(const ArrayRef& a) const { return &a == points || &a == connectivity; }
    // Whether the n bytes at p, a's values from one value's start on, pass.
    bool passes(const ArrayRef& a, const unsigned char* p, std::size_t n) const;
};

}  // namespace domain::detail

#endif
