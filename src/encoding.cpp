#include <domain/encoding.h>

#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "encoding_detail.h"
#include "image_data_detail.h"
#include "field_text.h"

#ifndef DOMAIN_HAVE_LIBDEFLATE
#define DOMAIN_HAVE_LIBDEFLATE 0
#endif
#if DOMAIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace domain {

namespace {

static_assert(sizeof(Vec3d) == 3 * sizeof(double), "a Vec3d field must be its doubles in a row");

bool littleEndian() {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Large arrays in pieces that a 32-bit streamsize can hold.
void writeBytes(std::ostream& out, const unsigned char* p, std::uint64_t n) {
    constexpr std::uint64_t piece = std::uint64_t(1) << 30;
    while (n > 0 && out) {
        const std::uint64_t now = n < piece ? n : piece;
        out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(now));
        p += now;
        n -= now;
    }
}

void writeCount(std::ostream& out, std::uint64_t n) {
    writeBytes(out, reinterpret_cast<const unsigned char*>(&n), sizeof n);
}

// Tuples of the centring along the first axis: the length of an ascii line.
std::uint64_t rowTuples(const Vec3i& counts, bool cells) {
    return cells && counts[0] > 1 ? std::uint64_t(counts[0]) - 1 : std::uint64_t(counts[0]);
}

// Calls put(a, cells) for every array, the point data's first, each
// centring's arrays inside their element; a centring without arrays has no
// element.
template <typename Put>
void putSections(TextBlock& b, const ImageLayout& l, Put put) {
    if (l.point.count > 0) {
        b.put("<PointData>\n");
        for (const ArrayRef& a : l.point) put(a, false);
        b.put("</PointData>\n");
    }
    if (l.cell.count > 0) {
        b.put("<CellData>\n");
        for (const ArrayRef& a : l.cell) put(a, true);
        b.put("</CellData>\n");
    }
}

// Everything before the first data array's section. The piece element is
// what VTK's own writers put there and readers that follow their files look
// for; a piece's file states its own extent as the whole.
void putHead(TextBlock& b, const ImageLayout& l, bool compressed) {
    b.put("<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"");
    b.put(littleEndian() ? "LittleEndian" : "BigEndian");
    b.put("\" header_type=\"UInt64\"");
    if (compressed) b.put(" compressor=\"vtkZLibDataCompressor\"");
    b.put(">\n<ImageData ");
    putGeometry(b, l.grid);
    b.put(" WholeExtent=\"");
    putExtent(b, l.grid.offset, l.grid.counts);
    b.put("\">\n<Piece Extent=\"");
    putExtent(b, l.grid.offset, l.grid.counts);
    b.put("\">\n");
}

void putTail(TextBlock& b) { b.put("</Piece>\n</ImageData>\n"); }

constexpr const char* appendedStart = "<AppendedData encoding=\"raw\">\n_";
constexpr const char* appendedEnd = "\n</AppendedData>\n</VTKFile>\n";

// Each value in the shortest text that reads back as the same value, every
// one followed by a space, a line for each row of tuples along the first axis.
template <typename T>
void putExactValues(TextBlock& b, const ArrayRef& a, std::uint64_t row) {
    const T* v = reinterpret_cast<const T*>(a.bytes);
    // The longest value's text (24 characters) and the space after it.
    constexpr std::size_t room = 32;
    char text[room + 1];
    for (std::uint64_t t = 0; t < a.tuples; ++t) {
        for (int c = 0; c < a.components; ++c, ++v) {
            std::to_chars_result r;
            if constexpr (std::is_same_v<T, std::uint8_t>)
                r = std::to_chars(text, text + room, unsigned(*v));
            else
                r = std::to_chars(text, text + room, *v);
            *r.ptr = ' ';
            b.put(std::string_view(text, static_cast<std::size_t>(r.ptr + 1 - text)));
        }
        if ((t + 1) % row == 0) b.put('\n');
    }
}

void putExactArray(TextBlock& b, const ArrayRef& a, std::uint64_t row) {
    switch (a.type) {
    case DataType::float64: putExactValues<double>(b, a, row); break;
    case DataType::float32: putExactValues<float>(b, a, row); break;
    case DataType::int32: putExactValues<std::int32_t>(b, a, row); break;
    case DataType::int64: putExactValues<std::int64_t>(b, a, row); break;
    case DataType::uint8: putExactValues<std::uint8_t>(b, a, row); break;
    }
}

void writeExactAscii(std::ostream& out, const ImageLayout& l) {
    TextBlock b(out);
    putHead(b, l, false);
    putSections(b, l, [&](const ArrayRef& a, bool cells) {
        putArrayStart(b, "DataArray", a, "ascii");
        b.put(">\n");
        putExactArray(b, a, rowTuples(l.grid.counts, cells));
        b.put("</DataArray>\n");
    });
    putTail(b);
    b.put("</VTKFile>\n");
    b.flush();
}

void writeBase64(std::ostream& out, const ImageLayout& l) {
    TextBlock b(out);
    putHead(b, l, false);
    putSections(b, l, [&](const ArrayRef& a, bool) {
        putArrayStart(b, "DataArray", a, "binary");
        b.put(">\n");
        b.flush();
        {
            Base64Writer text(out);
            const std::uint64_t n = bytesOf(a);
            text.put(reinterpret_cast<const unsigned char*>(&n), sizeof n);
            text.put(a.bytes, n);
            text.finish();
        }
        b.put("\n</DataArray>\n");
    });
    putTail(b);
    b.put("</VTKFile>\n");
    b.flush();
}

void writeRaw(std::ostream& out, const ImageLayout& l) {
    TextBlock b(out);
    putHead(b, l, false);
    std::uint64_t offset = 0;
    putSections(b, l, [&](const ArrayRef& a, bool) {
        putArrayStart(b, "DataArray", a, "appended");
        b.put(" offset=\"");
        b.putInteger(static_cast<std::int64_t>(offset));
        b.put("\"/>\n");
        offset += sizeof(std::uint64_t) + bytesOf(a);
    });
    putTail(b);
    b.put(appendedStart);
    b.flush();
    for (const ArrayList& list : {l.point, l.cell}) {
        for (const ArrayRef& a : list) {
            writeCount(out, bytesOf(a));
            writeBytes(out, a.bytes, bytesOf(a));
        }
    }
    b.put(appendedEnd);
    b.flush();
}

#if DOMAIN_HAVE_LIBDEFLATE
// Compresses one block at a time into a buffer of its own, sized for the
// largest block; a block equal to the one before it is not compressed again
// (the zero fields are runs of such blocks). Owns the compressor and the
// buffer.
class BlockCompressor {
public:
    explicit BlockCompressor(std::size_t blockBytes)
        : compressor(libdeflate_alloc_compressor(6)),
          room(compressor ? libdeflate_zlib_compress_bound(compressor, blockBytes) : 0),
          buffer(compressor ? new (std::nothrow) unsigned char[room] : nullptr) {}
    ~BlockCompressor() {
        if (compressor) libdeflate_free_compressor(compressor);
    }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    bool ready() const { return buffer != nullptr; }

    // The compressed size of n bytes at p, which stand in data(); 0 if the
    // compressor fails.
    std::size_t compress(const unsigned char* p, std::size_t n) {
        if (last == nullptr || n != lastBytes || std::memcmp(p, last, n) != 0)
            lastSize = libdeflate_zlib_compress(compressor, p, n, buffer.get(), room);
        last = p;
        lastBytes = n;
        return lastSize;
    }
    const unsigned char* data() const { return buffer.get(); }

private:
    libdeflate_compressor* const compressor;
    const std::size_t room;
    const std::unique_ptr<unsigned char[]> buffer;
    const unsigned char* last = nullptr;
    std::size_t lastBytes = 0;
    std::size_t lastSize = 0;
};

// VTK's block header of one compressed array: the block count, the block
// size, the size of a last partial block (0 when the last block is whole)
// and each block's compressed size, all UInt64.
class BlockHeader {
public:
    BlockHeader(std::uint64_t bytes, std::size_t blockBytes)
        : blocks((bytes + blockBytes - 1) / blockBytes),
          words(blocks <= (UINT64_MAX / 8) - 3 ? new (std::nothrow) std::uint64_t[3 + blocks]
                                                : nullptr) {
        if (!words) return;
        words[0] = blocks;
        words[1] = blockBytes;
        words[2] = bytes % blockBytes;
        for (std::uint64_t i = 0; i < blocks; ++i) words[3 + i] = 0;
    }
    BlockHeader(const BlockHeader&) = delete;
    BlockHeader& operator=(const BlockHeader&) = delete;

    bool ready() const { return words != nullptr; }
    std::uint64_t bytes() const { return (3 + blocks) * sizeof(std::uint64_t); }
    std::uint64_t compressedBytes() const {
        std::uint64_t n = 0;
        for (std::uint64_t i = 0; i < blocks; ++i) n += words[3 + i];
        return n;
    }
    void write(std::ostream& out) const {
        writeBytes(out, reinterpret_cast<const unsigned char*>(words.get()), bytes());
    }

    const std::uint64_t blocks;
    const std::unique_ptr<std::uint64_t[]> words;
};

// Compresses array a block by block into its header's sizes, writing each
// block to out unless out is null. With check, the sizes must be those the
// header already holds. Returns whether every block was compressed alike.
bool compressArray(BlockCompressor& c, const ArrayRef& a, std::size_t blockBytes, BlockHeader& h,
                   std::ostream* out, bool check) {
    const std::uint64_t total = bytesOf(a);
    for (std::uint64_t i = 0; i < h.blocks; ++i) {
        const std::uint64_t start = i * blockBytes;
        const std::uint64_t left = total - start;
        const std::size_t n = left < blockBytes ? static_cast<std::size_t>(left) : blockBytes;
        const std::size_t size = c.compress(a.bytes + start, n);
        if (size == 0 || (check && h.words[3 + i] != size)) return false;
        h.words[3 + i] = size;
        if (out) writeBytes(*out, c.data(), size);
    }
    return true;
}

// Where the stream keeps its position, each array's header and the offsets
// are written back once its blocks are out, so that only one compressed block
// is held; elsewhere (a pipe, or /dev/null, whose position stays 0) every
// array is compressed twice, once for its sizes and once to write it.
std::error_code writeZlib(std::ostream& out, const ImageLayout& l, std::size_t blockBytes) {
    BlockCompressor c(blockBytes);
    std::vector<const ArrayRef*> arrays;
    std::vector<std::unique_ptr<BlockHeader>> headers;
    for (const ArrayList& list : {l.point, l.cell}) {
        for (const ArrayRef& a : list) {
            arrays.push_back(&a);
            headers.push_back(std::make_unique<BlockHeader>(bytesOf(a), blockBytes));
            if (!headers.back()->ready()) return std::make_error_code(std::errc::not_enough_memory);
        }
    }
    if (!c.ready()) return std::make_error_code(std::errc::not_enough_memory);
    const std::size_t count = arrays.size();
    const std::ostream::pos_type start = out.tellp();
    bool seekable = start != std::ostream::pos_type(-1);
    // Each array's sizes, from a first compression, for a stream that cannot
    // take them back.
    const auto measure = [&] {
        for (std::size_t i = 0; i < count; ++i)
            if (!compressArray(c, *arrays[i], blockBytes, *headers[i], nullptr, false)) return false;
        return true;
    };
    if (!seekable && !measure()) return std::make_error_code(std::errc::not_enough_memory);
    // Room for the longest offset and its closing quote, filled later.
    constexpr int offsetRoom = 21;
    std::vector<std::ostream::pos_type> offsetAt(count);
    TextBlock b(out);
    putHead(b, l, true);
    std::uint64_t offset = 0;
    std::size_t i = 0;
    bool failed = false;
    putSections(b, l, [&](const ArrayRef& a, bool) {
        putArrayStart(b, "DataArray", a, "appended");
        b.put(" offset=\"");
        if (seekable) {
            b.flush();
            // A stream whose position has not moved with the head, once it
            // has passed the head on (a stream's own buffer counts what it
            // holds), does not keep positions to go back to.
            if (i == 0) out.flush();
            offsetAt[i] = out.tellp();
            if (i == 0 && (offsetAt[i] == start || offsetAt[i] == std::ostream::pos_type(-1))) {
                seekable = false;
                failed = !measure();
            }
        }
        if (seekable) {
            b.put(std::string_view("0\"                    ", offsetRoom));
        } else {
            b.putInteger(static_cast<std::int64_t>(offset));
            b.put('"');
            offset += headers[i]->bytes() + headers[i]->compressedBytes();
        }
        b.put("/>\n");
        ++i;
    });
    if (failed) {
        b.flush();
        out.setstate(std::ios::badbit);
        return std::make_error_code(std::errc::not_enough_memory);
    }
    putTail(b);
    b.put(appendedStart);
    b.flush();
    const std::ostream::pos_type dataAt = out.tellp();
    for (i = 0; i < count; ++i) {
        BlockHeader& h = *headers[i];
        const std::ostream::pos_type headerAt = out.tellp();
        h.write(out);
        if (!compressArray(c, *arrays[i], blockBytes, h, &out, !seekable)) {
            out.setstate(std::ios::badbit);
            return std::make_error_code(std::errc::io_error);
        }
        if (seekable && out) {
            const std::ostream::pos_type end = out.tellp();
            out.seekp(headerAt);
            h.write(out);
            // A stream in append mode seeks but writes at its end: once
            // written out, the header has not landed where it belongs, and
            // the file is not one.
            out.flush();
            if (out.tellp() != headerAt + std::streamoff(h.bytes())) {
                out.setstate(std::ios::failbit);
                return std::make_error_code(std::errc::io_error);
            }
            out.seekp(offsetAt[i]);
            char text[offsetRoom];
            std::memset(text, ' ', sizeof text);
            *std::to_chars(text, text + sizeof text, std::uint64_t(headerAt - dataAt)).ptr = '"';
            out.write(text, sizeof text);
            out.seekp(end);
        }
    }
    b.put(appendedEnd);
    b.flush();
    return {};
}
#endif

}  // namespace

std::size_t sizeOf(DataType type) {
    switch (type) {
    case DataType::float64: return 8;
    case DataType::float32: return 4;
    case DataType::int32: return 4;
    case DataType::int64: return 8;
    case DataType::uint8: return 1;
    }
    return 0;
}

const char* typeName(DataType type) {
    switch (type) {
    case DataType::float64: return "Float64";
    case DataType::float32: return "Float32";
    case DataType::int32: return "Int32";
    case DataType::int64: return "Int64";
    case DataType::uint8: return "UInt8";
    }
    return "";
}

std::uint64_t bytesOf(const ArrayRef& a) {
    return a.tuples * std::uint64_t(a.components) * sizeOf(a.type);
}

bool extentFits(const Vec3i& offset, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        const std::int64_t last = std::int64_t(offset[d]) + counts[d] - 1;
        if (last > INT32_MAX || last < INT32_MIN) return false;
    }
    return true;
}

void putExtent(TextBlock& b, const Vec3i& offset, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(offset[d]);
        b.put(' ');
        b.putInteger(std::int64_t(offset[d]) + counts[d] - 1);
    }
}

void putExact(TextBlock& b, const Vec3d& v) {
    for (int d = 0; d < 3; ++d) {
        char text[32];
        if (d > 0) b.put(' ');
        b.put(std::string_view(text, std::to_chars(text, text + sizeof text, v[d]).ptr - text));
    }
}

void putGeometry(TextBlock& b, const ImageGrid& grid) {
    b.put("Origin=\"");
    putExact(b, grid.origin);
    b.put("\" Spacing=\"");
    putExact(b, grid.spacing);
    b.put('"');
}

void putEscaped(TextBlock& b, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
        case '&': escape = "&amp;"; break;
        case '<': escape = "&lt;"; break;
        case '>': escape = "&gt;"; break;
        case '"': escape = "&quot;"; break;
        case '\'': escape = "&apos;"; break;
        case '\t': escape = "&#9;"; break;
        case '\n': escape = "&#10;"; break;
        case '\r': escape = "&#13;"; break;
        default: continue;
        }
        b.put(text.substr(plain, i - plain));
        b.put(escape);
        plain = i + 1;
    }
    b.put(text.substr(plain));
}

void putArrayStart(TextBlock& b, const char* element, const ArrayRef& a, const char* format) {
    b.put('<');
    b.put(element);
    b.put(" Name=\"");
    putEscaped(b, a.name);
    b.put("\" NumberOfComponents=\"");
    b.putInteger(a.components);
    b.put('"');
    if (format) {
        b.put(" format=\"");
        b.put(format);
        b.put('"');
    }
    b.put(" type=\"");
    b.put(typeName(a.type));
    b.put('"');
}

void putArrayDeclarations(TextBlock& b, const ImageLayout& layout) {
    const auto declare = [&](const ArrayList& list, const char* element) {
        if (list.count == 0) return;
        b.put("<");
        b.put(element);
        b.put(">\n");
        for (const ArrayRef& a : list) {
            putArrayStart(b, "PDataArray", a, nullptr);
            b.put("/>\n");
        }
        b.put("</");
        b.put(element);
        b.put(">\n");
    };
    declare(layout.point, "PPointData");
    declare(layout.cell, "PCellData");
}

std::error_code writeLayout(std::ostream& out, const ImageLayout& layout, Encoding encoding,
                            std::size_t blockBytes) {
    if (const std::error_code refused = checkLayout(layout, encoding)) return refused;
    if (encoding == Encoding::zlib && blockBytes == 0)
        return std::make_error_code(std::errc::invalid_argument);
    if (!out) return std::make_error_code(std::errc::io_error);
    try {
        switch (encoding) {
        case Encoding::ascii: writeExactAscii(out, layout); break;
        case Encoding::base64: writeBase64(out, layout); break;
        case Encoding::raw: writeRaw(out, layout); break;
        case Encoding::zlib:
#if DOMAIN_HAVE_LIBDEFLATE
            if (const std::error_code e = writeZlib(out, layout, blockBytes)) return e;
            break;
#else
            return std::make_error_code(std::errc::not_supported);
#endif
        }
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    return out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

void writeAsciiImage(TextBlock& b, const World& world, const Placement& where) {
    b.put("<VTKFile type=\"ImageData\">\n");
    b.put("<ImageData Origin=\"");
    b.putValue(where.origin);
    b.put("\" Spacing=\"");
    b.putValue(world.spacing());
    b.put("\" WholeExtent=\"");
    putExtent(b, where.offset, world.nodes);
    b.put("\">\n");
    b.put("<PointData>\n");
    const std::uint32_t layer = std::uint32_t(world.nx) * std::uint32_t(world.ny);
    const std::uint32_t layers = std::uint32_t(world.nz);
    for (const ArrayRef& a : worldArrays(world)) {
        putArrayStart(b, "DataArray", a, "ascii");
        b.put(">\n");
        if (a.components == 3)
            putSixDigitLayers(b, reinterpret_cast<const Vec3d*>(a.bytes), layer, layers);
        else
            putSixDigitLayers(b, reinterpret_cast<const double*>(a.bytes), layer, layers);
        b.put("</DataArray>\n");
    }
    b.put("</PointData>\n");
    b.put("</ImageData>\n");
    b.put("</VTKFile>\n");
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where, std::size_t blockBytes) {
    if (encoding == Encoding::ascii) {
        if (!extentFits(where.offset, world.nodes)) {
            out.setstate(std::ios::failbit);
            return;
        }
        TextBlock b(out);
        writeAsciiImage(b, world, where);
        b.flush();
        return;
    }
    const std::array<ArrayRef, 4> arrays = worldArrays(world);
    const ImageLayout layout{ImageGrid{world.nodes, where.origin, world.spacing(), where.offset},
                             ArrayList{arrays.data(), arrays.size()}, ArrayList{}};
    const std::error_code e = writeLayout(out, layout, encoding, blockBytes);
    if (e == std::errc::not_enough_memory)
        out.setstate(std::ios::badbit);
    else if (e)
        out.setstate(std::ios::failbit);
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where) {
    writeImageData(out, world, encoding, where, zlibBlockBytes);
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding) {
    writeImageData(out, world, encoding, Placement{Vec3i(0, 0, 0), world.origin()});
}

bool zlibAvailable() { return DOMAIN_HAVE_LIBDEFLATE != 0; }

namespace {

// Each 12 bits of input as their two base64 characters.
constexpr std::array<char, 2 * 4096> base64Pairs() {
    constexpr const char* digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<char, 2 * 4096> t{};
    for (int i = 0; i < 4096; ++i) {
        t[2 * i] = digits[i >> 6];
        t[2 * i + 1] = digits[i & 63];
    }
    return t;
}
constexpr std::array<char, 2 * 4096> pairs = base64Pairs();

// Characters the writer collects before it writes them, a multiple of 4.
constexpr std::size_t base64Chars = std::size_t(1) << 16;

}  // namespace

Base64Writer::Base64Writer(std::ostream& out) : out(out), text(new char[base64Chars]) {}

void Base64Writer::put(const unsigned char* p, std::uint64_t n) {
    while (carried != 0 && n > 0) {
        carry[carried++] = *p++;
        --n;
        if (carried == 3) {
            carried = 0;
            put(carry, 3);
        }
    }
    while (n >= 3) {
        if (used == base64Chars) flush();
        const std::uint64_t fit = (base64Chars - used) / 4;
        std::uint64_t groups = n / 3 < fit ? n / 3 : fit;
        char* t = text.get() + used;
        used += groups * 4;
        n -= groups * 3;
        for (; groups > 0; --groups, p += 3, t += 4) {
            const unsigned hi = (unsigned(p[0]) << 4) | (p[1] >> 4);
            const unsigned lo = ((unsigned(p[1]) & 15) << 8) | p[2];
            std::memcpy(t, &pairs[2 * hi], 2);
            std::memcpy(t + 2, &pairs[2 * lo], 2);
        }
    }
    while (n > 0) {
        carry[carried++] = *p++;
        --n;
    }
}

void Base64Writer::finish() {
    if (carried > 0) {
        if (used == base64Chars) flush();
        const unsigned b1 = carried > 1 ? carry[1] : 0;
        const unsigned hi = (unsigned(carry[0]) << 4) | (b1 >> 4);
        const unsigned lo = (b1 & 15) << 8;
        char* t = text.get() + used;
        std::memcpy(t, &pairs[2 * hi], 2);
        t[2] = carried > 1 ? pairs[2 * lo] : '=';
        t[3] = '=';
        used += 4;
        carried = 0;
    }
    flush();
}

void Base64Writer::flush() {
    // Emptied first, so that text a stream's exception interrupted is never
    // written again.
    const std::size_t n = used;
    used = 0;
    if (n > 0) out.write(text.get(), static_cast<std::streamsize>(n));
}

Base64Writer::~Base64Writer() {
    if (std::uncaught_exceptions() > exceptionsWhenMade) return;
    try {
        finish();
    } catch (...) {
        // The stream has set its badbit before it threw.
    }
}

}  // namespace domain
