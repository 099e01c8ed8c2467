// The parallel commit's costs, side by side in one run, as ratios:
// - a ParallelTimeSeries step when 10 steps stand in its folder and when
//   1,000 do (each step's clean-up reads one index and scans no folder), and
//   the part of it that rewrites the .pvd whole;
// - the clean-up of one set alone (removeRun) beside 10 and 1,000 steps, and
//   a sweep of the folder for dead runs (what writeParallelImageFile does at
//   each call, and a series once) beside 10 and 1,000;
// - writeParallelImageFile with WriteOptions::durable off and on.
// Times are medians over repeats, in milliseconds.
//
// usage: [mpirun -np P] domain_commit_bench FOLDER [STEPS] [COMMITS]
//        (STEPS default 1000, COMMITS default 20; FOLDER must not exist)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <domain/mpi_output.h>

#include "format/collection.h"
#include "parallel/parallel_commit.h"
#include "parallel/run_marker.h"

using namespace domain;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// This rank's z-slab of a 32 x 32 x (8 P + 1) grid, one double per node.
struct Slab {
    std::vector<double> values;
    ImageData data;
};

Slab slabOf(int rank) {
    Slab b;
    const Vec3i counts(32, 32, 9);
    b.values.assign(std::size_t(counts[0]) * counts[1] * counts[2], double(rank));
    b.data = ImageData{ImageGrid{counts, Vec3d(0, 0, 0), Vec3d(1, 1, 1), Vec3i(0, 0, 8 * rank)},
                       {},
                       {}};
    b.data.pointData.emplace_back("v", b.values.data(), b.values.size());
    return b;
}

// Median time of `steps` writes of a series from step `from` on, each timed
// on rank 0 from the first rank's start to the last rank's return.
double seriesSteps(ParallelTimeSeries& s, const ImageData& d, int from, int steps) {
    std::vector<double> t;
    for (int i = 0; i < steps; ++i) {
        MPI_Barrier(MPI_COMM_WORLD);
        const auto start = Clock::now();
        if (s.write(double(from + i), d)) {
            std::fprintf(stderr, "a step failed\n");
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        MPI_Barrier(MPI_COMM_WORLD);
        t.push_back(ms(Clock::now() - start));
    }
    return median(t);
}

// Rank 0: median time to replace a .pvd listing the series' steps beside
// them (the .pvd rewritten whole, through the library's file replacement).
double listing(const fs::path& folder) {
    std::vector<TimeSeries::Step> steps;
    std::uint64_t next = 0;
    detail::openCollection(folder / "run.pvd", ".pvti", steps, next);
    std::vector<double> t;
    for (int i = 0; i < 11; ++i) {
        const auto start = Clock::now();
        detail::writeCollection(folder / "probe.pvd", steps);
        t.push_back(ms(Clock::now() - start));
    }
    return median(t);
}

// Rank 0: median time to make and then remove, with removeRun, a run of two
// pieces beside the series' files; and of one sweep for dead runs.
void cleanUps(const fs::path& folder, double& remove, double& sweep) {
    std::vector<double> r, w;
    for (int i = 0; i < 21; ++i) {
        const std::string id = detail::makeRunId();
        const fs::path set = folder / ("run_000005." + id);
        fs::create_directory(set);
        for (const char* p : {"piece_0.vti", "piece_1.vti", detail::markerName})
            std::ofstream(set / p) << detail::markerText(detail::thisProcessMarker("run_000005.pvti", id));
        auto start = Clock::now();
        detail::removeRun(folder, "run_000005", id);
        r.push_back(ms(Clock::now() - start));
        start = Clock::now();
        detail::removeDeadRuns(folder, "run_000005", std::string());
        w.push_back(ms(Clock::now() - start));
    }
    remove = median(r);
    sweep = median(w);
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (argc < 2) {
        if (rank == 0) std::fprintf(stderr, "usage: domain_commit_bench FOLDER [STEPS] [COMMITS]\n");
        MPI_Finalize();
        return 2;
    }
    const fs::path folder = argv[1];
    const int steps = argc > 2 ? std::max(20, std::atoi(argv[2])) : 1000;
    const int commits = argc > 3 ? std::max(3, std::atoi(argv[3])) : 20;
    if (rank == 0) fs::create_directories(folder / "series");
    MPI_Barrier(MPI_COMM_WORLD);
    const Slab b = slabOf(rank);
    double at10 = 0, atMany = 0, remove10 = 0, removeMany = 0, sweep10 = 0, sweepMany = 0;
    double list10 = 0, listMany = 0;
    {
        ParallelTimeSeries s(MPI_COMM_WORLD, folder / "series" / "run.pvd");
        // The first step sweeps the folder once.
        seriesSteps(s, b.data, 0, 1);
        at10 = seriesSteps(s, b.data, 1, 10);
        if (rank == 0) cleanUps(folder / "series", remove10, sweep10);
        if (rank == 0) list10 = listing(folder / "series");
        seriesSteps(s, b.data, 11, steps - 21);
        atMany = seriesSteps(s, b.data, steps - 10, 10);
        if (rank == 0) cleanUps(folder / "series", removeMany, sweepMany);
        if (rank == 0) listMany = listing(folder / "series");
    }
    std::vector<double> plain, durable;
    for (int i = 0; i < commits; ++i) {
        for (bool d : {false, true}) {
            WriteOptions o{Encoding::raw, 1, d};
            MPI_Barrier(MPI_COMM_WORLD);
            const auto start = Clock::now();
            if (writeParallelImageFile(MPI_COMM_WORLD, folder / (d ? "durable.pvti" : "plain.pvti"),
                                       b.data, o)) {
                std::fprintf(stderr, "a commit failed\n");
                MPI_Abort(MPI_COMM_WORLD, 1);
            }
            MPI_Barrier(MPI_COMM_WORLD);
            (d ? durable : plain).push_back(ms(Clock::now() - start));
        }
    }
    if (rank == 0) {
        std::printf("series step, 10 steps in the folder:      %8.3f ms\n", at10);
        std::printf("series step, %d steps in the folder:    %8.3f ms  (ratio %.2f)\n", steps,
                    atMany, atMany / at10);
        std::printf(".pvd of 10 steps replaced:                %8.3f ms\n", list10);
        std::printf(".pvd of %d steps replaced:              %8.3f ms  (ratio %.2f)\n", steps,
                    listMany, listMany / list10);
        std::printf("clean-up of one set, beside 10 steps:     %8.3f ms\n", remove10);
        std::printf("clean-up of one set, beside %d steps:   %8.3f ms  (ratio %.2f)\n", steps,
                    removeMany, removeMany / remove10);
        std::printf("sweep for dead runs, beside 10 steps:     %8.3f ms\n", sweep10);
        std::printf("sweep for dead runs, beside %d steps:   %8.3f ms  (ratio %.2f)\n", steps,
                    sweepMany, sweepMany / sweep10);
        std::printf("writeParallelImageFile, not durable:      %8.3f ms\n", median(plain));
        std::printf("writeParallelImageFile, durable:          %8.3f ms  (ratio %.2f)\n",
                    median(durable), median(durable) / median(plain));
    }
    MPI_Finalize();
    return 0;
}
