// The results directory and file as the driver makes them, each test in a
// fresh working folder of its own.
#include "programs/results_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

namespace {

// A figure from /proc/self/status ("VmRSS", "VmHWM"), in bytes; 0 if absent.
std::uint64_t statusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// A fresh, empty working folder, and the console lines kept off the report.
class InFreshFolder : public ::testing::Test {
protected:
    TempDir dir;
    ChangeDir cd{dir.path};
    CoutCapture cap;
};

using ResultsFile = InFreshFolder;
using ResultsDir = InFreshFolder;

}  // namespace

TEST_F(ResultsFile, IsClassicWhateverTheGlobalLocale) {
    HostileGlobalLocale comma;
    {
        World w(4, 4, 4);
        w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
        detail::makeResultsDir();
        detail::writeResults(w);
        EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
    }
    {
        // Counts of four digits would be grouped as 1.000 by the host locale.
        World w(1001, 2, 2);
        w.setDomain(Vec3d(0, 0, 0), Vec3d(0.5, 1, 1));
        detail::writeResults(w);
        EXPECT_EQ(secondLine(readFile(dir.path / "results" / "fields.vti")),
                  "<ImageData Origin=\"0 0 0\" Spacing=\"0.0005 1 1\" "
                  "WholeExtent=\"0 1000 0 1 0 1\">");
    }
}

TEST_F(ResultsDir, ReportsCreatedThenAlreadyExists) {
    detail::makeResultsDir();
    detail::makeResultsDir();
    EXPECT_EQ(cap.text(), "Directory created!\nDirectory already exists!\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "results"));
}

// The folder gets every permission that the creator's umask leaves, as
// mkdir(1) would make it.
class ResultsDirUnderUmask : public InFreshFolder,
                             public ::testing::WithParamInterface<std::pair<unsigned, unsigned>> {};

std::string octal(unsigned mode) {
    std::ostringstream s;
    s << std::oct << std::setw(3) << std::setfill('0') << mode;
    return s.str();
}

TEST_P(ResultsDirUnderUmask, HasTheModeTheUmaskLeaves) {
    const mode_t old = umask(GetParam().first);
    detail::makeResultsDir();
    umask(old);
    const auto perms = std::filesystem::status(dir.path / "results").permissions();
    EXPECT_EQ(octal(static_cast<unsigned>(perms)), octal(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(Masks, ResultsDirUnderUmask,
                         ::testing::Values(std::make_pair(022u, 0755u), std::make_pair(027u, 0750u),
                                           std::make_pair(0u, 0777u)),
                         [](const auto& info) { return "Umask" + octal(info.param.first); });

// The file is written as it is formatted: a large world's file (about 30 MiB)
// never stands in memory whole.
TEST_F(ResultsFile, IsWrittenWithoutHoldingItInMemory) {
    World w(128, 128, 128);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    detail::makeResultsDir();
    // Start a new peak of resident memory from the present one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = statusBytes("VmRSS");
    detail::writeResults(w);
    const std::uint64_t peak = statusBytes("VmHWM");
    ASSERT_GT(before, 0u) << "no /proc/self/status to read";
    const auto fileBytes = std::filesystem::file_size(dir.path / "results" / "fields.vti");
    std::cerr << "file " << fileBytes / 1024 << " KiB, peak while writing " << (peak - before) / 1024
              << " KiB over the " << before / 1024 << " KiB held before\n";
    EXPECT_GT(fileBytes, 16u << 20);
    EXPECT_LT(peak - before, 16u << 20);
}

// A folder at the file's name is left alone, and said to be a file that
// could not be opened, not one that could not be written.
TEST_F(ResultsFile, FolderAtTheNameCouldNotBeOpened) {
    World w(2, 2, 2);
    w.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    std::filesystem::create_directories(dir.path / "results" / "fields.vti");
    std::ostringstream err;
    std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
    detail::writeResults(w);
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "Could not open results/fields.vti\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "results" / "fields.vti"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "results" / "fields.vti"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "results"),
                            std::filesystem::directory_iterator()),
              1);
}
