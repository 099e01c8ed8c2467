// The compressed encodings (zlib, lz4, lzma) and their levels: the file
// names its compressor, each array's blocks decode to its bytes with the
// library that reads that compressor's blocks, the levels change the sizes
// as they say and leave the default files as they were, and a level out of
// range is refused with nothing written.
#include <domain/image_data.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/zlib_blocks.h"
#include "testutil.h"

#if DOMAIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if DOMAIN_HAVE_LZ4
#include <lz4.h>
#endif
#if DOMAIN_HAVE_LZMA
#include <lzma.h>
#endif

using namespace domain;
using namespace domain::detail;

namespace fs = std::filesystem;

namespace {

// Point data of 30 x 20 x 10 nodes that compresses, but not to nothing: a
// smooth field with noise in its last bits, and a run of zeros.
struct Smooth {
    Smooth() : u(n), z(n, 0.0) {
        std::mt19937_64 gen(3);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = double(i % 30) / 30, y = double(i / 30 % 20) / 20;
            u[i] = x * x - y + double(gen() % 16) * 1e-12;
        }
    }
    ImageData data() const {
        return ImageData{ImageGrid{Vec3i(30, 20, 10), Vec3d(0, 0, 0), Vec3d(1, 1, 1)},
                         {DataArray("u", u.data(), n), DataArray("z", z.data(), n)},
                         {}};
    }
    static constexpr std::size_t n = 30 * 20 * 10;
    std::vector<double> u, z;
};

std::string written(const ImageData& data, Encoding e, int level, int threads = 1) {
    std::ostringstream out;
    WriteOptions options{e, threads};
    options.compressionLevel = level;
    EXPECT_EQ(writeImageData(out, data, options), std::error_code()) << nameOf(e) << " " << level;
    return out.str();
}

std::uint64_t word(const std::string& s, std::size_t at) {
    std::uint64_t u;
    std::memcpy(&u, s.data() + at, sizeof u);
    return u;
}

// One block decoded by the library that reads the encoding's blocks; empty
// where that fails.
std::string decodeBlock(Encoding e, const char* p, std::size_t size, std::size_t want) {
    std::string out(want, '\0');
    static_cast<void>(p);
    static_cast<void>(size);
    switch (e) {
#if DOMAIN_HAVE_LIBDEFLATE
    case Encoding::zlib: {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        std::size_t got = 0;
        const bool ok = libdeflate_zlib_decompress(d, p, size, &out[0], want, &got) ==
                            LIBDEFLATE_SUCCESS && got == want;
        libdeflate_free_decompressor(d);
        return ok ? out : std::string();
    }
#endif
#if DOMAIN_HAVE_LZ4
    case Encoding::lz4:
        return LZ4_decompress_safe(p, &out[0], int(size), int(want)) == int(want) ? out
                                                                                   : std::string();
#endif
#if DOMAIN_HAVE_LZMA
    case Encoding::lzma: {
        std::uint64_t memory = UINT64_MAX;
        std::size_t in = 0, got = 0;
        const lzma_ret r = lzma_stream_buffer_decode(
            &memory, LZMA_FAIL_FAST, nullptr, reinterpret_cast<const std::uint8_t*>(p), &in, size,
            reinterpret_cast<std::uint8_t*>(&out[0]), &got, want);
        return r == LZMA_OK && in == size && got == want ? out : std::string();
    }
#endif
    default: return std::string();
    }
}

// Each array of a compressed file, decoded from its block header and its
// blocks; the header's block size must be zlibBlockBytes.
std::vector<std::string> decoded(const std::string& file, Encoding e) {
    std::vector<std::string> arrays;
    const std::size_t data = file.find("<AppendedData encoding=\"raw\">\n_") + 31;
    for (std::size_t at = 0; (at = file.find(" offset=\"", at)) != std::string::npos; ++at) {
        const std::size_t header = data + std::stoull(file.substr(at + 9));
        const std::uint64_t blocks = word(file, header), lastBytes = word(file, header + 16);
        EXPECT_EQ(word(file, header + 8), zlibBlockBytes);
        std::size_t block = header + 24 + 8 * blocks;
        std::string bytes;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            const std::uint64_t size = word(file, header + 24 + 8 * i);
            const std::size_t want = i + 1 == blocks && lastBytes != 0 ? lastBytes : zlibBlockBytes;
            const std::string b = decodeBlock(e, file.data() + block, size, want);
            EXPECT_EQ(b.size(), want) << nameOf(e) << ": block " << i << " does not decode";
            bytes += b;
            block += size;
        }
        arrays.push_back(bytes);
    }
    return arrays;
}

const Encoding compressedEncodings[] = {Encoding::zlib, Encoding::lz4, Encoding::lzma};

struct LevelCase {
    Encoding encoding;
    int level;
};

std::string caseName(const ::testing::TestParamInfo<LevelCase>& i) {
    return std::string(nameOf(i.param.encoding)) + "_level" + std::to_string(i.param.level);
}

std::vector<LevelCase> levelCases() {
    std::vector<LevelCase> v;
    for (Encoding e : compressedEncodings)
        for (int level = 0; level <= 9; ++level) v.push_back({e, level});
    return v;
}

}  // namespace

class CompressedLevels : public ::testing::TestWithParam<LevelCase> {};

// The file's compressor attribute is the one VTK's reader picks for the
// encoding, and each array's blocks decode to its bytes.
TEST_P(CompressedLevels, NamesItsCompressorAndEachArrayDecodesToItsBytes) {
    const LevelCase c = GetParam();
    if (!compressorBuilt(c.encoding)) GTEST_SKIP() << "no " << nameOf(c.encoding) << " in this build";
    const Smooth s;
    const std::string file = written(s.data(), c.encoding, c.level);
    const char* const vtkName = c.encoding == Encoding::zlib  ? "vtkZLibDataCompressor"
                                : c.encoding == Encoding::lz4 ? "vtkLZ4DataCompressor"
                                                              : "vtkLZMADataCompressor";
    EXPECT_NE(file.find(std::string(" compressor=\"") + vtkName + "\">"), std::string::npos);
    const std::vector<std::string> arrays = decoded(file, c.encoding);
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_TRUE(arrays[0] == std::string(reinterpret_cast<const char*>(s.u.data()), 8 * s.n));
    EXPECT_TRUE(arrays[1] == std::string(8 * s.n, '\0'));
}

// On several threads, the file of one thread byte for byte.
TEST_P(CompressedLevels, IsTheSameFileOnAnyThreadCount) {
    const LevelCase c = GetParam();
    if (!compressorBuilt(c.encoding)) GTEST_SKIP() << "no " << nameOf(c.encoding) << " in this build";
    const Smooth s;
    const std::string one = written(s.data(), c.encoding, c.level, 1);
    for (int threads : {2, 3, 8}) EXPECT_TRUE(written(s.data(), c.encoding, c.level, threads) == one);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, CompressedLevels, ::testing::ValuesIn(levelCases()), caseName);

class CompressedEncoding : public ::testing::TestWithParam<Encoding> {};

// Level 0 is the encoding's default: zlib's 6, whose files are as they were
// before levels existed, and VTK's default 5 for lz4 and lzma.
TEST_P(CompressedEncoding, LevelZeroIsTheDefault) {
    const Encoding e = GetParam();
    if (!compressorBuilt(e)) GTEST_SKIP() << "no " << nameOf(e) << " in this build";
    const Smooth s;
    const std::string none = written(s.data(), e, 0);
    EXPECT_TRUE(none == written(s.data(), e, e == Encoding::zlib ? 6 : 5));
    EXPECT_TRUE(none == written(s.data(), e, 0, 4));
    std::ostringstream plain;
    EXPECT_FALSE(writeImageData(plain, s.data(), WriteOptions{e}));
    EXPECT_TRUE(plain.str() == none);
}

// The smallest level makes a smaller file than the fastest.
TEST_P(CompressedEncoding, LevelNineIsSmallerThanLevelOne) {
    const Encoding e = GetParam();
    if (!compressorBuilt(e)) GTEST_SKIP() << "no " << nameOf(e) << " in this build";
    const Smooth s;
    EXPECT_LT(written(s.data(), e, 9).size(), written(s.data(), e, 1).size());
}

INSTANTIATE_TEST_SUITE_P(Each, CompressedEncoding, ::testing::ValuesIn(compressedEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& i) {
                             return std::string(nameOf(i.param));
                         });

// A level out of range, in any encoding.
struct BadLevel {
    const char* name;
    Encoding encoding;
    int level;
};

class RefusedLevel : public ::testing::TestWithParam<BadLevel> {};

// Refused by the stream writer, the file writer and a series, nothing
// written, no file made, and said in a sentence.
TEST_P(RefusedLevel, WritesNothingAndSaysWhy) {
    const BadLevel c = GetParam();
    const Smooth s;
    WriteOptions options{c.encoding, 2};
    options.compressionLevel = c.level;
    std::ostringstream out;
    const std::error_code streamed = writeImageData(out, s.data(), options);
    EXPECT_EQ(streamed, WriteError::compressionLevel);
    EXPECT_EQ(streamed, std::errc::invalid_argument);
    EXPECT_TRUE(out.str().empty());
    TempDir dir;
    EXPECT_EQ(writeImageFile(dir.path / "f.vti", s.data(), options), WriteError::compressionLevel);
    TimeSeries series(dir.path / "run.pvd", options);
    EXPECT_EQ(series.write(0.5, s.data()), WriteError::compressionLevel);
    EXPECT_TRUE(fs::is_empty(dir.path));
    const Refusal r = refusalOf(s.data(), options);
    EXPECT_EQ(r.code, WriteError::compressionLevel);
    EXPECT_EQ(r.message, "compression level " + std::to_string(c.level) +
                             ": neither 0 (the encoding's default) nor from 1 (fastest) to 9 "
                             "(smallest)");
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedLevel,
                         ::testing::Values(BadLevel{"zlib_minus1", Encoding::zlib, -1},
                                           BadLevel{"lz4_10", Encoding::lz4, 10},
                                           BadLevel{"lzma_12", Encoding::lzma, 12},
                                           BadLevel{"lzma_intmin", Encoding::lzma, INT_MIN},
                                           BadLevel{"raw_10", Encoding::raw, 10},
                                           BadLevel{"ascii_intmax", Encoding::ascii, INT_MAX}),
                         [](const ::testing::TestParamInfo<BadLevel>& i) {
                             return std::string(i.param.name);
                         });

// The uncompressed encodings take any level in range and ignore it.
TEST(UncompressedEncodings, IgnoreTheLevel) {
    const Smooth s;
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw})
        EXPECT_TRUE(written(s.data(), e, 9) == written(s.data(), e, 0)) << nameOf(e);
}
