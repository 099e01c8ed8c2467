// The parallel writers by kind, on any number of ranks.
//
// usage: parallel_kinds
//        parallel_kinds pieces FOLDER ENCODING
//
// Without arguments: an image block through writeParallelFile and
// writeSharedFile gives the files the image writers give; a block that is
// not written in parallel yet (a rectilinear or structured one as pieces
// or a series; any but an image in a series) is refused on every rank with WriteError::kindNotParallel and nothing is
// made; unstructured pieces refused alike for a wrong index name, no rank
// with points, ranks that disagree and a rank's bad block. Works in
// $TMPDIR; prints a line per failed check on the rank that
// saw it and exits 1 on any rank's failure, else 0.
// pieces: FOLDER/mesh.pvtu and FOLDER/cloud.pvtp, each rank r its own
// piece: the quad and the triangle over 5 points moved by (3r, 0, 0), point
// array p = 10r + 1..5 and cell array c = 100r + (10, 20); the cloud its
// first 3 points with p; rank 1 of 3 or more ranks holds nothing (no
// tuples). Prints "codes: <each rank's error value>" on rank 0.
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

// Each kind's block, one that the serial writer takes; the rectilinear and
// structured blocks as z-slabs of one box.
RectilinearData rectilinear() {
    return RectilinearData{RectilinearGrid{DataArray("x", x3, 3), DataArray("y", y2, 2),
                                           DataArray("z", z1, 1), Vec3i(0, 0, rank)},
                           {DataArray("p", values6, 6)},
                           {DataArray("c", cells2, 2)}};
}
StructuredData structured() {
    return StructuredData{
        StructuredGrid{Vec3i(2, 2, 1), DataArray("points", points5, 4, 3), Vec3i(0, 0, rank)},
        {DataArray("p", values6, 4)},
        {DataArray("c", cells2, 1)}};
}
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

// One kind through every parallel writer: refused alike, nothing made.
template <typename Data>
void refused(MPI_Comm comm, const fs::path& folder, const char* kind, const Data& block,
             bool pieces) {
    const std::string name = std::string(kind) + " ";
    const auto same = [&](std::error_code e, const std::string& what) {
        check(e == WriteError::kindNotParallel, name + what + ": " + e.message());
        check(e == std::errc::not_supported, name + what + " is not not_supported");
    };
    if (!pieces) same(writeParallelFile(comm, folder / "kind.pvti", block), "writeParallelFile");
    for (const ParallelLayout layout : {ParallelLayout::pieces, ParallelLayout::oneFile}) {
        ParallelTimeSeries series(comm, folder / "kind.pvd", {}, layout);
        same(series.write(0, block), "ParallelTimeSeries::write");
    }
    MPI_Barrier(comm);
    if (rank == 0) check(entriesOf(folder).empty(), name + "left files in " + folder.string());
    MPI_Barrier(comm);
}

}  // namespace

// The pieces mode: each rank's own mesh and cloud, written in `encoding`.
int writeOwnPieces(const fs::path& folder, const std::string& encoding, int size) {
    const bool empty = size >= 3 && rank == 1;
    std::vector<double> points(points5, points5 + 15);
    for (int i = 0; i < 5; ++i) points[3 * std::size_t(i)] += 3.0 * rank;
    std::vector<double> p(5);
    for (int i = 0; i < 5; ++i) p[std::size_t(i)] = 10.0 * rank + i + 1;
    const std::int32_t c[2] = {100 * rank + 10, 100 * rank + 20};
    const std::size_t n = empty ? 0 : 1;
    UnstructuredData mesh{
        UnstructuredGrid{DataArray("points", points.data(), 5 * n, 3),
                         DataArray("connectivity", connectivity7, 7 * n),
                         DataArray("offsets", ends2, 2 * n),
                         DataArray("types", quadTriangle, 2 * n)},
        {DataArray("p", p.data(), 5 * n)},
        {DataArray("c", c, 2 * n)}};
    PointCloudData particles{PointCloud{DataArray("points", points.data(), 3 * n, 3)},
                             {DataArray("p", p.data(), 3 * n)}};
    WriteOptions options;
    const Encoding encodings[4] = {Encoding::ascii, Encoding::base64, Encoding::raw,
                                   Encoding::zlib};
    const char* const names[4] = {"ascii", "base64", "raw", "zlib"};
    for (int e = 0; e < 4; ++e)
        if (encoding == names[e]) options.encoding = encodings[e];
    const int codes[2] = {writeParallelFile(MPI_COMM_WORLD, folder / "mesh.pvtu", mesh, options).value(),
                          writeParallelFile(MPI_COMM_WORLD, folder / "cloud.pvtp", particles, options)
                              .value()};
    std::vector<int> all(2 * std::size_t(size));
    MPI_Gather(codes, 2, MPI_INT, all.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    int bad = 0;
    if (rank == 0) {
        std::cout << "codes:";
        for (const int v : all) {
            std::cout << " " << v;
            bad = bad || v != 0;
        }
        std::cout << "\n";
    }
    MPI_Bcast(&bad, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Finalize();
    return bad;
}

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc == 4 && std::string(argv[1]) == "pieces") return writeOwnPieces(argv[2], argv[3], size);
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

    refused(MPI_COMM_WORLD, folder, "rectilinear", rectilinear(), false);
    refused(MPI_COMM_WORLD, folder, "structured", structured(), false);
    refused(MPI_COMM_WORLD, folder, "unstructured", unstructured(), true);
    refused(MPI_COMM_WORLD, folder, "point cloud", cloud(), true);

    int any = failures;
    MPI_Allreduce(&failures, &any, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (rank == 0) std::cout << (any ? "failed" : "ok") << " on " << size << " ranks\n";
    if (rank == 0) fs::remove_all(folder);
    MPI_Finalize();
    return any ? 1 : 0;
}
