// Writes the image-data files that outside readers check: every world of
// the table in every encoding, each compressed encoding with blocks larger
// than, an exact divisor of and one byte short of the arrays, and a world placed
// in a larger grid. Next to each file, NAME.bin holds the four arrays' bytes
// as the world has them; manifest.txt has one line per file:
//   NAME ENCODING BLOCK NX NY NZ OX OY OZ ORIGIN_BITS*3 SPACING_BITS*3 STATUS
// with the doubles as hexadecimal bit patterns and STATUS "written" or, for
// a compressed encoding in a build without its compressor, "refused" (the
// stream failed and the file is empty).
//
// usage: encoding_files OUTDIR
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include <domain/encoding.h>

#include "format/encoding_names.h"
#include "format/world_writer.h"

using namespace domain;
using namespace domain::detail;

namespace {

double fromBits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

std::uint64_t bitsOf(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Values over many decades, both signs, and every special kind of double.
void fillVaried(World& w) {
    const double special[] = {
        -0.0,
        fromBits(1),                     // the smallest subnormal
        -fromBits(0x000fffffffffffffu),  // the largest subnormal, negative
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        fromBits(0x7ff8000000012345u),   // quiet NaN with a payload
        fromBits(0xfff0000000000abcu),   // signalling NaN, sign bit set
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        0.1,
    };
    const int n = w.nx * w.ny * w.nz;
    for (int i = 0; i < n; ++i) {
        const double v = std::sin(i * 0.37) * std::pow(10.0, i % 41 - 20);
        w.phi[i] = v;
        w.rho[i] = -v / 3;
        w.ef[i] = Vec3d(v * 7, 1.0 / (i + 1), -i * 1e-3);
    }
    const int count = sizeof special / sizeof special[0];
    for (int s = 0; s < count && s < n; ++s) {
        w.phi[(s * 97) % n] = special[s];
        w.rho[(s * 131 + 5) % n] = special[s];
        w.ef[(s * 61 + 3) % n] = Vec3d(special[s], special[(s + 1) % count], special[(s + 2) % count]);
    }
}

void writeArrays(const std::string& path, const World& w) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](const auto& f) {
        out.write(reinterpret_cast<const char*>(f.begin()),
                  static_cast<std::streamsize>(sizeof *f.begin() * f.size()));
    };
    put(w.nodeVol);
    put(w.phi);
    put(w.rho);
    put(w.ef);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: encoding_files OUTDIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::ofstream manifest(dir + "/manifest.txt");
    std::cout.setstate(std::ios::badbit); // the fields' announcements

    auto file = [&](const std::string& name, const World& w, Encoding e, std::size_t block,
                    const Placement& where) {
        const std::string path = dir + "/" + name + ".vti";
        std::ofstream out(path, std::ios::binary);
        const bool failed = writeWorldImage(out, w, e, where, block) || out.fail();
        out.close();
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const bool empty = in.tellg() == 0;
        const char* status = !failed ? "written" : (!compressorBuilt(e) && empty) ? "refused" : nullptr;
        if (!status) {
            std::cerr << name << ": the writer failed\n";
            std::exit(1);
        }
        writeArrays(dir + "/" + name + ".bin", w);
        manifest << name << ' ' << nameOf(e) << ' ' << block << ' ' << w.nx << ' ' << w.ny << ' '
                 << w.nz << ' ' << where.offset[0] << ' ' << where.offset[1] << ' '
                 << where.offset[2] << std::hex;
        for (int d = 0; d < 3; ++d) manifest << ' ' << bitsOf(where.origin[d]);
        for (int d = 0; d < 3; ++d) manifest << ' ' << bitsOf(w.spacing()[d]);
        manifest << std::dec << ' ' << status << '\n';
    };

    struct Shape {
        const char* name;
        int nx, ny, nz;
        bool varied;
    };
    const Shape shapes[] = {
        {"program", 4, 4, 4, false}, {"varied", 37, 23, 11, true},
        {"single", 1, 1, 1, true}, {"empty", 0, 0, 0, false}};
    const Encoding encodings[] = {Encoding::ascii, Encoding::base64, Encoding::raw,
                                  Encoding::zlib,  Encoding::lz4,    Encoding::lzma};
    for (const Shape& s : shapes) {
        World w(s.nx, s.ny, s.nz);
        w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
        if (s.varied) fillVaried(w);
        const Placement at{Vec3i(0, 0, 0), w.origin()};
        for (Encoding e : encodings)
            file(std::string(s.name) + "-" + nameOf(e), w, e, zlibBlockBytes, at);
        if (!s.varied || s.nx == 1) continue;
        // A scalar array is 37*23*11*8 = 74888 bytes, ef three times that.
        for (Encoding e : {Encoding::zlib, Encoding::lz4, Encoding::lzma}) {
            const std::string stem = std::string("varied-") + nameOf(e);
            file(stem + "-one-block", w, e, 1 << 20, at);
            file(stem + "-exact-blocks", w, e, 37 * 23 * 8, at);
            file(stem + "-one-byte-over", w, e, 37 * 23 * 11 * 8 - 1, at);
        }
        const Placement piece{Vec3i(3, 5, 7), Vec3d(-4, 2.5, 0.25)};
        for (Encoding e : encodings)
            file(std::string("placed-") + nameOf(e), w, e, zlibBlockBytes, piece);
    }
    return manifest.good() ? 0 : 1;
}
