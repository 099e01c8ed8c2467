// The library built without compression: a zlib request fails visibly and
// writes nothing; the other encodings are unaffected.
#include <domain/image_data.h>
#include <domain/encoding.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace domain;

// The deprecated World writer still says the refusal in failbit, as it did
// before it was deprecated: its callers rely on it for this release.
TEST(WithoutZlib, RequestSetsFailbitAndWritesNothing) {
    CoutCapture cap;
    World w(3, 3, 3);
    w.setDomain(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    EXPECT_FALSE(zlibAvailable());
    std::ostringstream out;
    std::ostringstream raw;
    DOMAIN_ALLOW_DEPRECATED_BEGIN
    writeImageData(out, w, Encoding::zlib);
    writeImageData(raw, w, Encoding::raw);
    DOMAIN_ALLOW_DEPRECATED_END
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(raw.fail());
    EXPECT_NE(raw.str().find("<AppendedData encoding=\"raw\">"), std::string::npos);
}

// The general writer says why, and writes nothing.
TEST(WithoutZlib, GeneralWriterIsNotSupported) {
    const double values[8] = {};
    const ImageData data{ImageGrid{Vec3i(2, 2, 2), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("p", values, 8)}, {}};
    std::ostringstream out;
    const std::error_code e = writeImageData(out, data, WriteOptions{Encoding::zlib});
    EXPECT_EQ(e, std::errc::not_supported);
    EXPECT_EQ(e, WriteError::zlibNotBuilt);
    EXPECT_NE(e, std::errc::invalid_argument);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(out.fail());
}

// The sentence of that refusal, from the form that gives one.
TEST(WithoutZlib, TheRefusalSaid) {
    const double values[8] = {};
    const ImageData data{ImageGrid{Vec3i(2, 2, 2), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("p", values, 8)}, {}};
    std::ostringstream out;
    std::string why;
    EXPECT_EQ(writeImageData(out, data, WriteOptions{Encoding::zlib}, &why), WriteError::zlibNotBuilt);
    EXPECT_EQ(why, "zlib: this library is built without it");
    EXPECT_EQ(out.str(), "");
}

// Each compressed encoding refused with its own code and sentence, nothing
// written, in the writer and in refusalOf.
TEST(WithoutZlib, EveryCompressorIsRefusedWithItsSentence) {
    const double values[8] = {};
    const ImageData data{ImageGrid{Vec3i(2, 2, 2), Vec3d(), Vec3d(1, 1, 1)},
                         {DataArray("p", values, 8)}, {}};
    struct Row {
        Encoding encoding;
        WriteError code;
        const char* sentence;
    };
    const Row rows[] = {
        {Encoding::zlib, WriteError::zlibNotBuilt, "zlib: this library is built without it"},
        {Encoding::lz4, WriteError::lz4NotBuilt, "lz4: this library is built without liblz4"},
        {Encoding::lzma, WriteError::lzmaNotBuilt, "lzma: this library is built without liblzma"}};
    EXPECT_FALSE(lz4Available());
    EXPECT_FALSE(lzmaAvailable());
    for (const Row& r : rows) {
        std::ostringstream out;
        const std::error_code e = writeImageData(out, data, WriteOptions{r.encoding});
        EXPECT_EQ(e, r.code);
        EXPECT_EQ(e, std::errc::not_supported);
        EXPECT_EQ(out.str(), "");
        const Refusal said = refusalOf(data, WriteOptions{r.encoding});
        EXPECT_EQ(said.code, r.code);
        EXPECT_EQ(said.message, r.sentence);
    }
}
