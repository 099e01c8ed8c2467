#include "format/ascii_encoding.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "format/chunk_text.h"
#include "format/layout_text.h"

namespace domain::detail {

namespace {

// Tuples of the array along the first axis: the length of an ascii line
// (the whole array, for field data and a rectilinear grid's coordinates;
// about six values, for a kind whose nodes are not a box).
std::uint64_t rowTuples(const ImageLayout& l, const ArrayRef& a, Centring centring) {
    if (centring == Centring::field || (centring == Centring::grid && l.kind == GridKind::rectilinear))
        return a.tuples > 0 ? a.tuples : 1;
    if (!skeletonOf(l.kind).extent) return a.components < 6 ? std::uint64_t(6 / a.components) : 1;
    const Vec3i& counts = l.grid.counts;
    return centring == Centring::cell && counts[0] > 1 ? std::uint64_t(counts[0]) - 1
                                                       : std::uint64_t(counts[0]);
}

// Each value in the shortest text that reads back as the same value, every
// one followed by a space, a line for each row of tuples along the first axis.
template <typename T>
void putExactValues(TextBlock& b, const ArrayRef& a, std::uint64_t row, std::uint64_t first,
                    std::uint64_t last) {
    // The longest value's text (24 characters) and the space after it.
    constexpr std::size_t room = 32;
    char text[room + 1];
    for (std::uint64_t t = first; t < last; ++t) {
        for (int c = 0; c < a.components; ++c) {
            const T v = valueAt<T>(a, t, c);
            std::to_chars_result r;
            // The 8-bit types as numbers, not characters.
            if constexpr (sizeof(T) == 1)
                r = std::to_chars(text, text + room, int(v));
            else
                r = std::to_chars(text, text + room, v);
            *r.ptr = ' ';
            b.put(std::string_view(text, static_cast<std::size_t>(r.ptr + 1 - text)));
        }
        if ((t + 1) % row == 0) b.put('\n');
    }
}

// The tuples first .. last-1 of a, as putExactValues puts them.
void putExactArray(TextBlock& b, const ArrayRef& a, std::uint64_t row, std::uint64_t first,
                   std::uint64_t last) {
    switch (a.type) {
    case DataType::float64: putExactValues<double>(b, a, row, first, last); break;
    case DataType::float32: putExactValues<float>(b, a, row, first, last); break;
    case DataType::int32: putExactValues<std::int32_t>(b, a, row, first, last); break;
    case DataType::int64: putExactValues<std::int64_t>(b, a, row, first, last); break;
    case DataType::uint8: putExactValues<std::uint8_t>(b, a, row, first, last); break;
    case DataType::int8: putExactValues<std::int8_t>(b, a, row, first, last); break;
    case DataType::int16: putExactValues<std::int16_t>(b, a, row, first, last); break;
    case DataType::uint16: putExactValues<std::uint16_t>(b, a, row, first, last); break;
    case DataType::uint32: putExactValues<std::uint32_t>(b, a, row, first, last); break;
    case DataType::uint64: putExactValues<std::uint64_t>(b, a, row, first, last); break;
    }
}

// With more than one thread, a's text is made in chunks of tuples on them
// and written straight to out, the stream that b writes to.
void putExactText(TextBlock& b, std::ostream& out, const ArrayRef& a, std::uint64_t row,
                  unsigned threads) {
    if (threads <= 1 || a.tuples == 0) {
        putExactArray(b, a, row, 0, a.tuples);
        return;
    }
    const std::uint64_t perTuple = std::uint64_t(a.components);
    const std::uint64_t chunkTuples = perTuple < asciiChunkValues ? asciiChunkValues / perTuple : 1;
    b.flush();
    writeTextChunks(out, a.tuples, chunkTuples, threads,
                    [&](TextBlock& chunk, std::uint64_t first, std::uint64_t last) {
                        putExactArray(chunk, a, row, first, last);
                    });
}

}  // namespace

void writeAscii(std::ostream& out, const ImageLayout& l, unsigned threads) {
    TextBlock b(out);
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "ascii");
        b.put(">\n");
        putExactText(b, out, a, rowTuples(l, a, centring), threads);
        b.put("</DataArray>\n");
    };
    putHead(b, l, false, put);
    putSections(b, l, put);
    putTail(b, l);
    b.put("</VTKFile>\n");
    b.flush();
}

void putAsciiFieldData(TextBlock& b, const ArrayList& field) {
    if (field.count == 0) return;
    b.put("<FieldData>\n");
    for (const ArrayRef& a : field) {
        putDataArrayStart(b, a, Centring::field, "ascii");
        b.put(">\n");
        putExactArray(b, a, rowTuples(ImageLayout{}, a, Centring::field), 0, a.tuples);
        b.put("</DataArray>\n");
    }
    b.put("</FieldData>\n");
}

}  // namespace domain::detail
