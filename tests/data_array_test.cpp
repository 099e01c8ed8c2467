// DataArray over the caller's own types: every standard integer type as the
// VTK type of its size, and contiguous ranges measured by their size.
#include <domain/image_data.h>

#include <array>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace domain;

namespace {

// The file's bytes for these point arrays on a 3 x 2 x 1 grid.
std::string fileOf(std::vector<DataArray> point, Encoding e = Encoding::raw) {
    std::ostringstream out;
    const ImageData data{ImageGrid{Vec3i(3, 2, 1), Vec3d(), Vec3d(1, 1, 1)}, std::move(point), {}};
    EXPECT_FALSE(writeImageData(out, data, WriteOptions{e}));
    return out.str();
}

// The type a DataArray of T's gives, and the file written from six T's
// (-1, 0, 1, 2, 3, 100 where T is signed) is the file of six values of the
// fixed-width type of that size and signedness.
template <typename T, typename Fixed>
void expectWrittenAs(DataType want, const char* name) {
    SCOPED_TRACE(name);
    const T own[6] = {T(std::is_signed_v<T> ? -1 : 250), 0, 1, 2, 3, 100};
    Fixed fixed[6];
    for (int i = 0; i < 6; ++i) fixed[i] = Fixed(own[i]);
    EXPECT_EQ(DataArray("a", own, 6).type(), want);
    EXPECT_EQ(DataArray("a", std::vector<const T*>{own}, 6).type(), want);
    for (const Encoding e : {Encoding::raw, Encoding::ascii})
        EXPECT_EQ(fileOf({DataArray("a", own, 6)}, e), fileOf({DataArray("a", fixed, 6)}, e));
}

// Each of C++'s standard integer types, by the size it has here: LP64's
// long of 64 bits, LLP64's (Windows) and 32-bit targets' of 32; char by its
// signedness on the platform.
TEST(DataArrayTypes, EveryStandardIntegerTypeByItsSize) {
    expectWrittenAs<signed char, std::int8_t>(DataType::int8, "signed char");
    expectWrittenAs<unsigned char, std::uint8_t>(DataType::uint8, "unsigned char");
    if (std::is_signed_v<char>)
        expectWrittenAs<char, std::int8_t>(DataType::int8, "char (signed)");
    else
        expectWrittenAs<char, std::uint8_t>(DataType::uint8, "char (unsigned)");
    expectWrittenAs<short, std::int16_t>(DataType::int16, "short");
    expectWrittenAs<unsigned short, std::uint16_t>(DataType::uint16, "unsigned short");
    expectWrittenAs<int, std::int32_t>(DataType::int32, "int");
    expectWrittenAs<unsigned, std::uint32_t>(DataType::uint32, "unsigned");
    if (sizeof(long) == 8) {
        expectWrittenAs<long, std::int64_t>(DataType::int64, "long (64 bits)");
        expectWrittenAs<unsigned long, std::uint64_t>(DataType::uint64, "unsigned long (64 bits)");
    } else {
        expectWrittenAs<long, std::int32_t>(DataType::int32, "long (32 bits)");
        expectWrittenAs<unsigned long, std::uint32_t>(DataType::uint32, "unsigned long (32 bits)");
    }
    expectWrittenAs<long long, std::int64_t>(DataType::int64, "long long");
    expectWrittenAs<unsigned long long, std::uint64_t>(DataType::uint64, "unsigned long long");
}

// A std::vector, a std::array and a vector of another integer type, each
// its size / components tuples over its own values: the same file as the
// pointer form.
TEST(DataArrayRanges, TuplesFromTheRangesSize) {
    const std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const DataArray a("v", v, 3);
    EXPECT_EQ(a.tuples(), 6u);
    EXPECT_EQ(a.components(), 3);
    EXPECT_EQ(a.values(), v.data());
    EXPECT_EQ(a.spareValues(), 0u);
    EXPECT_EQ(fileOf({DataArray("v", v, 3)}), fileOf({DataArray("v", v.data(), 6, 3)}));

    const std::array<float, 6> f{0.5f, 1, 2, 3, 4, 5};
    EXPECT_EQ(DataArray("f", f).tuples(), 6u);
    EXPECT_EQ(fileOf({DataArray("f", f)}, Encoding::ascii),
              fileOf({DataArray("f", f.data(), 6)}, Encoding::ascii));

    const std::vector<long long> n{-3, -2, -1, 0, 1, 2};
    EXPECT_EQ(DataArray("n", n).type(), DataType::int64);
    EXPECT_EQ(fileOf({DataArray("n", n)}), fileOf({DataArray("n", n.data(), 6)}));
}

// A size that is not a multiple of the components: the whole tuples are
// counted, the rest kept to be refused; no component at all counts none.
TEST(DataArrayRanges, ValuesPastTheLastWholeTupleAreKept) {
    const std::vector<std::uint16_t> v(20);
    const DataArray a("v", v, 3);
    EXPECT_EQ(a.tuples(), 6u);
    EXPECT_EQ(a.spareValues(), 2u);
    const DataArray none("v", v, 0);
    EXPECT_EQ(none.tuples(), 0u);
    EXPECT_EQ(none.components(), 0);
}

// Refused by the writers: 18 values of 3 components on 6 nodes are
// written, 19 are not, though their 6 whole tuples fit the grid.
TEST(DataArrayRanges, ASizeNotAMultipleOfTheComponentsIsRefused) {
    std::vector<double> v(19, 1.0);
    std::ostringstream out;
    const ImageGrid g{Vec3i(3, 2, 1), Vec3d(), Vec3d(1, 1, 1)};
    EXPECT_EQ(writeImageData(out, ImageData{g, {DataArray("v", v, 3)}, {}}),
              WriteError::components);
    EXPECT_EQ(out.str(), "");
    v.pop_back();
    EXPECT_FALSE(writeImageData(out, ImageData{g, {DataArray("v", v, 3)}, {}}));
    EXPECT_EQ(writeImageData(out, ImageData{g, {}, {}, {DataArray("f", v, 4)}}),
              WriteError::components);
}

}  // namespace
