/*
 * Writes the program's World to a stream as VTK image data. The work meets in writeWorldImage:
 * binary encodings become an ImageLayout over the World's own memory and go to the general
 * writeLayout, while ascii is formatted here by putAsciiImage, on several threads if asked. The
 * functions that return an error code pass its result on, and the writeImageData overloads turn it
 * into stream state.
 */
#include "format/world_writer.h"

#include <array>
#include <cstdint>
#include <new>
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
    // Entries are counted in layers of nx * ny nodes: a 4 x 3 x 2 World has layers of 12, 2 of
    // them, and so 24 entries in each array.
    const std::uint32_t layer = std::uint32_t(world.nx) * std::uint32_t(world.ny);
    const std::uint32_t layers = std::uint32_t(world.nz);
    for (const ArrayRef& a : worldArrays(world)) {
        putArrayStart(b, "DataArray", a, "ascii");
        b.put(">\n");
        const auto put = [&](const auto* v) {
            // Without a stream to write chunks to, or with one thread or no nodes, the whole array
            // goes through b.
            if (threads <= 1 || out == nullptr || layer == 0 || layers == 0) {
                putSixDigitLayers(b, v, layer, layers);
                return;
            }
            // The chunks bypass b and go straight to the stream, so the tags b still holds must go
            // out first, or they would land after the values they introduce.
            b.flush();
            // The count is widened before it is multiplied, so two 32-bit factors cannot wrap.
            // Chunks are cut by entries, not layers, which is why each range is passed along with
            // the layer size.
            writeTextChunks(*out, std::uint64_t(layer) * layers, asciiChunkValues, threads,
                            [&](TextBlock& chunk, std::uint64_t first, std::uint64_t last) {
                                putSixDigitRange(chunk, v, layer, first, last);
                            });
        };
        // The casts give back the types that worldArrayList hid behind byte pointers: Vec3d for
        // `ef`, double for the other three. An array of another type would need its own case here.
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
    // The null stream keeps all text in b, in order, and leaves the flush to the caller.
    putAsciiImage(b, world, where, nullptr, 1);
}

std::error_code detail::writeWorldImage(std::ostream& out, const World& world, Encoding encoding,
                                        const Placement& where, std::size_t blockBytes,
                                        int threads, int level) {
    const unsigned n = threadsFor(threads);
    // blockBytes and level matter only on this branch; the ascii path reads neither. The layout
    // refers to `arrays` and to the World's values, so both must last until writeLayout returns.
    if (encoding != Encoding::ascii) {
        const std::array<ArrayRef, 4> arrays = worldArrays(world);
        const ImageLayout layout{ImageGrid{world.nodes, where.origin, world.spacing(), where.offset},
                                 ArrayList{arrays.data(), arrays.size()}, ArrayList{}};
        return writeLayout(out, layout, encoding, blockBytes, n, level);
    }
    // This is tested before any output. VTK extents include their last index, so an offset of
    // 2147483647 with 2 nodes would end at 2147483648, past a 32-bit int.
    if (!extentFits(where.offset, world.nodes)) return WriteError::extentPastInt;
    if (!out) return std::make_error_code(std::errc::io_error);
    try {
        TextBlock b(out);
        putAsciiImage(b, world, where, &out, n);
        b.flush();
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    return out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

std::error_code writeSixDigitImageData(std::ostream& out, const World& world,
                                       const Placement& where) {
    return writeWorldImage(out, world, Encoding::ascii, where, zlibBlockBytes, 1);
}

std::error_code writeSixDigitImageData(std::ostream& out, const World& world) {
    return writeSixDigitImageData(out, world, Placement{Vec3i(0, 0, 0), world.origin()});
}

// The deprecated World writers, which say a failure in the stream's state:
// badbit for memory that ran out, failbit for a refusal (a stream that
// failed has its own).
namespace {

void showInStream(std::ostream& out, const std::error_code& e) {
    // Memory is tested first because the second test matches every error. An io_error also gets
    // failbit, added to the bits the stream already has, and success changes nothing.
    if (e == std::errc::not_enough_memory)
        out.setstate(std::ios::badbit);
    else if (e)
        out.setstate(std::ios::failbit);
}

}  // namespace

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where) {
    showInStream(out, writeWorldImage(out, world, encoding, where, zlibBlockBytes, 1));
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding) {
    const Placement where{Vec3i(0, 0, 0), world.origin()};
    showInStream(out, writeWorldImage(out, world, encoding, where, zlibBlockBytes, 1));
}

void writeImageData(std::ostream& out, const World& world) {
    showInStream(out, writeSixDigitImageData(out, world));
}

}  // namespace domain
