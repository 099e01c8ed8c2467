#include <domain/world.h>

#include <domain/console.h>

namespace domain {

namespace {

// (nx, ny, nz), once checkedNodeCount has found no count negative and at most
// maxNodes nodes.
Vec3i checkedCounts(std::int32_t nx, std::int32_t ny, std::int32_t nz) {
    checkedNodeCount(nx, ny, nz);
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
    announce("World Constructor!");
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
