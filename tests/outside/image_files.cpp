// Writes the general writer's files that outside readers check:
//   - every type (Float64, Float32, Int32, Int64, UInt8) as point data and as
//     cell data in every encoding, each file with arrays "one", "three" and
//     "nine" of that many components, on a grid of 4 x 3 x 2 nodes over
//     origin (0.1, -1/3, 2) with spacing (0.7, 1e-3/3, 1e22); and the Float64
//     point data in each compressed encoding at levels 1 and 9 on 3 threads,
//     level-ENCODING-LEVEL;
//   - names-ENCODING.vti, point arrays whose names XML must escape;
//   - series/run.pvd, five steps at times 0, 0.1, ... 0.4, then, reopened, a
//     restart at 0.25 and a step at 0.35: the array "step" holds each step's
//     value (0 to 4, then 10 and 11) at every node.
// NAME.ARRAY.bin holds each array's bytes as written; manifest.txt has a line
//   NAME TYPE CENTRING ENCODING STATUS
// per table file (STATUS "written", or "refused" for a compressed encoding
// in a build without its compressor); names.txt holds each escaped name's UTF-8 bytes in hexadecimal, one a
// line.
//
// usage: image_files OUTDIR
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <domain/image_data.h>

using namespace domain;

namespace fs = std::filesystem;

namespace {

const char* nameOf(Encoding e) {
    switch (e) {
    case Encoding::ascii: return "ascii";
    case Encoding::base64: return "base64";
    case Encoding::raw: return "raw";
    case Encoding::zlib: return "zlib";
    case Encoding::lz4: return "lz4";
    case Encoding::lzma: return "lzma";
    }
    return "";
}

// Whether this build writes the encoding.
bool built(Encoding e) {
    return (e != Encoding::zlib || zlibAvailable()) && (e != Encoding::lz4 || lz4Available()) &&
           (e != Encoding::lzma || lzmaAvailable());
}

// n values of each type: extremes, values that six digits would round, and
// values over many decades.
std::vector<double> doubles(std::size_t n) {
    std::vector<double> v(n);
    // The cast to double comes before the subtraction because i is unsigned: at i = 0 the exponent
    // must be -20, where an unsigned 0 - 20 would wrap to a huge number. Exponents run from -20 to
    // 20.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(i * 0.37) * std::pow(10.0, double(i % 41) - 20);
    // 0.1 + 0.2 is 0.30000000000000004, which needs all 17 digits to read back as the same double.
    // HUGE_VAL is infinity.
    const double special[] = {0.1 + 0.2,  1.0 / 3,    -0.0,     DBL_MAX,  -DBL_MIN,
                              123456.789, 1e-300 / 7, HUGE_VAL, -HUGE_VAL};
    // The special values replace the first entries, as far as n reaches: with 6 values the list
    // stops at 123456.789, before the infinities.
    for (std::size_t i = 0; i < sizeof special / sizeof special[0] && i < n; ++i) v[i] = special[i];
    return v;
}

std::vector<float> floats(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(std::sin(i * 0.37) * std::pow(10.0, double(i % 21) - 10));
    // 16777215 is 2^24 - 1, which takes eight digits to write in full.
    const float special[] = {0.1f,     1.0f / 3,    -0.0f,     FLT_MAX,
                             -FLT_MIN, 16777215.0f, HUGE_VALF, -HUGE_VALF};
    for (std::size_t i = 0; i < sizeof special / sizeof special[0] && i < n; ++i) v[i] = special[i];
    return v;
}

std::vector<std::int32_t> int32s(std::size_t n) {
    std::vector<std::int32_t> v(n);
    // The product is cut to its low 32 bits, and those above INT32_MAX become negative: i = 3
    // gives 3668339987, stored as -626627309.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::int32_t(std::uint32_t(i * 2654435761u));
    if (n > 1) v[0] = INT32_MIN, v[1] = INT32_MAX;
    return v;
}

std::vector<std::int64_t> int64s(std::size_t n) {
    std::vector<std::int64_t> v(n);
    // The multiplication is done unsigned so that it wraps modulo 2^64; signed overflow would be
    // undefined.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::int64_t(std::uint64_t(i) * 0x9e3779b97f4a7c15u);
    // 2^53 + 1 is the first positive integer a double cannot hold, so a value that passed through
    // a double on its way would come back one less.
    if (n > 2) v[0] = INT64_MIN, v[1] = INT64_MAX, v[2] = (std::int64_t(1) << 53) + 1;
    return v;
}

std::vector<std::uint8_t> uint8s(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // Starts at 255, then wraps to 36, 73 and so on. As 37 is odd, all 256 byte values occur
    // before one repeats.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i * 37 + 255);
    return v;
}

// Each integer type's extremes and values spread over its range.
template <typename T>
std::vector<T> integers(std::size_t n) {
    // One generator serves every width: the cast keeps the low bits of the 64-bit product, and
    // since the multiplier is odd, those of a narrow type run through its whole range. For
    // unsigned types the minimum put first is 0.
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<T>(std::uint64_t(i) * 0x9e3779b97f4a7c15u);
    if (n > 1) v[0] = std::numeric_limits<T>::min(), v[1] = std::numeric_limits<T>::max();
    return v;
}

template <typename T>
void writeBytes(const fs::path& path, const std::vector<T>& v) {
    // Bytes go out as they lie in memory, in the machine's own byte order and with no header.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
}

// True means an error, already reported on standard error, so callers can return at once.
bool failed(const char* what, std::error_code e) {
    if (!e) return false;
    std::cerr << what << ": " << e.message() << "\n";
    return true;
}

// The three arrays of type T, one, three and nine components, for `tuples`
// tuples, and their bytes beside the file.
template <typename T>
struct Arrays {
    // The generators give the same leading values for every length, so "three" would begin exactly
    // like "one". It is therefore overwritten with the start of "nine" backwards: for 6 tuples,
    // three[0] is nine[17] and three[17] is nine[0]. This needs "nine" to be built already, which
    // the initialiser list ensures.
    Arrays(std::vector<T> (*make)(std::size_t), std::size_t tuples)
        : one(make(tuples)), three(make(3 * tuples)), nine(make(9 * tuples)) {
        // The arrays differ from each other.
        for (std::size_t i = 0; i < three.size(); ++i) three[i] = nine[three.size() - 1 - i];
    }
    // The count passed is of tuples, not values: 72 values in "three" at 24 points go in as 24
    // tuples of 3 components.
    std::vector<DataArray> list() const {
        return {DataArray("one", one.data(), one.size(), 1),
                DataArray("three", three.data(), three.size() / 3, 3),
                DataArray("nine", nine.data(), nine.size() / 9, 9)};
    }
    void save(const fs::path& dir, const std::string& name) const {
        writeBytes(dir / (name + ".one.bin"), one);
        writeBytes(dir / (name + ".three.bin"), three);
        writeBytes(dir / (name + ".nine.bin"), nine);
    }
    std::vector<T> one, three, nine;
};

const ImageGrid grid{Vec3i(4, 3, 2), Vec3d(0.1, -1.0 / 3, 2), Vec3d(0.7, 1e-3 / 3, 1e22)};
constexpr std::size_t points = 4 * 3 * 2;
constexpr std::size_t cells = 3 * 2 * 1;
const Encoding encodings[] = {Encoding::ascii, Encoding::base64, Encoding::raw,
                              Encoding::zlib,  Encoding::lz4,    Encoding::lzma};

template <typename T>
bool writeType(const fs::path& dir, std::ofstream& manifest, const char* type,
               std::vector<T> (*make)(std::size_t)) {
    for (const bool cell : {false, true}) {
        const Arrays<T> arrays(make, cell ? cells : points);
        ImageData data{grid, {}, {}};
        (cell ? data.cellData : data.pointData) = arrays.list();
        for (const Encoding e : encodings) {
            const std::string name = std::string(type) + "-" + (cell ? "cell" : "point") + "-" + nameOf(e);
            const std::error_code error = writeImageFile(dir / (name + ".vti"), data, WriteOptions{e});
            const bool refused = error == std::errc::not_supported && !built(e);
            if (!refused && failed(name.c_str(), error)) return false;
            arrays.save(dir, name);
            manifest << name << ' ' << type << ' ' << (cell ? "cell" : "point") << ' ' << nameOf(e)
                     << ' ' << (refused ? "refused" : "written") << '\n';
        }
    }
    return true;
}

// The Float64 point arrays in each compressed encoding at its fastest and
// its smallest level, compressed on 3 threads.
bool writeLevels(const fs::path& dir, std::ofstream& manifest) {
    const Arrays<double> arrays(doubles, points);
    const ImageData data{grid, arrays.list(), {}};
    for (const Encoding e : {Encoding::zlib, Encoding::lz4, Encoding::lzma}) {
        for (const int level : {1, 9}) {
            const std::string name = std::string("level-") + nameOf(e) + "-" + std::to_string(level);
            WriteOptions options{e, 3};
            options.compressionLevel = level;
            const std::error_code error = writeImageFile(dir / (name + ".vti"), data, options);
            const bool refused = error == std::errc::not_supported && !built(e);
            if (!refused && failed(name.c_str(), error)) return false;
            arrays.save(dir, name);
            manifest << name << " Float64 point " << nameOf(e) << ' '
                     << (refused ? "refused" : "written") << '\n';
        }
    }
    return true;
}

// The three components of "E", each its own array, and their tuples
// interleaved beside the file.
template <typename T>
bool writeSeparate(const fs::path& dir, std::ofstream& manifest, const char* type,
                   std::vector<T> (*make)(std::size_t)) {
    const ImageGrid big{Vec3i(40, 30, 20), Vec3d(0.1, -1.0 / 3, 2), Vec3d(0.7, 1e-3 / 3, 1e22)};
    for (const bool cell : {false, true}) {
        const std::size_t tuples = cell ? 39 * 29 * 19 : 40 * 30 * 20;
        const std::vector<T> all = make(3 * tuples);
        std::vector<T> parts[3], interleaved(3 * tuples);
        for (int c = 0; c < 3; ++c)
            parts[c].assign(all.begin() + std::ptrdiff_t(c * tuples),
                            all.begin() + std::ptrdiff_t((c + 1) * tuples));
        for (std::size_t t = 0; t < tuples; ++t)
            for (int c = 0; c < 3; ++c) interleaved[3 * t + std::size_t(c)] = parts[c][t];
        ImageData data{big, {}, {}};
        (cell ? data.cellData : data.pointData)
            .emplace_back("E",
                          std::vector<const T*>{parts[0].data(), parts[1].data(), parts[2].data()},
                          tuples);
        for (const Encoding e : encodings) {
            for (const int threads : {1, 4}) {
                const std::string name = std::string("separate-") + type + "-" +
                                         (cell ? "cell" : "point") + "-" + nameOf(e) + "-t" +
                                         std::to_string(threads);
                const std::error_code error =
                    writeImageFile(dir / (name + ".vti"), data, WriteOptions{e, threads});
                const bool refused = error == std::errc::not_supported && !built(e);
                if (!refused && failed(name.c_str(), error)) return false;
                writeBytes(dir / (name + ".E.bin"), interleaved);
                manifest << name << ' ' << type << ' ' << (cell ? "cell" : "point") << ' '
                         << nameOf(e) << ' ' << (refused ? "refused" : "written") << '\n';
            }
        }
    }
    return true;
}

bool writeTimes(const fs::path& dir) {
    const std::vector<double> u = doubles(points);
    const double history[6] = {1.5, -2, 1e-300, 0.1 + 0.2, 7, -0.0};
    std::ofstream list(dir / "time.txt");
    for (const Encoding e : encodings) {
        if (!built(e)) continue;
        const fs::path folder = dir / (std::string("time-") + nameOf(e));
        fs::create_directory(folder);
        TimeSeries series(folder / "run.pvd", WriteOptions{e});
        const double times[2] = {0.5, 2.75};
        for (std::int32_t cycle = 0; cycle < 2; ++cycle) {
            const ImageData data{
                grid,
                {DataArray("u", u.data(), points)},
                {},
                {DataArray("CYCLE", &cycle, 1), DataArray("history", history, 3, 2)}};
            if (failed("time step", series.write(times[cycle], data))) return false;
            list << (folder / series.steps().back().file).string() << ' ' << times[cycle] << ' '
                 << cycle << '\n';
        }
    }
    return bool(list);
}

bool writeNames(const fs::path& dir) {
    const std::string names[] = {"a<b", "x&y", "say \"hi\"", "it's > that", "tab\there",
                                 "line\nbreak", "caf\xc3\xa9 \xe2\x88\x87\xcf\x86", "&amp;"};
    const std::vector<double> values = doubles(points);
    ImageData data{grid, {}, {}};
    std::ofstream list(dir / "names.txt");
    for (const std::string& n : names) {
        data.pointData.emplace_back(n, values.data(), points);
        for (unsigned char c : n) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            list << hex;
        }
        list << '\n';
    }
    for (const Encoding e : encodings) {
        if (!built(e)) continue;
        const std::string name = std::string("names-") + nameOf(e) + ".vti";
        if (failed(name.c_str(), writeImageFile(dir / name, data, WriteOptions{e}))) return false;
    }
    return bool(list);
}

bool writeSeries(const fs::path& dir) {
    fs::create_directory(dir);
    std::vector<double> u(points);
    // Every step refills the one vector u in place, so a step's value must be set before its data
    // is built and written.
    const auto step = [&](TimeSeries& s, double time, double value) {
        for (double& x : u) x = value;
        return !failed("series step", s.write(time, ImageData{grid, {DataArray("step", u.data(), points)}, {}}));
    };
    {
        // The block ends this object's life before the same .pvd is opened again, so the second
        // series has to take its earlier steps from disk.
        TimeSeries series(dir / "run.pvd", WriteOptions{Encoding::raw});
        for (int k = 0; k < 5; ++k)
            if (!step(series, 0.1 * k, k)) return false;
    }
    // 0.25 lies before the times 0.3 and 0.4 already in the series, which makes this a restart
    // rather than a plain continuation; 0.35 then follows it.
    TimeSeries restarted(dir / "run.pvd", WriteOptions{Encoding::raw});
    return step(restarted, 0.25, 10) && step(restarted, 0.35, 11);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: image_files OUTDIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    std::ofstream manifest(dir / "manifest.txt");
    const bool ok =
        writeType(dir, manifest, "Float64", doubles) &&
        writeType(dir, manifest, "Float32", floats) && writeType(dir, manifest, "Int32", int32s) &&
        writeType(dir, manifest, "Int64", int64s) && writeType(dir, manifest, "UInt8", uint8s) &&
        writeType(dir, manifest, "Int8", integers<std::int8_t>) &&
        writeType(dir, manifest, "Int16", integers<std::int16_t>) &&
        writeType(dir, manifest, "UInt16", integers<std::uint16_t>) &&
        writeType(dir, manifest, "UInt32", integers<std::uint32_t>) &&
        writeType(dir, manifest, "UInt64", integers<std::uint64_t>) && writeLevels(dir, manifest) &&
        writeSeparate(dir, manifest, "Float64", doubles) &&
        writeSeparate(dir, manifest, "Float32", floats) &&
        writeSeparate(dir, manifest, "Int16", integers<std::int16_t>) &&
        writeSeparate(dir, manifest, "UInt64", integers<std::uint64_t>) && writeNames(dir) &&
        writeTimes(dir) && writeSeries(dir / "series");
    manifest.close();
    return ok && manifest ? 0 : 1;
}
