// The image data in an encoding and at a placement, for the ascii encoding:
// the other encodings set the stream's failbit and write nothing.
#include <domain/output.h>

#include <type_traits>

#include <domain/text_block.h>

namespace domain {

namespace {

// A Vec3d field is declared with three components and any other element type with one; the values
// follow as text.
template <typename T>
void putArray(TextBlock& b, const char* name, const Field<T>& f) {
    b.put("<DataArray Name=\"");
    b.put(name);
    b.put(std::is_same_v<T, Vec3d> ? "\" NumberOfComponents=\"3\"" : "\" NumberOfComponents=\"1\"");
    b.put(" format=\"ascii\" type=\"Float64\">\n");
    appendText(b, f);
    b.put("</DataArray>\n");
}

}  // namespace

void writeImageData(std::ostream& out, const World& world, Encoding encoding) {
    writeImageData(out, world, encoding, Placement{Vec3i(), world.origin()});
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where) {
    // Tested before anything is put, so that a refused call leaves no partial XML in the stream.
    if (encoding != Encoding::ascii) {
        out.setstate(std::ios::failbit);
        return;
    }
    TextBlock b(out);
    b.put("<VTKFile type=\"ImageData\">\n");
    b.put("<ImageData Origin=\"");
    // VTK places node i at origin + i * spacing, with i counted from the extent's start, so the
    // origin is that of index 0: with origin -1, spacing 1 and offset 3, the first node lies at 2.
    b.putValue(where.origin);
    b.put("\" Spacing=\"");
    b.putValue(world.spacing());
    b.put("\" WholeExtent=\"");
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(where.offset[d]);
        b.put(' ');
        b.putInteger(std::int64_t(where.offset[d]) + world.nodes[d] - 1);
    }
    b.put("\">\n");
    b.put("<PointData>\n");
    // The names and component counts match those that writePImageData declares; change both
    // together.
    putArray(b, "NodeVol", world.nodeVol);
    putArray(b, "phi", world.phi);
    putArray(b, "rho", world.rho);
    putArray(b, "ef", world.ef);
    b.put("</PointData>\n");
    b.put("</ImageData>\n");
    b.put("</VTKFile>\n");
    b.flush();
}

}  // namespace domain
