// The ordered chunk runner: outputs in chunk order whatever the threads and
// the jobs' durations, memory bounded by the window, failures of a job or of
// the sink reaching the caller once every worker has ended.
#include "text/ordered_chunks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ios>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

using namespace domain;
using namespace domain::detail;

namespace {

// Chunk i's text: its number and i % 5 + 1 copies of a letter, so that the
// chunks differ in length.
std::string textOf(std::uint64_t i) {
    return "[" + std::to_string(i) + "]" + std::string(i % 5 + 1, char('a' + i % 26));
}

// The earlier chunks take longer, so that later ones are ready first.
void unevenWait(std::uint64_t i, std::uint64_t count) {
    std::this_thread::sleep_for(std::chrono::microseconds(((count - i) % 4) * 250));
}

struct Written {
    std::string text;
    std::vector<std::uint64_t> order;
    bool all = false;
};

Written runText(std::uint64_t count, unsigned threads) {
    Written r;
    r.all = runOrderedChunks(
        count, threads,
        [count](unsigned, std::uint64_t i, std::vector<char>& out) {
            unevenWait(i, count);
            const std::string t = textOf(i);
            out.insert(out.end(), t.begin(), t.end());
        },
        [&r](std::uint64_t i, const std::vector<char>& out) {
            r.order.push_back(i);
            r.text.append(out.begin(), out.end());
            return true;
        });
    return r;
}

struct Shape {
    unsigned threads;
    std::uint64_t chunks;
};

class OrderedChunksShape : public ::testing::TestWithParam<Shape> {};

TEST_P(OrderedChunksShape, WritesEveryChunkInOrder) {
    const Shape s = GetParam();
    std::string expected;
    std::vector<std::uint64_t> order;
    for (std::uint64_t i = 0; i < s.chunks; ++i) {
        expected += textOf(i);
        order.push_back(i);
    }
    const Written r = runText(s.chunks, s.threads);
    EXPECT_TRUE(r.all);
    EXPECT_EQ(r.order, order);
    EXPECT_EQ(r.text, expected);
}

std::vector<Shape> shapes() {
    std::vector<Shape> v;
    for (unsigned t : {1u, 2u, 3u, 8u})
        for (std::uint64_t n : {0u, 1u, 2u, 7u, 60u}) v.push_back({t, n});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, OrderedChunksShape, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<Shape>& i) {
                             return std::to_string(i.param.threads) + "threads_" +
                                    std::to_string(i.param.chunks) + "chunks";
                         });

class OrderedChunksThreads : public ::testing::TestWithParam<unsigned> {};

// While the first chunk is slow, the others pile up only as far as the
// window: never more than two chunks per worker begun and not yet written.
TEST_P(OrderedChunksThreads, HoldsAtMostTwoChunksPerWorker) {
    const unsigned threads = GetParam();
    std::atomic<std::uint64_t> begun{0}, written{0}, most{0};
    const bool all = runOrderedChunks(
        200, threads,
        [&](unsigned, std::uint64_t i, std::vector<char>& out) {
            const std::uint64_t held = ++begun - written.load();
            std::uint64_t m = most.load();
            while (held > m && !most.compare_exchange_weak(m, held)) {
            }
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            out.push_back('x');
        },
        [&](std::uint64_t, const std::vector<char>&) {
            ++written;
            return true;
        });
    EXPECT_TRUE(all);
    EXPECT_EQ(written.load(), 200u);
    EXPECT_LE(most.load(), 2u * threads);
}

// A job's exception reaches the caller once no job runs any more, with no
// chunk from the failed one on written and few begun past it.
TEST_P(OrderedChunksThreads, PassesOnAJobsException) {
    const unsigned threads = GetParam();
    std::atomic<int> running{0};
    std::atomic<std::uint64_t> begun{0};
    std::vector<std::uint64_t> written;
    try {
        runOrderedChunks(
            1000, threads,
            [&](unsigned, std::uint64_t i, std::vector<char>& out) {
                ++running;
                ++begun;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
                if (i == 5) throw std::runtime_error("chunk 5");
                out.push_back('x');
            },
            [&](std::uint64_t i, const std::vector<char>&) {
                written.push_back(i);
                return true;
            });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 5");
        EXPECT_EQ(running.load(), 0);
    }
    EXPECT_LE(written.size(), 5u);
    EXPECT_LE(begun.load(), 6u + 2u * threads);
}

// A sink that says its stream failed stops the work: false, nothing written
// after it, few chunks begun past it.
TEST_P(OrderedChunksThreads, StopsWhenTheStreamFails) {
    const unsigned threads = GetParam();
    std::atomic<std::uint64_t> begun{0};
    std::vector<std::uint64_t> written;
    const bool all = runOrderedChunks(
        1000, threads,
        [&](unsigned, std::uint64_t, std::vector<char>& out) {
            ++begun;
            out.push_back('x');
        },
        [&](std::uint64_t i, const std::vector<char>&) {
            written.push_back(i);
            return i < 3;
        });
    EXPECT_FALSE(all);
    EXPECT_EQ(written, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_LE(begun.load(), 4u + 2u * threads);
}

// The sink's own exception (a stream that throws) reaches the caller once
// every worker has ended.
TEST_P(OrderedChunksThreads, PassesOnTheSinksException) {
    const unsigned threads = GetParam();
    std::atomic<int> running{0};
    try {
        runOrderedChunks(
            1000, threads,
            [&](unsigned, std::uint64_t, std::vector<char>& out) {
                ++running;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                out.push_back('x');
                --running;
            },
            [&](std::uint64_t i, const std::vector<char>&) {
                if (i == 2) throw std::ios_base::failure("stream");
                return true;
            });
        ADD_FAILURE() << "no exception";
    } catch (const std::ios_base::failure&) {
        EXPECT_EQ(running.load(), 0);
    }
}

// Each worker number is below the thread count and used by one thread at a
// time, so that per-worker state needs no lock.
TEST_P(OrderedChunksThreads, GivesEachThreadItsOwnWorkerNumber) {
    const unsigned threads = GetParam();
    std::vector<std::atomic<int>> inUse(threads);
    std::atomic<bool> shared{false}, outOfRange{false};
    runOrderedChunks(
        100, threads,
        [&](unsigned worker, std::uint64_t, std::vector<char>& out) {
            if (worker >= threads) {
                outOfRange = true;
                return;
            }
            if (++inUse[worker] != 1) shared = true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            --inUse[worker];
            out.push_back('x');
        },
        [](std::uint64_t, const std::vector<char>&) { return true; });
    EXPECT_FALSE(outOfRange.load());
    EXPECT_FALSE(shared.load());
}

INSTANTIATE_TEST_SUITE_P(Table, OrderedChunksThreads, ::testing::Values(1u, 2u, 3u, 8u),
                         [](const ::testing::TestParamInfo<unsigned>& i) {
                             return std::to_string(i.param) + "threads";
                         });

#ifdef __linux__
// Eight workers on one core finish, in order: no step waits for another
// thread to run at the same time.
TEST(OrderedChunks, FinishesOnOneCore) {
    cpu_set_t old;
    ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    int first = 0;
    while (!CPU_ISSET(first, &old)) ++first;
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Written r = runText(300, 8);
    sched_setaffinity(0, sizeof old, &old);
    std::string expected;
    for (std::uint64_t i = 0; i < 300; ++i) expected += textOf(i);
    EXPECT_TRUE(r.all);
    EXPECT_EQ(r.text, expected);
}
#endif

TEST(OrderedChunks, ThreadsForAZeroRequestAreTheMachines) {
    const unsigned hw = std::thread::hardware_concurrency();
    EXPECT_EQ(threadsFor(0), hw > 0 ? hw : 1u);
}

TEST(OrderedChunks, ThreadsForANegativeRequestAreOne) { EXPECT_EQ(threadsFor(-4), 1u); }

TEST(OrderedChunks, ThreadsForAPositiveRequestAreThatMany) { EXPECT_EQ(threadsFor(5), 5u); }

}  // namespace
