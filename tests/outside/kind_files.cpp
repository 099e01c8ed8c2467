// Writes a file of each kind of grid in every encoding, on 1 and 4
// threads, for outside readers to check:
//   - rectilinear: x, y, z coordinates (Float64, Float32, Float64) of 5, 4
//     and 3 nodes from offset (3, -1, 0);
//   - structured: 4 x 3 x 2 points (Float64) on a bent box;
//   - unstructured-ends: 20 points (Float32) and 13 cells of 13 types,
//     Int32 connectivity and offsets as VTK's ends;
//   - unstructured-starts: the same cells with Int64 connectivity and
//     offsets as row starts (one more, from 0);
//   - cloud: 50 points (Float64) as poly data of vertices;
// each with point data "p" (Float64) and "v" (Float32, three separate
// components), cell data "c" (Int32; none for the cloud) and field data "F"
// (Int64, 2 tuples). KIND.ARRAY.bin holds the bytes of each array given
// (coordinates, points, connectivity, offsets, types, p, v interleaved, c,
// F); manifest.txt has a line
//   FILE KIND ENCODING STATUS
// per file (STATUS "written", or "refused" for zlib in a build without it).
// series/KIND/run.pvd: a series of each kind, five steps at times 0, 0.1,
// ... 0.4, then, reopened, a restart at 0.25 and a step at 0.35; the point
// array "step" holds each step's value (0 to 4, then 10 and 11) at every
// point.
//
// usage: kind_files OUTDIR
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <domain/grids.h>

#include "format/encoding_names.h"

using namespace domain;

namespace fs = std::filesystem;

namespace {

template <typename T>
void writeBytes(const fs::path& path, const std::vector<T>& v) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
}

// Values over many decades, of both signs, none that six digits keep.
template <typename T>
std::vector<T> reals(std::size_t n, double phase) {
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = T(std::sin(double(i) * 0.37 + phase) * std::pow(10.0, double(i % 17) - 8) + 1.0 / 3);
    return v;
}

// The arrays every kind carries, for `points` nodes and `cells` cells.
struct Attributes {
    Attributes(std::size_t points, std::size_t cells)
        : p(reals<double>(points, 0.5)), c(cells), F{INT64_MIN, INT64_MAX} {
        for (int k = 0; k < 3; ++k) v[k] = reals<float>(points, 1.0 + k);
        for (std::size_t i = 0; i < cells; ++i) c[i] = std::int32_t(i * 2654435761u);
    }
    std::vector<DataArray> pointData() const {
        return {DataArray("p", p.data(), p.size()),
                DataArray("v", std::vector<const float*>{v[0].data(), v[1].data(), v[2].data()},
                          v[0].size())};
    }
    std::vector<DataArray> cellData() const { return {DataArray("c", c.data(), c.size())}; }
    std::vector<DataArray> fieldData() const { return {DataArray("F", F.data(), F.size())}; }
    void save(const fs::path& dir, const std::string& kind) const {
        writeBytes(dir / (kind + ".p.bin"), p);
        std::vector<float> interleaved;
        for (std::size_t t = 0; t < p.size(); ++t)
            for (int k = 0; k < 3; ++k) interleaved.push_back(v[k][t]);
        writeBytes(dir / (kind + ".v.bin"), interleaved);
        if (!c.empty()) writeBytes(dir / (kind + ".c.bin"), c);
        writeBytes(dir / (kind + ".F.bin"), F);
    }
    std::vector<double> p;
    std::vector<float> v[3];
    std::vector<std::int32_t> c;
    std::vector<std::int64_t> F;
};

const Encoding encodings[] = {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib};

// Writes the data in every encoding on 1 and 4 threads, each listed.
template <typename Data>
bool writeAll(const fs::path& dir, std::ofstream& manifest, const std::string& kind,
              const char* extension, const Data& data) {
    for (const Encoding e : encodings) {
        for (const int threads : {1, 4}) {
            const std::string file = kind + "-" + detail::nameOf(e) + "-t" + std::to_string(threads) + extension;
            const std::error_code error = writeFile(dir / file, data, WriteOptions{e, threads});
            const bool refused = e == Encoding::zlib && !zlibAvailable() && error == std::errc::not_supported;
            if (error && !refused) {
                std::cerr << file << ": " << error.message() << ": "
                          << refusalOf(data, WriteOptions{e, threads}).message << "\n";
                return false;
            }
            manifest << file << ' ' << kind << ' ' << detail::nameOf(e) << ' '
                     << (refused ? "refused" : "written") << '\n';
        }
    }
    return true;
}

// The series of the data's kind in dir/series/KIND, as the head says.
template <typename Data>
bool writeSeries(const fs::path& dir, const std::string& kind, Data data, std::size_t points) {
    const fs::path folder = dir / "series" / kind;
    fs::create_directories(folder);
    std::vector<double> u(points);
    const auto step = [&](TimeSeries& s, double time, double value) {
        for (double& x : u) x = value;
        data.pointData = {DataArray("step", u.data(), points)};
        const std::error_code e = s.write(time, data);
        if (e) std::cerr << kind << " series step: " << e.message() << "\n";
        return !e;
    };
    {
        TimeSeries series(folder / "run.pvd", WriteOptions{Encoding::raw});
        for (int k = 0; k < 5; ++k)
            if (!step(series, 0.1 * k, k)) return false;
    }
    TimeSeries restarted(folder / "run.pvd", WriteOptions{Encoding::base64});
    return step(restarted, 0.25, 10) && step(restarted, 0.35, 11);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kind_files OUTDIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    std::ofstream manifest(dir / "manifest.txt");

    // Rectilinear: stretched coordinates.
    const std::vector<double> x{-1.5, -0.1, 1.0 / 3, 2.75, 1e3};
    const std::vector<float> y{0.0f, 0.1f, 0.30000001f, 7.5f};
    const std::vector<double> z{-1e-3, 0.0, 1e22};
    const Attributes ra(5 * 4 * 3, 4 * 3 * 2);
    const RectilinearData rectilinear{
        RectilinearGrid{DataArray("x", x.data(), x.size()), DataArray("y", y.data(), y.size()),
                        DataArray("z", z.data(), z.size()), Vec3i(3, -1, 0)},
        ra.pointData(), ra.cellData(), ra.fieldData()};
    writeBytes(dir / "rectilinear.x.bin", x);
    writeBytes(dir / "rectilinear.y.bin", y);
    writeBytes(dir / "rectilinear.z.bin", z);
    ra.save(dir, "rectilinear");

    // Structured: a box bent along x.
    std::vector<double> bent;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                bent.push_back(i * 0.7 + 0.01 * j * j);
                bent.push_back(j * 1.1 + std::sin(i * 0.9) / 3);
                bent.push_back(k * 0.3 - 1.0 / 7);
            }
    const Attributes sa(24, 6);
    const StructuredData structured{
        StructuredGrid{Vec3i(4, 3, 2), DataArray("pts", bent.data(), 24, 3)}, sa.pointData(),
        sa.cellData(), sa.fieldData()};
    writeBytes(dir / "structured.points.bin", bent);
    sa.save(dir, "structured");

    // Unstructured: one cell of each of 13 types.
    const std::vector<float> upoints = reals<float>(3 * 20, 2.0);
    const std::uint8_t cellTypes[] = {12, 13, 10, 14, 5, 9, 3, 1, 7, 4, 24, 6, 2};
    const int cellPoints[] = {8, 6, 4, 5, 3, 4, 2, 1, 5, 3, 10, 4, 2};
    std::vector<std::int32_t> conn32, ends32;
    std::vector<std::int64_t> conn64, starts64{0};
    std::vector<std::uint8_t> types(std::begin(cellTypes), std::end(cellTypes));
    for (int n : cellPoints) {
        for (int i = 0; i < n; ++i) {
            conn32.push_back(std::int32_t((conn32.size() * 7 + 3) % 20));
            conn64.push_back(conn32.back());
        }
        ends32.push_back(std::int32_t(conn32.size()));
        starts64.push_back(std::int64_t(conn32.size()));
    }
    const Attributes ua(20, types.size());
    const UnstructuredData ends{
        UnstructuredGrid{DataArray("points", upoints.data(), 20, 3),
                         DataArray("conn", conn32.data(), conn32.size()),
                         DataArray("ends", ends32.data(), ends32.size()),
                         DataArray("types", types.data(), types.size())},
        ua.pointData(), ua.cellData(), ua.fieldData()};
    const UnstructuredData starts{
        UnstructuredGrid{DataArray("points", upoints.data(), 20, 3),
                         DataArray("conn", conn64.data(), conn64.size()),
                         DataArray("starts", starts64.data(), starts64.size()),
                         DataArray("types", types.data(), types.size())},
        ua.pointData(), ua.cellData(), ua.fieldData()};
    for (const char* kind : {"unstructured-ends", "unstructured-starts"}) {
        writeBytes(dir / (std::string(kind) + ".points.bin"), upoints);
        writeBytes(dir / (std::string(kind) + ".connectivity.bin"), conn64);
        writeBytes(dir / (std::string(kind) + ".offsets.bin"), starts64);
        writeBytes(dir / (std::string(kind) + ".types.bin"), types);
        ua.save(dir, kind);
    }

    // A cloud of particles.
    const std::vector<double> particles = reals<double>(3 * 50, 3.0);
    const Attributes ca(50, 0);
    const PointCloudData cloud{PointCloud{DataArray("particles", particles.data(), 50, 3)},
                               ca.pointData(), ca.fieldData()};
    writeBytes(dir / "cloud.points.bin", particles);
    ca.save(dir, "cloud");

    const bool ok = writeAll(dir, manifest, "rectilinear", ".vtr", rectilinear) &&
                    writeAll(dir, manifest, "structured", ".vts", structured) &&
                    writeAll(dir, manifest, "unstructured-ends", ".vtu", ends) &&
                    writeAll(dir, manifest, "unstructured-starts", ".vtu", starts) &&
                    writeAll(dir, manifest, "cloud", ".vtp", cloud) &&
                    writeSeries(dir, "rectilinear", rectilinear, 60) &&
                    writeSeries(dir, "structured", structured, 24) &&
                    writeSeries(dir, "unstructured", starts, 20) &&
                    writeSeries(dir, "cloud", cloud, 50);
    return ok ? 0 : 1;
}
