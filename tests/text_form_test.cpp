// The text forms of vectors and fields, which the formatter writes: run
// again on each of its other paths.
#include <domain/field.h>
#include <domain/vec3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testutil.h"
#include "text/text_block.h"

using namespace domain;
using namespace domain::detail;

namespace {

std::string text(const Vec3d& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

template <typename T>
std::string text(const Field<T>& f) {
    std::ostringstream out;
    out << f;
    return out.str();
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

TEST(Vec3, TextFormSeparatesComponentsBySingleSpaces) {
    EXPECT_EQ(text(Vec3d(-1, -1, 0)), "-1 -1 0");
    EXPECT_EQ(text(Vec3d(0.125, 1e-05, 1234567)), "0.125 1e-05 1.23457e+06");
}

// The text is the vector's own, whatever the stream's formatting, and
// leaves that formatting as it was for what follows.
TEST(Vec3, TextFormLeavesTheStreamUsable) {
    std::ostringstream out;
    out << std::showpos << std::fixed << std::setprecision(3);
    out << Vec3d(1, 2.5, -3) << '|' << Vec3d(4, 5, 6) << '|' << 1.23456;
    EXPECT_TRUE(out.good());
    EXPECT_EQ(out.str(), "1 2.5 -3|4 5 6|+1.235");
}

// A field large enough to span many output blocks must write what a plain
// stream loop writes, entry for entry.
TEST(Field, LargeFieldMatchesStreamLoop) {
    CoutCapture cap;
    Field<double> s(97, 89, 3);
    Field<Vec3d> v(97, 89, 3);
    std::ostringstream ws;
    std::ostringstream wv;
    int n = 0;
    for (std::uint32_t k = 0; k < s.nz; ++k) {
        for (std::uint32_t c = 0; c < s.nx * s.ny; ++c, ++n) {
            s[n] = -1.0 / (n + 3.0);
            v[n] = Vec3d(n * 1e-7, -n * 1234.5, 1e+300 / (n + 1));
            ws << s[n] << ' ';
            wv << v[n][0] << ' ' << v[n][1] << ' ' << v[n][2] << ' ';
        }
        ws << '\n';
        wv << '\n';
    }
    EXPECT_EQ(text(s), ws.str());
    EXPECT_EQ(text(v), wv.str());
}

// A fresh field of each element type: nz lines of nx*ny zeros, each zero
// (for a Vec3d, three) followed by a space.
struct Fresh {
    bool vector;
    Counts counts;
};

void PrintTo(const Fresh& f, std::ostream* os) { *os << (f.vector ? "Vec3d " : "double ") << countsName(f.counts); }

class FreshField : public ::testing::TestWithParam<Fresh> {};

TEST_P(FreshField, WritesLayersOfZeros) {
    CoutCapture cap;
    const Fresh f = GetParam();
    const Counts& c = f.counts;
    const std::string line = repeat(f.vector ? "0 0 0 " : "0 ", static_cast<int>(c.nx * c.ny)) + "\n";
    EXPECT_EQ(f.vector ? text(Field<Vec3d>(c.nx, c.ny, c.nz)) : text(Field<double>(c.nx, c.ny, c.nz)),
              repeat(line, static_cast<int>(c.nz)));
}

INSTANTIATE_TEST_SUITE_P(Layers, FreshField,
                         ::testing::Values(Fresh{false, {4, 4, 4}}, Fresh{true, {4, 4, 4}},
                                           Fresh{false, {3, 5, 2}}, Fresh{true, {3, 5, 2}},
                                           Fresh{false, {1, 1, 1}}, Fresh{true, {1, 1, 1}}),
                         [](const ::testing::TestParamInfo<Fresh>& info) {
                             return std::string(info.param.vector ? "Vector" : "Scalar") +
                                    countsName(info.param.counts);
                         });

// A zero count along x or y leaves layers without entries: nz line feeds, also
// far more of them than one output block holds, and nothing for nz = 0.
class EmptyField : public ::testing::TestWithParam<Counts> {};

TEST_P(EmptyField, WritesOnlyLineFeeds) {
    CoutCapture cap;
    const Counts c = GetParam();
    EXPECT_EQ(text(Field<double>(c.nx, c.ny, c.nz)), std::string(c.nz, '\n'));
    EXPECT_EQ(text(Field<Vec3d>(c.nx, c.ny, c.nz)), std::string(c.nz, '\n'));
}

constexpr auto manyLayers = static_cast<std::uint32_t>(3 * textBlockChars + 7);

INSTANTIATE_TEST_SUITE_P(ZeroCounts, EmptyField,
                         ::testing::Values(Counts{0, 4, 3}, Counts{4, 0, 2}, Counts{0, 0, 1},
                                           Counts{4, 4, 0}, Counts{0, 0, 0},
                                           Counts{UINT32_MAX, UINT32_MAX, 0},
                                           Counts{UINT32_MAX, 0, 2}, Counts{0, 1, manyLayers},
                                           Counts{1, 0, manyLayers}),
                         [](const ::testing::TestParamInfo<Counts>& info) {
                             return countsName(info.param);
                         });

// Lines of eight characters, "0.25 0 \n", over several blocks: the blocks'
// size is a multiple of eight, so lines end right at the block size too.
TEST(Field, LinesEndingAtBlockBoundariesAreWrittenWhole) {
    CoutCapture cap;
    static_assert(textBlockChars % 8 == 0, "lines of eight must tile the block");
    const auto nz = static_cast<std::uint32_t>(3 * textBlockChars / 8 + 1);
    Field<double> f(2, 1, nz);
    for (std::uint32_t k = 0; k < nz; ++k) f[f.index(0, 0, k)] = 0.25;
    EXPECT_EQ(text(f), repeat("0.25 0 \n", nz));
}

// A run of one value, written once and copied after, across many blocks; a
// change of sign alone (0 to -0) is a new value. The runs start after an entry
// of another width, so that the blocks' later fills do not line up with them.
TEST(Field, RunsOfEqualValuesAcrossBlocksAreWrittenWhole) {
    CoutCapture cap;
    Field<double> s(300, 300, 1);
    Field<Vec3d> v(300, 300, 1);
    s[0] = 1;
    v[0] = Vec3d(1, 0.5, 0.5);
    for (int n = 1; n < 90000; ++n) {
        s[n] = n < 60000 ? 0.125 : -0.0;
        v[n] = Vec3d(0.0, 0.0, n < 30000 ? 0.0 : -0.0);
    }
    EXPECT_EQ(text(s), "1 " + repeat("0.125 ", 59999) + repeat("-0 ", 30000) + "\n");
    EXPECT_EQ(text(v), "1 0.5 0.5 " + repeat("0 0 0 ", 29999) + repeat("0 0 -0 ", 60000) + "\n");
}

// Equal neighbours are copied, not formatted again, so they must be told apart
// by their bits: 0 and -0 compare equal, a NaN compares unequal to itself.
TEST(Field, NeighboursAreEqualOnlyBitForBit) {
    CoutCapture cap;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, 0.0, -0.0, -0.0, 0.0, 0.125, 0.125, nan, nan, -nan, 1.0, 1.0};
    Field<double> f(12, 1, 1);
    std::string want;
    for (int n = 0; n < 12; ++n) {
        f[n] = values[n];
        char buf[32];
        // A NaN as glibc's printf spells it, which Windows' does not.
        want += std::isnan(values[n]) ? (std::signbit(values[n]) ? "-nan " : "nan ")
                                      : std::string(buf, std::snprintf(buf, sizeof buf, "%g",
                                                                       values[n])) + ' ';
    }
    EXPECT_EQ(text(f), want + "\n");
}
