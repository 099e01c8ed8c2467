#include "world.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "testutil.h"

static_assert(!std::is_copy_constructible_v<World> && !std::is_copy_assignable_v<World> &&
                  !std::is_move_constructible_v<World> && !std::is_move_assignable_v<World>,
              "the World owns its fields and must be neither copied nor moved");

namespace {

void expectVec(const Vec3d& v, double x, double y, double z) {
    EXPECT_EQ(v[0], x);
    EXPECT_EQ(v[1], y);
    EXPECT_EQ(v[2], z);
}

// Number of axes along which node (i, j, k) lies on the boundary.
int boundaryAxes(const World& w, int i, int j, int k) {
    return (i == 0 || i == w.nx - 1) + (j == 0 || j == w.ny - 1) + (k == 0 || k == w.nz - 1);
}

// The driver's set-up.
class DriverWorld : public ::testing::Test {
protected:
    DriverWorld() { world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3)); }

    CoutCapture cap;
    World world{4, 4, 4};
};

}  // namespace

TEST(World, AnnouncesFourFieldsThenItselfAndEndsWithFourFields) {
    CoutCapture cap;
    std::string afterBuild;
    {
        World w(4, 4, 4);
        afterBuild = cap.text();
    }
    EXPECT_EQ(afterBuild,
              "Field Constructor!\nField Constructor!\nField Constructor!\nField Constructor!\n"
              "World Constructor!\n");
    EXPECT_EQ(cap.text().substr(afterBuild.size()),
              "Field Destructor!\nField Destructor!\nField Destructor!\nField Destructor!\n");
}

// The world is built over storage filled with non-zero bytes, and its fields
// over heap blocks of their sizes that were so filled and freed just before,
// which the heap hands straight back: only zeros that the world and its
// fields set themselves are seen.
TEST(World, IsZeroBeforeSetDomain) {
    CoutCapture cap;
    constexpr int n = 3 * 4 * 5;
    {
        std::unique_ptr<double[]> junk[3] = {std::unique_ptr<double[]>(new double[n]),
                                             std::unique_ptr<double[]>(new double[n]),
                                             std::unique_ptr<double[]>(new double[n])};
        std::unique_ptr<Vec3d[]> junkVectors(new Vec3d[n]);
        for (auto& j : junk) std::memset(static_cast<void*>(j.get()), 0x5a, n * sizeof(double));
        std::memset(static_cast<void*>(junkVectors.get()), 0x5a, n * sizeof(Vec3d));
    }
    alignas(World) unsigned char storage[sizeof(World)];
    std::memset(storage, 0x5a, sizeof storage);
    const World* w = new (storage) World(3, 4, 5);
    expectVec(w->origin(), 0, 0, 0);
    expectVec(w->spacing(), 0, 0, 0);
    expectVec(w->upper(), 0, 0, 0);
    expectVec(w->centre(), 0, 0, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(w->nodeVol[i], 0.0) << "node " << i;
        EXPECT_EQ(w->phi[i], 0.0) << "node " << i;
        EXPECT_EQ(w->rho[i], 0.0) << "node " << i;
        expectVec(w->ef[i], 0, 0, 0);
    }
    w->~World();
}

namespace {

struct NodeCounts {
    std::int32_t nx, ny, nz;
};

void PrintTo(const NodeCounts& c, std::ostream* os) { *os << c.nx << ", " << c.ny << ", " << c.nz; }

std::string countName(std::int32_t n) {
    return n < 0 ? "minus" + std::to_string(-std::int64_t(n)) : std::to_string(n);
}

}  // namespace

// A negative count, or more nodes than a signed 32-bit flat index reaches:
// the world fails as new[] fails for an array that cannot be made, before
// any field is built.
class ImpossibleWorld : public ::testing::TestWithParam<NodeCounts> {};

TEST_P(ImpossibleWorld, FailsBeforeBuildingAField) {
    CoutCapture cap;
    const NodeCounts c = GetParam();
    EXPECT_THROW(World(c.nx, c.ny, c.nz), std::bad_array_new_length);
    EXPECT_EQ(cap.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Counts, ImpossibleWorld,
                         ::testing::Values(NodeCounts{-1, 4, 4}, NodeCounts{4, -1, 4}, NodeCounts{4, 4, -1},
                                           NodeCounts{-1, -1, 1}, NodeCounts{INT32_MIN, 1, 1},
                                           NodeCounts{-1, 0, 0}, NodeCounts{65536, 1, 65537},
                                           NodeCounts{2048, 1024, 1025}, NodeCounts{1, 2, 1073741825},
                                           NodeCounts{INT32_MAX, INT32_MAX, INT32_MAX}),
                         [](const ::testing::TestParamInfo<NodeCounts>& info) {
                             const NodeCounts& c = info.param;
                             return countName(c.nx) + "x" + countName(c.ny) + "x" + countName(c.nz);
                         });

TEST_F(DriverWorld, DerivesSpacingAndCentre) {
    expectVec(world.origin(), -1, -1, 0);
    expectVec(world.upper(), 2, 2, 3);
    expectVec(world.spacing(), 1, 1, 1);
    expectVec(world.centre(), 0.5, 0.5, 1.5);
}

TEST_F(DriverWorld, NodeVolumesHalveOncePerBoundaryAxisAndAddUpToTheBox) {
    const double byAxes[] = {1, 0.5, 0.25, 0.125};
    double total = 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(world.nodeVol[i + 4 * j + 16 * k], byAxes[boundaryAxes(world, i, j, k)])
                    << i << j << k;
                total += world.nodeVol[i + 4 * j + 16 * k];
            }
    EXPECT_EQ(total, 27.0);
}

// Unequal counts and spacings show a swapped axis or index order.
TEST(World, NodeVolumesOfAnUnevenBox) {
    CoutCapture cap;
    World w(3, 5, 2);
    w.setDomain(Vec3d(0, 0, 0), Vec3d(1, 2, 0.25));
    expectVec(w.spacing(), 0.5, 0.5, 0.25);
    const double cell = 0.5 * 0.5 * 0.25;
    double total = 0;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 3; ++i) {
                const double v = w.nodeVol[w.nodeVol.index(i, j, k)];
                EXPECT_EQ(v, cell / (1 << boundaryAxes(w, i, j, k))) << i << j << k;
                total += v;
            }
    EXPECT_DOUBLE_EQ(total, 0.5);
}

TEST_F(DriverWorld, ToLogicalGivesNodeIndexUnits) {
    expectVec(world.toLogical(Vec3d(-1, -1, 0)), 0, 0, 0);
    expectVec(world.toLogical(Vec3d(2, 2, 3)), 3, 3, 3);
    expectVec(world.toLogical(Vec3d(0.5, 0.5, 1.5)), 1.5, 1.5, 1.5);
}

TEST(World, ToLogicalOfAnUnevenBox) {
    CoutCapture cap;
    World w(3, 5, 2);
    w.setDomain(Vec3d(1, -2, 10), Vec3d(2, 2, 10.5));
    expectVec(w.toLogical(Vec3d(2, 2, 10.5)), 2, 4, 1);
    expectVec(w.toLogical(Vec3d(1.25, 0, 10.25)), 0.5, 2, 0.5);
}
