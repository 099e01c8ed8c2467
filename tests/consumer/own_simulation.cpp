// A simulation of its own writing its fields as a time series: ParaView
// opens heat.pvd and plays the steps at their times.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <domain/image_data.h>

int main() {
    using namespace domain;
    const int nx = 33, ny = 17, nz = 1;  // a flat grid: one node deep
    const ImageGrid grid{Vec3i(nx, ny, nz), Vec3d(0, 0, 0), Vec3d(1.0 / (nx - 1), 0.5 / (ny - 1), 1)};
    const double pi = std::acos(-1.0);

    std::vector<double> temperature(nx * ny);      // one value per node
    std::vector<float> gradient(3 * nx * ny);      // three per node
    std::vector<std::int32_t> material((nx - 1) * (ny - 1));  // one per cell
    for (int j = 0; j < ny - 1; ++j)
        for (int i = 0; i < nx - 1; ++i) material[i + (nx - 1) * j] = i < nx / 2 ? 1 : 2;

    TimeSeries series("heat.pvd", WriteOptions{Encoding::raw});
    std::string why;  // what went wrong, said in full
    const double dt = 0.05;
    for (int step = 0; step <= 20; ++step) {
        const double t = step * dt;
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const double x = i * grid.spacing[0], y = j * grid.spacing[1];
                const int n = i + nx * j;
                temperature[n] = std::exp(-t) * std::sin(pi * x) * std::sin(2 * pi * y);
                gradient[3 * n] = float(std::exp(-t) * pi * std::cos(pi * x) * std::sin(2 * pi * y));
                gradient[3 * n + 1] = float(std::exp(-t) * 2 * pi * std::sin(pi * x) * std::cos(2 * pi * y));
                gradient[3 * n + 2] = 0;
            }
        }
        const ImageData data{grid,
                             {DataArray("temperature", temperature),
                              DataArray("gradient", gradient, 3)},
                             {DataArray("material", material)}};
        if (series.write(t, data, &why)) {
            std::fprintf(stderr, "step %d not written: %s\n", step, why.c_str());
            return 1;
        }
    }
}
