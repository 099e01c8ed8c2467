#include "programs/results_file.h"

#include <domain/output.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "text/text_block.h"

#include "format/world_writer.h"
#include "files/replace_file.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace domain {

using namespace detail;

namespace {

enum class DirOutcome { created, exists, failed };

// The platform-specific part: the results directory and the separator in
// the file's name.
#ifdef _WIN32
constexpr const char* fileName = "results\\fields.vti";

DirOutcome createResultsDir() {
    if (CreateDirectoryW(L"results", nullptr)) return DirOutcome::created;
    return GetLastError() == ERROR_ALREADY_EXISTS ? DirOutcome::exists : DirOutcome::failed;
}
#else
constexpr const char* fileName = "results/fields.vti";

DirOutcome createResultsDir() {
    if (mkdir("results", 0777) == 0) return DirOutcome::created;
    return errno == EEXIST ? DirOutcome::exists : DirOutcome::failed;
}
#endif

// The whole file, every number formatted by the block itself, so that
// nothing depends on a stream's flags, width or locale.
void writeImage(TextBlock& b, const World& world) {
    writeAsciiImage(b, world, Placement{Vec3i(0, 0, 0), world.origin()});
}

}  // namespace

void detail::makeResultsDir() {
    switch (createResultsDir()) {
    case DirOutcome::created:
        std::cout << "Directory created!" << std::endl;
        break;
    case DirOutcome::exists:
        std::cout << "Directory already exists!" << std::endl;
        break;
    case DirOutcome::failed:
        std::cout << "Failed to create directory for some other reason!" << std::endl;
        break;
    }
}

void detail::writeResults(const World& world, bool durable) {
    // The file is written under a name of its own and renamed into place
    // only once it is complete and closed: the previous file stays as it was
    // whatever fails, and runs side by side each replace it whole. All that
    // the writer allocates is allocated before the new file is made, so that
    // running out of memory leaves no new file behind. The file stream gets
    // a buffer of ours; its own would be allocated on opening, and the block
    // does the buffering anyway.
    char streamBuffer[256];
    std::ofstream out;
    out.rdbuf()->pubsetbuf(streamBuffer, sizeof streamBuffer);
    TextBlock b(out);
    detail::FileReplacement file(fileName);
    if (!file.made()) {
        std::cerr << "Could not open " << fileName << std::endl;
        return;
    }
#ifdef _WIN32
    out.open(std::filesystem::path(file.temporary()));
#else
    out.open(file.temporary().c_str());
#endif
    if (!out.is_open()) {
        std::cerr << "Could not open " << fileName << std::endl;
        return;
    }
    writeImage(b, world);
    b.flush();
    // A failed write (disk full, size limit, I/O error) or one that shows
    // only when the file is closed (a network file system's) leaves the
    // previous file in place.
    out.close();
    if (out.fail() || file.commit(durable))
        std::cerr << "Could not write " << fileName << std::endl;
}

// The deprecated public forms, compiled into the library for this release
// only.
void makeResultsDir() { detail::makeResultsDir(); }
void writeResults(const World& world) { detail::writeResults(world); }
void writeResults(const World& world, const ResultsOptions& options) {
    detail::writeResults(world, options.durable);
}

}  // namespace domain
