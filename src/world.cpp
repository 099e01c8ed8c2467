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
      nodeVol(nx, ny, nz),
      whole(nodes) {
    std::cout << "World Constructor!" << std::endl;
}

void World::setDomain(const Vec3d& x0, const Vec3d& xMax) {
    this->x0 = x0;
    this->xMax = xMax;
    for (int d = 0; d < 3; ++d) dh[d] = (xMax[d] - x0[d]) / (nodes[d] - 1.0);
    xMid = 0.5 * (x0 + xMax);
    first = Vec3i();
    whole = nodes;
    updateNodeVolumes();
}

void World::setBlock(const Vec3d& x0, const Vec3d& xMax, const Vec3i& whole,
                     const Vec3i& first) {
    for (int d = 0; d < 3; ++d) {
        // The whole grid's spacing, from the whole grid's corners and counts
        // in the same operations as setDomain, so the same bits.
        dh[d] = (xMax[d] - x0[d]) / (whole[d] - 1.0);
        const int last = first[d] + nodes[d] - 1;
        this->x0[d] = first[d] == 0 ? x0[d] : x0[d] + first[d] * dh[d];
        this->xMax[d] = last == whole[d] - 1 ? xMax[d] : x0[d] + last * dh[d];
    }
    xMid = 0.5 * (this->x0 + this->xMax);
    this->first = first;
    this->whole = whole;
    updateNodeVolumes();
}

void World::updateNodeVolumes() {
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            for (int k = 0; k < nz; ++k) {
                double V = dh[0] * dh[1];
                V *= dh[2];
                if (onFace(0, i)) V *= 0.5;
                if (onFace(1, j)) V *= 0.5;
                if (onFace(2, k)) V *= 0.5;
                nodeVol[nodeVol.index(i, j, k)] = V;
            }
        }
    }
}

bool World::onFace(int axis, int n) const {
    const int g = first[axis] + n;
    return g == 0 || g == whole[axis] - 1;
}

Vec3d World::toLogical(Vec3d x) const {
    Vec3d lc;
    for (int d = 0; d < 3; ++d) lc[d] = (x[d] - x0[d]) / dh[d];
    return lc;
}

}  // namespace domain
