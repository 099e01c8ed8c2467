// Continues the series of the .pvd named by its argument, which another tool
// wrote: two steps after its last, at times 3 and 4, each a 3 x 2 x 1 grid
// whose point array u holds 10 times the time at every node. Prints the
// reason and exits 1 where the series refuses a step.
#include <cstdio>
#include <vector>

#include <domain/image_data.h>

int main(int argc, char** argv) {
    using namespace domain;
    if (argc != 2) return 2;
    TimeSeries series(argv[1]);
    for (const double time : {3.0, 4.0}) {
        const std::vector<double> u(6, 10 * time);
        const ImageData data{ImageGrid{Vec3i(3, 2, 1), Vec3d(0, 0, 0), Vec3d(1, 1, 1)},
                             {DataArray("u", u.data(), u.size())}, {}};
        if (const std::error_code e = series.write(time, data)) {
            std::fprintf(stderr, "step at %g not written: %s\n", time, e.message().c_str());
            return 1;
        }
    }
}
