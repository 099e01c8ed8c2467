// A body-fitted grid around a cylinder: a structured grid of nr x nt nodes
// in a ring, each node's point given, the pressure of potential flow.
#include <cmath>
#include <cstdio>
#include <vector>

#include <domain/grids.h>

int main() {
    using namespace domain;
    const int nr = 16, nt = 64;
    const double pi = std::acos(-1.0);
    std::vector<double> points;      // x, y, z of each node, the ring's angle fastest
    std::vector<double> pressure;    // one per node
    for (int j = 0; j < nr; ++j) {
        const double r = 1 + 4.0 * j * j / ((nr - 1) * (nr - 1));
        for (int i = 0; i < nt; ++i) {
            const double t = 2 * pi * i / nt;
            points.insert(points.end(), {r * std::cos(t), r * std::sin(t), 0});
            pressure.push_back(2 * std::cos(2 * t) / (r * r) - 1 / (r * r * r * r));
        }
    }
    // One node deep: a flat grid of (nt - 1) x (nr - 1) cells.
    const StructuredData data{StructuredGrid{Vec3i(nt, nr, 1), DataArray("points", points.data(), points.size() / 3, 3)},
                              {DataArray("pressure", pressure.data(), pressure.size())},
                              {}};
    if (const std::error_code e = writeFile("cylinder.vts", data, WriteOptions{Encoding::base64})) {
        std::fprintf(stderr, "cylinder.vts not written: %s\n", refusalOf(data).message.c_str());
        return 1;
    }
}
