// The one-file writer's parts that need no MPI job: a stretch split into
// writes that MPI's int counts hold, where each rank's stretches begin, the
// temporary file's name, and the test of whether the run that left one is
// dead.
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

// One row of the table: a stretch of `bytes` to be cut into writes of at most `limit` bytes, and
// the number of writes expected. `row` becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct Split {
    const char* row;
    std::uint64_t bytes, limit;
    std::size_t calls;
};

// GoogleTest finds this by the argument's type. Without it, a failing row would be shown as the
// raw bytes of the struct.
void PrintTo(const Split& s, std::ostream* os) { *os << s.row; }

class SplitWrite : public ::testing::TestWithParam<Split> {};

}  // namespace

TEST_P(SplitWrite, CoversEveryByteOnceInOrderWithinTheLimit) {
    const Split& s = GetParam();
    const std::vector<std::uint64_t> calls = splitWrite(s.bytes, s.limit);
    EXPECT_EQ(calls.size(), s.calls);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_GT(calls[i], 0u) << "call " << i;
        // A limit of 0 counts as 1: three bytes with limit 0 must come back as three writes of one
        // byte, not as an endless split.
        EXPECT_LE(calls[i], std::max<std::uint64_t>(s.limit, 1)) << "call " << i;
        EXPECT_LE(calls[i], std::uint64_t(INT_MAX)) << "call " << i;
        total += calls[i];
    }
    EXPECT_EQ(total, s.bytes);
}

// The last two rows fix sharedWriteBytes at 1 GiB: five writes can hold 5 GiB only if each may
// take that much, and 3 GiB plus a byte needs a fourth write only if none takes more. A change of
// the constant needs new counts here.
INSTANTIATE_TEST_SUITE_P(
    Writes, SplitWrite,
    ::testing::Values(Split{"None", 0, 10, 0}, Split{"LessThanTheLimit", 7, 10, 1},
                      Split{"ExactlyTheLimit", 10, 10, 1}, Split{"OneByteOver", 11, 10, 2},
                      Split{"NoLimitIsOneByte", 3, 0, 3},
                      Split{"ThreeGiBAndAByte", (std::uint64_t(3) << 30) + 1, sharedWriteBytes, 4},
                      Split{"FiveGiB", std::uint64_t(5) << 30, sharedWriteBytes, 5}),
    [](const ::testing::TestParamInfo<Split>& info) { return std::string(info.param.row); });

namespace {

// Each rank's bytes in each segment, rank by rank.
struct Segments {
    const char* row;
    // Indexed [rank][segment]. There must be at least one rank, and all ranks need the same number
    // of segments, since the test takes that number from the first.
    std::vector<std::vector<std::uint64_t>> ranks;
};

void PrintTo(const Segments& s, std::ostream* os) { *os << s.row; }

class SegmentStarts : public ::testing::TestWithParam<Segments> {};

}  // namespace

// Plays all ranks in turn within one process. Each gets the sums that a parallel run would have to
// supply, and the stretches they compute are then laid side by side to see that they fill the file
// exactly.
TEST_P(SegmentStarts, TileTheFileSegmentBySegmentRankByRank) {
    const std::vector<std::vector<std::uint64_t>>& ranks = GetParam().ranks;
    const std::size_t segments = ranks[0].size();
    std::vector<std::uint64_t> totals(segments, 0);
    for (const auto& r : ranks)
        for (std::size_t k = 0; k < segments; ++k) totals[k] += r[k];
    // Each rank's stretches, as [from, to), collected over the file.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    // For each segment, the bytes of the ranks below the current one: zeros for rank 0. It grows
    // only after a rank's starts are computed, so no rank counts its own bytes.
    std::vector<std::uint64_t> before(segments, 0);
    std::uint64_t size = 0, expected = 0;
    for (const std::uint64_t t : totals) expected += t;
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        std::vector<std::uint64_t> starts;
        // Fatal on failure, because the loop below indexes `starts`, which a refusal need not have
        // filled.
        ASSERT_TRUE(segmentStarts(before, totals, starts, size)) << "rank " << r;
        EXPECT_EQ(size, expected) << "rank " << r;
        for (std::size_t k = 0; k < segments; ++k) {
            if (ranks[r][k] > 0) stretches.push_back({starts[k], starts[k] + ranks[r][k]});
            // A lower segment's stretches all lie before a higher one's.
            if (k > 0 && ranks[r][k] > 0) {
                // Tiling alone would also accept the segments in another order, so each start is
                // held against the sum of all lower segments.
                std::uint64_t earlier = 0;
                for (std::size_t j = 0; j < k; ++j) earlier += totals[j];
                EXPECT_GE(starts[k], earlier) << "rank " << r << " segment " << k;
            }
            before[k] += ranks[r][k];
        }
    }
    // In the row HeadAndTailOnRankZeroFieldOnRankTwo the totals are 300, 9, 80 and 20. Sorted, the
    // stretches begin at 0, 300, 309, 319, 349 and 389, each where the one before ended, and the
    // last ends at 409.
    std::sort(stretches.begin(), stretches.end());
    std::uint64_t at = 0;
    for (const auto& s : stretches) {
        EXPECT_EQ(s.first, at) << "a gap or an overlap";
        at = s.second;
    }
    EXPECT_EQ(at, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SegmentStarts,
    ::testing::Values(
        Segments{"OneRank", {{100, 7, 5000, 20}}},
        Segments{"HeadAndTailOnRankZeroFieldOnRankTwo",
                 {{300, 0, 10, 20}, {0, 0, 30, 0}, {0, 9, 40, 0}}},
        Segments{"ARankWithNothing", {{50, 0, 0, 8}, {0, 4, 60, 0}, {0, 0, 0, 0}, {0, 0, 70, 0}}},
        Segments{"PastFourGiB",
                 {{1, 0, std::uint64_t(3) << 30, 1}, {0, 0, std::uint64_t(3) << 30, 0}}}),
    [](const ::testing::TestParamInfo<Segments>& info) { return std::string(info.param.row); });

// The totals are 2^63 - 1 and 2^63 + 1, whose sum wraps to 0 in 64 bits. A check made only on the
// finished sum would take this for an empty file.
TEST(SegmentStarts, RefuseAFileLargerThanMpiOffsetsHold) {
    const std::vector<std::uint64_t> before{0, 0}, totals{UINT64_MAX / 2, UINT64_MAX / 2 + 2};
    std::vector<std::uint64_t> starts;
    std::uint64_t size = 0;
    EXPECT_FALSE(segmentStarts(before, totals, starts, size));
}

TEST(TemporaryName, ReadsBackItsStamp) {
    // The host holds dots, which also separate the parts of the name, so reading it back cannot
    // rely on a fixed number of dots.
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

// A macro rather than a constant, so that the compiler joins it with the string literals beside
// it.
#define ID "0123456789abcdef0123456789abcdef"
// The refused rows mostly spoil one part of a valid name. IdNotHex keeps all 32 characters and
// changes one to g; PidPast64Bits has twenty nines, more than the 18446744073709551615 that 64
// bits hold, and must be refused rather than wrapped.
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
    // Starting from this run's own stamp with an unused process id leaves the changed host or
    // system as the reason for not calling the run dead.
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
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child only waits to be killed. Should pause return, _exit ends it without running
        // the test program's exit handlers or flushing its copied buffers.
        pause();
        _exit(0);
    }
    RunStamp alive = here;
    alive.pid = std::uint64_t(child);
    alive.start = processStart(alive.pid);
    // The same process id with another start time stands for an id given to a new process after
    // the stamped one ended.
    RunStamp reused = alive;
    reused.start += 1;
    EXPECT_NE(alive.start, 0u);
    EXPECT_FALSE(runIsDead(alive));
    EXPECT_TRUE(runIsDead(reused));
    kill(child, SIGKILL);
    // Ended, not yet reaped: a zombie, which no run lives in.
    siginfo_t info;
    // WNOWAIT waits for the child's end but leaves it unreaped, so its id still exists during the
    // next check. A plain wait would remove the zombie this step is about.
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(runIsDead(alive));
    int status = 0;
    // Now the child is reaped and its id released, so the last check covers a process that is gone
    // altogether.
    waitpid(child, &status, 0);
    EXPECT_TRUE(runIsDead(alive));
}
#endif
