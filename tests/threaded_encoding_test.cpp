// The writers on several threads: every encoding's file byte for byte the
// one-thread file, whatever the thread count, the shape, the types or the
// stream; a stream that fails or throws stops them as it stops one thread.
#include <domain/image_data.h>
#include <domain/encoding.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ios>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "format/world_writer.h"
#include "format/image_data_detail.h"
#include "stream_writer.h"
#include "testutil.h"

using namespace domain;
using namespace domain::detail;

namespace fs = std::filesystem;

namespace {

// A world whose values have everything the text and the blocks meet: plain
// values, runs of equal ones (one across an ascii chunk's end), zeros of
// both signs, subnormals, infinities and NaN.
struct Varied {
    Varied(int nx, int ny, int nz) {
        CoutCapture cap;
        w = std::make_unique<World>(nx, ny, nz);
        w->setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const double special[] = {0.0, -0.0, 5e-324, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
        const int n = nx * ny * nz;
        for (int i = 0; i < n; ++i) {
            const bool run = (i / 13) % 5 == 0 || (i >= 65530 && i < 65550);
            w->phi[i] = run ? 0.5 : u(gen);
            w->rho[i] = i % 97 < 6 ? special[i % 97] : u(gen);
            w->ef[i] = run ? Vec3d(1, 2, 3) : Vec3d(u(gen), u(gen), u(gen));
        }
    }
    ~Varied() {
        CoutCapture cap;
        w.reset();
    }
    Varied(const Varied&) = delete;
    Varied& operator=(const Varied&) = delete;

    std::unique_ptr<World> w;
};

std::string written(const World& w, Encoding e, int threads) {
    std::ostringstream out;
    EXPECT_FALSE(writeWorldImage(out, w, e, Placement{Vec3i(0, 0, 0), w.origin()}, zlibBlockBytes,
                                 threads));
    return out.str();
}

// The one-thread file: for ascii, the program's own six-digit writer.
std::string oneThread(const World& w, Encoding e) {
    std::ostringstream out;
    if (e == Encoding::ascii)
        writeSixDigitImageData(out, w);
    else
        writeWorldImage(out, w, e, Placement{Vec3i(0, 0, 0), w.origin()}, zlibBlockBytes);
    return out.str();
}

struct Shape {
    const char* name;
    int nx, ny, nz;
};

// Several ascii chunks each, several layers to a chunk; a layer longer
// than a chunk; one node; no nodes along one axis, whose ascii file still
// has a line for each layer.
const Shape shapes[] = {{"70x50x40", 70, 50, 40},
                        {"300x300x2", 300, 300, 2},
                        {"1x1x1", 1, 1, 1},
                        {"0x3x4", 0, 3, 4}};

struct Case {
    Shape shape;
    Encoding encoding;
    int threads;
};

class ThreadedWorld : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedWorld, IsTheOneThreadFileByteForByte) {
    const Case c = GetParam();
    if (!compressorBuilt(c.encoding)) GTEST_SKIP() << "no " << nameOf(c.encoding) << " in this build";
    Varied v(c.shape.nx, c.shape.ny, c.shape.nz);
    const std::string one = oneThread(*v.w, c.encoding);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(written(*v.w, c.encoding, c.threads) == one);
}

// More than one thread, each against the one-thread file.
std::vector<Case> cases() {
    std::vector<Case> v;
    for (const Shape& s : shapes)
        for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib,
                           Encoding::lz4, Encoding::lzma})
            for (int t : {2, 3, 8, 0}) v.push_back({s, e, t});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadedWorld, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             const int t = i.param.threads;
                             return std::string(nameOf(i.param.encoding)) + "_" +
                                    (t == 0 ? std::string("hardware") : std::to_string(t)) +
                                    "threads_" + i.param.shape.name;
                         });

class ThreadedWorldText : public ::testing::TestWithParam<Case> {};

// The six-digit file on one thread or more is the one the plain writer of
// reference/ makes through a stream's <<, one number at a time.
TEST_P(ThreadedWorldText, IsThePlainStreamWritersFile) {
    const Case c = GetParam();
    Varied v(c.shape.nx, c.shape.ny, c.shape.nz);
    std::ostringstream plain;
    testing_domain::writeThroughStream(plain, *v.w);
    EXPECT_TRUE(written(*v.w, Encoding::ascii, c.threads) == plain.str());
}

std::vector<Case> textCases() {
    std::vector<Case> v;
    for (const Shape& s : shapes)
        for (int t : {1, 2, 8}) v.push_back({s, Encoding::ascii, t});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadedWorldText, ::testing::ValuesIn(textCases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::to_string(i.param.threads) + "threads_" +
                                    i.param.shape.name;
                         });

// A grid's point and cell arrays of every type, with runs, both zeros, the
// extremes and (for the floating types) subnormals, infinities and NaN.
struct GeneralData {
    explicit GeneralData(const Vec3i& counts) {
        const std::uint64_t points = pointTuples(counts);
        const std::uint64_t cells = cellTuples(counts);
        std::mt19937_64 gen(11);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const double special[] = {0.0, -0.0, 5e-324, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), 1e300};
        for (std::uint64_t i = 0; i < 3 * points; ++i)
            f64.push_back(i % 89 < 6 ? special[i % 89] : (i / 7) % 4 == 0 ? 0.25 : u(gen));
        for (std::uint64_t i = 0; i < points; ++i) {
            i64.push_back(i % 3 == 0 ? INT64_MIN : std::int64_t(gen()));
            u8.push_back(static_cast<std::uint8_t>(gen()));
        }
        for (std::uint64_t i = 0; i < cells; ++i) {
            f32.push_back(i % 50 == 0 ? 1e-45f : static_cast<float>(u(gen)));
            i32.push_back(static_cast<std::int32_t>(gen()));
        }
        data.grid = ImageGrid{counts, Vec3d(0.5, -1, 2), Vec3d(0.1, 0.2, 0.3), Vec3i(3, 0, -2)};
        data.pointData.emplace_back("velocity", f64.data(), points, 3);
        data.pointData.emplace_back("id", i64.data(), points);
        data.pointData.emplace_back("flag", u8.data(), points);
        data.cellData.emplace_back("density", f32.data(), cells);
        data.cellData.emplace_back("owner & rank", i32.data(), cells, 1);
    }
    GeneralData(const GeneralData&) = delete;
    GeneralData& operator=(const GeneralData&) = delete;

    std::vector<double> f64;
    std::vector<std::int64_t> i64;
    std::vector<std::uint8_t> u8;
    std::vector<float> f32;
    std::vector<std::int32_t> i32;
    ImageData data;
};

std::string writtenGeneral(const ImageData& data, Encoding e, int threads) {
    std::ostringstream out;
    EXPECT_FALSE(writeImageData(out, data, WriteOptions{e, threads}));
    return out.str();
}

// Several chunks of every array; a long first axis; one node; no nodes
// along one axis.
const Shape generalShapes[] = {{"60x40x30", 60, 40, 30},
                               {"5000x3x2", 5000, 3, 2},
                               {"1x1x1", 1, 1, 1},
                               {"0x3x4", 0, 3, 4}};

class ThreadedGeneral : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedGeneral, IsTheOneThreadFileByteForByte) {
    const Case c = GetParam();
    if (!compressorBuilt(c.encoding)) GTEST_SKIP() << "no " << nameOf(c.encoding) << " in this build";
    const GeneralData g(Vec3i(c.shape.nx, c.shape.ny, c.shape.nz));
    const std::string one = writtenGeneral(g.data, c.encoding, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(writtenGeneral(g.data, c.encoding, c.threads) == one);
}

// The general shapes in every encoding on these thread counts.
std::vector<Case> generalCases(std::initializer_list<int> threads) {
    std::vector<Case> v;
    for (const Shape& s : generalShapes)
        for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib,
                           Encoding::lz4, Encoding::lzma})
            for (int t : threads) v.push_back({s, e, t});
    return v;
}

// More than one thread, each against the one-thread file.
INSTANTIATE_TEST_SUITE_P(Table, ThreadedGeneral, ::testing::ValuesIn(generalCases({2, 3, 8, 0})),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             const int t = i.param.threads;
                             return std::string(nameOf(i.param.encoding)) + "_" +
                                    (t == 0 ? std::string("hardware") : std::to_string(t)) +
                                    "threads_" + i.param.shape.name;
                         });

// The same values twice: interleaved, tuple after tuple, and as separate
// components, one array per component; point arrays of 3 doubles and of 3
// int16 (6 bytes a tuple, so that blocks and chunks end inside a value),
// cell arrays of 2 uint8 and 4 uint64, a field array of 2 floats.
struct SeparateData {
    explicit SeparateData(const Vec3i& counts) {
        const std::size_t points = std::size_t(pointTuples(counts));
        const std::size_t cells = std::size_t(cellTuples(counts));
        std::mt19937_64 gen(5);
        const auto fill = [&](auto& interleaved, auto& parts, std::size_t tuples, int components) {
            using T = typename std::decay_t<decltype(interleaved)>::value_type;
            parts.assign(std::size_t(components), std::vector<T>(tuples));
            interleaved.resize(tuples * std::size_t(components));
            for (std::size_t t = 0; t < tuples; ++t)
                for (int c = 0; c < components; ++c) {
                    const std::uint64_t bits = gen();
                    T v;
                    if constexpr (std::is_floating_point_v<T>)
                        v = T(double(std::int64_t(bits)) / 1e15) + T(t % 7 == 0 ? 0.25 : 0);
                    else
                        v = static_cast<T>(t % 5 == 0 ? t : bits);
                    interleaved[t * std::size_t(components) + std::size_t(c)] = v;
                    parts[std::size_t(c)][t] = v;
                }
        };
        fill(f64, f64Parts, points, 3);
        fill(i16, i16Parts, points, 3);
        fill(u8, u8Parts, cells, 2);
        fill(u64, u64Parts, cells, 4);
        fill(f32, f32Parts, 5, 2);
        const ImageGrid grid{counts, Vec3d(0.5, -1, 2), Vec3d(0.1, 0.2, 0.3)};
        interleavedData = ImageData{
            grid,
            {DataArray("E", f64.data(), points, 3), DataArray("n", i16.data(), points, 3)},
            {DataArray("m", u8.data(), cells, 2), DataArray("id", u64.data(), cells, 4)},
            {DataArray("f", f32.data(), 5, 2)}};
        separateData = ImageData{
            grid,
            {DataArray("E", pointers(f64Parts), points),
             DataArray("n", pointers(i16Parts), points)},
            {DataArray("m", pointers(u8Parts), cells), DataArray("id", pointers(u64Parts), cells)},
            {DataArray("f", pointers(f32Parts), 5)}};
    }
    SeparateData(const SeparateData&) = delete;
    SeparateData& operator=(const SeparateData&) = delete;

    template <typename T>
    static std::vector<const T*> pointers(const std::vector<std::vector<T>>& parts) {
        std::vector<const T*> p;
        for (const auto& v : parts) p.push_back(v.data());
        return p;
    }

    std::vector<double> f64;
    std::vector<std::vector<double>> f64Parts;
    std::vector<std::int16_t> i16;
    std::vector<std::vector<std::int16_t>> i16Parts;
    std::vector<std::uint8_t> u8;
    std::vector<std::vector<std::uint8_t>> u8Parts;
    std::vector<std::uint64_t> u64;
    std::vector<std::vector<std::uint64_t>> u64Parts;
    std::vector<float> f32;
    std::vector<std::vector<float>> f32Parts;
    ImageData interleavedData;
    ImageData separateData;
};

class ThreadedSeparate : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedSeparate, IsTheInterleavedFileByteForByte) {
    const Case c = GetParam();
    if (!compressorBuilt(c.encoding)) GTEST_SKIP() << "no " << nameOf(c.encoding) << " in this build";
    const SeparateData d(Vec3i(c.shape.nx, c.shape.ny, c.shape.nz));
    const std::string interleaved = writtenGeneral(d.interleavedData, c.encoding, 1);
    ASSERT_FALSE(interleaved.empty());
    EXPECT_TRUE(writtenGeneral(d.separateData, c.encoding, c.threads) == interleaved);
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadedSeparate,
                         ::testing::ValuesIn(generalCases({1, 2, 3, 8, 0})),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             const int t = i.param.threads;
                             return std::string(nameOf(i.param.encoding)) + "_" +
                                    (t == 0 ? std::string("hardware") : std::to_string(t)) +
                                    "threads_" + i.param.shape.name;
                         });

// The file and series writers pass the count on: each file is the one
// written on one thread.
TEST(ThreadedFiles, FileAndSeriesStepAreTheOneThreadFile) {
    const GeneralData g(Vec3i(60, 40, 30));
    TempDir dir;
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::zlib, Encoding::lz4,
                       Encoding::lzma}) {
        if (!compressorBuilt(e)) continue;
        const std::string one = writtenGeneral(g.data, e, 1);
        const fs::path file = dir.path / "one.vti";
        EXPECT_FALSE(writeImageFile(file, g.data, WriteOptions{e, 4})) << nameOf(e);
        EXPECT_TRUE(readFile(file) == one) << nameOf(e);
        // A step's file: the data with its time, TimeValue, on one thread.
        const double time = 0.5;
        ImageData timed = g.data;
        timed.fieldData.emplace_back("TimeValue", &time, 1);
        const std::string oneStep = writtenGeneral(timed, e, 1);
        const fs::path pvd = dir.path / (std::string(nameOf(e)) + ".pvd");
        TimeSeries series(pvd, WriteOptions{e, 3});
        EXPECT_FALSE(series.write(time, g.data)) << nameOf(e);
        EXPECT_TRUE(readFile(dir.path / (std::string(nameOf(e)) + "_000000.vti")) == oneStep)
            << nameOf(e);
    }
}

// A negative count is the caller's mistake: refused, nothing written and
// no file made.
TEST(ThreadedFiles, NegativeThreadCountIsRefused) {
    const GeneralData g(Vec3i(4, 3, 2));
    std::ostringstream out;
    const std::error_code streamed = writeImageData(out, g.data, WriteOptions{Encoding::ascii, -1});
    EXPECT_EQ(streamed, std::errc::invalid_argument);
    EXPECT_EQ(streamed, WriteError::threads);
    EXPECT_TRUE(out.str().empty());
    TempDir dir;
    const std::error_code filed =
        writeImageFile(dir.path / "f.vti", g.data, WriteOptions{Encoding::raw, -2});
    EXPECT_EQ(filed, std::errc::invalid_argument);
    EXPECT_EQ(filed, WriteError::threads);
    EXPECT_FALSE(fs::exists(dir.path / "f.vti"));
    EXPECT_EQ(refusalOf(g.data, WriteOptions{Encoding::raw, -2}).message,
              "thread count -2: negative");
}

// What one thread writes to a stream that cannot seek.
std::string oneThreadUnseekable(const World& w, Encoding e) {
    PipeBuf pipe;
    std::ostream out(&pipe);
    EXPECT_FALSE(writeWorldImage(out, w, e, Placement{Vec3i(0, 0, 0), w.origin()}, zlibBlockBytes));
    return pipe.text;
}

class ThreadedStreams : public ::testing::TestWithParam<int> {};

// Compressed twice where the stream cannot seek, on the threads as on one:
// the file of one thread on a stream that seeks back to its offsets, each
// offset without the room it was padded to.
TEST_P(ThreadedStreams, ZlibOnAStreamThatCannotSeekIsTheSameFile) {
    if (!zlibAvailable()) GTEST_SKIP() << "no zlib in this build";
    Varied v(70, 50, 40);
    PipeBuf pipe;
    std::ostream out(&pipe);
    EXPECT_FALSE(writeWorldImage(out, *v.w, Encoding::zlib, Placement{Vec3i(0, 0, 0), v.w->origin()},
                                 zlibBlockBytes, GetParam()));
    const std::string seekable = oneThread(*v.w, Encoding::zlib);
    ASSERT_NE(unpaddedOffsets(seekable), seekable);
    EXPECT_TRUE(pipe.text == unpaddedOffsets(seekable));
}

// A stream that fails part way (and cannot seek): the failure in its state
// and what it took the start of the file, for each encoding.
TEST_P(ThreadedStreams, StreamThatFailsKeepsTheFailureAndAStartOfTheFile) {
    Varied v(70, 50, 40);
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib}) {
        if (e == Encoding::zlib && !zlibAvailable()) continue;
        const std::string whole = oneThreadUnseekable(*v.w, e);
        FailingAfter buf(whole.size() / 3);
        std::ostream out(&buf);
        EXPECT_EQ(writeWorldImage(out, *v.w, e, Placement{Vec3i(0, 0, 0), v.w->origin()},
                                  zlibBlockBytes, GetParam()),
                  std::errc::io_error)
            << nameOf(e);
        EXPECT_TRUE(out.bad() || out.fail()) << nameOf(e);
        EXPECT_TRUE(whole.compare(0, buf.text.size(), buf.text) == 0) << nameOf(e);
    }
}

// A stream with exceptions on: its exception reaches the caller, for each
// encoding that runs on the threads.
TEST_P(ThreadedStreams, StreamThatThrowsReachesTheCaller) {
    Varied v(70, 50, 40);
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::zlib}) {
        if (e == Encoding::zlib && !zlibAvailable()) continue;
        FailingAfter buf(oneThread(*v.w, e).size() / 3);
        std::ostream out(&buf);
        out.exceptions(std::ios::badbit | std::ios::failbit);
        EXPECT_THROW(writeWorldImage(out, *v.w, e, Placement{Vec3i(0, 0, 0), v.w->origin()},
                                     zlibBlockBytes, GetParam()),
                     std::ios_base::failure)
            << nameOf(e);
    }
}

// The general writer on a stream that cannot seek, fails part way (and
// cannot seek) or throws.
TEST_P(ThreadedStreams, GeneralWriterOnStreamsThatCannotSeekFailOrThrow) {
    const GeneralData g(Vec3i(60, 40, 30));
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib}) {
        if (e == Encoding::zlib && !zlibAvailable()) continue;
        // The one-thread file on a stream that seeks, its zlib offsets as a
        // stream that cannot seek has them.
        const std::string one = unpaddedOffsets(writtenGeneral(g.data, e, 1));
        PipeBuf pipe;
        std::ostream unseekable(&pipe);
        EXPECT_FALSE(writeImageData(unseekable, g.data, WriteOptions{e, GetParam()})) << nameOf(e);
        EXPECT_TRUE(pipe.text == one) << nameOf(e);

        FailingAfter failing(one.size() / 3);
        std::ostream out(&failing);
        EXPECT_EQ(writeImageData(out, g.data, WriteOptions{e, GetParam()}), std::errc::io_error)
            << nameOf(e);
        EXPECT_TRUE(one.compare(0, failing.text.size(), failing.text) == 0) << nameOf(e);

        FailingAfter throwing(one.size() / 3);
        std::ostream thrown(&throwing);
        thrown.exceptions(std::ios::badbit | std::ios::failbit);
        EXPECT_THROW(writeImageData(thrown, g.data, WriteOptions{e, GetParam()}),
                     std::ios_base::failure)
            << nameOf(e);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadedStreams, ::testing::Values(1, 2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::to_string(i.param) + "threads";
                         });

}  // namespace
