// The parallel writers by kind, on any number of ranks.
//
// usage: parallel_kinds
//        parallel_kinds pieces FOLDER ENCODING
//
//        parallel_kinds series FOLDER KIND LAYOUT ENCODING
//
// Without arguments: an image block through writeParallelFile and
// writeSharedFile gives the files the image writers give; unstructured
// pieces refused alike for a wrong index name, no rank with points, ranks
// that disagree and a rank's bad block. Works in $TMPDIR; prints a line per
// failed check on the rank that saw it and exits 1 on any rank's failure,
// else 0.
// pieces: each rank's own block of every kind (OwnBlocks) as pieces,
// FOLDER/grid.pvti, grid.pvtr, grid.pvts, mesh.pvtu and cloud.pvtp; rank 0
// prints "<kind>: <each rank's code>".
// series: a ParallelTimeSeries of KIND in LAYOUT (pieces, oneFile) with a
// restart, a continuation and a step of another kind (writeOwnSeries).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <domain/mpi_output.h>

using namespace domain;
namespace fs = std::filesystem;

namespace {

int rank = 0;
int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::cerr << "rank " << rank << ": " << what << "\n";
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `folder`, sorted.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each rank's piece bytes of the one data set at <folder>/<stem>.pvti, by rank.
std::vector<std::string> piecesOf(const fs::path& folder, const std::string& stem, int size) {
    std::vector<std::string> pieces(static_cast<std::size_t>(size));
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory() || name.compare(0, stem.size() + 1, stem + ".") != 0) continue;
        for (int r = 0; r < size; ++r)
            pieces[std::size_t(r)] = bytesOf(e.path() / ("piece_" + std::to_string(r) + ".vti"));
    }
    return pieces;
}

const double x3[3] = {0, 1, 2};
const double y2[2] = {0, 1};
const double z1[1] = {0};
const double values6[6] = {1, 2, 3, 4, 5, 6};
const double points5[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0};
const std::int32_t connectivity7[7] = {0, 1, 2, 3, 1, 2, 4};
const std::int32_t ends2[2] = {4, 7};
const std::uint8_t quadTriangle[2] = {9, 5};
const std::int32_t cells2[2] = {10, 20};

// The unstructured and cloud blocks that the serial writer takes.
UnstructuredData unstructured() {
    return UnstructuredData{
        UnstructuredGrid{DataArray("points", points5, 5, 3),
                         DataArray("connectivity", connectivity7, 7),
                         DataArray("offsets", ends2, 2), DataArray("types", quadTriangle, 2)},
        {DataArray("p", values6, 5)},
        {DataArray("c", cells2, 2)}};
}
PointCloudData cloud() {
    return PointCloudData{PointCloud{DataArray("points", points5, 3, 3)},
                          {DataArray("p", values6, 3)}};
}

}  // namespace

namespace {

// One rank's block of each kind, its values shifted by 1000 × `content`
// (a series' steps told apart). Rank 1 of 3 or more ranks holds nothing
// (no tuples); the others are "holders", h the rank's place among them.
// The image, rectilinear and structured blocks are z-slabs of one box of
// 3 × 2 × (holders + 1) nodes, slab h its nodes h .. h + 1 along z (z_k =
// k + k²/4; the structured points (x_i + k/10, y_j, z_k), x = 0, 1, 2.5, y
// = 0, 0.5), p = node + 0.5 and c = 10 × cell (Int32), each counted in the
// whole box x fastest; the mesh is the quad and the triangle over 5 points
// moved by (3r, 0, 0), p = 10r + 1..5, c = 100r + (10, 20); the cloud its
// first 3 points with p.
struct OwnBlocks {
    int rank;
    bool empty;
    int h;
    double content;
    std::vector<double> x{0, 1, 2.5}, y{0, 0.5}, z, grid, nodeP, meshPoints, meshP;
    std::vector<std::int32_t> cellC, meshC;

    OwnBlocks(int r, int size, int step) : rank(r), empty(size >= 3 && r == 1) {
        h = size >= 3 && r > 1 ? r - 1 : r;
        content = 1000.0 * step;
        for (int k = h; k < h + 2; ++k) z.push_back(k + 0.25 * k * k);
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i) {
                    grid.insert(grid.end(), {x[std::size_t(i)] + 0.1 * (h + k), y[std::size_t(j)],
                                             z[std::size_t(k)]});
                    nodeP.push_back(i + 3 * (j + 2 * (h + k)) + 0.5 + content);
                }
        for (int i = 0; i < 2; ++i) cellC.push_back(10 * (i + 2 * h) + 1000 * step);
        meshPoints.assign(points5, points5 + 15);
        for (int i = 0; i < 5; ++i) {
            meshPoints[3 * std::size_t(i)] += 3.0 * rank;
            meshP.push_back(10.0 * rank + i + 1 + content);
        }
        meshC = {100 * rank + 10 + 1000 * step, 100 * rank + 20 + 1000 * step};
    }
    std::size_t n() const { return empty ? 0 : 1; }
    ImageData image() const {
        return ImageData{ImageGrid{empty ? Vec3i(0, 0, 0) : Vec3i(3, 2, 2), Vec3d(0, 0, 0),
                                   Vec3d(1, 0.5, 1), Vec3i(0, 0, h)},
                         {DataArray("p", nodeP.data(), 12 * n())},
                         {DataArray("c", cellC.data(), 2 * n())}};
    }
    RectilinearData rectilinear() const {
        return RectilinearData{
            RectilinearGrid{DataArray("x", x.data(), 3 * n()), DataArray("y", y.data(), 2 * n()),
                            DataArray("z", z.data(), 2 * n()), Vec3i(0, 0, h)},
            {DataArray("p", nodeP.data(), 12 * n())},
            {DataArray("c", cellC.data(), 2 * n())}};
    }
    StructuredData structured() const {
        return StructuredData{StructuredGrid{empty ? Vec3i(0, 0, 0) : Vec3i(3, 2, 2),
                                             DataArray("points", grid.data(), 12 * n(), 3),
                                             Vec3i(0, 0, h)},
                              {DataArray("p", nodeP.data(), 12 * n())},
                              {DataArray("c", cellC.data(), 2 * n())}};
    }
    UnstructuredData unstructured() const {
        return UnstructuredData{
            UnstructuredGrid{DataArray("points", meshPoints.data(), 5 * n(), 3),
                             DataArray("connectivity", connectivity7, 7 * n()),
                             DataArray("offsets", ends2, 2 * n()),
                             DataArray("types", quadTriangle, 2 * n())},
            {DataArray("p", meshP.data(), 5 * n())},
            {DataArray("c", meshC.data(), 2 * n())}};
    }
    PointCloudData cloud() const {
        return PointCloudData{PointCloud{DataArray("points", meshPoints.data(), 3 * n(), 3)},
                              {DataArray("p", meshP.data(), 3 * n())}};
    }
};

WriteOptions optionsFor(const std::string& encoding) {
    WriteOptions options;
    const Encoding encodings[4] = {Encoding::ascii, Encoding::base64, Encoding::raw,
                                   Encoding::zlib};
    const char* const names[4] = {"ascii", "base64", "raw", "zlib"};
    for (int e = 0; e < 4; ++e)
        if (encoding == names[e]) options.encoding = encodings[e];
    return options;
}

// The code as the drivers compare it: ok, the two reasons of the kinds'
// rows by name, else its message.
std::string said(std::error_code e) {
    if (!e) return "ok";
    if (e == WriteError::kindNotParallel) return "kindNotParallel";
    if (e == WriteError::gridKind) return "gridKind";
    return "\"" + e.message() + "\"";
}

// Rank 0 prints "<label>: <each rank's code>"; returns whether every rank's
// code was `e`'s.
bool printed(const std::string& label, std::error_code e, int size) {
    const int mine[2] = {e.value(), e ? (e.category() == writeErrorCategory() ? 1 : 2) : 0};
    std::vector<int> all(2 * std::size_t(size));
    MPI_Gather(mine, 2, MPI_INT, all.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    int same = 1;
    if (rank == 0) {
        std::cout << label << ":";
        for (int r = 0; r < size; ++r) {
            const int* at = &all[2 * std::size_t(r)];
            const std::error_code theirs =
                at[1] == 0 ? std::error_code()
                           : std::error_code(at[0], at[1] == 1 ? writeErrorCategory()
                                                               : std::generic_category());
            std::cout << " " << said(theirs);
            same = same && at[0] == mine[0] && at[1] == mine[1];
        }
        std::cout << "\n";
    }
    MPI_Bcast(&same, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return same != 0;
}

}  // namespace

// The pieces mode: each rank's own block of every kind, written in
// `encoding` as pieces.
int writeOwnPieces(const fs::path& folder, const std::string& encoding, int size) {
    const OwnBlocks own(rank, size, 0);
    const WriteOptions options = optionsFor(encoding);
    printed("image", writeParallelFile(MPI_COMM_WORLD, folder / "grid.pvti", own.image(), options),
            size);
    printed("rectilinear",
            writeParallelFile(MPI_COMM_WORLD, folder / "grid.pvtr", own.rectilinear(), options),
            size);
    printed("structured",
            writeParallelFile(MPI_COMM_WORLD, folder / "grid.pvts", own.structured(), options),
            size);
    printed("unstructured",
            writeParallelFile(MPI_COMM_WORLD, folder / "mesh.pvtu", own.unstructured(), options),
            size);
    printed("cloud", writeParallelFile(MPI_COMM_WORLD, folder / "cloud.pvtp", own.cloud(), options),
            size);
    MPI_Finalize();
    return 0;
}

// Rank 0's view of `folder`: each entry's name and, for a file, its bytes.
std::string snapshotOf(const fs::path& folder) {
    std::string s;
    for (const std::string& name : entriesOf(folder))
        s += name + "\n" + (fs::is_regular_file(folder / name) ? bytesOf(folder / name) : "") + "\n";
    return s;
}

// A step of `kind` (image, rectilinear, structured, unstructured, cloud).
std::error_code stepOf(ParallelTimeSeries& series, double time, const std::string& kind,
                       const OwnBlocks& own, std::string* why = nullptr) {
    if (kind == "image") return series.write(time, own.image(), why);
    if (kind == "rectilinear") return series.write(time, own.rectilinear(), why);
    if (kind == "structured") return series.write(time, own.structured(), why);
    if (kind == "unstructured") return series.write(time, own.unstructured(), why);
    return series.write(time, own.cloud(), why);
}

// The series mode: FOLDER/s.pvd, a series of KIND in LAYOUT: steps at 0,
// 0.5 and 1 (contents 0, 1, 2); reopened, a restart at 0.5 (content 7) and
// a step at 2 (8); reopened, a step at 3 (9), then a step of another kind at
// 4, which must leave the folder as it was. Rank 0 prints each step's codes
// ("<label>: <each rank's>"), whether the folder stayed as it was, and the
// refusal's sentence if every rank had the same. A first step refused on
// every rank ends the run there.
int writeOwnSeries(const fs::path& folder, const std::string& kind, const std::string& layoutName,
                   const std::string& encoding, int size) {
    const ParallelLayout layout =
        layoutName == "oneFile" ? ParallelLayout::oneFile : ParallelLayout::pieces;
    const WriteOptions options = optionsFor(encoding);
    const fs::path pvd = folder / "s.pvd";
    {
        ParallelTimeSeries series(MPI_COMM_WORLD, pvd, options, layout);
        const std::error_code first = stepOf(series, 0, kind, OwnBlocks(rank, size, 0));
        if (printed("step 0", first, size) && first) {
            MPI_Finalize();
            return 0;
        }
        printed("step 0.5", stepOf(series, 0.5, kind, OwnBlocks(rank, size, 1)), size);
        printed("step 1", stepOf(series, 1, kind, OwnBlocks(rank, size, 2)), size);
    }
    {
        ParallelTimeSeries series(MPI_COMM_WORLD, pvd, options, layout);
        printed("restart 0.5", stepOf(series, 0.5, kind, OwnBlocks(rank, size, 7)), size);
        printed("step 2", stepOf(series, 2, kind, OwnBlocks(rank, size, 8)), size);
    }
    {
        ParallelTimeSeries series(MPI_COMM_WORLD, pvd, options, layout);
        printed("continued 3", stepOf(series, 3, kind, OwnBlocks(rank, size, 9)), size);
        const std::string before = rank == 0 ? snapshotOf(folder) : std::string();
        std::string why;
        const std::string other = kind == "unstructured" ? "cloud" : "unstructured";
        const std::error_code refused = stepOf(series, 4, other, OwnBlocks(rank, size, 10), &why);
        printed("other kind 4", refused, size);
        if (rank == 0)
            std::cout << "untouched: " << (snapshotOf(folder) == before ? "yes" : "no") << "\n";
        // Every rank's sentence against rank 0's.
        std::string theirs = why;
        unsigned long long length = theirs.size();
        MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
        theirs.resize(std::size_t(length));
        MPI_Bcast(&theirs[0], int(length), MPI_CHAR, 0, MPI_COMM_WORLD);
        int same = theirs == why ? 1 : 0, all = 0;
        MPI_Allreduce(&same, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (rank == 0) std::cout << "said" << (all ? "" : " apart") << ": " << why << "\n";
    }
    MPI_Finalize();
    return 0;
}

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc == 4 && std::string(argv[1]) == "pieces") return writeOwnPieces(argv[2], argv[3], size);
    if (argc == 6 && std::string(argv[1]) == "series")
        return writeOwnSeries(argv[2], argv[3], argv[4], argv[5], size);
    const fs::path folder = fs::temp_directory_path() / "kinds";
    if (rank == 0) {
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
    MPI_Barrier(MPI_COMM_WORLD);

    // Each rank a z-slab of 3 x 2 x 2 nodes, sharing the face between them.
    const std::vector<double> phi{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const ImageData image{ImageGrid{Vec3i(3, 2, 2), Vec3d(0, 0, 0), Vec3d(1, 1, 1), Vec3i(0, 0, rank)},
                          {DataArray("phi", phi.data(), phi.size())},
                          {}};
    for (const Encoding encoding : {Encoding::ascii, Encoding::raw}) {
        // One data set of each name at a time, so that its pieces are found.
        if (rank == 0) {
            fs::remove_all(folder);
            fs::create_directory(folder);
        }
        MPI_Barrier(MPI_COMM_WORLD);
        WriteOptions options;
        options.encoding = encoding;
        check(!writeParallelFile(MPI_COMM_WORLD, folder / "a.pvti", image, options),
              "writeParallelFile of an image block failed");
        check(!writeParallelImageFile(MPI_COMM_WORLD, folder / "b.pvti", image, options),
              "writeParallelImageFile failed");
        check(!writeSharedFile(MPI_COMM_WORLD, folder / "a.vti", image, options),
              "writeSharedFile of an image block failed");
        check(!writeSharedImageFile(MPI_COMM_WORLD, folder / "b.vti", image, options),
              "writeSharedImageFile failed");
        if (rank == 0) {
            const std::vector<std::string> a = piecesOf(folder, "a", size);
            check(!a[0].empty(), "no piece of rank 0 beside a.pvti");
            check(a == piecesOf(folder, "b", size), "pieces differ from the image writer's");
            check(!bytesOf(folder / "a.vti").empty(), "a.vti is empty");
            check(bytesOf(folder / "a.vti") == bytesOf(folder / "b.vti"),
                  "one file differs from the image writer's");
        }
        // A name the image writer refuses, refused alike.
        check(writeParallelFile(MPI_COMM_WORLD, folder / "a.vtu", image) == WriteError::fileName,
              "an index not ending in .pvti was not refused as the image writer refuses it");
        MPI_Barrier(MPI_COMM_WORLD);
    }
    if (rank == 0) fs::remove_all(folder);
    if (rank == 0) fs::create_directory(folder);
    MPI_Barrier(MPI_COMM_WORLD);

    // The pieces' refusals, every rank alike, nothing made: an index of
    // another kind's name, no rank with points, ranks that disagree on an
    // array's name.
    const auto refusedAs = [&](std::error_code e, WriteError reason, const std::string& what) {
        check(e == reason, what + ": " + e.message());
    };
    refusedAs(writeParallelFile(MPI_COMM_WORLD, folder / "mesh.pvti", unstructured()),
              WriteError::fileName, "a .pvtu written at .pvti");
    refusedAs(writeParallelFile(MPI_COMM_WORLD, folder / "cloud.pvtu", cloud()),
              WriteError::fileName, "a .pvtp written at .pvtu");
    PointCloudData none = cloud();
    none.grid.points = DataArray("points", points5, 0, 3);
    none.pointData = {DataArray("p", values6, 0)};
    refusedAs(writeParallelFile(MPI_COMM_WORLD, folder / "cloud.pvtp", none),
              WriteError::blocksDoNotTile, "no rank with points");
    if (size > 1) {
        UnstructuredData named = unstructured();
        named.pointData = {DataArray(rank == size - 1 ? "q" : "p", values6, 5)};
        refusedAs(writeParallelFile(MPI_COMM_WORLD, folder / "mesh.pvtu", named),
                  WriteError::blocksDisagree, "ranks naming their arrays apart");
    }
    UnstructuredData bad = unstructured();
    if (rank == size - 1) bad.cellData = {DataArray("c", cells2, 1)};
    refusedAs(writeParallelFile(MPI_COMM_WORLD, folder / "mesh.pvtu", bad),
              WriteError::tupleCount, "a rank's cell array of one tuple for two cells");
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank == 0) check(entriesOf(folder).empty(), "refused pieces left files");
    MPI_Barrier(MPI_COMM_WORLD);

    int any = failures;
    MPI_Allreduce(&failures, &any, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (rank == 0) std::cout << (any ? "failed" : "ok") << " on " << size << " ranks\n";
    if (rank == 0) fs::remove_all(folder);
    MPI_Finalize();
    return any ? 1 : 0;
}
