// The one-file writer's parts that need no MPI job: an array's region split
// into writes that MPI's int counts hold, the temporary file's name, and
// the test of whether the run that left one is dead.
#include "files/platform.h"
#include "parallel/shared_image.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace domain::detail;

namespace {

// One case: a block of layers * rows rows of rowBytes bytes each, the most bytes one write may
// hold, and the number of boxes expected.
struct Region {
    const char* row;
    std::uint64_t rowBytes, rows, layers, limit;
    std::size_t boxes;
};

void PrintTo(const Region& r, std::ostream* os) { *os << r.row; }

class SplitRegion : public ::testing::TestWithParam<Region> {};

}  // namespace

// Three checks together pin the split down: each box fits the limit, the boxes start at rising
// file offsets, and the runs gathered per row join without gap or overlap.
TEST_P(SplitRegion, CoversEveryByteOnceInFileOrderWithinTheLimit) {
    const Region& r = GetParam();
    const std::vector<ByteBox> boxes = splitRegion(r.rowBytes, r.rows, r.layers, r.limit);
    EXPECT_EQ(boxes.size(), r.boxes);
    // Each row's runs, from the boxes that hold it.
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> runs(r.rows * r.layers);
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const ByteBox& b = boxes[i];
        EXPECT_LE(b.bytes * b.rows * b.layers, r.limit) << "box " << i;
        EXPECT_LE(b.bytes, std::uint64_t(INT_MAX));
        EXPECT_GT(b.bytes * b.rows * b.layers, 0u);
        ASSERT_LE(b.byte + b.bytes, r.rowBytes);
        // With the next check this keeps z * r.rows + y inside runs. They are ASSERTs because a
        // box past the edge would make the loops below write outside the vector.
        ASSERT_LE(b.row + b.rows, r.rows);
        ASSERT_LE(b.layer + b.layers, r.layers);
        // The file offset of the box's first byte, layers outermost. With rows of 8 bytes and 3
        // rows a layer, a box at layer 2 starts at (2 * 3 + 0) * 8 = 48.
        const std::uint64_t first = (b.layer * r.rows + b.row) * r.rowBytes + b.byte;
        if (i > 0) {
            EXPECT_GT(first, previous) << "box " << i << " before the one before it";
        }
        previous = first;
        for (std::uint64_t z = b.layer; z < b.layer + b.layers; ++z)
            for (std::uint64_t y = b.row; y < b.row + b.rows; ++y)
                runs[z * r.rows + y].push_back({b.byte, b.byte + b.bytes});
    }
    // Each run must start where the one before it ended: a 10-byte row under a limit of 4 gives
    // 0-4, 4-8 and 8-10. A gap or an overlap breaks the first check, a missing tail the last. Rows
    // of no bytes have no runs and pass with at still 0.
    for (std::size_t row = 0; row < runs.size(); ++row) {
        std::sort(runs[row].begin(), runs[row].end());
        std::uint64_t at = 0;
        for (const auto& run : runs[row]) {
            EXPECT_EQ(run.first, at) << "row " << row;
            at = run.second;
        }
        EXPECT_EQ(at, r.rowBytes) << "row " << row;
    }
}

// Whole layers go together if they fit, else whole rows of one layer, else parts of one row. Under
// a limit of 50, two layers of 24 bytes share a box; under 20, three rows of 8 split into two and
// one, so two layers need 4 boxes. RowsPastTheLimit needs a limit that holds two rows of 512 MiB
// but not three: 2 + 2 + 1 rows, twice.
INSTANTIATE_TEST_SUITE_P(
    Regions, SplitRegion,
    ::testing::Values(Region{"AllInOne", 8, 3, 4, 1000, 1},
                      Region{"TwoLayersAtATime", 8, 3, 4, 50, 2},
                      Region{"LayersLeftOver", 8, 3, 5, 50, 3},
                      Region{"RowsWhereALayerIsTooBig", 8, 3, 2, 20, 4},
                      Region{"RunsWhereARowIsTooBig", 10, 2, 2, 4, 12},
                      Region{"OneByteAtATime", 3, 2, 2, 1, 12},
                      Region{"ExactlyTheLimit", 8, 3, 4, 96, 1},
                      Region{"NoBytes", 0, 3, 4, 10, 0},
                      Region{"NoRows", 8, 0, 4, 10, 0},
                      Region{"ARowOfThreeGiB", std::uint64_t(3) << 30, 1, 1, sharedWriteBytes, 3},
                      Region{"LayersOfOneGiB", std::uint64_t(1) << 20, 1024, 3, sharedWriteBytes,
                             3},
                      Region{"RowsPastTheLimit", std::uint64_t(1) << 29, 5, 2, sharedWriteBytes,
                             6}),
    [](const ::testing::TestParamInfo<Region>& info) { return std::string(info.param.row); });

// The host has dots of its own, the character that also separates the parts of the name, so
// reading must still find where the host ends.
TEST(TemporaryName, ReadsBackItsStamp) {
    const RunStamp s{"0123456789abcdef0123456789abcdef", "node-7.cluster.example", "00ff00ff00ff00ff",
                     4711, 123456789};
    const std::string name = temporaryNameOf("fields.vti", s);
    RunStamp back;
    ASSERT_TRUE(readTemporaryName(name, "fields.vti", back)) << name;
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.host, s.host);
    EXPECT_EQ(back.system, s.system);
    EXPECT_EQ(back.pid, s.pid);
    EXPECT_EQ(back.start, s.start);
}

namespace {

struct Name {
    const char* row;
    const char* target;
    const char* name;
    bool temporary;
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.name << " for " << n.target; }

class TemporaryNames : public ::testing::TestWithParam<Name> {};

}  // namespace

TEST_P(TemporaryNames, AreThoseOfTheSameFileAlone) {
    RunStamp stamp;
    EXPECT_EQ(readTemporaryName(GetParam().name, GetParam().target, stamp), GetParam().temporary);
}

// A macro, so that the literals around it join into one name. The spaces beside it matter:
// directly after a closing quote, ID would be read as a literal's suffix.
#define ID "0123456789abcdef0123456789abcdef"
// The refused names mostly spoil one part of a valid one. IdNotHex keeps the length of 32 but has
// a g, and the pid of twenty nines is above 18446744073709551615, the largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Names, TemporaryNames,
    ::testing::Values(
        Name{"Written", "fields.vti", "fields.vti." ID ".host.00ff00ff00ff00ff.12.34.tmp", true},
        Name{"SystemUnknown", "fields.vti", "fields.vti." ID ".host.none.12.0.tmp", true},
        Name{"OfAFileThatBeginsAlike", "fields.vti", "fields.vti2." ID ".h.none.12.34.tmp", false},
        Name{"OfAShorterFile", "fields.vti2", "fields.vti." ID ".h.none.12.34.tmp", false},
        Name{"IdTooShort", "fields.vti", "fields.vti.0123456789abcdef.h.none.12.34.tmp", false},
        Name{"IdNotHex", "fields.vti",
             "fields.vti.0123456789abcdefg123456789abcdef.h.none.12.34.tmp", false},
        Name{"NoHost", "fields.vti", "fields.vti." ID "..none.12.34.tmp", false},
        Name{"PidNotDigits", "fields.vti", "fields.vti." ID ".h.none.1x.34.tmp", false},
        Name{"PidPast64Bits", "fields.vti", "fields.vti." ID ".h.none.99999999999999999999.34.tmp",
             false},
        Name{"SystemNotAToken", "fields.vti", "fields.vti." ID ".h.abc.12.34.tmp", false},
        Name{"NotTmp", "fields.vti", "fields.vti." ID ".h.none.12.34.tmq", false},
        Name{"TheSerialWritersTemporary", "fields.vti", "fields.vti.4711-0.tmp", false},
        Name{"TheFileItself", "fields.vti", "fields.vti", false}),
    [](const ::testing::TestParamInfo<Name>& info) { return std::string(info.param.row); });
#undef ID

TEST(RunIsDead, NotForThisProcess) { EXPECT_FALSE(runIsDead(thisRun())); }

TEST(RunIsDead, NotForAnotherHostOrAnUnknownSystem) {
    // The pid is one that would count as gone here, so only the changed host or the unknown system
    // can make the answer false.
    RunStamp other = thisRun();
    other.pid = 0x7ffffffe;  // no process has it
    RunStamp host = other, system = other;
    host.host += "x";
    system.system = "none";
    EXPECT_FALSE(runIsDead(host));
    EXPECT_FALSE(runIsDead(system));
}

#ifndef _WIN32
TEST(RunIsDead, WhenItsProcessIsGoneOrAnotherHasItsId) {
    RunStamp here = thisRun();
    if (here.system == "none" || here.start == 0) GTEST_SKIP() << "this system does not say";
    const pid_t child = fork();
    // Must stop here on failure: with child at -1, the kill below would signal every process this
    // user may signal.
    ASSERT_GE(child, 0);
    // The child only waits to be killed. Should a signal handler return, _exit ends it without
    // running the rest of the tests or flushing buffers copied from the parent.
    if (child == 0) {
        pause();
        _exit(0);
    }
    RunStamp alive = here;
    alive.pid = std::uint64_t(child);
    alive.start = processStart(alive.pid);
    // The same pid with another start time, as when the system has given a dead run's id to a new
    // process.
    RunStamp reused = alive;
    reused.start += 1;
    EXPECT_NE(alive.start, 0u);
    EXPECT_FALSE(runIsDead(alive));
    EXPECT_TRUE(runIsDead(reused));
    kill(child, SIGKILL);
    // Ended, not yet reaped: a zombie, which no run lives in.
    siginfo_t info;
    // Waits for the end, since kill returns before it is certain, while WNOWAIT leaves the zombie
    // in place for the next check.
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(runIsDead(alive));
    int status = 0;
    // Reaps the child, so that the last check meets a pid with no zombie behind it.
    waitpid(child, &status, 0);
    EXPECT_TRUE(runIsDead(alive));
}
#endif
