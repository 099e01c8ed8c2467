#include <domain/announce.h>
#include <domain/error.h>
#include <domain/world.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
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

// Number of axes along which node (i, j, k) lies on the boundary; an axis of
// one node is flat and has none.
int boundaryAxes(const World& w, int i, int j, int k) {
    const auto on = [](int n, int count) { return count > 1 && (n == 0 || n == count - 1); };
    return on(i, w.nx) + on(j, w.ny) + on(k, w.nz);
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

// nodeCountError says beforehand why: a negative count, or too many nodes.
TEST_P(ImpossibleWorld, HasTheReasonOfNodeCountError) {
    const NodeCounts c = GetParam();
    const bool negative = c.nx < 0 || c.ny < 0 || c.nz < 0;
    const std::error_code e = nodeCountError(c.nx, c.ny, c.nz);
    EXPECT_EQ(e, negative ? WriteError::negativeCount : WriteError::tooManyNodes);
    EXPECT_EQ(e, std::errc::invalid_argument);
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

TEST_P(EmptyWorld, HasNoNodeCountError) {
    const NodeCounts c = GetParam();
    EXPECT_FALSE(nodeCountError(c.nx, c.ny, c.nz));
}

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
        setAnnouncementStream(&std::cout);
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

// A library's user who sets no stream sees no announcement: a World built,
// set up and ended, and a Field, print nothing.
TEST(Announcements, OffUntilAProgramTurnsThemOn) {
    std::ostringstream shown;
    std::streambuf* const before = std::cout.rdbuf(shown.rdbuf());
    {
        World w(3, 2, 2);
        w.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
        Field<Vec3d> f(2, 1, 1);
    }
    std::cout.rdbuf(before);
    EXPECT_EQ(shown.str(), "");
    EXPECT_EQ(setAnnouncementStream(nullptr), nullptr);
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
    // The last node; along a flat axis with depth the far side of its cell.
    const auto last = [&](int count, int d) {
        return count > 1 ? count - 1 : box.xMax[d] != box.x0[d] ? 1 : 0;
    };
    expectVec(world.toLogical(box.xMax), last(box.nx, 0), last(box.ny, 1), last(box.nz, 2));
    expectVec(world.toLogical(box.probe), box.probeLc[0], box.probeLc[1], box.probeLc[2]);
}

INSTANTIATE_TEST_SUITE_P(
    SetUps, Boxes,
    ::testing::Values(Box{"Driver4x4x4", 4, 4, 4, {-1, -1, 0}, {2, 2, 3}, {1, 1, 1},
                          {0.5, 0.5, 1.5}, 27, {0.5, 0.5, 1.5}, {1.5, 1.5, 1.5}},
                      Box{"Uneven3x5x2", 3, 5, 2, {0, 0, 0}, {1, 2, 0.25}, {0.5, 0.5, 0.25},
                          {0.5, 1, 0.125}, 0.5, {0.25, 1, 0.125}, {0.5, 2, 0.5}},
                      Box{"Shifted3x5x2", 3, 5, 2, {1, -2, 10}, {2, 2, 10.5}, {0.5, 1, 0.5},
                          {1.5, 0, 10.25}, 2, {1.25, 0, 10.25}, {0.5, 2, 0.5}},
                      // One node along an axis: a flat grid, a cell as deep
                      // as the box, or of unit depth where the box has none.
                      Box{"Flat8x8x1", 8, 8, 1, {0, 0, 0}, {1, 1, 0}, {1.0 / 7, 1.0 / 7, 1},
                          {0.5, 0.5, 0}, 1, {1, 0.5, 0}, {7, 3.5, 0}},
                      Box{"Slab3x3x1", 3, 3, 1, {0, 0, 2}, {2, 1, 2.5}, {1, 0.5, 0.5},
                          {1, 0.5, 2.25}, 1, {1, 0.5, 2.25}, {1, 1, 0.5}},
                      Box{"Column1x1x3", 1, 1, 3, {4, 5, 0}, {4, 5, 2}, {1, 1, 1},
                          {4, 5, 1}, 2, {4.5, 5, 1}, {0.5, 0, 1}}),
    [](const ::testing::TestParamInfo<Box>& info) { return std::string(info.param.name); });

namespace {

// A block that does not lie within the grid it names, for a World of
// `counts` nodes.
struct OutsideBlock {
    const char* name;
    Vec3i counts;
    Vec3i whole;
    Vec3i offset;
};

void PrintTo(const OutsideBlock& b, std::ostream* os) { *os << b.name; }

void expectSameBits(const Vec3d& a, const Vec3d& b) {
    for (int d = 0; d < 3; ++d) EXPECT_TRUE(sameBits(a[d], b[d])) << a[d] << " " << b[d];
}

}  // namespace

// setBlock refuses a block outside its grid, or a grid without nodes: the
// World keeps what setDomain gave it, nothing is said, and no sum of offset
// and counts overflows (the table runs under UBSan in the ci build).
class BlockOutsideTheGrid : public ::testing::TestWithParam<OutsideBlock> {};

TEST_P(BlockOutsideTheGrid, LeavesTheWorldAsItWas) {
    CoutCapture cap;
    const OutsideBlock b = GetParam();
    World w(b.counts[0], b.counts[1], b.counts[2]);
    World before(b.counts[0], b.counts[1], b.counts[2]);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    before.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    const std::string lines = cap.text();
    w.setBlock(Vec3d(0, 0, 0), Vec3d(1, 1, 1), b.whole, b.offset);
    EXPECT_EQ(cap.text(), lines);
    expectSameBits(w.origin(), before.origin());
    expectSameBits(w.spacing(), before.spacing());
    expectSameBits(w.upper(), before.upper());
    expectSameBits(w.centre(), before.centre());
    for (std::uint32_t n = 0; n < w.nodeVol.size(); ++n)
        ASSERT_TRUE(sameBits(w.nodeVol.begin()[n], before.nodeVol.begin()[n])) << n;
}

// The refusal is said by its code, which equals the std::errc value of the
// library's other refusals.
TEST_P(BlockOutsideTheGrid, ReturnsBlockOutsideGrid) {
    CoutCapture cap;
    const OutsideBlock b = GetParam();
    World w(b.counts[0], b.counts[1], b.counts[2]);
    const std::error_code e = w.setBlock(Vec3d(0, 0, 0), Vec3d(1, 1, 1), b.whole, b.offset);
    EXPECT_EQ(e, WriteError::blockOutsideGrid);
    EXPECT_EQ(e, std::errc::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockOutsideTheGrid,
    ::testing::Values(
        OutsideBlock{"OffsetNegative", {2, 2, 2}, {4, 4, 4}, {-1, 0, 0}},
        OutsideBlock{"OffsetAtWhole", {2, 2, 2}, {4, 4, 4}, {0, 4, 0}},
        OutsideBlock{"LastPastWhole", {2, 2, 2}, {4, 4, 4}, {0, 0, 3}},
        OutsideBlock{"LongerThanWhole", {5, 2, 2}, {4, 4, 4}, {0, 0, 0}},
        OutsideBlock{"OffsetIntMin", {2, 2, 2}, {4, 4, 4}, {INT32_MIN, 0, 0}},
        OutsideBlock{"OffsetIntMax", {2, 2, 2}, {INT32_MAX, 4, 4}, {INT32_MAX, 0, 0}},
        OutsideBlock{"LastPastIntMax", {3, 2, 2}, {INT32_MAX, 4, 4}, {INT32_MAX - 1, 0, 0}},
        OutsideBlock{"WholeZero", {2, 2, 2}, {4, 0, 4}, {0, 0, 0}},
        OutsideBlock{"WholeNegative", {2, 2, 2}, {4, 4, -4}, {0, 0, 0}},
        OutsideBlock{"WholeIntMin", {2, 2, 2}, {INT32_MIN, 4, 4}, {0, 0, 0}},
        OutsideBlock{"NoNodesAtTheStart", {0, 2, 2}, {4, 4, 4}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<OutsideBlock>& info) {
        return std::string(info.param.name);
    });

// maxNodes nodes are the most a World holds: exactly that many have no
// reason against them, one layer more has.
TEST(World, NodeCountErrorAtMaxNodes) {
    EXPECT_FALSE(nodeCountError(2, 1, std::int64_t(1) << 30));
    EXPECT_FALSE(nodeCountError(std::int64_t(1) << 31, 1, 1));
    EXPECT_EQ(nodeCountError(2, 1, (std::int64_t(1) << 30) + 1), WriteError::tooManyNodes);
    EXPECT_EQ(nodeCountError(std::int64_t(1) << 40, 1 << 20, 1), WriteError::tooManyNodes);
}

// A block that ends at the last node of a grid of INT32_MAX nodes is taken:
// its corners from the grid's spacing, its last node on the grid's face.
TEST(World, SetBlockAtTheEndOfTheLargestGrid) {
    CoutCapture cap;
    World w(2, 2, 2);
    ASSERT_FALSE(w.setBlock(Vec3d(0, 0, 0), Vec3d(1, 1, 1), Vec3i(INT32_MAX, 2, 2),
                            Vec3i(INT32_MAX - 2, 0, 0)));
    const double dh = 1.0 / (INT32_MAX - 1.0);
    EXPECT_EQ(w.spacing()[0], dh);
    EXPECT_EQ(w.origin()[0], (INT32_MAX - 2) * dh);
    EXPECT_EQ(w.upper()[0], 1.0);
    // Node 0 is inside the grid along x, node 1 on its face; both lie on
    // faces along y and z.
    EXPECT_EQ(w.nodeVol(0, 0, 0), dh / 4);
    EXPECT_EQ(w.nodeVol(1, 0, 0), dh / 8);
}
