#ifndef DOMAIN_DECOMPOSITION_H
#define DOMAIN_DECOMPOSITION_H

#include <cstdint>
#include <memory>

#include <domain/export.h>
#include <domain/vec3.h>
#include <domain/world.h>

namespace domain {

// A grid's nodes split among ranks: a process grid of ranks.x * ranks.y *
// ranks.z blocks, rank r at position (r % rx, (r / rx) % ry, r / (rx * ry)).
// Along each axis the grid's cells are shared out as evenly as possible
// (the first blocks take one cell more) and neighbouring blocks share the
// nodes of the face between them.
struct Decomposition {
    Vec3i nodes;  // the whole grid's counts
    Vec3d x0;     // the whole grid's lower corner
    Vec3d xMax;   // the whole grid's upper corner
    Vec3i ranks;  // blocks along each axis
};

// One rank's nodes: the whole grid's index of the block's node (0, 0, 0) and
// its counts; all counts 0 when the rank has no nodes.
struct Block {
    Vec3i offset;
    Vec3i counts;
};

// Splits a grid of `nodes` nodes over x0 .. xMax among `size` ranks. Of all
// process grids of `size` ranks it takes the one that leaves the fewest
// ranks without nodes (a rank beyond an axis's cells gets none), then the
// one whose largest block has the fewest nodes (the slowest rank sets the
// pace), then the one with the fewest nodes on seams (the nodes held
// twice), then the one that splits z before y before x (blocks then stay
// runs of whole layers where they can). A `size` below 1 gives no ranks
// (ranks 0 x 0 x 0), so that every block is empty. The search visits the
// process grids that `size` factors into, never a loop over every count up
// to it: about 0.1 ms for INT_MAX, 1 ms for the int with the most divisors.
DOMAIN_API Decomposition decompose(const Vec3i& nodes, const Vec3d& x0, const Vec3d& xMax, int size);

// The block of `rank` (0 .. ranks.x * ranks.y * ranks.z - 1); an empty block
// for a rank outside that range.
DOMAIN_API Block blockOf(const Decomposition& d, int rank);

// Whether a block holds no nodes.
inline bool isEmpty(const Block& b) { return b.counts[0] <= 0 || b.counts[1] <= 0 || b.counts[2] <= 0; }

// Nodes in a block; INT64_MAX where the count does not fit an int64.
DOMAIN_API std::int64_t nodeCount(const Block& b);

// The World of rank's block, set up as a piece of the whole grid (see
// World::setBlock); null for a block without nodes.
DOMAIN_API std::unique_ptr<World> makeBlockWorld(const Decomposition& d, int rank);

}  // namespace domain

#endif
