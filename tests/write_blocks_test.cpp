// The writers hand their stream bounded blocks: however large an array, no
// call passes the stream more than writeBlockBytes, in every encoding, on
// one thread and on several; the arrays' blocks end at multiples of it.
#include <domain/encoding.h>
#include <domain/image_data.h>

#include <cstdint>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/aligned_writer.h"
#include "format/world_writer.h"
#include "testutil.h"

using namespace domain;
using namespace domain::detail;

namespace {

// Keeps no byte, only the most it was handed in one call, the total and the
// calls that ended where the position was not a multiple of the block. It
// seeks as a file does, so that zlib's writer writes its sizes back.
class LargestWrite : public std::streambuf {
public:
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    std::uint64_t calls = 0;
    std::uint64_t endsOffABlock = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        took(static_cast<std::uint64_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        took(1);
        return traits_type::not_eof(c);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type from = dir == std::ios_base::beg ? 0 : off_type(dir == std::ios_base::end ? end : at);
        at = static_cast<std::uint64_t>(from + off);
        return pos_type(off_type(at));
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode) override {
        at = static_cast<std::uint64_t>(off_type(p));
        return p;
    }

private:
    void took(std::uint64_t n) {
        if (n > largest) largest = n;
        total += n;
        ++calls;
        at += n;
        if (at > end) end = at;
        if (at % writeBlockBytes != 0) ++endsOffABlock;
    }

    std::uint64_t at = 0;
    std::uint64_t end = 0;
};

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

// An encoding, its threads and the calls per array that may end off a
// block: the text before the array and its last call; for zlib also the
// array's sizes, written once before its blocks and once back over them,
// and its offset, written back into the head.
struct AlignedCase {
    Encoding encoding;
    int threads;
    unsigned offPerArray;
};

class AlignedBlocks : public ::testing::TestWithParam<AlignedCase> {};

// The arrays' bytes reach the stream in calls that end at multiples of the
// block counted from the stream's start, where a file takes whole aligned
// blocks of pages: only the calls of the case's allowance and the file's
// tail end elsewhere (the file's head is some hundreds of bytes long, so
// that without this every call would).
TEST_P(AlignedBlocks, ArraysGoOutInBlocksThatEndAtMultiplesOfTheBlock) {
    const AlignedCase c = GetParam();
    if (c.encoding == Encoding::zlib && !zlibAvailable()) GTEST_SKIP() << "no zlib in this build";
    const Vec3i counts(128, 128, 16);
    const std::size_t points = std::size_t(counts[0]) * counts[1] * counts[2];
    std::vector<double> scalar(points), vector(3 * points);
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : vector) x = u(gen);
    for (double& x : scalar) x = u(gen);
    ImageData data{ImageGrid{counts, Vec3d(0, 0, 0), Vec3d(1, 1, 1)}, {}, {}};
    data.pointData.emplace_back("scalar", scalar.data(), points);
    data.pointData.emplace_back("vector", vector.data(), points, 3);

    LargestWrite buf;
    std::ostream out(&buf);
    ASSERT_FALSE(writeImageData(out, data, WriteOptions{c.encoding, c.threads}));
    ASSERT_GT(buf.calls, 30u);
    // The two arrays' and the file's tail.
    EXPECT_LE(buf.endsOffABlock, 2u * c.offPerArray + 1u) << buf.calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Table, AlignedBlocks,
                         ::testing::Values(AlignedCase{Encoding::raw, 1, 2},
                                           AlignedCase{Encoding::ascii, 4, 2},
                                           AlignedCase{Encoding::base64, 4, 2},
                                           AlignedCase{Encoding::zlib, 4, 6}),
                         [](const ::testing::TestParamInfo<AlignedCase>& i) {
                             return std::string(nameOf(i.param.encoding)) + "_" +
                                    std::to_string(i.param.threads) + "threads";
                         });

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
