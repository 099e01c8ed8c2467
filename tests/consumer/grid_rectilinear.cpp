// A channel flow on a grid stretched toward its walls: a rectilinear grid
// of its nodes' coordinates along each axis, the velocity at each node.
#include <cmath>
#include <cstdio>
#include <vector>

#include <domain/grids.h>

int main() {
    using namespace domain;
    const int nx = 41, ny = 21, nz = 2;
    std::vector<double> x(nx), y(ny), z{0.0, 0.1};
    for (int i = 0; i < nx; ++i) x[i] = 4.0 * i / (nx - 1);
    // Nodes packed toward the walls at y = -1 and y = 1.
    for (int j = 0; j < ny; ++j) y[j] = std::tanh(2.0 * (2.0 * j / (ny - 1) - 1)) / std::tanh(2.0);

    std::vector<double> velocity(3 * nx * ny * nz);  // three per node, x fastest
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                velocity[3 * (i + nx * (j + ny * k))] = 1 - y[j] * y[j];

    const RectilinearData data{
        RectilinearGrid{DataArray("x", x.data(), x.size()), DataArray("y", y.data(), y.size()),
                        DataArray("z", z.data(), z.size())},
        {DataArray("velocity", velocity.data(), velocity.size() / 3, 3)},
        {}};
    if (const std::error_code e = writeFile("channel.vtr", data, WriteOptions{Encoding::raw})) {
        std::fprintf(stderr, "channel.vtr not written: %s\n", refusalOf(data).message.c_str());
        return 1;
    }
}
