/*
 * Writes the XML index that joins the ranks' piece files into one PImageData data set: the whole
 * grid, the point arrays, then the pieces. The source names are checked before the first byte, so
 * a bad list sets failbit and writes nothing. Names and blocks are both looked up by rank, which
 * keeps each name beside its own extent.
 */
#include <domain/pvti_index.h>

#include <domain/world.h>

#include "text_block.h"

#include "encoding_detail.h"
#include "saturating.h"

namespace domain {

namespace {

// The extent first .. first + counts - 1 along each axis.
void putExtent(TextBlock& b, const Vec3i& first, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(first[d]);
        b.put(' ');
        // The last index is inclusive: 10 nodes from 20 give "20 29". The sum is widened first, so
        // that it cannot overflow an int.
        b.putInteger(std::int64_t(first[d]) + counts[d] - 1);
    }
}

// Whether `sources` holds a name for each rank of d, a non-empty one for each
// rank with nodes, and none that would need escaping in an XML attribute.
bool namesEveryPiece(const Decomposition& d, const std::vector<std::string>& sources) {
    // Two negative counts would multiply to a positive size: -2 * -3 * 1 would accept six names.
    if (d.ranks[0] < 0 || d.ranks[1] < 0 || d.ranks[2] < 0) return false;
    // Two ints multiplied in 64 bits cannot overflow, but the third factor can, hence the
    // saturating product.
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

void writePImageData(std::ostream& out, const Decomposition& d, Encoding encoding,
                     const std::vector<std::string>& sources) {
    if (!namesEveryPiece(d, sources)) {
        out.setstate(std::ios::failbit);
        return;
    }
    Vec3d dh;
    for (int a = 0; a < 3; ++a) dh[a] = axisSpacing(d.x0[a], d.xMax[a], d.nodes[a]);
    TextBlock b(out);
    b.put("<VTKFile type=\"PImageData\">\n");
    b.put("<PImageData WholeExtent=\"");
    putExtent(b, Vec3i(), d.nodes);
    b.put("\" GhostLevel=\"0\" Origin=\"");
    const auto putVector = [&](const Vec3d& v) {
        if (encoding == Encoding::ascii)
            b.putValue(v);
        else
            putExact(b, v);
    };
    putVector(d.x0);
    b.put("\" Spacing=\"");
    putVector(dh);
    b.put("\">\n");
    b.put("<PPointData>\n");
    b.put("<PDataArray Name=\"NodeVol\" NumberOfComponents=\"1\" type=\"Float64\"/>\n");
    b.put("<PDataArray Name=\"phi\" NumberOfComponents=\"1\" type=\"Float64\"/>\n");
    b.put("<PDataArray Name=\"rho\" NumberOfComponents=\"1\" type=\"Float64\"/>\n");
    b.put("<PDataArray Name=\"ef\" NumberOfComponents=\"3\" type=\"Float64\"/>\n");
    b.put("</PPointData>\n");
    for (std::size_t r = 0; r < sources.size(); ++r) {
        const Block block = blockOf(d, static_cast<int>(r));
        // The rank still counts when its block is skipped: with rank 1 of three empty, the pieces
        // take sources[0] and sources[2].
        if (isEmpty(block)) continue;
        b.put("<Piece Extent=\"");
        putExtent(b, block.first, block.counts);
        b.put("\" Source=\"");
        // Written unescaped, which relies on the check in namesEveryPiece.
        b.put(sources[r]);
        b.put("\"/>\n");
    }
    b.put("</PImageData>\n");
    b.put("</VTKFile>\n");
    b.flush();
}

}  // namespace domain
