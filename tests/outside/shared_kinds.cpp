// One file from every rank for every kind of grid, on any number of ranks.
//
// usage: shared_kinds write FOLDER ENCODING STEP
//        shared_kinds windows FOLDER
//        shared_kinds refuse FOLDER
//
// write: every rank writes its block of each kind through writeSharedFile
// into FOLDER/rect.vtr, FOLDER/struct.vts, FOLDER/mesh.vtu and
// FOLDER/cloud.vtp; rank 1 of 3 or more holds nothing (no tuples). With
// the k-th rank that holds data (rank r):
//   rectilinear and structured: nodes i = 2k..2k+2 (global), j = 0..1,
//     m = 0..1, the whole grid's first node at (1, -2, 3); x_i = i^2/2 + i,
//     y = (0, 1.5), z = (-1, 0.25); the structured points (x_i, y_j + i/4,
//     z_m + j/8); point arrays p (Float64) = i + 10j + 100m + STEP and
//     v (Float32, 3) = (i, j, m) + 0.5; cell array c (Int32) = the cell's
//     i + 10j + 100m; field data tag (Int32) = (7, r).
//   unstructured: a quad and a triangle over 5 points moved by (3r, 0, 0),
//     for even k Int32 connectivity and ends, for odd k Int64 connectivity
//     and row starts (0, 4, 7); p = 10r + 1..5 + STEP, v (Float32, 3) the
//     points, c = 100r + (10, 20).
//   cloud: 2 + r points (r, i, i/2), p = 10r + i + STEP.
// Prints "wrote" on rank 0 and exits 0 when every write succeeded on every
// rank, else prints each rank's code and sentence and exits 1; exits 77
// where the encoding is not built.
// windows: the image, rectilinear and structured blocks of `write` with
// their point and cell arrays as windows of allocations with a halo of one
// (the halo -999), written in every encoding, each file compared byte for
// byte with the one of the packed arrays; where the serial writer refuses
// a kind's windows, the one-file writer must refuse them alike.
// refuse (3 ranks): a table of writes that every rank must refuse with the
// same code and sentence, leaving FOLDER empty.
// The checks print "FAIL: ..." on rank 0 and exit 1.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <domain/mpi_output.h>

using namespace domain;
namespace fs = std::filesystem;

namespace {

int rank = 0;
int size = 1;

// The ranks that hold data, and this rank's place among them (-1: none).
std::vector<int> holders() {
    std::vector<int> h;
    for (int r = 0; r < size; ++r)
        if (!(size >= 3 && r == 1)) h.push_back(r);
    return h;
}
int placeOf(int r) {
    const std::vector<int> h = holders();
    const auto at = std::find(h.begin(), h.end(), r);
    return at == h.end() ? -1 : int(at - h.begin());
}

const Vec3i first(1, -2, 3);

// The values one rank gives, kept alive while it writes.
struct Values {
    std::vector<double> x, y, z, points, p, cloudPoints, cloudP, meshPoints, meshP;
    std::vector<float> v, meshV;
    std::vector<std::int32_t> c, meshC, tag, conn32, ends32;
    std::vector<std::int64_t> conn64, starts64;
    std::vector<std::uint8_t> types;
};

// Node (i, j, m) of the block, x fastest.
template <typename Use>
void eachNode(int k, Use use) {
    for (int m = 0; m < 2; ++m)
        for (int j = 0; j < 2; ++j)
            for (int i = 2 * k; i <= 2 * k + 2; ++i) use(i, j, m);
}

Values valuesOf(int step) {
    Values s;
    const int k = placeOf(rank);
    if (k < 0) return s;
    for (int i = 2 * k; i <= 2 * k + 2; ++i) s.x.push_back(0.5 * i * i + i);
    s.y = {0, 1.5};
    s.z = {-1, 0.25};
    eachNode(k, [&](int i, int j, int m) {
        s.points.insert(s.points.end(), {s.x[std::size_t(i - 2 * k)] , s.y[std::size_t(j)] + i / 4.0,
                                         s.z[std::size_t(m)] + j / 8.0});
        s.p.push_back(i + 10 * j + 100 * m + step);
        s.v.insert(s.v.end(), {i + 0.5f, j + 0.5f, m + 0.5f});
    });
    for (int i = 2 * k; i < 2 * k + 2; ++i) s.c.push_back(i);
    s.tag = {7, rank};
    const double base[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0};
    for (int n = 0; n < 5; ++n) {
        for (int d = 0; d < 3; ++d) s.meshPoints.push_back(base[3 * n + d] + (d == 0 ? 3.0 * rank : 0));
        s.meshP.push_back(10.0 * rank + n + 1 + step);
        for (int d = 0; d < 3; ++d) s.meshV.push_back(float(s.meshPoints[std::size_t(3 * n + d)]));
    }
    s.meshC = {100 * rank + 10, 100 * rank + 20};
    s.conn32 = {0, 1, 2, 3, 1, 2, 4};
    s.conn64.assign(s.conn32.begin(), s.conn32.end());
    s.ends32 = {4, 7};
    s.starts64 = {0, 4, 7};
    s.types = {9, 5};
    for (int n = 0; n < 2 + rank; ++n) {
        s.cloudPoints.insert(s.cloudPoints.end(), {double(rank), double(n), n / 2.0});
        s.cloudP.push_back(10.0 * rank + n + step);
    }
    return s;
}

std::vector<DataArray> fieldOf(const Values& s) { return {DataArray("tag", s.tag)}; }

RectilinearData rectOf(const Values& s) {
    const int k = std::max(placeOf(rank), 0);
    return RectilinearData{
        RectilinearGrid{DataArray("x", s.x), DataArray("y", s.y), DataArray("z", s.z),
                        Vec3i(first[0] + 2 * k, first[1], first[2])},
        {DataArray("p", s.p), DataArray("v", s.v, 3)},
        {DataArray("c", s.c)},
        fieldOf(s)};
}
StructuredData structOf(const Values& s) {
    const int k = std::max(placeOf(rank), 0);
    return StructuredData{
        StructuredGrid{s.points.empty() ? Vec3i(0, 0, 0) : Vec3i(3, 2, 2), DataArray("points", s.points, 3),
                       Vec3i(first[0] + 2 * k, first[1], first[2])},
        {DataArray("p", s.p), DataArray("v", s.v, 3)},
        {DataArray("c", s.c)},
        fieldOf(s)};
}
UnstructuredData meshOf(const Values& s) {
    const bool holds = placeOf(rank) >= 0;
    const bool odd = placeOf(rank) % 2 == 1;
    const std::size_t n = holds ? 1 : 0;
    const UnstructuredGrid grid =
        odd ? UnstructuredGrid{DataArray("points", s.meshPoints, 3),
                               DataArray("connectivity", s.conn64.data(), 7 * n),
                               DataArray("offsets", s.starts64.data(), 3 * n),
                               DataArray("types", s.types.data(), 2 * n)}
            : UnstructuredGrid{DataArray("points", s.meshPoints.data(), 5 * n, 3),
                               DataArray("connectivity", s.conn32.data(), 7 * n),
                               DataArray("offsets", s.ends32.data(), 2 * n),
                               DataArray("types", s.types.data(), 2 * n)};
    return UnstructuredData{grid,
                            {DataArray("p", s.meshP.data(), 5 * n),
                             DataArray("v", s.meshV.data(), 5 * n, 3)},
                            {DataArray("c", s.meshC.data(), 2 * n)},
                            fieldOf(s)};
}
PointCloudData cloudOf(const Values& s) {
    return PointCloudData{PointCloud{DataArray("points", s.cloudPoints, 3)},
                          {DataArray("p", s.cloudP)},
                          fieldOf(s)};
}

bool encodingNamed(const std::string& name, Encoding& e) {
    const Encoding all[6] = {Encoding::ascii, Encoding::base64, Encoding::raw,
                             Encoding::zlib,  Encoding::lz4,    Encoding::lzma};
    const char* const names[6] = {"ascii", "base64", "raw", "zlib", "lz4", "lzma"};
    for (int i = 0; i < 6; ++i)
        if (name == names[i]) e = all[i];
    return std::find(names, names + 6, name) != names + 6;
}

bool notBuilt(std::error_code e) {
    return e == WriteError::zlibNotBuilt || e == WriteError::lz4NotBuilt ||
           e == WriteError::lzmaNotBuilt;
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sorted names in `folder`.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int failures = 0;
void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::cout << "FAIL: rank " << rank << ": " << what << "\n";
}

// Every rank's failures counted, the verdict on rank 0.
int verdict(const char* what) {
    int any = 0;
    MPI_Allreduce(&failures, &any, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (rank == 0 && !any) std::cout << what << "\n";
    return any ? 1 : 0;
}

int writeAll(const fs::path& folder, const std::string& encodingName, int step) {
    WriteOptions options;
    if (!encodingNamed(encodingName, options.encoding)) {
        if (rank == 0) std::cout << "FAIL: no encoding " << encodingName << "\n";
        return 1;
    }
    options.threads = 2;
    const Values s = valuesOf(step);
    std::string why[4];
    const std::error_code codes[4] = {
        writeSharedFile(MPI_COMM_WORLD, folder / "rect.vtr", rectOf(s), options, MPI_INFO_NULL, &why[0]),
        writeSharedFile(MPI_COMM_WORLD, folder / "struct.vts", structOf(s), options, MPI_INFO_NULL,
                        &why[1]),
        writeSharedFile(MPI_COMM_WORLD, folder / "mesh.vtu", meshOf(s), options, MPI_INFO_NULL, &why[2]),
        writeSharedFile(MPI_COMM_WORLD, folder / "cloud.vtp", cloudOf(s), options, MPI_INFO_NULL,
                        &why[3])};
    if (notBuilt(codes[0])) {
        if (rank == 0) std::cout << "SKIP: " << encodingName << " is not built\n";
        return 77;
    }
    const char* const names[4] = {"rect.vtr", "struct.vts", "mesh.vtu", "cloud.vtp"};
    for (int i = 0; i < 4; ++i)
        if (codes[i] && rank == 0)
            std::cout << names[i] << ": " << codes[i].message() << ": " << why[i] << "\n";
    int mine = 0;
    for (const std::error_code& e : codes) mine = mine || e;
    int any = 0;
    MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (rank == 0 && !any) std::cout << "wrote\n";
    return any ? 1 : 0;
}

// A packed array's values inside an allocation of counts + 2 along each
// axis, the halo -999: what a window of the allocation's interior shows.
template <typename T>
std::vector<T> withHalo(const std::vector<T>& packed, const Vec3i& counts, int components) {
    const Vec3i all(counts[0] + 2, counts[1] + 2, counts[2] + 2);
    std::vector<T> a(std::size_t(all[0] * all[1] * all[2] * components), T(-999));
    for (int m = 0; m < counts[2]; ++m)
        for (int j = 0; j < counts[1]; ++j)
            for (int i = 0; i < counts[0]; ++i)
                for (int c = 0; c < components; ++c)
                    a[std::size_t((((m + 1) * all[1] + j + 1) * all[0] + i + 1) * components + c)] =
                        packed[std::size_t(((m * counts[1] + j) * counts[0] + i) * components + c)];
    return a;
}

ArrayWindow interiorOf(const Vec3i& counts) {
    return ArrayWindow{Vec3i(counts[0] + 2, counts[1] + 2, counts[2] + 2), Vec3i(1, 1, 1), counts};
}

// The halo'd copies of a block's point and cell arrays.
struct Halos {
    std::vector<double> p;
    std::vector<float> v;
    std::vector<std::int32_t> c;
};

Halos halosOf(const Values& s, const Vec3i& nodes) {
    const Vec3i cells(nodes[0] - 1, nodes[1] - 1, nodes[2] - 1);
    return Halos{withHalo(s.p, nodes, 1), withHalo(s.v, nodes, 3), withHalo(s.c, cells, 1)};
}

// The block's point and cell arrays replaced by windows of `h`.
template <typename Data>
void windowed(Data& d, const Halos& h, const Vec3i& nodes) {
    if (nodes[0] == 0) return;
    const Vec3i cells(nodes[0] - 1, nodes[1] - 1, nodes[2] - 1);
    d.pointData = {DataArray("p", h.p, interiorOf(nodes)), DataArray("v", h.v, interiorOf(nodes), 3)};
    d.cellData = {DataArray("c", h.c, interiorOf(cells))};
}

// One kind's windows in one encoding: the file equal to the packed one's,
// or refused as the serial writer refuses them.
template <typename Data>
void sameAsPacked(const fs::path& folder, const std::string& name, const Data& packed,
                  const Data& windows, const WriteOptions& options) {
    const std::error_code serial = refusalOf(windows, options).code;
    int refusedHere = serial ? 1 : 0, refusedAnywhere = 0;
    MPI_Allreduce(&refusedHere, &refusedAnywhere, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    const std::error_code a = writeSharedFile(MPI_COMM_WORLD, folder / ("packed_" + name), packed, options);
    const std::error_code b = writeSharedFile(MPI_COMM_WORLD, folder / ("window_" + name), windows, options);
    check(!a, name + ": the packed arrays were refused: " + a.message());
    if (refusedAnywhere) {
        check(bool(b), name + ": windows the serial writer refuses were written");
        if (serial) check(b == serial, name + ": refused with " + b.message() + ", the serial writer with " +
                                          serial.message());
        return;
    }
    check(!b, name + ": the windows were refused: " + b.message());
    if (rank == 0 && !a && !b) {
        const std::string x = bytesOf(folder / ("packed_" + name));
        check(!x.empty(), name + ": the packed file is empty");
        check(x == bytesOf(folder / ("window_" + name)), name + ": the windows' file differs from the packed one's");
        std::cout << name << ": windows as packed\n";
    }
}

int windows(const fs::path& folder) {
    const Values s = valuesOf(0);
    const bool holds = placeOf(rank) >= 0;
    const int k = std::max(placeOf(rank), 0);
    const Vec3i nodes = holds ? Vec3i(3, 2, 2) : Vec3i(0, 0, 0);
    const Halos h = halosOf(s, nodes);
    ImageData image{ImageGrid{nodes, Vec3d(0.5, 0, 0), Vec3d(1, 2, 0.5), Vec3i(first[0] + 2 * k, first[1], first[2])},
                    {DataArray("p", s.p), DataArray("v", s.v, 3)},
                    {DataArray("c", s.c)},
                    fieldOf(s)};
    ImageData imageWindows = image;
    windowed(imageWindows, h, nodes);
    RectilinearData rect = rectOf(s), rectWindows = rect;
    windowed(rectWindows, h, nodes);
    StructuredData grid = structOf(s), gridWindows = grid;
    windowed(gridWindows, h, nodes);
    for (const char* name : {"ascii", "base64", "raw", "zlib", "lz4", "lzma"}) {
        WriteOptions options;
        encodingNamed(name, options.encoding);
        options.threads = 2;
        if (notBuilt(refusalOf(image, options).code)) continue;
        sameAsPacked(folder, std::string(name) + ".vti", image, imageWindows, options);
        sameAsPacked(folder, std::string(name) + ".vtr", rect, rectWindows, options);
        sameAsPacked(folder, std::string(name) + ".vts", grid, gridWindows, options);
    }
    return verdict("windows: every file as the packed arrays'");
}

// One refusal: the write of each rank's block, the code and the sentence
// that every rank must give; where `said` is empty, the sentence is the
// serial writer's of rank `refusing`'s block after "rank R: ".
struct Refused {
    std::string name;
    std::function<std::error_code(const fs::path&, const Values&, std::string*)> write;
    std::error_code code;
    std::string said;
    int refusing = -1;
};

// Where set, the rows' blocks go to refusalOf instead of the one-file writer.
bool serialOnly = false;

template <typename Data>
std::error_code shared(const fs::path& file, const Data& d, std::string* why,
                       const WriteOptions& options = {}) {
    if (serialOnly) {
        const Refusal r = refusalOf(d, options);
        if (why) *why = r.message;
        return r.code;
    }
    return writeSharedFile(MPI_COMM_WORLD, file, d, options, MPI_INFO_NULL, why);
}

int refuse(const fs::path& folder) {
    // Values that stay alive for the rows that replace an array.
    static const float points32[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0};
    // A triangle's 3 points under the type of a line.
    static const std::uint8_t lineOfThree[2] = {9, 3};
    static const double decreasing[3] = {2, 1, 0};
    static const std::int32_t one[1] = {1};
    std::vector<Refused> rows;
    rows.push_back({"MeshCellTupleCount",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        UnstructuredData d = meshOf(s);
                        if (rank == 2) d.cellData = {DataArray("c", s.meshC.data(), 1)};
                        return shared(f / "m.vtu", d, why);
                    },
                    WriteError::tupleCount, "", 2});
    rows.push_back({"CloudWithoutPoints",
                    [](const fs::path& f, const Values&, std::string* why) {
                        return shared(f / "c.vtp", PointCloudData{PointCloud{DataArray("points", points32, 0, 3)}, {}},
                                      why);
                    },
                    WriteError::blocksDoNotTile, "no rank's block has points"});
    rows.push_back({"MeshPointArraysNamedApart",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        UnstructuredData d = meshOf(s);
                        if (rank == 2) d.pointData[1] = DataArray("w", s.meshV.data(), 5, 3);
                        return shared(f / "m.vtu", d, why);
                    },
                    WriteError::blocksDisagree,
                    "ranks 0 and 2 disagree on the point arrays: (`p`, `v`) and (`p`, `w`)"});
    rows.push_back({"MeshPointsFloat32OnRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        UnstructuredData d = meshOf(s);
                        if (rank == 2) d.grid.points = DataArray("points", points32, 5, 3);
                        return shared(f / "m.vtu", d, why);
                    },
                    WriteError::blocksDisagree,
                    "ranks 0 and 2 disagree on the points' type: Float64 and Float32"});
    rows.push_back({"MeshLineOfThreePointsOnRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        UnstructuredData d = meshOf(s);
                        if (rank == 2) d.grid.types = DataArray("types", lineOfThree, 2);
                        return shared(f / "m.vtu", d, why);
                    },
                    WriteError::cellType, "", 2});
    rows.push_back({"CloudFieldTuplesApart",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        PointCloudData d = cloudOf(s);
                        if (rank == 2) d.fieldData = {DataArray("tag", one, 1)};
                        return shared(f / "c.vtp", d, why);
                    },
                    WriteError::blocksDisagree,
                    "ranks 0 and 2 disagree on field array `tag`'s tuples: 2 and 1"});
    rows.push_back({"RectDecreasingXOnRank0",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        RectilinearData d = rectOf(s);
                        if (rank == 0) d.grid.x = DataArray("x", decreasing, 3);
                        return shared(f / "r.vtr", d, why);
                    },
                    WriteError::coordinates, "", 0});
    rows.push_back({"RectGapBeforeRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        RectilinearData d = rectOf(s);
                        if (rank == 2) d.grid.offset[0] += 1;
                        return shared(f / "r.vtr", d, why);
                    },
                    WriteError::blocksDoNotTile,
                    "the blocks leave a gap in the box (1..6, -2..-1, 3..4): no block holds the cell of "
                    "nodes (3..4, -2..-1, 3..4)"});
    rows.push_back({"StructuredOverlapOfRanks0And2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        StructuredData d = structOf(s);
                        if (rank == 2) d.grid.offset[0] -= 1;
                        return shared(f / "s.vts", d, why);
                    },
                    WriteError::blocksDoNotTile, "blocks of ranks 0 and 2 overlap in nodes (2..3, -2..-1, 3..4)"});
    rows.push_back({"RectXAtTheSharedNodeApartOnRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        RectilinearData d = rectOf(s);
                        static std::vector<double> x;
                        x = s.x;
                        if (rank == 2) x[0] = 3.75;
                        d.grid.x = DataArray("x", x);
                        return shared(f / "r.vtr", d, why);
                    },
                    WriteError::blocksDisagree, "ranks 0 and 2 disagree on x at node 3: 4 and 3.75"});
    rows.push_back({"StructuredSharedPointApartOnRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        StructuredData d = structOf(s);
                        static std::vector<double> points;
                        points = s.points;
                        if (rank == 2) points[0] = 3.75;
                        d.grid.points = DataArray("points", points, 3);
                        return shared(f / "s.vts", d, why);
                    },
                    WriteError::blocksDisagree,
                    "ranks 0 and 2 disagree on the point at node (3, -2, 3): (4, 0.5, -1) and "
                    "(3.75, 0.5, -1)"});
    rows.push_back({"StructuredPointsShortOnRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        StructuredData d = structOf(s);
                        if (rank == 2) d.grid.points = DataArray("points", s.points.data(), 11, 3);
                        return shared(f / "s.vts", d, why);
                    },
                    WriteError::tupleCount, "", 2});
    rows.push_back({"StructuredPointsFloat32OnRank2",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        StructuredData d = structOf(s);
                        static std::vector<float> p32;
                        p32.assign(s.points.begin(), s.points.end());
                        if (rank == 2) d.grid.points = DataArray("points", p32, 3);
                        return shared(f / "s.vts", d, why);
                    },
                    WriteError::blocksDisagree,
                    "ranks 0 and 2 disagree on the points' type: Float64 and Float32"});
    rows.push_back({"EncodingsApart",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        WriteOptions o;
                        o.encoding = rank == 1 ? Encoding::ascii : Encoding::raw;
                        return shared(f / "m.vtu", meshOf(s), why, o);
                    },
                    WriteError::notInOneFile,
                    "rank 0: the ranks ask for different encodings, which one file cannot hold"});
    rows.push_back({"ThreadsNegativeOnRank1",
                    [](const fs::path& f, const Values& s, std::string* why) {
                        WriteOptions o;
                        o.threads = rank == 1 ? -1 : 0;
                        return shared(f / "c.vtp", cloudOf(s), why, o);
                    },
                    WriteError::threads, "", 1});
    const Values s = valuesOf(0);
    for (const Refused& row : rows) {
        std::string why;
        const std::error_code e = row.write(folder, s, &why);
        // Without asking for the sentence, the same code.
        const std::error_code quiet = row.write(folder, s, nullptr);
        check(e == row.code, row.name + ": " + e.message() + ", not " + row.code.message());
        check(quiet == e, row.name + ": without a sentence " + quiet.message());
        // Every rank's sentence as rank 0's.
        std::string zero = why;
        unsigned long long n = zero.size();
        MPI_Bcast(&n, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
        zero.resize(std::size_t(n));
        MPI_Bcast(&zero[0], int(n), MPI_CHAR, 0, MPI_COMM_WORLD);
        check(why == zero, row.name + ": said \"" + why + "\", rank 0 \"" + zero + "\"");
        std::string expected = row.said;
        if (row.refusing >= 0) {
            // The serial writer's sentence of the refusing rank's block.
            serialOnly = true;
            std::string serial;
            row.write(folder, s, &serial);
            serialOnly = false;
            unsigned long long m = serial.size();
            MPI_Bcast(&m, 1, MPI_UNSIGNED_LONG_LONG, row.refusing, MPI_COMM_WORLD);
            serial.resize(std::size_t(m));
            MPI_Bcast(&serial[0], int(m), MPI_CHAR, row.refusing, MPI_COMM_WORLD);
            check(!serial.empty(), row.name + ": the serial writer takes rank " +
                                       std::to_string(row.refusing) + "'s block");
            expected = "rank " + std::to_string(row.refusing) + ": " + serial;
        }
        check(why == expected, row.name + ": said \"" + why + "\", not \"" + expected + "\"");
        MPI_Barrier(MPI_COMM_WORLD);
        if (rank == 0) check(entriesOf(folder).empty(), row.name + ": left files in the folder");
        MPI_Barrier(MPI_COMM_WORLD);
        if (rank == 0 && failures == 0) std::cout << row.name << ": " << why << "\n";
    }
    return verdict("every refusal alike on every rank");
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    int status = 2;
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "write" && argc == 5) status = writeAll(argv[2], argv[3], std::stoi(argv[4]));
    else if (mode == "windows" && argc == 3) status = windows(argv[2]);
    else if (mode == "refuse" && argc == 3 && size == 3) status = refuse(argv[2]);
    else if (rank == 0) std::cerr << "usage: shared_kinds write FOLDER ENCODING STEP | windows FOLDER | refuse FOLDER (3 ranks)\n";
    MPI_Finalize();
    return status;
}
