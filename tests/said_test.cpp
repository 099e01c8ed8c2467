// The sentence for every failure of a serial write: each row a write that
// fails, the code it returns (the same without the sentence) and the exact
// sentence; a write that succeeds empties the sentence.
#include <domain/image_data.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

namespace fs = std::filesystem;

namespace {

// Shared input for the arrays built from a pointer. At namespace scope it outlives every DataArray
// that points at it. Twelve values fill the largest window allocation used below, 4 × 3 × 1; a row
// that passes a smaller count uses a prefix. The one array that claims far more than twelve, in
// tooLarge, is there to be refused on its size.
const double values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// A vector carries its own length, which a bare pointer cannot. The rows that need the writer to
// notice how many values there really are use it: 7 is not a multiple of 2 components, and is
// fewer than the 12 of a 4 × 3 × 1 allocation.
const std::vector<double> sevenValues(7, 1.0);

// 3 x 2 x 1 nodes, 2 cells.
ImageGrid grid() { return ImageGrid{Vec3i(3, 2, 1), Vec3d(0, 0, 0), Vec3d(1, 1, 1)}; }

// The array becomes the sole point array on the 3 × 2 × 1 grid, with no cell or field arrays. 6
// tuples therefore fit, and a row that passes 6 sound ones has its fault somewhere else.
ImageData withPoint(DataArray a) { return ImageData{grid(), {std::move(a)}, {}}; }

// A write that fails in `dir`: with `why` null the overload without the
// sentence, else the one that gives it.
using Run = std::error_code (*)(const fs::path& dir, std::string* why);

// Null is not handed on to the writer: it selects the overload that has no sentence parameter.
// Both branches pass the same path, data and options, so the test can require the same code from
// the two overloads.
std::error_code file(const fs::path& path, const ImageData& data, const WriteOptions& options,
                     std::string* why) {
    return why ? writeImageFile(path, data, options, why) : writeImageFile(path, data, options);
}

// The options come last, after `why`, so that rows which don't test them can leave them out and
// get the defaults. The file is always `x.vti`, the name that the sentences and FolderAtTheName
// rely on.
std::error_code inDir(const fs::path& dir, const ImageData& data, std::string* why,
                      const WriteOptions& options = {}) {
    return file(dir / "x.vti", data, options, why);
}

// The series comes by reference because the row owns it: a row can prepare the folder before
// constructing it, or change the folder between construction and this write. Null selects the
// overload without the sentence, as in `file`.
std::error_code step(TimeSeries& series, double time, const ImageData& data, std::string* why) {
    return why ? series.write(time, data, why) : series.write(time, data);
}

// A .pvd of one step, written by a series of its own, whose text `edit`
// then changes.
void seriesFile(const fs::path& pvd, const std::string& from, const std::string& to) {
    {
        // The inner scope ends the series before its file is read and rewritten, so no live series
        // object is involved in the edit.
        TimeSeries first(pvd);
        // An error_code is true when it holds an error, so ASSERT_FALSE demands success. A fatal
        // assertion returns from this function alone, which must therefore return void; the
        // calling row goes on, with the test already marked as failed.
        ASSERT_FALSE(first.write(0, withPoint(DataArray("p", values, 6))));
    }
    // Binary on reading and on writing keeps the line endings as the series wrote them, so the
    // edit changes nothing but the replaced text.
    std::ifstream in(pvd, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function named `text`.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same path is opened for writing; some platforms refuse to open or replace
    // a file that is still held open.
    in.close();
    // Guards the next line: with `from` absent, find gives npos and replace would throw
    // std::out_of_range. It also stops a row from testing an unedited file should the series write
    // its names differently.
    ASSERT_NE(text.find(from), std::string::npos);
    // Changes the first occurrence and no later one.
    text.replace(text.find(from), from.size(), to);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it.
    // The new text is thus on disk when the caller opens its own series.
    std::ofstream(pvd, std::ios::binary) << text;
}

// One failure and what it must report. Googletest copies the rows into its parameter list, so the
// text members point at string literals, which live as long as the program.
struct SaidRow {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold
    // nothing but letters, digits and underscores.
    const char* name;
    // Called twice for each row, with a different folder each time, so it must build all it needs
    // from `dir` and keep nothing between calls. A lambda converts to this pointer type only if it
    // captures nothing.
    Run run;
    // Either a WriteError, converted on initialisation, or a generic code made from std::errc.
    // sameReason compares the two kinds differently.
    std::error_code code;
    // The sentence, `@` standing for the test's folder.
    const char* sentence;
};

// Googletest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing row would be shown as raw bytes.
void PrintTo(const SaidRow& r, std::ostream* os) { *os << r.name; }

// The sentence with each `@/rest` the path dir / rest, as the platform
// writes it.
std::string inFolder(const char* sentence, const fs::path& dir) {
    // Each `@` must be followed by a slash and a relative path that ends at a backtick. With dir
    // `/tmp/a`, the text `@/out/x.vti` between backticks becomes `/tmp/a/out/x.vti`, and the
    // backticks stay.
    std::string s = sentence;
    for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at)) {
        const std::size_t end = s.find('`', at);
        // `at + 2` skips the `@` and its slash, and the length `end - at - 2` stops before the
        // backtick. u8path and u8string keep the text in UTF-8 whatever the platform's narrow
        // encoding is, and make_preferred turns slashes into backslashes on Windows.
        const std::string path =
            (dir / fs::u8path(s.substr(at + 2, end - at - 2))).make_preferred().u8string();
        s.replace(at, end - at, path);
        // Continues after the inserted path, so an `@` within the folder's own name is not taken
        // for another placeholder.
        at += path.size();
    }
    return s;
}

// Whether got is the reason want: the same code, or for a generic one the
// same condition (Windows gives its own codes for a missing path).
bool sameReason(std::error_code got, std::error_code want) {
    // Comparing an error_code with an errc asks the code's category whether it is equivalent to
    // that condition, so a system code for a missing path matches no_such_file_or_directory.
    // Comparing two error_codes, as the last line does, needs the same category and the same
    // value. The cast works because generic values are the errc values.
    if (want.category() == std::generic_category()) return got == std::errc(want.value());
    return got == want;
}

// Needs no setup of its own, since each test makes its folders. The parameterised rows run as the
// suite `Rows/Said`; the plain TESTs further down belong to a separate suite, `Said`, and don't
// use this class.
class Said : public ::testing::TestWithParam<SaidRow> {};

TEST_P(Said, TheCodeAndItsSentence) {
    const SaidRow& r = GetParam();
    // Two folders, because a run may leave things behind: FolderAtTheName creates a directory and
    // several series rows write an `s.pvd`. In a shared folder the second run would start from a
    // different state than the first.
    TempDir plain, told;
    const std::error_code without = r.run(plain.path, nullptr);
    // Starts non-empty so that the final comparison also shows that the write replaces old text;
    // appending to it or leaving it alone would fail.
    std::string why = "left from before";
    const std::error_code with = r.run(told.path, &why);
    EXPECT_TRUE(sameReason(without, r.code)) << without.message();
    EXPECT_TRUE(sameReason(with, r.code)) << with.message();
    // Expanded with the folder of the second run, since that is the run that gave the sentence.
    EXPECT_EQ(why, inFolder(r.sentence, told.path));
}

// Kept out of the rows because its sentence holds SIZE_MAX, which differs between platforms, while
// a row's sentence is a fixed literal. It is a field array, so no node or cell count applies to
// it. With 8-byte values even a 32-bit SIZE_MAX is enough: about 2^32 × 2^31 × 8 = 2^66 bytes,
// past 2^64.
std::error_code tooLarge(const fs::path& dir, std::string* why) {
    // More bytes than 64 bits count on every platform: SIZE_MAX tuples of
    // INT_MAX components.
    return inDir(dir, ImageData{grid(), {}, {}, {DataArray("big", values, SIZE_MAX, INT_MAX)}},
                 why);
}

// Each row becomes one test, named by the lambda at the end. The rows go from faults in the grid
// and its arrays, through options, the file system and a plain stream, to faults that a TimeSeries
// reports. To add one, keep everything but the intended fault valid; otherwise another check may
// answer first with its own sentence.
INSTANTIATE_TEST_SUITE_P(Rows, Said,
                         ::testing::Values(SaidRow{"NegativeCount",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The sentence gives all three counts and does not
                                                       // say which is negative; here it is x.
                                                       return inDir(
                                                           d,
                                                           ImageData{
                                                               ImageGrid{Vec3i(-1, 2, 1), Vec3d(),
                                                                         Vec3d(1, 1, 1)},
                                                               {},
                                                               {}},
                                                           w);
                                                   },
                                                   WriteError::negativeCount,
                                                   "node counts (-1, 2, 1): one is negative"},
                                           SaidRow{"ExtentPastInt",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The last node's index along x is offset + count -
                                                       // 1 = 2147483647 + 2 - 1 = 2147483648, one more than
                                                       // an int holds. The counts themselves are valid, and
                                                       // y and z end at index 0.
                                                       return inDir(
                                                           d,
                                                           ImageData{
                                                               ImageGrid{Vec3i(2, 1, 1), Vec3d(),
                                                                         Vec3d(1, 1, 1),
                                                                         Vec3i(INT_MAX, 0, 0)},
                                                               {},
                                                               {}},
                                                           w);
                                                   },
                                                   WriteError::extentPastInt,
                                                   "node counts (2, 1, 1) from offset (2147483647, "
                                                   "0, 0): the last node's index "
                                                   "passes the range of int"},
                                           SaidRow{"Origin",
                                                   [](const fs::path& d, std::string* w) {
                                                       // One bad coordinate is enough to refuse the origin.
                                                       // The sentence prints the whole vector, with NaN
                                                       // written as `nan` on every platform.
                                                       return inDir(
                                                           d,
                                                           ImageData{ImageGrid{Vec3i(3, 2, 1),
                                                                               Vec3d(0, NAN, 0),
                                                                               Vec3d(1, 1, 1)},
                                                                     {},
                                                                     {}},
                                                           w);
                                                   },
                                                   WriteError::origin,
                                                   "origin (0, nan, 0): not finite"},
                                           SaidRow{"Spacing",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The zero is along y, where the grid has 2 nodes.
                                                       // Here the sentence names the offending axis and its
                                                       // node count besides the whole vector.
                                                       return inDir(
                                                           d,
                                                           ImageData{
                                                               ImageGrid{Vec3i(3, 2, 1), Vec3d(),
                                                                         Vec3d(0.5, 0, 1)},
                                                               {},
                                                               {}},
                                                           w);
                                                   },
                                                   WriteError::spacing,
                                                   "spacing (0.5, 0, 1): 0 along y, an axis of 2 "
                                                   "nodes, is not finite and positive"},
                                           SaidRow{
                                               "PointTupleCount",
                                               [](const fs::path& d, std::string* w) {
                                                   // The grid has 3 × 2 × 1 = 6 nodes, so 5 tuples are
                                                   // one short.
                                                   return inDir(
                                                       d, withPoint(DataArray("phi", values, 5)),
                                                       w);
                                               },
                                               WriteError::tupleCount,
                                               "point array `phi`: 5 tuples, the grid has 6 nodes"},
                                           SaidRow{
                                               "CellTupleCount",
                                               [](const fs::path& d, std::string* w) {
                                                   // Cells number one less than the nodes along x and
                                                   // y, 2 × 1, and the single layer of nodes in z
                                                   // counts as one. 3 tuples are thus one too many,
                                                   // though they would be too few for nodes.
                                                   return inDir(
                                                       d,
                                                       ImageData{
                                                           grid(), {}, {DataArray("m", values, 3)}},
                                                       w);
                                               },
                                               WriteError::tupleCount,
                                               "cell array `m`: 3 tuples, the grid has 2 cells"},
                                           SaidRow{
                                               "NoComponents",
                                               [](const fs::path& d, std::string* w) {
                                                   // The tuple count matches the 6 nodes, which leaves
                                                   // the zero component count as the fault. With no
                                                   // components the array would hold no values at all.
                                                   return inDir(
                                                       d, withPoint(DataArray("v", values, 6, 0)),
                                                       w);
                                               },
                                               WriteError::components,
                                               "point array `v`: 0 components, at least 1 needed"},
                                           SaidRow{"RangeNotWholeTuples",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The array takes its length from the vector: 7
                                                       // values in pairs make 3 tuples with one value over.
                                                       // The sentence reports the values, as there is no
                                                       // whole tuple count to compare with the grid.
                                                       return inDir(d,
                                                                    withPoint(DataArray(
                                                                        "v", sevenValues, 2)),
                                                                    w);
                                                   },
                                                   WriteError::components,
                                                   "point array `v`: 7 values, not a whole number "
                                                   "of 2-component tuples"},
                                           SaidRow{"WindowOutsideItsAllocation",
                [](const fs::path& d, std::string* w) {
                    // The window has the grid's own size, so what is wrong is its place: along x
                    // it starts at 1 and spans 3, ending at 4 in an allocation of 3.
                    const ArrayWindow in{Vec3i(3, 2, 1), Vec3i(1, 0, 0), Vec3i(3, 2, 1)};
                    return inDir(d, withPoint(DataArray("w", values, in)), w);
                },
                WriteError::window,
                "point array `w`: a window of 3 × 2 × 1 from (1, 0, 0) does not lie in its "
                "allocation of 3 × 2 × 1"},
        SaidRow{"WindowNotTheGrids",
                [](const fs::path& d, std::string* w) {
                    // The window lies within its allocation and holds 2 × 3 × 1 = 6 nodes, as many
                    // as the grid. It is refused because the sizes are compared axis by axis; a
                    // comparison of totals would let the transposed shape through.
                    const ArrayWindow in{Vec3i(4, 3, 1), Vec3i(0, 0, 0), Vec3i(2, 3, 1)};
                    return inDir(d, withPoint(DataArray("w", values, in)), w);
                },
                WriteError::window, "point array `w`: a window of 2 × 3 × 1, the grid has 3 × 2 × 1 nodes"},
        SaidRow{"WindowOnFieldData",
                [](const fs::path& d, std::string* w) {
                    // This window fits its allocation and has the grid's size, so the shape gives
                    // no ground for refusal. The array stands in the fourth member, the field
                    // data, and that alone is the fault.
                    const ArrayWindow in{Vec3i(4, 3, 1), Vec3i(0, 0, 0), Vec3i(3, 2, 1)};
                    return inDir(d, ImageData{grid(), {}, {}, {DataArray("w", values, in)}}, w);
                },
                WriteError::window, "field array `w`: a window, which field data does not take"},
        SaidRow{"WindowPastItsRange",
                [](const fs::path& d, std::string* w) {
                    // The window ends at (1, 1, 0) + (3, 2, 1) = (4, 3, 1), exactly the edge of
                    // its allocation, so its placement is valid. The vector's length shows the
                    // fault: the allocation needs 4 × 3 × 1 = 12 values and has 7.
                    const ArrayWindow in{Vec3i(4, 3, 1), Vec3i(1, 1, 0), Vec3i(3, 2, 1)};
                    return inDir(d, withPoint(DataArray("w", sevenValues, in)), w);
                },
                WriteError::window, "point array `w`: 7 values, its allocation of 4 × 3 × 1 needs 12"},
        SaidRow{"NullValues",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The cast gives the null pointer an element type,
                                                       // which a bare nullptr lacks. The 6 tuples match the
                                                       // grid, so nothing but the missing values is wrong.
                                                       return inDir(
                                                           d,
                                                           withPoint(DataArray(
                                                               "p",
                                                               static_cast<const float*>(nullptr),
                                                               6)),
                                                           w);
                                                   },
                                                   WriteError::nullValues,
                                                   "point array `p`: null values for 6 tuples"},
                                           SaidRow{"EmptyName",
                                                   [](const fs::path& d, std::string* w) {
                                                       // With no name to quote, the sentence identifies the
                                                       // array by its kind and its position, counted from
                                                       // 0.
                                                       return inDir(
                                                           d, withPoint(DataArray("", values, 6)),
                                                           w);
                                                   },
                                                   WriteError::name,
                                                   "point array 0 (from 0): an empty name"},
                                           SaidRow{"NameXmlCannotHold",
                                                   [](const fs::path& d, std::string* w) {
                                                       // A sound array comes first, so the bad one has
                                                       // index 1 and the test shows that the position is
                                                       // really counted. Both have 2 tuples for the 2
                                                       // cells. The sentence gives the position and leaves
                                                       // out the name, which holds the control character
                                                       // U+0001.
                                                       return inDir(
                                                           d,
                                                           ImageData{
                                                               grid(),
                                                               {},
                                                               {DataArray("ok", values, 2),
                                                                DataArray("a\x01", values, 2)}},
                                                           w);
                                                   },
                                                   WriteError::name,
                                                   "cell array 1 (from 0): a name that XML cannot "
                                                   "hold (not UTF-8, a control "
                                                   "character, a surrogate, U+FFFE or U+FFFF)"},
                                           SaidRow{
                                               "DuplicateName",
                                               [](const fs::path& d, std::string* w) {
                                                   // Both arrays are valid on their own; the clash is
                                                   // between two of the same kind. The sentence gives
                                                   // both positions, since the name alone would not
                                                   // tell them apart.
                                                   return inDir(
                                                       d,
                                                       ImageData{grid(),
                                                                 {DataArray("p", values, 6),
                                                                  DataArray("p", values, 6)},
                                                                 {}},
                                                       w);
                                               },
                                               WriteError::duplicateName,
                                               "point arrays 0 and 1 (from 0) are both named `p`"},
                                           SaidRow{"Encoding",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The cast makes a value that is none of the
                                                       // enumerators. The sentence can give nothing but its
                                                       // number, as such a value has no name.
                                                       return inDir(
                                                           d, withPoint(DataArray("p", values, 6)),
                                                           w,
                                                           WriteOptions{static_cast<Encoding>(9)});
                                                   },
                                                   WriteError::encoding,
                                                   "encoding 9 is none of the six"},
                                           SaidRow{"Threads",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The encoding is a valid one, so the second member,
                                                       // the thread count, is what gets refused.
                                                       return inDir(
                                                           d, withPoint(DataArray("p", values, 6)),
                                                           w, WriteOptions{Encoding::ascii, -3});
                                                   },
                                                   WriteError::threads,
                                                   "thread count -3: negative"},
                                           SaidRow{"MissingFolder",
                                                   [](const fs::path& d, std::string* w) {
                                                       // `out` is not created, and the write is expected to
                                                       // report that and not to make the folder itself. The
                                                       // row calls `file` because inDir writes directly
                                                       // into the test's folder. Its sentence has two
                                                       // placeholders, so it also exercises the loop in
                                                       // inFolder.
                                                       return file(
                                                           d / "out" / "x.vti",
                                                           withPoint(DataArray("p", values, 6)), {},
                                                           w);
                                                   },
                                                   std::make_error_code(
                                                       std::errc::no_such_file_or_directory),
                                                   "the folder `@/out` of `@/out/x.vti` does not "
                                                   "exist"},
                                           SaidRow{"FolderAtTheName",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The directory takes the very name that inDir is
                                                       // about to write, so it must exist before the call.
                                                       // The data is valid; the failure comes from the file
                                                       // system.
                                                       fs::create_directory(d / "x.vti");
                                                       return inDir(
                                                           d, withPoint(DataArray("p", values, 6)),
                                                           w);
                                                   },
                                                   std::make_error_code(std::errc::is_a_directory),
                                                   "`@/x.vti`: making its new file failed: Is a "
                                                   "directory"},
                                           SaidRow{"StreamFails",
                                                   [](const fs::path&, std::string* w) {
                                                       // No file is involved, so the folder parameter stays
                                                       // unnamed and the sentence has no path.
                                                       std::ostringstream out;
                                                       // The stream is broken before the write begins,
                                                       // which makes the failure certain without depending
                                                       // on how much is written.
                                                       out.setstate(std::ios::badbit);
                                                       const ImageData data =
                                                           withPoint(DataArray("p", values, 6));
                                                       // Chooses between the overloads here, because the
                                                       // helper `file` does so for paths and not for
                                                       // streams.
                                                       return w ? writeImageData(out, data, {}, w)
                                                                : writeImageData(out, data);
                                                   },
                                                   std::make_error_code(std::errc::io_error),
                                                   "the stream failed while the data was written"},
                                           SaidRow{"SeriesTimeNotFinite",
                                                   [](const fs::path& d, std::string* w) {
                                                       // A new series with no file on disk yet, so the time
                                                       // is the sole fault.
                                                       TimeSeries s(d / "s.pvd");
                                                       return step(
                                                           s, NAN,
                                                           withPoint(DataArray("p", values, 6)), w);
                                                   },
                                                   WriteError::time, "time nan: not finite"},
                                           SaidRow{"SeriesTimeValueOfItsOwn",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The array is a plain field array of one tuple. Its
                                                       // name is the problem: the series adds the step's
                                                       // time to the same file as field data called
                                                       // `TimeValue`, and the two would clash.
                                                       TimeSeries s(d / "s.pvd");
                                                       return step(
                                                           s, 1,
                                                           ImageData{
                                                               grid(),
                                                               {},
                                                               {},
                                                               {DataArray("TimeValue", values, 1)}},
                                                           w);
                                                   },
                                                   WriteError::duplicateName,
                                                   "field array `TimeValue`: the series writes the "
                                                   "step's time under this name"},
                                           SaidRow{
                                               "SeriesBlockOfItsOwn",
                                               [](const fs::path& d, std::string* w) {
                                                   // A fault in the image passes through the series
                                                   // unchanged: code and wording are the same as in
                                                   // PointTupleCount, here with 7 tuples against 6
                                                   // nodes.
                                                   TimeSeries s(d / "s.pvd");
                                                   return step(
                                                       s, 1, withPoint(DataArray("phi", values, 7)),
                                                       w);
                                               },
                                               WriteError::tupleCount,
                                               "point array `phi`: 7 tuples, the grid has 6 nodes"},
                                           SaidRow{"SeriesStepInAMissingFolder",
                                                   [](const fs::path& d, std::string* w) {
                                                       // Constructing the series in a missing folder
                                                       // reports nothing; the first write does. The
                                                       // sentence names the step's own file,
                                                       // `s_000000.vti`, made from the collection's stem
                                                       // and a number padded to six digits, and not the
                                                       // .pvd.
                                                       TimeSeries s(d / "out" / "s.pvd");
                                                       return step(
                                                           s, 1,
                                                           withPoint(DataArray("p", values, 6)), w);
                                                   },
                                                   std::make_error_code(
                                                       std::errc::no_such_file_or_directory),
                                                   "the folder `@/out` of `@/out/s_000000.vti` "
                                                   "does not exist"},
                                           SaidRow{"SeriesPvdNotACollection",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The temporary stream closes at the end of its
                                                       // statement, so the text is on disk before the
                                                       // series is constructed. The constructor returns no
                                                       // code, so the unusable collection is reported by
                                                       // the write.
                                                       std::ofstream(d / "s.pvd")
                                                           << "not a collection";
                                                       TimeSeries s(d / "s.pvd");
                                                       return step(
                                                           s, 1,
                                                           withPoint(DataArray("p", values, 6)), w);
                                                   },
                                                   WriteError::collection,
                                                   "`@/s.pvd` is not a collection that a series "
                                                   "can continue: not VTK's collection "
                                                   "format, or listing parts, groups, times that "
                                                   "do not increase, a file twice, or "
                                                   "one outside its folder or not a .vti"},
                                           SaidRow{"SeriesPvdAFolder",
                                                   [](const fs::path& d, std::string* w) {
                                                       // A directory under the collection's name exists
                                                       // before the series does, so the failure is one of
                                                       // reading the .pvd and comes with the system's
                                                       // reason, not with WriteError::collection.
                                                       fs::create_directory(d / "s.pvd");
                                                       TimeSeries s(d / "s.pvd");
                                                       return step(
                                                           s, 1,
                                                           withPoint(DataArray("p", values, 6)), w);
                                                   },
                                                   std::make_error_code(std::errc::is_a_directory),
                                                   "`@/s.pvd`: reading it failed: Is a directory"},
                                           SaidRow{"SeriesPvdChangedByAnother",
                                                   [](const fs::path& d, std::string* w) {
                                                       // The order matters: the series is constructed while
                                                       // no `s.pvd` exists, and the file appears
                                                       // afterwards. Were the two lines swapped, this would
                                                       // be the case of SeriesPvdNotACollection, with
                                                       // another code.
                                                       TimeSeries s(d / "s.pvd");
                                                       std::ofstream(d / "s.pvd")
                                                           << "another writer's";
                                                       return step(
                                                           s, 1,
                                                           withPoint(DataArray("p", values, 6)), w);
                                                   },
                                                   std::make_error_code(
                                                       std::errc::device_or_resource_busy),
                                                   "`@/s.pvd` was replaced or changed by another "
                                                   "writer since this series last read "
                                                   "or wrote it"},
                                           SaidRow{"SeriesStepNumberWouldWrap",
                                                   [](const fs::path& d, std::string* w) {
                                                       // Turns a sound one-step collection into one whose
                                                       // step has the number 18446744073709551614, which is
                                                       // 2^64 - 2 and the largest the sentence allows, so
                                                       // no number is left for another step. The edited
                                                       // step keeps time 0 and the write uses 1, so the
                                                       // times do increase and cannot be the reason for the
                                                       // refusal.
                                                       seriesFile(d / "s.pvd", "s_000000.vti",
                                                                  "s_18446744073709551614.vti");
                                                       // Constructed after the edit, so that the series
                                                       // meets the changed number as the file's existing
                                                       // content and not as a change made by another
                                                       // writer.
                                                       TimeSeries s(d / "s.pvd");
                                                       return step(
                                                           s, 1,
                                                           withPoint(DataArray("p", values, 6)), w);
                                                   },
                                                   std::make_error_code(std::errc::value_too_large),
                                                   "`@/s.pvd`: the next step's number would pass "
                                                   "the largest, 18446744073709551614"}),
                         [](const auto& info) { return std::string(info.param.name); });

// More bytes than 64 bits count: the count in the sentence is the
// platform's SIZE_MAX.
TEST(Said, ArrayPastSixtyFourBits) {
    // One folder serves both calls, as the refusal depends on the array's size and not on what the
    // folder holds.
    TempDir dir;
    std::string why;
    EXPECT_EQ(tooLarge(dir.path, &why), WriteError::tooLarge);
    EXPECT_EQ(tooLarge(dir.path, nullptr), WriteError::tooLarge);
    // Built from SIZE_MAX and INT_MAX at run time, so the expected text is right on 32-bit and
    // 64-bit platforms alike.
    EXPECT_EQ(why, "field array `big`: " + std::to_string(SIZE_MAX) + " tuples of " +
                       std::to_string(INT_MAX) + " components, more bytes than 64 bits count");
}

// A write that succeeds empties the sentence left from an earlier failure,
// and a refused write leaves no file.
TEST(Said, EmptiedBySuccessAndNoFileOnFailure) {
    TempDir dir;
    std::string why;
    // A true error_code means failure: 5 tuples don't fit the grid's 6 nodes. This also leaves a
    // sentence in `why` for the later write to clear.
    EXPECT_TRUE(writeImageFile(dir.path / "x.vti", withPoint(DataArray("p", values, 5)), {}, &why));
    EXPECT_FALSE(why.empty());
    // An empty listing shows that neither the target nor a temporary file remains. It has to be
    // checked here, before the next write creates `x.vti`.
    EXPECT_EQ(entriesOf(dir.path), "");
    // The same path and the same string as in the refused write, now with 6 tuples, so the
    // sentence must go from filled to empty.
    EXPECT_FALSE(
        writeImageFile(dir.path / "x.vti", withPoint(DataArray("p", values, 6)), {}, &why));
    EXPECT_EQ(why, "");
    TimeSeries series(dir.path / "s.pvd");
    // The series overload gets the same check. The refused time must also leave the series usable,
    // because the next write goes through the same object and has to succeed at time 0.
    EXPECT_TRUE(series.write(NAN, withPoint(DataArray("p", values, 6)), &why));
    EXPECT_FALSE(series.write(0, withPoint(DataArray("p", values, 6)), &why));
    EXPECT_EQ(why, "");
}

}  // namespace
