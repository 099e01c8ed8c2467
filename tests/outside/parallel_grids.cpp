// Rectilinear and structured blocks of one grid over MPI, as pieces.
//
// usage: parallel_grids pieces FOLDER ENCODING
//        parallel_grids said FOLDER   (on 3 ranks)
//
// pieces: the whole grid of 9 x 7 x 5 nodes from node (2, -1, 3), split
// among the ranks that hold nodes (every rank but rank 1 of 3): along z
// between two of them, in 2 x 2 along x and y among four, else along z. The
// node of index (i, j, k) in the whole grid, counted from its first node,
// has x = i * i / 8 + i / 2 (Float64), y = j / 4 + j * j / 16 (Float32), z =
// 3 * k (Float64), and as a structured grid the point (x + j / 8, y + k /
// 16, z + i / 4) (Float64); point array phi (Float64) = 100 * k + 10 * j +
// i, point array id (Int32, 3 components) = (i, j, k), cell array m
// (Float32) = the cell's index in the whole grid, x fastest; field data
// CYCLE (Int32) = 7. Every rank's arrays, and its structured grid's points,
// are windows of allocations with a halo of their own (one node, or cell,
// more on each side); FOLDER/grid.pvtr and FOLDER/grid.pvts are written from
// them, FOLDER/packed.pvtr and FOLDER/packed.pvts from packed copies, and
// each rank's windowed piece must hold the bytes of its packed one.
// Prints "codes: <each rank's error values>" on rank 0.
//
// said: each case a collective write of z-slabs (4 x 3 x 7 nodes, 3 ranks,
// rank r nodes 2r .. 2r + 2 along z) that fails, through the overload that
// gives the sentence and the plain one: every rank's code and sentence
// must be the case's, and the folder is left empty. Prints one line a case
// on rank 0.
//
// Exits 0 when every check held on every rank, else 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <domain/mpi_output.h>

using namespace domain;
namespace fs = std::filesystem;

namespace {

int rank = 0;
int size = 1;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// This rank's piece of extension `ext` in a run folder of <folder>/<stem>:
// "" where none.
std::string pieceOf(const fs::path& folder, const std::string& stem, const std::string& ext) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const fs::path piece = e.path() / ("piece_" + std::to_string(rank) + ext);
        if (e.is_directory() && name.compare(0, stem.size() + 1, stem + ".") == 0 &&
            fs::exists(piece))
            return bytesOf(piece);
    }
    return "";
}

// Every rank's text, gathered on rank 0.
std::vector<std::string> gathered(const std::string& mine) {
    int length = int(mine.size());
    std::vector<int> lengths(static_cast<std::size_t>(size)), at(static_cast<std::size_t>(size));
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (int r = 0; r < size; ++r) {
        at[std::size_t(r)] = total;
        total += lengths[std::size_t(r)];
    }
    std::string all(std::size_t(total), '\0');
    MPI_Gatherv(mine.data(), length, MPI_CHAR, &all[0], lengths.data(), at.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    std::vector<std::string> each;
    for (int r = 0; r < size; ++r)
        each.push_back(
            all.substr(std::size_t(at[std::size_t(r)]), std::size_t(lengths[std::size_t(r)])));
    return each;
}

// Whether every rank holds: on rank 0, one line per rank that does not.
bool everyRank(const std::string& failed) {
    const std::vector<std::string> all = gathered(failed);
    int held = 1;
    if (rank == 0)
        for (int r = 0; r < size; ++r)
            if (!all[std::size_t(r)].empty()) {
                held = 0;
                std::cout << "rank " << r << ": " << all[std::size_t(r)] << std::endl;
            }
    MPI_Bcast(&held, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return held == 1;
}

// One axis's share of n nodes cut into `parts` blocks of cells, the faces
// between them shared: the first node and the count of part p.
void share(int n, int parts, int p, int& first, int& count) {
    const int cells = n - 1;
    first = p * cells / parts;
    count = (p + 1) * cells / parts - first + 1;
}

double xAt(int i) { return i * i / 8.0 + i / 2.0; }
float yAt(int j) { return float(j / 4.0 + j * j / 16.0); }
double zAt(int k) { return 3.0 * k; }

// One rank's block of the whole grid, its arrays packed and with halos.
struct Block {
    Vec3i first{0, 0, 0};  // from the whole grid's first node
    Vec3i nodes{0, 0, 0};
    std::vector<double> x, z;
    std::vector<float> y;
    std::vector<double> points, phi;
    std::vector<std::int32_t> id;
    std::vector<float> m;
    // The same values inside one more node (cell) on each side.
    std::vector<double> pointsHalo, phiHalo;
    std::vector<std::int32_t> idHalo;
    std::vector<float> mHalo;
    std::vector<std::int32_t> cycle{7};
};

const Vec3i wholeNodes(9, 7, 5);
const Vec3i wholeFirst(2, -1, 3);

Block blockOf(const Vec3i& first, const Vec3i& nodes) {
    Block b;
    b.first = first;
    b.nodes = nodes;
    Vec3i cells;
    for (int d = 0; d < 3; ++d) cells[d] = nodes[d] > 1 ? nodes[d] - 1 : nodes[d];
    for (int i = 0; i < nodes[0]; ++i) b.x.push_back(xAt(first[0] + i));
    for (int j = 0; j < nodes[1]; ++j) b.y.push_back(yAt(first[1] + j));
    for (int k = 0; k < nodes[2]; ++k) b.z.push_back(zAt(first[2] + k));
    const std::size_t halo = std::size_t(nodes[0] + 2) * std::size_t(nodes[1] + 2) *
                             std::size_t(nodes[2] + 2);
    b.pointsHalo.assign(3 * halo, -1.0);
    b.phiHalo.assign(halo, -1.0);
    b.idHalo.assign(3 * halo, -1);
    b.mHalo.assign(std::size_t(cells[0] + 2) * std::size_t(cells[1] + 2) *
                       std::size_t(cells[2] + 2),
                   -1.0f);
    for (int k = 0; k < nodes[2]; ++k)
        for (int j = 0; j < nodes[1]; ++j)
            for (int i = 0; i < nodes[0]; ++i) {
                const int gi = first[0] + i, gj = first[1] + j, gk = first[2] + k;
                const double point[3] = {xAt(gi) + gj / 8.0, double(yAt(gj)) + gk / 16.0,
                                         zAt(gk) + gi / 4.0};
                const std::int32_t ids[3] = {gi, gj, gk};
                const std::size_t at = std::size_t((i + 1) + (nodes[0] + 2) *
                                                                  ((j + 1) + (nodes[1] + 2) * (k + 1)));
                b.phi.push_back(100.0 * gk + 10.0 * gj + gi);
                b.phiHalo[at] = b.phi.back();
                for (int c = 0; c < 3; ++c) {
                    b.points.push_back(point[c]);
                    b.pointsHalo[3 * at + std::size_t(c)] = point[c];
                    b.id.push_back(ids[c]);
                    b.idHalo[3 * at + std::size_t(c)] = ids[c];
                }
            }
    for (int k = 0; k < cells[2]; ++k)
        for (int j = 0; j < cells[1]; ++j)
            for (int i = 0; i < cells[0]; ++i) {
                const int gi = first[0] + i, gj = first[1] + j, gk = first[2] + k;
                b.m.push_back(float(gi + (wholeNodes[0] - 1) * (gj + (wholeNodes[1] - 1) * gk)));
                b.mHalo[std::size_t((i + 1) + (cells[0] + 2) * ((j + 1) + (cells[1] + 2) * (k + 1)))] =
                    b.m.back();
            }
    return b;
}

Vec3i offsetOf(const Block& b) {
    return Vec3i(wholeFirst[0] + b.first[0], wholeFirst[1] + b.first[1],
                 wholeFirst[2] + b.first[2]);
}

// The block's arrays: windows of the allocations with halos, or packed.
struct Arrays {
    std::vector<DataArray> point, cell, field;
};
Arrays arraysOf(const Block& b, bool windowed) {
    Vec3i cells;
    for (int d = 0; d < 3; ++d) cells[d] = b.nodes[d] > 1 ? b.nodes[d] - 1 : b.nodes[d];
    const ArrayWindow nodes{Vec3i(b.nodes[0] + 2, b.nodes[1] + 2, b.nodes[2] + 2), Vec3i(1, 1, 1),
                            b.nodes};
    const ArrayWindow inner{Vec3i(cells[0] + 2, cells[1] + 2, cells[2] + 2), Vec3i(1, 1, 1), cells};
    Arrays a;
    if (windowed) {
        a.point = {DataArray("phi", b.phiHalo, nodes), DataArray("id", b.idHalo, nodes, 3)};
        a.cell = {DataArray("m", b.mHalo, inner)};
    } else {
        a.point = {DataArray("phi", b.phi), DataArray("id", b.id, 3)};
        a.cell = {DataArray("m", b.m)};
    }
    a.field = {DataArray("CYCLE", b.cycle)};
    return a;
}

RectilinearData rectilinearOf(const Block& b, bool windowed) {
    const Arrays a = arraysOf(b, windowed);
    return RectilinearData{
        RectilinearGrid{DataArray("x", b.x), DataArray("y", b.y), DataArray("z", b.z), offsetOf(b)},
        a.point, a.cell, a.field};
}

StructuredData structuredOf(const Block& b, bool windowed) {
    const Arrays a = arraysOf(b, windowed);
    const ArrayWindow nodes{Vec3i(b.nodes[0] + 2, b.nodes[1] + 2, b.nodes[2] + 2), Vec3i(1, 1, 1),
                            b.nodes};
    return StructuredData{
        StructuredGrid{b.nodes,
                       windowed ? DataArray("points", b.pointsHalo, nodes, 3)
                                : DataArray("points", b.points, 3),
                       offsetOf(b)},
        a.point, a.cell, a.field};
}

int writePieces(const fs::path& folder, const std::string& encoding) {
    // The ranks that hold nodes, and this rank's place among them.
    std::vector<int> holders;
    for (int r = 0; r < size; ++r)
        if (!(size == 3 && r == 1)) holders.push_back(r);
    const auto place = std::find(holders.begin(), holders.end(), rank);
    Block b;
    if (place != holders.end()) {
        const int p = int(place - holders.begin());
        const int n = int(holders.size());
        const Vec3i parts = n == 4 ? Vec3i(2, 2, 1) : Vec3i(1, 1, n);
        const int at[3] = {p % parts[0], (p / parts[0]) % parts[1], p / (parts[0] * parts[1])};
        Vec3i first, nodes;
        for (int d = 0; d < 3; ++d) share(wholeNodes[d], parts[d], at[d], first[d], nodes[d]);
        b = blockOf(first, nodes);
    } else {
        b = blockOf(Vec3i(0, 0, 0), Vec3i(0, 0, 0));
    }
    WriteOptions options;
    const Encoding encodings[4] = {Encoding::ascii, Encoding::base64, Encoding::raw,
                                   Encoding::zlib};
    const char* const names[4] = {"ascii", "base64", "raw", "zlib"};
    for (int e = 0; e < 4; ++e)
        if (encoding == names[e]) options.encoding = encodings[e];
    options.threads = 2;
    std::string why;
    const std::error_code codes[4] = {
        writeParallelFile(MPI_COMM_WORLD, folder / "grid.pvtr", rectilinearOf(b, true), options, &why),
        writeParallelFile(MPI_COMM_WORLD, folder / "grid.pvts", structuredOf(b, true), options, &why),
        writeParallelFile(MPI_COMM_WORLD, folder / "packed.pvtr", rectilinearOf(b, false), options),
        writeParallelFile(MPI_COMM_WORLD, folder / "packed.pvts", structuredOf(b, false), options)};
    std::string failed;
    for (const std::error_code& e : codes)
        if (e) failed += " " + e.message() + (why.empty() ? "" : " (" + why + ")");
    if (failed.empty())
        for (const char* ext : {".vtr", ".vts"}) {
            const std::string windowed = pieceOf(folder, "grid", ext);
            const std::string packed = pieceOf(folder, "packed", ext);
            const bool holds = place != holders.end();
            if (holds && (windowed.empty() || windowed != packed))
                failed += std::string(" its windowed ") + ext + " piece is not its packed one";
            if (!holds && !(windowed.empty() && packed.empty()))
                failed += std::string(" a rank without nodes has a ") + ext + " piece";
        }
    std::string codesText;
    for (const std::error_code& e : codes) codesText += " " + std::to_string(e.value());
    const std::vector<std::string> all = gathered(codesText);
    if (rank == 0) {
        std::cout << "codes:";
        for (const std::string& c : all) std::cout << c;
        std::cout << std::endl;
    }
    const bool ok = everyRank(failed);
    MPI_Finalize();
    return ok ? 0 : 1;
}

// One z-slab of the said cases: rank r nodes 2r .. 2r + 2 along z of 4 x 3 x
// 7 nodes, 36 nodes and 12 cells; x (0, 0.5, 1.5, 3), y (0, 1, 2) and z
// 0.5 per node, Float64; the structured grid's points (x, y + i / 4, z).
struct Slab {
    std::vector<double> x{0, 0.5, 1.5, 3}, y{0, 1, 2}, z;
    std::vector<double> points;
    std::vector<double> phi = std::vector<double>(36, 1.0);
    std::vector<std::int32_t> m = std::vector<std::int32_t>(12, 3);

    explicit Slab(int r) {
        for (int k = 0; k < 3; ++k) z.push_back(0.5 * (2 * r + k));
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 4; ++i)
                    for (const double v : {x[std::size_t(i)], y[std::size_t(j)] + i / 4.0, z[std::size_t(k)]})
                        points.push_back(v);
    }
    RectilinearData rectilinear() const {
        return RectilinearData{RectilinearGrid{DataArray("x", x), DataArray("y", y),
                                               DataArray("z", z), Vec3i(0, 0, 2 * rank)},
                               {DataArray("phi", phi)},
                               {DataArray("m", m)}};
    }
    StructuredData structured() const {
        return StructuredData{
            StructuredGrid{Vec3i(4, 3, 3), DataArray("points", points, 3), Vec3i(0, 0, 2 * rank)},
            {DataArray("phi", phi)},
            {DataArray("m", m)}};
    }
};

// A case's write into a folder; with `why` null the plain overload.
using Write = std::function<std::error_code(const fs::path& dir, std::string* why)>;

struct Case {
    const char* name;
    Write write;
    std::error_code code;
    std::string sentence;  // `@` stands for the case's folder
};

template <typename Data>
std::error_code pieces(const fs::path& index, const Data& d, std::string* why,
                       const WriteOptions& options = {}) {
    return why ? writeParallelFile(MPI_COMM_WORLD, index, d, options, why)
               : writeParallelFile(MPI_COMM_WORLD, index, d, options);
}

// The slab's rectilinear block changed by `change` on rank `on` (-1: every
// rank), written as g.pvtr.
Write rectilinear(int on, std::function<void(RectilinearData&, Slab&)> change) {
    return [on, change](const fs::path& dir, std::string* why) {
        Slab s(rank);
        RectilinearData d = s.rectilinear();
        if (on < 0 || rank == on) change(d, s);
        return pieces(dir / "g.pvtr", d, why);
    };
}

// The slab's structured block changed likewise, written as g.pvts.
Write structured(int on, std::function<void(StructuredData&, Slab&)> change) {
    return [on, change](const fs::path& dir, std::string* why) {
        Slab s(rank);
        StructuredData d = s.structured();
        if (on < 0 || rank == on) change(d, s);
        return pieces(dir / "g.pvts", d, why);
    };
}

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"TupleCount",
                 rectilinear(2, [](RectilinearData& d, Slab& s) {
                     d.pointData[0] = DataArray("phi", s.phi.data(), 35);
                 }),
                 WriteError::tupleCount,
                 "rank 2: point array `phi`: 35 tuples, its block 4 × 3 × 3 has 36 nodes"});
    c.push_back({"CoordinatesNotIncreasing",
                 rectilinear(1, [](RectilinearData& d, Slab& s) {
                     s.x[2] = 0.5;
                     d.grid.x = DataArray("x", s.x);
                 }),
                 WriteError::coordinates,
                 "rank 1: x coordinates: value 2 (from 0), 0.5, is not greater than the one "
                 "before, 0.5"});
    c.push_back({"PointNotFinite",
                 structured(2, [](StructuredData&, Slab& s) { s.points[3 * 5 + 1] = NAN; }),
                 WriteError::points,
                 "rank 2: points: point 5 (from 0) has nan for y, not finite"});
    c.push_back({"Threads",
                 [](const fs::path& dir, std::string* why) {
                     return pieces(dir / "g.pvts", Slab(rank).structured(), why,
                                   WriteOptions{Encoding::raw, -1});
                 },
                 WriteError::threads, "rank 0: thread count -1: negative"});
    c.push_back({"Overlap",
                 rectilinear(2, [](RectilinearData& d, Slab&) { d.grid.offset[2] -= 1; }),
                 WriteError::blocksDoNotTile,
                 "blocks of ranks 1 and 2 overlap in nodes (0..3, 0..2, 3..4)"});
    c.push_back({"Gap", structured(2, [](StructuredData& d, Slab&) { d.grid.offset[2] += 1; }),
                 WriteError::blocksDoNotTile,
                 "the blocks leave a gap in the box (0..3, 0..2, 0..7): no block holds the cell "
                 "of nodes (0..1, 0..1, 4..5)"});
    c.push_back({"NoNodes",
                 rectilinear(-1,
                             [](RectilinearData& d, Slab& s) {
                                 d = RectilinearData{
                                     RectilinearGrid{DataArray("x", s.x.data(), 0),
                                                     DataArray("y", s.y.data(), 0),
                                                     DataArray("z", s.z.data(), 0)},
                                     {},
                                     {}};
                             }),
                 WriteError::blocksDoNotTile, "no rank's block has nodes"});
    c.push_back({"ArrayNames",
                 rectilinear(1, [](RectilinearData& d, Slab& s) {
                     d.pointData[0] = DataArray("Phi", s.phi);
                 }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on the point arrays: (`phi`) and (`Phi`)"});
    c.push_back({"CellArrayType",
                 structured(2, [](StructuredData& d, Slab& s) {
                     d.cellData[0] = DataArray("m", reinterpret_cast<const float*>(s.m.data()), 12);
                 }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on cell array `m`'s type: Int32 and Float32"});
    c.push_back({"CoordinatesType",
                 rectilinear(2, [](RectilinearData& d, Slab&) {
                     static const std::vector<float> y{0, 1, 2};
                     d.grid.y = DataArray("y", y);
                 }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on the y coordinates' type: Float64 and Float32"});
    c.push_back({"PointsType",
                 structured(1, [](StructuredData& d, Slab& s) {
                     static std::vector<float> points;
                     points.assign(s.points.begin(), s.points.end());
                     d.grid.points = DataArray("points", points, 3);
                 }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on the points' type: Float64 and Float32"});
    c.push_back({"XAtANodeEveryBlockHolds",
                 rectilinear(2, [](RectilinearData& d, Slab& s) {
                     s.x[3] = 2.75;
                     d.grid.x = DataArray("x", s.x);
                 }),
                 WriteError::blocksDisagree, "ranks 0 and 2 disagree on x at node 3: 3 and 2.75"});
    c.push_back({"ZOnTheFaceBetweenTwo",
                 rectilinear(1, [](RectilinearData& d, Slab& s) {
                     s.z[0] = 0.875;
                     d.grid.z = DataArray("z", s.z);
                 }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on z at node 2: 1 and 0.875"});
    c.push_back({"PointOnTheFaceBetweenTwo",
                 structured(2, [](StructuredData&, Slab& s) {
                     // Node (2, 1, 0) of rank 2's block, (2, 1, 4) of the grid.
                     s.points[3 * (2 + 4 * 1) + 0] = 1.25;
                 }),
                 WriteError::blocksDisagree,
                 "ranks 1 and 2 disagree on the point at node (2, 1, 4): (1.5, 1.5, 2) and "
                 "(1.25, 1.5, 2)"});
    c.push_back({"WindowNotItsBlocks",
                 structured(1, [](StructuredData& d, Slab& s) {
                     const ArrayWindow w{Vec3i(4, 3, 3), Vec3i(0, 0, 0), Vec3i(4, 3, 2)};
                     d.pointData[0] = DataArray("phi", s.phi, w);
                 }),
                 WriteError::window,
                 "rank 1: point array `phi`: a window of 4 × 3 × 2, its block 4 × 3 × 3 has "
                 "4 × 3 × 3 nodes"});
    c.push_back({"NotAnIndex",
                 [](const fs::path& dir, std::string* why) {
                     return pieces(dir / "g.vtr", Slab(rank).rectilinear(), why);
                 },
                 WriteError::fileName, "the index `@/g.vtr` must end in .pvtr"});
    c.push_back({"AnotherKindsIndex",
                 [](const fs::path& dir, std::string* why) {
                     return pieces(dir / "g.pvtr", Slab(rank).structured(), why);
                 },
                 WriteError::fileName, "the index `@/g.pvtr` must end in .pvts"});
    c.push_back({"MissingFolder",
                 [](const fs::path& dir, std::string* why) {
                     return pieces(dir / "out" / "g.pvts", Slab(rank).structured(), why);
                 },
                 std::make_error_code(std::errc::no_such_file_or_directory),
                 "the folder `@/out` of `@/out/g.pvts` does not exist"});
    return c;
}

std::string inFolder(std::string s, const fs::path& dir) {
    const std::string d = dir.u8string();
    for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + d.size()))
        s.replace(at, 1, d);
    return s;
}

int sayEveryCase(const fs::path& folder) {
    bool ok = size == 3;
    if (!ok && rank == 0) std::cerr << "usage: parallel_grids said FOLDER, on 3 ranks" << std::endl;
    int n = 0;
    for (const Case& c : ok ? cases() : std::vector<Case>()) {
        const fs::path plain = folder / ("plain_" + std::to_string(n));
        const fs::path told = folder / ("told_" + std::to_string(n++));
        if (rank == 0) fs::create_directory(plain), fs::create_directory(told);
        MPI_Barrier(MPI_COMM_WORLD);
        const std::error_code without = c.write(plain, nullptr);
        std::string why = "left from before";
        const std::error_code with = c.write(told, &why);
        // Only rank 0 asks: the others call the plain overload, and wait for
        // no one.
        std::string alone = "left from before";
        const std::error_code lone = c.write(told, rank == 0 ? &alone : nullptr);
        const auto code = [](std::error_code e) {
            return std::to_string(e.value()) + " " + e.category().name();
        };
        std::string failed;
        if (why != inFolder(c.sentence, told)) failed += "\n  said: " + why;
        if (with != c.code) failed += "\n  code " + code(with);
        if (without != c.code) failed += "\n  the plain overload's code " + code(without);
        if (lone != c.code || (rank == 0 && alone != why))
            failed += "\n  asked on rank 0 alone: " + code(lone) + ", " + alone;
        MPI_Barrier(MPI_COMM_WORLD);
        if (rank == 0 && (!fs::is_empty(told) || !fs::is_empty(plain)))
            failed += "\n  the write left files in its folder";
        if (rank == 0) std::cout << c.name << ":" << std::endl;
        const bool held = everyRank(failed);
        if (rank == 0)
            std::cout << (held ? "  ok" : "  expected " + code(c.code) + ", " +
                                              inFolder(c.sentence, told))
                      << std::endl;
        ok = ok && held;
    }
    MPI_Finalize();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc == 4 && std::string(argv[1]) == "pieces") return writePieces(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "said") return sayEveryCase(fs::absolute(argv[2]));
    if (rank == 0) std::cerr << "usage: parallel_grids pieces FOLDER ENCODING | said FOLDER\n";
    MPI_Finalize();
    return 2;
}
