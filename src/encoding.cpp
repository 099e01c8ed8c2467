#include <domain/encoding.h>

#include <array>
#include <exception>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "encoding_detail.h"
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

// One point-data array as the file has it, in file order.
struct Array {
    const char* name;
    int components;
    const unsigned char* bytes;
    std::uint64_t size; // bytes
};

template <typename T>
Array arrayOf(const char* name, const Field<T>& f) {
    return Array{name, std::is_same_v<T, Vec3d> ? 3 : 1,
                 reinterpret_cast<const unsigned char*>(f.begin()),
                 std::uint64_t(f.size()) * sizeof(T)};
}

// NodeVol first, although it is the World's last field.
std::array<Array, 4> arraysOf(const World& w) {
    return {arrayOf("NodeVol", w.nodeVol), arrayOf("phi", w.phi), arrayOf("rho", w.rho),
            arrayOf("ef", w.ef)};
}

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

// "first last" along each axis, in 64 bits so that no placement overflows.
void putExtent(TextBlock& b, const World& w, const Placement& where) {
    const std::int32_t counts[] = {w.nx, w.ny, w.nz};
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(where.offset[d]);
        b.put(' ');
        b.putInteger(std::int64_t(where.offset[d]) + counts[d] - 1);
    }
}

void putArrayStart(TextBlock& b, const Array& a, const char* format) {
    b.put("<DataArray Name=\"");
    b.put(a.name);
    b.put(a.components == 3 ? "\" NumberOfComponents=\"3\"" : "\" NumberOfComponents=\"1\"");
    b.put(" format=\"");
    b.put(format);
    b.put("\" type=\"Float64\"");
}

// Everything before the first data array of a binary file. The piece
// element is what VTK's own writers put there and readers that follow
// their files look for.
void putBinaryHead(TextBlock& b, const World& w, const Placement& where, bool compressed) {
    b.put("<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"");
    b.put(littleEndian() ? "LittleEndian" : "BigEndian");
    b.put("\" header_type=\"UInt64\"");
    if (compressed) b.put(" compressor=\"vtkZLibDataCompressor\"");
    b.put(">\n<ImageData Origin=\"");
    putExact(b, where.origin);
    b.put("\" Spacing=\"");
    putExact(b, w.spacing());
    b.put("\" WholeExtent=\"");
    putExtent(b, w, where);
    b.put("\">\n<Piece Extent=\"");
    putExtent(b, w, where);
    b.put("\">\n<PointData>\n");
}

void putBinaryTail(TextBlock& b) { b.put("</PointData>\n</Piece>\n</ImageData>\n"); }

constexpr const char* appendedStart = "<AppendedData encoding=\"raw\">\n_";
constexpr const char* appendedEnd = "\n</AppendedData>\n</VTKFile>\n";

template <typename T>
void writeAsciiArray(TextBlock& b, const char* name, const Field<T>& f) {
    b.put("<DataArray Name=\"");
    b.put(name);
    b.put(std::is_same_v<T, Vec3d> ? "\" NumberOfComponents=\"3\"" : "\" NumberOfComponents=\"1\"");
    b.put(" format=\"ascii\" type=\"Float64\">\n");
    appendText(b, f);
    b.put("</DataArray>\n");
}

void writeBase64(std::ostream& out, const World& w, const Placement& where) {
    TextBlock b(out);
    putBinaryHead(b, w, where, false);
    for (const Array& a : arraysOf(w)) {
        putArrayStart(b, a, "binary");
        b.put(">\n");
        b.flush();
        {
            Base64Writer text(out);
            const std::uint64_t n = a.size;
            text.put(reinterpret_cast<const unsigned char*>(&n), sizeof n);
            text.put(a.bytes, a.size);
            text.finish();
        }
        b.put("\n</DataArray>\n");
    }
    putBinaryTail(b);
    b.put("</VTKFile>\n");
    b.flush();
}

void writeRaw(std::ostream& out, const World& w, const Placement& where) {
    TextBlock b(out);
    putBinaryHead(b, w, where, false);
    std::uint64_t offset = 0;
    const auto arrays = arraysOf(w);
    for (const Array& a : arrays) {
        putArrayStart(b, a, "appended");
        b.put(" offset=\"");
        b.putInteger(static_cast<std::int64_t>(offset));
        b.put("\"/>\n");
        offset += sizeof(std::uint64_t) + a.size;
    }
    putBinaryTail(b);
    b.put(appendedStart);
    b.flush();
    for (const Array& a : arrays) {
        writeCount(out, a.size);
        writeBytes(out, a.bytes, a.size);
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
bool compressArray(BlockCompressor& c, const Array& a, std::size_t blockBytes, BlockHeader& h,
                   std::ostream* out, bool check) {
    for (std::uint64_t i = 0; i < h.blocks; ++i) {
        const std::uint64_t start = i * blockBytes;
        const std::uint64_t left = a.size - start;
        const std::size_t n = left < blockBytes ? static_cast<std::size_t>(left) : blockBytes;
        const std::size_t size = c.compress(a.bytes + start, n);
        if (size == 0 || (check && h.words[3 + i] != size)) return false;
        h.words[3 + i] = size;
        if (out) writeBytes(*out, c.data(), size);
    }
    return true;
}

// Where the stream can seek, each array's header and the offsets are written
// back once its blocks are out, so that only one compressed block is held;
// elsewhere every array is compressed twice, once for its sizes and once to
// write it.
void writeZlib(std::ostream& out, const World& w, const Placement& where, std::size_t blockBytes) {
    BlockCompressor c(blockBytes);
    const auto arrays = arraysOf(w);
    BlockHeader h0(arrays[0].size, blockBytes), h1(arrays[1].size, blockBytes),
        h2(arrays[2].size, blockBytes), h3(arrays[3].size, blockBytes);
    BlockHeader* const headers[] = {&h0, &h1, &h2, &h3};
    if (!c.ready() || !h0.ready() || !h1.ready() || !h2.ready() || !h3.ready()) {
        out.setstate(std::ios::badbit);
        return;
    }
    const std::ostream::pos_type start = out.tellp();
    const bool seekable = start != std::ostream::pos_type(-1);
    if (!seekable) {
        for (int i = 0; i < 4; ++i) {
            if (!compressArray(c, arrays[i], blockBytes, *headers[i], nullptr, false)) {
                out.setstate(std::ios::badbit);
                return;
            }
        }
    }
    // Room for the longest offset and its closing quote, filled later.
    constexpr int offsetRoom = 21;
    std::ostream::pos_type offsetAt[4];
    TextBlock b(out);
    putBinaryHead(b, w, where, true);
    std::uint64_t offset = 0;
    for (int i = 0; i < 4; ++i) {
        putArrayStart(b, arrays[i], "appended");
        b.put(" offset=\"");
        if (seekable) {
            b.flush();
            offsetAt[i] = out.tellp();
            b.put(std::string_view("0\"                    ", offsetRoom));
        } else {
            b.putInteger(static_cast<std::int64_t>(offset));
            b.put('"');
            offset += headers[i]->bytes() + headers[i]->compressedBytes();
        }
        b.put("/>\n");
    }
    putBinaryTail(b);
    b.put(appendedStart);
    b.flush();
    const std::ostream::pos_type dataAt = out.tellp();
    for (int i = 0; i < 4; ++i) {
        BlockHeader& h = *headers[i];
        const std::ostream::pos_type headerAt = out.tellp();
        h.write(out);
        if (!compressArray(c, arrays[i], blockBytes, h, &out, !seekable)) {
            out.setstate(std::ios::badbit);
            return;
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
                return;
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
}
#endif

}  // namespace

void putExact(TextBlock& b, const Vec3d& v) {
    for (int d = 0; d < 3; ++d) {
        char text[32];
        if (d > 0) b.put(' ');
        b.put(std::string_view(text, std::to_chars(text, text + sizeof text, v[d]).ptr - text));
    }
}


void writeAsciiImage(TextBlock& b, const World& world, const Placement& where) {
    b.put("<VTKFile type=\"ImageData\">\n");
    b.put("<ImageData Origin=\"");
    b.putValue(where.origin);
    b.put("\" Spacing=\"");
    b.putValue(world.spacing());
    b.put("\" WholeExtent=\"");
    putExtent(b, world, where);
    b.put("\">\n");
    b.put("<PointData>\n");
    writeAsciiArray(b, "NodeVol", world.nodeVol);
    writeAsciiArray(b, "phi", world.phi);
    writeAsciiArray(b, "rho", world.rho);
    writeAsciiArray(b, "ef", world.ef);
    b.put("</PointData>\n");
    b.put("</ImageData>\n");
    b.put("</VTKFile>\n");
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where, std::size_t blockBytes) {
    switch (encoding) {
    case Encoding::ascii: {
        TextBlock b(out);
        writeAsciiImage(b, world, where);
        b.flush();
        break;
    }
    case Encoding::base64:
        writeBase64(out, world, where);
        break;
    case Encoding::raw:
        writeRaw(out, world, where);
        break;
    case Encoding::zlib:
#if DOMAIN_HAVE_LIBDEFLATE
        if (blockBytes > 0) {
            writeZlib(out, world, where, blockBytes);
            break;
        }
#else
        static_cast<void>(blockBytes);
#endif
        out.setstate(std::ios::failbit);
        break;
    default:
        // Not one of the encodings: nothing is written.
        out.setstate(std::ios::failbit);
        break;
    }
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
