// A potential over a 10 x 10 x 10 grid written into phi.vti, its array
// compressed where the library was built with libdeflate.
#include <cstddef>
#include <cstdio>
#include <vector>

#include <domain/image_data.h>

int main() {
    using namespace domain;
    const ImageGrid grid{Vec3i(10, 10, 10), Vec3d(0, 0, 0), Vec3d(0.1, 0.1, 0.1)};
    std::vector<double> phi(grid.counts[0] * grid.counts[1] * grid.counts[2]);
    for (std::size_t n = 0; n < phi.size(); ++n) phi[n] = 0.001 * double(n);
    const ImageData data{grid, {DataArray("phi", phi.data(), phi.size())}, {}};
    const WriteOptions options{zlibAvailable() ? Encoding::zlib : Encoding::raw};
    if (const std::error_code e = writeImageFile("phi.vti", data, options)) {
        std::fprintf(stderr, "phi.vti not written: %s\n", e.message().c_str());
        return 1;
    }
}
