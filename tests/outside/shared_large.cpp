// One file of more than 2 GiB from one rank: a UInt8 point array on 2049 x
// 1025 x 1023 nodes (2,148,530,175 bytes, 1 MiB past 2 GiB) written raw by
// writeSharedImageFile on every rank given (rank 0 holds the whole grid, the
// others none), so that the rank's one stretch is more than MPI's int counts
// hold in one call. Rank 0 then reads the file back: its size, the array's
// byte count and every byte, each node's value (n * 7 + 3) mod 251.
//
// usage: shared_large FOLDER
// Exits 0 when the file is whole, 1 when not, 77 (skipped) where the
// machine cannot hold it: a 32-bit build, or less than 6 GB of memory
// available.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <domain/mpi_output.h>

using namespace domain;

namespace {

// The memory available, in bytes, from /proc/meminfo; 0 where unknown.
std::uint64_t memoryAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return 0;
}

unsigned char valueOf(std::uint64_t n) { return static_cast<unsigned char>((n * 7 + 3) % 251); }

// Whether the file at `path` holds the raw file of `nodes` values as made.
bool whole(const std::string& path, std::uint64_t nodes) {
    std::ifstream in(path, std::ios::binary);
    std::string head;
    char c = 0;
    // The head ends at the appended data's "_".
    const std::string start = "<AppendedData encoding=\"raw\">\n_";
    while (in.get(c)) {
        head += c;
        if (head.size() >= start.size() &&
            head.compare(head.size() - start.size(), start.size(), start) == 0)
            break;
    }
    if (!in || head.find("<Piece Extent=\"0 2048 0 1024 0 1022\">") == std::string::npos) {
        std::cout << "FAIL: no piece of the whole grid in the head" << std::endl;
        return false;
    }
    std::uint64_t count = 0;
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    if (!in || count != nodes) {
        std::cout << "FAIL: the array's byte count is " << count << ", not " << nodes << std::endl;
        return false;
    }
    std::vector<char> buffer(std::size_t(1) << 26);
    for (std::uint64_t at = 0; at < nodes;) {
        const std::uint64_t n = std::min<std::uint64_t>(buffer.size(), nodes - at);
        in.read(buffer.data(), std::streamsize(n));
        if (!in) {
            std::cout << "FAIL: the file ends at value " << at << std::endl;
            return false;
        }
        for (std::uint64_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(buffer[std::size_t(i)]) != valueOf(at + i)) {
                std::cout << "FAIL: value " << at + i << " is not as written" << std::endl;
                return false;
            }
        at += n;
    }
    const std::string tail = "\n</AppendedData>\n</VTKFile>\n";
    std::string rest(tail.size() + 1, '\0');
    in.read(&rest[0], std::streamsize(rest.size()));
    rest.resize(std::size_t(in.gcount()));
    if (rest != tail) {
        std::cout << "FAIL: the file does not end with its tail" << std::endl;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (argc != 2) {
        if (rank == 0) std::cerr << "usage: shared_large FOLDER" << std::endl;
        MPI_Finalize();
        return 2;
    }
    const Vec3i counts(2049, 1025, 1023);
    const std::uint64_t nodes = std::uint64_t(counts[0]) * std::uint64_t(counts[1]) *
                                std::uint64_t(counts[2]);
    int skip = 0;
    if (rank == 0 && (sizeof(std::size_t) < 8 || memoryAvailable() < 6000000000ull)) {
        std::cout << "skipped: " << (sizeof(std::size_t) < 8 ? "a 32-bit build" : "less than 6 GB of memory available")
                  << " cannot hold a block of " << nodes << " bytes" << std::endl;
        skip = 1;
    }
    MPI_Bcast(&skip, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (skip) {
        MPI_Finalize();
        return 77;
    }
    std::vector<unsigned char> values;
    ImageData block{ImageGrid{Vec3i(0, 0, 0), Vec3d(0, 0, 0), Vec3d(1, 1, 1)}, {}, {}};
    if (rank == 0) {
        values.resize(std::size_t(nodes));
        for (std::uint64_t n = 0; n < nodes; ++n) values[std::size_t(n)] = valueOf(n);
        block.grid.counts = counts;
        block.pointData.emplace_back("u8", values.data(), std::size_t(nodes));
    } else {
        // A rank without nodes declares no arrays of its own.
        block.pointData.emplace_back("u8", values.data(), 0);
    }
    const std::string file = std::string(argv[1]) + "/large.vti";
    const std::error_code e = writeSharedImageFile(MPI_COMM_WORLD, file, block, WriteOptions{Encoding::raw, 1});
    int ok = 1;
    if (rank == 0) {
        if (e) {
            std::cout << "FAIL: " << e.message() << std::endl;
            ok = 0;
        } else {
            values.clear();
            values.shrink_to_fit();
            ok = whole(file, nodes) ? 1 : 0;
            if (ok) std::cout << "a one-file write of " << nodes << " bytes on rank 0 reads back whole" << std::endl;
        }
        std::remove(file.c_str());
    }
    MPI_Bcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Finalize();
    return ok ? 0 : 1;
}
