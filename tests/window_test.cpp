// Arrays with halos written through a window, in place: every encoding, on
// one thread and on several, writes the bytes of the packed copy of the
// window, for interleaved and separate components, point and cell data.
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
