// Times the text forms, the results writer and the encodings against
// baselines that write the same bytes: the fair floor (the bytes, already
// made, written to a new file made exclusively beside the old one and renamed
// over it, as writeResults does), the in-place floor (the same bytes written
// over the file through an ofstream in 64 KiB blocks), every number through a
// stream's << (the plain way) and every number through std::to_chars into a
// large buffer written in large blocks. Two worlds: the driver's set-up
// (zeros and node volumes) and one whose phi, rho and ef hold values spread
// over [-1, 1].
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <domain/decomposition.h>
#include <domain/encoding.h>
#include <domain/image_data.h>
#include "programs/results_file.h"
#include "format/world_writer.h"
#include "stream_writer.h"
#include <domain/world.h>

using namespace domain;
using namespace domain::detail;

namespace fs = std::filesystem;

namespace {

// A stream buffer that counts what it is given and keeps none of it.
class CountingBuf : public std::streambuf {
public:
    std::uint64_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++count;
        return c;
    }
};

// Keeps the fields' construction and destruction lines off the report.
class Quiet {
public:
    Quiet() : old(std::cout.rdbuf(&sink)) {}
    ~Quiet() { std::cout.rdbuf(old); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    CountingBuf sink;
    std::streambuf* old;
};

// A world of n*n*n nodes set up as the driver does; with varied, phi, rho
// and ef hold values spread over [-1, 1] (the same ones in every run).
std::unique_ptr<World> makeWorld(int n, bool varied = false) {
    Quiet quiet;
    auto w = std::make_unique<World>(n, n, n);
    w->setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    if (varied) {
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < n * n * n; ++i) {
            w->phi[i] = u(gen);
            w->rho[i] = u(gen);
            w->ef[i] = Vec3d(u(gen), u(gen), u(gen));
        }
    }
    return w;
}

// The benchmark's arguments by name, as worlds() sets them.
struct WorldArgs {
    explicit WorldArgs(const benchmark::State& state)
        : varied(state.range(0) != 0), n(static_cast<int>(state.range(1))) {}

    bool varied; // phi, rho and ef hold values over [-1, 1]
    int n;       // nodes per axis
};

std::unique_ptr<World> makeWorld(const benchmark::State& state) {
    const WorldArgs args(state);
    return makeWorld(args.n, args.varied);
}

void destroyQuietly(std::unique_ptr<World>& w) {
    Quiet quiet;
    w.reset();
}

// This process's id, which names its folder apart from other runs'.
long processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(getpid());
#endif
}

// A folder with results/ in it, the working directory while it lives.
class ResultsFolder {
public:
    ResultsFolder() : old(fs::current_path()) {
        dir = fs::temp_directory_path() / ("domain-bench-" + std::to_string(processId()));
        fs::create_directories(dir / "results");
        fs::current_path(dir);
    }
    ~ResultsFolder() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    ResultsFolder(const ResultsFolder&) = delete;
    ResultsFolder& operator=(const ResultsFolder&) = delete;

    std::uint64_t size() const { return fs::file_size(file()); }
    fs::path file() const { return dir / "results" / "fields.vti"; }

private:
    fs::path old;
    fs::path dir;
};

const char* const arrayStart[] = {
    "<DataArray Name=\"NodeVol\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Float64\">\n",
    "<DataArray Name=\"phi\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Float64\">\n",
    "<DataArray Name=\"rho\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Float64\">\n",
    "<DataArray Name=\"ef\" NumberOfComponents=\"3\" format=\"ascii\" type=\"Float64\">\n",
};

// std::to_chars into a 1 MiB buffer that goes out in whole blocks.
class BlockWriter {
public:
    explicit BlockWriter(std::ostream& out) : out(out), buf(1 << 20) {}
    ~BlockWriter() { flush(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void text(const std::string& s) {
        if (used + s.size() > buf.size()) flush();
        s.copy(buf.data() + used, s.size());
        used += s.size();
    }
    void number(double x) {
        if (used + 32 > buf.size()) flush();
        char* p = buf.data() + used;
        p = std::to_chars(p, p + 32, x, std::chars_format::general, 6).ptr;
        *p++ = ' ';
        used = static_cast<std::size_t>(p - buf.data());
    }
    void lineEnd() {
        if (used + 1 > buf.size()) flush();
        buf[used++] = '\n';
    }

private:
    void flush() {
        out.write(buf.data(), static_cast<std::streamsize>(used));
        used = 0;
    }

    std::ostream& out;
    std::vector<char> buf;
    std::size_t used = 0;
};

void writeWithToChars(std::ostream& os, const World& w) {
    BlockWriter out(os);
    std::ostringstream head;
    head << "<VTKFile type=\"ImageData\">\n<ImageData Origin=\"" << w.origin() << "\" Spacing=\""
         << w.spacing() << "\" WholeExtent=\"0 " << w.nx - 1 << " 0 " << w.ny - 1 << " 0 "
         << w.nz - 1 << "\">\n<PointData>\n";
    out.text(head.str());
    const Field<double>* scalars[] = {&w.nodeVol, &w.phi, &w.rho};
    const int layer = w.nx * w.ny;
    for (int a = 0; a < 3; ++a) {
        out.text(arrayStart[a]);
        for (int k = 0, n = 0; k < w.nz; ++k) {
            for (int c = 0; c < layer; ++c, ++n) out.number((*scalars[a])[n]);
            out.lineEnd();
        }
        out.text("</DataArray>\n");
    }
    out.text(arrayStart[3]);
    for (int k = 0, n = 0; k < w.nz; ++k) {
        for (int c = 0; c < layer; ++c, ++n) {
            out.number(w.ef[n][0]);
            out.number(w.ef[n][1]);
            out.number(w.ef[n][2]);
        }
        out.lineEnd();
    }
    out.text("</DataArray>\n");
    out.text("</PointData>\n</ImageData>\n</VTKFile>\n");
}

// The text form of a field of the world: `driver` in the driver's world,
// `varied` in the varied one.
template <typename T>
void fieldText(benchmark::State& state, Field<T> World::*driver, Field<T> World::*varied) {
    auto w = makeWorld(state);
    const auto member = WorldArgs(state).varied ? varied : driver;
    CountingBuf sink;
    std::ostream out(&sink);
    for (auto _ : state) out << (*w).*member;
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.count));
    destroyQuietly(w);
}

// The node volumes, the driver's only non-zero field, and phi's varied values.
void BM_ScalarFieldText(benchmark::State& state) {
    fieldText(state, &World::nodeVol, &World::phi);
}
void BM_VectorFieldText(benchmark::State& state) { fieldText(state, &World::ef, &World::ef); }

void BM_WriteResults(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        writeResults(*w);
        bytes += folder.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    destroyQuietly(w);
}

// The in-place floor: the file's bytes, formatted beforehand, written over
// the file through an ofstream in 64 KiB blocks.
void writeFormatted(const std::string& bytes) {
    std::ofstream out("results/fields.vti");
    constexpr std::size_t block = 1 << 16;
    for (std::size_t i = 0; i < bytes.size(); i += block)
        out.write(bytes.data() + i, static_cast<std::streamsize>(std::min(block, bytes.size() - i)));
    out.close();
}

// A name beside the results file that no earlier call of this run used.
std::string newName() {
    static unsigned made = 0;
    return "results/fields.vti." + std::to_string(processId()) + "-" + std::to_string(made++) +
           ".bench";
}

// Makes the file `name` exclusively (it must not exist), writes the n bytes
// at p to it in 64 KiB blocks and closes it; false on any failure.
bool writeNewFile(const std::string& name, const char* p, std::size_t n) {
    constexpr std::size_t block = 1 << 16;
#ifdef _WIN32
    const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; i += block) {
        const DWORD now = static_cast<DWORD>(std::min(block, n - i));
        DWORD done = 0;
        ok = WriteFile(h, p + i, now, &done, nullptr) != 0 && done == now;
    }
    return CloseHandle(h) != 0 && ok;
#else
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t i = 0; i < n && ok;) {
        const ssize_t done = ::write(fd, p + i, std::min(block, n - i));
        ok = done > 0;
        if (ok) i += static_cast<std::size_t>(done);
    }
    return close(fd) == 0 && ok;
#endif
}

// Puts the file `name` in the place of the results file.
bool replaceResults(const std::string& name) {
#ifdef _WIN32
    return MoveFileExA(name.c_str(), "results\\fields.vti", MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(name.c_str(), "results/fields.vti") == 0;
#endif
}

// The fair floor: the file's bytes, made beforehand, written to a new file
// made exclusively beside the results file and renamed over it, the work
// that writeResults does besides making the bytes.
void writeFormattedNew(const std::string& bytes) {
    const std::string name = newName();
    if (!writeNewFile(name, bytes.data(), bytes.size()) || !replaceResults(name)) {
        std::remove(name.c_str());
        throw std::runtime_error("the fair floor could not write " + name);
    }
}

// Writes the encoding's file as the fair floor does, the writer making its
// bytes as it goes: a new file made exclusively, written through a binary
// ofstream and renamed over the results file.
void writeEncodedNew(const World& w, Encoding encoding, int threads, int level = 0) {
    const std::string name = newName();
    if (!writeNewFile(name, nullptr, 0)) throw std::runtime_error("could not make " + name);
    std::ofstream out(name, std::ios::binary);
    const std::error_code e = writeWorldImage(out, w, encoding,
                                              Placement{Vec3i(0, 0, 0), w.origin()},
                                              zlibBlockBytes, threads, level);
    out.close();
    if (e || out.fail() || !replaceResults(name)) {
        std::remove(name.c_str());
        throw std::runtime_error("could not write " + name);
    }
}

// The file's bytes must be those that writeResults writes.
void checkFile(benchmark::State& state, const ResultsFolder& folder, const std::string& bytes) {
    std::ifstream in(folder.file(), std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    if (written.str() != bytes) state.SkipWithError("not the bytes that writeResults writes");
}

void BM_IoFloor(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    const std::string bytes = imageData(*w);
    writeFormattedNew(bytes);
    for (auto _ : state) writeFormattedNew(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    checkFile(state, folder, bytes);
    destroyQuietly(w);
}

void BM_IoFloorInPlace(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    const std::string bytes = imageData(*w);
    writeFormatted(bytes);
    for (auto _ : state) writeFormatted(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    checkFile(state, folder, bytes);
    destroyQuietly(w);
}

using Clock = std::chrono::steady_clock;

// One of the actions timed side by side: its counter's name and the work.
struct Timed {
    const char* name;
    std::function<void()> run;
    Clock::duration total{};
};

// Runs the actions in turn within every iteration, over the same file, the
// order rotated each time, so that all meet the same state of the machine:
// reports each one's mean in ms under its name and, for each after the
// first, the first's time over its own as ratio_<name> (the first is the
// writer, the others its floors).
void sideBySide(benchmark::State& state, std::vector<Timed>& actions) {
    std::size_t first = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < actions.size(); ++turn) {
            Timed& a = actions[(first + turn) % actions.size()];
            const auto start = Clock::now();
            a.run();
            a.total += Clock::now() - start;
        }
        first = (first + 1) % actions.size();
    }
    const double n = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const auto& a = actions[i];
        state.counters[std::string(a.name) + "_ms"] =
            std::chrono::duration<double, std::milli>(a.total).count() / n;
        if (i > 0)
            state.counters[std::string("ratio_") + a.name] =
                std::chrono::duration<double>(actions[0].total) /
                std::chrono::duration<double>(a.total);
    }
}

// writeResults side by side with the fair floor and the in-place floor:
// ratio_floor is the writer's time over the fair floor's.
void BM_SideBySide(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    const std::string bytes = imageData(*w);
    writeFormattedNew(bytes);
    std::vector<Timed> actions{{"write", [&] { writeResults(*w); }},
                               {"floor", [&] { writeFormattedNew(bytes); }},
                               {"inplace", [&] { writeFormatted(bytes); }}};
    sideBySide(state, actions);
    writeResults(*w);
    checkFile(state, folder, bytes);
    destroyQuietly(w);
}

// Each encoding's file, written on a number of threads to a new file that is
// then renamed over the results file, side by side with the fair floor of
// its bytes, their in-place floor and, for zlib, the fair floor of the raw
// encoding's bytes (rawfloor); reports the means, the writer's time over
// each floor's and the file's size, also as a share of the ascii file's.
// Arguments: varied, n, the encoding (0 ascii, 1 base64, 2 raw, 3 zlib) and
// the threads.
void BM_EncodingSideBySide(benchmark::State& state) {
    auto w = makeWorld(state);
    const auto encoding = static_cast<Encoding>(state.range(2));
    const int threads = static_cast<int>(state.range(3));
    ResultsFolder folder;
    std::ostringstream encoded, raw;
    const Placement where{Vec3i(0, 0, 0), w->origin()};
    const std::error_code refused = writeWorldImage(encoded, *w, encoding, where, zlibBlockBytes);
    writeWorldImage(raw, *w, Encoding::raw, where, zlibBlockBytes);
    if (refused) {
        state.SkipWithError("this build cannot write the encoding");
        destroyQuietly(w);
        return;
    }
    const std::string bytes = encoded.str();
    const std::string rawBytes = raw.str();
    const double asciiBytes = static_cast<double>(imageData(*w).size());
    writeFormattedNew(bytes);
    std::vector<Timed> actions{{"write", [&] { writeEncodedNew(*w, encoding, threads); }},
                               {"floor", [&] { writeFormattedNew(bytes); }},
                               {"inplace", [&] { writeFormatted(bytes); }}};
    if (encoding == Encoding::zlib)
        actions.push_back({"rawfloor", [&] { writeFormattedNew(rawBytes); }});
    sideBySide(state, actions);
    state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
    state.counters["of_ascii"] = static_cast<double>(bytes.size()) / asciiBytes;
    writeEncodedNew(*w, encoding, threads);
    checkFile(state, folder, bytes);
    destroyQuietly(w);
}

template <void (*write)(std::ostream&, const World&)>
void writeFile(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::ofstream out("results/fields.vti");
        write(out, *w);
        out.close();
        bytes += folder.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // A baseline is only a baseline if it writes what writeResults writes.
    checkFile(state, folder, imageData(*w));
    destroyQuietly(w);
}

void BM_StreamOnly(benchmark::State& state) { writeFile<writeThroughStream>(state); }
void BM_ToCharsBlocks(benchmark::State& state) { writeFile<writeWithToChars>(state); }

// A stream buffer that keeps only its position and can seek, so that the
// zlib writer takes it for a file and compresses each array once: the
// compression's own time.
class DiscardingFileBuf : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        moveTo(pos + n);
        return n;
    }
    int_type overflow(int_type c) override {
        moveTo(pos + 1);
        return traits_type::not_eof(c);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const std::streamoff from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::end ? end : pos;
        pos = from + off;
        return pos_type(pos);
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode) override {
        pos = p;
        return p;
    }

private:
    void moveTo(std::streamoff p) {
        pos = p;
        if (pos > end) end = pos;
    }

    std::streamoff pos = 0;
    std::streamoff end = 0;
};

// The world of the last call, kept for the next call on the same arguments:
// a 192^3 or 256^3 world takes a while to fill.
const World& sharedWorld(int n, bool varied) {
    struct Kept {
        std::unique_ptr<World> world;
        int n = -1;
        bool varied = false;
        ~Kept() { destroyQuietly(world); }
    };
    static Kept kept;
    if (!kept.world || kept.n != n || kept.varied != varied) {
        destroyQuietly(kept.world);
        kept.world = makeWorld(n, varied);
        kept.n = n;
        kept.varied = varied;
    }
    return *kept.world;
}

// The median and the extremes of some measurements.
struct Spread {
    double median;
    double least;
    double most;
};

Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return Spread{median, v.front(), v.back()};
}

// Rounds of the writer and its floors that BM_EncodingPairs times.
constexpr int pairRounds = 5;

// Each encoding's file written on a number of threads, as
// BM_EncodingSideBySide writes it, and the fair floor of its bytes, in
// pairRounds rounds whose order alternates (the floor first in every second
// round), each round's ratio of its own: reports the medians of the times
// (write_ms, floor_ms) with their least and most, the median and the worst
// of the rounds' ratios (ratio_floor, worst_floor). The compressed
// encodings' rows also time the fair floor of the raw encoding's bytes
// (rawfloor_ms, ratio_rawfloor) and, on more than one thread, the
// compression alone on one thread into a stream that keeps nothing
// (compress_ms), and give the writer's time over compress_ms / threads +
// rawfloor_ms (ratio_limit), what the threads could reach at best.
// Arguments: varied, n, the encoding (0 ascii, 1 base64, 2 raw, 3 zlib,
// 4 lz4, 5 lzma), the threads and the compression level (0 the default).
void BM_EncodingPairs(benchmark::State& state) {
    const WorldArgs args(state);
    const World& w = sharedWorld(args.n, args.varied);
    const auto encoding = static_cast<Encoding>(state.range(2));
    const int threads = static_cast<int>(state.range(3));
    const int level = static_cast<int>(state.range(4));
    ResultsFolder folder;
    if (!compressorBuilt(encoding)) {
        state.SkipWithError("this build cannot write the encoding");
        return;
    }
    // The bytes of the file that one thread writes (a zlib file's offsets
    // are filled in where the stream can seek, so a file, not a string).
    const auto fileOf = [&](Encoding e) {
        writeEncodedNew(w, e, 1, level);
        std::ifstream in(folder.file(), std::ios::binary);
        std::string bytes(static_cast<std::size_t>(folder.size()), '\0');
        in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        return bytes;
    };
    const std::string encoded = fileOf(encoding);
    const bool zlib = compressed(encoding);
    const std::string raw = zlib ? fileOf(Encoding::raw) : std::string();
    writeFormattedNew(encoded);
    std::vector<Timed> actions{{"write", [&] { writeEncodedNew(w, encoding, threads, level); }},
                               {"floor", [&] { writeFormattedNew(encoded); }}};
    if (zlib) actions.push_back({"rawfloor", [&] { writeFormattedNew(raw); }});
    if (zlib && threads > 1) {
        actions.push_back({"compress", [&] {
                               DiscardingFileBuf nowhere;
                               std::ostream out(&nowhere);
                               writeWorldImage(out, w, encoding,
                                               Placement{Vec3i(0, 0, 0), w.origin()},
                                               zlibBlockBytes, 1, level);
                           }});
    }
    // Each round's time of each action, in ms.
    std::vector<std::vector<double>> ms(actions.size());
    for (auto _ : state) {
        for (int round = 0; round < pairRounds; ++round) {
            for (std::size_t turn = 0; turn < actions.size(); ++turn) {
                const std::size_t i = (std::size_t(round) + turn) % actions.size();
                const auto start = Clock::now();
                actions[i].run();
                ms[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    const auto report = [&](const std::string& name, const std::vector<double>& v) {
        const Spread s = spreadOf(v);
        state.counters[name + "_ms"] = s.median;
        state.counters[name + "_least"] = s.least;
        state.counters[name + "_most"] = s.most;
    };
    const auto ratios = [&](const std::string& name, const std::vector<double>& over) {
        std::vector<double> r;
        for (std::size_t k = 0; k < over.size(); ++k) r.push_back(ms[0][k] / over[k]);
        const Spread s = spreadOf(r);
        state.counters["ratio_" + name] = s.median;
        state.counters["worst_" + name] = s.most;
    };
    for (std::size_t i = 0; i < actions.size(); ++i) report(actions[i].name, ms[i]);
    for (std::size_t i = 1; i < actions.size() && i < 3; ++i) ratios(actions[i].name, ms[i]);
    if (actions.size() == 4) {
        std::vector<double> limit;
        for (std::size_t k = 0; k < ms[0].size(); ++k) limit.push_back(ms[3][k] / threads + ms[2][k]);
        state.counters["limit_ms"] = spreadOf(limit).median;
        ratios("limit", limit);
    }
    state.counters["MiB"] = static_cast<double>(encoded.size()) / (1 << 20);
    writeEncodedNew(w, encoding, threads, level);
    checkFile(state, folder, encoded);
}

// The steps of a TimeSeries of a 16^3 world (raw, the default), each
// written into a folder that holds the series alone, timed one by one:
// the mean step time of the first 100 steps (first_ms) and of the last
// 100 (last_ms), and last_ms over first_ms (ratio_growth). Argument: the
// steps.
void BM_SeriesSteps(benchmark::State& state) {
    const std::int64_t steps = state.range(0);
    const World& w = sharedWorld(16, true);
    const ImageData data = imageDataOf(w);
    ResultsFolder folder;
    fs::create_directories("series");
    std::vector<double> ms;
    for (auto _ : state) {
        TimeSeries series(fs::path("series") / "steps.pvd");
        for (std::int64_t s = 0; s < steps; ++s) {
            const auto start = Clock::now();
            const std::error_code e = series.write(double(s), data);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (e) {
                state.SkipWithError(("step " + std::to_string(s) + ": " + e.message()).c_str());
                return;
            }
        }
    }
    const std::size_t window = ms.size() < 200 ? ms.size() / 2 : 100;
    const auto mean = [&](std::size_t from) {
        double sum = 0;
        for (std::size_t i = from; i < from + window; ++i) sum += ms[i];
        return sum / double(window);
    };
    const double first = mean(0);
    const double last = mean(ms.size() - window);
    state.counters["first_ms"] = first;
    state.counters["last_ms"] = last;
    state.counters["ratio_growth"] = last / first;
}

// A TimeSeries opened on a .pvd that another run left, of 10,000 and of
// 40,000 steps, each side by side with reading the same file's bytes alone
// (its floor), in 5 rounds: open_<n>_ms and floor_<n>_ms are the medians,
// ratio_floor_<n> the median of the rounds' open over floor, and
// ratio_growth the 40,000-step .pvd's time a step over the 10,000-step
// one's, 1 where reading is linear in the steps (4 where quadratic).
void BM_OpenSeries(benchmark::State& state) {
    const std::int64_t sizes[2] = {10000, 40000};
    ResultsFolder folder;
    for (const std::int64_t steps : sizes) {
        std::string text = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n";
        for (std::int64_t s = 0; s < steps; ++s)
            text += "<DataSet timestep=\"" + std::to_string(s) + "\" part=\"0\" file=\"run" +
                    std::to_string(steps) + "_" + std::to_string(1000000 + s).substr(1) + ".vti\"/>\n";
        text += "</Collection>\n</VTKFile>\n";
        std::ofstream("run" + std::to_string(steps) + ".pvd", std::ios::binary) << text;
    }
    std::vector<double> open[2], floor[2], ratio[2], growth;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            double perStep[2] = {};
            for (int i = 0; i < 2; ++i) {
                const std::string pvd = "run" + std::to_string(sizes[i]) + ".pvd";
                const auto start = Clock::now();
                {
                    TimeSeries series(pvd);
                    if (series.steps().size() != std::size_t(sizes[i])) {
                        state.SkipWithError((pvd + ": not every step read").c_str());
                        return;
                    }
                }
                const auto opened = Clock::now();
                std::ifstream in(pvd, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
                benchmark::DoNotOptimize(bytes.data());
                const auto read = Clock::now();
                open[i].push_back(std::chrono::duration<double, std::milli>(opened - start).count());
                floor[i].push_back(std::chrono::duration<double, std::milli>(read - opened).count());
                ratio[i].push_back(open[i].back() / floor[i].back());
                perStep[i] = open[i].back() / double(sizes[i]);
            }
            growth.push_back(perStep[1] / perStep[0]);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(sizes[i]);
        state.counters["open_" + n + "_ms"] = spreadOf(open[i]).median;
        state.counters["floor_" + n + "_ms"] = spreadOf(floor[i]).median;
        state.counters["ratio_floor_" + n] = spreadOf(ratio[i]).median;
    }
    state.counters["ratio_growth"] = spreadOf(growth).median;
}

// The process grid of the driver's 4 x 4 x 4 nodes for a rank count, among
// them INT_MAX (a prime) and 1,745,944,200 (1536 divisors).
void BM_Decompose(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(decompose(Vec3i(4, 4, 4), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), size));
}

// Every benchmark runs on both worlds, the driver's (varied:0) and one whose
// phi, rho and ef hold values over [-1, 1] (varied:1), at 16^3, 64^3 and
// 128^3 nodes.
void worlds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"varied", "n"})->ArgsProduct({{0, 1}, {16, 64, 128}});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ScalarFieldText)->Apply(worlds);
BENCHMARK(BM_VectorFieldText)->Apply(worlds);
BENCHMARK(BM_SideBySide)->Apply(worlds)->MinTime(1.0);
// The encodings at 128^3 on one thread, and those that can use threads
// (ascii, base64, zlib) on 2, 4 and 8.
BENCHMARK(BM_EncodingSideBySide)
    ->ArgNames({"varied", "n", "encoding", "threads"})
    ->ArgsProduct({{0, 1}, {128}, {0, 1, 2, 3}, {1}})
    ->ArgsProduct({{0, 1}, {128}, {0, 1, 3}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
// The machine's limits: each encoding at 192^3 (varied values) on 1, 2, 4
// and 8 threads (raw on one; zlib also at levels 1 and 9) and raw at 256^3,
// lzma, the slowest by far, at 96^3 at its default and its fastest level,
// in alternating pairs with their floors; a series' step time over 2,000
// steps.
BENCHMARK(BM_EncodingPairs)
    ->ArgNames({"varied", "n", "encoding", "threads", "level"})
    ->ArgsProduct({{1}, {192}, {2}, {1}, {0}})
    ->ArgsProduct({{1}, {192}, {0, 1, 3, 4}, {1, 2, 4, 8}, {0}})
    ->ArgsProduct({{1}, {192}, {3}, {1, 2, 4, 8}, {1, 9}})
    ->ArgsProduct({{1}, {96}, {5}, {1, 2, 4, 8}, {0, 1}})
    ->ArgsProduct({{1}, {256}, {2}, {1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SeriesSteps)->ArgName("steps")->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenSeries)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteResults)->Apply(worlds);
BENCHMARK(BM_IoFloor)->Apply(worlds);
BENCHMARK(BM_IoFloorInPlace)->Apply(worlds);
BENCHMARK(BM_StreamOnly)->Apply(worlds);
BENCHMARK(BM_ToCharsBlocks)->Apply(worlds);
BENCHMARK(BM_Decompose)->Arg(8)->Arg(1 << 30)->Arg(1745944200)->Arg(2147483647)
    ->Unit(benchmark::kMicrosecond);

// The cost of durable writes: the raw file of a world written with
// writeImageFile durable (each file flushed before its rename and the folder
// after) side by side with the same write without it, and a time series'
// step (its file and the .pvd) likewise; ratio_plain is the durable write's
// time over the plain one's.
namespace {

void BM_DurableSideBySide(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    const ImageData data = imageDataOf(*w);
    WriteOptions durable;
    durable.durable = true;
    const auto write = [&](const WriteOptions& options) {
        if (writeImageFile("results/fields.vti", data, options))
            throw std::runtime_error("could not write results/fields.vti");
    };
    std::vector<Timed> actions{{"durable", [&] { write(durable); }},
                               {"plain", [&] { write(WriteOptions{}); }}};
    sideBySide(state, actions);
    destroyQuietly(w);
}

void BM_DurableSeriesStep(benchmark::State& state) {
    auto w = makeWorld(state);
    ResultsFolder folder;
    const ImageData data = imageDataOf(*w);
    WriteOptions durable;
    durable.durable = true;
    TimeSeries durableSeries("results/durable.pvd", durable);
    TimeSeries plainSeries("results/plain.pvd");
    double time = 0;
    const auto step = [&](TimeSeries& series) {
        if (series.write(time, data)) throw std::runtime_error("could not write a step");
    };
    std::vector<Timed> actions{{"durable", [&] { step(durableSeries); }},
                               {"plain", [&] { step(plainSeries); }}};
    // Each iteration writes one step of each series, at a later time.
    for (Timed& a : actions) {
        auto run = a.run;
        a.run = [&time, run] {
            run();
            time += 0.5;
        };
    }
    sideBySide(state, actions);
    destroyQuietly(w);
}

}  // namespace

BENCHMARK(BM_DurableSideBySide)
    ->ArgNames({"varied", "n"})
    ->ArgsProduct({{1}, {16, 64, 128}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_DurableSeriesStep)
    ->ArgNames({"varied", "n"})
    ->ArgsProduct({{1}, {16}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();
