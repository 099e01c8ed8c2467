// The binary encodings' layout: base64 text, the raw file byte for byte, the
// zlib blocks and their header, the placement, and the same file whatever
// the stream can do.
#include <domain/encoding.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "format/base64.h"
#include "format/world_writer.h"
#include "stream_writer.h"
#include "testutil.h"

#if DOMAIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

using namespace domain;
using namespace domain::detail;

namespace {

std::string base64Of(const std::string& bytes, std::size_t piece) {
    std::ostringstream out;
    {
        Base64Writer w(out);
        for (std::size_t i = 0; i < bytes.size(); i += piece)
            w.put(reinterpret_cast<const unsigned char*>(bytes.data()) + i,
                  std::min(piece, bytes.size() - i));
    }
    return out.str();
}

// Six bits at a time, the plain way.
std::string plainBase64(const std::string& bytes) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? std::uint8_t(bytes[i + k]) : 0);
        for (std::size_t k = 0; k < 4; ++k) s += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return s;
}

std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

template <typename T>
std::string bytesOf(const Field<T>& f) { return bytesOf(f.begin(), f.size() * sizeof(T)); }

// A world of the given counts whose fields hold distinct values.
struct Filled {
    Filled(int nx, int ny, int nz) : w(nx, ny, nz) {
        w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
        for (int n = 0; n < nx * ny * nz; ++n) {
            w.phi[n] = n * 0.25 - 3;
            w.rho[n] = -1e-300 * n;
            w.ef[n] = Vec3d(n, n % 7, 1.0 / (n + 1));
        }
    }
    CoutCapture cap;
    World w;
};

std::string encoded(const World& w, Encoding e, std::size_t block = zlibBlockBytes) {
    std::ostringstream out;
    EXPECT_FALSE(writeWorldImage(out, w, e, Placement{Vec3i(0, 0, 0), w.origin()}, block));
    return out.str();
}


}  // namespace

struct Base64Case {
    const char* bytes;
    const char* text;
};

class Base64Known : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Known, IsTheStandardText) {
    EXPECT_EQ(base64Of(GetParam().bytes, 1), GetParam().text);
    EXPECT_EQ(base64Of(GetParam().bytes, 100), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Known,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                           Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                           Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="},
                                           Base64Case{"foobar", "Zm9vYmFy"}),
                         [](const auto& info) { return "Bytes" + std::to_string(std::strlen(info.param.bytes)); });

// Every byte value, in pieces that split groups of three and cross the
// writer's buffer many times.
TEST(Base64, LongInputInAnyPiecesIsThePlainEncoding) {
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 131 + i / 256) & 255);
    const std::string want = plainBase64(bytes);
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(49151),
                              bytes.size()})
        EXPECT_EQ(base64Of(bytes, piece), want) << "pieces of " << piece;
}

// Only an exception thrown since the writer was made stops its end: a
// writer made and ended within a destructor that runs during unwinding
// pads and writes its text.
TEST(Base64, MadeDuringUnwindingWritesAtItsEnd) {
    struct WritesAtItsEnd {
        std::ostream& to;
        ~WritesAtItsEnd() {
            Base64Writer w(to);
            w.put(reinterpret_cast<const unsigned char*>("fo"), 2);
        }
    };
    std::ostringstream out;
    try {
        WritesAtItsEnd w{out};
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(out.str(), "Zm8=");
}

TEST(Encodings, RawIsTheHeaderThenEachArraysCountAndBytes) {
    Filled f(2, 1, 1);
    const World& w = f.w;
    const std::uint16_t one = 1;
    const bool little = *reinterpret_cast<const std::uint8_t*>(&one) == 1;
    std::string want = std::string("<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"") +
        (little ? "LittleEndian" : "BigEndian") + "\" header_type=\"UInt64\">\n"
        "<ImageData Origin=\"-1 -1 0\" Spacing=\"3 3 3\" WholeExtent=\"0 1 0 0 0 0\">\n"
        "<Piece Extent=\"0 1 0 0 0 0\">\n<PointData>\n"
        "<DataArray Name=\"NodeVol\" NumberOfComponents=\"1\" format=\"appended\" type=\"Float64\" offset=\"0\"/>\n"
        "<DataArray Name=\"phi\" NumberOfComponents=\"1\" format=\"appended\" type=\"Float64\" offset=\"24\"/>\n"
        "<DataArray Name=\"rho\" NumberOfComponents=\"1\" format=\"appended\" type=\"Float64\" offset=\"48\"/>\n"
        "<DataArray Name=\"ef\" NumberOfComponents=\"3\" format=\"appended\" type=\"Float64\" offset=\"72\"/>\n"
        "</PointData>\n</Piece>\n</ImageData>\n<AppendedData encoding=\"raw\">\n_";
    for (const std::string& a : {bytesOf(w.nodeVol), bytesOf(w.phi), bytesOf(w.rho), bytesOf(w.ef)}) {
        const std::uint64_t n = a.size();
        want += bytesOf(&n, sizeof n) + a;
    }
    want += "\n</AppendedData>\n</VTKFile>\n";
    EXPECT_EQ(encoded(w, Encoding::raw), want);
}

// Placed in a larger grid, a World's file is its own but for the extents,
// now from the offset, and the origin, now the grid's: the spacing and the
// arrays stay, byte for byte, in every encoding.
class PlacedFile : public ::testing::TestWithParam<Encoding> {};

TEST_P(PlacedFile, DiffersOnlyInExtentsAndOrigin) {
    Filled f(3, 2, 1);
    const Encoding e = GetParam();
    std::ostringstream out;
    ASSERT_FALSE(writeWorldImage(out, f.w, e,
                                 Placement{Vec3i(10, -2, 2147483646), Vec3d(0.5, -0.25, 7)},
                                 zlibBlockBytes));
    std::string want = encoded(f.w, e);
    const auto replaceOnce = [&want](const std::string& from, const std::string& to) {
        const std::size_t at = want.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        EXPECT_EQ(want.find(from, at + 1), std::string::npos) << from;
        want.replace(at, from.size(), to);
    };
    replaceOnce("<ImageData Origin=\"-1 -1 0\" Spacing=\"1.5 3 3\" WholeExtent=\"0 2 0 1 0 0\">",
                "<ImageData Origin=\"0.5 -0.25 7\" Spacing=\"1.5 3 3\" "
                "WholeExtent=\"10 12 -2 -1 2147483646 2147483646\">");
    // The ascii file, the program's layout, has no Piece element.
    if (e != Encoding::ascii)
        replaceOnce("<Piece Extent=\"0 2 0 1 0 0\">",
                    "<Piece Extent=\"10 12 -2 -1 2147483646 2147483646\">");
    EXPECT_EQ(out.str(), want);
}

// Every encoding this build writes: the compressed ones only where it has
// their compressor.
std::vector<Encoding> encodingsBuilt() {
    std::vector<Encoding> all;
    for (const auto& named : encodingNames)
        if (compressorBuilt(named.second)) all.push_back(named.second);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Encodings, PlacedFile, ::testing::ValuesIn(encodingsBuilt()),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                             switch (info.param) {
                             case Encoding::ascii: return std::string("Ascii");
                             case Encoding::base64: return std::string("Base64");
                             case Encoding::raw: return std::string("Raw");
                             case Encoding::zlib: return std::string("Zlib");
                             case Encoding::lz4: return std::string("Lz4");
                             case Encoding::lzma: return std::string("Lzma");
                             }
                             return std::string("Unknown");
                         });

// The binary encodings' header states origin and spacing so that they read
// back as the same doubles; ascii keeps the program's six digits.
TEST(Encodings, BinaryGeometryReadsBackExactly) {
    Filled f(4, 8, 2);
    f.w.setDomain(Vec3d(0.1, -1.0 / 3, 1e-300), Vec3d(1, 2, 3));
    const std::string line = secondLine(encoded(f.w, Encoding::base64));
    const std::size_t origin = line.find("Origin=\"") + 8;
    const std::size_t spacing = line.find("Spacing=\"") + 9;
    ASSERT_EQ(line.substr(0, origin), "<ImageData Origin=\"");
    const char* p = line.c_str() + origin;
    for (int d = 0; d < 6; ++d) {
        if (d == 3) p = line.c_str() + spacing;
        char* end;
        const double x = std::strtod(p, &end);
        const double want = d < 3 ? f.w.origin()[d] : f.w.spacing()[d - 3];
        EXPECT_TRUE(sameBits(x, want)) << std::string(p, static_cast<std::size_t>(end - p)) << " for component " << d;
        p = end;
    }
    EXPECT_EQ(line.substr(line.find("\" WholeExtent")), "\" WholeExtent=\"0 3 0 7 0 1\">");
    EXPECT_EQ(secondLine(encoded(f.w, Encoding::ascii)),
              "<ImageData Origin=\"0.1 -0.333333 1e-300\" Spacing=\"0.3 0.333333 3\" "
              "WholeExtent=\"0 3 0 7 0 1\">");
}

#if DOMAIN_HAVE_LIBDEFLATE

namespace {

std::uint64_t word(const std::string& s, std::size_t at) {
    std::uint64_t u;
    std::memcpy(&u, s.data() + at, sizeof u);
    return u;
}

// The arrays of a zlib file, each decoded from its block header and blocks.
struct ZlibArray {
    std::uint64_t blocks, blockBytes, lastBytes;
    std::string bytes;
};

std::vector<ZlibArray> decodeZlib(const std::string& file) {
    std::vector<std::uint64_t> offsets;
    for (std::size_t at = 0; (at = file.find(" offset=\"", at)) != std::string::npos; ++at)
        offsets.push_back(std::stoull(file.substr(at + 9)));
    const std::size_t data = file.find("<AppendedData encoding=\"raw\">\n_") + 31;
    std::vector<ZlibArray> arrays;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (std::uint64_t offset : offsets) {
        std::size_t at = data + offset;
        ZlibArray a{word(file, at), word(file, at + 8), word(file, at + 16), ""};
        std::size_t block = at + 24 + 8 * a.blocks;
        for (std::uint64_t i = 0; i < a.blocks; ++i) {
            const std::uint64_t size = word(file, at + 24 + 8 * i);
            const std::size_t want = i + 1 == a.blocks && a.lastBytes != 0 ? a.lastBytes : a.blockBytes;
            std::string out(want, '\0');
            std::size_t got = 0;
            EXPECT_EQ(libdeflate_zlib_decompress(d, file.data() + block, size, &out[0], want, &got),
                      LIBDEFLATE_SUCCESS);
            a.bytes += out.substr(0, got);
            block += size;
        }
        arrays.push_back(a);
    }
    libdeflate_free_decompressor(d);
    EXPECT_EQ(file.substr(file.size() - 28), "\n</AppendedData>\n</VTKFile>\n");
    return arrays;
}

}  // namespace

struct BlockCase {
    const char* name;
    std::size_t block;
    std::uint64_t blocks;     // of a scalar array
    std::uint64_t lastBytes;  // of a scalar array
};

class ZlibBlocks : public ::testing::TestWithParam<BlockCase> {};

// A scalar array of 5*4*3 nodes is 480 bytes, ef 1440.
TEST_P(ZlibBlocks, HeaderCountsTheBlocksAndEachDecodesToTheArray) {
    Filled f(5, 4, 3);
    const BlockCase& c = GetParam();
    const std::vector<ZlibArray> arrays = decodeZlib(encoded(f.w, Encoding::zlib, c.block));
    ASSERT_EQ(arrays.size(), 4u);
    const std::string want[] = {bytesOf(f.w.nodeVol), bytesOf(f.w.phi), bytesOf(f.w.rho), bytesOf(f.w.ef)};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t bytes = want[i].size();
        EXPECT_EQ(arrays[i].blockBytes, c.block);
        EXPECT_EQ(arrays[i].blocks, (bytes + c.block - 1) / c.block);
        EXPECT_EQ(arrays[i].lastBytes, bytes % c.block);
        EXPECT_TRUE(arrays[i].bytes == want[i]) << "array " << i;
    }
    EXPECT_EQ(arrays[1].blocks, c.blocks);
    EXPECT_EQ(arrays[1].lastBytes, c.lastBytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZlibBlocks,
                         ::testing::Values(BlockCase{"LargerThanTheArrays", 4096, 1, 480},
                                           BlockCase{"ExactDivisor", 96, 5, 0},
                                           BlockCase{"OneByteShort", 479, 2, 1},
                                           BlockCase{"OneByte", 1, 480, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Zlib, EmptyWorldHasHeadersOfNoBlocks) {
    Filled f(0, 0, 0);
    for (const ZlibArray& a : decodeZlib(encoded(f.w, Encoding::zlib))) {
        EXPECT_EQ(a.blocks, 0u);
        EXPECT_EQ(a.blockBytes, zlibBlockBytes);
        EXPECT_EQ(a.lastBytes, 0u);
    }
}

// A stream that cannot seek gets the same file, its offsets written as they
// are instead of padded to be written back.
TEST(Zlib, StreamThatCannotSeekGetsTheSameFile) {
    Filled f(30, 20, 10);
    f.w.ef[7] = Vec3d(1, 1, 1);
    PipeBuf pipe;
    std::ostream out(&pipe);
    ASSERT_FALSE(
        writeWorldImage(out, f.w, Encoding::zlib, Placement{Vec3i(0, 0, 0), f.w.origin()}, 1000));
    const std::string padded = encoded(f.w, Encoding::zlib, 1000);
    ASSERT_NE(unpaddedOffsets(padded), padded);
    EXPECT_TRUE(pipe.text == unpaddedOffsets(padded));
    EXPECT_EQ(decodeZlib(pipe.text)[3].bytes, bytesOf(f.w.ef));
}

// A file stream in append mode seeks but writes at its end, so the headers
// cannot be written back: the writer and the stream say the file failed.
TEST(Zlib, AppendingStreamFails) {
    Filled f(37, 23, 11);
    TempDir dir;
    std::ofstream out(dir.path / "fields.vti", std::ios::binary | std::ios::app);
    EXPECT_EQ(writeWorldImage(out, f.w, Encoding::zlib, Placement{Vec3i(0, 0, 0), f.w.origin()},
                              zlibBlockBytes),
              std::errc::io_error);
    EXPECT_TRUE(out.fail());
}

// An encoding that is none of the six writes nothing and says so.
TEST(Encodings, UnknownEncodingFailsWritingNothing) {
    Filled f(2, 2, 2);
    std::ostringstream out;
    EXPECT_EQ(writeWorldImage(out, f.w, static_cast<Encoding>(6),
                              Placement{Vec3i(0, 0, 0), f.w.origin()}, zlibBlockBytes),
              WriteError::encoding);
    EXPECT_EQ(out.str(), "");
}

TEST(Zlib, ZeroBlockSizeFailsWritingNothing) {
    Filled f(2, 2, 2);
    std::ostringstream out;
    EXPECT_EQ(writeWorldImage(out, f.w, Encoding::zlib, Placement{Vec3i(0, 0, 0), f.w.origin()}, 0),
              std::errc::invalid_argument);
    EXPECT_EQ(out.str(), "");
}

#endif

namespace {

// A six-digit file the writer cannot write: where it is placed and the
// stream it is written to.
struct SixDigitFailure {
    const char* name;
    Vec3i offset;
    bool streamFailed;          // the stream has failed before the write
    std::size_t room;           // bytes the stream takes before it fails; 0: all
    std::error_code expected;
    bool nothingWritten;
};

void PrintTo(const SixDigitFailure& f, std::ostream* os) { *os << f.name; }

class SixDigitFailures : public ::testing::TestWithParam<SixDigitFailure> {};

}  // namespace

// The six-digit writer says each failure in its code.
TEST_P(SixDigitFailures, ReturnTheirCode) {
    const SixDigitFailure f = GetParam();
    Filled w(3, 2, 2);
    FailingAfter buf(f.room > 0 ? f.room : std::size_t(-1));
    std::ostream out(&buf);
    if (f.streamFailed) out.setstate(std::ios::failbit);
    EXPECT_EQ(writeSixDigitImageData(out, w.w, Placement{f.offset, w.w.origin()}), f.expected);
    if (f.nothingWritten) {
        EXPECT_EQ(buf.text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixDigitFailures,
    ::testing::Values(
        SixDigitFailure{"PastIntAlongX", Vec3i(INT_MAX - 1, 0, 0), false, 0,
                        make_error_code(WriteError::extentPastInt), true},
        SixDigitFailure{"PastIntAlongZ", Vec3i(0, 0, INT_MAX), false, 0,
                        make_error_code(WriteError::extentPastInt), true},
        SixDigitFailure{"FailedStream", Vec3i(), true, 0,
                        std::make_error_code(std::errc::io_error), true},
        SixDigitFailure{"StreamFailingAfter100Bytes", Vec3i(), false, 100,
                        std::make_error_code(std::errc::io_error), false},
        SixDigitFailure{"Written", Vec3i(INT_MAX - 2, 0, 0), false, 0, std::error_code(), false}),
    [](const ::testing::TestParamInfo<SixDigitFailure>& info) {
        return std::string(info.param.name);
    });

// The refusal equals the std::errc value of the library's other refusals.
TEST(SixDigit, PastIntIsAnInvalidArgument) {
    Filled w(3, 2, 2);
    std::ostringstream out;
    EXPECT_EQ(writeSixDigitImageData(out, w.w, Placement{Vec3i(INT_MAX, 0, 0), Vec3d()}),
              std::errc::invalid_argument);
}
