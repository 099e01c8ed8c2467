#ifndef DOMAIN_OUTPUT_H
#define DOMAIN_OUTPUT_H

#include <domain/export.h>
#include <domain/world.h>

namespace domain {

// Creates the directory "results" in the current working directory and says
// on standard output whether it was created, already existed or failed.
DOMAIN_API void makeResultsDir();

// Writes the world's image data (writeImageData in <domain/encoding.h>) into
// fields.vti inside results, named results\fields.vti
// on Windows and results/fields.vti elsewhere. A file that cannot be opened or
// written is reported on standard error; nothing is passed back.
DOMAIN_API void writeResults(const World& world);

}  // namespace domain

#endif
