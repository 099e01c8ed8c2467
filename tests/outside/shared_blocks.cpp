// A consumer of the one-file writer: every rank writes its own block of a
// grid of 11 x 6 x 13 nodes whose first node is (2, -1, 5), the blocks
// uneven and split over x and z (on 3 and 4 ranks not a process grid: the
// upper blocks meet at another x than the lower ones), with arrays of every
// type as point and cell data, each value a function of its node's or
// cell's index in the whole grid and of a step. Rank 0 also writes the same
// grid whole with the serial writer, for a reader to compare byte for byte.
//
// usage: shared_blocks FOLDER
// Writes into FOLDER:
//   one.vti        step 0, then replaced by step 1 written with MPI-IO hints;
//   serial_1.vti   step 1 by writeImageFile;
//   series.pvd     a one-file series at t = 0, 1, 2, 3, then a restart at
//                  0.5 (step 4's values), then, reopened, t = 4 (step 5's);
//   serial_0.vti, serial_4.vti, serial_5.vti   those steps by writeImageFile;
//   every_<encoding>.vti   step 2 in each encoding (lz4 and lzma where built; ascii and zlib on 2
//                  threads), with "f32 split", the f32 values as three
//                  separate component arrays, and field data "tag" (Int32
//                  7, -1, 2) and "scale" (Float64 0.25);
//   idle.pvd       a zlib one-file series at t = 0, 1, then a restart at
//                  0.5 (steps 0, 1, 6): rank 0 holds no nodes (on 2 ranks
//                  or more, the others the blocks of one rank fewer) and
//                  its own field data "tag" as zeros, which no reader may
//                  see;
// and tries, on 2 ranks or more, writes that every rank must refuse alike
// (refused_<case>.vti, none of which may exist afterwards). Prints on rank 0
// one line per write and "FAIL: ..." for a code that is not the same on
// every rank or not the expected one; exits 0 when there is none.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/mpi_output.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "own_blocks.h"

using namespace domain;
using ownblocks::dataOf;
using ownblocks::noBlock;
using ownblocks::OwnBlock;

namespace {

const Vec3i whole(11, 6, 13);
const Vec3i first(2, -1, 5);

// A block's nodes, relative to `first`: x from..to, z from..to, all of y.
struct Span {
    int x0, x1, z0, z1;
};

// The blocks of `holders` ranks with nodes.
std::vector<Span> blocksOf(int holders) {
    if (holders == 1) return {{0, 10, 0, 12}};
    if (holders == 2) return {{0, 3, 0, 12}, {3, 10, 0, 12}};
    if (holders == 3) return {{0, 10, 0, 5}, {0, 3, 5, 12}, {3, 10, 5, 12}};
    return {{0, 3, 0, 7}, {3, 10, 0, 7}, {0, 7, 7, 12}, {7, 10, 7, 12}};
}

// Which block `rank` of `size` holds, or -1: the blocks in reverse rank
// order, so that rank 0 holds the last one; past 4 ranks, ranks 2 .. size-3
// hold none.
int blockOfRank(int rank, int size) {
    const int holders = size < 4 ? size : 4;
    int slot = rank;
    if (size > 4) {
        if (rank >= 2 && rank < size - 2) return -1;
        if (rank >= size - 2) slot = rank - (size - 4);
    }
    return holders - 1 - slot;
}

// The block spanning nodes x0..x1, all y, z0..z1 (relative to `first`).
OwnBlock blockOf(const Span& s, int step) {
    return ownblocks::blockOf(whole, first, Vec3i(s.x0, 0, s.z0), Vec3i(s.x1, whole[1] - 1, s.z1),
                              step, true);
}

// This rank's block of a step (none: counts 0) where rank 0 holds none
// and the others hold the blocks of one rank fewer; on one rank, its own.
OwnBlock idleBlock(int rank, int size, int step) {
    if (size == 1) return blockOf(blocksOf(1)[0], step);
    if (rank == 0) return noBlock();
    const int which = blockOfRank(rank - 1, size - 1);
    if (which < 0) return noBlock();
    return blockOf(blocksOf(size - 1 < 4 ? size - 1 : 4)[std::size_t(which)], step);
}

// The field data that every rank with nodes gives alike, and a rank
// without nodes as zeros.
const std::int32_t tags[3] = {7, -1, 2};
const std::int32_t noTags[3] = {0, 0, 0};
const double scale = 0.25;

// The block's data with "f32 split" (the f32 values as three separate
// component arrays, their storage in `split`) and the field data.
ImageData fullDataOf(const OwnBlock& b, std::vector<std::vector<float>>& split) {
    ImageData d = dataOf(b);
    const std::size_t nodes = b.f64.size();
    split.assign(3, std::vector<float>(nodes));
    for (std::size_t n = 0; n < nodes; ++n)
        for (int c = 0; c < 3; ++c) split[std::size_t(c)][n] = b.f32[3 * n + std::size_t(c)];
    d.pointData.emplace_back(
        "f32 split", std::vector<const float*>{split[0].data(), split[1].data(), split[2].data()},
        nodes);
    d.fieldData.emplace_back("tag", nodes > 0 ? tags : noTags, 3);
    d.fieldData.emplace_back("scale", &scale, 1);
    return d;
}

// This rank's block of a step (none: counts 0).
OwnBlock ownBlock(int rank, int size, int step) {
    const int which = blockOfRank(rank, size);
    if (which < 0) return noBlock();
    return blockOf(blocksOf(size < 4 ? size : 4)[std::size_t(which)], step);
}

int failures = 0;

// Whether every rank returned `e` and it is `expected`; says so on rank 0.
void expect(const std::string& what, std::error_code e, std::error_code expected) {
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const int mine[2] = {e.value(), e.category() == std::generic_category() ? 1 : 2};
    std::vector<int> all(2 * std::size_t(size));
    MPI_Gather(mine, 2, MPI_INT, all.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    if (rank != 0) return;
    std::cout << what << ":";
    bool alike = true;
    for (int r = 0; r < size; ++r) {
        std::cout << ' ' << all[2 * std::size_t(r)];
        alike = alike && all[2 * std::size_t(r)] == mine[0] && all[2 * std::size_t(r) + 1] == mine[1];
    }
    std::cout << std::endl;
    if (!alike || (e != expected.default_error_condition() && !(e.value() == 0 && !expected))) {
        std::cout << "FAIL: " << what << " gave " << e.message() << ", expected "
                  << (expected ? expected.message() : "success") << ", on every rank"
                  << std::endl;
        ++failures;
    }
}

// Rank 0 writes the whole grid of a step with the serial writer; a series'
// step also holds its time as the field data TimeValue.
void writeSerial(const std::string& file, int step, const double* time = nullptr) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank != 0) return;
    const OwnBlock b = blockOf(Span{0, whole[0] - 1, 0, whole[2] - 1}, step);
    ImageData data = dataOf(b);
    if (time) data.fieldData.emplace_back("TimeValue", time, 1);
    if (const std::error_code e = writeImageFile(file, data, WriteOptions{Encoding::raw, 1})) {
        std::cout << "FAIL: the serial writer: " << e.message() << std::endl;
        ++failures;
    }
}

// The writes that every rank must refuse alike, none of which makes a file.
void refusals(const std::string& folder, int rank, int size) {
    const std::error_code invalid = std::make_error_code(std::errc::invalid_argument);
    const std::error_code unsupported = std::make_error_code(std::errc::not_supported);
    const OwnBlock b = ownBlock(rank, size, 0);
    const WriteOptions raw{Encoding::raw, 1};
    const int holder = blockOfRank(0, size) >= 0 ? 0 : 1;
    const auto refused = [&](const std::string& name, const ImageData& d, const WriteOptions& o,
                             std::error_code expected) {
        expect("refused " + name,
               writeSharedImageFile(MPI_COMM_WORLD, folder + "/refused_" + name + ".vti", d, o),
               expected);
    };
    ImageData d = dataOf(b);
    if (rank == holder) d.grid.offset[2] -= 1;
    refused("overlap", d, raw, invalid);
    d = dataOf(b);
    if (rank == holder) d.grid.offset[0] += 2 * whole[0];
    refused("apart", d, raw, invalid);
    d = dataOf(b);
    if (rank == holder) d.pointData[2] = DataArray("I64", b.i64.data(), b.f64.size());
    refused("name", d, raw, invalid);
    d = dataOf(b);
    if (rank == holder)
        d.pointData[2] = DataArray("i64", reinterpret_cast<const double*>(b.i64.data()),
                                   b.f64.size());
    refused("type", d, raw, invalid);
    d = dataOf(b);
    if (rank == holder) d.cellData.pop_back();
    refused("missing", d, raw, invalid);
    // One file holds one encoding: ranks that ask for different ones.
    const auto onRank = [&](int which, Encoding e) {
        return rank == which ? WriteOptions{e, 1} : raw;
    };
    refused("asciiOnOneRank", dataOf(b), onRank(size - 1, Encoding::ascii), unsupported);
    refused("base64OnRankZero", dataOf(b), onRank(0, Encoding::base64), unsupported);
    refused("zlibOnOneRank", dataOf(b), onRank(size - 1, Encoding::zlib), unsupported);
    refused("threads", dataOf(b), WriteOptions{Encoding::raw, -1}, invalid);
    refused("threadsOnOneRank", dataOf(b), rank == size - 1 ? WriteOptions{Encoding::raw, -1} : raw,
            invalid);
    expect("refused folderMissing",
           writeSharedImageFile(MPI_COMM_WORLD, folder + "/missing/refused_folder.vti", dataOf(b),
                                raw),
           std::make_error_code(std::errc::no_such_file_or_directory));
    if (rank == 0) std::filesystem::create_directory(folder + "/refused_folder.vti");
    MPI_Barrier(MPI_COMM_WORLD);
    expect("refused folderAtTheName",
           writeSharedImageFile(MPI_COMM_WORLD, folder + "/refused_folder.vti", dataOf(b), raw),
           std::make_error_code(std::errc::is_a_directory));
    if (rank == 0) std::filesystem::remove(folder + "/refused_folder.vti");
    // A device node at the name (made with mknod, which needs root): refused
    // with the code the pieces' index gives it, the node left as it was.
    const std::string device = folder + "/refused_device.vti";
    int made = rank == 0 && mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    MPI_Bcast(&made, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (made) {
        expect("refused deviceAtTheName",
               writeSharedImageFile(MPI_COMM_WORLD, device, dataOf(b), raw),
               std::make_error_code(std::errc::operation_not_permitted));
        struct stat st {};
        if (rank == 0 && (lstat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))) {
            std::cerr << "the device node at " << device << " was replaced" << std::endl;
            ++failures;
        }
        if (rank == 0) std::filesystem::remove(device);
    } else if (rank == 0) {
        std::cout << "not root: no device node made" << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc != 2) {
        if (rank == 0) std::cerr << "usage: shared_blocks FOLDER" << std::endl;
        MPI_Finalize();
        return 2;
    }
    const std::string folder = argv[1];
    const WriteOptions raw{Encoding::raw, 1};
    const std::error_code none;

    // One file, then the same file replaced, with hints for MPI-IO.
    {
        const OwnBlock step0 = ownBlock(rank, size, 0), step1 = ownBlock(rank, size, 1);
        expect("one.vti step 0",
               writeSharedImageFile(MPI_COMM_WORLD, folder + "/one.vti", dataOf(step0), raw), none);
        MPI_Info hints;
        MPI_Info_create(&hints);
        MPI_Info_set(hints, "romio_cb_write", "enable");
        MPI_Info_set(hints, "cb_nodes", "2");
        MPI_Info_set(hints, "striping_factor", "4");
        MPI_Info_set(hints, "striping_unit", "1048576");
        expect("one.vti step 1 with hints",
               writeSharedImageFile(MPI_COMM_WORLD, folder + "/one.vti", dataOf(step1), raw, hints),
               none);
        MPI_Info_free(&hints);
        writeSerial(folder + "/serial_1.vti", 1);
    }

    // A series with a restart, then reopened.
    {
        const std::string pvd = folder + "/series.pvd";
        {
            ParallelTimeSeries series(MPI_COMM_WORLD, pvd, raw, ParallelLayout::oneFile);
            const double times[5] = {0, 1, 2, 3, 0.5};
            for (int step = 0; step < 5; ++step) {
                const OwnBlock b = ownBlock(rank, size, step);
                expect("series t = " + std::to_string(times[step]),
                       series.write(times[step], dataOf(b)), none);
            }
        }
        ParallelTimeSeries reopened(MPI_COMM_WORLD, pvd, raw, ParallelLayout::oneFile);
        const OwnBlock b = ownBlock(rank, size, 5);
        expect("series reopened t = 4", reopened.write(4, dataOf(b)), none);
        const double stepTimes[3] = {0, 0.5, 4};
        const int steps[3] = {0, 4, 5};
        for (int i = 0; i < 3; ++i)
            writeSerial(folder + "/serial_" + std::to_string(steps[i]) + ".vti", steps[i],
                        &stepTimes[i]);
    }

    // Every encoding, with separate components and field data.
    {
        const OwnBlock b = ownBlock(rank, size, 2);
        std::vector<std::vector<float>> split;
        const ImageData d = fullDataOf(b, split);
        for (const auto& e : {std::make_pair("ascii", WriteOptions{Encoding::ascii, 2}),
                              std::make_pair("base64", WriteOptions{Encoding::base64, 1}),
                              std::make_pair("raw", WriteOptions{Encoding::raw, 1}),
                              std::make_pair("zlib", WriteOptions{Encoding::zlib, 2})})
            expect(std::string("every ") + e.first,
                   writeSharedImageFile(MPI_COMM_WORLD,
                                        folder + "/every_" + e.first + ".vti", d, e.second),
                   none);
        // lz4 and lzma where this build has them, lzma at its fastest level.
        WriteOptions lzma{Encoding::lzma, 2};
        lzma.compressionLevel = 1;
        for (const auto& e : {std::make_pair("lz4", WriteOptions{Encoding::lz4, 2}),
                              std::make_pair("lzma", lzma)})
            if (e.second.encoding == Encoding::lz4 ? lz4Available() : lzmaAvailable())
                expect(std::string("every ") + e.first,
                       writeSharedImageFile(MPI_COMM_WORLD,
                                            folder + "/every_" + e.first + ".vti", d, e.second),
                       none);
    }

    // A zlib series whose rank 0 holds no nodes, with a restart.
    {
        ParallelTimeSeries series(MPI_COMM_WORLD, folder + "/idle.pvd", WriteOptions{Encoding::zlib, 1},
                                  ParallelLayout::oneFile);
        const double times[3] = {0, 1, 0.5};
        const int steps[3] = {0, 1, 6};
        for (int i = 0; i < 3; ++i) {
            const OwnBlock b = idleBlock(rank, size, steps[i]);
            std::vector<std::vector<float>> split;
            expect("idle t = " + std::to_string(times[i]),
                   series.write(times[i], fullDataOf(b, split)), none);
        }
    }

    if (size > 1) refusals(folder, rank, size);

    int all = 0;
    MPI_Allreduce(&failures, &all, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    MPI_Finalize();
    return all == 0 ? 0 : 1;
}
