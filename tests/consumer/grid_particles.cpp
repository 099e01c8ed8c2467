// The particles of a particle-in-cell code, each component of their
// positions and velocities an array of its own, written as a time series:
// ParaView opens particles.pvd and plays the steps.
#include <cmath>
#include <cstdio>
#include <vector>

#include <domain/grids.h>

int main() {
    using namespace domain;
    const std::size_t n = 2000;
    std::vector<double> x(n), y(n), z(n), vx(n), vy(n), vz(n);
    std::vector<float> charge(n);
    for (std::size_t p = 0; p < n; ++p) {
        const double a = 0.1 * double(p), r = 0.5 + 0.5 * double(p) / double(n);
        x[p] = r * std::cos(a), y[p] = r * std::sin(a), z[p] = 0.001 * double(p);
        vx[p] = -r * std::sin(a), vy[p] = r * std::cos(a), vz[p] = 0;
        charge[p] = p % 2 ? 1.0f : -1.0f;
    }
    std::vector<double> points(3 * n);  // positions interleaved, as the file holds them

    TimeSeries series("particles.pvd", WriteOptions{Encoding::raw});
    const double dt = 0.05;
    for (int step = 0; step <= 10; ++step) {
        for (std::size_t p = 0; p < n; ++p) {
            points[3 * p] = x[p], points[3 * p + 1] = y[p], points[3 * p + 2] = z[p];
        }
        const PointCloudData data{
            PointCloud{DataArray("positions", points.data(), n, 3)},
            {DataArray("velocity", {vx.data(), vy.data(), vz.data()}, n),
             DataArray("charge", charge.data(), n)}};
        if (const std::error_code e = series.write(step * dt, data)) {
            std::fprintf(stderr, "step %d not written: %s\n", step, e.message().c_str());
            return 1;
        }
        for (std::size_t p = 0; p < n; ++p) {
            x[p] += dt * vx[p], y[p] += dt * vy[p], z[p] += dt * vz[p];
        }
    }
}
