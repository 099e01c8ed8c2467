#include <domain/mpi_output.h>

#include <filesystem>
#include <system_error>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <domain/parallel_output.h>

namespace domain {

namespace {

// The folder of the data set, with the platform's separator.
#ifdef _WIN32
const std::string folder = "results\\";
#else
const std::string folder = "results/";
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

// Writes the file at path with `write`: whole when it was opened, written
// and closed without a stream error.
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

}  // namespace

bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const std::string piece = folder + pieceName(rank);
    const std::string index = folder + "fields.pvti";
    const std::string pieceTmp = piece + ".tmp";
    const std::string indexTmp = index + ".tmp";

    // Only files this rank made are removed again, never what stood in
    // their way.
    Written pieceFile = Written::notOpened;
    Written indexFile = Written::notOpened;
    int outcome = 0;
    if (block != nullptr) {
        const Placement where{blockOf(d, rank).first, d.x0};
        pieceFile = writeFile(pieceTmp, [&](std::ostream& out) {
            writeImageData(out, *block, encoding, where);
        });
        if (pieceFile != Written::whole) outcome |= pieceFailed;
    }
    if (rank == 0) {
        indexFile = writeFile(indexTmp, [&](std::ostream& out) { writePImageData(out, d, encoding); });
        if (indexFile != Written::whole) outcome |= indexFailed;
    }
    // The one collective that every file was written.
    const std::vector<int> written = gather(comm, outcome);
    if (!none(written)) {
        if (pieceFile != Written::notOpened) removeFile(pieceTmp);
        if (indexFile != Written::notOpened) removeFile(indexTmp);
        if (rank == 0) {
            report(written, "write", index);
            std::cerr << "The data set " << index << " was left as it was" << std::endl;
        }
        return false;
    }

    // Every piece in place before the index that names them.
    int placed = 0;
    if (block != nullptr && !moveFile(pieceTmp, piece)) {
        removeFile(pieceTmp);
        placed = pieceFailed;
    }
    const std::vector<int> renamed = gather(comm, placed);
    int done = 0;
    if (rank == 0) {
        if (!none(renamed)) {
            report(renamed, "put in place", index);
        } else if (!moveFile(indexTmp, index)) {
            report(std::vector<int>{indexFailed}, "put in place", index);
        } else {
            done = 1;
        }
        if (!done) {
            removeFile(indexTmp);
            std::cerr << "The index " << index << " was left as it was" << std::endl;
        }
    }
    MPI_Bcast(&done, 1, MPI_INT, 0, comm);
    return done != 0;
}

}  // namespace domain
