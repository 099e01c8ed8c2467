#include <domain/world.h>

#include <domain/announce.h>
#include <domain/error.h>

namespace domain {

namespace {

// (nx, ny, nz), once detail::checkedNodeCount has found no count negative and
// at most maxNodes nodes.
Vec3i checkedCounts(std::int32_t nx, std::int32_t ny, std::int32_t nz) {
    detail::checkedNodeCount(nx, ny, nz);
    return Vec3i(nx, ny, nz);
}

// Whether nodes offset .. offset + count - 1 of an axis all lie among the
// whole axis's 0 .. whole - 1, in 64 bits so that no sum overflows.
bool liesWithin(std::int64_t offset, std::int64_t count, std::int64_t whole) {
    const std::int64_t last = offset + count - 1;
    return whole > 0 && offset >= 0 && offset < whole && last >= 0 && last < whole;
}

}  // namespace

double axisSpacing(double lo, double hi, std::int64_t count) {
    if (count == 1) return hi != lo ? hi - lo : 1.0;
    return (hi - lo) / (count - 1.0);
}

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
    announce("World Constructor!");
}

void World::setDomain(const Vec3d& x0, const Vec3d& xMax) {
    this->x0 = x0;
    this->xMax = xMax;
    for (int d = 0; d < 3; ++d) dh[d] = axisSpacing(x0[d], xMax[d], nodes[d]);
    xMid = 0.5 * (x0 + xMax);
    offset = Vec3i();
    whole = nodes;
    updateNodeVolumes();
}

std::error_code World::setBlock(const Vec3d& x0, const Vec3d& xMax, const Vec3i& whole,
                                const Vec3i& offset) {
    for (int d = 0; d < 3; ++d)
        if (!liesWithin(offset[d], nodes[d], whole[d])) return WriteError::blockOutsideGrid;
    for (int d = 0; d < 3; ++d) {
        // The whole grid's spacing, from the whole grid's corners and counts
        // in the same operations as setDomain, so the same bits.
        dh[d] = axisSpacing(x0[d], xMax[d], whole[d]);
        const int last = offset[d] + nodes[d] - 1;
        this->x0[d] = offset[d] == 0 ? x0[d] : x0[d] + offset[d] * dh[d];
        this->xMax[d] = last == whole[d] - 1 ? xMax[d] : x0[d] + last * dh[d];
    }
    xMid = 0.5 * (this->x0 + this->xMax);
    this->offset = offset;
    this->whole = whole;
    updateNodeVolumes();
    return {};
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
    // A one-node axis has no faces: its single cell is the node's own.
    if (whole[axis] == 1) return false;
    const int g = offset[axis] + n;
    return g == 0 || g == whole[axis] - 1;
}

Vec3d World::toLogical(Vec3d x) const {
    Vec3d lc;
    for (int d = 0; d < 3; ++d) lc[d] = (x[d] - x0[d]) / dh[d];
    return lc;
}

}  // namespace domain
