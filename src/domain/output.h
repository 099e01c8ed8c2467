#ifndef DOMAIN_OUTPUT_H
#define DOMAIN_OUTPUT_H

#include <ostream>

#include <domain/encoding.h>
#include <domain/world.h>

namespace domain {

// Creates the directory "results" in the current working directory and says
// on standard output whether it was created, already existed or failed.
void makeResultsDir();

// Writes the world's grid and its fields NodeVol, phi, rho and ef as VTK XML
// image data with ASCII arrays.
void writeImageData(std::ostream& out, const World& world);

// Writes the image data into fields.vti inside results, named results\fields.vti
// on Windows and results/fields.vti elsewhere. A file that cannot be opened or
// written is reported on standard error; nothing is passed back.
void writeResults(const World& world);

}  // namespace domain

#endif
