#include "world.h"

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

TEST(World, IsZeroBeforeSetDomain) {
    CoutCapture cap;
    const World w(3, 4, 5);
    expectVec(w.origin(), 0, 0, 0);
    expectVec(w.spacing(), 0, 0, 0);
    for (int n = 0; n < 3 * 4 * 5; ++n) EXPECT_EQ(w.nodeVol[n], 0.0) << "node " << n;
}

TEST_F(DriverWorld, DerivesSpacingAndCentre) {
    expectVec(world.origin(), -1, -1, 0);
    expectVec(world.upper(), 2, 2, 3);
    expectVec(world.spacing(), 1, 1, 1);
    expectVec(world.centre(), 0.5, 0.5, 1.5);
}

TEST_F(DriverWorld, NodeVolumesHalveOncePerBoundaryAxisAndAddUpToTheBox) {
    const double byAxes[] = {1, 0.5, 0.25, 0.125};
    int seen[4] = {0, 0, 0, 0};
    double total = 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const int b = boundaryAxes(world, i, j, k);
                EXPECT_EQ(world.nodeVol[i + 4 * j + 16 * k], byAxes[b]) << i << j << k;
                ++seen[b];
                total += world.nodeVol[i + 4 * j + 16 * k];
            }
    EXPECT_EQ(seen[0], 8);   // interior
    EXPECT_EQ(seen[1], 24);  // faces
    EXPECT_EQ(seen[2], 24);  // edges
    EXPECT_EQ(seen[3], 8);   // corners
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
    expectVec(world.origin(), -1, -1, 0);
}

TEST(World, ToLogicalOfAnUnevenBox) {
    CoutCapture cap;
    World w(3, 5, 2);
    w.setDomain(Vec3d(1, -2, 10), Vec3d(2, 2, 10.5));
    expectVec(w.toLogical(Vec3d(2, 2, 10.5)), 2, 4, 1);
    expectVec(w.toLogical(Vec3d(1.25, 0, 10.25)), 0.5, 2, 0.5);
}
