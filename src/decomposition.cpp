#include <domain/decomposition.h>

#include <tuple>

namespace domain {

namespace {

// Part `r` of `parts` along an axis of n nodes: its first node and its node
// count. The n - 1 cells are shared out, the first parts taking one more;
// a part of no cells has no nodes, except the one part of an axis of a
// single node.
struct Span {
    std::int32_t first;
    std::int32_t count;
};

Span spanOf(std::int32_t n, std::int32_t parts, std::int32_t r) {
    if (n <= 1) return r == 0 ? Span{0, n} : Span{0, 0};
    const std::int32_t cells = n - 1;
    const std::int32_t q = cells / parts;
    const std::int32_t extra = cells % parts;
    const std::int32_t mine = q + (r < extra ? 1 : 0);
    if (mine == 0) return Span{0, 0};
    return Span{r * q + (r < extra ? r : extra), mine + 1};
}

// Nodes of the largest part along an axis: the first part's.
std::int64_t largestPart(std::int32_t n, std::int32_t parts) {
    return spanOf(n, parts, 0).count;
}

// Parts along an axis that get nodes.
std::int64_t partsWithNodes(std::int32_t n, std::int32_t parts) {
    if (n <= 0) return 0;
    if (n == 1) return 1;
    return parts < n - 1 ? parts : n - 1;
}

}  // namespace

Decomposition decompose(const Vec3i& nodes, const Vec3d& x0, const Vec3d& xMax, int size) {
    const std::int64_t n[3] = {nodes[0], nodes[1], nodes[2]};
    Vec3i best(size, 1, 1);
    // (ranks without nodes, largest block, seam nodes, -z parts, -y parts):
    // smaller is better.
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, int, int>;
    Key bestKey{};
    bool found = false;
    for (int px = 1; px <= size; ++px) {
        if (size % px != 0) continue;
        for (int py = 1; py <= size / px; ++py) {
            if ((size / px) % py != 0) continue;
            const int pz = size / px / py;
            const Vec3i p(px, py, pz);
            std::int64_t largest = 1;
            std::int64_t seams = 0;
            std::int64_t busy = 1;
            for (int d = 0; d < 3; ++d) {
                // Saturated, as counts near 2^31 on each axis overflow an int64.
                largest = saturatingProduct(largest, largestPart(nodes[d], p[d]));
                busy *= partsWithNodes(nodes[d], p[d]);
                const std::int64_t seam = saturatingProduct(
                    saturatingProduct(p[d] - 1, n[(d + 1) % 3]), n[(d + 2) % 3]);
                seams = seam > INT64_MAX - seams ? INT64_MAX : seams + seam;
            }
            const Key key{size - busy, largest, seams, -pz, -py};
            if (!found || key < bestKey) {
                best = p;
                bestKey = key;
                found = true;
            }
        }
    }
    return Decomposition{nodes, x0, xMax, best};
}

Block blockOf(const Decomposition& d, int rank) {
    const int at[3] = {rank % d.ranks[0], (rank / d.ranks[0]) % d.ranks[1],
                       rank / (d.ranks[0] * d.ranks[1])};
    Block b;
    for (int a = 0; a < 3; ++a) {
        const Span s = spanOf(d.nodes[a], d.ranks[a], at[a]);
        b.first[a] = s.first;
        b.counts[a] = s.count;
    }
    if (isEmpty(b)) return Block{};
    return b;
}

std::unique_ptr<World> makeBlockWorld(const Decomposition& d, int rank) {
    const Block b = blockOf(d, rank);
    if (isEmpty(b)) return nullptr;
    auto world = std::make_unique<World>(b.counts[0], b.counts[1], b.counts[2]);
    world->setBlock(d.x0, d.xMax, d.nodes, b.first);
    return world;
}

}  // namespace domain
