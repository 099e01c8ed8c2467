// The image-data text: the driver's file byte for byte through each of its
// writers, larger worlds as plain stream output writes them, and the same
// text whatever the stream. Run again on each of the formatter's other paths.
#include <domain/encoding.h>

#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "stream_writer.h"
#include "testutil.h"

using namespace domain;

// A writer of the program's ascii file.
struct AsciiWriter {
    const char* name;
    void (*write)(std::ostream& out, const World& w);
};

void PrintTo(const AsciiWriter& a, std::ostream* os) { *os << a.name; }

class DriversFile : public ::testing::TestWithParam<AsciiWriter> {};

// The driver's world, 4 x 4 x 4 nodes over (-1, -1, 0)-(2, 2, 3), is the
// expected file byte for byte through every writer of the ascii file.
TEST_P(DriversFile, IsTheExpectedFile) {
    CoutCapture cap;
    World w(4, 4, 4);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    std::ostringstream out;
    GetParam().write(out, w);
    EXPECT_EQ(out.str(), expectedFile());
}

INSTANTIATE_TEST_SUITE_P(
    WrittenBy, DriversFile,
    ::testing::Values(
        AsciiWriter{"SixDigit",
                    [](std::ostream& o, const World& w) { writeSixDigitImageData(o, w); }},
        AsciiWriter{"SixDigitPlacedAtItsOwnOrigin",
                    [](std::ostream& o, const World& w) {
                        writeSixDigitImageData(o, w, Placement{Vec3i(), w.origin()});
                    }}),
    [](const ::testing::TestParamInfo<AsciiWriter>& info) { return std::string(info.param.name); });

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
    writeSixDigitImageData(plain, w);
    std::ostringstream out;
    GetParam().set(out);
    writeSixDigitImageData(out, w);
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
