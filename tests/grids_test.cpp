// The kinds of grid other than image data: their refusals, each with its
// sentence and nothing written, the same bytes to a stream and to a file on
// any thread count, and the skeleton of each kind's file.
#include <domain/grids.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/stat.h>
#endif

#include "format/encoding_names.h"
#include "format/grids_detail.h"
#include "format/zlib_blocks.h"
#include "testutil.h"

using namespace domain;

namespace {

using AnyData = std::variant<RectilinearData, StructuredData, UnstructuredData, PointCloudData>;

// The names stand in the order of AnyData's alternatives, since index() picks by position: an
// UnstructuredData is alternative 2 and gets ".vtu". Reordering the variant needs the same change
// here, and a fifth alternative would read past the array's end.
const char* extensionOf(const AnyData& d) {
    const char* names[] = {".vtr", ".vts", ".vtu", ".vtp"};
    return names[d.index()];
}

// Looks at the first byte in memory of a 16-bit 1, which is 1 where the low byte comes first and 0
// otherwise. The expected text of a whole file takes its byte_order from this, so the test holds
// on either kind of machine.
bool littleEndianOrder() {
    const std::uint16_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

const double inf = std::numeric_limits<double>::infinity();
// A NaN compares false with any number, less or greater, so the row that uses it expects the
// sentence about finite values and not the one about order.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The rows' grids: 3 x 2 x 1 rectilinear nodes; 2 x 2 x 1 structured
// points; 5 points under a quad (0 1 2 3) and a triangle (1 2 4); a cloud
// of 3 points.
const double x3[3] = {0, 1, 2};
const double y2[2] = {0, 1};
const double z1[1] = {0};
// Shared by arrays of several lengths, each row saying how many of the six it takes. No tuple
// count given with it may pass 6.
const double values6[6] = {1, 2, 3, 4, 5, 6};
// Stored x y z, point after point. The structured grid takes the first 4 points (12 values) and
// the cloud the first 3 (9 values), so changing an early point changes several grids and the
// cloud's expected text.
const double points5[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0};
// Values 0 to 3 are the quad's points and values 4 to 6 the triangle's; the two cells share points
// 1 and 2.
const std::int32_t connectivity7[7] = {0, 1, 2, 3, 1, 2, 4};
// Where each cell ends in connectivity7: the quad holds values 0 up to 4, the triangle values 4 up
// to 7. The last end must equal the number of connectivity values.
const std::int32_t ends2[2] = {4, 7};
const std::uint8_t quadTriangle[2] = {9, 5};
const std::int32_t cells2[2] = {10, 20};

// 3 * 2 * 1 = 6 nodes need 6 point tuples, and 2 * 1 = 2 cells need 2 cell tuples, the single node
// along z counting as one layer. The refusal rows change a fresh result of this, so it must itself
// be data the writers take.
RectilinearData rectilinear() {
    return RectilinearData{RectilinearGrid{DataArray("x", x3, 3), DataArray("y", y2, 2),
                                           DataArray("z", z1, 1)},
                           {DataArray("p", values6, 6)},
                           {DataArray("c", cells2, 2)}};
}

// 2 * 2 * 1 = 4 nodes and one cell, hence 4 of values6 and 1 of cells2.
StructuredData structured() {
    return StructuredData{StructuredGrid{Vec3i(2, 2, 1), DataArray("points", points5, 4, 3)},
                          {DataArray("p", values6, 4)},
                          {DataArray("c", cells2, 1)}};
}

// Point arrays need 5 tuples, cell arrays 2. The connectivity is Int32 here; other rows put in
// Int64 indices or another form of offsets.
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

// What is refused: each row's data, the reason (and the std::errc value it
// equals) and the sentence.
struct KindRefusedRow {
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    // A function and not the data, so that each test builds its own when it runs. The rows'
    // lambdas convert to this pointer only while they capture nothing.
    AnyData (*data)();
    WriteError reason;
    std::errc old;
    // Compared whole, so rewording a sentence in the library means changing its row here.
    const char* message;
};

// googletest finds this by the argument's namespace, so it must stay in the same one as the row
// type; without it a failing row is printed as raw bytes.
void PrintTo(const KindRefusedRow& r, std::ostream* os) { *os << r.name; }

class KindRefused : public ::testing::TestWithParam<KindRefusedRow> {};

// From the stream writer and the file writer alike in every encoding, with
// nothing written and no file, and refusalOf says the same code and its
// sentence.
TEST_P(KindRefused, WritesNothingAndSaysWhy) {
    const KindRefusedRow& r = GetParam();
    const AnyData data = r.data();
    // Unlike the tests of KindWritten, this loop leaves out no encoding: the row's reason is
    // expected even where this build lacks the encoding's compressor, so the fault in the data
    // must be what is said.
    for (const auto& [name, encoding] : detail::encodingNames) {
        const WriteOptions options{encoding};
        // The generic lambda is compiled once for each alternative of AnyData, so the calls inside
        // pick the overloads for that kind of grid.
        std::visit(
            [&](const auto& d) {
                std::ostringstream out;
                const std::error_code streamed = writeData(out, d, options);
                EXPECT_EQ(streamed, r.reason) << name << ": " << streamed.message();
                // A std::errc compares as an error condition, through the code's category, so one
                // code can equal both its WriteError and the older value.
                EXPECT_EQ(streamed, r.old) << name;
                EXPECT_EQ(out.str(), "") << name;
                // A new folder for each encoding, so that a file left by one cannot be taken for
                // another's.
                TempDir dir;
                EXPECT_EQ(writeFile(dir.path / (std::string("f") + extensionOf(data)), d, options),
                          r.reason)
                    << name;
                // An empty listing rules out an unfinished file under another name as well as the
                // file asked for.
                EXPECT_EQ(entriesOf(dir.path), "") << name;
                const Refusal said = refusalOf(d, options);
                EXPECT_EQ(said.code, r.reason) << name;
                EXPECT_EQ(said.message, r.message) << name;
            },
            data);
    }
}

// Finite and increasing, so the value type is the one thing wrong.
const std::int32_t xInts[3] = {0, 1, 2};
const double xBack[3] = {0, 2, 1};
const double yNaN[2] = {0, notANumber};
// The infinity is value 4, which is 3 * 1 + 1: the y of point 1, as the expected sentence says.
const double pointsInf[12] = {0, 0, 0, 1, inf, 0, 0, 1, 0, 1, 1, 0};
// With 5 points the last index is 4, so the closing 5 is the first value past them.
const std::int32_t connectivityPast[7] = {0, 1, 2, 3, 1, 2, 5};
const std::int32_t connectivityNegative[7] = {0, 1, -1, 3, 1, 2, 4};
// One value for two cells is neither the 2 ends nor the 3 starts that the offsets may be.
const std::int32_t ends1[1] = {4};
// Three values for two cells are read as starts, which must begin at 0. The last one still meets
// the connectivity's 7 values, so the beginning is all that is wrong.
const std::int32_t startsFrom1[3] = {1, 4, 7};
const std::int32_t endsDown[2] = {4, 3};
// Leaves the second cell 6 - 4 = 2 points and the last connectivity value unused. Which of the two
// is said depends on the cell's type: two points are enough for a poly line but not for a polygon.
const std::int32_t endsShort[2] = {4, 6};
const std::int32_t endsPast[2] = {4, 8};
// The second cell is a poly line, which may have two points, so with endsShort the sentence is
// about where the cells end.
const std::uint8_t quadPolyLine[2] = {9, 4};
// The second cell is a polygon, which needs three points. With endsShort its point count is said,
// although the cells also end short of the connectivity.
const std::uint8_t quadPolygon[2] = {9, 7};
const std::uint8_t unknownType[2] = {9, 200};
// The hexahedron comes first and gets the quad's 4 points, half of the 8 it needs.
const std::uint8_t hexTriangle[2] = {12, 5};
const std::uint8_t polyhedron[2] = {42, 5};
const std::uint8_t lagrange[2] = {9, 72};
// The values of quadTriangle in another type, so that the type alone is refused.
const std::int32_t typesInt32[2] = {9, 5};
const double connectivityReal[7] = {0, 1, 2, 3, 1, 2, 4};
// The first three points of points5 as integers: good positions in a type that points may not
// have.
const std::int64_t pointsInt[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};

// The good unstructured grid with its cells replaced. The arrays must hold 7 connectivity values
// and 2 types; the offsets' count alone is a parameter, since 2 values mean ends and 3 mean
// starts. Points and data arrays stay those of 5 points and 2 cells.
UnstructuredData withCells(const std::int32_t* connectivity, const std::int32_t* offsets,
                           std::size_t offsetCount, const std::uint8_t* types) {
    UnstructuredData d = unstructured();
    d.grid.connectivity = DataArray("connectivity", connectivity, 7);
    d.grid.offsets = DataArray("offsets", offsets, offsetCount);
    d.grid.types = DataArray("types", types, 2);
    return d;
}

// Equal to the reasons of all these rows but the polyhedron and the Lagrange cell, which are
// not_supported.
constexpr std::errc invalid = std::errc::invalid_argument;

}  // namespace

// Most rows spoil a good grid in one place. Where a change makes two faults, the expected sentence
// also fixes which is said first, so a change to the order of the library's checks can fail a row
// whose data is still refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, KindRefused,
    ::testing::Values(
        KindRefusedRow{"RectilinearNotIncreasing",
                       [] {
                           RectilinearData d = rectilinear();
                           d.grid.x = DataArray("x", xBack, 3);
                           return AnyData(d);
                       },
                       WriteError::coordinates, invalid,
                       "x coordinates: value 2 (from 0), 1, is not greater than the one before, 2"},
        KindRefusedRow{"RectilinearNaN",
                       [] {
                           RectilinearData d = rectilinear();
                           d.grid.y = DataArray("y", yNaN, 2);
                           return AnyData(d);
                       },
                       WriteError::coordinates, invalid,
                       "y coordinates: value 1 (from 0), nan, is not finite"},
        KindRefusedRow{"RectilinearIntegers",
                       [] {
                           RectilinearData d = rectilinear();
                           d.grid.x = DataArray("x", xInts, 3);
                           return AnyData(d);
                       },
                       WriteError::coordinates, invalid,
                       "x coordinates: 1 component of Int32, one component of Float32 or "
                       "Float64 needed"},
        KindRefusedRow{"RectilinearPointTupleCount",
                       [] {
                           RectilinearData d = rectilinear();
                           // Five tuples where 3 * 2 * 1 = 6 are needed.
                           d.pointData[0] = DataArray("p", values6, 5);
                           return AnyData(d);
                       },
                       WriteError::tupleCount, invalid,
                       "point array `p`: 5 tuples, the grid has 6 nodes"},
        KindRefusedRow{"RectilinearPastInt",
                       [] {
                           RectilinearData d = rectilinear();
                           // Three nodes along x from 2147483646 end at 2147483648, one past the
                           // largest int. An offset smaller by one would still fit.
                           d.grid.offset = Vec3i(INT32_MAX - 1, 0, 0);
                           return AnyData(d);
                       },
                       WriteError::extentPastInt, invalid,
                       "node counts (3, 2, 1) from offset (2147483646, 0, 0): the last node's "
                       "index passes the range of int"},
        KindRefusedRow{"StructuredPointCount",
                       [] {
                           StructuredData d = structured();
                           // The grid now has 8 nodes, and both its points and its point array `p`
                           // hold 4 tuples. The points are expected in the sentence, so they are
                           // looked at before the data arrays.
                           d.grid.counts = Vec3i(2, 2, 2);
                           return AnyData(d);
                       },
                       WriteError::tupleCount, invalid,
                       "points: 4 tuples, the grid has 8 nodes"},
        KindRefusedRow{"StructuredTwoComponents",
                       [] {
                           StructuredData d = structured();
                           // Reads 6 * 2 = 12 of the 15 values. Six tuples do not match the 4
                           // nodes either, but the number of components is what is said.
                           d.grid.points = DataArray("points", points5, 6, 2);
                           return AnyData(d);
                       },
                       WriteError::points, invalid,
                       "points: 2 components of Float64, three components of Float32 or "
                       "Float64 needed"},
        KindRefusedRow{"StructuredNegativeCount",
                       [] {
                           StructuredData d = structured();
                           d.grid.counts = Vec3i(2, -2, 1);
                           return AnyData(d);
                       },
                       WriteError::negativeCount, invalid,
                       "node counts (2, -2, 1): one is negative"},
        KindRefusedRow{"StructuredInfinitePoint",
                       [] {
                           StructuredData d = structured();
                           d.grid.points = DataArray("points", pointsInf, 4, 3);
                           return AnyData(d);
                       },
                       WriteError::points, invalid,
                       "points: point 1 (from 0) has inf for y, not finite"},
        KindRefusedRow{"StructuredCellTupleCount",
                       [] {
                           StructuredData d = structured();
                           // Two tuples would fit the other grids; this one has a single cell.
                           d.cellData[0] = DataArray("c", cells2, 2);
                           return AnyData(d);
                       },
                       WriteError::tupleCount, invalid,
                       "cell array `c`: 2 tuples, the grid has 1 cells"},
        KindRefusedRow{"IndexPastThePoints",
                       [] {
                           return AnyData(withCells(connectivityPast, ends2, 2, quadTriangle));
                       },
                       WriteError::connectivity, invalid,
                       "connectivity: value 6 (from 0), 5, is not the index of one of the 5 "
                       "points"},
        KindRefusedRow{"NegativeIndex",
                       [] {
                           return AnyData(withCells(connectivityNegative, ends2, 2, quadTriangle));
                       },
                       WriteError::connectivity, invalid,
                       "connectivity: value 2 (from 0), -1, is not the index of one of the 5 "
                       "points"},
        KindRefusedRow{"OffsetsNotOnePerCell",
                       [] { return AnyData(withCells(connectivity7, ends1, 1, quadTriangle)); },
                       WriteError::offsets, invalid,
                       "offsets: 1 values for 2 cells, one per cell (their ends) or one more "
                       "(their starts, from 0) needed"},
        KindRefusedRow{"StartsNotFromZero",
                       [] { return AnyData(withCells(connectivity7, startsFrom1, 3, quadTriangle)); },
                       WriteError::offsets, invalid,
                       "offsets: 3 values for 2 cells, the cells' starts, begin at 1, not 0"},
        KindRefusedRow{"OffsetsDecreasing",
                       [] { return AnyData(withCells(connectivity7, endsDown, 2, quadTriangle)); },
                       WriteError::offsets, invalid,
                       "offsets: value 1 (from 0), 3, is less than the one before, 4"},
        KindRefusedRow{"OffsetsPastTheConnectivity",
                       [] { return AnyData(withCells(connectivity7, endsPast, 2, quadTriangle)); },
                       WriteError::offsets, invalid,
                       "offsets: value 1 (from 0), 8, passes the connectivity's 7 values"},
        KindRefusedRow{"OffsetsEndingShort",
                       [] { return AnyData(withCells(connectivity7, endsShort, 2, quadPolyLine)); },
                       WriteError::offsets, invalid,
                       "offsets: the cells end at 6, not at the connectivity's end, 7"},
        KindRefusedRow{"UnknownCellType",
                       [] { return AnyData(withCells(connectivity7, ends2, 2, unknownType)); },
                       WriteError::cellType, invalid,
                       "types: cell 1 (from 0) has type 200, no VTK cell type"},
        KindRefusedRow{"HexahedronOfFourPoints",
                       [] { return AnyData(withCells(connectivity7, ends2, 2, hexTriangle)); },
                       WriteError::cellType, invalid,
                       "types: cell 0 (from 0), a hexahedron, has 4 points, 8 needed"},
        KindRefusedRow{"PolygonOfTwoPoints",
                       [] { return AnyData(withCells(connectivity7, endsShort, 2, quadPolygon)); },
                       WriteError::cellType, invalid,
                       "types: cell 1 (from 0), a polygon, has 2 points, at least 3 needed"},
        KindRefusedRow{"Polyhedron",
                       [] { return AnyData(withCells(connectivity7, ends2, 2, polyhedron)); },
                       WriteError::cellTypeNotSupported, std::errc::not_supported,
                       "types: cell 0 (from 0) has type 42, a polyhedron, which this library "
                       "does not write"},
        KindRefusedRow{"LagrangeHexahedron",
                       [] { return AnyData(withCells(connectivity7, ends2, 2, lagrange)); },
                       WriteError::cellTypeNotSupported, std::errc::not_supported,
                       "types: cell 1 (from 0) has type 72, a Lagrange cell, which this library "
                       "does not write"},
        KindRefusedRow{"TypesOfInt32",
                       [] {
                           UnstructuredData d = unstructured();
                           d.grid.types = DataArray("types", typesInt32, 2);
                           return AnyData(d);
                       },
                       WriteError::cellType, invalid,
                       "types: 1 component of Int32, one component of UInt8 needed"},
        KindRefusedRow{"ConnectivityOfFloat64",
                       [] {
                           UnstructuredData d = unstructured();
                           d.grid.connectivity = DataArray("connectivity", connectivityReal, 7);
                           return AnyData(d);
                       },
                       WriteError::connectivity, invalid,
                       "connectivity: 1 component of Float64, one component of Int32 or Int64 "
                       "needed"},
        KindRefusedRow{"UnstructuredCellTupleCount",
                       [] {
                           UnstructuredData d = unstructured();
                           d.cellData[0] = DataArray("c", cells2, 1);
                           return AnyData(d);
                       },
                       WriteError::tupleCount, invalid,
                       "cell array `c`: 1 tuples, the grid has 2 cells"},
        KindRefusedRow{"CloudOfIntegers",
                       [] {
                           PointCloudData d = cloud();
                           d.grid.points = DataArray("points", pointsInt, 3, 3);
                           return AnyData(d);
                       },
                       WriteError::points, invalid,
                       "points: 3 components of Int64, three components of Float32 or Float64 "
                       "needed"},
        KindRefusedRow{"CloudNullPoints",
                       [] {
                           PointCloudData d = cloud();
                           // The cast gives the null pointer a value type, so the points still
                           // count as three components of Float64 and the null itself is refused.
                           // The sentence names the array `Points`, as the file does, and not by
                           // the name given here.
                           d.grid.points = DataArray("points", static_cast<const double*>(nullptr), 3, 3);
                           return AnyData(d);
                       },
                       WriteError::nullValues, invalid,
                       "grid array `Points`: null values for 3 tuples"},
        KindRefusedRow{"CloudPointTupleCount",
                       [] {
                           PointCloudData d = cloud();
                           d.pointData[0] = DataArray("p", values6, 2);
                           return AnyData(d);
                       },
                       WriteError::tupleCount, invalid,
                       "point array `p`: 2 tuples, the grid has 3 nodes"},
        KindRefusedRow{"CloudDuplicateFieldName",
                       [] {
                           PointCloudData d = cloud();
                           // The lengths differ, 1 and 2 tuples, to show that the name alone makes
                           // the clash.
                           d.fieldData = {DataArray("t", values6, 1), DataArray("t", values6, 2)};
                           return AnyData(d);
                       },
                       WriteError::duplicateName, invalid,
                       "field arrays 0 and 1 (from 0) are both named `t`"}),
    [](const ::testing::TestParamInfo<KindRefusedRow>& info) { return std::string(info.param.name); });

namespace {

// Each kind as every writer gives it: its name, its data and its file's
// extension.
struct KindRow {
    const char* name;
    AnyData (*data)();
};

void PrintTo(const KindRow& r, std::ostream* os) { *os << r.name; }

// Row starts for unstructured(): one more than the cells, from 0.
const std::int64_t starts3[3] = {0, 4, 7};
// The same indices as connectivity7 in 64 bits. Together with starts3 they make a row whose
// connectivity and offsets are both Int64.
const std::int64_t connectivity7Wide[7] = {0, 1, 2, 3, 1, 2, 4};
// The points of points5 taken apart by component: point 4 is (2, 1, 0) in both. The empty braces
// set every z to 0.
const double pointX[5] = {0, 1, 1, 0, 2}, pointY[5] = {0, 0, 1, 1, 1}, pointZ[5] = {};

// Good data, shared by the three tests of KindWritten: the same bytes everywhere, nothing refused,
// and a series with a restart. A row added here must pass all three.
const KindRow kindRows[] = {
    {"Rectilinear", [] { return AnyData(rectilinear()); }},
    {"Structured", [] { return AnyData(structured()); }},
    {"Unstructured", [] { return AnyData(unstructured()); }},
    {"UnstructuredRowStarts",
     [] {
         UnstructuredData d = unstructured();
         d.grid.connectivity = DataArray("connectivity", connectivity7Wide, 7);
         d.grid.offsets = DataArray("offsets", starts3, 3);
         return AnyData(d);
     }},
    {"UnstructuredSeparatePoints",
     [] {
         UnstructuredData d = unstructured();
         // One pointer per component in place of x y z side by side, so the writer has to gather
         // each point from three arrays.
         d.grid.points = DataArray("points", std::vector<const double*>{pointX, pointY, pointZ}, 5);
         d.fieldData = {DataArray("cycle", values6, 1)};
         return AnyData(d);
     }},
    {"Cloud", [] { return AnyData(cloud()); }},
};

class KindWritten : public ::testing::TestWithParam<KindRow> {};

// A failed write is reported here and the text written so far is still returned, so the caller's
// comparison goes on and may fail a second time for the same cause.
std::string streamed(const AnyData& data, const WriteOptions& options) {
    std::ostringstream out;
    std::visit([&](const auto& d) { EXPECT_EQ(writeData(out, d, options), std::error_code()); }, data);
    return out.str();
}

}  // namespace

// In every encoding, the file holds what the stream gets, whatever the
// thread count, durable or not.
TEST_P(KindWritten, SameBytesToAStreamAndAFileOnAnyThreads) {
    const AnyData data = GetParam().data();
    for (const auto& [name, encoding] : detail::encodingNames) {
        // An encoding whose compressor this build lacks gives no bytes to compare.
        if (!detail::compressorBuilt(encoding)) continue;
        // One thread's output is the reference for the others.
        const std::string one = streamed(data, WriteOptions{encoding, 1});
        // Without this, writers that wrote nothing at all would agree with each other and pass.
        EXPECT_NE(one, "") << name;
        EXPECT_EQ(streamed(data, WriteOptions{encoding, 4}), one) << name;
        TempDir dir;
        const std::filesystem::path file = dir.path / (std::string("f") + extensionOf(data));
        // Three threads and a durable write, unlike either stream above, so the file differs from
        // the reference in both options and must still hold its bytes.
        std::visit([&](const auto& d) { EXPECT_EQ(writeFile(file, d, WriteOptions{encoding, 3, true}), std::error_code()); },
                   data);
        EXPECT_EQ(readFile(file), one) << name;
    }
}

// What the writers take, refusalOf takes: no code and no sentence.
TEST_P(KindWritten, NothingRefused) {
    const AnyData data = GetParam().data();
    std::visit(
        [&](const auto& d) {
            const Refusal r = refusalOf(d);
            EXPECT_EQ(r.code, std::error_code());
            EXPECT_EQ(r.message, "");
        },
        data);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindWritten, ::testing::ValuesIn(kindRows),
                         [](const ::testing::TestParamInfo<KindRow>& info) {
                             return std::string(info.param.name);
                         });

// The cloud's file whole: poly data of one vertex per point, its
// connectivity and offsets counted while written.
TEST(KindSkeleton, CloudIsPolyDataOfVertices) {
    const std::string file = streamed(AnyData(cloud()), WriteOptions{Encoding::ascii});
    const std::string order = littleEndianOrder() ? "LittleEndian" : "BigEndian";
    // Vertex i uses point i and ends at i + 1, hence connectivity 0 1 2 and offsets 1 2 3 for
    // three points. The line break among the point values comes after the sixth value, not after
    // each point.
    EXPECT_EQ(file,
              "<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"" + order +
                  "\" header_type=\"UInt64\">\n"
                  "<PolyData>\n"
                  "<Piece NumberOfPoints=\"3\" NumberOfVerts=\"3\" NumberOfLines=\"0\" "
                  "NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n"
                  "<PointData>\n"
                  "<DataArray Name=\"p\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Float64\">\n"
                  "1 2 3 </DataArray>\n"
                  "</PointData>\n"
                  "<Points>\n"
                  "<DataArray Name=\"Points\" NumberOfComponents=\"3\" format=\"ascii\" type=\"Float64\">\n"
                  "0 0 0 1 0 0 \n1 1 0 </DataArray>\n"
                  "</Points>\n"
                  "<Verts>\n"
                  "<DataArray Name=\"connectivity\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Int64\">\n"
                  "0 1 2 </DataArray>\n"
                  "<DataArray Name=\"offsets\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Int64\">\n"
                  "1 2 3 </DataArray>\n"
                  "</Verts>\n"
                  "</Piece>\n"
                  "</PolyData>\n"
                  "</VTKFile>\n");
}

// The unstructured grid's row starts are written as VTK's ends: the file is
// the one of the same cells given by their ends, but for the types of the
// arrays given.
TEST(KindSkeleton, RowStartsWrittenAsEnds) {
    UnstructuredData starts = unstructured();
    // Int32, like the offsets of unstructured(), so that the value types agree and the files can
    // be compared byte for byte. Without their leading 0 the starts 0 4 7 are the ends 4 7.
    const std::int32_t starts32[3] = {0, 4, 7};
    starts.grid.offsets = DataArray("offsets", starts32, 3);
    for (const auto& [name, encoding] : detail::encodingNames) {
        if (!detail::compressorBuilt(encoding)) continue;
        EXPECT_EQ(streamed(AnyData(starts), WriteOptions{encoding}),
                  streamed(AnyData(unstructured()), WriteOptions{encoding}))
            << name;
    }
}

// Image data through writeData is writeImageData's file.
TEST(KindSkeleton, ImageDataThroughWriteDataIsWriteImageData) {
    // Counts (3, 2, 1) make 6 nodes and 2 cells, which the lengths of `p` and `c` must match.
    const ImageData data{ImageGrid{Vec3i(3, 2, 1), Vec3d(0.5, 0, 0), Vec3d(1, 1, 1)},
                         {DataArray("p", values6, 6)},
                         {DataArray("c", cells2, 2)}};
    for (const auto& [name, encoding] : detail::encodingNames) {
        if (!detail::compressorBuilt(encoding)) continue;
        std::ostringstream a, b;
        EXPECT_EQ(writeData(a, data, WriteOptions{encoding}), std::error_code());
        EXPECT_EQ(writeImageData(b, data, WriteOptions{encoding}), std::error_code());
        EXPECT_EQ(a.str(), b.str()) << name;
    }
}

namespace {

std::vector<std::string> stepFiles(const TimeSeries& s) {
    std::vector<std::string> files;
    for (const TimeSeries::Step& step : s.steps()) files.push_back(step.file);
    return files;
}

// The zeros are fixed, so n must be 0 to 9: 2 gives run_000002, while 10 would give seven digits.
std::string stepName(int n, const char* extension) {
    return "run_00000" + std::to_string(n) + extension;
}

}  // namespace

// Each kind's series: step files of its extension holding their time, and
// a series opened again on its .pvd continuing it, a restart dropping the
// steps from its time on and their files.
TEST_P(KindWritten, SeriesOfStepsWithRestart) {
    const AnyData data = GetParam().data();
    const char* ext = extensionOf(data);
    TempDir dir;
    const std::filesystem::path pvd = dir.path / "run.pvd";
    {
        // Written as ascii so that the time can be found in a step as text. The block ends this
        // series before another is opened on the same .pvd.
        TimeSeries series(pvd, WriteOptions{Encoding::ascii});
        for (const double t : {0.0, 1.0, 2.0})
            std::visit([&](const auto& d) { EXPECT_EQ(series.write(t, d), std::error_code()); }, data);
        EXPECT_EQ(stepFiles(series),
                  (std::vector<std::string>{stepName(0, ext), stepName(1, ext), stepName(2, ext)}));
    }
    // Kept before the restart, which writes another file under this name.
    const std::string step1 = readFile(dir.path / stepName(1, ext));
    // The step written at time 1 must hold that time as a field array of one value.
    EXPECT_NE(step1.find("<DataArray Name=\"TimeValue\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
                         "format=\"ascii\" type=\"Float64\">\n1 \n</DataArray>"),
              std::string::npos);
    // Its steps are read for its kind at its first write.
    TimeSeries again(pvd, WriteOptions{Encoding::raw});
    // Drops the step at 2, which is not before 1.5, and keeps those at 0 and 1. The new step
    // therefore takes number 2 again.
    std::visit([&](const auto& d) { EXPECT_EQ(again.write(1.5, d), std::error_code()); }, data);
    // A time equal to a step's replaces it: the steps at 1 and 1.5 both go, the one at 0 stays,
    // and the new step is number 1. Its file name is the one that step1 was read from.
    std::visit([&](const auto& d) { EXPECT_EQ(again.write(1.0, d), std::error_code()); }, data);
    EXPECT_EQ(stepFiles(again), (std::vector<std::string>{stepName(0, ext), stepName(1, ext)}));
    // The file of step 2 must be gone from the folder and not just from the list. entriesOf puts a
    // space after every name, the last one too.
    EXPECT_EQ(entriesOf(dir.path), "run.pvd " + stepName(0, ext) + " " + stepName(1, ext) + " ");
    // The reopened series writes raw where the first wrote ascii, so unchanged bytes would mean
    // that the old file had been left in place.
    EXPECT_NE(readFile(dir.path / stepName(1, ext)), step1);
}

// A series holds one kind: a step of another than the steps it wrote is
// refused with nothing touched; opened on a .pvd of steps of one kind, a
// step of another finds a collection it cannot continue.
TEST(KindSeries, StepOfAnotherKindRefused) {
    TempDir dir;
    const std::filesystem::path pvd = dir.path / "run.pvd";
    const ImageData image{ImageGrid{Vec3i(3, 2, 1), Vec3d(0, 0, 0), Vec3d(1, 1, 1)},
                          {DataArray("p", values6, 6)},
                          {}};
    {
        TimeSeries series(pvd);
        // The first step settles the kind that this series holds.
        EXPECT_EQ(series.write(0, unstructured()), std::error_code());
        // Taken before the refused steps, so that any touch on the .pvd shows.
        const std::string listing = readFile(pvd);
        EXPECT_EQ(series.write(1, cloud()), WriteError::gridKind);
        EXPECT_EQ(series.write(1, image), WriteError::gridKind);
        EXPECT_EQ(series.write(1, rectilinear()), std::errc::invalid_argument);
        EXPECT_EQ(readFile(pvd), listing);
        EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vtu ");
        // A refusal does not end the series: the same time is taken for the right kind, and the
        // refused steps have used up no number, as run_000001 below shows.
        EXPECT_EQ(series.write(1, unstructured()), std::error_code());
    }
    TimeSeries again(pvd);
    // The reopened series has written nothing itself, so the reason comes from the steps listed in
    // the .pvd: collection, where the series above said gridKind.
    EXPECT_EQ(again.write(2, structured()), WriteError::collection);
    EXPECT_EQ(entriesOf(dir.path), "run.pvd run_000000.vtu run_000001.vtu ");
    // The failed attempt has not bound the series to structured grids; it still continues the
    // unstructured steps, with number 2.
    EXPECT_EQ(again.write(2, unstructured()), std::error_code());
    EXPECT_EQ(stepFiles(again), (std::vector<std::string>{"run_000000.vtu", "run_000001.vtu",
                                                          "run_000002.vtu"}));
}

// The kinds' reasons: each a message of its own, equal to invalid_argument
// but for the cell types this library does not write and the kinds not yet
// written in parallel (not_supported).
TEST(KindReasons, EachHasAMessageAndItsOldValue) {
    // Listed by hand: a new reason for the kinds is tested only once it is added here, and to the
    // unsupported ones below if it equals not_supported.
    const WriteError reasons[] = {WriteError::coordinates,  WriteError::points,
                                  WriteError::connectivity, WriteError::offsets,
                                  WriteError::cellType,     WriteError::cellTypeNotSupported,
                                  WriteError::gridKind,     WriteError::kindNotParallel};
    std::vector<std::string> messages;
    for (const WriteError r : reasons) {
        const std::error_code e = r;
        EXPECT_EQ(e.category().name(), std::string("domain"));
        EXPECT_NE(e.message(), "unknown domain error") << int(r);
        const bool unsupported =
            r == WriteError::cellTypeNotSupported || r == WriteError::kindNotParallel;
        EXPECT_EQ(e, unsupported ? std::errc::not_supported : std::errc::invalid_argument)
            << e.message();
        // Compared with the messages gathered so far, so that each pair is compared once.
        for (const std::string& m : messages) EXPECT_NE(e.message(), m);
        messages.push_back(e.message());
    }
}

namespace {

// A fault far into a large raw file's points or indices, which the file
// writer finds only as it writes that piece: the file already at the name
// stays as it was, no other file is left, and the code and the sentence are
// refusalOf's.
struct LateFaultRow {
    const char* name;
    // Chooses which of the two equal index arrays, 64 or 32 bits wide, becomes the connectivity.
    bool int64Indices;
    std::uint64_t badPoint;  // the point given an infinite y, or UINT64_MAX
    std::uint64_t badIndex;  // the connectivity value put past the points, or UINT64_MAX
    // Must fit in 32 bits, as it is put into the narrow array too.
    std::int64_t index;      // what it is put to
    WriteError reason;
    // Last and with a default, so that rows with interleaved points can leave it out.
    bool separatePoints = false;  // the points as three arrays, one per component
};

void PrintTo(const LateFaultRow& r, std::ostream* os) { *os << r.name; }

class LateFault : public ::testing::TestWithParam<LateFaultRow> {};

TEST_P(LateFault, LeavesTheOldFileAndSaysWhy) {
    const LateFaultRow& r = GetParam();
    // One vertex per point: 200,000 of them, 4.8 MB of points.
    constexpr std::uint64_t n = 200000;
    // Begins as zeros; the loop below sets x alone, so point i is (i, 0, 0).
    std::vector<double> points(3 * n);
    for (std::uint64_t i = 0; i < n; ++i) points[3 * i] = double(i);
    std::vector<std::int64_t> wide(n), ends(n);
    std::vector<std::int32_t> narrow(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        wide[i] = std::int64_t(i);
        narrow[i] = std::int32_t(i);
        // Each cell has one connectivity value, so cell i ends at i + 1 and the last end is n, as
        // the offsets' check needs.
        ends[i] = std::int64_t(i + 1);
    }
    // Value 3 * i + 1 is the y of point i: point 199999 puts the infinity at value 599998 of
    // 600000. UINT64_MAX has to be tested first, since it stands for no fault and is no position
    // in the array.
    if (r.badPoint != UINT64_MAX) points[3 * r.badPoint + 1] = inf;
    if (r.badIndex != UINT64_MAX) {
        wide[r.badIndex] = r.index;
        narrow[r.badIndex] = std::int32_t(r.index);
    }
    // Type 1 is VTK's vertex, which has one point.
    const std::vector<std::uint8_t> types(n, 1);
    // Copied after the faults are put in. Split any earlier, the separate arrays would hold good
    // points and the row that uses them would find nothing to refuse.
    std::vector<double> components[3];
    for (int c = 0; c < 3; ++c)
        for (std::uint64_t i = 0; i < n; ++i) components[c].push_back(points[3 * i + std::uint64_t(c)]);
    const UnstructuredData d{
        UnstructuredGrid{r.separatePoints
                             ? DataArray("points",
                                         std::vector<const double*>{components[0].data(),
                                                                    components[1].data(),
                                                                    components[2].data()},
                                         n)
                             : DataArray("points", points.data(), n, 3),
                         r.int64Indices ? DataArray("connectivity", wide.data(), n)
                                        : DataArray("connectivity", narrow.data(), n),
                         DataArray("offsets", ends.data(), n), DataArray("types", types.data(), n)},
        {},
        {}};
    const WriteOptions options{Encoding::raw};
    const Refusal said = refusalOf(d, options);
    // Stops here if the data is not refused as the row says, since the comparisons with the writer
    // below would then mean nothing.
    ASSERT_EQ(said.code, r.reason) << said.message;
    TempDir dir;
    const std::filesystem::path file = dir.path / "mesh.vtu";
    // The temporary stream is closed at the end of this statement, so the old text is whole on
    // disk before the writer meets the file.
    std::ofstream(file, std::ios::binary) << "the old file";
    std::string why;
    // The detail form also hands back the sentence, which the public writeFile called further down
    // does not; that one is checked for its code and for leaving no other file.
    EXPECT_EQ(detail::writeFile(file, d, options, detail::Leftovers::removed, &why), r.reason);
    EXPECT_EQ(why, said.message);
    EXPECT_EQ(readFile(file), "the old file");
    EXPECT_EQ(entriesOf(dir.path), "mesh.vtu ");
    EXPECT_EQ(writeFile(file, d, options), r.reason);
    EXPECT_EQ(entriesOf(dir.path), "mesh.vtu ");
}

// The row with two faults has a bad index at value 10 and a bad point far later, at 180000, and
// expects the point: the order of the arrays decides which fault is said, not how early it stands
// in its own. Index 200000 is the first past the 200000 points.
INSTANTIATE_TEST_SUITE_P(
    Rows, LateFault,
    ::testing::Values(
        LateFaultRow{"LastPointInfinite", true, 199999, UINT64_MAX, 0, WriteError::points},
        LateFaultRow{"Int64IndexPastThePoints", true, UINT64_MAX, 190000, 200000,
                     WriteError::connectivity},
        LateFaultRow{"Int32IndexNegative", false, UINT64_MAX, 150001, -1, WriteError::connectivity},
        LateFaultRow{"PointAndIndexTheFirstSaid", true, 180000, 10, 200000, WriteError::points},
        LateFaultRow{"SeparatePointInfinite", true, 123457, UINT64_MAX, 0, WriteError::points, true}),
    [](const ::testing::TestParamInfo<LateFaultRow>& i) { return std::string(i.param.name); });


#if defined(__linux__)
// A raw or base64 file is given its blocks, for the bytes it surely holds,
// before it is written: no block is left past its end (what the system
// counts of it, st_blocks, is its size rounded up to whole blocks). Image
// data and a mesh, each in both encodings.
TEST(KindFile, HoldsNoBlockPastItsEnd) {
    // Equal to the image's 100 * 100 * 5 nodes, so one array of values serves as `p` for the mesh
    // and for the image.
    constexpr std::uint64_t n = 50000;
    std::vector<double> points(3 * n, 0.5);
    std::vector<std::int32_t> indices(n), ends(n);
    for (std::uint64_t i = 0; i < n; ++i) indices[i] = std::int32_t(i), ends[i] = std::int32_t(i + 1);
    const std::vector<std::uint8_t> types(n, 1);
    const UnstructuredData d{
        UnstructuredGrid{DataArray("points", points.data(), n, 3),
                         DataArray("connectivity", indices.data(), n),
                         DataArray("offsets", ends.data(), n), DataArray("types", types.data(), n)},
        {DataArray("p", points.data(), n)},
        {}};
    const ImageData image{ImageGrid{Vec3i(100, 100, 5), Vec3d(0, 0, 0), Vec3d(1, 1, 1)},
                          {DataArray("p", points.data(), n)},
                          {}};
    TempDir dir;
    for (const bool mesh : {true, false}) {
        for (const Encoding e : {Encoding::raw, Encoding::base64}) {
            const std::filesystem::path file = dir.path / (mesh ? "mesh.vtu" : "image.vti");
            // Both encodings use the same name, so the base64 file is written where the raw one
            // stands, and the sizes read below are those of the file just written.
            ASSERT_EQ(mesh ? writeFile(file, d, WriteOptions{e}) : writeFile(file, image, WriteOptions{e}),
                      std::error_code());
            struct stat s {};
            ASSERT_EQ(stat(file.c_str(), &s), 0);
            const std::uint64_t block = std::uint64_t(s.st_blksize);
            const std::uint64_t size = std::uint64_t(s.st_size);
            // Linux counts st_blocks in units of 512 bytes, whatever st_blksize is. With blocks of
            // 4096, a file of 5000 bytes may hold (5000 + 4095) / 4096 = 2 blocks, 8192 bytes or
            // 16 units. Fewer is allowed, hence the "at most".
            EXPECT_LE(std::uint64_t(s.st_blocks) * 512, (size + block - 1) / block * block)
                << file.filename() << " " << detail::nameOf(e) << ": " << size << " bytes";
        }
    }
}
#endif

}  // namespace
