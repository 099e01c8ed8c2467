// The general parallel writer's two layouts side by side: one World of
// NX x NY x NZ nodes split over the ranks, written raw as pieces and an
// index (writeParallelImageFile) and as one file (writeSharedImageFile),
// REPEAT times each, interleaved, into FOLDER. Each write is timed from a
// barrier to the end of the call on the slowest rank (MPI_Wtime); before
// it, the system writes out what earlier writes left in its page cache
// (sync), so that no write pays for another's.
//
// usage: shared_write NX NY NZ REPEAT FOLDER
// Prints on rank 0 one line per layout: "pieces <s> <s> ..." and
// "oneFile <s> <s> ...".
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <domain/decomposition.h>
#include <domain/announce.h>
#include <domain/mpi_output.h>

using namespace domain;

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc != 6) {
        if (rank == 0) std::cerr << "usage: shared_write NX NY NZ REPEAT FOLDER" << std::endl;
        MPI_Finalize();
        return 2;
    }
    setAnnouncementStream(nullptr);
    const Vec3i nodes(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    const int repeat = std::atoi(argv[4]);
    const std::string folder = argv[5];
    const Decomposition d = decompose(nodes, Vec3d(-1, -1, 0), Vec3d(2, 2, 3), size);
    const std::unique_ptr<World> world = makeBlockWorld(d, rank);
    ImageData block{ImageGrid{Vec3i(0, 0, 0), d.x0, Vec3d()}, {}, {}};
    if (world) {
        block = imageDataOf(*world);
        block.grid.offset = blockOf(d, rank).offset;
        block.grid.origin = d.x0;
    }
    const WriteOptions raw{Encoding::raw, 1};
    std::vector<double> pieces, oneFile;
    int failed = 0;
    for (int i = 0; i < repeat; ++i) {
        for (std::vector<double>* times : {&pieces, &oneFile}) {
#ifndef _WIN32
            if (rank == 0) sync();
#endif
            MPI_Barrier(MPI_COMM_WORLD);
            const double start = MPI_Wtime();
            const std::error_code e =
                times == &pieces
                    ? writeParallelImageFile(MPI_COMM_WORLD, folder + "/pieces.pvti", block, raw)
                    : writeSharedImageFile(MPI_COMM_WORLD, folder + "/one.vti", block, raw);
            double mine = MPI_Wtime() - start, slowest = 0;
            MPI_Reduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
            if (e) failed = 1;
            times->push_back(slowest);
        }
    }
    if (rank == 0) {
        for (const std::vector<double>* times : {&pieces, &oneFile}) {
            std::cout << (times == &pieces ? "pieces" : "oneFile");
            for (const double t : *times) std::cout << ' ' << t;
            std::cout << std::endl;
        }
    }
    MPI_Finalize();
    return failed;
}
