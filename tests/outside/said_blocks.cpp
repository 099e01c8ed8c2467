// The sentence of every parallel refusal, on 3 ranks: each case a
// collective write that fails, through the overload that gives the
// sentence; every rank's sentence and code are gathered (for this check
// alone: the writer gives each rank the sentence without it) and compared
// with the case's, and the plain overload must return the same code.
// Refused writes leave their folder empty. Last, each rank's block with a
// halo of its own, written through windows: its piece holds the bytes of
// the packed block's; and rank 0 alone asking for the sentence waits for
// no other rank.
//
// usage: said_blocks   (in an empty folder, on 3 ranks)
// Prints on rank 0 one line per case, "NAME: ok" or what differed, and
// exits 0 when every case held on every rank, else 1.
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

#include "said_table.h"

using namespace domain;
namespace fs = std::filesystem;

namespace {

// One rank's z-slab of a grid of 6 x 5 x 7 nodes: nodes 2r .. 2r + 2 along
// z, 90 nodes and 40 cells, with phi (Float64) and E (Float32, 3
// components) per node, m (Int32) per cell and CYCLE as field data.
struct Slab {
    // One value per node: 6 × 5 × 3 = 90. The values are the same on every rank, so the slabs
    // differ only in their offset along z.
    std::vector<double> phi = std::vector<double>(90, 1.0);
    // 90 nodes of 3 components each, stored node by node: 270 values.
    std::vector<float> e = std::vector<float>(270, 2.0f);
    // One value per cell, one fewer than the nodes along each axis: 5 × 4 × 2 = 40.
    std::vector<std::int32_t> m = std::vector<std::int32_t>(40, 3);
    // Two values, though data() gives only the first as one tuple; FieldTuples passes the whole
    // vector to make one rank's count differ.
    std::vector<std::int32_t> cycle = std::vector<std::int32_t>(2, 7);

    // The slabs tile the box by sharing one layer of nodes with each neighbour: rank 0 holds z
    // nodes 0..2, rank 1 holds 2..4 and rank 2 holds 4..6, so no cell is held twice and none is
    // left out. Every caller keeps its Slab alive until the write has returned; a new caller
    // should do the same.
    ImageData data(int rank) const {
        return ImageData{
            ImageGrid{Vec3i(6, 5, 3), Vec3d(0, 0, 0), Vec3d(0.5, 1, 1), Vec3i(0, 0, 2 * rank)},
            {DataArray("phi", phi), DataArray("E", e, 3)},
            {DataArray("m", m)},
            {DataArray("CYCLE", cycle.data(), 1)}};
    }
};

std::error_code pieces(const fs::path& index, const ImageData& d, std::string* why,
                       const WriteOptions& options = {}) {
    // A null `why` picks the overload without the sentence, so one case body serves both forms
    // with the same index, block and options.
    return why ? writeParallelImageFile(MPI_COMM_WORLD, index, d, options, why)
               : writeParallelImageFile(MPI_COMM_WORLD, index, d, options);
}

std::error_code oneFile(const fs::path& file, const ImageData& d, std::string* why) {
    // The empty options and MPI_INFO_NULL are spelled out in the first call only because `why`
    // comes after them in the parameter list.
    return why ? writeSharedImageFile(MPI_COMM_WORLD, file, d, {}, MPI_INFO_NULL, why)
               : writeSharedImageFile(MPI_COMM_WORLD, file, d);
}

std::error_code step(ParallelTimeSeries& s, double time, const ImageData& d, std::string* why) {
    // The series must have been made on every rank beforehand, as each rank calls this for the
    // same step.
    return why ? s.write(time, d, why) : s.write(time, d);
}

// A slab changed by `change` on rank `on` (-1: every rank), written as
// r.pvti in the case's folder.
Write changed(int on, std::function<void(ImageData&, const Slab&)> change) {
    // `on` and `change` are captured by value, because the case runs long after changed() has
    // returned.
    return [on, change](int rank, const fs::path& dir, std::string* why) {
        const Slab s;
        // A new block for each call, so that one run's change cannot carry over into the next run
        // of the case.
        ImageData d = s.data(rank);
        // The other ranks keep their valid slab but still go on to the write: it is collective
        // over MPI_COMM_WORLD, and a rank that left here would keep the others waiting.
        if (on < 0 || rank == on) change(d, s);
        return pieces(dir / "r.pvti", d, why);
    };
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // One tuple short of the 6 × 5 × 3 = 90 nodes. Only rank 2's block is at fault, yet ranks 0
    // and 1 must return the same code and sentence.
    c.push_back(
        {"TupleCount",
         changed(2, [](ImageData& d,
                       const Slab& s) { d.pointData[0] = DataArray("phi", s.phi.data(), 89); }),
         WriteError::tupleCount,
         "rank 2: point array `phi`: 89 tuples, its block 6 × 5 × 3 has 90 nodes"});
    c.push_back({"TwoRanksRefuseTheLowestSays",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     ImageData d = s.data(rank);
                     // 41 tuples for 40 cells is a refusal of its own, but rank 2 is not the
                     // lowest rank with one, so neither its code nor its sentence may come out.
                     if (rank == 2) d.cellData[0] = DataArray("m", s.m.data(), 41);
                     // This is the fault that must be told: rank 1 is the lowest rank that
                     // refuses, and the code expected is its negativeCount, not rank 2's
                     // tupleCount.
                     if (rank == 1) d.grid.counts[1] = -5;
                     return pieces(dir / "r.pvti", d, why);
                 },
                 WriteError::negativeCount, "rank 1: node counts (6, -5, 3): one is negative"});
    c.push_back({"RangeNotWholeTuples",
                 changed(1,
                         [](ImageData& d, const Slab& s) {
                             // Outlives the write.
                             static std::vector<float> shorter;
                             // 270 - 1 = 269 = 89 × 3 + 2, so two values are left over. The vector
                             // is filled anew on each call, and it is static because this lambda
                             // returns before changed() calls the write.
                             shorter.assign(s.e.begin(), s.e.end() - 1);
                             d.pointData[1] = DataArray("E", shorter, 3);
                         }),
                 WriteError::components,
                 "rank 1: point array `E`: 269 values, not a whole number of 3-component tuples"});
    // With no name to quote, the sentence has to point at the array by its place in the list,
    // counted from 0.
    c.push_back(
        {"EmptyName",
         changed(0, [](ImageData& d, const Slab& s) { d.cellData[0] = DataArray("", s.m); }),
         WriteError::name, "rank 0: cell array 0 (from 0): an empty name"});
    // Every rank has the same fault, and the sentence names rank 0, the lowest. A spacing of 0
    // matters here because the block has 3 nodes along z.
    c.push_back(
        {"Spacing", changed(-1, [](ImageData& d, const Slab&) { d.grid.spacing[2] = 0; }),
         WriteError::spacing,
         "rank 0: spacing (0.5, 1, 0): 0 along z, an axis of 3 nodes, is not finite and positive"});
    c.push_back(
        {"Threads",
         [](int rank, const fs::path& dir, std::string* why) {
             const Slab s;
             // The block is valid on every rank and only the options are wrong, so this reaches
             // the check of the thread count and no other.
             return pieces(dir / "r.pvti", s.data(rank), why, WriteOptions{Encoding::raw, -1});
         },
         WriteError::threads, "rank 0: thread count -1: negative"});
    // Rank 2 moves from z nodes 4..6 to 3..5 while rank 1 holds 2..4. Sharing layer 4 alone would
    // be the normal seam; sharing layers 3 and 4 means that both hold the cells between them.
    c.push_back({"Overlap", changed(2, [](ImageData& d, const Slab&) { d.grid.offset[2] -= 1; }),
                 WriteError::blocksDoNotTile,
                 "blocks of ranks 1 and 2 overlap in nodes (0..5, 0..4, 3..4)"});
    // Rank 2 moves to z nodes 5..7 while rank 1 ends at 4, so the cells between layers 4 and 5
    // belong to no block. The box follows the moved block and ends at 7; the cell named is the one
    // at the low corner of the gap.
    c.push_back({"Gap", changed(2, [](ImageData& d, const Slab&) { d.grid.offset[2] += 1; }),
                 WriteError::blocksDoNotTile,
                 "the blocks leave a gap in the box (0..5, 0..4, 0..7): no block holds the cell "
                 "of nodes (0..1, 0..1, 4..5)"});
    c.push_back({"OneLayer",
                 changed(1,
                         [](ImageData& d, const Slab& s) {
                             // Rank 1 is cut down to the single layer z = 4. Its arrays are cut to
                             // match, or the write would be refused for a tuple count before the
                             // blocks are compared.
                             d.grid.offset[2] = 4;
                             d.grid.counts[2] = 1;
                             // One layer has 6 × 5 × 1 = 30 nodes.
                             d.pointData = {DataArray("phi", s.phi.data(), 30),
                                            DataArray("E", s.e.data(), 30, 3)};
                             // 5 × 4 = 20 cells: a block that is one node thick still counts one
                             // layer of cells along that axis, not none.
                             d.cellData = {DataArray("m", s.m.data(), 20)};
                         }),
                 WriteError::blocksDoNotTile,
                 "rank 1's block (0..5, 0..4, 4..4) has one node along z, where the box "
                 "(0..5, 0..4, 0..6) has 7"});
    c.push_back({"NoNodes",
                 changed(-1,
                         [](ImageData& d, const Slab&) {
                             // The arrays go with the nodes, so each block is consistent in itself
                             // and the refusal comes from the ranks taken together.
                             d = ImageData{ImageGrid{Vec3i(0, 0, 0), Vec3d(), Vec3d()}, {}, {}};
                         }),
                 WriteError::blocksDoNotTile, "no rank's block has nodes"});
    // A difference as small as 1e-12 is refused, and the sentence must print it in full; rounded
    // to 0, it would show two equal origins.
    c.push_back({"Origin", changed(1, [](ImageData& d, const Slab&) { d.grid.origin[1] = 1e-12; }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on the origin: (0, 0, 0) and (0, 1e-12, 0)"});
    // 0.25 is a valid spacing by itself, so only the comparison between ranks can refuse it.
    c.push_back({"SpacingDisagrees",
                 changed(2, [](ImageData& d, const Slab&) { d.grid.spacing[0] = 0.25; }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on the spacing: (0.5, 1, 1) and (0.25, 1, 1)"});
    // Names are compared with their case: `Phi` is not `phi`. The sentence lists all the names of
    // both ranks, not just the one that differs.
    c.push_back(
        {"Names",
         changed(1, [](ImageData& d, const Slab& s) { d.pointData[0] = DataArray("Phi", s.phi); }),
         WriteError::blocksDisagree,
         "ranks 0 and 1 disagree on the point arrays: (`phi`, `E`) and (`Phi`, `E`)"});
    c.push_back({"Type",
                 changed(2,
                         [](ImageData& d, const Slab& s) {
                             // 90 floats take up half the bytes of the 90 doubles, so the storage
                             // is large enough and the tuple count is right; the type is all that
                             // differs.
                             d.pointData[0] =
                                 DataArray("phi", reinterpret_cast<const float*>(s.phi.data()), 90);
                         }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on point array `phi`'s type: Float64 and Float32"});
    // With no component count given, E is 90 tuples of one component. The tuple count still fits
    // the block, which leaves the components as the only difference.
    c.push_back({"Components",
                 changed(1, [](ImageData& d,
                               const Slab& s) { d.pointData[1] = DataArray("E", s.e.data(), 90); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on point array `E`'s components: 3 and 1"});
    // An empty list is printed as (), so the sentence still shows both sides.
    c.push_back({"Missing", changed(2, [](ImageData& d, const Slab&) { d.cellData.clear(); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 2 disagree on the cell arrays: (`m`) and ()"});
    // Passing the whole vector gives rank 1 two tuples, where the others have one. Field data has
    // no node or cell count to be held against, so only the ranks' comparison finds this.
    c.push_back({"FieldTuples",
                 changed(1, [](ImageData& d,
                               const Slab& s) { d.fieldData[0] = DataArray("CYCLE", s.cycle); }),
                 WriteError::blocksDisagree,
                 "ranks 0 and 1 disagree on field array `CYCLE`'s tuples: 1 and 2"});
    c.push_back({"NotAnIndex",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     // `@` in the expected sentence takes the place of the case's folder. The
                     // blocks are valid: the name alone is refused.
                     return pieces(dir / "r.vti", s.data(rank), why);
                 },
                 WriteError::fileName, "the index `@/r.vti` must end in .pvti"});
    c.push_back({"MissingFolder",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     // No rank creates `out`. The code is a standard errc value rather than a
                     // WriteError, as the fault lies in the file system and not in the data.
                     return pieces(dir / "out" / "r.pvti", s.data(rank), why);
                 },
                 std::make_error_code(std::errc::no_such_file_or_directory),
                 "the folder `@/out` of `@/out/r.pvti` does not exist"});
    c.push_back({"OneFileTupleCount",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     ImageData d = s.data(rank);
                     // 39 tuples against 5 × 4 × 2 = 40 cells: the same check as for pieces,
                     // reached through the one-file writer.
                     if (rank == 2) d.cellData[0] = DataArray("m", s.m.data(), 39);
                     return oneFile(dir / "r.vti", d, why);
                 },
                 WriteError::tupleCount,
                 "rank 2: cell array `m`: 39 tuples, its block 6 × 5 × 3 has 40 cells"});
    c.push_back({"WindowNotItsBlocks",
                 changed(1,
                         [](ImageData& d, const Slab& s) {
                             // The window's three parts are the size of the whole array, the first
                             // node taken and the number taken. The array has all 90 nodes, but
                             // the window takes 6 × 5 × 2 = 60 of them, one layer too few for the
                             // block.
                             const ArrayWindow w{Vec3i(6, 5, 3), Vec3i(0, 0, 0), Vec3i(6, 5, 2)};
                             d.pointData[0] = DataArray("phi", s.phi, w);
                         }),
                 WriteError::window,
                 "rank 1: point array `phi`: a window of 6 × 5 × 2, its block 6 × 5 × 3 has "
                 "6 × 5 × 3 nodes"});
    c.push_back({"OneFileWindowNotItsBlocks",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     ImageData d = s.data(rank);
                     // Built on every rank but used on rank 2 only; the others pass the packed
                     // array.
                     const ArrayWindow w{Vec3i(6, 5, 3), Vec3i(0, 0, 0), Vec3i(6, 5, 2)};
                     if (rank == 2) d.pointData[0] = DataArray("phi", s.phi, w);
                     return oneFile(dir / "r.vti", d, why);
                 },
                 WriteError::window,
                 "rank 2: point array `phi`: a window of 6 × 5 × 2, its block 6 × 5 × 3 has "
                 "6 × 5 × 3 nodes"});
    c.push_back({"OneFileMissingFolder",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     // The sentence differs from that of MissingFolder only in the file it names,
                     // here the .vti itself rather than an index.
                     return oneFile(dir / "out" / "r.vti", s.data(rank), why);
                 },
                 std::make_error_code(std::errc::no_such_file_or_directory),
                 "the folder `@/out` of `@/out/r.vti` does not exist"});
    c.push_back(
        {"OneFileEncodingsDiffer",
         [](int rank, const fs::path& dir, std::string* why) {
             const Slab s;
             // Rank 1 alone asks for ascii. The sentence begins with rank 0 all the same and does
             // not name the rank that differs.
             const WriteOptions options{rank == 1 ? Encoding::ascii : Encoding::raw};
             return why ? writeSharedImageFile(MPI_COMM_WORLD, dir / "r.vti", s.data(rank),
                                               options, MPI_INFO_NULL, why)
                        : writeSharedImageFile(MPI_COMM_WORLD, dir / "r.vti", s.data(rank),
                                               options);
         },
         WriteError::notInOneFile,
         "rank 0: the ranks ask for different encodings, which one file cannot hold"});
    c.push_back({"SeriesTimes",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     // The times are 0, 0.5 and 2.5, so ranks 1 and 2 both differ from rank 0. The
                     // sentence must name the lower of the two.
                     return step(series, rank == 2 ? 2.5 : 0.5 * rank, s.data(rank), why);
                 },
                 WriteError::time, "ranks 0 and 1 disagree on the time: 0 and 0.5"});
    c.push_back({"SeriesTimeNotFinite",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     // A NaN is not equal even to itself, so comparing the ranks' times first
                     // would report a disagreement. The case asks for the sentence about a time
                     // that is not finite.
                     return step(series, NAN, s.data(rank), why);
                 },
                 WriteError::time, "time nan (rank 0's): not finite"});
    c.push_back({"SeriesOverlap",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     ImageData d = s.data(rank);
                     // The shift of the Overlap case, to check that a series hands on the block's
                     // refusal with its sentence unchanged.
                     if (rank == 2) d.grid.offset[2] -= 1;
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     return step(series, 1, d, why);
                 },
                 WriteError::blocksDoNotTile,
                 "blocks of ranks 1 and 2 overlap in nodes (0..5, 0..4, 3..4)"});
    c.push_back({"SeriesNotACollection",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     // The stream is a temporary, closed at the end of this statement, so the text
                     // is in the file before rank 0 enters the barrier.
                     if (rank == 0) std::ofstream(dir / "s.pvd") << "not a collection";
                     // Without this, another rank could open the series before rank 0 has written
                     // the file.
                     MPI_Barrier(MPI_COMM_WORLD);
                     ParallelTimeSeries series(MPI_COMM_WORLD, dir / "s.pvd");
                     // The constructor gives no code, so the bad collection is told by the first
                     // write. The file made above stays in the folder, so this case cannot end
                     // with an empty one.
                     return step(series, 1, s.data(rank), why);
                 },
                 WriteError::collection,
                 "`@/s.pvd` is not a collection that a series can continue: not VTK's collection "
                 "format, or listing parts, groups, times that do not increase, a file twice, or "
                 "one outside its folder or not a .pvti",
                 false});
    c.push_back({"SeriesChangedByAnother",
                 [](int rank, const fs::path& dir, std::string* why) {
                     const Slab s;
                     // Both series are made before either writes, so `second` knows the folder
                     // only as it was without s.pvd.
                     ParallelTimeSeries first(MPI_COMM_WORLD, dir / "s.pvd");
                     ParallelTimeSeries second(MPI_COMM_WORLD, dir / "s.pvd");
                     // If this preparing write fails, the case returns io_error, which is not the
                     // code expected, and so it cannot pass by accident.
                     if (first.write(0, s.data(rank)))
                         return std::make_error_code(std::errc::io_error);
                     // Time 1 comes after the step at 0, so the order of times is no reason to
                     // refuse; what is left is that s.pvd is no longer as `second` knew it.
                     return step(second, 1, s.data(rank), why);
                 },
                 std::make_error_code(std::errc::device_or_resource_busy),
                 "`@/s.pvd` was replaced or changed by another writer since this series last read "
                 "or wrote it",
                 false});
    return c;
}

// Each rank's block with a halo of its own (one layer of nodes around it),
// written through windows: every rank's piece holds the bytes of the piece
// written from the packed copy. Returns what differed, on rank 0.
std::string piecesWithHalos(int rank, int size) {
    const Slab s;
    const ImageData packed = s.data(rank);
    // One node of halo on both sides of each axis: 6 + 2, 5 + 2 and 3 + 2. The block's own nodes
    // start at (1, 1, 1).
    const ArrayWindow nodes{Vec3i(8, 7, 5), Vec3i(1, 1, 1), Vec3i(6, 5, 3)};
    // The same for cells, 5 × 4 × 2 of them inside 7 × 6 × 4.
    const ArrayWindow cells{Vec3i(7, 6, 4), Vec3i(1, 1, 1), Vec3i(5, 4, 2)};
    // The halo values -1, -2 and -3 never occur in the packed arrays, so one of them reaching a
    // file would change its bytes.
    std::vector<double> phi(8 * 7 * 5, -1.0);
    std::vector<float> e(3 * phi.size(), -2.0f);
    std::vector<std::int32_t> m(7 * 6 * 4, -3);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i) {
                // x runs fastest, then y, then z. The block's first node is at 1 + 8 × (1 + 7 × 1)
                // = 65; the factors are the padded sizes 8 and 7.
                const std::size_t at = std::size_t((i + 1) + 8 * ((j + 1) + 7 * (k + 1)));
                // The packed index uses the block's own sizes; its last node (5, 4, 2) is at 5 + 6
                // × (4 + 5 × 2) = 89.
                phi[at] = s.phi[std::size_t(i + 6 * (j + 5 * k))];
                for (int c = 0; c < 3; ++c) e[3 * at + std::size_t(c)] = 2.0f;
                // The loops run over nodes, so the last one along each axis has no cell. The first
                // cell lands at 1 + 7 × (1 + 6 × 1) = 50.
                if (i < 5 && j < 4 && k < 2) m[std::size_t((i + 1) + 7 * ((j + 1) + 6 * (k + 1)))] = 3;
            }
    // The copy keeps the grid and the field data, so the two writes differ only in how their point
    // and cell arrays are laid out.
    ImageData windowed = packed;
    windowed.pointData = {DataArray("phi", phi, nodes), DataArray("E", e, nodes, 3)};
    windowed.cellData = {DataArray("m", m, cells)};
    const fs::path a = fs::absolute("halo_windowed"), b = fs::absolute("halo_packed");
    if (rank == 0) fs::create_directory(a), fs::create_directory(b);
    // The other ranks must not write before rank 0 has made both folders.
    MPI_Barrier(MPI_COMM_WORLD);
    std::string why;
    std::string differs;
    // Both writes run whatever the first one returns, so that every rank makes the same collective
    // calls in the same order.
    if (writeParallelImageFile(MPI_COMM_WORLD, a / "h.pvti", windowed, {}, &why))
        differs = "the windowed blocks were refused: " + why;
    if (writeParallelImageFile(MPI_COMM_WORLD, b / "h.pvti", packed, {}, &why))
        differs += "the packed blocks were refused: " + why;
    // This rank's piece in each set's one run folder.
    const auto piece = [&](const fs::path& dir) {
        // Each folder has had one write, so the first subfolder found is its run folder. A missing
        // folder or an unreadable piece gives an empty string.
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_directory()) {
                std::ifstream in(entry.path() / ("piece_" + std::to_string(rank) + ".vti"),
                                 std::ios::binary);
                return std::string((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            }
        return std::string();
    };
    // The test for an empty piece is needed: two missing files would otherwise compare as equal.
    if (differs.empty() && (piece(a).empty() || piece(a) != piece(b)))
        differs = "rank " + std::to_string(rank) + "'s windowed piece differs from its packed one";
    // Every rank comes here, those with nothing to report bringing an empty string; a rank
    // returning earlier would be missing from the gathering.
    const std::vector<std::string> all = gathered(differs, size);
    std::string said;
    for (const std::string& d : all)
        if (!d.empty()) said += "\n  " + d;
    return said;
}

// Rank 0 alone asks for the sentence, the others call the plain forms: no
// rank waits for another, and rank 0 has the sentence. Returns what
// differed, on rank 0.
std::string onlyRankZeroAsks(int rank) {
    const Slab s;
    const fs::path dir = fs::absolute("alone");
    if (rank == 0) fs::create_directory(dir);
    MPI_Barrier(MPI_COMM_WORLD);
    std::string why;
    // A null pointer makes ranks 1 and 2 take the plain overloads, so one collective call is
    // entered through two different forms. If the form with the sentence needed an extra exchange,
    // this check would hang.
    std::string* const asks = rank == 0 ? &why : nullptr;
    std::string differs;
    // The write is an argument of expect and so has finished before the body reads `why`. The four
    // sentences wanted are all different, so one left from an earlier call cannot pass for the
    // next.
    const auto expect = [&](const char* what, std::error_code e, const std::string& want) {
        if (rank == 0 && (!e || why != want))
            differs += std::string("\n  ") + what + ": " + e.message() + ", said: " + why;
    };
    ImageData overlapping = s.data(rank);
    // A refusal that comes from comparing the ranks' blocks, before any question of folders.
    if (rank == 2) overlapping.grid.offset[2] -= 1;
    expect("plan", pieces(dir / "r.pvti", overlapping, asks),
           "blocks of ranks 1 and 2 overlap in nodes (0..5, 0..4, 3..4)");
    // These sentences are compared directly, without the table's `@`, so the full paths are
    // spelled out.
    const std::string folder = (dir / "out").u8string(), index = (dir / "out" / "r.pvti").u8string();
    expect("commit", pieces(dir / "out" / "r.pvti", s.data(rank), asks),
           "the folder `" + folder + "` of `" + index + "` does not exist");
    const std::string file = (dir / "out" / "r.vti").u8string();
    expect("one file", oneFile(dir / "out" / "r.vti", s.data(rank), asks),
           "the folder `" + folder + "` of `" + file + "` does not exist");
    {
        ParallelTimeSeries series(MPI_COMM_WORLD, dir / "out" / "s.pvd");
        // The file named is the index of the series' first step, s_000000.pvti, and not s.pvd.
        const std::string stepFile = (dir / "out" / "s_000000.pvti").u8string();
        expect("series", step(series, 1, s.data(rank), asks),
               "the folder `" + folder + "` of `" + stepFile + "` does not exist");
    }
    return differs;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // The expected sentences name ranks 1 and 2 and a box of 7 nodes along z, so they hold for 3
    // ranks only.
    bool ok = size == 3;
    if (!ok && rank == 0) std::cerr << "usage: said_blocks, on 3 ranks" << std::endl;
    // `ok` must agree on all ranks from here on: the checks below are collective, and each runs
    // only if the one before it held.
    if (ok) ok = heldEverywhere(cases(), rank, size);
    if (ok) {
        const std::string differs = onlyRankZeroAsks(rank);
        int held = differs.empty() ? 1 : 0;
        if (rank == 0) std::cout << "OnlyRankZeroAsks: " << (held ? "ok" : differs) << std::endl;
        // Only rank 0 knows what differed. Sharing its verdict makes every rank take the same
        // branch next and exit with the same status.
        MPI_Bcast(&held, 1, MPI_INT, 0, MPI_COMM_WORLD);
        ok = held == 1;
    }
    if (ok) {
        const std::string differs = piecesWithHalos(rank, size);
        int held = differs.empty() ? 1 : 0;
        if (rank == 0) std::cout << "PiecesWithHalos: " << (held ? "ok" : differs) << std::endl;
        MPI_Bcast(&held, 1, MPI_INT, 0, MPI_COMM_WORLD);
        ok = held == 1;
    }
    // Reached with a wrong number of ranks as well, since the checks are skipped rather than
    // returned from.
    MPI_Finalize();
    return ok ? 0 : 1;
}
