// The sentence of every refusal of unstructured and point-cloud pieces, and
// of a series' step of another kind, on 3 ranks: each case a collective
// write that fails, through the overload that gives the sentence; every
// rank's sentence and code are gathered and compared with the case's, and
// the plain overload must return the same code. Refused writes leave their
// folder empty (heldEverywhere).
//
// usage: said_kinds   (in an empty folder, on 3 ranks)
// Prints on rank 0 one line per case, "NAME: ok" or what differed, and
// exits 0 when every case held on every rank, else 1.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/mpi_output.h>

#include "said_table.h"

using namespace domain;
namespace fs = std::filesystem;

namespace {

// One rank's mesh: the quad and the triangle over 5 points, p (Float64) and
// E (Float32, 3 components) per point, c (Int32) per cell and CYCLE as
// field data; its first 3 points and p are the rank's cloud.
struct Mesh {
    // x, y, z for each of 5 points. The quad uses points 0 to 3, and point 4 belongs to the
    // triangle alone.
    std::vector<double> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0};
    // The same coordinates as Float32, for the cases where one rank's points differ in type and in
    // nothing else.
    std::vector<float> points32{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0};
    // The quad's four points, then the triangle's three; the cells share the edge from 1 to 2.
    std::vector<std::int32_t> connectivity{0, 1, 2, 3, 1, 2, 4};
    // Where each cell ends in the connectivity: 4 after the quad, 4 + 3 = 7 after the triangle.
    // There is one value per cell and no leading 0.
    std::vector<std::int32_t> ends{4, 7};
    // VTK's cell types: 9 is a quad, 5 a triangle.
    std::vector<std::uint8_t> types{9, 5};
    std::vector<double> p{1, 2, 3, 4, 5};
    // p as real Float32 values, so that ArrayType can change the type and keep the count.
    std::vector<float> p32{1, 2, 3, 4, 5};
    std::vector<float> e = std::vector<float>(15, 2.0f);
    std::vector<std::int32_t> c{10, 20};
    // mesh() passes one of the two values; FieldTuples passes both.
    std::vector<std::int32_t> cycle = std::vector<std::int32_t>(2, 7);

    UnstructuredData mesh() const {
        return UnstructuredData{
            UnstructuredGrid{DataArray("points", points, 3), DataArray("connectivity", connectivity),
                             DataArray("offsets", ends), DataArray("types", types)},
            {DataArray("p", p), DataArray("E", e, 3)},
            {DataArray("c", c)},
            {DataArray("CYCLE", cycle.data(), 1)}};
    }
    PointCloudData cloud() const {
        // The first 3 of the 5 points (the last argument is the number of components), with as
        // many values of p.
        return PointCloudData{PointCloud{DataArray("points", points.data(), 3, 3)},
                              {DataArray("p", p.data(), 3)}};
    }
    // A block with no points and no cells, its arrays as the others'.
    static void empty(UnstructuredData& d) {
        // The casts give each null pointer its element type. An empty block must still show the
        // same types, names and components as the others, so that being empty is all that sets it
        // apart; the field data is left as it was.
        d.grid.points = DataArray("points", static_cast<const double*>(nullptr), 0, 3);
        d.grid.connectivity = DataArray("connectivity", static_cast<const std::int32_t*>(nullptr), 0);
        d.grid.offsets = DataArray("offsets", static_cast<const std::int32_t*>(nullptr), 0);
        d.grid.types = DataArray("types", static_cast<const std::uint8_t*>(nullptr), 0);
        d.pointData = {DataArray("p", static_cast<const double*>(nullptr), 0),
                       DataArray("E", static_cast<const float*>(nullptr), 0, 3)};
        d.cellData = {DataArray("c", static_cast<const std::int32_t*>(nullptr), 0)};
    }
};

template <typename Data>
std::error_code pieces(const fs::path& index, const Data& d, std::string* why,
                       const WriteOptions& options = {}) {
    // One template serves meshes and clouds: the type of `d` chooses the library's overload, and a
    // null `why` chooses the form without the sentence.
    return why ? writeParallelFile(MPI_COMM_WORLD, index, d, options, why)
               : writeParallelFile(MPI_COMM_WORLD, index, d, options);
}

template <typename Data>
std::error_code step(ParallelTimeSeries& s, double time, const Data& d, std::string* why) {
    return why ? s.write(time, d, why) : s.write(time, d);
}

// A mesh changed by `change` on rank `on` (-1: every rank), written as
// r.pvtu in the case's folder.
Write changed(int on, std::function<void(UnstructuredData&, const Mesh&)> change) {
    // Captured by value, since the case is run after this function has returned.
    return [on, change](int rank, const fs::path& dir, std::string* why) {
        const Mesh m;
        UnstructuredData d = m.mesh();
        // Ranks that are not changed write their valid mesh all the same, as the write needs all
        // of them to take part.
        if (on < 0 || rank == on) change(d, m);
        return pieces(dir / "r.pvtu", d, why);
    };
}

// A cloud changed likewise, written as r.pvtp.
Write changedCloud(int on, std::function<void(PointCloudData&, const Mesh&)> change) {
    return [on, change](int rank, const fs::path& dir, std::string* why) {
        const Mesh m;
        // The cloud is built anew in each run, so a change stays within that run.
        PointCloudData d = m.cloud();
        if (on < 0 || rank == on) change(d, m);
        return pieces(dir / "r.pvtp", d, why);
    };
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // 4 tuples for 5 points. An unstructured grid has no block size to quote, so the sentence
    // gives the grid's node count instead.
    c.push_back({"TupleCount",
                 changed(2, [](UnstructuredData& d,
                               const Mesh& m) { d.pointData[0] = DataArray("p", m.p.data(), 4); }),
                 WriteError::tupleCount,
                 "rank 2: point array `p`: 4 tuples, the grid has 5 nodes"});
    c.push_back({"TwoRanksRefuseTheLowestSays",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     UnstructuredData d = m.mesh();
                     // One value for two cells is a fault too, but a higher rank's, so it must
                     // stay unsaid.
                     if (rank == 2) d.cellData[0] = DataArray("c", m.c.data(), 1);
                     // With one type the grid has 1 cell, and 2 offsets are then one more than the
                     // cells. That is the form which lists the cells' starts and has to begin at
                     // 0, but these begin at 4. So the shortened types are told as a fault of the
                     // offsets.
                     if (rank == 1) d.grid.types = DataArray("types", m.types.data(), 1);
                     return pieces(dir / "r.pvtu", d, why);
                 },
                 WriteError::offsets,
                 "rank 1: offsets: 2 values for 1 cells, the cells' starts, begin at 4, not 0"});
    c.push_back({"Threads",
                 [](int rank, const fs::path& dir, std::string* why) {
                     (void)rank;
                     const Mesh m;
                     // The mesh itself is valid; the thread count of -1 is given on every rank,
                     // and rank 0 is the one named.
                     return pieces(dir / "r.pvtu", m.mesh(), why, WriteOptions{Encoding::raw, -1});
                 },
                 WriteError::threads, "rank 0: thread count -1: negative"});
    // A single empty block is no fault, as LowestWithPointsIsTheReference relies on; here every
    // rank has one, and nothing is left to write.
    c.push_back({"NoRankHasPoints", changed(-1, [](UnstructuredData& d, const Mesh&) { Mesh::empty(d); }),
                 WriteError::blocksDoNotTile, "no rank's block has points"});
    c.push_back({"PointsType",
                 changed(1,
                         [](UnstructuredData& d, const Mesh& m) {
                             // The coordinates and their count stay the same, so nothing but the
                             // element type can be refused.
                             d.grid.points = DataArray("points", m.points32, 3);
                         }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on the points' type: Float64 and Float32"});
    c.push_back({"ArrayType",
                 changed(2, [](UnstructuredData& d,
                               const Mesh& m) { d.pointData[0] = DataArray("p", m.p32); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on point array `p`'s type: Float64 and Float32"});
    // 5 tuples fit the 5 points, but with no component count given they have one component each
    // instead of 3.
    c.push_back({"Components",
                 changed(1, [](UnstructuredData& d,
                               const Mesh& m) { d.pointData[1] = DataArray("E", m.e.data(), 5); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on point array `E`'s components: 3 and 1"});
    // The names differ only in case, which is enough to make them different arrays.
    c.push_back({"CellNames",
                 changed(1, [](UnstructuredData& d,
                               const Mesh& m) { d.cellData[0] = DataArray("C", m.c); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on the cell arrays: (`c`) and (`C`)"});
    // Rank 2 gives both values of `cycle` where the others give one.
    c.push_back({"FieldTuples",
                 changed(2, [](UnstructuredData& d,
                               const Mesh& m) { d.fieldData[0] = DataArray("CYCLE", m.cycle); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on field array `CYCLE`'s tuples: 1 and 2"});
    // Rank 0 has no points: rank 1's block is the one the others agree with.
    c.push_back({"LowestWithPointsIsTheReference",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     UnstructuredData d = m.mesh();
                     // Rank 0's arrays keep their names and types, so its empty block adds no
                     // disagreement of its own.
                     if (rank == 0) Mesh::empty(d);
                     // Drops E, leaving `p` alone. If the empty rank 0 were the one compared with,
                     // the sentence would name ranks 0 and 2 instead of 1 and 2.
                     if (rank == 2) d.pointData.pop_back();
                     return pieces(dir / "r.pvtu", d, why);
                 },
                 WriteError::blocksDisagree,
                 "ranks 1 and 2 disagree on the point arrays: (`p`, `E`) and (`p`)"});
    // The array keeps its type and its 3 tuples; the name is the only change.
    c.push_back({"CloudNames",
                 changedCloud(2, [](PointCloudData& d,
                                    const Mesh& m) { d.pointData[0] = DataArray("q", m.p.data(), 3); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on the point arrays: (`p`) and (`q`)"});
    // 2 tuples for the cloud's 3 points. The check and the wording are those of the mesh, which
    // calls points nodes as well.
    c.push_back({"CloudTupleCount",
                 changedCloud(1, [](PointCloudData& d,
                                    const Mesh& m) { d.pointData[0] = DataArray("p", m.p.data(), 2); }),
                 WriteError::tupleCount,
                 "rank 1: point array `p`: 2 tuples, the grid has 3 nodes"});
    c.push_back({"MeshNotAnIndex",
                 [](int rank, const fs::path& dir, std::string* why) {
                     (void)rank;
                     const Mesh m;
                     // The ending belongs to another kind of file, and the sentence names the one
                     // that a mesh needs.
                     return pieces(dir / "r.vti", m.mesh(), why);
                 },
                 WriteError::fileName, "the index `@/r.vti` must end in .pvtu"});
    c.push_back({"CloudNotAnIndex",
                 [](int rank, const fs::path& dir, std::string* why) {
                     (void)rank;
                     const Mesh m;
                     // The ending .pvtu would be right for a mesh; the one required follows the
                     // kind of data and not just any index name.
                     return pieces(dir / "r.pvtu", m.cloud(), why);
                 },
                 WriteError::fileName, "the index `@/r.pvtu` must end in .pvtp"});
    c.push_back({"MissingFolder",
                 [](int rank, const fs::path& dir, std::string* why) {
                     (void)rank;
                     const Mesh m;
                     // The folder `out` is never made, and the refusal carries the standard code
                     // for a missing path.
                     return pieces(dir / "out" / "r.pvtu", m.mesh(), why);
                 },
                 std::make_error_code(std::errc::no_such_file_or_directory),
                 "the folder `@/out` of `@/out/r.pvtu` does not exist"});
    c.push_back({"SeriesStepOfAnotherKind",
                 [](int rank, const fs::path& dir, std::string* why) {
                     (void)rank;
                     const Mesh m;
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     // This first step must succeed, for it makes s.pvd a series of .pvtu files.
                     // Its failure would return a code that the case does not expect.
                     if (series.write(0, m.mesh())) return std::make_error_code(std::errc::io_error);
                     // The time goes up from 0 to 1, so only the kind of the step can be refused.
                     // The first step's files remain in the folder.
                     return step(series, 1, m.cloud(), why);
                 },
                 WriteError::gridKind, "a step of .pvtp files in `@/s.pvd`, a series of .pvtu files",
                 false});
    c.push_back({"SeriesReopenedWithAnotherKind",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     {
                         // The inner block ends the first series before the second is made, so
                         // `again` can learn of the earlier step only from s.pvd.
                         ParallelTimeSeries first(MPI_COMM_WORLD, dir / "s.pvd");
                         if (first.write(0, m.mesh()))
                             return std::make_error_code(std::errc::io_error);
                     }
                     ParallelTimeSeries again(MPI_COMM_WORLD, dir / "s.pvd");
                     // 2 × 2 × 2 nodes at z offset 0, 1 or 2: neighbours share one layer and the
                     // blocks tile the box. The image is therefore valid in itself, and the
                     // refusal comes from the .pvtu step already listed.
                     const ImageData image{ImageGrid{Vec3i(2, 2, 2), Vec3d(0, 0, 0),
                                                     Vec3d(1, 1, 1), Vec3i(0, 0, rank)},
                                           {},
                                           {}};
                     // Unlike a second step in the same series, this gives WriteError::collection
                     // and not gridKind: the listed file is not a .pvti, so the collection cannot
                     // be continued with images.
                     return step(again, 1, image, why);
                 },
                 WriteError::collection,
                 "`@/s.pvd` is not a collection that a series can continue: not VTK's collection "
                 "format, or listing parts, groups, times that do not increase, a file twice, or "
                 "one outside its folder or not a .pvti",
                 false});
    c.push_back({"SeriesRanksGiveOtherKinds",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     // Each rank calls write once on the same series, whichever branch it takes,
                     // so the calls still meet although their data types differ.
                     return rank == 2 ? step(series, 0, m.cloud(), why)
                                      : step(series, 0, m.mesh(), why);
                 },
                 WriteError::gridKind,
                 "ranks 0 and 2 disagree on the step's kind: .vtu and .vtp files"});
    c.push_back({"SeriesTimes",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     // Times 0, 0.5 and 2.5: two ranks differ from rank 0, and the lower one is
                     // named.
                     return step(series, rank == 2 ? 2.5 : 0.5 * rank, m.mesh(), why);
                 },
                 WriteError::time, "ranks 0 and 1 disagree on the time: 0 and 0.5"});
    c.push_back({"SeriesTupleCount",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     PointCloudData d = m.cloud();
                     // One value short of the cloud's 3 points, on rank 2 alone.
                     if (rank == 2) d.pointData[0] = DataArray("p", m.p.data(), 2);
                     // The layout is given outright here, with default options; the other series
                     // in this table leave it out.
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd", {},
                                               ParallelLayout::pieces);
                     return step(series, 1, d, why);
                 },
                 WriteError::tupleCount,
                 "rank 2: point array `p`: 2 tuples, the grid has 3 nodes"});
    c.push_back({"SeriesPointsDisagree",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Mesh m;
                     UnstructuredData d = m.mesh();
                     // The change of the PointsType case, now through a series: the code and the
                     // sentence must come out the same as from the plain parallel write.
                     if (rank == 1) d.grid.points = DataArray("points", m.points32, 3);
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     return step(series, 1, d, why);
                 },
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on the points' type: Float64 and Float32"});
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // The cases change ranks 1 and 2 and name them in their sentences, so another number of ranks
    // could not give the expected text.
    bool ok = size == 3;
    if (!ok && rank == 0) std::cerr << "usage: said_kinds, on 3 ranks" << std::endl;
    // Skipped on every rank alike when the count is wrong, so all of them still reach MPI_Finalize
    // and exit with 1.
    if (ok) ok = heldEverywhere(cases(), rank, size);
    MPI_Finalize();
    return ok ? 0 : 1;
}
