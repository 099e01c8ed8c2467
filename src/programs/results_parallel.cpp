#include "programs/results_parallel.h"

#include <iostream>
#include <string>

#include "files/replace_file.h"
#include "parallel/parallel_image.h"

namespace domain {

namespace {

// The block's World placed in the whole grid: its offset there and the
// whole grid's origin; a rank without nodes holds none.
ImageData placedBlock(const Decomposition& d, const World* block, int rank) {
    // A rank with a null block keeps this value, without nodes, so that it can still join the
    // collective write.
    ImageData data{ImageGrid{Vec3i(0, 0, 0), d.x0, Vec3d()}, {}, {}};
    if (block != nullptr) {
        data = imageDataOf(*block);
        // Offset and origin belong together: the offset counts nodes from d.x0, so an origin at
        // the block's own corner would shift the block twice.
        data.grid.offset = blockOf(d, rank).offset;
        data.grid.origin = d.x0;
    }
    return data;
}

// Whether a failed durable write had already put its file at `results`
// (the flush of the folder after the rename failed): the file there is no
// longer the one that stood before (rank 0's stamps).
bool putInPlace(const detail::FileStamp& before, const std::filesystem::path& results,
                bool durable) {
    return durable && detail::stampOf(results) != before;
}

}  // namespace

bool detail::writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                                  Encoding encoding, bool durable) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const ImageData data = placedBlock(d, block, rank);
    const std::filesystem::path results = std::filesystem::path("results") / "fields.pvti";
    const detail::FileStamp before = rank == 0 ? detail::stampOf(results) : detail::FileStamp{};
    const detail::CommitOutcome outcome =
        detail::writeParallel(comm, results, data, WriteOptions{encoding, 1, durable});
    if (outcome.error && rank == 0) {
        for (const std::string& line : outcome.failures) std::cerr << line << std::endl;
        if (putInPlace(before, results, durable))
            std::cerr << "The data set " << results.string()
                      << " is the new one, though not yet durable" << std::endl;
        else
            std::cerr << "The data set " << results.string() << " was left as it was" << std::endl;
    }
    return !outcome.error;
}

// The deprecated public form, compiled into domain::mpi for this release
// only.
bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding, bool durable) {
    return detail::writeResultsParallel(comm, d, block, encoding, durable);
}

bool detail::writeResultsShared(MPI_Comm comm, const Decomposition& d, const World* block,
                                Encoding encoding, bool durable) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const ImageData data = placedBlock(d, block, rank);
    const std::filesystem::path results = std::filesystem::path("results") / "fields.vti";
    const detail::FileStamp before = rank == 0 ? detail::stampOf(results) : detail::FileStamp{};
    const std::error_code e =
        writeSharedImageFile(comm, results, data, WriteOptions{encoding, 1, durable});
    if (e && rank == 0 && putInPlace(before, results, durable))
        std::cerr << "Could not flush " << results.parent_path().string() << " after putting "
                  << results.string() << " in place: " << e.message() << std::endl
                  << "The file " << results.string() << " is the new one, though not yet durable"
                  << std::endl;
    else if (e && rank == 0)
        std::cerr << "Could not write " << results.string() << ": " << e.message() << std::endl
                  << "The file " << results.string() << " was left as it was" << std::endl;
    return !e;
}

}  // namespace domain
