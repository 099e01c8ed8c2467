/*
 * Writes the XML index of a parallel VTK data set: the arrays' declarations, the whole geometry
 * and a Piece for each file, but no point or cell values. For the program's World, writePImageData
 * checks the file names against the decomposition, works out the grid and the blocks that have
 * nodes, and hands both to putPImageData. The other two put functions do the same job for
 * unstructured sets, which have no extents, and for rectilinear or structured ones. They append to
 * a TextBlock that their caller flushes.
 */
#include <domain/pvti_index.h>

#include <new>

#include <domain/world.h>

#include "format/ascii_encoding.h"
#include "format/layout_text.h"
#include "format/pvti_index_detail.h"
#include "format/world_arrays.h"
#include "text/saturating.h"

namespace domain {

using namespace detail;

namespace detail {

void putPImageData(TextBlock& b, const ImageLayout& whole, const std::vector<IndexPiece>& pieces,
                   bool sixDigitGeometry) {
    b.put("<VTKFile type=\"PImageData\">\n");
    b.put("<PImageData WholeExtent=\"");
    putExtent(b, whole.grid.offset, whole.grid.counts);
    b.put("\" GhostLevel=\"0\" ");
    // putAsciiImage prints a file's own origin and spacing with the same putValue calls, so an
    // ascii index and its pieces show these numbers in one form.
    if (sixDigitGeometry) {
        b.put("Origin=\"");
        b.putValue(whole.grid.origin);
        b.put("\" Spacing=\"");
        b.putValue(whole.grid.spacing);
        b.put('"');
    } else {
        putGeometry(b, whole.grid);
    }
    b.put(">\n");
    putAsciiFieldData(b, whole.field);
    putArrayDeclarations(b, whole);
    for (const IndexPiece& p : pieces) {
        b.put("<Piece Extent=\"");
        putExtent(b, p.offset, p.counts);
        b.put("\" Source=\"");
        putEscaped(b, p.source);
        b.put("\"/>\n");
    }
    b.put("</PImageData>\n");
    b.put("</VTKFile>\n");
}

void putPUnstructured(TextBlock& b, const char* element, const ImageLayout& whole,
                      DataType pointsType, const std::vector<std::string>& sources) {
    b.put("<VTKFile type=\"");
    b.put(element);
    b.put("\">\n<");
    b.put(element);
    b.put(" GhostLevel=\"0\">\n");
    putAsciiFieldData(b, whole.field);
    putArrayDeclarations(b, whole);
    b.put("<PPoints>\n");
    // Only the name, type and 3 components are declared, hence no bytes and 0 tuples. The null
    // format stands where putAsciiImage passes "ascii" for an array with values. The tag is left
    // open for the "/>" that follows.
    putArrayStart(b, "PDataArray", ArrayRef{"Points", pointsType, nullptr, 0, 3}, nullptr);
    b.put("/>\n</PPoints>\n");
    for (const std::string& source : sources) {
        b.put("<Piece Source=\"");
        putEscaped(b, source);
        b.put("\"/>\n");
    }
    b.put("</");
    b.put(element);
    b.put(">\n</VTKFile>\n");
}

void putPStructured(TextBlock& b, const ImageLayout& whole, const std::vector<IndexPiece>& pieces) {
    // The skeleton holds the serial names, and a P put before each makes the parallel one:
    // RectilinearGrid becomes PRectilinearGrid, Coordinates becomes PCoordinates.
    const Skeleton& s = skeletonOf(whole.kind);
    b.put("<VTKFile type=\"P");
    b.put(s.element);
    b.put("\">\n<P");
    b.put(s.element);
    b.put(" WholeExtent=\"");
    putExtent(b, whole.grid.offset, whole.grid.counts);
    b.put("\" GhostLevel=\"0\">\n");
    putAsciiFieldData(b, whole.field);
    putArrayDeclarations(b, whole);
    b.put("<P");
    b.put(s.geometry);
    b.put(">\n");
    for (const ArrayRef& a : whole.geometry) {
        putArrayStart(b, "PDataArray", a, nullptr);
        b.put("/>\n");
    }
    b.put("</P");
    b.put(s.geometry);
    b.put(">\n");
    for (const IndexPiece& p : pieces) {
        b.put("<Piece Extent=\"");
        putExtent(b, p.offset, p.counts);
        b.put("\" Source=\"");
        putEscaped(b, p.source);
        b.put("\"/>\n");
    }
    b.put("</P");
    b.put(s.element);
    b.put(">\n</VTKFile>\n");
}

}  // namespace detail

namespace {

// Whether `sources` holds a name for each rank of d, a non-empty one for each
// rank with nodes, and none that would need escaping in an XML attribute.
bool namesEveryPiece(const Decomposition& d, const std::vector<std::string>& sources) {
    if (d.ranks[0] < 0 || d.ranks[1] < 0 || d.ranks[2] < 0) return false;
    // The first two factors multiply within 64 bits, but the third can overflow them, so it goes
    // through saturatingProduct. Negative ranks are gone by now, which the unsigned comparison
    // below relies on.
    const std::int64_t size =
        detail::saturatingProduct(std::int64_t(d.ranks[0]) * d.ranks[1], d.ranks[2]);
    if (static_cast<std::uint64_t>(size) != sources.size()) return false;
    for (std::size_t r = 0; r < sources.size(); ++r) {
        if (sources[r].find_first_of("\"<>&") != std::string::npos) return false;
        if (sources[r].empty() && !isEmpty(blockOf(d, static_cast<int>(r)))) return false;
    }
    return true;
}

}  // namespace

std::error_code writePImageData(std::ostream& out, const Decomposition& d, Encoding encoding,
                                const std::vector<std::string>& sources) {
    // Names are checked before the first byte is written, so a refusal leaves no partial index
    // behind.
    if (!namesEveryPiece(d, sources)) {
        // The earlier form's only word of a refusal, kept for this release.
        out.setstate(std::ios::failbit);
        return WriteError::pieceSources;
    }
    if (!out) return std::make_error_code(std::errc::io_error);
    try {
        ImageGrid grid{d.nodes, d.x0, Vec3d(), Vec3i(0, 0, 0)};
        for (int a = 0; a < 3; ++a)
            grid.spacing[a] = axisSpacing(d.x0[a], d.xMax[a], d.nodes[a]);
        // The layout takes a pointer and a count, so the array needs a name and must live as long
        // as `whole`.
        const std::array<ArrayRef, 4> arrays = worldArrayDeclarations();
        const ImageLayout whole{grid, ArrayList{arrays.data(), arrays.size()}, ArrayList{}};
        std::vector<detail::IndexPiece> pieces;
        for (std::size_t r = 0; r < sources.size(); ++r) {
            const Block block = blockOf(d, static_cast<int>(r));
            // Ranks without nodes are left out: names "a", "" and "c", with rank 1 empty, give two
            // pieces in rank order. A piece only views its name, so `sources` must outlive
            // `pieces`.
            if (!isEmpty(block)) pieces.push_back({block.offset, block.counts, sources[r]});
        }
        TextBlock b(out);
        detail::putPImageData(b, whole, pieces, encoding == Encoding::ascii);
        // Text still held in the block has to reach the stream before the stream's state is read
        // for the result.
        b.flush();
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    return out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

}  // namespace domain
