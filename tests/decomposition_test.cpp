#include <domain/decomposition.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

namespace {

// A grid and a communicator size.
struct Split {
    Vec3i nodes;
    int size;
};

void PrintTo(const Split& s, std::ostream* os) {
    *os << s.nodes[0] << "x" << s.nodes[1] << "x" << s.nodes[2] << " over " << s.size;
}

std::string splitName(const ::testing::TestParamInfo<Split>& info) {
    const Split& s = info.param;
    return std::to_string(s.nodes[0]) + "x" + std::to_string(s.nodes[1]) + "x" +
           std::to_string(s.nodes[2]) + "_P" + std::to_string(s.size);
}

const Vec3d lower(-1, -1, 0);
const Vec3d upper(2, 2, 3);

class Splits : public ::testing::TestWithParam<Split> {
protected:
    CoutCapture cap;
    const Split split = GetParam();
    const Decomposition d = decompose(split.nodes, lower, upper, split.size);
};

}  // namespace

TEST_P(Splits, ProcessGridHasEveryRank) {
    EXPECT_EQ(d.ranks[0] * d.ranks[1] * d.ranks[2], split.size);
}

// Along each axis the blocks' node ranges start at 0, end at the last node,
// each starting where the one before ends, and differ by at most one cell;
// every node lies in as many blocks as the seams through it say.
TEST_P(Splits, BlocksTileTheGridSharingOneLayerAtEachSeam) {
    const Vec3i n = split.nodes;
    const std::size_t all = std::size_t(n[0]) * std::size_t(n[1]) * std::size_t(n[2]);
    std::vector<int> cover(all, 0);
    std::vector<int> seam[3];
    for (int a = 0; a < 3; ++a) seam[a].assign(std::size_t(n[a]), 0);
    for (int r = 0; r < split.size; ++r) {
        const Block b = blockOf(d, r);
        if (isEmpty(b)) continue;
        for (int a = 0; a < 3; ++a) {
            ASSERT_GE(b.offset[a], 0);
            ASSERT_LE(b.offset[a] + b.counts[a], n[a]);
            if (n[a] > 1) {
                EXPECT_GE(b.counts[a], 2) << "a block without a cell, axis " << a;
            }
        }
        for (int k = 0; k < b.counts[2]; ++k)
            for (int j = 0; j < b.counts[1]; ++j)
                for (int i = 0; i < b.counts[0]; ++i)
                    ++cover[std::size_t(b.offset[0] + i) +
                            std::size_t(n[0]) * (b.offset[1] + j + std::size_t(n[1]) * (b.offset[2] + k))];
    }
    // Seams along each axis: the first nodes of all blocks but the first.
    int cellsMin[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int cellsMax[3] = {0, 0, 0};
    for (int r = 0; r < split.size; ++r) {
        const Block b = blockOf(d, r);
        if (isEmpty(b)) continue;
        for (int a = 0; a < 3; ++a) {
            if (b.offset[a] > 0) seam[a][std::size_t(b.offset[a])] = 1;
            cellsMin[a] = std::min(cellsMin[a], b.counts[a] - 1);
            cellsMax[a] = std::max(cellsMax[a], b.counts[a] - 1);
        }
    }
    for (int a = 0; a < 3; ++a) EXPECT_LE(cellsMax[a] - cellsMin[a], 1) << "axis " << a;
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                const int want = (1 + seam[0][std::size_t(i)]) * (1 + seam[1][std::size_t(j)]) *
                                 (1 + seam[2][std::size_t(k)]);
                ASSERT_EQ(cover[std::size_t(i) + std::size_t(n[0]) * (j + std::size_t(n[1]) * k)],
                          want)
                    << "node " << i << " " << j << " " << k;
            }
}

// No rank builds the global World, yet every block's World has its
// spacing, its corners at its nodes and, bit for bit, the node volumes of
// the global World at the same nodes.
TEST_P(Splits, BlockWorldsHoldTheGlobalWorldsValues) {
    World global(split.nodes[0], split.nodes[1], split.nodes[2]);
    global.setDomain(lower, upper);
    for (int r = 0; r < split.size; ++r) {
        const Block b = blockOf(d, r);
        const std::unique_ptr<World> w = makeBlockWorld(d, r);
        ASSERT_EQ(w == nullptr, isEmpty(b)) << "rank " << r;
        if (!w) continue;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(w->nodes[a], b.counts[a]);
            EXPECT_TRUE(sameBits(w->spacing()[a], global.spacing()[a])) << "axis " << a;
            if (split.nodes[a] == 1) continue;  // no spacing along that axis
            // Near, not equal: a corner near 0 keeps the rounding of the
            // product (x87 arithmetic keeps more of it than the double).
            EXPECT_NEAR(w->origin()[a], lower[a] + b.offset[a] * global.spacing()[a], 1e-12);
            EXPECT_NEAR(w->upper()[a],
                        lower[a] + (b.offset[a] + b.counts[a] - 1) * global.spacing()[a], 1e-12);
        }
        for (int k = 0; k < w->nz; ++k)
            for (int j = 0; j < w->ny; ++j)
                for (int i = 0; i < w->nx; ++i) {
                    const double got = w->nodeVol[w->nodeVol.index(i, j, k)];
                    const double want = global.nodeVol[global.nodeVol.index(
                        b.offset[0] + i, b.offset[1] + j, b.offset[2] + k)];
                    ASSERT_TRUE(sameBits(got, want))
                        << "rank " << r << " node " << i << " " << j << " " << k << ": " << got
                        << ", globally " << want;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Splits,
    ::testing::Values(Split{{4, 4, 4}, 1}, Split{{4, 4, 4}, 2}, Split{{4, 4, 4}, 7},
                      Split{{4, 4, 4}, 8}, Split{{37, 23, 11}, 3}, Split{{37, 23, 11}, 8},
                      Split{{37, 23, 11}, 12}, Split{{2, 2, 9}, 8}, Split{{2, 2, 2}, 3},
                      Split{{5, 1, 3}, 4}, Split{{17, 17, 17}, 27}),
    splitName);

// The process grid: the largest block as small as any grid of that many
// ranks allows, then the fewest nodes on seams, z split before y before x.
struct Choice {
    Vec3i nodes;
    int size;
    Vec3i ranks;
};

TEST(Decomposition, ChoosesTheGridWhoseLargestBlockIsSmallest) {
    const Choice cases[] = {
        {{4, 4, 4}, 1, {1, 1, 1}},
        {{4, 4, 4}, 8, {2, 2, 2}},      // 2x2x2 blocks of 3x3x3 nodes
        {{4, 4, 4}, 2, {1, 1, 2}},      // every split alike: z
        {{2, 2, 9}, 8, {1, 1, 8}},      // x and y have one cell each
        {{37, 23, 11}, 8, {4, 2, 1}},   // 10x12x11 nodes; 2x2x2 would give 19x12x6
        {{37, 23, 11}, 7, {7, 1, 1}},   // a prime: along the longest axis
        {{100, 4, 4}, 4, {4, 1, 1}},    // the thin seams
        {{4, 4, 4}, 7, {1, 1, 7}},      // 3 cells for 7 ranks: 4 of them get none
    };
    for (const Choice& c : cases) {
        const Decomposition d = decompose(c.nodes, lower, upper, c.size);
        EXPECT_EQ(d.ranks[0], c.ranks[0]) << c.nodes[0] << "x" << c.nodes[1] << "x" << c.nodes[2]
                                          << " over " << c.size;
        EXPECT_EQ(d.ranks[1], c.ranks[1]) << c.nodes[0] << "x" << c.nodes[1] << "x" << c.nodes[2]
                                          << " over " << c.size;
        EXPECT_EQ(d.ranks[2], c.ranks[2]) << c.nodes[0] << "x" << c.nodes[1] << "x" << c.nodes[2]
                                          << " over " << c.size;
    }
}

// More ranks than cells: the first ranks get the cells, the others nothing.
TEST(Decomposition, RanksBeyondTheCellsGetNoNodes) {
    CoutCapture cap;
    const Decomposition d = decompose(Vec3i(4, 4, 4), lower, upper, 7);
    for (int r = 0; r < 7; ++r) {
        const Block b = blockOf(d, r);
        EXPECT_EQ(isEmpty(b), r >= 3) << "rank " << r;
        EXPECT_EQ(makeBlockWorld(d, r) == nullptr, r >= 3) << "rank " << r;
    }
    EXPECT_EQ(blockOf(d, 2).offset[2], 2);
    EXPECT_EQ(blockOf(d, 2).counts[2], 2);
}

// Counts whose product is 2^64 or more: the count saturates instead of
// wrapping (2^21 x 2^21 x 2^22 wraps to 0), so a size guard sees it.
TEST(Decomposition, NodeCountSaturatesBeyondInt64) {
    const std::int32_t most = INT32_MAX;
    const Split cases[] = {{{2097152, 2097152, 4194304}, 1}, {{most, most, most}, 1},
                           {{most, most, most}, 3}, {{most, most, most}, 8}};
    for (const Split& c : cases) {
        const Decomposition d = decompose(c.nodes, lower, upper, c.size);
        EXPECT_EQ(nodeCount(blockOf(d, 0)), INT64_MAX)
            << c.nodes[0] << "x" << c.nodes[1] << "x" << c.nodes[2] << " over " << c.size;
    }
    EXPECT_EQ(nodeCount(Block{Vec3i(0, 0, 0), Vec3i(most, most, 0)}), 0);
    EXPECT_EQ(nodeCount(Block{Vec3i(0, 0, 0), Vec3i(most, most, 2)}), std::int64_t(most) * most * 2);
}

// The whole grid as its own block is what setDomain makes, bit for bit.
TEST(World, SetBlockOfTheWholeGridIsSetDomain) {
    CoutCapture cap;
    const Vec3d x0(0.1, -0.7, 3);
    const Vec3d xMax(1.3, 2.9, 3.7);
    World a(7, 5, 3);
    World b(7, 5, 3);
    a.setDomain(x0, xMax);
    b.setBlock(x0, xMax, Vec3i(7, 5, 3), Vec3i());
    for (int d = 0; d < 3; ++d) {
        EXPECT_TRUE(sameBits(a.spacing()[d], b.spacing()[d]));
        EXPECT_TRUE(sameBits(a.origin()[d], b.origin()[d]));
        EXPECT_TRUE(sameBits(a.upper()[d], b.upper()[d]));
        EXPECT_TRUE(sameBits(a.centre()[d], b.centre()[d]));
    }
    for (std::uint32_t n = 0; n < a.nodeVol.size(); ++n)
        ASSERT_TRUE(sameBits(a.nodeVol.begin()[n], b.nodeVol.begin()[n])) << n;
}

// Misuse of decompose and blockOf: a rank count below 1, a rank outside the
// process grid, node counts that hold no nodes, rank counts near INT_MAX and a
// process grid made by hand whose layer does not fit an int. Each gives an
// empty block (or the grid it names), never a division by zero, a negative
// count or an overflow (run under UBSan in the sanitizer build).
struct Misuse {
    const char* name;
    Vec3i nodes;
    int size;            // ranks decompose is given
    Vec3i handMade;      // when not zero: the process grid used in place of decompose's
    int rank;            // the rank asked for
    Vec3i ranks;         // the process grid expected
    Block block;         // the block expected
};

void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

class Misuses : public ::testing::TestWithParam<Misuse> {};

TEST_P(Misuses, GiveTheGridAndBlockTheyName) {
    const Misuse& m = GetParam();
    Decomposition d = decompose(m.nodes, lower, upper, m.size);
    if (m.handMade[0] != 0 || m.handMade[1] != 0 || m.handMade[2] != 0) d.ranks = m.handMade;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(d.ranks[a], m.ranks[a]) << "axis " << a;
    const Block b = blockOf(d, m.rank);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(b.offset[a], m.block.offset[a]) << "axis " << a;
        EXPECT_EQ(b.counts[a], m.block.counts[a]) << "axis " << a;
    }
    EXPECT_EQ(nodeCount(b), std::int64_t(m.block.counts[0]) * m.block.counts[1] * m.block.counts[2]);
}

const Block none{};

INSTANTIATE_TEST_SUITE_P(
    Refused, Misuses,
    ::testing::Values(
        Misuse{"SizeZero_Rank0", {4, 4, 4}, 0, {}, 0, {0, 0, 0}, none},
        Misuse{"SizeMinus3_Rank0", {4, 4, 4}, -3, {}, 0, {0, 0, 0}, none},
        Misuse{"SizeMinus3_Rank2", {4, 4, 4}, -3, {}, 2, {0, 0, 0}, none},
        Misuse{"SizeIntMin_Rank0", {4, 4, 4}, INT32_MIN, {}, 0, {0, 0, 0}, none},
        Misuse{"Size4_RankMinus1", {4, 4, 4}, 4, {}, -1, {1, 2, 2}, none},
        Misuse{"Size4_Rank4", {4, 4, 4}, 4, {}, 4, {1, 2, 2}, none},
        Misuse{"Size4_Rank10", {4, 4, 4}, 4, {}, 10, {1, 2, 2}, none},
        Misuse{"Size4_RankIntMax", {4, 4, 4}, 4, {}, INT32_MAX, {1, 2, 2}, none},
        Misuse{"Size4_RankIntMin", {4, 4, 4}, 4, {}, INT32_MIN, {1, 2, 2}, none},
        Misuse{"Size4_Rank3", {4, 4, 4}, 4, {}, 3, {1, 2, 2}, Block{{0, 2, 2}, {4, 2, 2}}},
        Misuse{"SizeIntMax_Rank0", {4, 4, 4}, INT32_MAX, {}, 0, {1, 1, INT32_MAX},
               Block{{0, 0, 0}, {4, 4, 2}}},
        Misuse{"SizeIntMax_Rank2", {4, 4, 4}, INT32_MAX, {}, 2, {1, 1, INT32_MAX},
               Block{{0, 0, 2}, {4, 4, 2}}},
        Misuse{"SizeIntMax_RankIntMaxLess1", {4, 4, 4}, INT32_MAX, {}, INT32_MAX - 1,
               {1, 1, INT32_MAX}, none},
        // 2^30: 31 divisors, the grid chosen among its 496 ways.
        Misuse{"Size2To30_Rank0", {1025, 1025, 1025}, 1 << 30, {}, 0, {1024, 1024, 1024},
               Block{{0, 0, 0}, {2, 2, 2}}},
        Misuse{"NodesZero_Rank0", {0, 4, 4}, 2, {}, 0, {1, 1, 2}, none},
        Misuse{"NodesMinus5_Rank0", {4, -5, 4}, 2, {}, 0, {1, 1, 2}, none},
        Misuse{"NodesMinus5_Rank1", {4, 4, -5}, 2, {}, 1, {1, 2, 1}, none},
        Misuse{"HandMadeNegative_Rank0", {4, 4, 4}, 1, {-1, 1, 1}, 0, {-1, 1, 1}, none},
        Misuse{"HandMadeZero_Rank0", {4, 4, 4}, 1, {1, 0, 1}, 0, {1, 0, 1}, none},
        Misuse{"HandMadeLayerBeyondInt_Rank5", {4, 4, 4}, 1, {65536, 65536, 1}, 5,
               {65536, 65536, 1}, none},
        Misuse{"HandMadeCubeBeyondInt_Rank0", {4, 4, 4}, 1, {INT32_MAX, INT32_MAX, INT32_MAX}, 0,
               {INT32_MAX, INT32_MAX, INT32_MAX}, Block{{0, 0, 0}, {2, 2, 2}}}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

// A rank count with many divisors (1,745,944,200 has 1536) finds a grid of
// exactly that many ranks.
TEST(Decomposition, ARankCountWithManyDivisorsGivesAGridOfThatSize) {
    const int size = 1745944200;
    const Decomposition d = decompose(Vec3i(2000, 2000, 2000), lower, upper, size);
    EXPECT_EQ(std::int64_t(d.ranks[0]) * d.ranks[1] * d.ranks[2], size);
    EXPECT_FALSE(isEmpty(blockOf(d, 0)));
}
