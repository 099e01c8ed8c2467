#include <domain/decomposition.h>

#include <tuple>
#include <vector>

#include "saturating.h"

namespace domain {

namespace {

// Part `r` of `parts` along an axis of n nodes: its first node and its node
// count. The n - 1 cells are shared out, the first parts taking one more;
// a part of no cells has no nodes, except the one part of an axis of a
// single node; an axis of no nodes (or a negative count) has none anywhere.
struct Span {
    std::int32_t first;
    std::int32_t count;
};

Span spanOf(std::int32_t n, std::int32_t parts, std::int32_t r) {
    if (n <= 0) return Span{0, 0};
    if (n == 1) return r == 0 ? Span{0, 1} : Span{0, 0};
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

// The divisors of n >= 1, found up to its square root.
std::vector<int> divisors(int n) {
    std::vector<int> low;
    std::vector<int> high;
    for (int f = 1; f <= n / f; ++f) {
        if (n % f != 0) continue;
        low.push_back(f);
        if (f != n / f) high.push_back(n / f);
    }
    low.insert(low.end(), high.rbegin(), high.rend());
    return low;
}

}  // namespace

std::int64_t nodeCount(const Block& b) {
    using detail::saturatingProduct;
    if (isEmpty(b)) return 0;
    return saturatingProduct(saturatingProduct(b.counts[0], b.counts[1]), b.counts[2]);
}

Decomposition decompose(const Vec3i& nodes, const Vec3d& x0, const Vec3d& xMax, int size) {
    using detail::saturatingProduct;
    if (size < 1) return Decomposition{nodes, x0, xMax, Vec3i(0, 0, 0)};
    const std::int64_t n[3] = {nodes[0] > 0 ? nodes[0] : 0, nodes[1] > 0 ? nodes[1] : 0,
                               nodes[2] > 0 ? nodes[2] : 0};
    Vec3i best(size, 1, 1);
    // (ranks without nodes, largest block, seam nodes, -z parts, -y parts):
    // smaller is better.
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, int, int>;
    Key bestKey{};
    bool found = false;
    const std::vector<int> factors = divisors(size);
    for (const int px : factors) {
        for (const int py : factors) {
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
                seams = detail::saturatingSum(seams, seam);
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
    using detail::saturatingProduct;
    if (d.ranks[0] < 1 || d.ranks[1] < 1 || d.ranks[2] < 1 || rank < 0) return Block{};
    const std::int64_t layer = std::int64_t(d.ranks[0]) * d.ranks[1];
    if (rank >= saturatingProduct(layer, d.ranks[2])) return Block{};
    const int at[3] = {rank % d.ranks[0], (rank / d.ranks[0]) % d.ranks[1],
                       static_cast<int>(rank / layer)};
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
