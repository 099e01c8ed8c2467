// The library built without compression: a zlib request fails visibly and
// writes nothing; the other encodings are unaffected.
#include <domain/output.h>

#include <sstream>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

TEST(WithoutZlib, RequestSetsFailbitAndWritesNothing) {
    CoutCapture cap;
    World w(3, 3, 3);
    w.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    EXPECT_FALSE(zlibAvailable());
    std::ostringstream out;
    writeImageData(out, w, Encoding::zlib);
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.str(), "");
    std::ostringstream raw;
    writeImageData(raw, w, Encoding::raw);
    EXPECT_FALSE(raw.fail());
    EXPECT_NE(raw.str().find("<AppendedData encoding=\"raw\">"), std::string::npos);
}
