#ifndef DOMAIN_OWN_BLOCKS_H
#define DOMAIN_OWN_BLOCKS_H

// The blocks that the parallel writers' consumers (parallel_blocks,
// shared_blocks) write: a box of a grid's nodes with arrays of every type as
// point and cell data, each value a function of its node's or cell's index
// in the whole grid and of a step, so that a reader can check every value.

#include <cstdint>
#include <cstring>
#include <vector>

#include <domain/image_data.h>

namespace ownblocks {

using domain::ImageData;
using domain::Vec3i;

// One block and its arrays' values.
struct OwnBlock {
    Vec3i offset;
    Vec3i counts;
    std::vector<double> f64;
    std::vector<float> f32;  // 3 components
    std::vector<std::int64_t> i64;
    std::vector<std::int32_t> i32;  // cells
    std::vector<std::uint8_t> u8;   // cells, 2 components
};

// A block of no nodes.
inline OwnBlock noBlock() { return OwnBlock{Vec3i(0, 0, 0), Vec3i(0, 0, 0), {}, {}, {}, {}, {}}; }

// Node n's f64 value; with `bitExact`, node 5's is a negative zero and node
// 7's a NaN with a payload, which only a bit-exact writer keeps.
inline double f64Of(std::int64_t n, int step, bool bitExact) {
    if (bitExact && n == 5) return -0.0;
    if (bitExact && n == 7) {
        const std::uint64_t bits = 0x7ff8000000000123ull + std::uint64_t(step);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    return 0.1 * double(n) + step;
}

// The block of nodes `from` .. `to` on each axis (relative to the grid's
// first node `first`) of a grid of `whole` nodes.
inline OwnBlock blockOf(const Vec3i& whole, const Vec3i& first, const Vec3i& from,
                        const Vec3i& to, int step, bool bitExact) {
    OwnBlock b{Vec3i(first[0] + from[0], first[1] + from[1], first[2] + from[2]),
               Vec3i(to[0] - from[0] + 1, to[1] - from[1] + 1, to[2] - from[2] + 1),
               {}, {}, {}, {}, {}};
    for (int k = from[2]; k <= to[2]; ++k)
        for (int j = from[1]; j <= to[1]; ++j)
            for (int i = from[0]; i <= to[0]; ++i) {
                const std::int64_t n = i + whole[0] * (j + std::int64_t(whole[1]) * k);
                b.f64.push_back(f64Of(n, step, bitExact));
                for (int c = 0; c < 3; ++c) b.f32.push_back(float(n) / 3.0f + float(c + step));
                b.i64.push_back(n * 1000003 - (std::int64_t(1) << 40) + step);
            }
    for (int k = from[2]; k < to[2]; ++k)
        for (int j = from[1]; j < to[1]; ++j)
            for (int i = from[0]; i < to[0]; ++i) {
                const std::int64_t c =
                    i + (whole[0] - 1) * (j + std::int64_t(whole[1] - 1) * k);
                b.i32.push_back(std::int32_t(-7 * c + step));
                b.u8.push_back(std::uint8_t((c + step) % 256));
                b.u8.push_back(std::uint8_t((3 * c) % 251));
            }
    return b;
}

// The block as the writers take it, origin (-1, 0.5, 2) and spacing
// (0.25, 0.1, 1/3): f64, f32 <3> and i64 as point data, i32 and u8 (2
// components) as cell data.
inline ImageData dataOf(const OwnBlock& b) {
    const std::size_t nodes = b.f64.size(), cells = b.i32.size();
    ImageData d{domain::ImageGrid{b.counts, domain::Vec3d(-1, 0.5, 2),
                                  domain::Vec3d(0.25, 0.1, 1.0 / 3), b.offset},
                {}, {}};
    d.pointData.emplace_back("f64", b.f64.data(), nodes);
    d.pointData.emplace_back("f32 <3>", b.f32.data(), nodes, 3);
    d.pointData.emplace_back("i64", b.i64.data(), nodes);
    d.cellData.emplace_back("i32", b.i32.data(), cells);
    d.cellData.emplace_back("u8", b.u8.data(), cells, 2);
    return d;
}

}  // namespace ownblocks

#endif
