#include "vec3.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string text(const Vec3d& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string viaToChars(double x) {
    char buf[maxNumberChars];
    return std::string(buf, toChars(buf, x));
}

std::string viaStream(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

}  // namespace

TEST(Vec3, MadeEmptyIsZero) {
    const Vec3d v;
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
}

TEST(Vec3, SumAndScaleAreComponentWise) {
    const Vec3d a(-1, -1, 0);
    const Vec3d b(2, 2, 3);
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
    v[1] = -2;
    EXPECT_EQ(text(v), "7.5 -2 7.5");
}

TEST(Vec3, TextFormSeparatesComponentsBySingleSpaces) {
    EXPECT_EQ(text(Vec3d(-1, -1, 0)), "-1 -1 0");
    EXPECT_EQ(text(Vec3d(0.125, 1e-05, 1234567)), "0.125 1e-05 1.23457e+06");
}

TEST(Vec3, TextFormLeavesTheStreamUsable) {
    std::ostringstream out;
    out << Vec3d(1, 2, 3) << '|' << Vec3d(4, 5, 6);
    EXPECT_EQ(out.str(), "1 2 3|4 5 6");
}

// The fast number formatting must write what a default-formatted stream writes.
class NumberText : public ::testing::TestWithParam<double> {};

TEST_P(NumberText, MatchesDefaultStreamOutput) {
    EXPECT_EQ(viaToChars(GetParam()), viaStream(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, NumberText,
    ::testing::Values(0.0, -0.0, 1.0, -1.0, 0.125, 1e-05, 0.0001, 0.00012345678, 123456.0,
                      999999.5, 999999.4, 1e+06, 1234567.0, -1234567.0, 0.1 + 0.2, 1.0 / 3.0,
                      1e+300, -1.7976931348623157e+308, std::numeric_limits<double>::min(),
                      std::numeric_limits<double>::denorm_min(),
                      std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::quiet_NaN(),
                      -std::numeric_limits<double>::quiet_NaN()));

TEST(NumberText, SpellsTheEdgesAsExpected) {
    EXPECT_EQ(viaToChars(1.0), "1");
    EXPECT_EQ(viaToChars(-1.0), "-1");
    EXPECT_EQ(viaToChars(0.125), "0.125");
    EXPECT_EQ(viaToChars(1e-05), "1e-05");
    EXPECT_EQ(viaToChars(0.0001), "0.0001");
    EXPECT_EQ(viaToChars(999999.5), "1e+06");
    EXPECT_EQ(viaToChars(123456.0), "123456");
    EXPECT_EQ(viaToChars(std::numeric_limits<double>::denorm_min()), "4.94066e-324");
    EXPECT_EQ(viaToChars(-std::numeric_limits<double>::infinity()), "-inf");
}
