// The deprecated forms, kept for one release, still do what they did: each
// call is wrapped in DOMAIN_ALLOW_DEPRECATED_BEGIN/END, since the build
// refuses a deprecated call everywhere else.
#include <domain/console.h>
#include <domain/encoding.h>
#include <domain/output.h>
#include <domain/world.h>

#include <climits>
#include <functional>
#include <new>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

namespace {

// A deprecated World writer and how it is called.
struct OldWriter {
    const char* name;
    std::function<void(std::ostream&, const World&)> write;
};

void PrintTo(const OldWriter& w, std::ostream* os) { *os << w.name; }

class DeprecatedAsciiWriter : public ::testing::TestWithParam<OldWriter> {};

}  // namespace

// Each old form of the six-digit writer still writes the driver's file.
TEST_P(DeprecatedAsciiWriter, WritesTheDriversFile) {
    CoutCapture cap;
    World w(4, 4, 4);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    std::ostringstream out;
    GetParam().write(out, w);
    EXPECT_FALSE(out.fail());
    EXPECT_EQ(out.str(), expectedFile());
}

DOMAIN_ALLOW_DEPRECATED_BEGIN
INSTANTIATE_TEST_SUITE_P(
    OldForms, DeprecatedAsciiWriter,
    ::testing::Values(
        OldWriter{"ImageData", [](std::ostream& o, const World& w) { writeImageData(o, w); }},
        OldWriter{"AsciiEncoding",
                  [](std::ostream& o, const World& w) { writeImageData(o, w, Encoding::ascii); }},
        OldWriter{"PlacedAtItsOwnOrigin",
                  [](std::ostream& o, const World& w) {
                      writeImageData(o, w, Encoding::ascii, Placement{Vec3i(), w.origin()});
                  }}),
    [](const ::testing::TestParamInfo<OldWriter>& info) { return std::string(info.param.name); });
DOMAIN_ALLOW_DEPRECATED_END

namespace {

// A World the deprecated writers refuse, and how.
struct OldRefusal {
    const char* name;
    Encoding encoding;
    Vec3i offset;
    bool flatBox;  // a box of no extent along z, an axis of several nodes
};

void PrintTo(const OldRefusal& r, std::ostream* os) { *os << r.name; }

class DeprecatedRefusal : public ::testing::TestWithParam<OldRefusal> {};

}  // namespace

// A refusal of the old World writers is still said in failbit, with nothing
// written.
TEST_P(DeprecatedRefusal, SetsFailbitAndWritesNothing) {
    CoutCapture cap;
    const OldRefusal r = GetParam();
    World w(3, 2, 2);
    w.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, r.flatBox ? 0 : 1));
    std::ostringstream out;
    DOMAIN_ALLOW_DEPRECATED_BEGIN
    writeImageData(out, w, r.encoding, Placement{r.offset, w.origin()});
    DOMAIN_ALLOW_DEPRECATED_END
    EXPECT_TRUE(out.fail());
    EXPECT_FALSE(out.bad());
    EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DeprecatedRefusal,
    ::testing::Values(OldRefusal{"AsciiPastInt", Encoding::ascii, Vec3i(INT_MAX - 1, 0, 0), false},
                      OldRefusal{"RawPastInt", Encoding::raw, Vec3i(0, INT_MAX, 0), false},
                      OldRefusal{"UnknownEncoding", static_cast<Encoding>(6), Vec3i(), false},
                      OldRefusal{"Base64FlatBox", Encoding::base64, Vec3i(), true}),
    [](const ::testing::TestParamInfo<OldRefusal>& info) { return std::string(info.param.name); });

// The old checkedNodeCount still gives the count, or throws as new[] does.
TEST(DeprecatedCount, CheckedNodeCountCountsOrThrows) {
    DOMAIN_ALLOW_DEPRECATED_BEGIN
    EXPECT_EQ(checkedNodeCount(2, 3, 4), 24u);
    EXPECT_THROW(checkedNodeCount(4, -1, 4), std::bad_array_new_length);
    EXPECT_THROW(checkedNodeCount(65536, 1, 65537), std::bad_array_new_length);
    DOMAIN_ALLOW_DEPRECATED_END
}

#ifndef _WIN32
// The old results file is the program's, in the folder that the old
// makeResultsDir makes.
TEST(DeprecatedOutput, WritesTheResultsFile) {
    TempDir dir;
    ChangeDir cd{dir.path};
    CoutCapture cap;
    World w(4, 4, 4);
    w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    DOMAIN_ALLOW_DEPRECATED_BEGIN
    makeResultsDir();
    writeResults(w, ResultsOptions{true});
    DOMAIN_ALLOW_DEPRECATED_END
    const std::string lines = cap.text();
    EXPECT_EQ(lines.substr(lines.find("Directory")), "Directory created!\n");
    EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
}

// The old keepRunningWithoutConsole still ignores SIGPIPE.
TEST(DeprecatedConsole, KeepRunningWithoutConsoleIgnoresSigpipe) {
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &dflt, nullptr), 0);
    DOMAIN_ALLOW_DEPRECATED_BEGIN
    keepRunningWithoutConsole();
    DOMAIN_ALLOW_DEPRECATED_END
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGPIPE, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}
#endif
