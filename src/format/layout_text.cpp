/*
 * Builds the XML text that stands around the arrays of a VTK file, as successive puts into a
 * TextBlock. The skeleton row of a layout's kind decides whether a piece's start tag states an
 * extent or counts, and names the element that the tail closes. Apart from that constant table no
 * state is kept, so the nesting rests on the order of the caller's calls: start tags, arrays, then
 * tail.
 */
#include "format/layout_text.h"

#include <cstring>

namespace domain::detail {

bool littleEndian() {
    const std::uint16_t one = 1;
    unsigned char first;
    // Copies the byte at the lowest address: 1 is stored as 01 00 with the lowest byte first,
    // otherwise as 00 01.
    std::memcpy(&first, &one, 1);
    return first == 1;
}

void putDataArrayStart(TextBlock& b, const ArrayRef& a, Centring centring, const char* format) {
    putArrayStart(b, "DataArray", a, format, centring == Centring::field);
}

const Skeleton& skeletonOf(GridKind kind) {
    // The kind's value is the index, so the rows must stand in GridKind's order and a new kind
    // needs its row at the same position.
    static const Skeleton table[] = {
        {"ImageData", true, nullptr, nullptr, nullptr, ""},
        {"RectilinearGrid", true, "Coordinates", nullptr, nullptr, ""},
        {"StructuredGrid", true, "Points", nullptr, nullptr, ""},
        {"UnstructuredGrid", false, "Points", "Cells", "NumberOfCells", ""},
        {"PolyData", false, "Points", "Verts", "NumberOfVerts",
         " NumberOfLines=\"0\" NumberOfStrips=\"0\" NumberOfPolys=\"0\""},
    };
    return table[static_cast<int>(kind)];
}

void putPieceStart(TextBlock& b, const Vec3i& offset, const Vec3i& counts) {
    b.put("<Piece Extent=\"");
    putExtent(b, offset, counts);
    b.put("\">\n");
}

void putPieceStart(TextBlock& b, const ImageLayout& l) {
    const Skeleton& s = skeletonOf(l.kind);
    if (s.extent) {
        putPieceStart(b, l.grid.offset, l.grid.counts);
        return;
    }
    // The points are the geometry's one array; the cells are counted by the
    // topology's last (the types, or the vertices' offsets).
    b.put("<Piece NumberOfPoints=\"");
    b.putInteger(static_cast<std::int64_t>(l.geometry.first[0].tuples));
    b.put("\" ");
    b.put(s.cellCount);
    b.put("=\"");
    // Reads the last topology array, so a kind without extent must come with at least one; the
    // geometry above needs its first likewise.
    b.putInteger(static_cast<std::int64_t>(l.topology.first[l.topology.count - 1].tuples));
    b.put('"');
    b.put(s.noCells);
    b.put(">\n");
}

void putTail(TextBlock& b, const ImageLayout& l) {
    b.put(pieceEnd);
    b.put("</");
    b.put(skeletonOf(l.kind).element);
    b.put(">\n");
}

void putExtent(TextBlock& b, const Vec3i& offset, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(offset[d]);
        b.put(' ');
        // Counts are nodes and both ends are included: offset 10 with 5 nodes gives "10 14".
        // Widening before the sum keeps it from overflowing int.
        b.putInteger(std::int64_t(offset[d]) + counts[d] - 1);
    }
}

void putExact(TextBlock& b, const Vec3d& v) {
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putShortest(v[d]);
    }
}

void putGeometry(TextBlock& b, const ImageGrid& grid) {
    b.put("Origin=\"");
    putExact(b, grid.origin);
    b.put("\" Spacing=\"");
    putExact(b, grid.spacing);
    b.put('"');
}

// Copies unescaped runs whole instead of single characters; `plain` is where the pending run
// starts. For a<b, the '<' at i = 1 puts "a", then "&lt;", and sets plain to 2; the last put adds
// "b".
void putEscaped(TextBlock& b, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
        case '&': escape = "&amp;"; break;
        case '<': escape = "&lt;"; break;
        case '>': escape = "&gt;"; break;
        case '"': escape = "&quot;"; break;
        case '\'': escape = "&apos;"; break;
        case '\t': escape = "&#9;"; break;
        case '\n': escape = "&#10;"; break;
        case '\r': escape = "&#13;"; break;
        // Continues the for loop, not the switch, so an ordinary character just lengthens the run.
        default: continue;
        }
        b.put(text.substr(plain, i - plain));
        b.put(escape);
        plain = i + 1;
    }
    b.put(text.substr(plain));
}

void putArrayStart(TextBlock& b, const char* element, const ArrayRef& a, const char* format,
                   bool withTuples) {
    b.put('<');
    b.put(element);
    b.put(" Name=\"");
    putEscaped(b, a.name);
    b.put("\" NumberOfComponents=\"");
    b.putInteger(a.components);
    b.put('"');
    if (withTuples) {
        b.put(" NumberOfTuples=\"");
        b.putInteger(static_cast<std::int64_t>(a.tuples));
        b.put('"');
    }
    if (format) {
        b.put(" format=\"");
        b.put(format);
        b.put('"');
    }
    // The tag stays open after the type, so that a caller can add attributes, as piecesHead does
    // with the offset, before closing it.
    b.put(" type=\"");
    b.put(typeName(a.type));
    b.put('"');
}

void putArrayDeclarations(TextBlock& b, const ImageLayout& layout) {
    const auto declare = [&](const ArrayList& list, const char* element) {
        if (list.count == 0) return;
        b.put("<");
        b.put(element);
        b.put(">\n");
        for (const ArrayRef& a : list) {
            putArrayStart(b, "PDataArray", a, nullptr);
            b.put("/>\n");
        }
        b.put("</");
        b.put(element);
        b.put(">\n");
    };
    declare(layout.point, "PPointData");
    declare(layout.cell, "PCellData");
}

}  // namespace domain::detail
