#include <domain/decomposition.h>

#include <tuple>
#include <vector>

#include "text/saturating.h"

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

// A prime factor of a rank count and its exponent.
struct PrimePower {
    int prime;
    int exponent;
};

// n >= 1 as prime powers, by trial division up to its square root.
std::vector<PrimePower> primePowers(int n) {
    std::vector<PrimePower> powers;
    for (int p = 2; p <= n / p; p += p == 2 ? 1 : 2) {
        if (n % p != 0) continue;
        int e = 0;
        for (; n % p == 0; n /= p) ++e;
        powers.push_back({p, e});
    }
    if (n > 1) powers.push_back({n, 1});
    return powers;
}

// a * b for non-negative a and b, saturated at INT64_MAX; without a division
// where the product is known to fit.
std::int64_t product(std::int64_t a, std::int64_t b) {
    const std::int64_t fits = std::int64_t(1) << 31;
    return a < fits && b < 2 * fits ? a * b : detail::saturatingProduct(a, b);
}

// The search for the best process grid of `size` ranks: every divisor of
// size indexed by its exponents (mixed radix), what each axis split into
// that many parts gives tabled once, then every way to share each prime's
// exponent among the three axes visited. The work grows with the number of
// such grids, not with size.
class GridSearch {
public:
    GridSearch(const Vec3i& nodes, int size) : size_(size), powers_(primePowers(size)) {
        for (int d = 0; d < 3; ++d) n_[d] = nodes[d] > 0 ? nodes[d] : 0;
        for (int d = 0; d < 3; ++d) cross_[d] = n_[(d + 1) % 3] * n_[(d + 2) % 3];
        divisors_.assign(1, 1);
        for (const PrimePower& pp : powers_) {
            strides_.push_back(divisors_.size());
            const std::size_t below = divisors_.size();
            for (int e = 1; e <= pp.exponent; ++e)
                for (std::size_t i = 0; i < below; ++i)
                    divisors_.push_back(divisors_[(e - 1) * below + i] * pp.prime);
        }
        for (int d = 0; d < 3; ++d)
            for (const int parts : divisors_) {
                largest_[d].push_back(largestPart(nodes[d], parts));
                busy_[d].push_back(partsWithNodes(nodes[d], parts));
            }
        visit(0, 0, 0, 0);
    }

    Vec3i best() const { return best_; }

private:
    // (ranks without nodes, largest block, seam nodes, -z parts, -y parts):
    // smaller is better.
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, int, int>;

    // Shares the exponent of prime `k` and those after it among the axes,
    // the divisors so far at indexes ix, iy, iz.
    void visit(std::size_t k, std::size_t ix, std::size_t iy, std::size_t iz) {
        if (k == powers_.size()) {
            consider(ix, iy, iz);
            return;
        }
        const int e = powers_[k].exponent;
        const std::size_t stride = strides_[k];
        for (int a = 0; a <= e; ++a)
            for (int b = 0; a + b <= e; ++b)
                visit(k + 1, ix + std::size_t(a) * stride, iy + std::size_t(b) * stride,
                      iz + std::size_t(e - a - b) * stride);
    }

    void consider(std::size_t ix, std::size_t iy, std::size_t iz) {
        const std::size_t at[3] = {ix, iy, iz};
        std::int64_t busy = 1;
        std::int64_t seams = 0;
        for (int d = 0; d < 3; ++d) {
            busy *= busy_[d][at[d]];
            seams = detail::saturatingSum(seams, product(divisors_[at[d]] - 1, cross_[d]));
        }
        // Saturated, as counts near 2^31 on each axis overflow an int64.
        const std::int64_t largest =
            product(largest_[2][iz], largest_[0][ix] * largest_[1][iy]);
        const Key key{size_ - busy, largest, seams, -divisors_[iz], -divisors_[iy]};
        if (!found_ || key < bestKey_) {
            best_ = Vec3i(divisors_[ix], divisors_[iy], divisors_[iz]);
            bestKey_ = key;
            found_ = true;
        }
    }

    const int size_;
    const std::vector<PrimePower> powers_;
    std::int64_t n_[3];
    std::int64_t cross_[3];
    std::vector<int> divisors_;
    std::vector<std::size_t> strides_;
    std::vector<std::int64_t> largest_[3];
    std::vector<std::int64_t> busy_[3];
    Vec3i best_{1, 1, 1};
    Key bestKey_{};
    bool found_ = false;
};

}  // namespace

std::int64_t nodeCount(const Block& b) {
    using detail::saturatingProduct;
    if (isEmpty(b)) return 0;
    return saturatingProduct(saturatingProduct(b.counts[0], b.counts[1]), b.counts[2]);
}

Decomposition decompose(const Vec3i& nodes, const Vec3d& x0, const Vec3d& xMax, int size) {
    if (size < 1) return Decomposition{nodes, x0, xMax, Vec3i(0, 0, 0)};
    return Decomposition{nodes, x0, xMax, GridSearch(nodes, size).best()};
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
        b.offset[a] = s.first;
        b.counts[a] = s.count;
    }
    if (isEmpty(b)) return Block{};
    return b;
}

std::unique_ptr<World> makeBlockWorld(const Decomposition& d, int rank) {
    const Block b = blockOf(d, rank);
    if (isEmpty(b)) return nullptr;
    auto world = std::make_unique<World>(b.counts[0], b.counts[1], b.counts[2]);
    world->setBlock(d.x0, d.xMax, d.nodes, b.offset);
    return world;
}

}  // namespace domain
