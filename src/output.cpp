#include "output.h"

#include <fstream>
#include <iostream>
#include <locale>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#endif

namespace {

enum class DirOutcome { created, exists, failed };

// The only platform-specific code: the results directory, the separator in
// the file's name and what a console write to a vanished reader does.
#ifdef _WIN32
constexpr const char* fileName = "results\\fields.vti";

// A write to a closed pipe fails with an error there; it raises no signal.
void ignoreLostReader() {}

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

// Without this, a write to a pipe whose reader has gone raises SIGPIPE, which
// ends the process; ignored, the write fails with EPIPE and its text is lost.
void ignoreLostReader() { std::signal(SIGPIPE, SIG_IGN); }
#endif

// One point-data array of Float64 values: opening line, values, closing line.
template <typename T>
void writeArray(std::ostream& out, const char* name, int components, const Field<T>& f) {
    out << "<DataArray Name=\"" << name << "\" NumberOfComponents=\"" << components
        << "\" format=\"ascii\" type=\"Float64\">\n"
        << f << "</DataArray>\n";
}

}  // namespace

void keepRunningWithoutConsole() { ignoreLostReader(); }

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
    const Vec3d x0 = world.origin();
    const Vec3d dh = world.spacing();
    out << "<VTKFile type=\"ImageData\">\n";
    out << "<ImageData Origin=\"" << x0 << "\" Spacing=\"" << dh << "\" WholeExtent=\"0 "
        << world.nx - 1 << " 0 " << world.ny - 1 << " 0 " << world.nz - 1 << "\">\n";
    out << "<PointData>\n";
    writeArray(out, "NodeVol", 1, world.nodeVol);
    writeArray(out, "phi", 1, world.phi);
    writeArray(out, "rho", 1, world.rho);
    writeArray(out, "ef", 3, world.ef);
    out << "</PointData>\n";
    out << "</ImageData>\n";
    out << "</VTKFile>\n";
}

void writeResults(const World& world) {
    std::ofstream out(fileName);
    if (!out.is_open()) {
        std::cerr << "Could not open " << fileName << std::endl;
        return;
    }
    // Readers of ASCII arrays need a full stop as the decimal point and no
    // digit grouping, whatever the global locale says.
    out.imbue(std::locale::classic());
    writeImageData(out, world);
    out.close();
    // A failed write (disk full, I/O error) would otherwise leave a truncated
    // file that looks like results.
    if (out.fail()) std::cerr << "Could not write " << fileName << std::endl;
}
