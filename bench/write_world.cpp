// Writes the benchmark's world of N^3 nodes in one encoding to a file, for
// VTK's reader to time and for measuring the writer's peak memory (with
// PATH "-" it builds the world and writes nothing, the baseline).
//
// usage: write_world N VARIED ENCODING PATH [THREADS [LEVEL]]
//   VARIED 0: the driver's fields; 1: phi, rho and ef over [-1, 1]
//   ENCODING ascii | base64 | raw | zlib | lz4 | lzma
//   THREADS the writer's threads (default 1; 0: one per hardware thread)
//   LEVEL the compression level (default 0, the encoding's own)
// It prints the write's own time in milliseconds, the world's making left
// out.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <domain/encoding.h>

#include "format/world_writer.h"
#include "format/encoding_names.h"

using namespace domain;
using namespace domain::detail;

int main(int argc, char** argv) {
    if (argc < 5 || argc > 7) {
        std::cerr << "usage: write_world N VARIED ascii|base64|raw|zlib|lz4|lzma PATH [THREADS "
                     "[LEVEL]]\n";
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const bool varied = std::strcmp(argv[2], "0") != 0;
    const std::string name = argv[3];
    const int threads = argc >= 6 ? std::atoi(argv[5]) : 1;
    const int level = argc == 7 ? std::atoi(argv[6]) : 0;
    Encoding encoding;
    if (!detail::encodingNamed(name, encoding)) {
        std::cerr << "unknown encoding " << name << "\n";
        return 2;
    }
    std::cout.setstate(std::ios::badbit); // the fields' announcements
    World w(n, n, n);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    if (varied) {
        // The benchmark's values: the same generator and order.
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < n * n * n; ++i) {
            w.phi[i] = u(gen);
            w.rho[i] = u(gen);
            w.ef[i] = Vec3d(u(gen), u(gen), u(gen));
        }
    }
    if (std::strcmp(argv[4], "-") == 0) return 0;
    const auto start = std::chrono::steady_clock::now();
    std::ofstream out(argv[4], std::ios::binary);
    const std::error_code refused = writeWorldImage(
        out, w, encoding, Placement{Vec3i(0, 0, 0), w.origin()}, zlibBlockBytes, threads, level);
    out.close();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::cerr << "write_ms=" << took.count() << "\n";
    return refused || out.fail() ? 1 : 0;
}
