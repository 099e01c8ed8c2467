#ifndef DOMAIN_WORLD_H
#define DOMAIN_WORLD_H

#include <cstdint>
#include <system_error>

#include <domain/error.h>
#include <domain/export.h>
#include <domain/field.h>
#include <domain/vec3.h>

namespace domain {

// The spacing of an axis of `count` nodes from lo to hi, (hi - lo) / (count -
// 1). An axis of one node is flat: its single cell is as deep as the box, hi
// - lo, or of unit depth, 1, where the box has no depth.
DOMAIN_API double axisSpacing(double lo, double hi, std::int64_t count);

// The mesh: a box-shaped, uniformly spaced grid of nodes and four per-node fields.
class DOMAIN_API World {
public:
    // Builds the four fields at zero with nx, ny, nz nodes, then announces
    // itself (see setAnnouncementStream). A negative count, or more than
    // maxNodes nodes, fail as the fields' own counts do, before any field is
    // built: a constructor cannot return a std::error_code, so it throws
    // std::bad_array_new_length (nodeCountError says beforehand why).
    World(std::int32_t nx, std::int32_t ny, std::int32_t nz);

    // The world owns its fields alone and is never copied.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Sets the lower corner x0 (node (0, 0, 0)) and the upper corner xMax
    // (node (nx-1, ny-1, nz-1)), derives spacing and centre and fills nodeVol.
    // Along an axis of one node the grid is flat: the spacing is the box's
    // extent along it, or 1 (unit depth) where the extent is zero, and the
    // node volumes are not halved along it. An axis without nodes has the
    // quotient (xMax - x0) / -1.
    void setDomain(const Vec3d& x0, const Vec3d& xMax);

    // Makes this World the block of a larger grid of `whole` nodes over x0
    // .. xMax whose node (0, 0, 0) is that grid's node `offset`: the grid's
    // spacing, the corners at the block's first and last nodes (the grid's
    // own corners where the block reaches them) and volumes halved only on
    // the grid's faces, not where the block meets its neighbours, so that
    // every node has, bit for bit, what the whole grid's World gives it.
    // With offset (0, 0, 0) and whole the World's counts it is setDomain. A
    // block that does not lie within the grid (offset, or offset + the
    // World's counts - 1, outside 0 .. whole - 1 along an axis, or whole not
    // positive) is refused with WriteError::blockOutsideGrid (equal to
    // std::errc::invalid_argument): the World is left as it was.
    std::error_code setBlock(const Vec3d& x0, const Vec3d& xMax, const Vec3i& whole,
                             const Vec3i& offset);

    // Gives each node the volume it stands for: the cell volume, halved once
    // for each axis along which the node lies on the boundary of the whole
    // grid (the World's own box unless setBlock said otherwise).
    void updateNodeVolumes();

    // Lower corner.
    Vec3d origin() const { return x0; }
    // Node spacing along each axis.
    Vec3d spacing() const { return dh; }
    // Upper corner.
    Vec3d upper() const { return xMax; }
    // Centre of the box.
    Vec3d centre() const { return xMid; }

    // Position x in node-index units: (x - x0) / dh, per component.
    Vec3d toLogical(Vec3d x) const;

    const Vec3i nodes;
    const std::int32_t nx;
    const std::int32_t ny;
    const std::int32_t nz;

    Field<double> phi;     // electric potential
    Field<double> rho;     // charge density
    Field<Vec3d> ef;       // electric field
    Field<double> nodeVol; // volume each node stands for

private:
    // Whether the World's node n along axis lies on a face of the whole grid.
    bool onFace(int axis, int n) const;

    Vec3d x0;
    Vec3d dh;
    Vec3d xMax;
    Vec3d xMid;
    // Where the World lies in the whole grid: the grid's index of node
    // (0, 0, 0) and the grid's counts.
    Vec3i offset;
    Vec3i whole;
};

}  // namespace domain

#endif
