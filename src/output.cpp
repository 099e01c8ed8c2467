#include <domain/output.h>

#include <cerrno>
#include <fstream>
#include <iostream>

#include <domain/text_block.h>

#include "encoding_detail.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace domain {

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

void makeResultsDir() {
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

void writeImageData(std::ostream& out, const World& world) {
    TextBlock b(out);
    writeImage(b, world);
    b.flush();
}

void writeResults(const World& world) {
    // Opening the file empties it, so all that the writer allocates is
    // allocated first: running out of memory then leaves the previous file
    // as it was. The file stream gets a buffer of ours; its own would be
    // allocated on opening, and the block does the buffering anyway.
    char streamBuffer[256];
    std::ofstream out;
    out.rdbuf()->pubsetbuf(streamBuffer, sizeof streamBuffer);
    TextBlock b(out);
    out.open(fileName);
    if (!out.is_open()) {
        std::cerr << "Could not open " << fileName << std::endl;
        return;
    }
    writeImage(b, world);
    b.flush();
    out.close();
    // A failed write (disk full, I/O error) would otherwise leave a truncated
    // file that looks like results.
    if (out.fail()) std::cerr << "Could not write " << fileName << std::endl;
}

}  // namespace domain
