#ifndef DOMAIN_RESULTS_FILE_H
#define DOMAIN_RESULTS_FILE_H

// The program's results folder and file; not installed. Marked DOMAIN_API:
// the programs reach it in a shared core, which for this release still
// holds it for the deprecated forms in <domain/output.h>.

#include <domain/export.h>
#include <domain/world.h>

namespace domain::detail {

// Creates the directory "results" in the current working directory and says
// on standard output whether it was created, already existed or failed.
DOMAIN_API void makeResultsDir();

// Writes the world's six-digit image data (writeSixDigitImageData in
// <domain/encoding.h>) into fields.vti inside results, named
// results\fields.vti on Windows and results/fields.vti elsewhere, replaced
// whole. With `durable` the new file is flushed to stable storage before the
// rename that puts it in place and the results folder after it; a flush that
// fails is reported as a file that could not be written. A file that cannot
// be opened or written is reported on standard error.
DOMAIN_API void writeResults(const World& world, bool durable = false);

}  // namespace domain::detail

#endif
