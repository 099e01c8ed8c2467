// The general writer: a caller's grid and arrays in each encoding, its
// refusals, escaped names, exact ascii, pieces placed in a larger grid, and
// the World's own files written through the same layout.
#include <domain/image_data.h>
#include <domain/encoding.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/world_writer.h"
#include "format/image_data_detail.h"
#include "format/layout_text.h"
#include "format/world_arrays.h"
#include "testutil.h"

using namespace domain;
using namespace domain::detail;

namespace fs = std::filesystem;

namespace {

// Copies the object's own bytes, zeros included, because the length is passed rather than found.
// They are in the host's order, which is why the headers expected below take their byte_order from
// byteOrder().
std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// The 8-byte header that stands before an array in the binary encodings. It counts bytes, not
// values: six doubles are countOf(48).
std::string countOf(std::uint64_t n) { return bytesOf(&n, sizeof n); }

// Looks at the byte of a 16-bit 1 that has the lowest address. It is 1 when the low byte is stored
// first and 0 otherwise, so the expected text is right on either kind of host.
std::string byteOrder() {
    const std::uint16_t one = 1;
    return *reinterpret_cast<const std::uint8_t*>(&one) == 1 ? "LittleEndian" : "BigEndian";
}

// What writeImageData writes, with the error it returns.
struct Written {
    // Converts to false when it is zero, so the tests read success as ASSERT_FALSE(w.error).
    std::error_code error;
    std::string text;
};

// The text is taken after the write and whatever its outcome, so a test can look at the error and
// at the output of one and the same call.
Written written(const ImageData& data, Encoding e) {
    std::ostringstream out;
    const std::error_code error = writeImageData(out, data, WriteOptions{e});
    return Written{error, out.str()};
}


// The bytes the base64 text stands for.
std::string fromBase64(const std::string& text) {
    // A digit's value is its place in this string, 'A' being 0 and '/' 63. The text must hold
    // these characters and '=' alone: for another one find() gives npos, whose set bits would
    // spoil the bytes around it.
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Digits are shifted in from the right, and a byte is taken off once at least 8 bits are
    // waiting. For "TW" the values are 19 and 22: bits becomes 19 * 64 + 22 = 1238, held goes from
    // 12 to 4, and 1238 >> 4 is 77, the letter M. At most 12 bits wait at a time, so older ones
    // that remain higher up do no harm; the mask by 255 cuts them off.
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        // Padding ends the decoding, and the bits still held are filler. Two padded texts joined
        // together would therefore give the bytes of the first alone, a property that the World's
        // base64 test relies on.
        if (c == '=') break;
        bits = bits << 6 | std::uint32_t(digits.find(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 255);
        }
    }
    return bytes;
}

// A grid of 3 x 2 x 1 nodes, 2 x 1 x 1 cells, over (0.5, -1, 2) with
// spacing (0.25, 0.5, 1).
ImageGrid smallGrid() { return ImageGrid{Vec3i(3, 2, 1), Vec3d(0.5, -1, 2), Vec3d(0.25, 0.5, 1)}; }

// One value for each node of smallGrid (3 * 2 * 1). At namespace scope the arrays can be used by
// the rows' lambdas, which must capture nothing to convert to function pointers.
const double pointValues[6] = {0, 1, 2, 3, 4, 5};
const std::int32_t cellValues[2] = {-7, 7};

}  // namespace

// Point and cell data of two types: the raw file byte for byte, each
// centring in its own element, the offsets running over both.
TEST(GeneralWriter, RawFileHasPointThenCellData) {
    // The grid has 6 nodes and (3 - 1) * (2 - 1) * 1 = 2 cells, which are the tuple counts the two
    // arrays must have.
    const ImageData data{smallGrid(),
                         {DataArray("p", pointValues, 6)},
                         {DataArray("c", cellValues, 2)}};
    const Written w = written(data, Encoding::raw);
    ASSERT_FALSE(w.error) << w.error.message();
    // Offsets count from just after the underscore. Array p takes its 8-byte count and 48 bytes of
    // values, so c starts at 56. A change to the header text, the order of attributes or the
    // layout of the appended data shows up here.
    const std::string want =
        "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"" + byteOrder() +
        "\" header_type=\"UInt64\">\n"
        "<ImageData Origin=\"0.5 -1 2\" Spacing=\"0.25 0.5 1\" WholeExtent=\"0 2 0 1 0 0\">\n"
        "<Piece Extent=\"0 2 0 1 0 0\">\n"
        "<PointData>\n"
        "<DataArray Name=\"p\" NumberOfComponents=\"1\" format=\"appended\" type=\"Float64\" offset=\"0\"/>\n"
        "</PointData>\n"
        "<CellData>\n"
        "<DataArray Name=\"c\" NumberOfComponents=\"1\" format=\"appended\" type=\"Int32\" offset=\"56\"/>\n"
        "</CellData>\n"
        "</Piece>\n</ImageData>\n<AppendedData encoding=\"raw\">\n_" +
        countOf(48) + bytesOf(pointValues, 48) + countOf(8) + bytesOf(cellValues, 8) +
        "\n</AppendedData>\n</VTKFile>\n";
    // Both sides are std::string, so the comparison goes by length and takes in the zero bytes of
    // the counts and values.
    EXPECT_TRUE(w.text == want) << w.text;
}

// Values that six digits would round, each type's extremes, -0 and the
// origin and spacing: the ascii file whole, and every number read back.
TEST(GeneralWriter, AsciiIsExact) {
    // 0.1 + 0.2 needs 17 significant digits to read back as itself, while 1.0 / 3 needs 16. The
    // negative zero must keep its sign, and the last two come close to the ends of the exponent's
    // range.
    const double doubles[6] = {0.1 + 0.2, 1.0 / 3, -0.0, 123456.789, 1e-300 / 7,
                               std::numeric_limits<double>::max()};
    // A float must be written with the digits that a float needs: 0.1f as 0.1, where the same
    // value widened to double would come out as 0.10000000149011612.
    const float floats[2] = {0.1f, 16777215.0f};
    // 2^53 + 1 has no double of its own, so a writer that passed integers through double would
    // print 9007199254740992 in place of ...993. With two components the four values make two
    // tuples, one for each cell.
    const std::int64_t longs[4] = {INT64_MIN, (std::int64_t(1) << 53) + 1, INT64_MAX, -1};
    // 8-bit values have to come out as the numbers 0 and 255, not as the characters with those
    // codes.
    const std::uint8_t bytes[2] = {0, 255};
    // Origin and spacing are under the same rule as the values: 1.0 / 3 is written with all 16
    // digits here, while the World's ascii file writes its numbers with six.
    const ImageData data{ImageGrid{Vec3i(3, 2, 1), Vec3d(0.1, 1.0 / 3, -2e-5), Vec3d(0.7, 1e22, 3)},
                         {DataArray("d", doubles, 6)},
                         {DataArray("f", floats, 2), DataArray("l", longs, 2, 2),
                          DataArray("u", bytes, 2)}};
    const Written w = written(data, Encoding::ascii);
    ASSERT_FALSE(w.error) << w.error.message();
    // The doubles are broken after each row of three nodes. The four longs share one line because
    // a row of two cells with two components has four values. Each value is followed by a space,
    // the last of a line too, and the reading loop below counts on that.
    const std::string want =
        "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"" + byteOrder() +
        "\" header_type=\"UInt64\">\n"
        "<ImageData Origin=\"0.1 0.3333333333333333 -2e-05\" Spacing=\"0.7 1e+22 3\" "
        "WholeExtent=\"0 2 0 1 0 0\">\n"
        "<Piece Extent=\"0 2 0 1 0 0\">\n"
        "<PointData>\n"
        "<DataArray Name=\"d\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Float64\">\n"
        "0.30000000000000004 0.3333333333333333 -0 \n"
        "123456.789 1.4285714285714285e-301 1.7976931348623157e+308 \n"
        "</DataArray>\n"
        "</PointData>\n"
        "<CellData>\n"
        "<DataArray Name=\"f\" NumberOfComponents=\"1\" format=\"ascii\" type=\"Float32\">\n"
        "0.1 16777215 \n"
        "</DataArray>\n"
        "<DataArray Name=\"l\" NumberOfComponents=\"2\" format=\"ascii\" type=\"Int64\">\n"
        "-9223372036854775808 9007199254740993 9223372036854775807 -1 \n"
        "</DataArray>\n"
        "<DataArray Name=\"u\" NumberOfComponents=\"1\" format=\"ascii\" type=\"UInt8\">\n"
        "0 255 \n"
        "</DataArray>\n"
        "</CellData>\n"
        "</Piece>\n</ImageData>\n</VTKFile>\n";
    EXPECT_EQ(w.text, want);
    // The doubles' text reads back as the same doubles, bit for bit.
    const std::string line = w.text.substr(w.text.find("Float64\">\n") + 10);
    // The 10 added above is the length of the text searched for, so p starts at the first double.
    // The first match belongs to d, because the point data comes before the cell data; the string
    // itself runs on to the end of the file.
    const char* p = line.c_str();
    for (double d : doubles) {
        double x = 1;
        // from_chars takes no notice of the locale and stops at the space after the number,
        // leaving r.ptr there.
        const auto r = std::from_chars(p, p + line.size(), x);
        ASSERT_EQ(r.ec, std::errc());
        // Compared by bits because 0.0 == -0.0 is true: a lost sign would pass an ordinary
        // comparison.
        EXPECT_TRUE(sameBits(x, d)) << std::string(p, r.ptr);
        // Steps over the space that follows the number. After the third value the next character
        // is the line's end, which must be skipped as well, since from_chars does not pass over
        // leading white space.
        p = r.ptr + 1;
        if (*p == '\n') ++p;
    }
}

// A block of a larger grid states its own extent from its offset, in the
// whole grid's numbering, as a piece of a parallel data set must.
TEST(GeneralWriter, BlockStatesItsExtentInTheWholeGrid) {
    ImageGrid grid = smallGrid();
    // The last node along an axis is offset + count - 1. Along x that is 4 + 3 - 1 = 6, and along
    // z, with one node, 2147483646 + 1 - 1, which still fits in an int. The origin is written as
    // given and is not moved by the offset.
    grid.offset = Vec3i(4, 0, 2147483646);
    const ImageData data{grid, {DataArray("p", pointValues, 6)}, {}};
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib}) {
        // Unlike the refusals further down, this write has to succeed, so zlib is tried only where
        // it is built.
        if (e == Encoding::zlib && !zlibAvailable()) continue;
        const Written w = written(data, e);
        ASSERT_FALSE(w.error) << w.error.message();
        EXPECT_EQ(secondLine(w.text), "<ImageData Origin=\"0.5 -1 2\" Spacing=\"0.25 0.5 1\" "
                                      "WholeExtent=\"4 6 0 1 2147483646 2147483646\">");
        // The newline before the tag ties the match to the start of a line. The piece has the same
        // extent as the whole, since the file holds nothing but this block.
        EXPECT_NE(w.text.find("\n<Piece Extent=\"4 6 0 1 2147483646 2147483646\">\n"),
                  std::string::npos);
    }
}

// Every character that XML gives a meaning, and those that an attribute
// value would turn into spaces, escaped in the file.
TEST(GeneralWriter, NamesAreEscaped) {
    // The last character, the two bytes c3 a9, is well-formed UTF-8 outside ASCII and must come
    // through unchanged, while the tab, line feed and carriage return become numeric references.
    const ImageData data{smallGrid(), {DataArray("a<b&c\"d>e'f\tg\nh\ri \xc3\xa9", pointValues, 6)}, {}};
    const Written w = written(data, Encoding::raw);
    ASSERT_FALSE(w.error) << w.error.message();
    EXPECT_NE(w.text.find("<DataArray Name=\"a&lt;b&amp;c&quot;d&gt;e&apos;f&#9;g&#10;h&#13;i \xc3\xa9\" "
                          "NumberOfComponents=\"1\""),
              std::string::npos)
        << w.text.substr(0, 400);
}

// The same name once among the point data and once among the cell data is
// two arrays, not a clash.
TEST(GeneralWriter, OneNameInEachCentringIsAllowed) {
    // Names have to differ within one centring. The rows of Refused with two arrays of one name
    // cover the clash.
    const ImageData data{smallGrid(), {DataArray("v", pointValues, 6)}, {DataArray("v", cellValues, 2)}};
    EXPECT_FALSE(written(data, Encoding::base64).error);
}

// Along an axis of one node the cells are one deep; along an axis of none
// there are none.
TEST(GeneralWriter, CellCountsOfFlatAndEmptyGrids) {
    // The flat grid of 4 x 5 x 1 nodes has 3 * 4 * 1 = 12 cells. Counting the one-node axis as 1 -
    // 1 = 0 cells would leave none, and the array of 12 tuples would then be refused.
    const double values[12] = {};
    const ImageData flat{ImageGrid{Vec3i(4, 5, 1), Vec3d(), Vec3d(1, 1, 1)}, {}, {DataArray("c", values, 12)}};
    EXPECT_FALSE(written(flat, Encoding::raw).error);
    // A single axis without nodes empties the grid, so both arrays must have 0 tuples although the
    // other axes have 4 and 3 nodes.
    const ImageData empty{ImageGrid{Vec3i(4, 0, 3), Vec3d(), Vec3d(1, 1, 1)},
                          {DataArray("p", values, 0)}, {DataArray("c", values, 0)}};
    const Written w = written(empty, Encoding::raw);
    EXPECT_FALSE(w.error);
    // The rule count - 1 gives a last node of -1 on the empty axis, and the extent is written that
    // way, as "0 -1".
    EXPECT_EQ(secondLine(w.text), "<ImageData Origin=\"0 0 0\" Spacing=\"1 1 1\" WholeExtent=\"0 3 0 -1 0 2\">");
}

// The World's arrays as imageDataOf gives them write the file that the
// World's own writer writes, in each binary encoding.
TEST(GeneralWriter, ImageDataOfAWorldIsTheWorldsFile) {
    // The World's Fields announce their construction and destruction on cout. Declared before the
    // world, cap is destroyed after it and so takes in both.
    CoutCapture cap;
    World world(5, 4, 3);
    world.setDomain(Vec3d(-1, 0.1, 0), Vec3d(2, 1.0 / 3, 3));
    // 60 is 5 * 4 * 3, the number of nodes. rho is not set here and keeps the zeros a Field starts
    // with.
    for (int n = 0; n < 60; ++n) {
        world.phi[n] = n / 7.0;
        world.ef[n] = Vec3d(n, -n, 1e-3 * n);
    }
    const ImageData data = imageDataOf(world);
    ASSERT_EQ(data.pointData.size(), 4u);
    // The joined names fix the order of the arrays as well as their spelling. Readers of the file
    // see the same order, and the raw offsets depend on it.
    EXPECT_EQ(data.pointData[0].name() + data.pointData[1].name() + data.pointData[2].name() +
                  data.pointData[3].name(),
              "NodeVolphirhoef");
    EXPECT_EQ(data.pointData[3].components(), 3);
    for (Encoding e : {Encoding::base64, Encoding::raw, Encoding::zlib}) {
        if (e == Encoding::zlib && !zlibAvailable()) continue;
        std::ostringstream own;
        // An offset of zero together with the world's own origin places the world where it already
        // is, which is what a file written from the bare ImageData states.
        ASSERT_FALSE(writeWorldImage(own, world, e, Placement{Vec3i(), world.origin()},
                                     zlibBlockBytes));
        const Written w = written(data, e);
        ASSERT_FALSE(w.error);
        EXPECT_TRUE(w.text == own.str()) << "encoding " << int(e);
    }
}

// A stream that has already failed is not written to.
TEST(GeneralWriter, FailedStreamIsAnIoError) {
    std::ostringstream out;
    // The data below is valid, so the error can come from the stream alone.
    out.setstate(std::ios::failbit);
    const ImageData data{smallGrid(), {DataArray("p", pointValues, 6)}, {}};
    // An error_code compared with a std::errc value matches by meaning through its category, so
    // the test does not depend on which category the writer's code belongs to.
    EXPECT_EQ(writeImageData(out, data), std::errc::io_error);
    EXPECT_EQ(out.str(), "");
}

#ifndef _WIN32
// /dev/null reports position 0 whatever is written: the zlib file is
// written without going back, and succeeds.
TEST(GeneralWriter, ZlibOntoDevNullSucceeds) {
    if (!zlibAvailable()) GTEST_SKIP() << "zlib not built";
    const ImageData data{smallGrid(), {DataArray("p", pointValues, 6)}, {DataArray("c", cellValues, 2)}};
    std::ofstream out("/dev/null", std::ios::binary);
    // A default error_code stands for success. The state of the stream is checked as well, so that
    // a failed seek or write cannot go by unreported.
    EXPECT_EQ(writeImageData(out, data, WriteOptions{Encoding::zlib}), std::error_code());
    EXPECT_FALSE(out.fail());
}

// The same through the World's writer, with far more data: 37 * 23 * 11 = 9361 nodes, whose ef
// values alone are 9361 * 24 = 224664 bytes.
TEST(WorldWriter, ZlibOntoDevNullSucceeds) {
    if (!zlibAvailable()) GTEST_SKIP() << "zlib not built";
    CoutCapture cap;
    World world(37, 23, 11);
    world.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3));
    std::ofstream out("/dev/null", std::ios::binary);
    EXPECT_FALSE(writeWorldImage(out, world, Encoding::zlib, Placement{Vec3i(), world.origin()},
                                 zlibBlockBytes));
    EXPECT_FALSE(out.fail());
}
#endif

// Each base64 array is the text of its 8-byte (UInt64) byte count and then
// its bytes, as header_type="UInt64" says.
TEST(WorldWriter, Base64ArraysStartWithAnEightByteCount) {
    // The text is decoded again and compared with the fields' memory, array by array, in the order
    // in which the file has them.
    CoutCapture cap;
    World world(3, 2, 2);
    world.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    for (int n = 0; n < 12; ++n) world.phi[n] = n + 0.5;
    std::ostringstream out;
    ASSERT_FALSE(writeWorldImage(out, world, Encoding::base64, Placement{Vec3i(), world.origin()},
                                 zlibBlockBytes));
    const std::string text = out.str();
    // The three scalar fields in file order. ef comes fourth and is handled apart in the loop,
    // because its element is a Vec3d of 24 bytes.
    const Field<double>* scalars[] = {&world.nodeVol, &world.phi, &world.rho};
    std::size_t at = 0;
    for (int a = 0; a < 4; ++a) {
        // Each search starts from the data of the array before, so the four passes find four
        // different arrays in turn. The ASSERT has to come before at is used again, since npos
        // would make the next steps meaningless.
        at = text.find("format=\"binary\" type=\"Float64\">\n", at);
        ASSERT_NE(at, std::string::npos) << "array " << a;
        // Moves from the start of the match to the first character after the header line. The
        // array's text is then all that lies before the next newline, so it must be on one line.
        at = text.find('\n', at) + 1;
        const std::string bytes = fromBase64(text.substr(at, text.find('\n', at) - at));
        // 12 nodes give 12 * 8 = 96 bytes for a scalar field and 12 * 24 = 288 for ef.
        const std::string values = a < 3 ? bytesOf(scalars[a]->begin(), 12 * 8)
                                         : bytesOf(world.ef.begin(), 12 * 24);
        // Count and values must be encoded as one run. If the 8 bytes of the count were encoded
        // alone they would end in '=', fromBase64 would stop there, and the values would be
        // missing from bytes.
        EXPECT_TRUE(bytes == countOf(values.size()) + values) << "array " << a;
    }
}

// A placement whose last node lies past the range of int is refused in
// every encoding, with nothing written.
TEST(WorldWriter, PlacementPastIntFailsWritingNothing) {
    CoutCapture cap;
    World world(3, 2, 1);
    world.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    for (Encoding e : {Encoding::ascii, Encoding::base64, Encoding::raw, Encoding::zlib}) {
        // With 3 nodes along x the last is INT_MAX - 1 + 2, and with 2 along y it is INT_MAX + 1:
        // both are one past the range. The zlib pass has no check for zlib being built, so this
        // reason must be given before that question comes up.
        for (const Vec3i& offset : {Vec3i(INT_MAX - 1, 0, 0), Vec3i(0, INT_MAX, 0)}) {
            std::ostringstream out;
            EXPECT_EQ(writeWorldImage(out, world, e, Placement{offset, Vec3d()}, zlibBlockBytes),
                      WriteError::extentPastInt)
                << "encoding " << int(e);
            EXPECT_EQ(out.str(), "") << "encoding " << int(e);
        }
    }
}

// What is refused: each row's data and the reason it gives (and the
// std::errc value it equals, as before the reasons had names), from the
// stream writer, the file writer and refusalOf alike, with nothing written
// and no file.
struct RefusedRow {
    const char* name;
    // A function rather than a ready ImageData: the data is made inside the test that uses it, and
    // the table holds nothing but plain pointers and enums.
    ImageData (*data)();
    Encoding encoding;
    WriteError reason;
    std::errc old;
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// RefusedRow. Without it a failing row would be printed as its raw bytes.
void PrintTo(const RefusedRow& r, std::ostream* os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<RefusedRow> {};

// Takes one row through the stream writer, the file writer and refusalOf. All three must give the
// same reason, so a rule added to one of them alone fails here.
TEST_P(Refused, WritesNothingAndLeavesNoFile) {
    const RefusedRow& r = GetParam();
    const ImageData data = r.data();
    std::ostringstream out;
    const std::error_code streamed = writeImageData(out, data, WriteOptions{r.encoding});
    EXPECT_EQ(streamed, r.reason) << streamed.message();
    // The same code is equal to two things: the named reason, and the std::errc value that callers
    // may have compared with before.
    EXPECT_EQ(streamed, r.old);
    EXPECT_EQ(out.str(), "");
    // A refusal is reported by the returned code and leaves the stream good, so the caller can go
    // on to write something else to it.
    EXPECT_FALSE(out.fail());
    TempDir dir;
    EXPECT_EQ(writeImageFile(dir.path / "f.vti", data, WriteOptions{r.encoding}), r.reason);
    // An empty folder also rules out a temporary file left behind.
    EXPECT_EQ(entriesOf(dir.path), "");
    const Refusal said = refusalOf(data, WriteOptions{r.encoding});
    EXPECT_EQ(said.code, r.reason);
    EXPECT_NE(said.message, "");
}

// A time series' step: refused alike, no step file and no .pvd.
TEST_P(Refused, SeriesWritesNoStep) {
    const RefusedRow& r = GetParam();
    TempDir dir;
    TimeSeries series(dir.path / "run.pvd", WriteOptions{r.encoding});
    EXPECT_EQ(series.write(1.5, r.data()), r.reason);
    EXPECT_EQ(entriesOf(dir.path), "");
    // A refused step must not be recorded, or an index written later would name a file that does
    // not exist.
    EXPECT_TRUE(series.steps().empty());
}

namespace {

ImageData withPoint(DataArray a) { return ImageData{smallGrid(), {std::move(a)}, {}}; }
ImageData withCell(DataArray a) { return ImageData{smallGrid(), {}, {std::move(a)}}; }
// Field data is the fourth member of ImageData though it comes first in the file. Its tuple count
// is not tied to the nodes or cells, so the rows can give such arrays 1 or 2 tuples.
ImageData withField(DataArray a) { return ImageData{smallGrid(), {}, {}, {std::move(a)}}; }

// smallGrid (3 x 2 x 1 nodes) with a point array and the origin or spacing
// along one axis set to v.
ImageData withOrigin(int axis, double v) {
    // Starts from data that can be written and spoils one number, so the refusal can be due to
    // that number alone.
    ImageData d = withPoint(DataArray("p", pointValues, 6));
    d.grid.origin[axis] = v;
    return d;
}
ImageData withSpacing(int axis, double v) {
    ImageData d = withPoint(DataArray("p", pointValues, 6));
    d.grid.spacing[axis] = v;
    return d;
}

const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// A grid of these node counts, spacing 1, with no arrays.
ImageData gridOf(const Vec3i& counts) {
    return ImageData{ImageGrid{counts, Vec3d(), Vec3d(1, 1, 1)}, {}, {}};
}

// 2^63 nodes, one more than VTK's signed 64-bit ids count, with a point
// array of one byte a node (2^63 tuples where std::size_t holds them).
const std::uint8_t oneByte = 7;
ImageData twoToThe63NodesWithAnArray() {
    const std::uint64_t nodes = std::uint64_t(1) << 63;
    ImageData d = gridOf(Vec3i(1 << 21, 1 << 21, 1 << 21));
    d.pointData.emplace_back(
        "p", &oneByte, std::size_t(std::min<std::uint64_t>(nodes, SIZE_MAX)));
    return d;
}

const double componentX[6] = {0, 1, 2, 3, 4, 5};
const double componentY[6] = {6, 7, 8, 9, 10, 11};

constexpr std::errc invalid = std::errc::invalid_argument;

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    ::testing::Values(
        RefusedRow{
            "NegativeCount",
            [] {
                return ImageData{ImageGrid{Vec3i(3, -2, 1), Vec3d(), Vec3d(1, 1, 1)}, {}, {}};
            },
            Encoding::raw, WriteError::negativeCount, invalid},
        RefusedRow{"ExtentPastInt",
                   [] {
                       ImageGrid g = smallGrid();
                       g.offset = Vec3i(INT_MAX - 1, 0, 0);
                       return ImageData{g, {}, {}};
                   },
                   Encoding::raw, WriteError::extentPastInt, invalid},
        // More nodes than the file and VTK count: 2^64, which wraps to 0 in
        // 64 bits, and 2^63, past a signed 64-bit count.
        RefusedRow{"TwoToThe64Nodes", [] { return gridOf(Vec3i(1 << 21, 1 << 21, 1 << 22)); },
                   Encoding::raw, WriteError::tooLarge, invalid},
        RefusedRow{"TwoToThe63Nodes", [] { return gridOf(Vec3i(1 << 21, 1 << 21, 1 << 21)); },
                   Encoding::ascii, WriteError::tooLarge, invalid},
        RefusedRow{"TwoToThe63NodesWithAPointArray", twoToThe63NodesWithAnArray, Encoding::raw,
                   WriteError::tooLarge, invalid},
        RefusedRow{"OriginNaN", [] { return withOrigin(0, notANumber); }, Encoding::raw,
                   WriteError::origin, invalid},
        RefusedRow{"OriginMinusInfinity", [] { return withOrigin(1, -inf); }, Encoding::ascii,
                   WriteError::origin, invalid},
        // Along z, an axis of one node, as well.
        RefusedRow{"OriginInfiniteOnAOneNodeAxis", [] { return withOrigin(2, inf); },
                   Encoding::base64, WriteError::origin, invalid},
        RefusedRow{"SpacingZero", [] { return withSpacing(0, 0); }, Encoding::raw,
                   WriteError::spacing, invalid},
        RefusedRow{"SpacingMinusZero", [] { return withSpacing(0, -0.0); }, Encoding::zlib,
                   WriteError::spacing, invalid},
        RefusedRow{"SpacingNegative", [] { return withSpacing(1, -1); }, Encoding::ascii,
                   WriteError::spacing, invalid},
        RefusedRow{"SpacingNaN", [] { return withSpacing(1, notANumber); }, Encoding::base64,
                   WriteError::spacing, invalid},
        RefusedRow{"SpacingInfinite", [] { return withSpacing(0, inf); }, Encoding::raw,
                   WriteError::spacing, invalid},
        RefusedRow{"PointArrayOfCellLength",
                   [] { return withPoint(DataArray("p", pointValues, 2)); }, Encoding::raw,
                   WriteError::tupleCount, invalid},
        RefusedRow{"CellArrayOfPointLength",
                   [] { return withCell(DataArray("c", pointValues, 6)); }, Encoding::ascii,
                   WriteError::tupleCount, invalid},
        RefusedRow{"PointArrayOneTupleLong",
                   [] { return withPoint(DataArray("p", pointValues, 7)); }, Encoding::base64,
                   WriteError::tupleCount, invalid},
        RefusedRow{"ComponentsWithTheRightValueCount",
                   [] { return withPoint(DataArray("p", pointValues, 3, 2)); }, Encoding::raw,
                   WriteError::tupleCount, invalid},
        RefusedRow{"NoComponents", [] { return withPoint(DataArray("p", pointValues, 6, 0)); },
                   Encoding::raw, WriteError::components, invalid},
        RefusedRow{"NoSeparateComponents",
                   [] { return withPoint(DataArray("E", std::vector<const double*>{}, 6)); },
                   Encoding::raw, WriteError::components, invalid},
        RefusedRow{"NullValues",
                   [] { return withPoint(DataArray("p", static_cast<const double*>(nullptr), 6)); },
                   Encoding::raw, WriteError::nullValues, invalid},
        // A grid of one node: its one tuple must not be read through null.
        RefusedRow{"NullValuesOfOneTuple",
                   [] {
                       return ImageData{ImageGrid{Vec3i(1, 1, 1), Vec3d(), Vec3d(1, 1, 1)},
                                        {DataArray("p", static_cast<const double*>(nullptr), 1)},
                                        {}};
                   },
                   Encoding::raw, WriteError::nullValues, invalid},
        RefusedRow{"NullFieldValuesOfOneTuple",
                   [] { return withField(DataArray("t", static_cast<const double*>(nullptr), 1)); },
                   Encoding::ascii, WriteError::nullValues, invalid},
        RefusedRow{"NullSeparateComponent",
                   [] {
                       return withPoint(DataArray("E", {componentX, nullptr}, 6));
                   },
                   Encoding::zlib, WriteError::nullValues, invalid},
        RefusedRow{"EmptyName", [] { return withPoint(DataArray("", pointValues, 6)); },
                   Encoding::raw, WriteError::name, invalid},
        RefusedRow{"EmptyFieldName", [] { return withField(DataArray("", pointValues, 1)); },
                   Encoding::raw, WriteError::name, invalid},
        RefusedRow{"TwoPointArraysOfOneName",
                   [] {
                       return ImageData{
                           smallGrid(),
                           {DataArray("p", pointValues, 6), DataArray("q", pointValues, 6),
                            DataArray("p", pointValues, 6)},
                           {}};
                   },
                   Encoding::raw, WriteError::duplicateName, invalid},
        RefusedRow{"TwoCellArraysOfOneName",
                   [] {
                       return ImageData{
                           smallGrid(),
                           {},
                           {DataArray("c", cellValues, 2), DataArray("c", cellValues, 2)}};
                   },
                   Encoding::zlib, WriteError::duplicateName, invalid},
        RefusedRow{"TwoFieldArraysOfOneName",
                   [] {
                       return ImageData{
                           smallGrid(),
                           {},
                           {},
                           {DataArray("t", pointValues, 1), DataArray("t", cellValues, 2)}};
                   },
                   Encoding::base64, WriteError::duplicateName, invalid},
        RefusedRow{"NameNotUtf8", [] { return withPoint(DataArray("a\xff", pointValues, 6)); },
                   Encoding::raw, WriteError::name, invalid},
        RefusedRow{"NameWithAnOverlongSlash",
                   [] { return withPoint(DataArray("\xc0\xaf", pointValues, 6)); }, Encoding::raw,
                   WriteError::name, invalid},
        RefusedRow{"NameCutInsideACharacter",
                   [] { return withPoint(DataArray("a\xc3", pointValues, 6)); }, Encoding::raw,
                   WriteError::name, invalid},
        RefusedRow{"NameWithAControlCharacter",
                   [] { return withPoint(DataArray(std::string("a\0b", 3), pointValues, 6)); },
                   Encoding::raw, WriteError::name, invalid},
        RefusedRow{"NameWithTheFirstSurrogate_U_D800",
                   [] { return withPoint(DataArray("a\xed\xa0\x80", pointValues, 6)); },
                   Encoding::raw, WriteError::name, invalid},
        RefusedRow{"NameWithTheLastSurrogate_U_DFFF",
                   [] {
                       return withPoint(
                           DataArray("\xed\xbf\xbf"
                                     "b",
                                     pointValues, 6));
                   },
                   Encoding::ascii, WriteError::name, invalid},
        RefusedRow{"NameWithTheFirstC1Control_U_0080",
                   [] { return withPoint(DataArray("a\xc2\x80", pointValues, 6)); }, Encoding::raw,
                   WriteError::name, invalid},
        RefusedRow{"NameWithTheLastC1Control_U_009F",
                   [] { return withPoint(DataArray("\xc2\x9f", pointValues, 6)); },
                   Encoding::base64, WriteError::name, invalid},
        RefusedRow{"NameWith_U_FFFE",
                   [] { return withPoint(DataArray("a\xef\xbf\xbe", pointValues, 6)); },
                   Encoding::raw, WriteError::name, invalid},
        RefusedRow{"NameWith_U_FFFF",
                   [] { return withCell(DataArray("\xef\xbf\xbfz", cellValues, 2)); },
                   Encoding::ascii, WriteError::name, invalid},
        RefusedRow{"UnknownEncoding", [] { return withPoint(DataArray("p", pointValues, 6)); },
                   static_cast<Encoding>(6), WriteError::encoding, invalid}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest grid that VTK's ids count, 2^63 - 1 nodes (49 x 218934409 x
// 859764727), is written: the limit is the count itself, not one below.
TEST(ImageData, GridOfTheMostNodesVtkCountsIsWritten) {
    const ImageData data = gridOf(Vec3i(49, 218934409, 859764727));
    ASSERT_EQ(std::uint64_t(49) * 218934409 * 859764727, std::uint64_t(INT64_MAX));
    EXPECT_FALSE(refusalOf(data).code);
    const Written w = written(data, Encoding::raw);
    EXPECT_FALSE(w.error) << w.error.message();
    EXPECT_NE(w.text.find("WholeExtent=\"0 48 0 218934408 0 859764726\""), std::string::npos)
        << w.text;
}

// The file writer's own refusals: the system's reason, nothing made.
TEST(ImageFile, MissingFolderIsTheSystemsReason) {
    // The writer must not make the missing folder either: after the call the directory is still
    // empty.
    TempDir dir;
    const ImageData data = withPoint(DataArray("p", pointValues, 6));
    expectReason(writeImageFile(dir.path / "none" / "f.vti", data), std::errc::no_such_file_or_directory);
    EXPECT_EQ(entriesOf(dir.path), "");
}

TEST(ImageFile, FolderAtTheNameIsLeftAlone) {
    TempDir dir;
    fs::create_directory(dir.path / "f.vti");
    const ImageData data = withPoint(DataArray("p", pointValues, 6));
    expectReason(writeImageFile(dir.path / "f.vti", data), std::errc::is_a_directory);
    // entriesOf puts a space after each name, so this says that f.vti is the one entry and that no
    // temporary file lies beside it.
    EXPECT_EQ(entriesOf(dir.path), "f.vti ");
    EXPECT_TRUE(fs::is_directory(dir.path / "f.vti"));
}

// An existing file is replaced by exactly what the stream writer writes;
// a refused write leaves it as it was.
TEST(ImageFile, ReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const fs::path file = dir.path / "f.vti";
    // The temporary stream closes at the end of the statement, so the old contents are on disk
    // before the writer runs.
    std::ofstream(file) << "the previous file\n";
    const ImageData good = withPoint(DataArray("p", pointValues, 6));
    ASSERT_FALSE(writeImageFile(file, good, WriteOptions{Encoding::base64}));
    EXPECT_EQ(readFile(file), written(good, Encoding::base64).text);
    // Five tuples for a grid of six nodes: refused after a good file is already in place.
    const ImageData bad = withPoint(DataArray("p", pointValues, 5));
    EXPECT_EQ(writeImageFile(file, bad), std::errc::invalid_argument);
    // The file must still be the one from the first write. Had the writer opened it before
    // checking the data, it would be empty or cut short by now.
    EXPECT_EQ(readFile(file), written(good, Encoding::base64).text);
    EXPECT_EQ(entriesOf(dir.path), "f.vti ");
}

// The index's declarations of a World's arrays are those the parallel data
// set's index writes today, and cell arrays follow in their own element.
TEST(IndexDeclarations, WorldArraysAsTheIndexHasThem) {
    CoutCapture cap;
    World world(2, 2, 2);
    const auto arrays = worldArrays(world);
    std::ostringstream out;
    {
        // b lives in a scope of its own so that its destructor has run before out is read.
        TextBlock b(out);
        // The declarations depend on the arrays alone, so a default grid will do. The cell list is
        // empty, and the expected text has no element for it.
        putArrayDeclarations(b, ImageLayout{ImageGrid{}, ArrayList{arrays.data(), arrays.size()}, {}});
    }
    EXPECT_EQ(out.str(),
              "<PPointData>\n"
              "<PDataArray Name=\"NodeVol\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
              "<PDataArray Name=\"phi\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
              "<PDataArray Name=\"rho\" NumberOfComponents=\"1\" type=\"Float64\"/>\n"
              "<PDataArray Name=\"ef\" NumberOfComponents=\"3\" type=\"Float64\"/>\n"
              "</PPointData>\n");
}

TEST(IndexDeclarations, CellArraysFollowInTheirOwnElement) {
    // A declaration needs the name, the type and the number of components but no values, so a null
    // pointer and 0 tuples are accepted here, where the writers refuse null values. The name is
    // escaped just as in an image file.
    const ArrayRef cell[] = {ArrayRef{"m&n", DataType::uint8, nullptr, 0, 2}};
    std::ostringstream out;
    {
        TextBlock b(out);
        // With no point arrays the <PPointData> element is left out altogether rather than written
        // empty.
        putArrayDeclarations(b, ImageLayout{ImageGrid{}, ArrayList{}, ArrayList{cell, 1}});
    }
    EXPECT_EQ(out.str(), "<PCellData>\n"
                         "<PDataArray Name=\"m&amp;n\" NumberOfComponents=\"2\" type=\"UInt8\"/>\n"
                         "</PCellData>\n");
}

// Every reason is of the library's category and equals the std::errc value
// that the writers returned before reasons had names.
TEST(WriteErrors, EachEqualsItsOldErrcValue) {
    for (int v = int(WriteError::negativeCount); v <= int(WriteError::compressionLevel); ++v) {
        const std::error_code e = WriteError(v);
        EXPECT_EQ(e.category(), writeErrorCategory());
        EXPECT_STREQ(e.category().name(), "domain");
        EXPECT_NE(e.message(), "unknown domain error") << v;
        if (WriteError(v) == WriteError::zlibNotBuilt || WriteError(v) == WriteError::lz4NotBuilt ||
            WriteError(v) == WriteError::lzmaNotBuilt || WriteError(v) == WriteError::notInOneFile) {
            EXPECT_EQ(e, std::errc::not_supported);
            EXPECT_NE(e, std::errc::invalid_argument);
        } else {
            EXPECT_EQ(e, std::errc::invalid_argument) << e.message();
            EXPECT_NE(e, std::errc::not_supported) << e.message();
        }
        EXPECT_NE(e, std::errc::io_error);
    }
}

// The sentence for a refusal names the array and the rule.
struct SaidRow {
    const char* name;
    ImageData (*data)();
    const char* message;
};

void PrintTo(const SaidRow& r, std::ostream* os) { *os << r.name; }

class RefusalSaid : public ::testing::TestWithParam<SaidRow> {};

// Compares the whole sentence, so its wording, quotes and numbers are part of what the library
// promises. The code must also be the one the writer itself returns for the same data.
TEST_P(RefusalSaid, NamesTheArrayAndTheRule) {
    const SaidRow& r = GetParam();
    const ImageData data = r.data();
    const Refusal said = refusalOf(data);
    std::ostringstream sink;
    EXPECT_TRUE(said.code);
    EXPECT_EQ(said.code, writeImageData(sink, data));
    EXPECT_EQ(said.message, r.message);
}

namespace {

// One value for each node of the 5 x 7 x 1 grid in the first row.
const double values35[35] = {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusalSaid,
    ::testing::Values(
        SaidRow{"PointTupleCount",
                [] {
                    return ImageData{
                        ImageGrid{Vec3i(5, 7, 1), Vec3d(), Vec3d(1, 1, 1)},
                        {DataArray("rho", values35, 35), DataArray("vel", values35, 34)},
                        {}};
                },
                "point array `vel`: 34 tuples, the grid has 35 nodes"},
        SaidRow{"CellTupleCount", [] { return withCell(DataArray("material", cellValues, 1)); },
                "cell array `material`: 1 tuples, the grid has 2 cells"},
        SaidRow{"Components", [] { return withPoint(DataArray("p", pointValues, 6, 0)); },
                "point array `p`: 0 components, at least 1 needed"},
        SaidRow{"NullValues",
                [] { return withField(DataArray("t", static_cast<const double*>(nullptr), 2)); },
                "field array `t`: null values for 2 tuples"},
        SaidRow{"EmptyName",
                [] {
                    return ImageData{smallGrid(),
                                     {},
                                     {DataArray("c", cellValues, 2), DataArray("", cellValues, 2)}};
                },
                "cell array 1 (from 0): an empty name"},
        SaidRow{"DuplicateName",
                [] {
                    return ImageData{
                        smallGrid(),
                        {DataArray("p", pointValues, 6), DataArray("q", pointValues, 6),
                         DataArray("p", pointValues, 6)},
                        {}};
                },
                "point arrays 0 and 2 (from 0) are both named `p`"},
        SaidRow{"Spacing", [] { return withSpacing(1, -0.5); },
                "spacing (0.25, -0.5, 1): -0.5 along y, an axis of 2 nodes, is not finite and "
                "positive"},
        SaidRow{"Origin", [] { return withOrigin(2, -inf); },
                "origin (0.5, -1, -inf): not finite"},
        SaidRow{"GridOfTwoToThe64Nodes", [] { return gridOf(Vec3i(1 << 21, 1 << 21, 1 << 22)); },
                "node counts (2097152, 2097152, 4194304): more nodes than 9223372036854775807, "
                "the most that VTK's 64-bit ids count"}),
    [](const auto& info) { return std::string(info.param.name); });

// What can be written says nothing.
TEST(RefusalSaid, NothingForWhatCanBeWritten) {
    // Success is a zero code together with an empty message, the opposite of what the Refused rows
    // check.
    const Refusal said = refusalOf(withPoint(DataArray("p", pointValues, 6)));
    EXPECT_FALSE(said.code);
    EXPECT_EQ(said.message, "");
}

// Along an axis of one node the spacing is not a cell's size: written as
// given, whatever it is.
TEST(GeneralWriter, SpacingAlongAOneNodeAxisIsWrittenAsGiven) {
    // Axis 2 is the one along which smallGrid has a single node. The same four kinds of value are
    // refused along x and y.
    for (const double s : {0.0, -2.0, notANumber, inf}) {
        const Written w = written(withSpacing(2, s), Encoding::raw);
        ASSERT_FALSE(w.error) << s;
        char text[32];
        // to_chars gives the shortest text that reads back as s, and nan or inf for the last two.
        // It puts no terminator after the text, so the string is built from the start and the
        // returned end.
        const std::string z(text, std::to_chars(text, text + sizeof text, s).ptr);
        EXPECT_EQ(secondLine(w.text), "<ImageData Origin=\"0.5 -1 2\" Spacing=\"0.25 0.5 " + z +
                                          "\" WholeExtent=\"0 2 0 1 0 0\">");
    }
}

// The types added to the first five: each value's bytes in the raw file,
// and the ascii text of each type's extremes, 8-bit values as numbers.
TEST(GeneralWriter, SmallAndUnsignedTypesInRawAndAscii) {
    // 8-bit extremes: a writer that streamed them as characters would put two odd bytes into the
    // ascii file in place of -128 and 127.
    const std::int8_t i8[2] = {INT8_MIN, INT8_MAX};
    const std::int16_t i16[2] = {INT16_MIN, INT16_MAX};
    const std::uint16_t u16[2] = {0, UINT16_MAX};
    const std::uint32_t u32[2] = {1, UINT32_MAX};
    // The first value has no double of its own and the second is past the range of a signed 64-bit
    // integer, so both must be formatted as unsigned integers.
    const std::uint64_t u64[2] = {(std::uint64_t(1) << 53) + 1, UINT64_MAX};
    const ImageData data{smallGrid(),
                         {},
                         {DataArray("a", i8, 2), DataArray("b", i16, 2), DataArray("c", u16, 2),
                          DataArray("d", u32, 2), DataArray("e", u64, 2)}};
    const Written raw = written(data, Encoding::raw);
    ASSERT_FALSE(raw.error) << raw.error.message();
    // An array takes its 8-byte count and its values, with no filling up between arrays. The
    // offsets declared below follow from that: 0, then 8 + 2 = 10, 10 + 12 = 22, 22 + 12 = 34 and
    // 34 + 16 = 50.
    const std::string tail = countOf(2) + bytesOf(i8, 2) + countOf(4) + bytesOf(i16, 4) +
                             countOf(4) + bytesOf(u16, 4) + countOf(8) + bytesOf(u32, 8) +
                             countOf(16) + bytesOf(u64, 16) + "\n</AppendedData>\n</VTKFile>\n";
    // Must come before the subtraction below: the sizes are unsigned, and a text shorter than tail
    // would wrap round to a huge position, for which compare throws.
    ASSERT_GE(raw.text.size(), tail.size());
    EXPECT_TRUE(raw.text.compare(raw.text.size() - tail.size(), tail.size(), tail) == 0);
    for (const char* declared :
         {"Name=\"a\" NumberOfComponents=\"1\" format=\"appended\" type=\"Int8\" offset=\"0\"",
          "Name=\"b\" NumberOfComponents=\"1\" format=\"appended\" type=\"Int16\" offset=\"10\"",
          "Name=\"c\" NumberOfComponents=\"1\" format=\"appended\" type=\"UInt16\" offset=\"22\"",
          "Name=\"d\" NumberOfComponents=\"1\" format=\"appended\" type=\"UInt32\" offset=\"34\"",
          "Name=\"e\" NumberOfComponents=\"1\" format=\"appended\" type=\"UInt64\" offset=\"50\""})
        EXPECT_NE(raw.text.find(declared), std::string::npos) << declared;
    const Written ascii = written(data, Encoding::ascii);
    ASSERT_FALSE(ascii.error);
    for (const char* values : {"type=\"Int8\">\n-128 127 \n", "type=\"Int16\">\n-32768 32767 \n",
                               "type=\"UInt16\">\n0 65535 \n", "type=\"UInt32\">\n1 4294967295 \n",
                               "type=\"UInt64\">\n9007199254740993 18446744073709551615 \n"})
        EXPECT_NE(ascii.text.find(values), std::string::npos) << values;
}

// Field data comes first in the file, inside <ImageData> before the piece,
// with its tuple count; in raw its bytes come first in the appended data.
TEST(GeneralWriter, FieldDataComesFirstWithItsTupleCount) {
    const std::int32_t cycle[1] = {42};
    const double times[3] = {0.5, 1, 1.5};
    ImageData data = withPoint(DataArray("p", pointValues, 6));
    // CYCLE has one tuple of one component and times one tuple of three. Neither length follows
    // from the grid, so the file states NumberOfTuples for these arrays and not for p.
    data.fieldData = {DataArray("CYCLE", cycle, 1), DataArray("times", times, 1, 3)};
    const Written w = written(data, Encoding::raw);
    ASSERT_FALSE(w.error) << w.error.message();
    // The offsets follow the order in the file: CYCLE takes 8 + 4 = 12 bytes and times 8 + 24 =
    // 32, so p, the first of the point data, starts at 44.
    const std::string want =
        "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"" + byteOrder() +
        "\" header_type=\"UInt64\">\n"
        "<ImageData Origin=\"0.5 -1 2\" Spacing=\"0.25 0.5 1\" WholeExtent=\"0 2 0 1 0 0\">\n"
        "<FieldData>\n"
        "<DataArray Name=\"CYCLE\" NumberOfComponents=\"1\" NumberOfTuples=\"1\" "
        "format=\"appended\" "
        "type=\"Int32\" offset=\"0\"/>\n"
        "<DataArray Name=\"times\" NumberOfComponents=\"3\" NumberOfTuples=\"1\" "
        "format=\"appended\" "
        "type=\"Float64\" offset=\"12\"/>\n"
        "</FieldData>\n"
        "<Piece Extent=\"0 2 0 1 0 0\">\n"
        "<PointData>\n"
        "<DataArray Name=\"p\" NumberOfComponents=\"1\" format=\"appended\" type=\"Float64\" "
        "offset=\"44\"/>\n"
        "</PointData>\n"
        "</Piece>\n</ImageData>\n<AppendedData encoding=\"raw\">\n_" +
        countOf(4) + bytesOf(cycle, 4) + countOf(24) + bytesOf(times, 24) + countOf(48) +
        bytesOf(pointValues, 48) + "\n</AppendedData>\n</VTKFile>\n";
    EXPECT_TRUE(w.text == want) << w.text;
}

// The characters beside those refused are XML's and are written: U+00A0
// after the C1 controls, U+D7FF and U+E000 around the surrogates, U+FFFD
// before U+FFFE, U+10000 and U+10FFFF.
TEST(GeneralWriter, NamesBesideTheRefusedCharactersAreWritten) {
    // Neighbours of the refused names, often a single byte away: ef bf bd is written while ef bf
    // be is refused, and ed 9f bf is the last character before the surrogates, which start at ed
    // a0 80.
    for (const char* name : {"\xc2\xa0", "a\xed\x9f\xbf", "\xee\x80\x80z", "\xef\xbf\xbd",
                             "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"}) {
        const Written w = written(withPoint(DataArray(name, pointValues, 6)), Encoding::raw);
        EXPECT_FALSE(w.error) << w.error.message();
        // The bytes must appear unescaped: none of these characters has a meaning of its own in an
        // attribute.
        EXPECT_NE(w.text.find(std::string("Name=\"") + name + "\""), std::string::npos);
    }
}

// A World over a box of no extent along an axis of several nodes has a
// spacing of 0 there: its binary files are refused, nothing written.
TEST(WorldWriter, BoxOfNoExtentAlongAnAxisOfNodesFailsWritingNothing) {
    CoutCapture cap;
    World world(3, 3, 3);
    // Spacing is the box's length over the number of nodes less one, here 0 / (3 - 1) = 0 along z.
    // With a single node along z a spacing of 0 would be no reason to refuse.
    world.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 0));
    for (Encoding e : {Encoding::base64, Encoding::raw, Encoding::zlib}) {
        std::ostringstream out;
        // The zlib pass again expects the data's own reason whether or not zlib is built.
        EXPECT_EQ(writeWorldImage(out, world, e, Placement{Vec3i(), world.origin()}, zlibBlockBytes),
                  WriteError::spacing)
            << "encoding " << int(e);
        EXPECT_EQ(out.str(), "") << "encoding " << int(e);
    }
}
