/*
 * Compares the text of the parallel index, which describes a whole grid and names the file of each
 * piece, with what is expected. Two routes produce it. writePImageData takes a Decomposition and
 * one source per rank, which sourcesOf builds here, and reports failure by an error code and by
 * the stream's state. The putPImageData and putPStructured functions take an ImageLayout and a
 * list of IndexPiece and write through a TextBlock, which has to be flushed before the stream's
 * text is compared.
 */
#include <domain/pvti_index.h>

#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/image_data.h>

#include <gtest/gtest.h>

#include <domain/encoding.h>
#include <domain/error.h>

#include "format/pvti_index_detail.h"
#include "testutil.h"

using namespace domain;
using namespace domain::detail;

namespace {

// The sources a run of tag `run` names: run/piece_<rank>.vti for every rank
// of d with nodes.
std::vector<std::string> sourcesOf(const Decomposition& d, const std::string& run) {
    // One entry per rank, indexed by rank number, whether or not the rank has nodes. The list's
    // length therefore always equals the product of ranks, and a rank without nodes keeps an empty
    // string instead of shifting the later ones.
    std::vector<std::string> s(std::size_t(d.ranks[0] * d.ranks[1] * d.ranks[2]));
    for (std::size_t r = 0; r < s.size(); ++r)
        if (!isEmpty(blockOf(d, int(r)))) s[r] = run + "/piece_" + std::to_string(r) + ".vti";
    return s;
}

}  // namespace

// 5 x 6 x 7 nodes over the driver's box in three blocks along z.
TEST(PImageData, NamesTheGridTheArraysAndEveryPiece) {
    const Decomposition d = decompose(Vec3i(5, 6, 7), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), 3);
    std::ostringstream out;
    EXPECT_FALSE(writePImageData(out, d, Encoding::ascii, sourcesOf(d, "fields.7-0-1")));
    // The run tag passed above is part of each source in the stored file, so the two have to
    // change together.
    EXPECT_EQ(out.str(), readFile(std::filesystem::path(EXPECTED_DIR) / "fields_5x6x7_3.pvti"));
}

// A stream that has failed, or fails while the index is written, gives
// std::errc::io_error.
TEST(PImageData, FailingStreamIsAnIoError) {
    const Decomposition d = decompose(Vec3i(5, 6, 7), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), 3);
    std::ostringstream failed;
    // The stream is already bad before the call, while the one below starts good, so its failure
    // can be noticed only after writing has begun.
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(writePImageData(failed, d, Encoding::ascii, sourcesOf(d, "r")), std::errc::io_error);
    FailingAfter buf(100);
    std::ostream partway(&buf);
    EXPECT_EQ(writePImageData(partway, d, Encoding::ascii, sourcesOf(d, "r")), std::errc::io_error);
}

// With a binary encoding the index's origin and spacing are exact, as its
// pieces' are, so that a reader sees one grid; the rest is as in ascii.
TEST(PImageData, WritesTheGridExactlyForBinaryPieces) {
    // The two vectors are the box's corners, so the spacing is the box's length over the cells
    // along each axis: 3 / 36 = 0.08333333333333333, 3 / 22 = 0.13636363636363635 and 3 / 10 =
    // 0.3. The two blocks split the 36 cells along x and both hold node plane 18.
    const Decomposition d = decompose(Vec3i(37, 23, 11), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), 2);
    const std::string want =
        "<VTKFile type=\"PImageData\">\n"
        "<PImageData WholeExtent=\"0 36 0 22 0 10\" GhostLevel=\"0\" Origin=\"-1 -1 0\" "
        "Spacing=\"0.08333333333333333 0.13636363636363635 0.3\">\n"
        "<PPointData>\n"
        "<PDataArray Name=\"NodeVol\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
        "<PDataArray Name=\"phi\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
        "<PDataArray Name=\"rho\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
        "<PDataArray Name=\"ef\" NumberOfComponents=\"3\" type=\"Float64\"/>\n"
        "</PPointData>\n"
        "<Piece Extent=\"0 18 0 22 0 10\" Source=\"fields.7-0-1/piece_0.vti\"/>\n"
        "<Piece Extent=\"18 36 0 22 0 10\" Source=\"fields.7-0-1/piece_1.vti\"/>\n"
        "</PImageData>\n"
        "</VTKFile>\n";
    // One expected text serves all three encodings, because the index itself stays plain text and
    // names no encoding.
    for (const Encoding e : {Encoding::base64, Encoding::raw, Encoding::zlib}) {
        std::ostringstream out;
        writePImageData(out, d, e, sourcesOf(d, "fields.7-0-1"));
        EXPECT_EQ(out.str(), want) << "encoding " << static_cast<int>(e);
    }
}

// A rank without nodes has no piece, and no other rank's piece moves.
TEST(PImageData, LeavesOutRanksWithoutNodes) {
    // 4 nodes along z make 3 cells, so only ranks 0 to 2 of the 7 get a block. sourcesOf still
    // gives 7 entries, with those of ranks 3 to 6 empty, and here the empty ones are accepted.
    const Decomposition d = decompose(Vec3i(4, 4, 4), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), 7);
    std::ostringstream out;
    writePImageData(out, d, Encoding::ascii, sourcesOf(d, "fields.7-0-1"));
    const std::string text = out.str();
    // Cuts out the text from the first piece to the closing tag, so the grid's attributes and the
    // array declarations do not matter here. Were there no piece at all, find would give npos and
    // substr would throw, which fails the test.
    const std::string pieces = text.substr(text.find("<Piece"), text.find("</PImageData>") - text.find("<Piece"));
    EXPECT_EQ(pieces, "<Piece Extent=\"0 3 0 3 0 1\" Source=\"fields.7-0-1/piece_0.vti\"/>\n"
                      "<Piece Extent=\"0 3 0 3 1 2\" Source=\"fields.7-0-1/piece_1.vti\"/>\n"
                      "<Piece Extent=\"0 3 0 3 2 3\" Source=\"fields.7-0-1/piece_2.vti\"/>\n");
}

// Sources that do not name each rank's piece: WriteError::pieceSources, not
// one byte written.
struct BadSources {
    const char* name;
    int ranks;  // of a 4 x 4 x 4 grid split over 3
    std::vector<std::string> sources;
};

// Gives the case's name in failure messages; it has to stay in the namespace of BadSources for
// GoogleTest to find it.
void PrintTo(const BadSources& b, std::ostream* os) { *os << b.name; }

class PImageDataRefuses : public ::testing::TestWithParam<BadSources> {};

TEST_P(PImageDataRefuses, ReturnsPieceSourcesAndWritesNothing) {
    // 4 nodes along an axis make 3 cells, one for each of the 3 ranks. No rank is without nodes,
    // so a valid list has exactly three sources, none of them empty.
    const Decomposition d = decompose(Vec3i(4, 4, 4), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), 3);
    std::ostringstream out;
    const std::error_code e = writePImageData(out, d, Encoding::ascii, GetParam().sources);
    EXPECT_EQ(e, WriteError::pieceSources);
    // The same code has to match both the library's own value and the generic condition, so that
    // callers may test for either one.
    EXPECT_EQ(e, std::errc::invalid_argument);
    EXPECT_EQ(out.str(), "");
}

// The stream's failbit, the earlier form's only word of a refusal, is still
// set for this release.
TEST_P(PImageDataRefuses, StillSetsFailbit) {
    const Decomposition d = decompose(Vec3i(4, 4, 4), Vec3d(-1, -1, 0), Vec3d(2, 2, 3), 3);
    std::ostringstream out;
    // The returned code is left aside here, since a caller of the earlier form looks only at the
    // stream.
    writePImageData(out, d, Encoding::ascii, GetParam().sources);
    EXPECT_TRUE(out.fail());
}

// Each list breaks one rule: 2 or 4 entries for 3 ranks, an empty entry for a rank that has nodes,
// or a character that XML reserves within an attribute. Here such a character is refused, while
// putPImageData escapes it.
INSTANTIATE_TEST_SUITE_P(
    Sources, PImageDataRefuses,
    ::testing::Values(BadSources{"TooFew", 3, {"a/piece_0.vti", "a/piece_1.vti"}},
                      BadSources{"TooMany", 3, {"a", "b", "c", "d"}},
                      BadSources{"EmptyForAPiece", 3, {"a", "", "c"}},
                      BadSources{"Quote", 3, {"a", "b\"", "c"}},
                      BadSources{"Ampersand", 3, {"a", "b&c", "c"}},
                      BadSources{"Angle", 3, {"a", "b", "<c"}}),
    [](const ::testing::TestParamInfo<BadSources>& info) { return std::string(info.param.name); });

// The general index: a whole extent that need not start at 0, the origin and
// spacing exact, point and cell declarations in the pieces' order, and each
// piece's source escaped.
TEST(GeneralPImageData, DeclaresBothCentringsAndEscapesSources) {
    // The arrays are declared with 0 tuples, since the index gives only their name, type and
    // number of components. One element each is there because C++ has no arrays of length zero.
    const float f32[1] = {0};
    const std::uint8_t u8[1] = {0};
    const std::int64_t i64[1] = {0};
    const DataArray point[] = {DataArray("a<b", f32, 0, 3), DataArray("id", i64, 0)};
    const DataArray cell[] = {DataArray("m", u8, 0, 2)};
    ArrayRef pointRefs[] = {refOf(point[0]), refOf(point[1])};
    ArrayRef cellRefs[] = {refOf(cell[0])};
    // An extent runs from the offset to offset + count - 1, so 5, 4 and 7 nodes from (-2, 0, 10)
    // give -2 to 2, 0 to 3 and 10 to 16. The spacing 1.0 / 3 needs 16 digits to read back as the
    // same double.
    const ImageLayout whole{ImageGrid{Vec3i(5, 4, 7), Vec3d(0.1, -1, 2), Vec3d(1.0 / 3, 2, 0.5),
                                      Vec3i(-2, 0, 10)},
                            ArrayList{pointRefs, 2}, ArrayList{cellRefs, 1}};
    // Neighbouring pieces share a plane of nodes: the first ends at 10 + 4 - 1 = 13, where the
    // second starts, and the second ends at 16, the end of the whole. The sources are numbered 0
    // and 2, so they are written as given and not counted from the list's order.
    const std::vector<detail::IndexPiece> pieces = {
        {Vec3i(-2, 0, 10), Vec3i(5, 4, 4), "r&d.1-0-1/piece_0.vti"},
        {Vec3i(-2, 0, 13), Vec3i(5, 4, 4), "r&d.1-0-1/piece_2.vti"}};
    std::ostringstream out;
    {
        TextBlock b(out);
        detail::putPImageData(b, whole, pieces, false);
        // The text is read from the stream below, so whatever the block still holds has to be
        // passed on first.
        b.flush();
    }
    EXPECT_EQ(out.str(),
              "<VTKFile type=\"PImageData\">\n"
              "<PImageData WholeExtent=\"-2 2 0 3 10 16\" GhostLevel=\"0\" Origin=\"0.1 -1 2\" "
              "Spacing=\"0.3333333333333333 2 0.5\">\n"
              "<PPointData>\n"
              "<PDataArray Name=\"a&lt;b\" NumberOfComponents=\"3\" type=\"Float32\"/>\n"
              "<PDataArray Name=\"id\" NumberOfComponents=\"1\" type=\"Int64\"/>\n"
              "</PPointData>\n"
              "<PCellData>\n"
              "<PDataArray Name=\"m\" NumberOfComponents=\"2\" type=\"UInt8\"/>\n"
              "</PCellData>\n"
              "<Piece Extent=\"-2 2 0 3 10 13\" Source=\"r&amp;d.1-0-1/piece_0.vti\"/>\n"
              "<Piece Extent=\"-2 2 0 3 13 16\" Source=\"r&amp;d.1-0-1/piece_2.vti\"/>\n"
              "</PImageData>\n"
              "</VTKFile>\n");
}

// The data set's field data, values and all, in exact ascii before the
// declarations, where VTK's parallel reader takes the data set's time from.
TEST(GeneralPImageData, HoldsTheFieldDataWithItsValues) {
    // The sum is not the double nearest to 0.3, so writing it with too few digits would give 0.3
    // and lose the difference. The expected text needs all 17 digits, 0.30000000000000004.
    const double time[1] = {0.1 + 0.2};
    const std::int32_t cycle[2] = {-3, 7};
    // cycle is one tuple of two components, not two tuples, so its values -3 and 7 stand together
    // under NumberOfTuples 1.
    const DataArray field[] = {DataArray("TimeValue", time, 1), DataArray("cycle", cycle, 1, 2)};
    ArrayRef fieldRefs[] = {refOf(field[0]), refOf(field[1])};
    // The point and cell lists are empty, and the expected text has no PPointData or PCellData
    // element for them. No offset is given either, and the extent starts at 0.
    const ImageLayout whole{ImageGrid{Vec3i(2, 2, 2), Vec3d(0, 0, 0), Vec3d(1, 1, 1)}, ArrayList{},
                            ArrayList{}, ArrayList{fieldRefs, 2}};
    std::ostringstream out;
    {
        TextBlock b(out);
        detail::putPImageData(b, whole, {{Vec3i(0, 0, 0), Vec3i(2, 2, 2), "s.1-0-1/piece_0.vti"}},
                              false);
        b.flush();
    }
    EXPECT_EQ(
        out.str(),
        "<VTKFile type=\"PImageData\">\n"
        "<PImageData WholeExtent=\"0 1 0 1 0 1\" GhostLevel=\"0\" Origin=\"0 0 0\" Spacing=\"1 1 "
        "1\">\n"
        "<FieldData>\n"
        "<DataArray Name=\"TimeValue\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
        "format=\"ascii\" "
        "type=\"Float64\">\n0.30000000000000004 \n</DataArray>\n"
        "<DataArray Name=\"cycle\" NumberOfComponents=\"2\" NumberOfTuples=\"1\" format=\"ascii\" "
        "type=\"Int32\">\n-3 7 \n</DataArray>\n"
        "</FieldData>\n"
        "<Piece Extent=\"0 1 0 1 0 1\" Source=\"s.1-0-1/piece_0.vti\"/>\n"
        "</PImageData>\n"
        "</VTKFile>\n");
}

// The rectilinear and structured indexes: the whole extent, the field data,
// the arrays' declarations, the grid's own arrays' (the coordinates in
// PCoordinates, the points in PPoints) and each piece's extent and source.
struct PStructuredCase {
    const char* name;
    GridKind kind;
    const char* expected;
};

class PStructured : public ::testing::TestWithParam<PStructuredCase> {};

TEST_P(PStructured, DeclaresTheGridsOwnArraysAndEveryPiece) {
    const double cycle[1] = {4};
    const DataArray field[] = {DataArray("cycle", cycle, 1)};
    const float f32[1] = {0};
    const DataArray point[] = {DataArray("phi", f32, 0)};
    ArrayRef fieldRefs[] = {refOf(field[0])};
    ArrayRef pointRefs[] = {refOf(point[0])};
    // A null pointer with 0 tuples is enough, as a declaration reads no values. y is float32
    // between two float64 axes, so a type taken from the wrong axis would show.
    ArrayRef coordinates[] = {ArrayRef{"x_coordinates", DataType::float64, nullptr, 0, 1},
                              ArrayRef{"y_coordinates", DataType::float32, nullptr, 0, 1},
                              ArrayRef{"z_coordinates", DataType::float64, nullptr, 0, 1}};
    ArrayRef points[] = {ArrayRef{"Points", DataType::float32, nullptr, 0, 3}};
    const bool rectilinear = GetParam().kind == GridKind::rectilinear;
    // Origin and spacing are left at their defaults, because the indexes of these two kinds have
    // no attribute for them; the grid's shape comes from the geometry arrays instead.
    ImageLayout whole{ImageGrid{Vec3i(5, 4, 7), Vec3d(), Vec3d(), Vec3i(-2, 0, 10)}, ArrayList{pointRefs, 1},
                      ArrayList{}, ArrayList{fieldRefs, 1}, GetParam().kind};
    // Three coordinate arrays of one component each for the rectilinear kind, or a single array of
    // three components for the structured one. The list has to suit the kind, which decides
    // between PCoordinates and PPoints.
    whole.geometry = rectilinear ? ArrayList{coordinates, 3} : ArrayList{points, 1};
    const std::vector<detail::IndexPiece> pieces = {
        {Vec3i(-2, 0, 10), Vec3i(5, 4, 4), "r&d.1-0-1/piece_0.v"},
        {Vec3i(-2, 0, 13), Vec3i(5, 4, 4), "r&d.1-0-1/piece_2.v"}};
    std::ostringstream out;
    {
        TextBlock b(out);
        detail::putPStructured(b, whole, pieces);
        b.flush();
    }
    EXPECT_EQ(out.str(), GetParam().expected);
}

// Both cases share the extent, field data, point array and pieces, so their texts differ only in
// the names of the grid's elements and in the block that declares its own arrays.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PStructured,
    ::testing::Values(
        PStructuredCase{
            "Rectilinear", GridKind::rectilinear,
            "<VTKFile type=\"PRectilinearGrid\">\n"
            "<PRectilinearGrid WholeExtent=\"-2 2 0 3 10 16\" GhostLevel=\"0\">\n"
            "<FieldData>\n"
            "<DataArray Name=\"cycle\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
            "format=\"ascii\" type=\"Float64\">\n4 \n</DataArray>\n"
            "</FieldData>\n"
            "<PPointData>\n"
            "<PDataArray Name=\"phi\" NumberOfComponents=\"1\" type=\"Float32\"/>\n"
            "</PPointData>\n"
            "<PCoordinates>\n"
            "<PDataArray Name=\"x_coordinates\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
            "<PDataArray Name=\"y_coordinates\" NumberOfComponents=\"1\" type=\"Float32\"/>\n"
            "<PDataArray Name=\"z_coordinates\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
            "</PCoordinates>\n"
            "<Piece Extent=\"-2 2 0 3 10 13\" Source=\"r&amp;d.1-0-1/piece_0.v\"/>\n"
            "<Piece Extent=\"-2 2 0 3 13 16\" Source=\"r&amp;d.1-0-1/piece_2.v\"/>\n"
            "</PRectilinearGrid>\n"
            "</VTKFile>\n"},
        PStructuredCase{
            "Structured", GridKind::structured,
            "<VTKFile type=\"PStructuredGrid\">\n"
            "<PStructuredGrid WholeExtent=\"-2 2 0 3 10 16\" GhostLevel=\"0\">\n"
            "<FieldData>\n"
            "<DataArray Name=\"cycle\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
            "format=\"ascii\" type=\"Float64\">\n4 \n</DataArray>\n"
            "</FieldData>\n"
            "<PPointData>\n"
            "<PDataArray Name=\"phi\" NumberOfComponents=\"1\" type=\"Float32\"/>\n"
            "</PPointData>\n"
            "<PPoints>\n"
            "<PDataArray Name=\"Points\" NumberOfComponents=\"3\" type=\"Float32\"/>\n"
            "</PPoints>\n"
            "<Piece Extent=\"-2 2 0 3 10 13\" Source=\"r&amp;d.1-0-1/piece_0.v\"/>\n"
            "<Piece Extent=\"-2 2 0 3 13 16\" Source=\"r&amp;d.1-0-1/piece_2.v\"/>\n"
            "</PStructuredGrid>\n"
            "</VTKFile>\n"}),
    [](const ::testing::TestParamInfo<PStructuredCase>& info) { return std::string(info.param.name); });
