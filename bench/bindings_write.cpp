// The C++ side of bench/python_bindings.py: writes the 128^3 grid that the
// script writes from Python (the same values, so the same bytes) with
// writeImageFile, `reps` times in one encoding, and prints each write's
// seconds, one a line. With REPS 0 it writes once for each line read on
// standard input and prints that write's seconds at once, so that the script
// can put its own writes between them, in one process that stays warm.
//
// usage: domain_bindings_write FILE ENCODING REPS [N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <domain/image_data.h>

#include "format/encoding_names.h"

int main(int argc, char** argv) {
    using namespace domain;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE ENCODING REPS [N]\n", argv[0]);
        return 2;
    }
    WriteOptions options;
    if (!detail::encodingNamed(argv[2], options.encoding)) {
        std::fprintf(stderr, "unknown encoding %s\n", argv[2]);
        return 2;
    }
    const int reps = std::atoi(argv[3]);
    const int n = argc > 4 ? std::atoi(argv[4]) : 128;
    const std::size_t nodes = std::size_t(n) * n * n;
    std::vector<double> p(nodes);
    std::vector<float> vx(nodes), vy(nodes), vz(nodes);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const std::size_t at = i + std::size_t(n) * (j + std::size_t(n) * k);
                p[at] = i / 7.0 + j * 0.001 + k * 1e-6;
                vx[at] = float(i * 0.5), vy[at] = float(j * 0.25), vz[at] = float(k);
            }
    const ImageData data{ImageGrid{Vec3i(n, n, n), Vec3d(0, 0, 0), Vec3d(1, 1, 1)},
                         {DataArray("p", p.data(), nodes),
                          DataArray("v", {vx.data(), vy.data(), vz.data()}, nodes)},
                         {}};
    std::string line;
    for (int r = 0; reps > 0 ? r < reps : bool(std::getline(std::cin, line)); ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (const std::error_code e = writeImageFile(argv[1], data, options)) {
            std::fprintf(stderr, "%s: %s\n", argv[1], e.message().c_str());
            return 1;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", took.count());
        std::fflush(stdout);
    }
}
