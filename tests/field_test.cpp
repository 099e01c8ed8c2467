#include <domain/field.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

static_assert(!std::is_copy_constructible_v<Field<double>> &&
                  !std::is_copy_assignable_v<Field<double>> &&
                  !std::is_move_constructible_v<Field<double>> &&
                  !std::is_move_assignable_v<Field<double>>,
              "a Field owns its array and must be neither copied nor moved");

namespace {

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

TEST(Field, AnnouncesConstructionAndDestruction) {
    CoutCapture cap;
    { Field<double> f(2, 2, 2); }
    EXPECT_EQ(cap.text(), "Field Constructor!\nField Destructor!\n");
}

TEST(Field, FlatIndexRunsIFastestThenJThenK) {
    CoutCapture cap;
    Field<double> f(2, 3, 2);
    EXPECT_EQ(f.index(1, 0, 0), 1);
    EXPECT_EQ(f.index(0, 1, 0), 2);
    EXPECT_EQ(f.index(0, 0, 1), 6);
    EXPECT_EQ(f.index(1, 2, 1), 11);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i) f[f.index(i, j, k)] = 100 * k + 10 * j + i;
    EXPECT_EQ(text(f), "0 1 10 11 20 21 \n100 101 110 111 120 121 \n");
}

TEST(Field, NodeIndexReachesTheElementAtTheFlatIndex) {
    CoutCapture cap;
    Field<Vec3d> f(2, 3, 4);
    for (int n = 0; n < int(f.size()); ++n) f[n] = Vec3d(n, 0, 0);
    const Field<Vec3d>& c = f;
    EXPECT_EQ(f(1, 0, 0)[0], 1);
    EXPECT_EQ(f(0, 1, 0)[0], 2);
    EXPECT_EQ(f(0, 0, 1)[0], 6);
    EXPECT_EQ(c(1, 2, 3)[0], 23);
    f(1, 2, 3) = Vec3d(-1, -2, -3);
    EXPECT_EQ(f[23][2], -3);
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

struct Counts {
    std::uint32_t nx, ny, nz;
};

void PrintTo(const Counts& c, std::ostream* os) { *os << c.nx << 'x' << c.ny << 'x' << c.nz; }

std::string countsName(const Counts& c) {
    return std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz);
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

// Counts whose product does not fit in 32 bits: the field fails as new[]
// fails for an array that cannot be made, before it announces itself.
class OversizedField : public ::testing::TestWithParam<Counts> {};

TEST_P(OversizedField, FailsBeforeAnnouncingItself) {
    CoutCapture cap;
    const Counts c = GetParam();
    EXPECT_THROW(Field<double>(c.nx, c.ny, c.nz), std::bad_array_new_length);
    EXPECT_THROW(Field<Vec3d>(c.nx, c.ny, c.nz), std::bad_array_new_length);
    EXPECT_EQ(cap.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Wrapping, OversizedField,
                         ::testing::Values(Counts{4, 1, 1u << 30}, Counts{65536, 1, 65537},
                                           Counts{65536, 65536, 1},
                                           Counts{UINT32_MAX, UINT32_MAX, UINT32_MAX},
                                           Counts{1, 2, 2147483648u},
                                           // More nodes than an int flat index reaches.
                                           Counts{65536, 40000, 1}, Counts{2, 1, 1073741825u}),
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

// The heap hands a freed block of the same size straight back, so a field
// built right after one was filled with non-zero bytes holds zeros only if
// the field sets them itself.
TEST(Field, HoldsZerosInReusedHeapMemory) {
    CoutCapture cap;
    for (const std::uint32_t n : {8u, 64u, 1000u}) {
        {
            std::unique_ptr<double[]> junk(new double[n]);
            std::memset(junk.get(), 0x5a, n * sizeof(double));
        }
        const Field<double> f(n, 1, 1);
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(f[i], 0.0) << "element " << i << " of " << n;
    }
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
