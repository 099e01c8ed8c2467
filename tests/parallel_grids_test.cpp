// What the rectilinear and structured blocks' plan compares without MPI:
// the nodes two blocks share, and the points of a block on them.
#include <cstdint>
#include <string>
#include <vector>

#include <domain/image_data.h>

#include <gtest/gtest.h>

#include "format/layout.h"
#include "parallel/parallel_grids.h"

using namespace domain;
using namespace domain::detail;

namespace {

struct SharedCase {
    const char* name;
    NodeBlock a;
    NodeBlock b;
    bool shares;
    NodeBlock shared;  // where shares
};

class SharedNodes : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedNodes, AreWhereTheBlocksMeet) {
    const SharedCase& c = GetParam();
    NodeBlock got{-9, -9, -9, -9, -9, -9};
    EXPECT_EQ(sharedNodes(c.a, c.b, got), c.shares);
    if (c.shares) {
        EXPECT_EQ(got, c.shared);
    }
    // Either way round.
    NodeBlock back{-9, -9, -9, -9, -9, -9};
    EXPECT_EQ(sharedNodes(c.b, c.a, back), c.shares);
    if (c.shares) {
        EXPECT_EQ(back, c.shared);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SharedNodes,
    ::testing::Values(
        SharedCase{"FaceAlongZ", {0, 0, 0, 4, 3, 3}, {0, 0, 2, 4, 3, 3}, true, {0, 0, 2, 4, 3, 1}},
        SharedCase{"FaceAlongX", {-2, 0, 0, 3, 5, 2}, {0, 0, 0, 4, 5, 2}, true, {0, 0, 0, 1, 5, 2}},
        SharedCase{"EdgeOfFourBlocks", {0, 0, 0, 5, 4, 3}, {4, 3, 0, 5, 4, 3}, true,
                   {4, 3, 0, 1, 1, 3}},
        SharedCase{"CornerOnly", {0, 0, 0, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, true, {1, 1, 1, 1, 1, 1}},
        SharedCase{"OneLayerGrid", {0, 0, 5, 3, 3, 1}, {2, 0, 5, 3, 3, 1}, true,
                   {2, 0, 5, 1, 3, 1}},
        SharedCase{"ApartAlongY", {0, 0, 0, 4, 3, 3}, {0, 3, 0, 4, 3, 3}, false, {}},
        SharedCase{"ApartAlongZOnly", {0, 0, 0, 4, 3, 2}, {0, 0, 5, 4, 3, 2}, false, {}},
        SharedCase{"Inside", {0, 0, 0, 9, 9, 9}, {2, 3, 4, 2, 2, 2}, true, {2, 3, 4, 2, 2, 2}}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// A block's points, (10 i + 0.5, 20 j, 30 k - 1) at its node (i, j, k) in
// the whole grid, in an allocation with a halo of one node around it (the
// halo's points -1), seen through a window.
struct HaloPoints {
    NodeBlock block;
    ArrayWindow window;
    std::vector<double> values;

    explicit HaloPoints(const NodeBlock& b) : block(b) {
        window = ArrayWindow{Vec3i(b[3] + 2, b[4] + 2, b[5] + 2), Vec3i(1, 1, 1),
                             Vec3i(b[3], b[4], b[5])};
        values.assign(3 * std::size_t(b[3] + 2) * std::size_t(b[4] + 2) * std::size_t(b[5] + 2),
                      -1.0);
        for (int k = 0; k < b[5]; ++k)
            for (int j = 0; j < b[4]; ++j)
                for (int i = 0; i < b[3]; ++i) {
                    const std::size_t at =
                        std::size_t((i + 1) + (b[3] + 2) * ((j + 1) + (b[4] + 2) * (k + 1)));
                    const double p[3] = {pointOf(b[0] + i, 0), pointOf(b[1] + j, 1),
                                         pointOf(b[2] + k, 2)};
                    for (int c = 0; c < 3; ++c) values[3 * at + std::size_t(c)] = p[c];
                }
    }
    static double pointOf(int n, int c) { return c == 0 ? 10.0 * n + 0.5 : c == 1 ? 20.0 * n : 30.0 * n - 1; }
    ArrayRef ref() const {
        ArrayRef r{"Points", DataType::float64, reinterpret_cast<const unsigned char*>(values.data()),
                   std::uint64_t(block[3]) * std::uint64_t(block[4]) * std::uint64_t(block[5]), 3};
        r.window = &window;
        return r;
    }
};

TEST(BlockPoints, OnSharedNodesComeXFastestFromTheWindow) {
    const HaloPoints h({2, -1, 3, 4, 3, 2});
    const NodeBlock nodes{3, 0, 4, 3, 2, 1};
    std::vector<double> got;
    appendPointsOn(h.ref(), h.block, nodes, got);
    std::vector<double> want;
    for (int k = 0; k < nodes[5]; ++k)
        for (int j = 0; j < nodes[4]; ++j)
            for (int i = 0; i < nodes[3]; ++i)
                for (int c = 0; c < 3; ++c)
                    want.push_back(HaloPoints::pointOf(nodes[std::size_t(c)] +
                                                           (c == 0 ? i : c == 1 ? j : k),
                                                       c));
    EXPECT_EQ(got, want);
}

// Another block's points on the shared nodes, one of them changed in one
// component: the first such node is found; none changed, none is.
struct OtherPointCase {
    const char* name;
    int changed;  // the node (x fastest among the shared) changed, -1 for none
    int component;
};

class FirstOtherPoint : public ::testing::TestWithParam<OtherPointCase> {};

TEST_P(FirstOtherPoint, IsTheFirstNodeThatDiffers) {
    const HaloPoints h({0, 0, 0, 3, 3, 3});
    const NodeBlock nodes{1, 0, 2, 2, 3, 1};
    std::vector<double> theirs;
    appendPointsOn(h.ref(), h.block, nodes, theirs);
    const int n = GetParam().changed;
    if (n >= 0) theirs[3 * std::size_t(n) + std::size_t(GetParam().component)] += 0.25;
    // A later node changed too: the first is said.
    if (n >= 0 && 3 * std::size_t(n + 2) < theirs.size()) theirs[3 * std::size_t(n + 2)] = -7;
    EXPECT_EQ(firstOtherPoint(h.ref(), h.block, nodes, theirs.data()),
              n < 0 ? UINT64_MAX : std::uint64_t(n));
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, FirstOtherPoint,
    ::testing::Values(OtherPointCase{"None", -1, 0}, OtherPointCase{"FirstX", 0, 0},
                      OtherPointCase{"SecondY", 1, 1}, OtherPointCase{"FourthZ", 3, 2},
                      OtherPointCase{"LastX", 5, 0}),
    [](const ::testing::TestParamInfo<OtherPointCase>& info) { return std::string(info.param.name); });

}  // namespace
