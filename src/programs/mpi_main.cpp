// domain-mpi: the driver's set-up, or other counts over the same box, split
// over the ranks of MPI_COMM_WORLD and written as one parallel data set.
#include <cstdint>
#include <iostream>
#include <memory>
#include <new>

#include <domain/mpi_output.h>

#include <domain/announce.h>
#include <domain/decomposition.h>

#include "parallel/parallel_commit.h"
#include "files/interrupt_registry.h"
#include "programs/mpi_arguments.h"
#include "programs/program_console.h"
#include "programs/results_file.h"
#include "programs/results_parallel.h"

namespace {

using namespace domain;

// MPI from the start of main to its end.
class MpiSession {
public:
    MpiSession(int& argc, char**& argv) { MPI_Init(&argc, &argv); }
    ~MpiSession() { MPI_Finalize(); }
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
};

// Rank's block as its World (null for a block without nodes), or, where some
// rank cannot allocate its own, null everywhere and the lowest such rank in
// `lacking` (one collective; size when every rank has its block).
std::unique_ptr<World> allocateBlock(const Decomposition& d, int rank, int size, int& lacking) {
    std::unique_ptr<World> block;
    int mine = size;
    try {
        block = makeBlockWorld(d, rank);
    } catch (const std::bad_alloc&) {
        mine = rank;
    }
    MPI_Allreduce(&mine, &lacking, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (lacking != size) block.reset();
    return block;
}

// The program after MPI_Init: its status.
int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    MpiSession mpi(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Not one that a rank could vote: the job ends on every rank.
        detail::outOfMemory(MPI_COMM_WORLD);
    }
}

namespace {

int run(int argc, char** argv) {
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // One set of lines for the run, rank 0's, not one a rank.
    if (rank == 0) setAnnouncementStream(&std::cout);
    detail::keepRunningWithoutConsole();
    detail::guardWritesAgainstSignals();

    detail::MpiRequest request;
    const detail::MpiParsed parsed =
        detail::parseMpiArguments(argc, argv, zlibAvailable(), request);
    if (parsed != detail::MpiParsed::ok) {
        if (rank == 0) std::cerr << detail::refusalLine(parsed) << std::endl;
        return 2;
    }
    const Decomposition d = decompose(request.nodes, Vec3d(-1, -1, 0), Vec3d(2, 2, 3), size);
    // Every rank finds the same largest block, so all stop together.
    if (nodeCount(blockOf(d, 0)) > (std::int64_t(1) << 31)) {
        if (rank == 0)
            std::cerr << "A block of " << request.nodes[0] << " x " << request.nodes[1] << " x "
                      << request.nodes[2] << " nodes over " << size
                      << " ranks has more than 2^31 nodes; use more ranks" << std::endl;
        return 1;
    }
    int lacking = size;
    const std::unique_ptr<World> block = allocateBlock(d, rank, size, lacking);
    if (lacking != size) {
        if (rank == 0)
            std::cerr << "Not enough memory for a block of " << nodeCount(blockOf(d, lacking))
                      << " nodes on rank " << lacking << std::endl;
        return 1;
    }
    if (rank == 0) {
        detail::makeResultsDir();
        if (request.cleanOlderThan >= 0)
            detail::removeRunsOlderThan("results", request.cleanOlderThan);
    }
    // The directory stands before any rank opens a file in it.
    MPI_Barrier(MPI_COMM_WORLD);
    if (request.oneFile) {
        const bool one = detail::writeResultsShared(MPI_COMM_WORLD, d, block.get(),
                                                    request.encoding, request.durable);
        if (one && rank == 0) std::cout << "File written: results/fields.vti" << std::endl;
        return one ? 0 : 1;
    }
    const bool written = detail::writeResultsParallel(MPI_COMM_WORLD, d, block.get(),
                                                      request.encoding, request.durable);
    if (written) {
        int pieces = 0;
        for (int r = 0; r < size; ++r) pieces += isEmpty(blockOf(d, r)) ? 0 : 1;
        if (rank == 0)
            std::cout << "Data set written: results/fields.pvti and " << pieces << " pieces"
                      << std::endl;
    }
    return written ? 0 : 1;
}

}  // namespace
