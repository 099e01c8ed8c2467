// A caller's stream that throws once it has taken N characters: the
// exception leaves the library and reaches the caller's catch, after exactly
// the first N characters of the text. A failure in a destructor (the fields'
// end announcements) is not thrown from it but left in the stream's state,
// where the caller's next write meets it.
#include <domain/announce.h>
#include <domain/encoding.h>
#include <domain/image_data.h>
#include <domain/world.h>

#include <algorithm>
#include <ios>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "testutil.h"
#include "text/text_block.h"

using namespace domain;
using namespace domain::detail;

namespace {


// std::cout, where the announcements go (as the programs set them), on a
// buffer of the test's own with exceptions on while it lives.
class ThrowingCout {
public:
    explicit ThrowingCout(std::streambuf* to)
        : old(std::cout.rdbuf(to)), oldAnnouncements(setAnnouncementStream(&std::cout)) {
        std::cout.exceptions(std::ios::badbit | std::ios::failbit);
    }
    ~ThrowingCout() {
        std::cout.exceptions(std::ios::goodbit);
        std::cout.clear();
        setAnnouncementStream(oldAnnouncements);
        std::cout.rdbuf(old);
    }
    ThrowingCout(const ThrowingCout&) = delete;
    ThrowingCout& operator=(const ThrowingCout&) = delete;

private:
    std::streambuf* old;
    std::ostream* oldAnnouncements;
};

struct Failure {
    const char* name;
    // Runs the operation, its text going to out or, for announcements, to
    // std::cout, which writes to out's buffer.
    void (*run)(std::ostream& out);
    // The whole text the operation writes where nothing fails.
    std::string (*text)();
    std::size_t room;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name << " after " << f.room; }

void driverWorld(World& w) { w.setDomain(Vec3d(-1, -1, 0), Vec3d(2, 2, 3)); }

void writeDriverImage(std::ostream& out) {
    CoutCapture cap;
    World w(4, 4, 4);
    driverWorld(w);
    writeSixDigitImageData(out, w);
}

// The driver's world in each binary encoding.
template <Encoding e>
void writeEncodedImage(std::ostream& out) {
    CoutCapture cap;
    World w(4, 4, 4);
    driverWorld(w);
    writeImageData(out, imageDataOf(w), WriteOptions{e});
}
template <Encoding e>
std::string encodedImage() {
    std::ostringstream s;
    writeEncodedImage<e>(s);
    return s.str();
}

// A field of many blocks' text.
void writeFieldText(std::ostream& out) {
    CoutCapture cap;
    Field<double> f(300, 300, 2);
    f[7] = 0.5;
    out << f;
}
std::string fieldText() {
    std::ostringstream s;
    writeFieldText(s);
    return s.str();
}

// The caller's next write after the objects have ended: it meets a failure
// left in the stream's state.
void writeOnceMore() { std::cout << "next" << std::flush; }

void announceField(std::ostream& out) {
    ThrowingCout cout(out.rdbuf());
    { Field<double> f(1, 1, 1); }
    writeOnceMore();
}
std::string fieldLines() { return "Field Constructor!\nField Destructor!\n"; }

void announceWorld(std::ostream& out) {
    ThrowingCout cout(out.rdbuf());
    { World w(1, 1, 1); }
    writeOnceMore();
}

// Held where only a destructor that cannot throw may be: by a smart pointer,
// in a container, as a member of a class with a virtual destructor.
void announceHeldWorld(std::ostream& out) {
    ThrowingCout cout(out.rdbuf());
    { const auto w = std::make_unique<World>(1, 1, 1); }
    writeOnceMore();
}
std::string worldLines() {
    return "Field Constructor!\nField Constructor!\nField Constructor!\nField Constructor!\n"
           "World Constructor!\n"
           "Field Destructor!\nField Destructor!\nField Destructor!\nField Destructor!\n";
}

class StreamFailing : public ::testing::TestWithParam<Failure> {};

static_assert(std::is_nothrow_destructible_v<World> &&
                  std::is_nothrow_destructible_v<Field<double>> &&
                  std::is_nothrow_destructible_v<Field<Vec3d>> &&
                  std::is_nothrow_destructible_v<TextBlock>,
              "a World, its fields and a text block can be held by anything");

}  // namespace

TEST_P(StreamFailing, ReachesTheCallersCatch) {
    const Failure f = GetParam();
    const std::string whole = f.text();
    ASSERT_LT(f.room, whole.size());
    FailingAfter buf(f.room);
    std::ostream out(&buf);
    out.exceptions(std::ios::badbit | std::ios::failbit);
    bool caught = false;
    try {
        f.run(out);
    } catch (const std::ios_base::failure&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(buf.text, whole.substr(0, f.room));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, StreamFailing,
    ::testing::Values(Failure{"WriteImageData", writeDriverImage, expectedFile, 0},
                      Failure{"WriteImageData", writeDriverImage, expectedFile, 700},
                      Failure{"WriteImageData", writeDriverImage, expectedFile, 1441},
                      Failure{"Base64", writeEncodedImage<Encoding::base64>,
                              encodedImage<Encoding::base64>, 0},
                      Failure{"Base64", writeEncodedImage<Encoding::base64>,
                              encodedImage<Encoding::base64>, 500},
                      Failure{"Base64", writeEncodedImage<Encoding::base64>,
                              encodedImage<Encoding::base64>, 2000},
                      Failure{"Raw", writeEncodedImage<Encoding::raw>, encodedImage<Encoding::raw>,
                              1500},
                      Failure{"FieldText", writeFieldText, fieldText, 0},
                      Failure{"FieldText", writeFieldText, fieldText, 100000},
                      Failure{"FieldText", writeFieldText, fieldText, 360001},
                      Failure{"FieldAnnouncements", announceField, fieldLines, 0},
                      Failure{"FieldAnnouncements", announceField, fieldLines, 19},
                      Failure{"FieldAnnouncements", announceField, fieldLines, 30},
                      Failure{"WorldAnnouncements", announceWorld, worldLines, 40},
                      Failure{"WorldAnnouncements", announceWorld, worldLines, 95},
                      Failure{"WorldAnnouncements", announceWorld, worldLines, 120},
                      Failure{"HeldWorldAnnouncements", announceHeldWorld, worldLines, 40},
                      Failure{"HeldWorldAnnouncements", announceHeldWorld, worldLines, 120}),
    [](const ::testing::TestParamInfo<Failure>& info) {
        return std::string(info.param.name) + "After" + std::to_string(info.param.room);
    });
