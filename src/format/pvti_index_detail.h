#ifndef DOMAIN_PVTI_INDEX_DETAIL_H
#define DOMAIN_PVTI_INDEX_DETAIL_H

// The parallel index over the general layout, which both the program's data
// set and a caller's own blocks are written with; not installed. Marked
// DOMAIN_API: what domain::mpi reaches of a shared core.

#include <string>
#include <string_view>
#include <vector>

#include <domain/export.h>
#include <domain/vec3.h>

#include "format/image_data_detail.h"
#include "format/layout.h"
#include "text/text_block.h"

namespace domain::detail {

// One piece the index names: its block of the whole grid and its file,
// relative to the index's folder.
struct IndexPiece {
    Vec3i offset;
    Vec3i counts;
    std::string_view source;
};

// The index of the data set whose whole grid is `whole.grid` (its offset and
// counts the whole extent) and whose pieces hold `whole`'s point and cell
// arrays (only their names, types and components are read): WholeExtent,
// Origin and Spacing, `whole`'s field data with its values (exact ascii),
// PPointData and PCellData, one Piece for each of `pieces`, in that order.
// The origin and spacing are exact, or, with `sixDigitGeometry`, in the
// number text form of the program's ascii pieces. Sources are escaped.
DOMAIN_API void putPImageData(TextBlock& b, const ImageLayout& whole, const std::vector<IndexPiece>& pieces,
                   bool sixDigitGeometry);

// The index of a data set of independent pieces, `element` PUnstructuredGrid
// or PPolyData: `whole`'s field data with its values (exact ascii), its
// point and cell arrays' declarations, the points' (3 components of
// `pointsType`), and a Piece for each of `sources`, escaped.
DOMAIN_API void putPUnstructured(TextBlock& b, const char* element, const ImageLayout& whole,
                                 DataType pointsType, const std::vector<std::string>& sources);

// The index of a rectilinear or structured data set (whole.kind), as
// putPImageData's without the origin and spacing: PRectilinearGrid or
// PStructuredGrid with its WholeExtent, `whole`'s field data with its
// values, the point and cell arrays' declarations, the grid's own arrays'
// (whole.geometry: PCoordinates of the x, y and z coordinates, or PPoints)
// and one Piece with its Extent for each of `pieces`.
DOMAIN_API void putPStructured(TextBlock& b, const ImageLayout& whole,
                               const std::vector<IndexPiece>& pieces);

}  // namespace domain::detail

#endif
