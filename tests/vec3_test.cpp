/*
 * Checks vector zeroing, arithmetic, scalar assignment and indexing, with stream output as the
 * means of comparison in the last test.
 */
#include <domain/vec3.h>

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

using namespace domain;

namespace {

std::string text(const Vec3d& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

// Made without values over storage filled with non-zero bytes, so that only
// zeros the vector sets itself are seen.
TEST(Vec3, MadeEmptyIsZero) {
    alignas(Vec3d) unsigned char storage[sizeof(Vec3d)];
    std::memset(storage, 0x5a, sizeof storage);
    // No parentheses after the type: value-initialisation could zero the storage itself and hide a
    // constructor that sets nothing.
    const Vec3d* v = new (storage) Vec3d;
    EXPECT_EQ((*v)[0], 0.0);
    EXPECT_EQ((*v)[1], 0.0);
    EXPECT_EQ((*v)[2], 0.0);
}

TEST(Vec3, SumAndScaleAreComponentWise) {
    const Vec3d a(-1, -1, 0);
    const Vec3d b(2, 2, 3);
    // The sum is (1, 1, 3); its halves are exact in binary, so EXPECT_EQ needs no tolerance.
    const Vec3d mid = 0.5 * (a + b);
    EXPECT_EQ(mid[0], 0.5);
    EXPECT_EQ(mid[1], 0.5);
    EXPECT_EQ(mid[2], 1.5);
    const Vec3i n = 2 * Vec3i(1, 2, 3);
    EXPECT_EQ(n[0], 2);
    EXPECT_EQ(n[1], 4);
    EXPECT_EQ(n[2], 6);
}

TEST(Vec3, AssigningAScalarSetsAllComponents) {
    Vec3d v(1, 2, 3);
    v = 7.5;
    EXPECT_EQ(text(v), "7.5 7.5 7.5");
    // Writing through the index must leave both neighbours at 7.5.
    v[1] = -2;
    EXPECT_EQ(text(v), "7.5 -2 7.5");
}

