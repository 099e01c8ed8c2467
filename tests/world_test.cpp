#include <domain/console.h>
#include <domain/world.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include <fcntl.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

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

// A box and what setDomain must derive from it; unequal counts and spacings
// show a swapped axis or index order.
struct Box {
    const char* name;
    int nx, ny, nz;
    Vec3d x0, xMax;
    Vec3d dh, xMid;
    double volume;       // of the whole box, which the node volumes add up to
    Vec3d probe, probeLc; // a position and its logical coordinates
};

void PrintTo(const Box& b, std::ostream* os) { *os << b.name; }

class Boxes : public ::testing::TestWithParam<Box> {
protected:
    Boxes() { world.setDomain(box.x0, box.xMax); }

    CoutCapture cap;
    const Box box = GetParam();
    // Held through a pointer: a World's end may throw (its announcements'
    // stream), which a fixture's own destructor may not.
    const std::unique_ptr<World> held = std::make_unique<World>(box.nx, box.ny, box.nz);
    World& world = *held;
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
                                           NodeCounts{-1, 0, 0}, NodeCounts{0, 4, -1},
                                           NodeCounts{4, 0, -1}, NodeCounts{0, 0, -1},
                                           NodeCounts{65536, 1, 65537},
                                           NodeCounts{2048, 1024, 1025}, NodeCounts{1, 2, 1073741825},
                                           NodeCounts{INT32_MAX, INT32_MAX, INT32_MAX}),
                         [](const ::testing::TestParamInfo<NodeCounts>& info) {
                             const NodeCounts& c = info.param;
                             return countName(c.nx) + "x" + countName(c.ny) + "x" + countName(c.nz);
                         });

// A zero count makes a world without nodes, whatever the other counts are:
// four empty fields, announced as always.
class EmptyWorld : public ::testing::TestWithParam<NodeCounts> {};

TEST_P(EmptyWorld, HasFourEmptyFields) {
    CoutCapture cap;
    const NodeCounts c = GetParam();
    {
        const World w(c.nx, c.ny, c.nz);
        EXPECT_EQ(w.phi.size() + w.rho.size() + w.ef.size() + w.nodeVol.size(), 0u);
    }
    EXPECT_EQ(cap.text(),
              "Field Constructor!\nField Constructor!\nField Constructor!\nField Constructor!\n"
              "World Constructor!\n"
              "Field Destructor!\nField Destructor!\nField Destructor!\nField Destructor!\n");
}

INSTANTIATE_TEST_SUITE_P(Counts, EmptyWorld,
                         ::testing::Values(NodeCounts{4, 4, 0}, NodeCounts{0, 4, 4},
                                           NodeCounts{INT32_MAX, INT32_MAX, 0},
                                           NodeCounts{0, INT32_MAX, INT32_MAX}),
                         [](const ::testing::TestParamInfo<NodeCounts>& info) {
                             const NodeCounts& c = info.param;
                             return countName(c.nx) + "x" + countName(c.ny) + "x" + countName(c.nz);
                         });

#ifndef _WIN32
// Announcements are each flushed as they are made: a run that ends abruptly
// right after them (a later allocation that fails, std::terminate) has
// still shown them. Each run is a child process whose standard output is a
// file, which the C library buffers fully.
struct Abrupt {
    const char* name;
    void (*run)();
    const char* lines;
};

void PrintTo(const Abrupt& a, std::ostream* os) { *os << a.name; }

class AnnouncementsBeforeAnAbort : public ::testing::TestWithParam<Abrupt> {};

TEST_P(AnnouncementsBeforeAnAbort, AreShown) {
    TempDir dir;
    const std::string out = (dir.path / "out").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        GetParam().run();
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_EQ(readFile(out), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AnnouncementsBeforeAnAbort,
    ::testing::Values(Abrupt{"FieldBuilt", [] { new Field<double>(1, 1, 1); },
                             "Field Constructor!\n"},
                      Abrupt{"FieldEnded", [] { Field<double> f(1, 1, 1); },
                             "Field Constructor!\nField Destructor!\n"},
                      Abrupt{"WorldBuilt", [] { new World(1, 1, 1); },
                             "Field Constructor!\nField Constructor!\nField Constructor!\n"
                             "Field Constructor!\nWorld Constructor!\n"}),
    [](const ::testing::TestParamInfo<Abrupt>& info) { return std::string(info.param.name); });
#endif

// A library user can send the announcements to a stream of its own, or
// nowhere, and put std::cout back.
TEST(Announcements, GoWhereTheUserSetsThem) {
    CoutCapture cap;
    std::ostringstream own;
    EXPECT_EQ(setAnnouncementStream(&own), &std::cout);
    { World w(2, 2, 2); }
    setAnnouncementStream(nullptr);
    { World w(2, 2, 2); }
    EXPECT_EQ(setAnnouncementStream(&std::cout), nullptr);
    { Field<double> f(1, 1, 1); }
    EXPECT_EQ(own.str(),
              "Field Constructor!\nField Constructor!\nField Constructor!\nField Constructor!\n"
              "World Constructor!\n"
              "Field Destructor!\nField Destructor!\nField Destructor!\nField Destructor!\n");
    EXPECT_EQ(cap.text(), "Field Constructor!\nField Destructor!\n");
}

TEST_P(Boxes, DeriveSpacingAndCentre) {
    expectVec(world.origin(), box.x0[0], box.x0[1], box.x0[2]);
    expectVec(world.upper(), box.xMax[0], box.xMax[1], box.xMax[2]);
    expectVec(world.spacing(), box.dh[0], box.dh[1], box.dh[2]);
    expectVec(world.centre(), box.xMid[0], box.xMid[1], box.xMid[2]);
}

TEST_P(Boxes, NodeVolumesHalveOncePerBoundaryAxisAndAddUpToTheBox) {
    const double cell = box.dh[0] * box.dh[1] * box.dh[2];
    double total = 0;
    for (int k = 0; k < box.nz; ++k)
        for (int j = 0; j < box.ny; ++j)
            for (int i = 0; i < box.nx; ++i) {
                const double v = world.nodeVol[i + box.nx * (j + box.ny * k)];
                EXPECT_EQ(v, cell / (1 << boundaryAxes(world, i, j, k))) << i << j << k;
                total += v;
            }
    EXPECT_DOUBLE_EQ(total, box.volume);
}

TEST_P(Boxes, ToLogicalGivesNodeIndexUnits) {
    expectVec(world.toLogical(box.x0), 0, 0, 0);
    expectVec(world.toLogical(box.xMax), box.nx - 1, box.ny - 1, box.nz - 1);
    expectVec(world.toLogical(box.probe), box.probeLc[0], box.probeLc[1], box.probeLc[2]);
}

INSTANTIATE_TEST_SUITE_P(
    SetUps, Boxes,
    ::testing::Values(Box{"Driver4x4x4", 4, 4, 4, {-1, -1, 0}, {2, 2, 3}, {1, 1, 1},
                          {0.5, 0.5, 1.5}, 27, {0.5, 0.5, 1.5}, {1.5, 1.5, 1.5}},
                      Box{"Uneven3x5x2", 3, 5, 2, {0, 0, 0}, {1, 2, 0.25}, {0.5, 0.5, 0.25},
                          {0.5, 1, 0.125}, 0.5, {0.25, 1, 0.125}, {0.5, 2, 0.5}},
                      Box{"Shifted3x5x2", 3, 5, 2, {1, -2, 10}, {2, 2, 10.5}, {0.5, 1, 0.5},
                          {1.5, 0, 10.25}, 2, {1.25, 0, 10.25}, {0.5, 2, 0.5}}),
    [](const ::testing::TestParamInfo<Box>& info) { return std::string(info.param.name); });
