// Arrays with halos written through a window, in place: every encoding, on
// one thread and on several, writes the bytes of the packed copy of the
// window, for interleaved and separate components, point and cell data.
#include <domain/grids.h>
#include <domain/image_data.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/encoding_names.h"

using namespace domain;

namespace {

// A grid of 40 x 30 x 20 nodes: more bytes than one zlib block or one
// base64 chunk of a thread, so that windows are gathered across both.
const Vec3i nodes(40, 30, 20);
const Vec3i cells(39, 29, 19);

// An allocation of `inner` tuples with `halo` more on each side of each
// axis, every value distinct (the halo's negative), and its interior packed.
template <typename T>
struct WithHalo {
    ArrayWindow window;
    std::vector<T> all;     // the allocation, `components` values a tuple
    std::vector<T> packed;  // the window's tuples alone

    WithHalo(const Vec3i& inner, int halo, int components) {
        window = ArrayWindow{Vec3i(inner[0] + 2 * halo, inner[1] + 2 * halo, inner[2] + 2 * halo),
                             Vec3i(halo, halo, halo), inner};
        const Vec3i& a = window.allocated;
        for (int k = 0; k < a[2]; ++k)
            for (int j = 0; j < a[1]; ++j)
                for (int i = 0; i < a[0]; ++i) {
                    const bool inside = i >= halo && i < halo + inner[0] && j >= halo &&
                                        j < halo + inner[1] && k >= halo && k < halo + inner[2];
                    for (int c = 0; c < components; ++c) {
                        const long n = ((long(k) * a[1] + j) * a[0] + i) * components + c;
                        const T v = T(inside ? n % 30011 : -(n % 97) - 1);
                        all.push_back(v);
                        if (inside) packed.push_back(v);
                    }
                }
        // No room past the values, so that a read past them is one past the
        // allocation, which AddressSanitizer sees.
        all.shrink_to_fit();
        packed.shrink_to_fit();
    }
};

// One component of an allocation, for separate components.
template <typename T>
std::vector<T> component(const std::vector<T>& all, int components, int c) {
    std::vector<T> one;
    for (std::size_t i = std::size_t(c); i < all.size(); i += std::size_t(components))
        one.push_back(all[i]);
    return one;
}

std::string written(const ImageData& data, Encoding e, int threads) {
    std::ostringstream out;
    EXPECT_FALSE(writeImageData(out, data, WriteOptions{e, threads}));
    return out.str();
}

class WindowedArrays : public ::testing::TestWithParam<Encoding> {};

TEST_P(WindowedArrays, WriteThePackedCopysBytes) {
    const WithHalo<double> e(nodes, 2, 3);
    const WithHalo<std::int16_t> s(nodes, 1, 2);
    const WithHalo<float> m(cells, 3, 1);
    const std::vector<std::int16_t> s0 = component(s.all, 2, 0), s1 = component(s.all, 2, 1);
    const std::vector<std::int16_t> p0 = component(s.packed, 2, 0), p1 = component(s.packed, 2, 1);
    const ImageGrid g{nodes, Vec3d(-1, 0, 2), Vec3d(0.5, 0.25, 1)};
    const ImageData windowed{g,
                             {DataArray("E", e.all, e.window, 3),
                              DataArray("s", {s0.data(), s1.data()}, s.window)},
                             {DataArray("m", m.all.data(), m.window)}};
    const ImageData packed{
        g,
        {DataArray("E", e.packed, 3),
         DataArray("s", std::vector<const std::int16_t*>{p0.data(), p1.data()}, p0.size())},
        {DataArray("m", m.packed)}};
    ASSERT_EQ(windowed.pointData[0].tuples(), 24000u);
    if (GetParam() == Encoding::zlib && !zlibAvailable()) GTEST_SKIP() << "zlib is not built";
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const std::string want = written(packed, GetParam(), threads);
        EXPECT_EQ(written(windowed, GetParam(), threads), want);
    }
}

std::string encodingOf(const ::testing::TestParamInfo<Encoding>& info) {
    return detail::nameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Encodings, WindowedArrays,
                         ::testing::Values(Encoding::ascii, Encoding::base64, Encoding::raw,
                                           Encoding::zlib),
                         encodingOf);

}  // namespace

// The same arrays on a rectilinear and on a structured grid of the same
// node counts: each kind's file from windows is the file from the packed
// copies, in every encoding and on one thread and on several.
class WindowedGridArrays : public ::testing::TestWithParam<Encoding> {};

// Coordinates 0, 1, 3, 6, ... (strictly increasing) for n nodes.
std::vector<double> stretched(int n) {
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(0.5 * i * (i + 1));
    return c;
}

// Where two files first differ, for a failure's message: "" where they
// are the same.
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           " bytes, the first difference at byte " + std::to_string(at) + ": " +
           a.substr(at, 40) + " | " + b.substr(at, 40);
}

template <typename Data>
std::string writtenData(const Data& data, Encoding e, int threads) {
    std::ostringstream out;
    const Refusal r = refusalOf(data, WriteOptions{e, threads});
    EXPECT_FALSE(r.code) << r.message;
    EXPECT_FALSE(writeData(out, data, WriteOptions{e, threads}));
    return out.str();
}

TEST_P(WindowedGridArrays, WriteThePackedCopysBytes) {
    if (GetParam() == Encoding::zlib && !zlibAvailable()) GTEST_SKIP() << "zlib is not built";
    const WithHalo<double> e(nodes, 2, 3);
    const WithHalo<std::int16_t> s(nodes, 1, 2);
    const WithHalo<float> m(cells, 3, 1);
    const std::vector<std::int16_t> s0 = component(s.all, 2, 0), s1 = component(s.all, 2, 1);
    const std::vector<std::int16_t> p0 = component(s.packed, 2, 0), p1 = component(s.packed, 2, 1);
    const std::vector<DataArray> windowedPoint{DataArray("E", e.all, e.window, 3),
                                               DataArray("s", {s0.data(), s1.data()}, s.window)};
    const std::vector<DataArray> packedPoint{
        DataArray("E", e.packed, 3),
        DataArray("s", std::vector<const std::int16_t*>{p0.data(), p1.data()}, p0.size())};
    const std::vector<DataArray> windowedCell{DataArray("m", m.all.data(), m.window)};
    const std::vector<DataArray> packedCell{DataArray("m", m.packed)};
    const std::vector<double> x = stretched(nodes[0]), y = stretched(nodes[1]),
                              z = stretched(nodes[2]);
    const RectilinearGrid rg{DataArray("x", x), DataArray("y", y), DataArray("z", z),
                             Vec3i(4, 0, -2)};
    std::vector<float> points;
    for (int k = 0; k < nodes[2]; ++k)
        for (int j = 0; j < nodes[1]; ++j)
            for (int i = 0; i < nodes[0]; ++i)
                for (const double v : {x[std::size_t(i)] + 0.1 * j, y[std::size_t(j)], z[std::size_t(k)] - 0.2 * i})
                    points.push_back(float(v));
    const StructuredGrid sg{nodes, DataArray("points", points, 3), Vec3i(0, 7, 0)};
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(firstDifference(
                      writtenData(RectilinearData{rg, windowedPoint, windowedCell}, GetParam(), threads),
                      writtenData(RectilinearData{rg, packedPoint, packedCell}, GetParam(), threads)),
                  "");
        EXPECT_EQ(firstDifference(
                      writtenData(StructuredData{sg, windowedPoint, windowedCell}, GetParam(), threads),
                      writtenData(StructuredData{sg, packedPoint, packedCell}, GetParam(), threads)),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, WindowedGridArrays,
                         ::testing::Values(Encoding::ascii, Encoding::base64, Encoding::raw,
                                           Encoding::zlib),
                         encodingOf);

// A structured grid's points with halos of their own, written through a
// window: the packed points' file, in every encoding and on threads.
TEST_P(WindowedGridArrays, StructuredPointsThroughAWindow) {
    if (GetParam() == Encoding::zlib && !zlibAvailable()) GTEST_SKIP() << "zlib is not built";
    const WithHalo<double> points(nodes, 2, 3);
    const WithHalo<float> phi(nodes, 1, 1);
    const StructuredData windowed{
        StructuredGrid{nodes, DataArray("points", points.all, points.window, 3), Vec3i(1, 2, 3)},
        {DataArray("phi", phi.all, phi.window)},
        {}};
    const StructuredData packed{
        StructuredGrid{nodes, DataArray("points", points.packed, 3), Vec3i(1, 2, 3)},
        {DataArray("phi", phi.packed)},
        {}};
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(firstDifference(writtenData(windowed, GetParam(), threads),
                                  writtenData(packed, GetParam(), threads)),
                  "");
    }
}

// A structured grid's points through a window that is not its nodes', or
// that passes its range: refused with a sentence, as a point array's.
struct PointsWindowCase {
    const char* name;
    ArrayWindow window;
    std::size_t held;  // values of the range given
    const char* sentence;
};

class RefusedPointsWindows : public ::testing::TestWithParam<PointsWindowCase> {};

TEST_P(RefusedPointsWindows, SaidAndNothingWritten) {
    const PointsWindowCase& c = GetParam();
    const std::vector<double> values(c.held, 0.5);
    const StructuredData data{StructuredGrid{Vec3i(4, 3, 2), DataArray("points", values, c.window, 3)},
                              {},
                              {}};
    const Refusal r = refusalOf(data);
    EXPECT_EQ(r.code, WriteError::window);
    EXPECT_EQ(r.message, c.sentence);
    std::ostringstream out;
    EXPECT_EQ(writeData(out, data), WriteError::window);
    EXPECT_TRUE(out.str().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPointsWindows,
    ::testing::Values(
        PointsWindowCase{"CountNotTheNodes", {Vec3i(6, 5, 4), Vec3i(1, 1, 1), Vec3i(4, 3, 1)},
                         6 * 5 * 4 * 3,
                         "grid array `Points`: a window of 4 × 3 × 1, the grid has 4 × 3 × 2 nodes"},
        PointsWindowCase{"PastItsAllocation", {Vec3i(6, 5, 4), Vec3i(3, 1, 1), Vec3i(4, 3, 2)},
                         6 * 5 * 4 * 3,
                         "grid array `Points`: a window of 4 × 3 × 2 from (3, 1, 1) does not lie "
                         "in its allocation of 6 × 5 × 4"},
        PointsWindowCase{"PastItsRange", {Vec3i(6, 5, 4), Vec3i(1, 1, 1), Vec3i(4, 3, 2)},
                         6 * 5 * 4 * 3 - 1,
                         "grid array `Points`: 359 values, its allocation of 6 × 5 × 4 needs 360"}),
    [](const ::testing::TestParamInfo<PointsWindowCase>& info) { return std::string(info.param.name); });
