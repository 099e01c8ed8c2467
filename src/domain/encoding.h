#ifndef DOMAIN_ENCODING_H
#define DOMAIN_ENCODING_H

#include <ostream>
#include <system_error>

#include <domain/encoding_type.h>
#include <domain/error.h>
#include <domain/export.h>
#include <domain/vec3.h>
#include <domain/world.h>

namespace domain {

// Where a World's nodes lie in a larger grid: the index of its node (0, 0, 0)
// there and the grid's origin.
struct Placement {
    Vec3i offset;
    Vec3d origin;
};

// Writes the world's grid and its fields NodeVol, phi, rho and ef as VTK XML
// image data with ASCII arrays in six significant digits, its nodes at index
// (0, 0, 0) and the world's own origin: the program's results file. A stream
// that fails, before or while the file is written, gives std::errc::io_error,
// and memory that runs out std::errc::not_enough_memory; nothing is thrown
// except what the caller's stream throws (with exceptions() set). The exact
// file, and the binary encodings: writeImageData(out, imageDataOf(world),
// {encoding}) in <domain/image_data.h>.
DOMAIN_API std::error_code writeSixDigitImageData(std::ostream& out, const World& world);

// The same with the world's nodes placed in a larger grid: the extent runs
// from where.offset to where.offset + counts - 1 and the origin is
// where.origin. An extent whose end does not fit int is refused with
// WriteError::extentPastInt (equal to std::errc::invalid_argument), nothing
// written.
DOMAIN_API std::error_code writeSixDigitImageData(std::ostream& out, const World& world,
                                                  const Placement& where);

// Deprecated, to be removed in the next major version: the World writers
// that say a failure only in the stream's state. writeImageData(out, world)
// writes what writeSixDigitImageData(out, world) writes. With an encoding,
// ascii writes the same six-digit file and the binary encodings what
// writeImageData(out, imageDataOf(world), {encoding}) writes (its offset and
// origin `where`'s); every double bit for bit in the machine's byte order,
// with 64-bit byte counts, and the origin and spacing in the shortest text
// that reads back as the same doubles. A refusal of those writers (a zlib
// request in a build without compression, a World whose origin is not
// finite or whose spacing is not finite and positive along an axis of more
// than one node, an extent whose end does not fit int) sets failbit and
// writes nothing; memory that runs out sets badbit. A file stream for the
// binary encodings is opened in binary mode, so that Windows does not write
// each byte 10 as 13 10.
[[deprecated("use writeSixDigitImageData, which returns a std::error_code")]]
DOMAIN_API void writeImageData(std::ostream& out, const World& world);
[[deprecated("ascii: use writeSixDigitImageData; the binary encodings: writeImageData(out, "
             "imageDataOf(world), {encoding}); both return a std::error_code")]]
DOMAIN_API void writeImageData(std::ostream& out, const World& world, Encoding encoding);
[[deprecated("ascii: use writeSixDigitImageData(out, world, where); the binary encodings: "
             "writeImageData with imageDataOf(world) placed at where; both return a "
             "std::error_code")]]
DOMAIN_API void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                               const Placement& where);

}  // namespace domain

#endif
