#include <domain/output.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <chrono>

#include "text_block.h"

#include "encoding_detail.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace domain {

namespace {

enum class DirOutcome { created, exists, failed };

// What stands at the name of a new file the writer tries to make.
enum class NewFile { made, taken, failed };

// The platform-specific part: the results directory, the separator in the
// file's name, the making of a file that no other run can have, and its
// move into the place of the results file.
#ifdef _WIN32
constexpr const char* fileName = "results\\fields.vti";
constexpr const char* tempPattern = "results\\fields.vti.%lu-%u.tmp";

DirOutcome createResultsDir() {
    if (CreateDirectoryW(L"results", nullptr)) return DirOutcome::created;
    return GetLastError() == ERROR_ALREADY_EXISTS ? DirOutcome::exists : DirOutcome::failed;
}

unsigned long processId() { return GetCurrentProcessId(); }

// A folder, or a file that its owner made read-only, stands at the name.
bool keptAsItIs() {
    const DWORD a = GetFileAttributesA(fileName);
    return a != INVALID_FILE_ATTRIBUTES &&
           (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
}

NewFile createNew(const char* name) {
    const HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? NewFile::taken
                                                                    : NewFile::failed;
    }
    CloseHandle(h);
    return NewFile::made;
}

// Replaces what stands at the results file's name: a plain rename there
// fails where the name exists.
bool replaceResults(const char* from) {
    return MoveFileExA(from, fileName, MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
constexpr const char* fileName = "results/fields.vti";
constexpr const char* tempPattern = "results/fields.vti.%lu-%u.tmp";

DirOutcome createResultsDir() {
    if (mkdir("results", 0777) == 0) return DirOutcome::created;
    return errno == EEXIST ? DirOutcome::exists : DirOutcome::failed;
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

// A directory, or a file that its owner made read-only for us, stands at
// the name. Anything else there (a file we may write, a FIFO, a symbolic
// link) is replaced, never opened.
bool keptAsItIs() {
    struct stat st;
    if (lstat(fileName, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && access(fileName, W_OK) != 0 && errno != ENOENT;
}

// Made with O_EXCL, so that a name another run has made is never shared;
// with the previous file's permissions where there is one, as writing over
// it kept them.
NewFile createNew(const char* name) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? NewFile::taken : NewFile::failed;
    struct stat st;
    if (lstat(fileName, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 0777);
    close(fd);
    return NewFile::made;
}

// A rename replaces the entry at the name whole, whatever it is.
bool replaceResults(const char* from) { return std::rename(from, fileName) == 0; }
#endif

// Room for a temporary file's name: the pattern with two numbers.
constexpr std::size_t tempNameRoom = 64;

// Makes a new, empty file beside the results file under a name that no
// other run uses, and puts its name into `name`; false if none could be made.
bool createTemp(char (&name)[tempNameRoom]) {
    static unsigned made = 0;
    // After a name taken, by a killed run of the same pid (every run is pid
    // 1 in a container), numbers from the clock: leftovers of earlier runs
    // never exhaust the tries.
    for (int tries = 0; tries < 100; ++tries) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const unsigned n = tries == 0 ? made++
                                      : static_cast<unsigned>(ticks ^ (ticks >> 32)) * 2654435761u;
        std::snprintf(name, tempNameRoom, tempPattern, processId(), n);
        switch (createNew(name)) {
        case NewFile::made: return true;
        case NewFile::taken: break;
        case NewFile::failed: return false;
        }
    }
    return false;
}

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
    // The file is written under a name of its own and renamed into place
    // only once it is complete and closed: the previous file stays as it was
    // whatever fails, and runs side by side each replace it whole. All that
    // the writer allocates is allocated first, so that running out of memory
    // leaves no new file behind. The file stream gets a buffer of ours; its
    // own would be allocated on opening, and the block does the buffering
    // anyway.
    char streamBuffer[256];
    std::ofstream out;
    out.rdbuf()->pubsetbuf(streamBuffer, sizeof streamBuffer);
    TextBlock b(out);
    char temp[tempNameRoom];
    if (keptAsItIs() || !createTemp(temp)) {
        std::cerr << "Could not open " << fileName << std::endl;
        return;
    }
    out.open(temp);
    if (!out.is_open()) {
        std::remove(temp);
        std::cerr << "Could not open " << fileName << std::endl;
        return;
    }
    writeImage(b, world);
    b.flush();
    // A failed write (disk full, size limit, I/O error) or one that shows
    // only when the file is closed (a network file system's) leaves the
    // previous file in place.
    out.close();
    if (out.fail() || !replaceResults(temp)) {
        std::remove(temp);
        std::cerr << "Could not write " << fileName << std::endl;
    }
}

}  // namespace domain
