#include "format/world_writer.h"

#include <array>
#include <cstdint>
#include <system_error>

#include "format/check_layout.h"
#include "format/chunk_text.h"
#include "format/layout_text.h"
#include "format/layout_writer.h"
#include "format/world_arrays.h"
#include "model/field_text.h"
#include "text/ordered_chunks.h"

namespace domain {

using namespace detail;

namespace {

// The ascii file into b; with more than one thread each array's text is made
// in chunks of entries on them and written straight to out, the stream that
// b writes to.
void putAsciiImage(TextBlock& b, const World& world, const Placement& where, std::ostream* out,
                   unsigned threads) {
    b.put("<VTKFile type=\"ImageData\">\n");
    b.put("<ImageData Origin=\"");
    b.putValue(where.origin);
    b.put("\" Spacing=\"");
    b.putValue(world.spacing());
    b.put("\" WholeExtent=\"");
    putExtent(b, where.offset, world.nodes);
    b.put("\">\n");
    b.put("<PointData>\n");
    const std::uint32_t layer = std::uint32_t(world.nx) * std::uint32_t(world.ny);
    const std::uint32_t layers = std::uint32_t(world.nz);
    for (const ArrayRef& a : worldArrays(world)) {
        putArrayStart(b, "DataArray", a, "ascii");
        b.put(">\n");
        const auto put = [&](const auto* v) {
            if (threads <= 1 || out == nullptr || layer == 0 || layers == 0) {
                putSixDigitLayers(b, v, layer, layers);
                return;
            }
            b.flush();
            writeTextChunks(*out, std::uint64_t(layer) * layers, asciiChunkValues, threads,
                            [&](TextBlock& chunk, std::uint64_t first, std::uint64_t last) {
                                putSixDigitRange(chunk, v, layer, first, last);
                            });
        };
        if (a.components == 3)
            put(reinterpret_cast<const Vec3d*>(a.bytes));
        else
            put(reinterpret_cast<const double*>(a.bytes));
        b.put("</DataArray>\n");
    }
    b.put("</PointData>\n");
    b.put("</ImageData>\n");
    b.put("</VTKFile>\n");
}

}  // namespace

void detail::writeAsciiImage(TextBlock& b, const World& world, const Placement& where) {
    putAsciiImage(b, world, where, nullptr, 1);
}

void detail::writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where, std::size_t blockBytes, int threads) {
    const unsigned n = threadsFor(threads);
    if (encoding == Encoding::ascii) {
        if (!extentFits(where.offset, world.nodes)) {
            out.setstate(std::ios::failbit);
            return;
        }
        TextBlock b(out);
        putAsciiImage(b, world, where, &out, n);
        b.flush();
        return;
    }
    const std::array<ArrayRef, 4> arrays = worldArrays(world);
    const ImageLayout layout{ImageGrid{world.nodes, where.origin, world.spacing(), where.offset},
                             ArrayList{arrays.data(), arrays.size()}, ArrayList{}};
    const std::error_code e = writeLayout(out, layout, encoding, blockBytes, n);
    if (e == std::errc::not_enough_memory)
        out.setstate(std::ios::badbit);
    else if (e)
        out.setstate(std::ios::failbit);
}

void detail::writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where, std::size_t blockBytes) {
    writeImageData(out, world, encoding, where, blockBytes, 1);
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where) {
    writeImageData(out, world, encoding, where, zlibBlockBytes);
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding) {
    writeImageData(out, world, encoding, Placement{Vec3i(0, 0, 0), world.origin()});
}

void writeImageData(std::ostream& out, const World& world) {
    TextBlock b(out);
    writeAsciiImage(b, world, Placement{Vec3i(0, 0, 0), world.origin()});
    b.flush();
}

}  // namespace domain
