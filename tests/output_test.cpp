#include "output.h"

#include <cstdint>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <utility>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "stream_writer.h"
#include "testutil.h"

namespace {

// A decimal comma and a separator between every three digits: what a
// host locale such as de_DE would impose on stream output.
class CommaPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Makes the comma locale the global one while it lives.
class HostileGlobalLocale {
public:
    HostileGlobalLocale()
        : old(std::locale::global(std::locale(std::locale::classic(), new CommaPunct))) {}
    ~HostileGlobalLocale() { std::locale::global(old); }
    HostileGlobalLocale(const HostileGlobalLocale&) = delete;
    HostileGlobalLocale& operator=(const HostileGlobalLocale&) = delete;

private:
    std::locale old;
};

// A figure from /proc/self/status ("VmRSS", "VmHWM"), in bytes; 0 if absent.
std::uint64_t statusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

std::string imageData(const World& w) {
    std::ostringstream out;
    writeImageData(out, w);
    return out.str();
}

// The second line of a text.
std::string secondLine(const std::string& s) {
    const auto a = s.find('\n') + 1;
    return s.substr(a, s.find('\n', a) - a);
}

}  // namespace

TEST(ImageData, DriverSetUpMatchesExpectedFile) {
    CoutCapture cap;
    World w(4, 4, 4);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    EXPECT_EQ(imageData(w), expectedFile());
}

// Spacings with many digits, node volumes of every kind and non-zero fields
// over many output blocks: the file is what plain stream output would be.
TEST(ImageData, LargerWorldMatchesPlainStreamOutput) {
    CoutCapture cap;
    World w(37, 23, 11);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    for (int n = 0; n < 37 * 23 * 11; ++n) {
        w.phi[n] = n / 7.0 - 1000;
        w.rho[n] = -1e-20 * n;
        w.ef[n] = Vec3d(n, 1.0 / (n + 1), -123456.7 * n);
    }
    std::ostringstream plain;
    writeThroughStream(plain, w);
    EXPECT_EQ(imageData(w), plain.str());
}

TEST(ImageData, HeaderCarriesOriginSpacingAndExtentPerAxis) {
    CoutCapture cap;
    World w(2, 3, 5);
    w.setDomain(Vec3d(0.5, -2, 1e-05), Vec3d(1.5, 2, 1.00001));
    EXPECT_EQ(secondLine(imageData(w)),
              "<ImageData Origin=\"0.5 -2 1e-05\" Spacing=\"1 2 0.25\" "
              "WholeExtent=\"0 1 0 2 0 4\">");
}

// A caller's stream in a state of its own: every number in the file is
// still the same, integers included.
struct StreamState {
    const char* name;
    void (*set)(std::ostream&);
};

void PrintTo(const StreamState& s, std::ostream* os) { *os << s.name; }

class ImageDataOnStream : public ::testing::TestWithParam<StreamState> {};

TEST_P(ImageDataOnStream, IsTheSameWhateverTheStreamsState) {
    CoutCapture cap;
    // Four-digit extents, which a host locale would group as 1.000.
    World w(1001, 12, 4);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(999, 10, 3e6));
    std::ostringstream plain;
    writeImageData(plain, w);
    std::ostringstream out;
    GetParam().set(out);
    writeImageData(out, w);
    EXPECT_EQ(secondLine(out.str()), "<ImageData Origin=\"-1 -1 0\" Spacing=\"1 1 1e+06\" "
                                     "WholeExtent=\"0 1000 0 11 0 3\">");
    EXPECT_EQ(out.str(), plain.str());
}

INSTANTIATE_TEST_SUITE_P(
    States, ImageDataOnStream,
    ::testing::Values(StreamState{"Hex", [](std::ostream& o) { o << std::hex; }},
                      StreamState{"ShowPos", [](std::ostream& o) { o << std::showpos; }},
                      StreamState{"WidthAndFill",
                                  [](std::ostream& o) { o << std::setw(12) << std::setfill('*'); }},
                      StreamState{"CommaLocale",
                                  [](std::ostream& o) {
                                      o.imbue(std::locale(std::locale::classic(), new CommaPunct));
                                  }}),
    [](const ::testing::TestParamInfo<StreamState>& info) { return std::string(info.param.name); });

// A stream made under a host's global locale takes that locale.
TEST(ImageData, IsTheSameWhateverTheGlobalLocale) {
    CoutCapture cap;
    World w(1001, 2, 2);
    w.setDomain(Vec3d(0, 0, 0), Vec3d(0.5, 1, 1));
    const std::string plain = imageData(w);
    HostileGlobalLocale comma;
    EXPECT_EQ(imageData(w), plain);
    EXPECT_EQ(secondLine(plain), "<ImageData Origin=\"0 0 0\" Spacing=\"0.0005 1 1\" "
                                 "WholeExtent=\"0 1000 0 1 0 1\">");
}

TEST(ResultsFile, IsClassicWhateverTheGlobalLocale) {
    TempDir dir;
    ChangeDir cd(dir.path);
    HostileGlobalLocale comma;
    CoutCapture cap;
    {
        World w(4, 4, 4);
        w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
        makeResultsDir();
        writeResults(w);
        EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
    }
    {
        // Counts of four digits would be grouped as 1.000 by the host locale.
        World w(1001, 2, 2);
        w.setDomain(Vec3d(0, 0, 0), Vec3d(0.5, 1, 1));
        writeResults(w);
        EXPECT_EQ(secondLine(readFile(dir.path / "results" / "fields.vti")),
                  "<ImageData Origin=\"0 0 0\" Spacing=\"0.0005 1 1\" "
                  "WholeExtent=\"0 1000 0 1 0 1\">");
    }
}

TEST(ResultsDir, ReportsCreatedThenAlreadyExists) {
    TempDir dir;
    ChangeDir cd(dir.path);
    CoutCapture cap;
    makeResultsDir();
    makeResultsDir();
    EXPECT_EQ(cap.text(), "Directory created!\nDirectory already exists!\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "results"));
}

// The folder gets every permission that the creator's umask leaves, as
// mkdir(1) would make it.
class ResultsDirUnderUmask : public ::testing::TestWithParam<std::pair<unsigned, unsigned>> {};

std::string octal(unsigned mode) {
    std::ostringstream s;
    s << std::oct << std::setw(3) << std::setfill('0') << mode;
    return s.str();
}

TEST_P(ResultsDirUnderUmask, HasTheModeTheUmaskLeaves) {
    TempDir dir;
    ChangeDir cd(dir.path);
    CoutCapture cap;
    const mode_t old = umask(GetParam().first);
    makeResultsDir();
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
TEST(ResultsFile, IsWrittenWithoutHoldingItInMemory) {
    TempDir dir;
    ChangeDir cd(dir.path);
    CoutCapture cap;
    World w(128, 128, 128);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    makeResultsDir();
    // Start a new peak of resident memory from the present one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = statusBytes("VmRSS");
    writeResults(w);
    const std::uint64_t peak = statusBytes("VmHWM");
    ASSERT_GT(before, 0u) << "no /proc/self/status to read";
    const auto fileBytes = std::filesystem::file_size(dir.path / "results" / "fields.vti");
    std::cerr << "file " << fileBytes / 1024 << " KiB, peak while writing " << (peak - before) / 1024
              << " KiB over the " << before / 1024 << " KiB held before\n";
    EXPECT_GT(fileBytes, 16u << 20);
    EXPECT_LT(peak - before, 16u << 20);
}
