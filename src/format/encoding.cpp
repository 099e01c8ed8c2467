#include <domain/encoding.h>

#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <streambuf>
#include <string_view>
#include <type_traits>
#include <vector>

#include "format/encoding_detail.h"
#include "format/image_data_detail.h"
#include "model/field_text.h"
#include "text/ordered_chunks.h"

#ifndef DOMAIN_HAVE_LIBDEFLATE
#define DOMAIN_HAVE_LIBDEFLATE 0
#endif
#if DOMAIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace domain {

using namespace detail;

namespace {

static_assert(sizeof(Vec3d) == 3 * sizeof(double), "a Vec3d field must be its doubles in a row");

bool littleEndian() {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Passes bytes on to a stream in pieces of at most writeBlockBytes that end
// where the stream's position is a multiple of writeBlockBytes: a file then
// takes its pages in whole aligned blocks, which costs the system much less
// than the same bytes cut elsewhere. Bytes short of the next multiple are
// held, copied into a block of its own, until more complete it or finish()
// writes them; bytes that span a block go out from where they are. The
// position is the stream's own where it keeps one (read when the writer is
// made), else counted from 0. It owns its block, so it is not copied.
class AlignedWriter {
public:
    explicit AlignedWriter(std::ostream& out) : out(out) {
        const std::ostream::pos_type at = out.tellp();
        position = at == std::ostream::pos_type(-1) ? 0 : static_cast<std::uint64_t>(std::streamoff(at));
    }
    AlignedWriter(const AlignedWriter&) = delete;
    AlignedWriter& operator=(const AlignedWriter&) = delete;

    void put(const unsigned char* p, std::uint64_t n) {
        while (n > 0 && out) {
            const std::uint64_t room = writeBlockBytes - position % writeBlockBytes;
            const std::uint64_t now = n < room ? n : room;
            if (held.empty() && now == room) {
                out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(now));
            } else {
                held.insert(held.end(), p, p + now);
                if (now == room) writeHeld();
            }
            position += now;
            p += now;
            n -= now;
        }
    }
    void putCount(std::uint64_t n) { put(reinterpret_cast<const unsigned char*>(&n), sizeof n); }

    bool good() const { return static_cast<bool>(out); }

    // Writes what is held; returns whether the stream still holds.
    bool finish() {
        writeHeld();
        return static_cast<bool>(out);
    }

private:
    void writeHeld() {
        if (!held.empty() && out) out.write(held.data(), static_cast<std::streamsize>(held.size()));
        held.clear();
    }

    std::ostream& out;
    std::uint64_t position = 0; // the stream's position after the bytes given so far
    std::vector<char> held;
};

// Where an array belongs: the data set's field data, or a tuple per node or
// per cell.
enum class Centring { field, point, cell };

// Tuples of the array along the first axis: the length of an ascii line
// (the whole array, for field data).
std::uint64_t rowTuples(const Vec3i& counts, const ArrayRef& a, Centring centring) {
    if (centring == Centring::field) return a.tuples > 0 ? a.tuples : 1;
    return centring == Centring::cell && counts[0] > 1 ? std::uint64_t(counts[0]) - 1
                                                       : std::uint64_t(counts[0]);
}

// The arrays of each list in file order: field, point, cell data.
std::array<ArrayList, 3> inFileOrder(const ImageLayout& l) { return {l.field, l.point, l.cell}; }

// Calls put(a, centring) for every point and cell array, the point data's
// first, each centring's arrays inside their element; a centring without
// arrays has no element.
template <typename Put>
void putSections(TextBlock& b, const ImageLayout& l, Put put) {
    if (l.point.count > 0) {
        b.put("<PointData>\n");
        for (const ArrayRef& a : l.point) put(a, Centring::point);
        b.put("</PointData>\n");
    }
    if (l.cell.count > 0) {
        b.put("<CellData>\n");
        for (const ArrayRef& a : l.cell) put(a, Centring::cell);
        b.put("</CellData>\n");
    }
}

// Everything before the first point or cell array's section, the field data
// (each array through put(a, Centring::field)) in <FieldData> inside
// <ImageData>, where VTK's readers look for it. The piece element is what
// VTK's own writers put there and readers that follow their files look
// for; a piece's file states its own extent as the whole.
template <typename Put>
void putHead(TextBlock& b, const ImageLayout& l, bool compressed, Put put) {
    b.put("<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"");
    b.put(littleEndian() ? "LittleEndian" : "BigEndian");
    b.put("\" header_type=\"UInt64\"");
    if (compressed) b.put(" compressor=\"vtkZLibDataCompressor\"");
    b.put(">\n<ImageData ");
    putGeometry(b, l.grid);
    b.put(" WholeExtent=\"");
    putExtent(b, l.grid.offset, l.grid.counts);
    b.put("\">\n");
    if (l.field.count > 0) {
        b.put("<FieldData>\n");
        for (const ArrayRef& a : l.field) put(a, Centring::field);
        b.put("</FieldData>\n");
    }
    b.put("<Piece Extent=\"");
    putExtent(b, l.grid.offset, l.grid.counts);
    b.put("\">\n");
}

// A DataArray's start tag, unclosed, with the tuple count for field data.
void putDataArrayStart(TextBlock& b, const ArrayRef& a, Centring centring, const char* format) {
    putArrayStart(b, "DataArray", a, format, centring == Centring::field);
}

void putTail(TextBlock& b) { b.put("</Piece>\n</ImageData>\n"); }

constexpr const char* appendedStart = "<AppendedData encoding=\"raw\">\n_";
constexpr const char* appendedEnd = "\n</AppendedData>\n</VTKFile>\n";

// Values of an ascii array formatted as one chunk on a worker thread: at
// most 32 characters each, so that a chunk's text stays near half a MiB.
constexpr std::uint64_t asciiChunkValues = std::uint64_t(1) << 14;

// Bytes of a base64 array's stream (its count, then its bytes) encoded as
// one chunk on a worker thread, a multiple of 3 so that a chunk's text ends
// where the next one's begins.
constexpr std::uint64_t base64ChunkBytes = 3 * (std::uint64_t(1) << 16);

// zlib blocks compressed as one chunk on a worker thread.
constexpr std::uint64_t zlibChunkBlocks = 8;

// Writes a chunk's output to out; returns whether out still holds.
bool writeChunk(AlignedWriter& out, const std::vector<char>& bytes) {
    out.put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out.good();
}

// A stream buffer that appends what it is given to the vector it points to
// now, and drops it while it points to none.
class AppendBuf : public std::streambuf {
public:
    std::vector<char>* to = nullptr;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (to) to->insert(to->end(), s, s + n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (to && !traits_type::eq_int_type(c, traits_type::eof()))
            to->push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
};

// A worker's text block, which puts its text into one chunk's output at a
// time. It owns its block, so it is not copied.
class ChunkText {
public:
    ChunkText() : stream(&buf), b(stream) {}
    ChunkText(const ChunkText&) = delete;
    ChunkText& operator=(const ChunkText&) = delete;

    // Calls put(block) with the block writing into out, and flushes it there.
    template <typename Put>
    void into(std::vector<char>& out, Put put) {
        buf.to = &out;
        struct Release {
            AppendBuf& buf;
            ~Release() { buf.to = nullptr; }
        } release{buf};
        put(b);
        b.flush();
        // The vector's own failure to grow, which the stream kept as badbit.
        if (!stream) throw std::bad_alloc();
    }

private:
    AppendBuf buf;
    std::ostream stream;
    TextBlock b;
};

// The text of `units` units (tuples, entries), made by put(block, first,
// last) for ranges of at most chunkUnits units on `threads` threads and
// written to out in order.
template <typename Put>
void writeTextChunks(std::ostream& out, std::uint64_t units, std::uint64_t chunkUnits,
                     unsigned threads, Put put) {
    const std::uint64_t chunks = (units + chunkUnits - 1) / chunkUnits;
    const unsigned workers = chunks < threads ? static_cast<unsigned>(chunks) : threads;
    // Made by each worker when it first needs one.
    std::vector<std::unique_ptr<ChunkText>> texts(workers);
    AlignedWriter to(out);
    runOrderedChunks(
        chunks, workers,
        [&](unsigned worker, std::uint64_t chunk, std::vector<char>& text) {
            if (!texts[worker]) texts[worker].reset(new ChunkText);
            const std::uint64_t first = chunk * chunkUnits;
            const std::uint64_t last = units - first < chunkUnits ? units : first + chunkUnits;
            texts[worker]->into(text, [&](TextBlock& b) { put(b, first, last); });
        },
        [&](std::uint64_t, const std::vector<char>& text) { return writeChunk(to, text); });
    to.finish();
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

void writeExactAscii(std::ostream& out, const ImageLayout& l, unsigned threads) {
    TextBlock b(out);
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "ascii");
        b.put(">\n");
        putExactText(b, out, a, rowTuples(l.grid.counts, a, centring), threads);
        b.put("</DataArray>\n");
    };
    putHead(b, l, false, put);
    putSections(b, l, put);
    putTail(b);
    b.put("</VTKFile>\n");
    b.flush();
}

// The base64 text of a's byte count and bytes, made in chunks on `threads`
// threads and written to out in order.
void writeBase64Chunks(std::ostream& out, const ArrayRef& a, unsigned threads);

// Bytes of an array of separate components gathered at a time for a writer
// that takes them in pieces.
constexpr std::size_t gatherBytesAtOnce = std::size_t(1) << 16;

// Calls use(p, n) for the array's bytes in file order: at once where they
// are interleaved, else in pieces gathered into a buffer of its own.
template <typename Use>
void forEachPiece(const ArrayRef& a, Use use) {
    const std::uint64_t total = bytesOf(a);
    if (!a.separate) {
        use(a.bytes, total);
        return;
    }
    std::vector<unsigned char> scratch(
        static_cast<std::size_t>(total < gatherBytesAtOnce ? total : gatherBytesAtOnce));
    for (std::uint64_t at = 0; at < total; at += scratch.size()) {
        const std::uint64_t left = total - at;
        const std::size_t n =
            left < scratch.size() ? static_cast<std::size_t>(left) : scratch.size();
        gatherBytes(a, at, n, scratch.data());
        use(scratch.data(), std::uint64_t(n));
    }
}

void writeBase64(std::ostream& out, const ImageLayout& l, unsigned threads) {
    TextBlock b(out);
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "binary");
        b.put(">\n");
        b.flush();
        if (threads > 1) {
            writeBase64Chunks(out, a, threads);
        } else {
            Base64Writer text(out);
            const std::uint64_t n = bytesOf(a);
            text.put(reinterpret_cast<const unsigned char*>(&n), sizeof n);
            forEachPiece(a, [&](const unsigned char* p, std::uint64_t k) { text.put(p, k); });
            text.finish();
        }
        b.put("\n</DataArray>\n");
    };
    putHead(b, l, false, put);
    putSections(b, l, put);
    putTail(b);
    b.put("</VTKFile>\n");
    b.flush();
}

void writeRaw(std::ostream& out, const ImageLayout& l) {
    TextBlock b(out);
    putRawHead(b, l);
    b.flush();
    AlignedWriter data(out);
    for (const ArrayList& list : inFileOrder(l)) {
        for (const ArrayRef& a : list) {
            data.putCount(bytesOf(a));
            forEachPiece(a, [&](const unsigned char* p, std::uint64_t n) { data.put(p, n); });
        }
    }
    data.finish();
    putRawTail(b);
    b.flush();
}

#if DOMAIN_HAVE_LIBDEFLATE
// Bytes in pieces of at most writeBlockBytes.
void writeBytes(std::ostream& out, const unsigned char* p, std::uint64_t n) {
    while (n > 0 && out) {
        const std::uint64_t now = n < writeBlockBytes ? n : writeBlockBytes;
        out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(now));
        p += now;
        n -= now;
    }
}

// Compresses one block at a time into a buffer of its own, sized for the
// largest block; a block equal to the one before it is not compressed again
// (the zero fields are runs of such blocks). Owns the compressor and the
// buffer.
class BlockCompressor {
public:
    explicit BlockCompressor(std::size_t blockBytes)
        : blockRoom(blockBytes),
          compressor(libdeflate_alloc_compressor(6)),
          room(compressor ? libdeflate_zlib_compress_bound(compressor, blockBytes) : 0),
          buffer(compressor ? new (std::nothrow) unsigned char[room] : nullptr) {}
    ~BlockCompressor() {
        if (compressor) libdeflate_free_compressor(compressor);
    }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    bool ready() const { return buffer != nullptr; }

    // The compressed size of the n bytes of a's values from byte `from` on,
    // which stand in data(); 0 if the compressor fails. An array of separate
    // components is gathered into one of two buffers in turn, so that the
    // block before stays to compare with.
    std::size_t compress(const ArrayRef& a, std::uint64_t from, std::size_t n) {
        const unsigned char* p = a.bytes ? a.bytes + from : nullptr;
        if (a.separate) {
            if (!gathered[turn]) gathered[turn].reset(new (std::nothrow) unsigned char[blockRoom]);
            if (!gathered[turn] || n > blockRoom) return 0;
            p = bytesAt(a, from, n, gathered[turn].get());
            turn ^= 1;
        }
        if (last == nullptr || n != lastBytes || std::memcmp(p, last, n) != 0)
            lastSize = libdeflate_zlib_compress(compressor, p, n, buffer.get(), room);
        last = p;
        lastBytes = n;
        return lastSize;
    }
    const unsigned char* data() const { return buffer.get(); }

private:
    const std::size_t blockRoom;
    libdeflate_compressor* const compressor;
    const std::size_t room;
    const std::unique_ptr<unsigned char[]> buffer;
    // The gathered blocks of an array of separate components, made when
    // first needed.
    std::unique_ptr<unsigned char[]> gathered[2];
    int turn = 0;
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
        const std::size_t size = c.compress(a, start, n);
        if (size == 0 || (check && h.words[3 + i] != size)) return false;
        h.words[3 + i] = size;
        if (out) writeBytes(*out, c.data(), size);
    }
    return true;
}

// compressArray with the blocks compressed in chunks of zlibChunkBlocks on
// the pool's compressors, one per worker, and written in order.
bool compressArrayChunks(std::vector<std::unique_ptr<BlockCompressor>>& pool, const ArrayRef& a,
                         std::size_t blockBytes, BlockHeader& h, std::ostream* out, bool check) {
    const std::uint64_t total = bytesOf(a);
    // Each block's compressed size, set by the job that compresses it.
    std::vector<std::size_t> sizes(static_cast<std::size_t>(h.blocks));
    const std::uint64_t chunks = (h.blocks + zlibChunkBlocks - 1) / zlibChunkBlocks;
    const auto lastOf = [&](std::uint64_t chunk) {
        const std::uint64_t end = (chunk + 1) * zlibChunkBlocks;
        return end < h.blocks ? end : h.blocks;
    };
    bool alike = true;
    std::unique_ptr<AlignedWriter> to(out ? new AlignedWriter(*out) : nullptr);
    runOrderedChunks(
        chunks, static_cast<unsigned>(pool.size()),
        [&](unsigned worker, std::uint64_t chunk, std::vector<char>& bytes) {
            BlockCompressor& c = *pool[worker];
            for (std::uint64_t i = chunk * zlibChunkBlocks; i < lastOf(chunk); ++i) {
                const std::uint64_t start = i * blockBytes;
                const std::uint64_t left = total - start;
                const std::size_t n = left < blockBytes ? static_cast<std::size_t>(left) : blockBytes;
                const std::size_t size = c.compress(a, start, n);
                sizes[static_cast<std::size_t>(i)] = size;
                if (size == 0) return;
                const char* const data = reinterpret_cast<const char*>(c.data());
                if (out) bytes.insert(bytes.end(), data, data + size);
            }
        },
        [&](std::uint64_t chunk, const std::vector<char>& bytes) {
            for (std::uint64_t i = chunk * zlibChunkBlocks; i < lastOf(chunk); ++i) {
                const std::size_t size = sizes[static_cast<std::size_t>(i)];
                if (size == 0 || (check && h.words[3 + i] != size)) {
                    alike = false;
                    return false;
                }
                h.words[3 + i] = size;
            }
            return to ? writeChunk(*to, bytes) : true;
        });
    if (to) to->finish();
    return alike;
}

// Where the stream keeps its position, each array's header and the offsets
// are written back once its blocks are out, so that only one compressed block
// is held; elsewhere (a pipe, or /dev/null, whose position stays 0) every
// array is compressed twice, once for its sizes and once to write it.
std::error_code writeZlib(std::ostream& out, const ImageLayout& l, std::size_t blockBytes,
                          unsigned threads) {
    BlockCompressor c(blockBytes);
    std::vector<const ArrayRef*> arrays;
    std::vector<std::unique_ptr<BlockHeader>> headers;
    std::uint64_t mostChunks = 0;
    for (const ArrayList& list : inFileOrder(l)) {
        for (const ArrayRef& a : list) {
            arrays.push_back(&a);
            headers.push_back(std::make_unique<BlockHeader>(bytesOf(a), blockBytes));
            if (!headers.back()->ready()) return std::make_error_code(std::errc::not_enough_memory);
            const std::uint64_t chunks = (headers.back()->blocks + zlibChunkBlocks - 1) / zlibChunkBlocks;
            if (chunks > mostChunks) mostChunks = chunks;
        }
    }
    if (!c.ready()) return std::make_error_code(std::errc::not_enough_memory);
    // With more than one thread, a compressor for each worker, no more
    // workers than the largest array has chunks.
    std::vector<std::unique_ptr<BlockCompressor>> pool;
    const unsigned workers = mostChunks < threads ? static_cast<unsigned>(mostChunks) : threads;
    if (workers > 1) {
        pool.resize(workers);
        for (auto& p : pool) {
            p = std::make_unique<BlockCompressor>(blockBytes);
            if (!p->ready()) return std::make_error_code(std::errc::not_enough_memory);
        }
    }
    const auto compress = [&](std::size_t i, std::ostream* to, bool check) {
        if (pool.empty()) return compressArray(c, *arrays[i], blockBytes, *headers[i], to, check);
        return compressArrayChunks(pool, *arrays[i], blockBytes, *headers[i], to, check);
    };
    const std::size_t count = arrays.size();
    const std::ostream::pos_type start = out.tellp();
    bool seekable = start != std::ostream::pos_type(-1);
    // Each array's sizes, from a first compression, for a stream that cannot
    // take them back.
    const auto measure = [&] {
        for (std::size_t i = 0; i < count; ++i)
            if (!compress(i, nullptr, false)) return false;
        return true;
    };
    if (!seekable && !measure()) return std::make_error_code(std::errc::not_enough_memory);
    // Room for the longest offset and its closing quote, filled later.
    constexpr int offsetRoom = 21;
    std::vector<std::ostream::pos_type> offsetAt(count);
    TextBlock b(out);
    std::uint64_t offset = 0;
    std::size_t i = 0;
    bool failed = false;
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "appended");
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
    };
    putHead(b, l, true, put);
    putSections(b, l, put);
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
        if (!compress(i, &out, !seekable)) {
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

std::size_t detail::sizeOf(DataType type) {
    switch (type) {
    case DataType::float64: return 8;
    case DataType::float32: return 4;
    case DataType::int32: return 4;
    case DataType::int64: return 8;
    case DataType::uint8: return 1;
    case DataType::int8: return 1;
    case DataType::int16: return 2;
    case DataType::uint16: return 2;
    case DataType::uint32: return 4;
    case DataType::uint64: return 8;
    }
    return 0;
}

const char* detail::typeName(DataType type) {
    switch (type) {
    case DataType::float64: return "Float64";
    case DataType::float32: return "Float32";
    case DataType::int32: return "Int32";
    case DataType::int64: return "Int64";
    case DataType::uint8: return "UInt8";
    case DataType::int8: return "Int8";
    case DataType::int16: return "Int16";
    case DataType::uint16: return "UInt16";
    case DataType::uint32: return "UInt32";
    case DataType::uint64: return "UInt64";
    }
    return "";
}

std::uint64_t detail::bytesOf(const ArrayRef& a) {
    return a.tuples * std::uint64_t(a.components) * sizeOf(a.type);
}

void detail::gatherBytes(const ArrayRef& a, std::uint64_t from, std::size_t n, unsigned char* to) {
    if (!a.separate) {
        if (n > 0) std::memcpy(to, a.bytes + from, n);
        return;
    }
    const std::size_t size = sizeOf(a.type);
    const std::uint64_t components = std::uint64_t(a.components);
    std::uint64_t value = from / size;
    std::size_t within = static_cast<std::size_t>(from % size);
    while (n > 0) {
        const std::uint64_t tuple = value / components;
        const auto* component = static_cast<const unsigned char*>(a.separate[value % components]);
        const std::size_t now = size - within < n ? size - within : n;
        std::memcpy(to, component + tuple * size + within, now);
        to += now;
        n -= now;
        within = 0;
        ++value;
    }
}

const unsigned char* detail::bytesAt(const ArrayRef& a, std::uint64_t from, std::size_t n,
                             unsigned char* scratch) {
    if (!a.separate) return a.bytes + from;
    gatherBytes(a, from, n, scratch);
    return scratch;
}

bool detail::extentFits(const Vec3i& offset, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        const std::int64_t last = std::int64_t(offset[d]) + counts[d] - 1;
        if (last > INT32_MAX || last < INT32_MIN) return false;
    }
    return true;
}

void detail::putExtent(TextBlock& b, const Vec3i& offset, const Vec3i& counts) {
    for (int d = 0; d < 3; ++d) {
        if (d > 0) b.put(' ');
        b.putInteger(offset[d]);
        b.put(' ');
        b.putInteger(std::int64_t(offset[d]) + counts[d] - 1);
    }
}

void detail::putExact(TextBlock& b, const Vec3d& v) {
    for (int d = 0; d < 3; ++d) {
        char text[32];
        if (d > 0) b.put(' ');
        b.put(std::string_view(text, std::to_chars(text, text + sizeof text, v[d]).ptr - text));
    }
}

void detail::putGeometry(TextBlock& b, const ImageGrid& grid) {
    b.put("Origin=\"");
    putExact(b, grid.origin);
    b.put("\" Spacing=\"");
    putExact(b, grid.spacing);
    b.put('"');
}

void detail::putEscaped(TextBlock& b, std::string_view text) {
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

void detail::putArrayStart(TextBlock& b, const char* element, const ArrayRef& a, const char* format,
                   bool withTuples) {
    b.put('<');
    b.put(element);
    b.put(" Name=\"");
    putEscaped(b, a.name);
    b.put("\" NumberOfComponents=\"");
    b.putInteger(a.components);
    b.put('"');
    if (withTuples) {
        b.put(" NumberOfTuples=\"");
        b.putInteger(static_cast<std::int64_t>(a.tuples));
        b.put('"');
    }
    if (format) {
        b.put(" format=\"");
        b.put(format);
        b.put('"');
    }
    b.put(" type=\"");
    b.put(typeName(a.type));
    b.put('"');
}

void detail::putRawHead(TextBlock& b, const ImageLayout& l) {
    std::uint64_t offset = 0;
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "appended");
        b.put(" offset=\"");
        b.putInteger(static_cast<std::int64_t>(offset));
        b.put("\"/>\n");
        offset += sizeof(std::uint64_t) + bytesOf(a);
    };
    putHead(b, l, false, put);
    putSections(b, l, put);
    putTail(b);
    b.put(appendedStart);
}

void detail::putRawTail(TextBlock& b) { b.put(appendedEnd); }

void detail::putAsciiFieldData(TextBlock& b, const ArrayList& field) {
    if (field.count == 0) return;
    b.put("<FieldData>\n");
    for (const ArrayRef& a : field) {
        putDataArrayStart(b, a, Centring::field, "ascii");
        b.put(">\n");
        putExactArray(b, a, rowTuples(Vec3i(0, 0, 0), a, Centring::field), 0, a.tuples);
        b.put("</DataArray>\n");
    }
    b.put("</FieldData>\n");
}

void detail::putArrayDeclarations(TextBlock& b, const ImageLayout& layout) {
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

std::error_code detail::writeLayout(std::ostream& out, const ImageLayout& layout, Encoding encoding,
                            std::size_t blockBytes, unsigned threads) {
    if (const std::error_code refused = checkLayout(layout, encoding)) return refused;
    if (encoding == Encoding::zlib && blockBytes == 0)
        return std::make_error_code(std::errc::invalid_argument);
    if (!out) return std::make_error_code(std::errc::io_error);
    try {
        switch (encoding) {
        case Encoding::ascii: writeExactAscii(out, layout, threads); break;
        case Encoding::base64: writeBase64(out, layout, threads); break;
        case Encoding::raw: writeRaw(out, layout); break;
        case Encoding::zlib:
#if DOMAIN_HAVE_LIBDEFLATE
            if (const std::error_code e = writeZlib(out, layout, blockBytes, threads)) return e;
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

namespace {

// The ascii file into b; with more than one thread each array's text is made
// in chunks of entries on them and written straight to out, the stream that
// b writes to.
void putAsciiImage(TextBlock& b, const World& world, const Placement& where, std::ostream* out,
                   unsigned threads) {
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
        const auto put = [&](const auto* v) {
            if (threads <= 1 || out == nullptr || layer == 0 || layers == 0) {
                putSixDigitLayers(b, v, layer, layers);
                return;
            }
            b.flush();
            writeTextChunks(*out, std::uint64_t(layer) * layers, asciiChunkValues, threads,
                            [&](TextBlock& chunk, std::uint64_t first, std::uint64_t last) {
                                putSixDigitRange(chunk, v, layer, first, last);
                            });
        };
        if (a.components == 3)
            put(reinterpret_cast<const Vec3d*>(a.bytes));
        else
            put(reinterpret_cast<const double*>(a.bytes));
        b.put("</DataArray>\n");
    }
    b.put("</PointData>\n");
    b.put("</ImageData>\n");
    b.put("</VTKFile>\n");
}

}  // namespace

void detail::writeAsciiImage(TextBlock& b, const World& world, const Placement& where) {
    putAsciiImage(b, world, where, nullptr, 1);
}

std::error_code detail::writeWorldImage(std::ostream& out, const World& world, Encoding encoding,
                                        const Placement& where, std::size_t blockBytes,
                                        int threads) {
    const unsigned n = threadsFor(threads);
    if (encoding != Encoding::ascii) {
        const std::array<ArrayRef, 4> arrays = worldArrays(world);
        const ImageLayout layout{ImageGrid{world.nodes, where.origin, world.spacing(), where.offset},
                                 ArrayList{arrays.data(), arrays.size()}, ArrayList{}};
        return writeLayout(out, layout, encoding, blockBytes, n);
    }
    if (!extentFits(where.offset, world.nodes)) return WriteError::extentPastInt;
    if (!out) return std::make_error_code(std::errc::io_error);
    try {
        TextBlock b(out);
        putAsciiImage(b, world, where, &out, n);
        b.flush();
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    return out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

std::error_code writeSixDigitImageData(std::ostream& out, const World& world,
                                       const Placement& where) {
    return writeWorldImage(out, world, Encoding::ascii, where, zlibBlockBytes, 1);
}

std::error_code writeSixDigitImageData(std::ostream& out, const World& world) {
    return writeSixDigitImageData(out, world, Placement{Vec3i(0, 0, 0), world.origin()});
}

// The deprecated World writers, which say a failure in the stream's state:
// badbit for memory that ran out, failbit for a refusal (a stream that
// failed has its own).
namespace {

void showInStream(std::ostream& out, const std::error_code& e) {
    if (e == std::errc::not_enough_memory)
        out.setstate(std::ios::badbit);
    else if (e)
        out.setstate(std::ios::failbit);
}

}  // namespace

void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where) {
    showInStream(out, writeWorldImage(out, world, encoding, where, zlibBlockBytes, 1));
}

void writeImageData(std::ostream& out, const World& world, Encoding encoding) {
    const Placement where{Vec3i(0, 0, 0), world.origin()};
    showInStream(out, writeWorldImage(out, world, encoding, where, zlibBlockBytes, 1));
}

void writeImageData(std::ostream& out, const World& world) {
    showInStream(out, writeSixDigitImageData(out, world));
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

// The base64 text of the n bytes at p into t, the last group padded; returns
// the characters put.
std::size_t putBase64(const unsigned char* p, std::uint64_t n, char* t) {
    char* const start = t;
    for (; n >= 3; n -= 3, p += 3, t += 4) {
        const unsigned hi = (unsigned(p[0]) << 4) | (p[1] >> 4);
        const unsigned lo = ((unsigned(p[1]) & 15) << 8) | p[2];
        std::memcpy(t, &pairs[2 * hi], 2);
        std::memcpy(t + 2, &pairs[2 * lo], 2);
    }
    if (n > 0) {
        const unsigned b1 = n > 1 ? p[1] : 0;
        const unsigned hi = (unsigned(p[0]) << 4) | (b1 >> 4);
        const unsigned lo = (b1 & 15) << 8;
        std::memcpy(t, &pairs[2 * hi], 2);
        t[2] = n > 1 ? pairs[2 * lo] : '=';
        t[3] = '=';
        t += 4;
    }
    return static_cast<std::size_t>(t - start);
}

void writeBase64Chunks(std::ostream& out, const ArrayRef& a, unsigned threads) {
    const std::uint64_t count = bytesOf(a);
    constexpr std::uint64_t head = sizeof count;
    const std::uint64_t total = head + count;
    const std::uint64_t chunks = (total + base64ChunkBytes - 1) / base64ChunkBytes;
    AlignedWriter to(out);
    runOrderedChunks(
        chunks, chunks < threads ? static_cast<unsigned>(chunks) : threads,
        [&](unsigned, std::uint64_t chunk, std::vector<char>& text) {
            const std::uint64_t first = chunk * base64ChunkBytes;
            const std::uint64_t n = total - first < base64ChunkBytes ? total - first : base64ChunkBytes;
            text.resize(static_cast<std::size_t>((n + 2) / 3 * 4));
            if (first > 0 && !a.separate) {
                putBase64(a.bytes + (first - head), n, text.data());
                return;
            }
            // The first chunk begins with the byte count; an array of
            // separate components is gathered first.
            std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
            if (first > 0) {
                gatherBytes(a, first - head, bytes.size(), bytes.data());
            } else {
                std::memcpy(bytes.data(), &count, head);
                if (n > head)
                    gatherBytes(a, 0, static_cast<std::size_t>(n - head), bytes.data() + head);
            }
            putBase64(bytes.data(), n, text.data());
        },
        [&](std::uint64_t, const std::vector<char>& text) { return writeChunk(to, text); });
    to.finish();
}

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
