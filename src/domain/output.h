#ifndef DOMAIN_OUTPUT_H
#define DOMAIN_OUTPUT_H

#include <ostream>

#include <domain/world.h>

namespace domain {

// Creates the directory "results" in the current working directory and says
// on standard output whether it was created, already existed or failed.
void makeResultsDir();

// Writes the world's grid and its fields NodeVol, phi, rho and ef as VTK XML
// image data with ASCII arrays.
void writeImageData(std::ostream& out, const World& world);

// How the arrays' values are put into the file.
enum class Encoding { ascii, base64, raw, zlib };

// The image data in the given encoding.
void writeImageData(std::ostream& out, const World& world, Encoding encoding);

// Where a World's nodes lie in a larger grid: the index of its node (0, 0, 0)
// there and the grid's origin.
struct Placement {
    Vec3i offset;
    Vec3d origin;
};

// The image data of a World that is a piece of a larger grid: WholeExtent
// offset .. offset + counts - 1, Origin where.origin.
void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where);

// Writes the image data into fields.vti inside results, named results\fields.vti
// on Windows and results/fields.vti elsewhere. A file that cannot be opened or
// written is reported on standard error; nothing is passed back.
void writeResults(const World& world);

}  // namespace domain

#endif
