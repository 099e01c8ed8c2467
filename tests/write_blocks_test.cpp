// The writers hand their stream bounded blocks: however large an array, no
// call passes the stream more than writeBlockBytes, in every encoding, on
// one thread and on several.
#include <domain/encoding.h>
#include <domain/image_data.h>

#include <cstdint>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoding_detail.h"

using namespace domain;

namespace {

// Keeps no byte, only the most it was handed in one call and the total.
class LargestWrite : public std::streambuf {
public:
    std::uint64_t largest = 0;
    std::uint64_t total = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const auto size = static_cast<std::uint64_t>(n);
        if (size > largest) largest = size;
        total += size;
        return n;
    }
    int_type overflow(int_type c) override {
        if (largest == 0) largest = 1;
        ++total;
        return traits_type::not_eof(c);
    }
};

const char* nameOf(Encoding e) {
    switch (e) {
    case Encoding::ascii: return "ascii";
    case Encoding::base64: return "base64";
    case Encoding::raw: return "raw";
    case Encoding::zlib: return "zlib";
    }
    return "unknown";
}

struct Case {
    Encoding encoding;
    int threads;
};

class WriteBlocks : public ::testing::TestWithParam<Case> {};

// Two point arrays of 8 and 24 times the bound (a scalar and a vector of
// doubles) and a cell array: each would be one call if written whole.
TEST_P(WriteBlocks, NoCallHandsTheStreamMoreThanTheBound) {
    const Case c = GetParam();
    if (c.encoding == Encoding::zlib && !zlibAvailable()) GTEST_SKIP() << "no zlib in this build";
    const Vec3i counts(128, 128, 16);
    const std::size_t points = std::size_t(counts[0]) * counts[1] * counts[2];
    const std::size_t cells = std::size_t(counts[0] - 1) * (counts[1] - 1) * (counts[2] - 1);
    std::vector<double> scalar(points), vector(3 * points);
    std::vector<std::int32_t> owner(cells);
    // Values that do not compress, so that zlib's file is large as well.
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : vector) x = u(gen);
    for (double& x : scalar) x = u(gen);
    for (std::size_t i = 0; i < cells; ++i) owner[i] = std::int32_t(i % 5);
    ImageData data{ImageGrid{counts, Vec3d(0, 0, 0), Vec3d(1, 1, 1)}, {}, {}};
    data.pointData.emplace_back("scalar", scalar.data(), points);
    data.pointData.emplace_back("vector", vector.data(), points, 3);
    data.cellData.emplace_back("owner", owner.data(), cells);
    ASSERT_GT(scalar.size() * sizeof(double), 4 * writeBlockBytes);

    LargestWrite buf;
    std::ostream out(&buf);
    ASSERT_FALSE(writeImageData(out, data, WriteOptions{c.encoding, c.threads}));
    EXPECT_GT(buf.total, 4 * std::uint64_t(writeBlockBytes));
    EXPECT_LE(buf.largest, std::uint64_t(writeBlockBytes));
}

std::vector<Case> cases() {
    std::vector<Case> v;
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib})
        for (int t : {1, 4}) v.push_back({e, t});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteBlocks, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(nameOf(i.param.encoding)) + "_" +
                                    std::to_string(i.param.threads) + "threads";
                         });

}  // namespace
