// Runs the results writer with one allocation failing, the first, the
// second and so on until a run makes no more: each run must either write the
// whole file or leave the previous file as it was, and no other file beside it. The system catches
// nothing, so a run whose allocation fails ends by std::terminate; each run
// is a child process of its own.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <domain/output.h>
#include "testutil.h"
#include <domain/world.h>

using namespace domain;

namespace {

// Allocations counted since the count was armed, and the one that fails
// (0: none fails).
std::atomic<long> allocations{0};
std::atomic<long> failing{0};

void* allocate(std::size_t n) {
    if (failing != 0 && ++allocations == failing) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every allocation of the test binary goes through here, the standard
// library's own included.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
            [&]() noexcept { writeResults(w); }();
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
