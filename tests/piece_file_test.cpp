// The file of pieces that the one-file writer places, made in memory: for
// one block of each kind, the head, the field data's part, the piece's part
// and the tail put together are the serial writer's file of that block.
#include "format/grids_detail.h"
#include "format/piece_file.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace domain;
using namespace domain::detail;

namespace {

// The rectilinear block reads this one array for all three axes, taking its first 3, 2 and 1
// entries, so y runs over 0 and 0.5 and z is just 0.
const double coords[3] = {0, 0.5, 2};
const double points[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0.25};
const float values[12] = {1.5f, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::int64_t connectivity[7] = {0, 1, 2, 3, 1, 2, 4};
// Bounds into connectivity with a leading 0, so two cells need three entries: cell 0 takes entries
// 0 to 3 and cell 1 entries 4 to 6. The last bound has to equal connectivity's length, 7.
const std::int32_t starts[3] = {0, 4, 7};
const std::uint8_t types[2] = {9, 5};
const std::int16_t cells[2] = {-3, 300};
const std::int32_t tag[2] = {7, -1};

std::vector<DataArray> field() { return {DataArray("tag", tag, 2)}; }

// A block of the kind, with point, cell and field data.
RectilinearData rectilinear() {
    // 3 x 2 x 1 nodes take 6 point values, and the 2 x 1 cells of the single plane take 2. The
    // start (4, -1, 2) is not zero, so an offset lost on the way to the head would show.
    return {{DataArray("x", coords, 3), DataArray("y", coords, 2), DataArray("z", coords, 1), Vec3i(4, -1, 2)},
            {DataArray("v", values, 6)},
            {DataArray("c", cells, 2)},
            field()};
}
StructuredData structured() {
    // 2 x 2 x 1 nodes use the first 4 of the 5 points and bound one cell; 4 tuples of 3 components
    // use up all 12 values.
    return {{Vec3i(2, 2, 1), DataArray("points", points, 4, 3), Vec3i(0, 3, 0)},
            {DataArray("v", values, 4, 3)},
            {DataArray("c", cells, 1)},
            field()};
}
UnstructuredData unstructured() {
    return {{DataArray("points", points, 5, 3), DataArray("connectivity", connectivity, 7),
             DataArray("offsets", starts, 3), DataArray("types", types, 2)},
            {DataArray("v", values, 5, 2)},
            {DataArray("c", cells, 2)},
            field()};
}
PointCloudData cloud() {
    return {{DataArray("points", points, 5, 3)}, {DataArray("v", values, 5)}, field()};
}

class MemorySink final : public ByteSink {
public:
    void put(const unsigned char* p, std::uint64_t n) override {
        // Appending by length keeps zero bytes, which binary encodings may hold, and makes the
        // order of the puts the order of the file.
        bytes.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    std::string bytes;
};

// The file of one piece of the block, as the one-file writer puts it.
template <typename Data>
std::string onePieceFile(const Data& data, Encoding encoding) {
    std::string file;
    const std::error_code e = withDataLayout(data, [&](const ImageLayout& l) {
        // Both parts are made before the head is written, because the head takes the array sizes
        // that making them yields. A failure here returns before file is set, so it stays empty.
        PiecePart piece, fieldPart;
        if (const std::error_code made = makePiecePart(l, false, encoding, 1, piece)) return made;
        if (const std::error_code made = makePiecePart(l, true, encoding, 1, fieldPart)) return made;
        // The head declares the piece's own grid arrays.
        std::vector<std::uint64_t> sizes = piece.arrayBytes;
        // The declaration holds pointers to sizes and to the layout, so both have to live until
        // piecesHead has returned.
        const DeclaredPiece declared{l.grid.offset, l.grid.counts,
                                     sizes.empty() ? nullptr : sizes.data(), &l};
        // With a single piece the whole grid is the piece's own, so a copy of its layout serves as
        // the whole.
        ImageLayout whole = l;
        MemorySink sink;
        const std::string head = piecesHead(
            whole, encoding, fieldPart.arrayBytes.empty() ? nullptr : fieldPart.arrayBytes.data(),
            {declared});
        sink.put(reinterpret_cast<const unsigned char*>(head.data()), head.size());
        // The field data goes before the piece, and each putPart gets the same flag and encoding
        // that its part was made with.
        putPart(fieldPart, l, true, encoding, sink);
        putPart(piece, l, false, encoding, sink);
        const std::string_view tail = piecesTail(encoding, l.kind);
        sink.put(reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
        file = sink.bytes;
        return std::error_code();
    });
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_FALSE(e) << e.message();
    return file;
}

template <typename Data>
std::string serialFile(const Data& data, Encoding encoding) {
    std::ostringstream out;
    const std::error_code e = writeData(out, data, WriteOptions{encoding});
    EXPECT_FALSE(e) << e.message();
    return out.str();
}

struct Row {
    const char* row;
    Encoding encoding;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
void PrintTo(const Row& r, std::ostream* os) { *os << r.row; }

class OnePiece : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(OnePiece, OfEveryKindIsTheSerialWritersFile) {
    const Encoding e = GetParam().encoding;
    const std::string serial[4] = {serialFile(rectilinear(), e), serialFile(structured(), e),
                                   serialFile(unstructured(), e), serialFile(cloud(), e)};
    const std::string pieces[4] = {onePieceFile(rectilinear(), e), onePieceFile(structured(), e),
                                   onePieceFile(unstructured(), e), onePieceFile(cloud(), e)};
    const char* const kinds[4] = {"rectilinear", "structured", "unstructured", "point cloud"};
    for (int k = 0; k < 4; ++k) {
        // Two empty strings would be equal, so the comparison below proves something only once the
        // serial file is known to hold text.
        EXPECT_FALSE(serial[k].empty()) << kinds[k];
        EXPECT_EQ(pieces[k], serial[k]) << kinds[k];
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, OnePiece,
                         ::testing::Values(Row{"ascii", Encoding::ascii},
                                           Row{"base64", Encoding::base64},
                                           Row{"raw", Encoding::raw}),
                         [](const auto& info) { return std::string(info.param.row); });
