#include <domain/mpi_output.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/parallel_output.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace domain {

namespace {

// What stands at the name of a new file a rank tries to make.
enum class NewFile { made, taken, failed };

// The platform-specific part: the folder of the data set with the
// platform's separator, the process id that makes a run's names its own,
// the making of a file that no other run can have, and the lock that lets
// one run at a time put its files in place.
#ifdef _WIN32
const std::string folder = "results\\";

unsigned long processId() { return GetCurrentProcessId(); }

// CREATE_NEW fails on any name that exists, a link included.
NewFile createNew(const std::string& name) {
    const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? NewFile::taken
                                                                    : NewFile::failed;
    }
    CloseHandle(h);
    return NewFile::made;
}

// Taken (when `take`) and held while a file opened without sharing stays open; the system closes
// it when the process ends, however it ends.
class CommitLock {
public:
    explicit CommitLock(bool take) : h_(INVALID_HANDLE_VALUE) {
        while (take) {
            h_ = CreateFileA("results\\fields.pvti.lock", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (h_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return;
            Sleep(10);
        }
    }
    ~CommitLock() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    CommitLock(const CommitLock&) = delete;
    CommitLock& operator=(const CommitLock&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};
#else
const std::string folder = "results/";

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

// O_EXCL fails on any name that exists, a symbolic link included, so that
// nothing is written through a link planted at the name.
NewFile createNew(const std::string& name) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? NewFile::taken : NewFile::failed;
    close(fd);
    return NewFile::made;
}

// Taken when `take`: an exclusive flock on the results directory itself: no file to leave
// behind, and the system lets go when the process ends, however it ends.
class CommitLock {
public:
    explicit CommitLock(bool take)
        : fd_(take ? open("results", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1) {
        if (fd_ < 0) return;
        int r;
        while ((r = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~CommitLock() {
        if (fd_ >= 0) close(fd_);
    }
    CommitLock(const CommitLock&) = delete;
    CommitLock& operator=(const CommitLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};
#endif

// Removes path if it is there.
void removeFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Whether `from` now stands at `to`, replacing what stood there (also on
// Windows, where the C library's rename does not replace).
bool moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

// What became of a file that was to be written.
enum class Written { notOpened, incomplete, whole };

// Writes the file at path, made empty by createNew, with `write`: whole
// when it was opened, written and closed without a stream error.
template <typename Write>
Written writeFile(const std::string& path, Write write) {
    std::ofstream out(path, std::ios::binary);
    if (!out.is_open()) return Written::notOpened;
    write(out);
    out.close();
    return out.fail() ? Written::incomplete : Written::whole;
}

// What went wrong on a rank, as bits: its piece, the index (rank 0 only).
constexpr int pieceFailed = 1;
constexpr int indexFailed = 2;

// Each rank's outcome, gathered on every rank.
std::vector<int> gather(MPI_Comm comm, int outcome) {
    int size = 0;
    MPI_Comm_size(comm, &size);
    std::vector<int> all(static_cast<std::size_t>(size));
    MPI_Allgather(&outcome, 1, MPI_INT, all.data(), 1, MPI_INT, comm);
    return all;
}

bool none(const std::vector<int>& outcomes) {
    for (int o : outcomes)
        if (o != 0) return false;
    return true;
}

// Says on standard error, one line a file, which ranks could not `what`
// which of their files.
void report(const std::vector<int>& outcomes, const char* what, const std::string& index) {
    for (std::size_t r = 0; r < outcomes.size(); ++r) {
        if (outcomes[r] & pieceFailed)
            std::cerr << "Rank " << r << " could not " << what << ' ' << folder
                      << pieceName(static_cast<int>(r)) << std::endl;
        if (outcomes[r] & indexFailed)
            std::cerr << "Rank " << r << " could not " << what << ' ' << index << std::endl;
    }
}

// The names a run writes under before its files go into place: rank 0's
// process id and a count, the same on every rank, so that runs side by
// side never share one.
struct RunNames {
    std::string pieceTmp;
    std::string indexTmp;
    std::string pieceBackup;
};

RunNames runNames(const std::string& piece, const std::string& index, unsigned long pid,
                  unsigned long n) {
    char tag[48];
    std::snprintf(tag, sizeof tag, ".%lu-%lu", pid, n);
    return RunNames{piece + tag + ".tmp", index + tag + ".tmp", piece + tag + ".bak"};
}

}  // namespace

bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const std::string piece = folder + pieceName(rank);
    const std::string index = folder + "fields.pvti";

    // Every rank makes its temporary files new, under names rank 0 hands
    // out; where any rank finds a name taken (a file a crashed run left),
    // all try the next.
    static unsigned long made = 0;
    RunNames names;
    int outcome = 0;
    bool pieceMade = false;
    bool indexMade = false;
    for (int tries = 0;; ++tries) {
        unsigned long tag[2] = {processId(), made++};
        MPI_Bcast(tag, 2, MPI_UNSIGNED_LONG, 0, comm);
        names = runNames(piece, index, tag[0], tag[1]);
        outcome = 0;
        int taken = 0;
        const auto make = [&](const std::string& name, int failed, bool& ok) {
            const NewFile f = createNew(name);
            ok = f == NewFile::made;
            if (f == NewFile::taken) taken = 1;
            if (f == NewFile::failed) outcome |= failed;
        };
        if (block != nullptr) make(names.pieceTmp, pieceFailed, pieceMade);
        if (rank == 0) make(names.indexTmp, indexFailed, indexMade);
        int anyTaken = 0;
        MPI_Allreduce(&taken, &anyTaken, 1, MPI_INT, MPI_MAX, comm);
        if (anyTaken == 0) break;
        if (pieceMade) removeFile(names.pieceTmp);
        if (indexMade) removeFile(names.indexTmp);
        pieceMade = indexMade = false;
        if (tries == 99) {
            if (block != nullptr) outcome |= pieceFailed;
            if (rank == 0) outcome |= indexFailed;
            break;
        }
    }

    if (pieceMade) {
        const Placement where{blockOf(d, rank).first, d.x0};
        const Written w = writeFile(names.pieceTmp, [&](std::ostream& out) {
            writeImageData(out, *block, encoding, where);
        });
        if (w != Written::whole) outcome |= pieceFailed;
    }
    if (indexMade) {
        const Written w = writeFile(names.indexTmp,
                                    [&](std::ostream& out) { writePImageData(out, d, encoding); });
        if (w != Written::whole) outcome |= indexFailed;
    }
    // The one collective that every file was written.
    const std::vector<int> written = gather(comm, outcome);
    if (!none(written)) {
        if (pieceMade) removeFile(names.pieceTmp);
        if (indexMade) removeFile(names.indexTmp);
        if (rank == 0) {
            report(written, "write", index);
            std::cerr << "The data set " << index << " was left as it was" << std::endl;
        }
        return false;
    }

    // One run at a time puts its files in place, so that runs side by side
    // each leave a whole data set, never one's index over another's pieces.
    // Rank 0 holds the lock for all; the others wait for it here.
    CommitLock lock(rank == 0);
    int locked = 0;
    if (rank == 0) locked = lock.held() ? 1 : 0;
    MPI_Bcast(&locked, 1, MPI_INT, 0, comm);
    if (locked == 0) {
        if (pieceMade) removeFile(names.pieceTmp);
        if (indexMade) removeFile(names.indexTmp);
        if (rank == 0)
            std::cerr << "Could not lock results to put " << index << " in place" << std::endl
                      << "The data set " << index << " was left as it was" << std::endl;
        return false;
    }

    // Each piece goes into place, the previous one moved aside first so that
    // it can be put back. A directory in the way is left alone: the rename
    // onto it fails.
    bool backedUp = false;
    bool placed = false;
    int failed = 0;
    if (pieceMade) {
        std::error_code ec;
        const auto st = std::filesystem::symlink_status(piece, ec);
        const bool present = !ec && std::filesystem::exists(st);
        if (present && !std::filesystem::is_directory(st)) {
            backedUp = moveFile(piece, names.pieceBackup);
            if (!backedUp) failed = pieceFailed;
        }
        if (failed == 0) placed = moveFile(names.pieceTmp, piece);
        if (!placed) {
            removeFile(names.pieceTmp);
            failed = pieceFailed;
        }
    }
    const std::vector<int> renamed = gather(comm, failed);
    // The index last, once every piece it names is in place.
    int done = 0;
    if (rank == 0) {
        if (!none(renamed)) {
            report(renamed, "put in place", index);
        } else if (!moveFile(names.indexTmp, index)) {
            report(std::vector<int>{indexFailed}, "put in place", index);
        } else {
            done = 1;
        }
        if (!done) removeFile(names.indexTmp);
    }
    MPI_Bcast(&done, 1, MPI_INT, 0, comm);
    if (done != 0) {
        if (backedUp) removeFile(names.pieceBackup);
        return true;
    }

    // Every rank puts back what stood at its piece's name before.
    int unrestored = 0;
    if (backedUp) {
        if (!moveFile(names.pieceBackup, piece)) unrestored = pieceFailed;
    } else if (placed) {
        removeFile(piece);
    }
    const std::vector<int> restored = gather(comm, unrestored);
    if (rank == 0) {
        if (none(restored)) {
            std::cerr << "Every piece put back: the data set " << index << " was left as it was"
                      << std::endl;
        } else {
            report(restored, "put back the previous", index);
            std::cerr << "The data set " << index << " may mix old and new pieces" << std::endl;
        }
    }
    return false;
}

}  // namespace domain
