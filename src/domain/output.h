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

// How writeResults replaces the file.
struct ResultsOptions {
    // The new file flushed to stable storage before the rename that puts it
    // in place and the results folder after it, so that a machine that
    // crashes after the call finds the new file whole; a flush that fails is
    // reported as a file that could not be written.
    bool durable = false;
};

// writeResults(world), replaced as the options say; the same bytes and lines.
DOMAIN_API void writeResults(const World& world, const ResultsOptions& options);

}  // namespace domain

#endif
