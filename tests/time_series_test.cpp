// The time series: its files and collection, continuing an existing series,
// restarts from a checkpoint, and what it refuses.
#include <domain/image_data.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "files/read_file.h"
#include "files/platform.h"
#include "files/replace_file.h"
#include "format/collection.h"
#include "testutil.h"

using namespace domain;

namespace fs = std::filesystem;

namespace {

// A step's data: 2 x 2 x 1 nodes, each holding `value`.
struct Step {
    explicit Step(double value) : values{value, value, value, value} {}
    ImageData data() const {
        return ImageData{ImageGrid{Vec3i(2, 2, 1), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("u", values, 4)}, {}};
    }
    double values[4];
};

std::error_code write(TimeSeries& s, double time, double value) { return s.write(time, Step(value).data()); }

std::string collection(const std::vector<std::pair<const char*, const char*>>& steps) {
    std::string s = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n";
    for (const auto& [time, file] : steps)
        s += std::string("<DataSet timestep=\"") + time + "\" part=\"0\" file=\"" + file + "\"/>\n";
    return s + "</Collection>\n</VTKFile>\n";
}

// The file that writeImageFile writes for a step of this value with its
// time as the field data TimeValue.
std::string stepFile(double value, double time) {
    TempDir dir;
    const Step step(value);
    ImageData data = step.data();
    data.fieldData.emplace_back("TimeValue", &time, 1);
    EXPECT_FALSE(writeImageFile(dir.path / "s.vti", data, WriteOptions{Encoding::ascii}));
    return readFile(dir.path / "s.vti");
}

}  // namespace

TEST(TimeSeries, FiveStepsListEveryStepWithItsTime) {
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd", WriteOptions{Encoding::ascii});
    for (int k = 0; k < 5; ++k) ASSERT_FALSE(write(series, 0.1 * k, k));
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti run_000001.vti run_000002.vti "
                                 "run_000003.vti run_000004.vti ");
    EXPECT_EQ(readFile(dir.path / "run.pvd"),
              collection({{"0", "run_000000.vti"},
                          {"0.1", "run_000001.vti"},
                          {"0.2", "run_000002.vti"},
                          {"0.30000000000000004", "run_000003.vti"},
                          {"0.4", "run_000004.vti"}}));
    EXPECT_EQ(readFile(dir.path / "run_000003.vti"), stepFile(3, 0.1 * 3));
    ASSERT_EQ(series.steps().size(), 5u);
    EXPECT_EQ(series.steps()[4].file, "run_000004.vti");
}

// Each step's file says its time, after the caller's own field data, as
// VTK's readers look for it: the field data array TimeValue, one Float64.
TEST(TimeSeries, StepFileHoldsItsTimeAsFieldData) {
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd", WriteOptions{Encoding::ascii});
    const std::int32_t cycle = 12;
    const Step step(1);
    ImageData data = step.data();
    data.fieldData.emplace_back("CYCLE", &cycle, 1);
    ASSERT_FALSE(series.write(0.1 + 0.2, data));
    const std::string file = readFile(dir.path / "run_000000.vti");
    EXPECT_NE(
        file.find("WholeExtent=\"0 1 0 1 0 0\">\n"
                  "<FieldData>\n"
                  "<DataArray Name=\"CYCLE\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
                  "format=\"ascii\" type=\"Int32\">\n12 \n</DataArray>\n"
                  "<DataArray Name=\"TimeValue\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
                  "format=\"ascii\" type=\"Float64\">\n0.30000000000000004 \n</DataArray>\n"
                  "</FieldData>\n"
                  "<Piece Extent=\"0 1 0 1 0 0\">\n"),
        std::string::npos)
        << file;
}

// A caller's own TimeValue would be a second one: refused, nothing written.
TEST(TimeSeries, OwnTimeValueIsADuplicateName) {
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd");
    const double mine = 4;
    const Step step(1);
    ImageData data = step.data();
    data.fieldData.emplace_back("TimeValue", &mine, 1);
    EXPECT_EQ(series.write(4, data), WriteError::duplicateName);
    EXPECT_EQ(entriesOf(dir.path), "");
}

// A new TimeSeries on the collection keeps its steps and numbers on.
TEST(TimeSeries, ReopenedSeriesContinuesAfterItsSteps) {
    TempDir dir;
    {
        TimeSeries first(dir.path / "run.pvd");
        for (int k = 0; k < 3; ++k) ASSERT_FALSE(write(first, k, k));
    }
    TimeSeries again(dir.path / "run.pvd");
    ASSERT_EQ(again.steps().size(), 3u);
    ASSERT_FALSE(write(again, 5, 5));
    EXPECT_EQ(readFile(dir.path / "run.pvd"),
              collection({{"0", "run_000000.vti"},
                          {"1", "run_000001.vti"},
                          {"2", "run_000002.vti"},
                          {"5", "run_000003.vti"}}));
}

// A time not later than the last step's drops the steps at or after it and
// their files; the new step takes the next number after those kept.
TEST(TimeSeries, RestartDropsTheStepsAtOrAfterItsTime) {
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd", WriteOptions{Encoding::ascii});
    for (int k = 0; k < 5; ++k) ASSERT_FALSE(write(series, k, k));
    ASSERT_FALSE(write(series, 2, 20));
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti run_000001.vti run_000002.vti ");
    EXPECT_EQ(readFile(dir.path / "run.pvd"),
              collection({{"0", "run_000000.vti"}, {"1", "run_000001.vti"}, {"2", "run_000002.vti"}}));
    EXPECT_EQ(readFile(dir.path / "run_000002.vti"), stepFile(20, 2));
    EXPECT_EQ(readFile(dir.path / "run_000001.vti"), stepFile(1, 1));
}

TEST(TimeSeries, RestartOfAReopenedSeries) {
    TempDir dir;
    {
        TimeSeries first(dir.path / "run.pvd");
        for (int k = 0; k < 5; ++k) ASSERT_FALSE(write(first, k, k));
    }
    TimeSeries again(dir.path / "run.pvd");
    ASSERT_FALSE(write(again, 2.5, 25));
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti run_000001.vti run_000002.vti run_000003.vti ");
    EXPECT_EQ(readFile(dir.path / "run.pvd"),
              collection({{"0", "run_000000.vti"},
                          {"1", "run_000001.vti"},
                          {"2", "run_000002.vti"},
                          {"2.5", "run_000003.vti"}}));
}

// A restart before the first step leaves none of the old ones.
TEST(TimeSeries, RestartBeforeTheFirstStepStartsAgain) {
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd");
    for (int k = 1; k < 4; ++k) ASSERT_FALSE(write(series, k, k));
    ASSERT_FALSE(write(series, -1, 0));
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti ");
    EXPECT_EQ(readFile(dir.path / "run.pvd"), collection({{"-1", "run_000000.vti"}}));
}

// A collection it did not write is neither continued nor replaced, and no
// step file is made.
TEST(TimeSeries, CollectionOfAnotherWriterIsLeftAlone) {
    TempDir dir;
    const std::string other = collection({{"0", "../elsewhere.vti"}});
    std::ofstream(dir.path / "run.pvd", std::ios::binary) << other;
    TimeSeries series(dir.path / "run.pvd");
    EXPECT_EQ(write(series, 1, 1), std::errc::invalid_argument);
    EXPECT_EQ(readFile(dir.path / "run.pvd"), other);
    EXPECT_EQ(entriesOf(dir.path), "run.pvd ");
}

// Refused steps change nothing: a time that is not finite, data the writer
// refuses, a missing folder.
TEST(TimeSeries, RefusedStepChangesNothing) {
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd");
    ASSERT_FALSE(write(series, 0, 0));
    const std::string listed = readFile(dir.path / "run.pvd");
    for (const double time :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const std::error_code e = write(series, time, 1);
        EXPECT_EQ(e, std::errc::invalid_argument);
        EXPECT_EQ(e, WriteError::time);
    }
    const double three[3] = {};
    const std::error_code shortArray = series.write(
        1, ImageData{
               ImageGrid{Vec3i(2, 2, 1), Vec3d(), Vec3d(1, 1, 1)}, {DataArray("u", three, 3)}, {}});
    EXPECT_EQ(shortArray, std::errc::invalid_argument);
    EXPECT_EQ(shortArray, WriteError::tupleCount);
    EXPECT_EQ(readFile(dir.path / "run.pvd"), listed);
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti ");
    TimeSeries nowhere(dir.path / "none" / "run.pvd");
    expectReason(write(nowhere, 0, 0), std::errc::no_such_file_or_directory);
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti ");
}

namespace {

// What becomes of the .pvd after a series has read it, before its next write.
struct Change {
    const char* name;
    void (*apply)(const fs::path& pvd);
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// Another series on the same .pvd writes a step of its own.
void anotherSeriesWrites(const fs::path& pvd) {
    TimeSeries other(pvd, WriteOptions{Encoding::ascii});
    ASSERT_FALSE(write(other, 1.5, 15));
}

void removed(const fs::path& pvd) { fs::remove(pvd); }

// The same text, put there by another file (as a copy and rename would).
void replacedBySameText(const fs::path& pvd) {
    const std::string text = readFile(pvd);
    std::ofstream(pvd.string() + ".copy", std::ios::binary) << text;
    fs::rename(pvd.string() + ".copy", pvd);
}

class SeriesWhosePvdChanged : public ::testing::TestWithParam<Change> {};

}  // namespace

// A series whose .pvd changed under it refuses its write with
// device_or_resource_busy before touching a file, and every write after:
// it never lists its data beside another writer's nor drops their steps.
TEST_P(SeriesWhosePvdChanged, RefusesEveryLaterWrite) {
    TempDir dir;
    const fs::path pvd = dir.path / "run.pvd";
    TimeSeries series(pvd, WriteOptions{Encoding::ascii});
    ASSERT_FALSE(write(series, 1, 1));
    GetParam().apply(pvd);
    const std::string entries = entriesOf(dir.path);
    const std::string text = fs::exists(pvd) ? readFile(pvd) : "";
    const std::string step0 = readFile(dir.path / "run_000000.vti");
    EXPECT_EQ(write(series, 2, 2), std::errc::device_or_resource_busy);
    EXPECT_EQ(write(series, 3, 3), std::errc::device_or_resource_busy);
    EXPECT_EQ(entriesOf(dir.path), entries);
    EXPECT_EQ(fs::exists(pvd) ? readFile(pvd) : "", text);
    EXPECT_EQ(readFile(dir.path / "run_000000.vti"), step0);
}

INSTANTIATE_TEST_SUITE_P(Changes, SeriesWhosePvdChanged,
                         ::testing::Values(Change{"AnotherSeriesWrote", anotherSeriesWrites},
                                           Change{"Removed", removed},
                                           Change{"ReplacedBySameText", replacedBySameText}),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

#ifndef _WIN32
namespace {

// A rival writer that replaces the .pvd while a step's file is written:
// the step's values lie on a page that cannot be read until the writer,
// formatting them into the step's file, first touches it. That read stops
// in onFault, which renames the rival's .pvd over the series' one and lets
// the page be read; the write goes on from there.
struct RivalDuringTheStep {
    static inline std::string from, to;
    static inline char* page = nullptr;
    static inline std::size_t size = 0;
    static inline struct sigaction before {};

    static void onFault(int, siginfo_t* info, void*) {
        char* at = static_cast<char*>(info->si_addr);
        if (at < page || at >= page + size) {
            // Not the rival's page: the fault is a real one, for the
            // handler that was there before.
            sigaction(SIGSEGV, &before, nullptr);
            return;
        }
        rename(from.c_str(), to.c_str());
        mprotect(page, size, PROT_READ | PROT_WRITE);
    }
};

}  // namespace

// Another writer replaces the .pvd after this series looked at it and
// while it writes the step's file: the series looks again just before it
// replaces the .pvd, returns device_or_resource_busy and keeps the other
// writer's listing, on this write and the next.
TEST(TimeSeries, PvdReplacedWhileTheStepIsWrittenKeepsTheOtherListing) {
    TempDir dir;
    const fs::path pvd = dir.path / "run.pvd";
    TimeSeries series(pvd, WriteOptions{Encoding::ascii});
    ASSERT_FALSE(write(series, 1, 1));
    const std::string rival = collection({{"1", "run_000000.vti"}, {"1.5", "rival_000000.vti"}});
    std::ofstream(dir.path / "rival.pvd", std::ios::binary) << rival;
    RivalDuringTheStep::from = (dir.path / "rival.pvd").string();
    RivalDuringTheStep::to = pvd.string();
    RivalDuringTheStep::size = std::size_t(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, RivalDuringTheStep::size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    RivalDuringTheStep::page = static_cast<char*>(mapped);
    double* values = static_cast<double*>(mapped);
    for (int i = 0; i < 4; ++i) values[i] = 2;
    struct sigaction onFault {};
    onFault.sa_sigaction = RivalDuringTheStep::onFault;
    onFault.sa_flags = SA_SIGINFO;
    sigemptyset(&onFault.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &onFault, &RivalDuringTheStep::before), 0);
    ASSERT_EQ(mprotect(mapped, RivalDuringTheStep::size, PROT_NONE), 0);
    const ImageData step{ImageGrid{Vec3i(2, 2, 1), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("u", values, 4)}, {}};
    const std::error_code e = series.write(2, step);
    sigaction(SIGSEGV, &RivalDuringTheStep::before, nullptr);
    munmap(mapped, RivalDuringTheStep::size);
    EXPECT_FALSE(fs::exists(dir.path / "rival.pvd")) << "the rival never replaced the .pvd";
    EXPECT_EQ(e, std::errc::device_or_resource_busy) << e.message();
    EXPECT_EQ(readFile(pvd), rival);
    EXPECT_EQ(write(series, 3, 3), std::errc::device_or_resource_busy);
    EXPECT_EQ(readFile(pvd), rival);
}
#endif

// Two series opened on one folder before either wrote: the first to write
// keeps the .pvd, the second is refused, and the first goes on.
TEST(TimeSeries, SecondOfTwoSeriesOpenedAtOnceIsRefused) {
    TempDir dir;
    const fs::path pvd = dir.path / "run.pvd";
    TimeSeries first(pvd, WriteOptions{Encoding::ascii});
    TimeSeries second(pvd, WriteOptions{Encoding::ascii});
    ASSERT_FALSE(write(first, 1, 1));
    EXPECT_EQ(write(second, 1.5, 15), std::errc::device_or_resource_busy);
    EXPECT_FALSE(write(first, 2, 2));
    EXPECT_EQ(readFile(pvd), collection({{"1", "run_000000.vti"}, {"2", "run_000001.vti"}}));
    EXPECT_EQ(readFile(dir.path / "run_000000.vti"), stepFile(1, 1));
    EXPECT_EQ(readFile(dir.path / "run_000001.vti"), stepFile(2, 2));
}

// A .pvd whose last step is numbered one below the largest number: the next
// step would take the largest, after which the numbering wraps to 0 and
// overwrites step 0's file; it is refused with nothing touched.
TEST(TimeSeries, StepNumberThatWouldWrapIsRefused) {
    TempDir dir;
    const std::string listed = collection({{"0", "run_000000.vti"},
                                           {"1", "run_18446744073709551614.vti"}});
    std::ofstream(dir.path / "run.pvd", std::ios::binary) << listed;
    std::ofstream(dir.path / "run_000000.vti", std::ios::binary) << "step 0";
    TimeSeries series(dir.path / "run.pvd");
    ASSERT_EQ(series.steps().size(), 2u);
    EXPECT_EQ(write(series, 2, 2), std::errc::value_too_large);
    EXPECT_EQ(write(series, 3, 3), std::errc::value_too_large);
    EXPECT_EQ(readFile(dir.path / "run.pvd"), listed);
    EXPECT_EQ(readFile(dir.path / "run_000000.vti"), "step 0");
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vti ");
}

namespace {

void makeAged(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "left";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A temporary's suffix as this process makes it, and as a process of this
// system that has ended would have (this process's id, another start).
std::string liveSuffix(unsigned long long n) {
    return domain::detail::temporarySuffix(domain::detail::thisProcessOwner(), n);
}
std::string deadSuffix(unsigned long long n) {
    domain::detail::ProcessOwner ended = domain::detail::thisProcessOwner();
    ended.start += 1;
    return domain::detail::temporarySuffix(ended, n);
}

}  // namespace

// A run killed in its restart's removals leaves the steps after the kept
// ones unlisted, and dead runs leave temporaries: a series' next write
// removes them (its own names only; a live writer's temporary, however old,
// other names and step names it would not write stay).
TEST(TimeSeries, NextWriteRemovesTheLeftoversOfAKilledRun) {
    TempDir dir;
    const fs::path pvd = dir.path / "run.pvd";
    {
        TimeSeries killed(pvd, WriteOptions{Encoding::ascii});
        for (int k = 0; k < 5; ++k) ASSERT_FALSE(write(killed, k, k));
    }
    // The restart to t = 2 listed steps 0 and 1, then was killed before it
    // removed the files of steps 2 to 4.
    std::ofstream(pvd, std::ios::binary)
        << collection({{"0", "run_000000.vti"}, {"1", "run_000001.vti"}});
    for (const std::string& name : {"run.pvd" + deadSuffix(1), "run_000003.vti" + deadSuffix(2),
                                    "run_000009.vti" + deadSuffix(3)})
        makeAged(dir.path / name);
    const std::string live = "run_000004.vti" + liveSuffix(1);
    makeAged(dir.path / live);
    for (const std::string& name : {std::string("other.vti"), std::string("run_0000007.vti"),
                                    std::string("run_7.vti"), std::string("runs_000007.vti"),
                                    "other.pvd" + deadSuffix(1)})
        makeAged(dir.path / name);
    TimeSeries series(pvd, WriteOptions{Encoding::ascii});
    ASSERT_FALSE(write(series, 2, 20));
    EXPECT_EQ(entriesOf(dir.path), "other.pvd" + deadSuffix(1) + " other.vti run.pvd run_000000.vti "
                                   "run_0000007.vti run_000001.vti run_000002.vti " + live +
                                   " run_7.vti runs_000007.vti ");
    EXPECT_EQ(readFile(dir.path / "run_000002.vti"), stepFile(20, 2));
    EXPECT_EQ(readFile(pvd), collection({{"0", "run_000000.vti"},
                                         {"1", "run_000001.vti"},
                                         {"2", "run_000002.vti"}}));
}

#ifndef _WIN32
// The reader of a .pvd refuses anything but a regular file once it has it
// open, without waiting on a FIFO that has no writer or reading a device
// without end; a regular file it reads whole.
TEST(CollectionReader, RefusesWhatIsNoRegularFileOnceOpen) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0644), 0);
    std::string text;
    EXPECT_EQ(domain::detail::readRegularFile(dir.path / "pipe", text), std::errc::invalid_argument);
    EXPECT_EQ(domain::detail::readRegularFile("/dev/zero", text), std::errc::invalid_argument);
    EXPECT_EQ(text, "");
    const std::string big(200000, 'x');
    std::ofstream(dir.path / "file", std::ios::binary) << big;
    EXPECT_FALSE(domain::detail::readRegularFile(dir.path / "file", text));
    EXPECT_EQ(text, big);
}

namespace {

// What stands at the .pvd's name when the series opens it.
struct AtPvd {
    const char* name;
    void (*make)(const fs::path& pvd);
    std::errc reason;
};

void PrintTo(const AtPvd& a, std::ostream* os) { *os << a.name; }

void fifoAt(const fs::path& pvd) { ASSERT_EQ(mkfifo(pvd.c_str(), 0644), 0); }

void linkToFifoAt(const fs::path& pvd) {
    ASSERT_EQ(mkfifo((pvd.parent_path() / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", pvd);
}

void linkToZeroAt(const fs::path& pvd) { fs::create_symlink("/dev/zero", pvd); }

void folderAt(const fs::path& pvd) { fs::create_directory(pvd); }

class SeriesOnAPvdThatIsNoFile : public ::testing::TestWithParam<AtPvd> {};

}  // namespace

// Something other than a regular file at the .pvd's name is refused, as it
// stands, without being opened (a FIFO would block the open, /dev/zero never
// end a read), on every write; no step file is made.
TEST_P(SeriesOnAPvdThatIsNoFile, RefusesItWithoutOpeningIt) {
    TempDir dir;
    const fs::path pvd = dir.path / "run.pvd";
    GetParam().make(pvd);
    const std::string entries = entriesOf(dir.path);
    TimeSeries series(pvd);
    EXPECT_EQ(write(series, 0, 0), GetParam().reason);
    EXPECT_EQ(write(series, 1, 1), GetParam().reason);
    EXPECT_EQ(entriesOf(dir.path), entries);
    EXPECT_EQ(fs::symlink_status(pvd).type(), [&] {
        TempDir fresh;
        GetParam().make(fresh.path / "run.pvd");
        return fs::symlink_status(fresh.path / "run.pvd").type();
    }());
}

INSTANTIATE_TEST_SUITE_P(
    AtTheName, SeriesOnAPvdThatIsNoFile,
    ::testing::Values(AtPvd{"Fifo", fifoAt, std::errc::invalid_argument},
                      AtPvd{"LinkToAFifo", linkToFifoAt, std::errc::invalid_argument},
                      AtPvd{"LinkToDevZero", linkToZeroAt, std::errc::invalid_argument},
                      AtPvd{"Folder", folderAt, std::errc::is_a_directory}),
    [](const ::testing::TestParamInfo<AtPvd>& info) { return std::string(info.param.name); });
#endif
