// Times the steps of a ParallelTimeSeries, one after the other, written into
// a folder that holds the series alone: rank 0 prints the mean step time of
// the first WINDOW steps and of the last WINDOW, and the last over the first.
//
// usage: mpirun -np P parallel_series_bench FOLDER [STEPS [N [WINDOW]]]
//   FOLDER  an empty folder for the series (made if missing)
//   STEPS   the series' steps (default 300)
//   N       nodes per axis of the whole grid, split over the ranks (default 32)
//   WINDOW  the steps averaged at each end (default 30)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <domain/decomposition.h>
#include <domain/image_data.h>
#include <domain/mpi_output.h>

using namespace domain;

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc < 2 || argc > 5) {
        if (rank == 0) std::fprintf(stderr, "usage: parallel_series_bench FOLDER [STEPS [N [WINDOW]]]\n");
        MPI_Finalize();
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const long steps = argc > 2 ? std::atol(argv[2]) : 300;
    const int n = argc > 3 ? std::atoi(argv[3]) : 32;
    const long window = argc > 4 ? std::atol(argv[4]) : 30;
    if (steps < 2 * window || window < 1 || n < 2) {
        if (rank == 0) std::fprintf(stderr, "need STEPS >= 2 WINDOW >= 2 and N >= 2\n");
        MPI_Finalize();
        return 2;
    }
    if (rank == 0) std::filesystem::create_directories(folder);
    MPI_Barrier(MPI_COMM_WORLD);

    // This rank's block of the whole grid, its values those of its nodes'
    // places, so that every step writes the same bytes.
    const Decomposition d = decompose(Vec3i(n, n, n), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), size);
    const Block b = blockOf(d, rank);
    const Vec3d spacing((d.xMax[0] - d.x0[0]) / (n - 1), (d.xMax[1] - d.x0[1]) / (n - 1),
                        (d.xMax[2] - d.x0[2]) / (n - 1));
    const std::size_t nodes = isEmpty(b) ? 0 : static_cast<std::size_t>(nodeCount(b));
    std::vector<double> values(nodes);
    for (std::size_t i = 0; i < nodes; ++i) values[i] = double(i % 1000) / 1000.0 + rank;
    ImageData block{ImageGrid{isEmpty(b) ? Vec3i(0, 0, 0) : b.counts, d.x0, spacing, b.offset},
                    {DataArray("phi", values.data(), nodes)},
                    {}};

    ParallelTimeSeries series(MPI_COMM_WORLD, folder / "steps.pvd");
    std::vector<double> ms;
    int failed = 0;
    for (long s = 0; s < steps && !failed; ++s) {
        MPI_Barrier(MPI_COMM_WORLD);
        const auto start = std::chrono::steady_clock::now();
        const std::error_code e = series.write(double(s), block);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
        if (e) {
            if (rank == 0) std::fprintf(stderr, "step %ld: %s\n", s, e.message().c_str());
            failed = 1;
        }
    }
    if (rank == 0 && !failed) {
        double first = 0;
        double last = 0;
        for (long i = 0; i < window; ++i) {
            first += ms[std::size_t(i)];
            last += ms[std::size_t(steps - window + i)];
        }
        first /= double(window);
        last /= double(window);
        std::printf("ranks=%d steps=%ld n=%d window=%ld first_ms=%.3f last_ms=%.3f ratio_growth=%.3f\n",
                    size, steps, n, window, first, last, last / first);
    }
    MPI_Finalize();
    return failed;
}
