// A consumer of the parallel writer: every rank writes its own z-slab of a
// grid of 9 x 7 x 13 nodes, with arrays of every type as point and cell
// data, each value a function of its node's or cell's index in the whole
// grid, so that a reader can check every value.
//
// usage: parallel_blocks slabs FILE.pvti ENCODING [LEVEL]  (LEVEL: the compression level)
//        parallel_blocks series FILE.pvd     (3 steps, then a restart at t = 0.5)
//        parallel_blocks continue FILE.pvd   (a series another tool began: step 1 at t = 1)
//        parallel_blocks refuse CASE FILE.pvti  (a series' CASE: FILE.pvti.pvd;
//                                               oneFile_CASE: CASE in one file)
//        parallel_blocks names FILE.pvti...  (each written in turn, raw)
//        parallel_blocks misuse              (the series' and the writer's misuse)
//        parallel_blocks resume FILE.pvd     (a step at t = 0.5 on a series)
//        parallel_blocks restart FILE.pvd pieces|oneFile  (a step at t = 0 on a
//                                            series, in that layout)
// Prints, on rank 0, one line "codes: <every rank's error value>" (misuse:
// "NAME codes: ..." for each case) and exits 0 when every rank returned the
// same code (for refuse, one of the library's WriteError equal to
// std::errc::invalid_argument), else 1.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <domain/mpi_output.h>

#include "own_blocks.h"
#include "format/encoding_names.h"

using namespace domain;
using ownblocks::dataOf;
using ownblocks::OwnBlock;

namespace {

const Vec3i whole(9, 7, 13);

// The slab of `rank` of `ranks` along z, sharing the nodes of the faces
// between slabs; `step` shifts the values.
OwnBlock slabOf(int rank, int ranks, int step) {
    const int cells = whole[2] - 1;
    const int from = cells * rank / ranks, to = cells * (rank + 1) / ranks;
    // A rank past the grid's cells holds no nodes.
    if (from == to) return ownblocks::noBlock();
    return ownblocks::blockOf(whole, Vec3i(0, 0, 0), Vec3i(0, 0, from),
                              Vec3i(whole[0] - 1, whole[1] - 1, to), step, false);
}

// Every rank's code gathered and printed on rank 0; whether all are alike.
bool report(std::error_code e, int rank, int size) {
    int mine = e.value();
    std::vector<int> all(static_cast<std::size_t>(size));
    MPI_Gather(&mine, 1, MPI_INT, all.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int alike = 1;
    if (rank == 0) {
        std::cout << "codes:";
        for (int c : all) {
            std::cout << ' ' << c;
            if (c != all[0]) alike = 0;
        }
        std::cout << std::endl;
    }
    MPI_Bcast(&alike, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return alike == 1;
}

// report, its line led by the case's name.
bool reportCase(const char* name, std::error_code e, int rank, int size) {
    if (rank == 0) std::cout << name << ' ';
    return report(e, rank, size);
}

// The misuses, each refused on every rank with nothing touched: a second
// series on one .pvd writing after the first changed it; a .pvd whose next
// step number would wrap; negative threads. Then a series of three steps
// whose .pvd is put back to its state after the first, as a kill during a
// restart's removals leaves it, for `resume` to continue in a new process.
bool misuse(int rank, int size) {
    bool ok = true;
    const OwnBlock s = slabOf(rank, size, 0);
    {
        ParallelTimeSeries first(MPI_COMM_WORLD, "dup.pvd", WriteOptions{Encoding::raw, 1});
        ParallelTimeSeries second(MPI_COMM_WORLD, "dup.pvd", WriteOptions{Encoding::raw, 1});
        ok = reportCase("first", first.write(0, dataOf(s)), rank, size) && ok;
        ok = reportCase("second", second.write(1, dataOf(s)), rank, size) && ok;
        ok = reportCase("firstAgain", first.write(1, dataOf(s)), rank, size) && ok;
    }
    {
        ParallelTimeSeries format(MPI_COMM_WORLD, "wrap.pvd", WriteOptions{Encoding::raw, 1});
        ok = reportCase("format", format.write(0, dataOf(s)), rank, size) && ok;
    }
    if (rank == 0) {
        // The same .pvd, its one step numbered 2^64 - 2.
        std::ifstream in("wrap.pvd", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string from = "wrap_000000.pvti", to = "wrap_18446744073709551614.pvti";
        text.replace(text.find(from), from.size(), to);
        std::ofstream("wrap.pvd", std::ios::binary) << text;
    }
    MPI_Barrier(MPI_COMM_WORLD);
    {
        ParallelTimeSeries wrapping(MPI_COMM_WORLD, "wrap.pvd", WriteOptions{Encoding::raw, 1});
        ok = reportCase("wrap", wrapping.write(1, dataOf(s)), rank, size) && ok;
    }
    ok = reportCase("threads",
                    writeParallelImageFile(MPI_COMM_WORLD, "threads.pvti", dataOf(s),
                                           WriteOptions{Encoding::raw, -1}),
                    rank, size) &&
         ok;
    {
        ParallelTimeSeries left(MPI_COMM_WORLD, "left.pvd", WriteOptions{Encoding::raw, 1});
        for (int step = 0; step < 3; ++step) {
            ok = reportCase("left", left.write(0.5 * step, dataOf(slabOf(rank, size, step))),
                            rank, size) &&
                 ok;
            if (step == 0 && rank == 0)
                std::filesystem::copy_file("left.pvd", "left.pvd.first");
        }
    }
    if (rank == 0) std::filesystem::rename("left.pvd.first", "left.pvd");
    return ok;
}

// The refusals: what CASE does to one rank's block (or to every rank's).
// Each leaves every block one that writeImageData writes, except the rows
// of an invalid block.
ImageData refusedCase(const std::string& which, int rank, const OwnBlock& s) {
    ImageData d = dataOf(s);
    const std::size_t nodes = s.f64.size(), cells = s.i32.size();
    if (which == "overlap" && rank == 3) {
        d.grid.offset[2] -= 1;
    } else if (which == "gap" && rank == 3) {
        d.grid.offset[2] += 1;
    } else if (which == "outside" && rank == 3) {
        d.grid.offset[0] += whole[0];
    } else if ((which == "singleLayer" || which == "singleLayerOnAFace") && rank == 3) {
        // One layer of nodes, no cells along z, where the box has many: the
        // slab's last layer, a gap below it, or its first, z = 9, which lies
        // on rank 2's face and leaves no gap.
        const std::size_t layer = std::size_t(whole[0]) * whole[1];
        if (which == "singleLayer") d.grid.offset[2] += d.grid.counts[2] - 1;
        d.grid.counts[2] = 1;
        d.pointData = {DataArray("f64", s.f64.data(), layer),
                       DataArray("f32 <3>", s.f32.data(), layer, 3),
                       DataArray("i64", s.i64.data(), layer)};
        const std::size_t cellLayer = std::size_t(whole[0] - 1) * (whole[1] - 1);
        d.cellData = {DataArray("i32", s.i32.data(), cellLayer),
                      DataArray("u8", s.u8.data(), cellLayer, 2)};
    } else if (which == "origin" && rank == 1) {
        d.grid.origin[1] += 1e-12;
    } else if (which == "spacing" && rank == 2) {
        d.grid.spacing[2] *= 2;
    } else if (which == "name" && rank == 1) {
        d.pointData[0] = DataArray("F64", s.f64.data(), nodes);
    } else if (which == "type" && rank == 2) {
        d.pointData[2] = DataArray("i64", reinterpret_cast<const double*>(s.i64.data()), nodes);
    } else if (which == "components" && rank == 1) {
        d.pointData[1] = DataArray("f32 <3>", s.f32.data(), nodes, 1);
    } else if (which == "centring" && rank == 3) {
        d.pointData.pop_back();
        d.cellData.emplace_back("i64", s.i64.data(), cells);
    } else if (which == "order" && rank == 0) {
        std::swap(d.pointData[0], d.pointData[2]);
    } else if (which == "missing" && rank == 2) {
        d.cellData.pop_back();
    } else if (which == "shortArray" && rank == 1) {
        d.pointData[0] = DataArray("f64", s.f64.data(), nodes - 1);
    } else if (which == "negativeCount" && rank == 2) {
        d.grid.counts[0] = -1;
    } else if (which == "emptyName" && rank == 3) {
        d.cellData[0] = DataArray("", s.i32.data(), cells);
    } else if (which == "nodesPast64Bits") {
        // No arrays; 2^21 x 2^21 x 2^20 nodes a rank, 2^62, each block one
        // that writeImageData takes, stacked along z into a whole grid of
        // 2^42 * (2^22 - 3) nodes, more than a signed 64-bit count holds.
        d = ImageData{ImageGrid{Vec3i(1 << 21, 1 << 21, 1 << 20), Vec3d(), Vec3d(1, 1, 1),
                                Vec3i(0, 0, rank * ((1 << 20) - 1))},
                      {},
                      {}};
    } else if (which == "noNodes") {
        d = ImageData{ImageGrid{Vec3i(0, 0, 0), Vec3d(), Vec3d()}, {}, {}};
    } else if (which == "nanOrigin") {
        // On every rank alike, so that only the geometry's own check is left.
        d.grid.origin[0] = NAN;
    } else if (which == "zeroSpacing") {
        d.grid.spacing[2] = 0;
    } else if (which == "fieldData" && rank == 2) {
        d.fieldData.emplace_back("CYCLE", s.i32.data(), 1);
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const std::string mode = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (mode == "slabs" && (argc == 4 || argc == 5)) {
        Encoding e;
        if (detail::encodingNamed(argv[3], e)) {
            const OwnBlock s = slabOf(rank, size, 0);
            WriteOptions options{e, 1};
            if (argc == 5) options.compressionLevel = std::atoi(argv[4]);
            const std::error_code written =
                writeParallelImageFile(MPI_COMM_WORLD, argv[2], dataOf(s), options);
            ok = report(written, rank, size) && !written;
        }
    } else if (mode == "series" && argc == 3) {
        bool alike = true;
        std::error_code last;
        {
            ParallelTimeSeries series(MPI_COMM_WORLD, argv[2], WriteOptions{Encoding::raw, 1});
            for (int step = 0; step < 3; ++step) {
                OwnBlock s = slabOf(rank, size, step);
                last = series.write(0.5 * step, dataOf(s));
                alike = report(last, rank, size) && alike && !last;
            }
        }
        // Reopened, as after a restart from the checkpoint at t = 0.5.
        ParallelTimeSeries again(MPI_COMM_WORLD, argv[2], WriteOptions{Encoding::raw, 1});
        OwnBlock s = slabOf(rank, size, 7);
        last = again.write(0.5, dataOf(s));
        ok = report(last, rank, size) && alike && !last;
    } else if (mode == "continue" && argc == 3) {
        ParallelTimeSeries series(MPI_COMM_WORLD, argv[2], WriteOptions{Encoding::raw, 1});
        const OwnBlock s = slabOf(rank, size, 1);
        const std::error_code e = series.write(1, dataOf(s));
        ok = report(e, rank, size) && !e;
    } else if (mode == "refuse" && argc == 4 && size == 4) {
        const OwnBlock s = slabOf(rank, size, 0);
        const std::string which = argv[2];
        std::error_code e;
        if (which.compare(0, 8, "oneFile_") == 0) {
            // The same case in one file.
            e = writeSharedImageFile(MPI_COMM_WORLD, argv[3], refusedCase(which.substr(8), rank, s));
        } else if (which.compare(0, 6, "series") == 0) {
            // A series' step: times that differ between ranks, a time that
            // is not finite, or blocks that overlap.
            ParallelTimeSeries series(MPI_COMM_WORLD, std::string(argv[3]) + ".pvd");
            const double time = which == "seriesTimes" ? rank : which == "seriesNaN" ? NAN : 1.0;
            e = series.write(time, refusedCase(which == "seriesOverlap" ? "overlap" : "", rank, s));
        } else {
            e = writeParallelImageFile(MPI_COMM_WORLD, argv[3], refusedCase(which, rank, s));
        }
        // The library's own reason, equal to the old invalid_argument.
        ok = report(e, rank, size) && e == std::errc::invalid_argument &&
             e.category() == writeErrorCategory();
    } else if (mode == "names" && argc > 2) {
        ok = true;
        const OwnBlock s = slabOf(rank, size, 0);
        for (int a = 2; a < argc; ++a) {
            if (rank == 0) std::cout << argv[a] << ' ';
            ok = report(writeParallelImageFile(MPI_COMM_WORLD, argv[a], dataOf(s),
                                               WriteOptions{Encoding::raw, 1}),
                        rank, size) &&
                 ok;
        }
    } else if (mode == "restart" && argc == 4) {
        const ParallelLayout layout =
            std::string(argv[3]) == "oneFile" ? ParallelLayout::oneFile : ParallelLayout::pieces;
        ParallelTimeSeries series(MPI_COMM_WORLD, argv[2], WriteOptions{Encoding::raw, 1}, layout);
        const std::error_code e = series.write(0, dataOf(slabOf(rank, size, 0)));
        ok = report(e, rank, size) && !e;
    } else if (mode == "misuse" && argc == 2) {
        ok = misuse(rank, size);
    } else if (mode == "resume" && argc == 3) {
        ParallelTimeSeries series(MPI_COMM_WORLD, argv[2], WriteOptions{Encoding::raw, 1});
        const std::error_code e = series.write(0.5, dataOf(slabOf(rank, size, 7)));
        ok = report(e, rank, size) && !e;
    } else if (rank == 0) {
        std::cerr << "usage: parallel_blocks slabs FILE.pvti ENCODING | series FILE.pvd | "
                     "continue FILE.pvd | refuse CASE FILE.pvti (4 ranks) | names FILE.pvti... | "
                     "misuse | resume FILE.pvd | restart FILE.pvd pieces|oneFile"
                  << std::endl;
    }
    MPI_Finalize();
    return ok ? 0 : 1;
}
