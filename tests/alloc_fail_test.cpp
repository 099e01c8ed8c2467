// Runs the results writer with one allocation failing, the first, the
// second and so on until a run makes no more: each run must either write the
// whole file or leave the previous file as it was, and no other file beside it. The system catches
// nothing, so a run whose allocation fails ends by std::terminate; each run
// is a child process of its own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <domain/image_data.h>
#include <domain/encoding.h>
#include "programs/results_file.h"
#include "replaced_new.h"
#include "testutil.h"
#include <domain/world.h>

using namespace domain;

namespace {

// Allocations counted since the count was armed, and the one that fails
// (0: none fails).
std::atomic<long> allocations{0};
std::atomic<long> failing{0};

}  // namespace

// Every allocation of the test binary, the standard library's own included.
void* plantedAllocate(std::size_t n) {
    if (failing != 0 && ++allocations == failing) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

namespace fs = std::filesystem;

TEST(ResultsFile, FailedAllocationLeavesThePreviousFile) {
    TempDir dir;
    ChangeDir cd(dir.path);
    fs::create_directory("results");
    const fs::path file = fs::path("results") / "fields.vti";
    const std::string previous = "the previous run's results\n";
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 10000) << "the writer never stops allocating";
        std::ofstream(file) << previous;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The fields' lines and std::terminate's message stay out of the report.
            dup2(open("/dev/null", O_WRONLY), 1);
            dup2(open("/dev/null", O_WRONLY), 2);
            World w(4, 4, 4);
            w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
            failing = n;
            // As in the program, an exception that leaves the writer ends the run.
            [&]() noexcept { detail::writeResults(w); }();
            failing = 0;
            _exit(allocations < n ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            // The run made fewer than n allocations: every one of them has failed once.
            EXPECT_GT(n, 1) << "the writer allocates nothing";
            EXPECT_EQ(readFile(file), expectedFile());
            std::cerr << "runs with each of the writer's " << n - 1 << " allocations failing\n";
            break;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
            << "allocation " << n << ": the run did not end by std::terminate (status " << status
            << ")";
        EXPECT_EQ(readFile(file), previous) << "allocation " << n << " changed the previous file";
        std::string entries;
        for (const auto& e : fs::directory_iterator("results")) entries += e.path().filename().string() + " ";
        EXPECT_EQ(entries, "fields.vti ")
            << "allocation " << n << " failed after the new file was made";
    }
}

namespace {


// Runs write() with allocation 1, 2, ... failing until a run makes no more;
// after every failed run check() must hold. Returns write()'s error of the
// run in which no allocation failed.
template <typename Write, typename Check>
std::error_code eachAllocationFailing(Write write, Check check) {
    for (long n = 1; n < 100000; ++n) {
        allocations = 0;
        failing = n;
        const std::error_code e = write();
        failing = 0;
        if (allocations < n) return e;
        check(n, e);
    }
    ADD_FAILURE() << "the writer never stops allocating";
    return {};
}

}  // namespace

// The general writer's file with each of its allocations failing: the
// reason is given, the previous file stays, and no other file is left.
TEST(ImageFile, FailedAllocationLeavesThePreviousFile) {
    TempDir dir;
    const fs::path file = dir.path / "f.vti";
    double values[24];
    for (int i = 0; i < 24; ++i) values[i] = i / 7.0;
    const ImageData data{ImageGrid{Vec3i(4, 3, 2), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("p", values, 24)}, {DataArray("c<", values, 6)}};
    const std::string previous = "the previous file\n";
    for (Encoding encoding : {Encoding::ascii, Encoding::base64, Encoding::raw}) {
        std::ostringstream whole;
        ASSERT_FALSE(writeImageData(whole, data, WriteOptions{encoding}));
        std::ofstream(file, std::ios::binary) << previous;
        const std::error_code last = eachAllocationFailing(
            [&] { return writeImageFile(file, data, WriteOptions{encoding}); },
            [&](long n, std::error_code e) {
                EXPECT_EQ(e, std::errc::not_enough_memory) << "allocation " << n;
                EXPECT_EQ(readFile(file), previous) << "allocation " << n;
                EXPECT_EQ(entriesOf(dir.path), "f.vti ") << "allocation " << n;
            });
        EXPECT_FALSE(last);
        EXPECT_EQ(readFile(file), whole.str());
    }
}

// The general writer on three threads, its arrays in several chunks each,
// with each allocation failing, the threads' own included: either the
// reason is given, the previous file stays and no other file is left, or
// (a thread that could not start, whose chunks the others make) the whole
// file is written.
TEST(ImageFile, FailedAllocationOnThreadsLeavesThePreviousFile) {
    TempDir dir;
    const fs::path file = dir.path / "f.vti";
    std::vector<double> values(40 * 40 * 40);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = double(i) / 7.0;
    const ImageData data{ImageGrid{Vec3i(40, 40, 40), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("p", values.data(), values.size())}, {}};
    const std::string previous = "the previous file\n";
    for (Encoding encoding : {Encoding::ascii, Encoding::base64, Encoding::zlib}) {
        if (encoding == Encoding::zlib && !zlibAvailable()) continue;
        std::ostringstream whole;
        ASSERT_FALSE(writeImageData(whole, data, WriteOptions{encoding}));
        std::ofstream(file, std::ios::binary) << previous;
        const std::error_code last = eachAllocationFailing(
            [&] { return writeImageFile(file, data, WriteOptions{encoding, 3}); },
            [&](long n, std::error_code e) {
                EXPECT_EQ(entriesOf(dir.path), "f.vti ") << "allocation " << n;
                if (!e) {
                    EXPECT_TRUE(readFile(file) == whole.str()) << "allocation " << n;
                    std::ofstream(file, std::ios::binary) << previous;
                    return;
                }
                EXPECT_EQ(e, std::errc::not_enough_memory) << "allocation " << n;
                EXPECT_TRUE(readFile(file) == previous) << "allocation " << n;
            });
        EXPECT_FALSE(last);
        EXPECT_EQ(readFile(file), whole.str());
    }
}

// A series' step with each allocation failing: the collection lists the
// steps before it, and no file beside them is left.
TEST(TimeSeries, FailedAllocationLeavesTheSeriesAsItWas) {
    TempDir dir;
    double values[4] = {1, 2, 3, 4};
    const ImageData data{ImageGrid{Vec3i(2, 2, 1), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("u", values, 4)}, {}};
    TimeSeries series(dir.path / "run.pvd");
    ASSERT_FALSE(series.write(0, data));
    const std::string listed = readFile(dir.path / "run.pvd");
    double time = 1;
    const std::error_code last = eachAllocationFailing(
        [&] { return series.write(time, data); },
        [&](long n, std::error_code e) {
            EXPECT_EQ(e, std::errc::not_enough_memory) << "allocation " << n;
            EXPECT_EQ(readFile(dir.path / "run.pvd"), listed) << "allocation " << n;
            EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti ") << "allocation " << n;
            EXPECT_EQ(series.steps().size(), 1u) << "allocation " << n;
        });
    EXPECT_FALSE(last);
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti run_000001.vti ");
}
