#ifndef DOMAIN_LAYOUT_TEXT_H
#define DOMAIN_LAYOUT_TEXT_H

// The text that every encoding's file shares: the file's head and tail, the
// extent, geometry and array start tags, and the parallel index's
// declarations; not installed.

#include <cstdint>
#include <string_view>
#include <utility>

#include <domain/vec3.h>

#include "format/layout.h"
#include "text/text_block.h"

namespace domain::detail {

// The shortest text that reads back as the same three doubles, separated
// by single spaces: the exact origin and spacing.
void putExact(TextBlock& b, const Vec3d& v);

// "first last" along each axis, last = offset + counts - 1: the extent of
// a block of these counts whose node (0, 0, 0) is the grid's node offset.
void putExtent(TextBlock& b, const Vec3i& offset, const Vec3i& counts);

// Origin="x y z" Spacing="x y z", each exact (putExact).
void putGeometry(TextBlock& b, const ImageGrid& grid);

// The text with XML's escapes for &, <, >, " and ', and tab, line feed and
// carriage return as character references, which attribute values would
// otherwise turn into spaces; for text that checkLayout's name check passed.
void putEscaped(TextBlock& b, std::string_view text);

// `<element Name="..." NumberOfComponents="n"[ NumberOfTuples="t"][ format="..."] type="..."`,
// unclosed: a DataArray (with a format) or an index's PDataArray (without);
// the tuple count for field data, which VTK's reader needs there.
void putArrayStart(TextBlock& b, const char* element, const ArrayRef& a, const char* format,
                   bool withTuples = false);

// The parallel index's declarations of the arrays: <PPointData> with a
// <PDataArray .../> for each point array, then <PCellData> likewise, each
// only where its centring has arrays, in the order the pieces write them.
void putArrayDeclarations(TextBlock& b, const ImageLayout& layout);

// Where an array belongs: the data set's field data, a tuple per node or
// per cell, or the grid's own geometry and topology.
enum class Centring { field, point, cell, grid };

// The skeleton of a kind's file, one entry per kind: VTK's name of the data
// set (the file's type and its element), whether it states extents (the
// kinds whose nodes are a box), and the elements that hold the grid's
// geometry and topology arrays (null where it has none: an image's
// geometry is its attributes, its topology implicit).
struct Skeleton {
    const char* element;
    bool extent;
    const char* geometry;
    const char* topology;
    // The piece's count of cells (for a kind without extent), and the other
    // cell sections' counts, all 0.
    const char* cellCount;
    const char* noCells;
};
const Skeleton& skeletonOf(GridKind kind);

// The piece's start tag: its extent, or its numbers of points and cells.
void putPieceStart(TextBlock& b, const ImageLayout& l);

// Whether the machine stores the lowest byte of a number first.
bool littleEndian();

// Calls put(a, centring) for every point and cell array, the point data's
// first, each centring's arrays inside their element, then for the grid's
// geometry and topology arrays inside theirs; a centring without arrays has
// no element.
template <typename Put>
void putSections(TextBlock& b, const ImageLayout& l, Put put) {
    if (l.point.count > 0) {
        b.put("<PointData>\n");
        for (const ArrayRef& a : l.point) put(a, Centring::point);
        b.put("</PointData>\n");
    }
    if (l.cell.count > 0) {
        b.put("<CellData>\n");
        for (const ArrayRef& a : l.cell) put(a, Centring::cell);
        b.put("</CellData>\n");
    }
    const Skeleton& s = skeletonOf(l.kind);
    for (const auto& [element, list] : {std::pair{s.geometry, l.geometry}, std::pair{s.topology, l.topology}}) {
        if (!element) continue;
        b.put('<');
        b.put(element);
        b.put(">\n");
        for (const ArrayRef& a : list) put(a, Centring::grid);
        b.put("</");
        b.put(element);
        b.put(">\n");
    }
}

// The file's and the data set's start tags and the field data (each array
// through put(a, Centring::field)) in <FieldData> inside the data set's
// element, where VTK's readers look for it: everything before the first
// piece. The compressor's name (null for none) is the file's compressor
// attribute.
template <typename Put>
void putDataSetStart(TextBlock& b, const ImageLayout& l, const char* compressor, Put put) {
    const Skeleton& s = skeletonOf(l.kind);
    b.put("<VTKFile type=\"");
    b.put(s.element);
    b.put("\" version=\"1.0\" byte_order=\"");
    b.put(littleEndian() ? "LittleEndian" : "BigEndian");
    b.put("\" header_type=\"UInt64\"");
    if (compressor) {
        b.put(" compressor=\"");
        b.put(compressor);
        b.put("\"");
    }
    b.put(">\n<");
    b.put(s.element);
    if (l.kind == GridKind::image) {
        b.put(' ');
        putGeometry(b, l.grid);
    }
    if (s.extent) {
        b.put(" WholeExtent=\"");
        putExtent(b, l.grid.offset, l.grid.counts);
        b.put('"');
    }
    b.put(">\n");
    if (l.field.count > 0) {
        b.put("<FieldData>\n");
        for (const ArrayRef& a : l.field) put(a, Centring::field);
        b.put("</FieldData>\n");
    }
}

// A piece's start tag of a grid with an extent: a block of these counts
// from that offset.
void putPieceStart(TextBlock& b, const Vec3i& offset, const Vec3i& counts);

// The one piece's start tag of the layout: its extent, or its points' and
// cells' counts.
void putPieceStart(TextBlock& b, const ImageLayout& l);

// putDataSetStart, then the one piece of the whole grid. The piece element
// is what VTK's own writers put there and readers that follow their files
// look for; a piece's file states its own extent as the whole.
template <typename Put>
void putHead(TextBlock& b, const ImageLayout& l, const char* compressor, Put put) {
    putDataSetStart(b, l, compressor, put);
    putPieceStart(b, l);
}

// compressed: zlib's compressor attribute.
template <typename Put>
void putHead(TextBlock& b, const ImageLayout& l, bool compressed, Put put) {
    putHead(b, l, compressed ? "vtkZLibDataCompressor" : static_cast<const char*>(nullptr), put);
}

// A DataArray's start tag, unclosed, with the tuple count for field data.
void putDataArrayStart(TextBlock& b, const ArrayRef& a, Centring centring, const char* format);

// The end tags of a piece and of the ImageData element.
inline constexpr const char* pieceEnd = "</Piece>\n";
inline constexpr const char* imageEnd = "</ImageData>\n";

// Closes the piece and the data set's element.
void putTail(TextBlock& b, const ImageLayout& l);

// The raw appended data's start, up to its "_", and its end after the last
// array, which closes the file.
inline constexpr const char* appendedStart = "<AppendedData encoding=\"raw\">\n_";
inline constexpr const char* appendedEnd = "\n</AppendedData>\n</VTKFile>\n";

}  // namespace domain::detail

#endif
