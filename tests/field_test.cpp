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

}  // namespace

TEST(Field, AnnouncesConstructionAndDestruction) {
    CoutCapture cap;
    { Field<double> f(2, 2, 2); }
    EXPECT_EQ(cap.text(), "Field Constructor!\nField Destructor!\n");
}

// Only an exception thrown since the field was made keeps its end quiet: a
// field made and ended within a destructor that runs during unwinding
// announces both.
TEST(Field, MadeDuringUnwindingAnnouncesItsEnd) {
    struct MakesAField {
        ~MakesAField() { Field<double> f(1, 1, 1); }
    };
    CoutCapture cap;
    try {
        MakesAField m;
        throw 1;
    } catch (int) {
    }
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

