// The one-file writer against its floor and against the pieces layout, under
// mpirun: a grid of N^3 nodes split over the ranks (decompose: 2 x 2 x 2
// blocks on 8 ranks), each block with a float64 and a 3-component float32
// point array, written REPEAT times in each layout and encoding, the layouts
// alternated within each round. Each write is timed from a barrier to its
// end on the slowest rank (MPI_Wtime); before it, rank 0 writes out what
// the page cache holds (sync), so that no write pays for another's.
//
// The floor does the file-system work of the raw one file and no more: the
// same number of bytes, written by the same ranks into one new file, each
// rank its contiguous share in 1 MiB pwrite calls, closed and renamed.
//
// usage: one_file_write N REPEAT FOLDER ENCODING...
// Prints on rank 0 one line per layout and encoding:
// "<layout> <encoding> <bytes> <s> <s> ...", layout one of pieces, oneFile,
// floor (raw only; bytes those of the raw one file).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <domain/decomposition.h>
#include <domain/mpi_output.h>

#include "format/encoding_names.h"

using namespace domain;

namespace {

// Seconds on the slowest rank of what `write` does, after the page cache is
// written out and every rank is ready.
template <typename Write>
double timed(Write write, int& failed) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
#ifndef _WIN32
    if (rank == 0) sync();
#endif
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    if (!write()) failed = 1;
    double mine = MPI_Wtime() - start, slowest = 0;
    MPI_Reduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    return slowest;
}

// The floor: `bytes` bytes from `source` (the pattern repeated) into a new
// file by every rank, its contiguous share in 1 MiB pwrite calls, then
// closed and renamed over `file` by rank 0.
bool floorWrite(const std::string& file, std::uint64_t bytes, const std::vector<char>& source) {
#ifdef _WIN32
    (void)file;
    (void)bytes;
    (void)source;
    return false;
#else
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const std::string temporary = file + ".floor.tmp";
    int fd = -1;
    if (rank == 0) fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank != 0) fd = open(temporary.c_str(), O_WRONLY);
    const std::uint64_t share = (bytes + std::uint64_t(size) - 1) / std::uint64_t(size);
    const std::uint64_t from = std::min(bytes, share * std::uint64_t(rank));
    const std::uint64_t to = std::min(bytes, from + share);
    bool ok = fd >= 0;
    constexpr std::uint64_t call = std::uint64_t(1) << 20;
    for (std::uint64_t at = from; ok && at < to; at += call) {
        const std::size_t n = std::size_t(std::min(call, to - at));
        ok = pwrite(fd, source.data(), n, off_t(at)) == ssize_t(n);
    }
    if (fd >= 0 && close(fd) != 0) ok = false;
    int all = ok ? 1 : 0, every = 0;
    MPI_Allreduce(&all, &every, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (rank == 0 && every) every = std::rename(temporary.c_str(), file.c_str()) == 0;
    MPI_Bcast(&every, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return every != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::vector<Encoding> encodings;
    for (int a = 4; a < argc; ++a) {
        Encoding e = Encoding::raw;
        if (!detail::encodingNamed(argv[a], e)) argc = 0;
        encodings.push_back(e);
    }
    if (argc < 5) {
        if (rank == 0)
            std::cerr << "usage: one_file_write N REPEAT FOLDER ENCODING..." << std::endl;
        MPI_Finalize();
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const int repeat = std::atoi(argv[2]);
    const std::string folder = argv[3];
    const Decomposition d = decompose(Vec3i(n, n, n), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), size);
    const Block mine = blockOf(d, rank);
    const std::size_t nodes =
        std::size_t(mine.counts[0]) * std::size_t(mine.counts[1]) * std::size_t(mine.counts[2]);
    // Smooth fields, as a simulation's: zlib finds some of their bytes alike.
    std::vector<double> f64(nodes);
    std::vector<float> f32(3 * nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
        const int x = mine.offset[0] + int(i % std::size_t(mine.counts[0]));
        const int y = mine.offset[1] + int(i / std::size_t(mine.counts[0]) % std::size_t(mine.counts[1]));
        const int z = mine.offset[2] + int(i / (std::size_t(mine.counts[0]) * std::size_t(mine.counts[1])));
        f64[i] = std::sin(0.05 * x) * std::cos(0.03 * y) + 0.01 * z;
        for (int c = 0; c < 3; ++c) f32[3 * i + std::size_t(c)] = float(std::cos(0.02 * (x + c * y)) + 0.5 * z);
    }
    ImageData block{ImageGrid{mine.counts, d.x0, Vec3d(2.0 / (n - 1), 2.0 / (n - 1), 3.0 / (n - 1)),
                              mine.offset},
                    {}, {}};
    if (nodes > 0) {
        block.pointData.emplace_back("f64", f64.data(), nodes);
        block.pointData.emplace_back("f32 <3>", f32.data(), nodes, 3);
    }
    const std::vector<char> pattern(std::size_t(1) << 20, 'x');
    int failed = 0;
    for (const Encoding e : encodings) {
        const WriteOptions options{e, 1};
        const std::string name = detail::nameOf(e);
        const std::string one = folder + "/one_" + name + ".vti";
        const std::string pieces = folder + "/pieces_" + name + ".pvti";
        std::vector<double> piecesTimes, oneTimes, floorTimes;
        unsigned long long oneBytes = 0, piecesBytes = 0;
        for (int i = 0; i < repeat; ++i) {
            piecesTimes.push_back(timed([&] {
                return !writeParallelImageFile(MPI_COMM_WORLD, pieces, block, options);
            }, failed));
            oneTimes.push_back(timed([&] {
                return !writeSharedImageFile(MPI_COMM_WORLD, one, block, options);
            }, failed));
            // The pieces' bytes from the first round, while only one set stands.
            if (rank == 0 && i == 0) {
                std::error_code ec;
                oneBytes = std::filesystem::file_size(one, ec);
                // The index and the pieces in its run folder.
                piecesBytes = std::filesystem::file_size(pieces, ec);
                const std::string runs = "pieces_" + name + ".";
                for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
                    if (entry.is_regular_file() &&
                        entry.path().parent_path().filename().string().rfind(runs, 0) == 0 &&
                        entry.path().extension() == ".vti")
                        piecesBytes += entry.file_size();
            }
            MPI_Bcast(&oneBytes, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
            if (e == Encoding::raw)
                floorTimes.push_back(timed([&] {
                    return floorWrite(folder + "/floor.bin", oneBytes, pattern);
                }, failed));
        }
        if (rank == 0) {
            const auto line = [&](const char* layout, unsigned long long bytes,
                                  const std::vector<double>& times) {
                if (times.empty()) return;
                std::cout << layout << ' ' << name << ' ' << bytes;
                for (const double t : times) std::cout << ' ' << t;
                std::cout << std::endl;
            };
            line("pieces", piecesBytes, piecesTimes);
            line("oneFile", oneBytes, oneTimes);
            line("floor", oneBytes, floorTimes);
        }
    }
    MPI_Finalize();
    return failed;
}
