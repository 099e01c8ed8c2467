// Collections written by other tools: the .pvd texts a series continues,
// and those it refuses, with the reason it gives.
#include <domain/image_data.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/collection.h"
#include "testutil.h"

using namespace domain;

namespace {

// A .pvd text that a series continues, and the steps it lists.
struct Accepted {
    // Becomes the last part of the test's name through the lambda at INSTANTIATE_TEST_SUITE_P, so
    // it has to be unique in the table and hold only letters, digits and underscores.
    const char* name;
    const char* text;
    // Times are compared with ==, so a row's literal and the text's timestep have to come out as
    // the same double: "-1.5E-3" against -1.5e-3.
    std::vector<TimeSeries::Step> steps;
    // The file of the step written after them.
    const char* nextFile;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. Without it a failure would print the struct's raw bytes.
void PrintTo(const Accepted& a, std::ostream* os) { *os << a.name; }

// Shared with RestartKeepsTheDroppedStepsFiles, which relies on the times 0 and 0.5 and on both
// files lying in run/. Names in that folder do not count as the series' own, so the next file is
// still run_000000.vti.
const char* const paraViewsOwn =
    "<?xml version=\"1.0\"?>\n"
    "<VTKFile type=\"Collection\" version=\"0.1\"\n"
    "         byte_order=\"LittleEndian\"\n"
    "         compressor=\"vtkZLibDataCompressor\">\n"
    "  <Collection>\n"
    "    <DataSet timestep=\"0\" group=\"\" part=\"0\"\n"
    "             file=\"run/run_0.vti\"/>\n"
    "    <DataSet timestep=\"0.5\" group=\"\" part=\"0\"\n"
    "             file=\"run/run_1.vti\"/>\n"
    "  </Collection>\n"
    "</VTKFile>\n";

// The texts are saved as run.pvd, so the series' own names start with run_. In the last row the
// highest own number is 7, listed first, and the next file is run_000008.vti: neither the last
// entry's 2 nor the number of steps, 3, decides it. In ReferencesInTheFile, &#xe9; has to arrive
// as the two UTF-8 bytes c3 a9 and &#32; as a space.
const std::vector<Accepted> accepted = {
    {"ParaViewsOwnWriter", paraViewsOwn, {{0, "run/run_0.vti"}, {0.5, "run/run_1.vti"}},
     "run_000000.vti"},
    {"AttributesInAnotherOrder",
     "<?xml version=\"1.0\"?>\n<VTKFile version=\"1.0\" type=\"Collection\">\n<Collection>\n"
     "<DataSet file=\"a.vti\" part=\"0\" timestep=\"1\"/>\n"
     "<DataSet part=\"0\" file=\"b.vti\" group=\"\" timestep=\"2\"/>\n</Collection>\n</VTKFile>\n",
     {{1, "a.vti"}, {2, "b.vti"}},
     "run_000000.vti"},
    {"SingleQuotesSpacesAndTabs",
     "<VTKFile type='Collection'>\r\n\t<Collection >\r\n\t\t<DataSet\ttimestep = ' 3 '\r\n"
     "\t\t  file = 'x.vti' />\r\n\t</Collection\r\n>\r\n</VTKFile >",
     {{3, "x.vti"}},
     "run_000000.vti"},
    {"Comments",
     "<?xml version=\"1.0\"?>\n<!-- written by a tool -->\n<VTKFile type=\"Collection\">"
     "<!-- steps --><Collection><!-- first -->"
     "<DataSet timestep=\"1\" file=\"x.vti\"/><!-- last --></Collection></VTKFile>\n<!-- end -->",
     {{1, "x.vti"}},
     "run_000000.vti"},
    {"DataSetWithAnEndTag",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"1\" file=\"x.vti\">\n"
     "</DataSet></Collection></VTKFile>",
     {{1, "x.vti"}},
     "run_000000.vti"},
    {"OtherNumberForms",
     "<VTKFile type=\"Collection\"><Collection>"
     "<DataSet timestep=\"-1.5E-3\" file=\"p.vti\"/><DataSet timestep=\"+2\" file=\"q.vti\"/>"
     "<DataSet timestep=\"10.000\" file=\"r.vti\"/></Collection></VTKFile>",
     {{-1.5e-3, "p.vti"}, {2, "q.vti"}, {10, "r.vti"}},
     "run_000000.vti"},
    {"ReferencesInTheFile",
     "<VTKFile type=\"Collection\"><Collection>"
     "<DataSet timestep=\"0\" file=\"a&amp;b&#32;c&#xe9;&apos;.vti\"/></Collection></VTKFile>",
     {{0, "a&b c\xc3\xa9'.vti"}},
     "run_000000.vti"},
    {"ByteOrderMarkAndNoDeclaration",
     "\xef\xbb\xbf<VTKFile type=\"Collection\"><Collection>"
     "<DataSet timestep=\"0\" file=\"x.vti\"/></Collection></VTKFile>",
     {{0, "x.vti"}},
     "run_000000.vti"},
    {"EmptyCollection", "<VTKFile type=\"Collection\"><Collection/></VTKFile>", {}, "run_000000.vti"},
    {"TheSeriesOwnNamesNumberOn",
     "<VTKFile type=\"Collection\"><Collection>"
     "<DataSet timestep=\"0\" file=\"run_000007.vti\"/><DataSet timestep=\"1\" file=\"run_3.vti\"/>"
     "<DataSet timestep=\"2\" file=\"run_000002.vti\"/></Collection></VTKFile>",
     {{0, "run_000007.vti"}, {1, "run_3.vti"}, {2, "run_000002.vti"}},
     "run_000008.vti"},
};

// The collection this code writes for the steps.
std::string ownCollection(const std::vector<TimeSeries::Step>& steps) {
    // The expected text comes from the writer itself, so a comparison with it checks which steps
    // are listed and not the layout; MillionStepsReadInOnePass spells some of the lines out.
    TempDir dir;
    // An std::error_code is false when there was no error. ASSERT_FALSE would not compile here, as
    // it returns without a value from a function that has one.
    EXPECT_FALSE(detail::writeCollection(dir.path / "c.pvd", steps));
    return readFile(dir.path / "c.pvd");
}

// A step's data: 2 x 2 x 1 nodes of zeros.
const double zeros[4] = {};
ImageData stepData() {
    // The 4 is the node count, 2 * 2 * 1, and has to change with the grid. The array is static, so
    // the pointer stays valid for as long as a test holds the result.
    return ImageData{ImageGrid{Vec3i(2, 2, 1), Vec3d(), Vec3d(1, 1, 1)}, {DataArray("u", zeros, 4)}, {}};
}

// The plain TESTs further down use this name as well. They do not clash, because the parameterized
// tests are registered as Texts/OtherToolsCollection.
class OtherToolsCollection : public ::testing::TestWithParam<Accepted> {};

// The series takes the listed steps as they are and lists the next step
// after them, numbered past its own names.
TEST_P(OtherToolsCollection, IsContinued) {
    const Accepted& a = GetParam();
    TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the series is made. Binary mode keeps the \r\n of some rows as they are.
    std::ofstream(dir.path / "run.pvd", std::ios::binary) << a.text;
    TimeSeries series(dir.path / "run.pvd");
    // Has to be fatal: the loop below indexes the series' steps by the row's count.
    ASSERT_EQ(series.steps().size(), a.steps.size());
    for (std::size_t i = 0; i < a.steps.size(); ++i) {
        EXPECT_EQ(series.steps()[i].time, a.steps[i].time) << i;
        EXPECT_EQ(series.steps()[i].file, a.steps[i].file) << i;
    }
    // 100 is later than every time in the table, the largest being 10, so the step is appended. A
    // time before a listed one would drop steps, as the restart tests below show.
    ASSERT_FALSE(series.write(100, stepData()));
    std::vector<TimeSeries::Step> after = a.steps;
    after.push_back({100, a.nextFile});
    // The whole file is compared, so the other tool's comments, spacing and attribute order are
    // gone after the first write: the .pvd is written anew in the series' own form.
    EXPECT_EQ(readFile(dir.path / "run.pvd"), ownCollection(after));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / a.nextFile));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OtherToolsCollection, ::testing::ValuesIn(accepted),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// A .pvd text that a series refuses, and what its reason says.
struct Refused {
    const char* name;
    // A string that owns its text, unlike in Accepted: many rows are built by oneStep(), and a
    // pointer into its temporary result would dangle.
    std::string text;
    // Only a part of the message, looked for anywhere in it; some rows include the line number,
    // and the test checks the start of the message separately.
    const char* reason;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

// A collection of one <DataSet> with these attributes.
std::string oneStep(const std::string& attributes) {
    return "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n"
           "<DataSet " + attributes + "/>\n</Collection>\n</VTKFile>\n";
}

const std::vector<Refused> refused = {
    {"NotXml", "timestep,file\n0,a.vti\n", "line 1: text where only elements belong"},
    {"Empty", "", "line 1: the file ends before its elements do"},
    {"AnotherRoot", "<VTKFile_ type=\"Collection\"/>", "the root element is <VTKFile_>"},
    {"NotACollection", "<VTKFile type=\"ImageData\"><Collection/></VTKFile>",
     "not of type=\"Collection\""},
    {"NoCollection", "<VTKFile type=\"Collection\"/>", "holds no <Collection>"},
    {"OtherElement", "<VTKFile type=\"Collection\"><Collection><Block/></Collection></VTKFile>",
     "line 1: <Collection> holds <Block>"},
    {"NoTimestep", oneStep("file=\"a.vti\""), "line 4: a <DataSet> without a timestep"},
    {"NoFile", oneStep("timestep=\"0\""), "line 4: a <DataSet> without a file"},
    {"TimestepNotANumber", oneStep("timestep=\"zero\" file=\"a.vti\""), "\"zero\" is not a finite number"},
    {"TimestepNaN", oneStep("timestep=\"nan\" file=\"a.vti\""), "\"nan\" is not a finite number"},
    {"TimestepInfinite", oneStep("timestep=\"inf\" file=\"a.vti\""), "\"inf\" is not a finite number"},
    {"TimestepWithUnit", oneStep("timestep=\"1s\" file=\"a.vti\""), "\"1s\" is not a finite number"},
    {"TimesNotIncreasing",
     "<VTKFile type=\"Collection\"><Collection>\n<DataSet timestep=\"1\" file=\"a.vti\"/>\n"
     "<DataSet timestep=\"1\" file=\"b.vti\"/>\n</Collection></VTKFile>",
     "line 3: the timestep 1 is not later than the step before"},
    {"TimesDecreasing",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"2\" file=\"a.vti\"/>"
     "<DataSet timestep=\"1\" file=\"b.vti\"/></Collection></VTKFile>",
     "the timestep 1 is not later"},
    {"SecondPart", oneStep("timestep=\"0\" part=\"1\" file=\"a.vti\""), "a step of part 1"},
    {"Group", oneStep("timestep=\"0\" group=\"g\" file=\"a.vti\""), "a step in group g"},
    {"OtherAttribute", oneStep("timestep=\"0\" name=\"n\" file=\"a.vti\""), "the attribute name"},
    {"TwoAttributesOfOneName", oneStep("timestep=\"0\" timestep=\"1\" file=\"a.vti\""),
     "<DataSet> has two attributes timestep"},
    {"FileUpwards", oneStep("timestep=\"0\" file=\"../a.vti\""), "../a.vti is not inside the series' folder"},
    {"FileUpwardsInside", oneStep("timestep=\"0\" file=\"d/../../a.vti\""), "is not inside"},
    {"FileAbsolute", oneStep("timestep=\"0\" file=\"/tmp/a.vti\""), "is not inside"},
    {"FileOnADrive", oneStep("timestep=\"0\" file=\"C:a.vti\""), "is not inside"},
    {"FileOfAnotherType", oneStep("timestep=\"0\" file=\"a.vtu\""), "a.vtu is not a .vti file"},
    {"FileTwice",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"1\" file=\"a.vti\"/>"
     "<DataSet timestep=\"2\" file=\"a.vti\"/></Collection></VTKFile>",
     "a.vti is listed twice"},
    {"LastNumber", oneStep("timestep=\"0\" file=\"run_18446744073709551615.vti\""), "has the last number"},
    {"CommentNotClosed", "<VTKFile type=\"Collection\"><!-- <Collection/></VTKFile>",
     "a comment is not closed"},
    {"DocumentType", "<!DOCTYPE x [<!ENTITY e \"a.vti\">]>" + oneStep("timestep=\"0\" file=\"&e;\""),
     "a document type"},
    {"UnknownReference", oneStep("timestep=\"0\" file=\"&e;.vti\""), "&e; is not one of XML's own"},
    {"ReferenceNotAnXmlCharacter", oneStep("timestep=\"0\" file=\"&#xFFFE;.vti\""),
     "not one XML holds"},
    {"TagNotClosed", "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"0\" file=\"a.vti\"",
     "<DataSet> is not closed"},
    {"ValueNotQuoted", oneStep("timestep=0 file=\"a.vti\""), "a value is not quoted"},
    {"NoEndTag", "<VTKFile type=\"Collection\"><Collection></Collection>", "</VTKFile> is missing"},
    {"WrongEndTag", "<VTKFile type=\"Collection\"><Collection></VTKFile>", "</Collection> is missing"},
    {"MoreAfterTheEnd", oneStep("timestep=\"0\" file=\"a.vti\"") + "<VTKFile/>",
     "line 7: there is more after </VTKFile>"},
    {"NotUtf8", oneStep("timestep=\"0\" file=\"\xff.vti\""), "not UTF-8"},
    {"TextInTheCollection",
     "<VTKFile type=\"Collection\"><Collection>steps<DataSet timestep=\"0\" file=\"a.vti\"/>"
     "</Collection></VTKFile>",
     "text where only elements belong"},
};

class UnreadableCollection : public ::testing::TestWithParam<Refused> {};

// Refused on every write with nothing touched; the reason names the file,
// the line and what is wrong.
TEST_P(UnreadableCollection, IsRefusedWithItsReason) {
    const Refused& r = GetParam();
    TempDir dir;
    std::ofstream(dir.path / "run.pvd", std::ios::binary) << r.text;
    TimeSeries series(dir.path / "run.pvd");
    // Nothing is kept of a text that fails late: in FileTwice the first <DataSet> is valid, yet
    // the series lists no step.
    EXPECT_TRUE(series.steps().empty());
    const std::error_code refused = series.write(0, stepData());
    EXPECT_EQ(refused, WriteError::collection);
    // The same code has to match the library's own condition and the generic one, so callers can
    // test for either.
    EXPECT_EQ(refused, std::errc::invalid_argument);
    EXPECT_EQ(readFile(dir.path / "run.pvd"), r.text);
    // Each name in the listing is followed by a space. With run.pvd alone there, neither the
    // step's .vti nor a temporary file was left behind.
    EXPECT_EQ(entriesOf(dir.path), "run.pvd ");
    // The outputs start with a step and a number that no row would give, so the checks below show
    // that a refusal resets them and does not merely leave them alone.
    std::vector<TimeSeries::Step> steps{{1, "x.vti"}};
    std::uint64_t next = 5;
    std::string why;
    // Called directly because write() returns only an error code; the sentence with the reason
    // comes out through the last argument.
    EXPECT_EQ(detail::openCollection(dir.path / "run.pvd", ".vti", steps, next, &why),
              std::errc::invalid_argument);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(next, 0u);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The message
    // gives the bare file name, without the temporary folder.
    EXPECT_EQ(why.rfind("run.pvd, line ", 0), 0u) << why;
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableCollection, ::testing::ValuesIn(refused),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// A .pvd of a million steps, each file named once, is read, continued and
// written again in one pass over its lines. Comparing each step's file with
// every one before it, some 5 * 10^11 comparisons, would take this test
// many times its 60 s.
TEST(OtherToolsCollection, MillionStepsReadInOnePass) {
    const std::size_t count = 1000000;
    TempDir dir;
    // The header ends its line, so the step i stands on line i + 2. The files are named s<i>.vti,
    // which are not the series' own names, so the step added later is run_000000.vti.
    std::string text = "<VTKFile type=\"Collection\"><Collection>\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "<DataSet timestep=\"" + std::to_string(i) + "\" file=\"s" + std::to_string(i) +
                ".vti\"/>\n";
    text += "</Collection></VTKFile>\n";
    std::ofstream(dir.path / "run.pvd", std::ios::binary) << text;
    TimeSeries series(dir.path / "run.pvd");
    ASSERT_EQ(series.steps().size(), count);
    EXPECT_EQ(series.steps().back().file, "s999999.vti");
    EXPECT_EQ(series.steps().back().time, 999999.0);
    // The time 1000000 is one past the last listed 999999, so all the steps are kept and the whole
    // list is written again with one more.
    ASSERT_FALSE(series.write(double(count), stepData()));
    const std::string after = readFile(dir.path / "run.pvd");
    // Spelled out rather than taken from ownCollection(), so this also fixes the written form: the
    // attributes and their order, and the times, where 999999 stays in full and the next becomes
    // 1e+06.
    const std::string last = "<DataSet timestep=\"999999\" part=\"0\" file=\"s999999.vti\"/>\n"
                             "<DataSet timestep=\"1e+06\" part=\"0\" file=\"run_000000.vti\"/>\n"
                             "</Collection>\n</VTKFile>\n";
    // Stops the test on a file that is too short; the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(after.size(), last.size());
    EXPECT_EQ(after.substr(after.size() - last.size()), last);
}

// A restart of another tool's series drops its later steps from the .pvd
// and leaves their files, which that tool made, where it put them.
TEST(OtherToolsCollection, RestartKeepsTheDroppedStepsFiles) {
    TempDir dir;
    std::ofstream(dir.path / "run.pvd", std::ios::binary) << paraViewsOwn;
    std::filesystem::create_directory(dir.path / "run");
    // The two files differ in content, so the checks at the end notice a file overwritten or
    // swapped as well as one removed.
    std::ofstream(dir.path / "run" / "run_0.vti") << "0";
    std::ofstream(dir.path / "run" / "run_1.vti") << "1";
    TimeSeries series(dir.path / "run.pvd");
    // 0.25 lies between the listed times 0 and 0.5: the first step stays, the second is dropped
    // and the new one takes its place. Its file goes beside the .pvd, not into run/.
    ASSERT_FALSE(series.write(0.25, stepData()));
    EXPECT_EQ(readFile(dir.path / "run.pvd"),
              ownCollection({{0, "run/run_0.vti"}, {0.25, "run_000000.vti"}}));
    EXPECT_EQ(entriesOf(dir.path / "run"), "run_0.vti run_1.vti ");
    EXPECT_EQ(readFile(dir.path / "run" / "run_0.vti"), "0");
    EXPECT_EQ(readFile(dir.path / "run" / "run_1.vti"), "1");
}

// A file that another tool's run.pvd lists at t = 5, and whether a restart
// at t = 0 removes it: only a file that the series numbers itself,
// run_<n>.vti beside the .pvd with n in 6 digits or more as it writes them.
struct ListedAtFive {
    const char* name;
    const char* file;
    // What the test expects of the file after the restart; the test never passes it to the series.
    bool removed;
};

void PrintTo(const ListedAtFive& l, std::ostream* os) { *os << l.name; }

class RestartOfAnotherToolsStep : public ::testing::TestWithParam<ListedAtFive> {};

TEST_P(RestartOfAnotherToolsStep, RemovesOnlyAFileTheSeriesNumbers) {
    const ListedAtFive& l = GetParam();
    TempDir dir;
    const std::filesystem::path file = dir.path / std::filesystem::u8path(l.file);
    // For a file beside the .pvd the parent is the temporary folder itself, which exists already;
    // create_directories accepts that without an error.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "another tool's step";
    std::ofstream(dir.path / "run.pvd", std::ios::binary)
        << oneStep("timestep=\"5\" file=\"" + std::string(l.file) + "\"");
    TimeSeries series(dir.path / "run.pvd");
    ASSERT_EQ(series.steps().size(), 1u);
    // 0 is earlier than the only listed step at 5, so that step is dropped and the collection
    // starts again.
    ASSERT_FALSE(series.write(0, stepData()));
    // The new file is run_000000.vti in every row, also where the dropped step was run_000001.vti
    // or run_1234567.vti: a dropped step's number does not push the numbering on.
    EXPECT_EQ(readFile(dir.path / "run.pvd"), ownCollection({{0, "run_000000.vti"}}));
    // No row lists run_000000.vti, so the step just written cannot be mistaken for the other
    // tool's file.
    EXPECT_EQ(std::filesystem::exists(file), !l.removed);
    // Read only where the file should remain; its text shows that it was left as it was and not
    // replaced.
    if (!l.removed) {
        EXPECT_EQ(readFile(file), "another tool's step");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RestartOfAnotherToolsStep,
    ::testing::Values(ListedAtFive{"InAFolderOfItsOwn", "other/precious.vti", false},
                      ListedAtFive{"BesideThePvd", "precious.vti", false},
                      ListedAtFive{"NumberedInAFolder", "other/run_000001.vti", false},
                      ListedAtFive{"NumberedWithoutPadding", "run_1.vti", false},
                      ListedAtFive{"NumberedWithAZeroTooMany", "run_0000001.vti", false},
                      ListedAtFive{"NumberedUnderAnotherStem", "tool_000001.vti", false},
                      ListedAtFive{"NumberedAsTheSeriesNumbers", "run_000001.vti", true},
                      ListedAtFive{"NumberedPastSixDigits", "run_1234567.vti", true}),
    [](const ::testing::TestParamInfo<ListedAtFive>& info) { return std::string(info.param.name); });

}  // namespace
