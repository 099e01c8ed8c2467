#include <domain/world.h>

#include <iostream>
#include <new>

namespace domain {

namespace {

// (nx, ny, nz), once no count is negative and nx*ny*nz is at most 2^31, so
// that every flat index and every loop over the nodes fits a signed int.
Vec3i checkedCounts(std::int32_t nx, std::int32_t ny, std::int32_t nz) {
    if (nx < 0 || ny < 0 || nz < 0) throw std::bad_array_new_length();
    const std::uint64_t limit = std::uint64_t(1) << 31;
    const std::uint64_t layer = std::uint64_t(nx) * std::uint64_t(ny);
    if (nz != 0 && layer > limit / std::uint64_t(nz)) throw std::bad_array_new_length();
    return Vec3i(nx, ny, nz);
}

}  // namespace

World::World(std::int32_t nx, std::int32_t ny, std::int32_t nz)
    : nodes(checkedCounts(nx, ny, nz)),
      nx(nx),
      ny(ny),
      nz(nz),
      phi(nx, ny, nz),
      rho(nx, ny, nz),
      ef(nx, ny, nz),
      nodeVol(nx, ny, nz) {
    std::cout << "World Constructor!" << std::endl;
}

void World::setDomain(const Vec3d& x0, const Vec3d& xMax) {
    this->x0 = x0;
    this->xMax = xMax;
    for (int d = 0; d < 3; ++d) dh[d] = (xMax[d] - x0[d]) / (nodes[d] - 1.0);
    xMid = 0.5 * (x0 + xMax);
    updateNodeVolumes();
}

void World::updateNodeVolumes() {
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            for (int k = 0; k < nz; ++k) {
                double V = dh[0] * dh[1];
                V *= dh[2];
                if (i == 0 || i == nx - 1) V *= 0.5;
                if (j == 0 || j == ny - 1) V *= 0.5;
                if (k == 0 || k == nz - 1) V *= 0.5;
                nodeVol[nodeVol.index(i, j, k)] = V;
            }
        }
    }
}

Vec3d World::toLogical(Vec3d x) const {
    Vec3d lc;
    for (int d = 0; d < 3; ++d) lc[d] = (x[d] - x0[d]) / dh[d];
    return lc;
}

}  // namespace domain
