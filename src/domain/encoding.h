#ifndef DOMAIN_ENCODING_H
#define DOMAIN_ENCODING_H

#include <ostream>

#include <domain/export.h>
#include <domain/vec3.h>
#include <domain/world.h>

namespace domain {

// How the data arrays of the image-data file are written: ascii, the
// program's text with 6 significant digits; base64, inline binary that stays
// well-formed XML; raw, appended binary bytes, the fastest to write and to
// read but not XML; zlib, appended binary compressed in blocks, the smallest.
enum class Encoding { ascii, base64, raw, zlib };

// Where a World's nodes lie in a larger grid: the index of its node (0, 0, 0)
// there and the grid's origin.
struct Placement {
    Vec3i offset;
    Vec3d origin;
};

// Writes the world's grid and its fields NodeVol, phi, rho and ef as VTK XML
// image data with ASCII arrays in six significant digits: the program's
// results file.
DOMAIN_API void writeImageData(std::ostream& out, const World& world);

// Writes the world as image data in the given encoding, its nodes at index
// (0, 0, 0) and the world's own origin. ascii writes what the two-argument
// writeImageData writes. The binary encodings write every double bit for bit
// in the machine's byte order, with 64-bit byte counts, and the origin and
// spacing in the shortest text that reads back as the same doubles. Nothing
// is thrown and nothing passed back: a failure shows in the stream's state,
// and a zlib request in a build without compression sets failbit and writes
// nothing, as does, in the binary encodings, a World whose origin is not
// finite or whose spacing is not finite and positive along an axis of more
// than one node (a box of no extent there), which VTK would read as another
// grid. A file stream for the binary encodings is opened in binary mode,
// so that Windows does not write each byte 10 as 13 10.
DOMAIN_API void writeImageData(std::ostream& out, const World& world, Encoding encoding);

// The same with the world's nodes placed in a larger grid: the extent runs
// from where.offset to where.offset + counts - 1 and the origin is
// where.origin. An extent whose end does not fit int sets failbit and
// writes nothing.
DOMAIN_API void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where);

// Whether this build can write the zlib encoding.
DOMAIN_API bool zlibAvailable();

}  // namespace domain

#endif
