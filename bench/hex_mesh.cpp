// Writes a hexahedral mesh of n^3 cells (two point arrays, one cell array)
// as an unstructured grid, `repetitions` times, and prints each write's
// seconds on a line: the side of bench/compare_vtk_unstructured.py that is
// this library's. ENCODING `floor` times the floor of the file that stands
// at FILE instead (written there before by the raw encoding): its bytes,
// read beforehand, written as a new file beside it and renamed over it as
// writeFile does (the same replacement, blocks of the same size, the file's
// blocks found beforehand as writeFile finds those of a raw file), so that
// the two do the same work on the file system and differ only in making
// the bytes. LEVEL is the compressed encodings' level (0, their default).
//
// usage: domain_hex_mesh N ENCODING THREADS REPETITIONS FILE [LEVEL]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <domain/grids.h>

#include "files/replace_file.h"
#include "format/aligned_writer.h"
#include "format/encoding_names.h"

using namespace domain;

namespace {

// Prints the seconds that each of `repetitions` calls of write takes;
// returns 1 at the first that fails, else 0.
template <typename Write>
int timed(int repetitions, Write write) {
    for (int r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!write()) return 1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", took.count());
        std::fflush(stdout);
    }
    return 0;
}

int floorOf(const char* file, int repetitions) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(in ? static_cast<std::size_t>(std::streamoff(in.tellg())) : 0);
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || bytes.empty()) {
        std::fprintf(stderr, "%s: no file to take the floor of (write it as raw first)\n", file);
        return 1;
    }
    detail::ReplaceOptions how;
    how.reserve = bytes.size();
    return timed(repetitions, [&] {
        const detail::ReplaceError e = detail::replaceFile(file, [&](std::ostream& out) {
            for (std::size_t at = 0; at < bytes.size() && out; at += detail::writeBlockBytes) {
                const std::size_t n = bytes.size() - at < detail::writeBlockBytes ? bytes.size() - at
                                                                                   : detail::writeBlockBytes;
                out.write(bytes.data() + at, static_cast<std::streamsize>(n));
            }
        }, std::ios::binary, how);
        if (e) std::fprintf(stderr, "%s: %s\n", file, e.code.message().c_str());
        return !e;
    });
}

}  // namespace

int main(int argc, char** argv) {
    Encoding encoding{};
    const bool floor = argc >= 6 && std::string(argv[2]) == "floor";
    if (argc < 6 || argc > 7 || (!floor && !detail::encodingNamed(argv[2], encoding))) {
        std::fprintf(stderr, "usage: domain_hex_mesh N ENCODING|floor THREADS REPETITIONS FILE [LEVEL]\n");
        return 2;
    }
    const std::int64_t n = std::atoll(argv[1]), m = n + 1;
    const int threads = std::atoi(argv[3]), repetitions = std::atoi(argv[4]);
    const int level = argc == 7 ? std::atoi(argv[6]) : 0;
    if (floor) return floorOf(argv[5], repetitions);
    const std::size_t points = std::size_t(m * m * m), cells = std::size_t(n * n * n);
    std::vector<double> xyz(3 * points), temperature(points), velocity(3 * points), pressure(cells);
    for (std::int64_t k = 0; k < m; ++k)
        for (std::int64_t j = 0; j < m; ++j)
            for (std::int64_t i = 0; i < m; ++i) {
                const std::size_t p = std::size_t(i + m * (j + m * k));
                const double x = double(i) / double(n), y = double(j) / double(n), z = double(k) / double(n);
                xyz[3 * p] = x, xyz[3 * p + 1] = y, xyz[3 * p + 2] = z;
                temperature[p] = std::sin(3 * x) * std::cos(2 * y) + z;
                velocity[3 * p] = -y, velocity[3 * p + 1] = x, velocity[3 * p + 2] = 0.1 * z;
            }
    std::vector<std::int64_t> connectivity, offsets;
    connectivity.reserve(8 * cells);
    offsets.reserve(cells);
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < n; ++i) {
                const std::int64_t p = i + m * (j + m * k), up = m * m;
                for (const std::int64_t q : {p, p + 1, p + 1 + m, p + m, p + up, p + 1 + up, p + 1 + m + up, p + m + up})
                    connectivity.push_back(q);
                offsets.push_back(std::int64_t(connectivity.size()));
                pressure[offsets.size() - 1] = std::cos(double(i + j + k) / double(n));
            }
    const std::vector<std::uint8_t> types(cells, 12);
    const UnstructuredData data{
        UnstructuredGrid{DataArray("points", xyz.data(), points, 3),
                         DataArray("connectivity", connectivity.data(), connectivity.size()),
                         DataArray("offsets", offsets.data(), offsets.size()),
                         DataArray("types", types.data(), types.size())},
        {DataArray("temperature", temperature.data(), points),
         DataArray("velocity", velocity.data(), points, 3)},
        {DataArray("pressure", pressure.data(), cells)}};
    WriteOptions options{encoding, threads};
    options.compressionLevel = level;
    return timed(repetitions, [&] {
        const std::error_code e = writeFile(argv[5], data, options);
        if (e) std::fprintf(stderr, "%s: %s\n", argv[5], e.message().c_str());
        return !e;
    });
}
