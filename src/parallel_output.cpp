/*
 * Writes the XML index of a parallel image data set: the whole grid, its arrays and the extent
 * that each piece file covers. No field values are needed, since everything comes from the
 * decomposition. The blocks are worked out again by rank number, so the index fits the piece files
 * only if they come from the same decomposition and are named by pieceName.
 */
#include <domain/parallel_output.h>

#include <domain/world.h>

#include "text_block.h"

#include "encoding_detail.h"

namespace domain {

std::string pieceName(int rank) { return "fields_" + std::to_string(rank) + ".vti"; }

namespace {

// The extent first .. first + counts - 1 along each axis.
void putExtent(TextBlock& b, const Vec3i& first, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(first[d]);
        b.put(' ');
        // Extents include their last node, so 4 nodes from 0 read 0 3; the sum is widened first so
        // that it cannot overflow.
        b.putInteger(std::int64_t(first[d]) + counts[d] - 1);
    }
}

}  // namespace

void writePImageData(std::ostream& out, const Decomposition& d, Encoding encoding) {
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
    const int size = d.ranks[0] * d.ranks[1] * d.ranks[2];
    for (int r = 0; r < size; ++r) {
        const Block block = blockOf(d, r);
        // A rank without nodes gets no piece, as its extent would end before it starts; later
        // ranks keep their own numbers.
        if (isEmpty(block)) continue;
        b.put("<Piece Extent=\"");
        putExtent(b, block.first, block.counts);
        b.put("\" Source=\"");
        b.put(pieceName(r));
        b.put("\"/>\n");
    }
    b.put("</PImageData>\n");
    b.put("</VTKFile>\n");
    b.flush();
}

}  // namespace domain
