#ifndef DOMAIN_OUTPUT_H
#define DOMAIN_OUTPUT_H

// The program's results folder and file, which are not the library's: all
// of this is deprecated and leaves the library in the next major version.
// writeImageFile in <domain/image_data.h> writes a file and returns why it
// could not.

#include <domain/export.h>
#include <domain/world.h>

namespace domain {

// Creates the directory "results" in the current working directory and says
// on standard output whether it was created, already existed or failed.
[[deprecated("the program's own; use std::filesystem::create_directory")]]
DOMAIN_API void makeResultsDir();

// Writes the world's image data (writeSixDigitImageData in
// <domain/encoding.h>) into fields.vti inside results, named
// results\fields.vti on Windows and results/fields.vti elsewhere. A file that
// cannot be opened or written is reported on standard error; nothing is
// passed back.
[[deprecated("the program's own; use writeImageFile, which returns a std::error_code")]]
DOMAIN_API void writeResults(const World& world);

// How the deprecated writeResults replaces the file.
struct ResultsOptions {
    // The new file flushed to stable storage before the rename that puts it
    // in place and the results folder after it, so that a machine that
    // crashes after the call finds the new file whole; a flush that fails is
    // reported as a file that could not be written.
    bool durable = false;
};

// writeResults(world), replaced as the options say; the same bytes and lines.
[[deprecated("the program's own; use writeImageFile with WriteOptions::durable")]]
DOMAIN_API void writeResults(const World& world, const ResultsOptions& options);

}  // namespace domain

#endif
