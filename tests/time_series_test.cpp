// The time series: its files and collection, continuing an existing series,
// restarts from a checkpoint, and what it refuses.
#include <domain/image_data.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

namespace fs = std::filesystem;

namespace {

// The system's reason for a file: on Windows its own error codes, which not
// every standard library maps onto std::errc, so only that there is one.
void expectReason(std::error_code got, std::errc want) {
#ifdef _WIN32
    static_cast<void>(want);
    EXPECT_TRUE(got);
#else
    EXPECT_EQ(got, want);
#endif
}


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
