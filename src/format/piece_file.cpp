#include "format/piece_file.h"

#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>

#include "format/check_layout.h"
#include "format/layout_text.h"
#include "format/layout_writer.h"
#include "format/zlib_blocks.h"
#include "text/ordered_chunks.h"
#include "text/text_block.h"

#ifndef DOMAIN_HAVE_LIBDEFLATE
#define DOMAIN_HAVE_LIBDEFLATE 0
#endif

namespace domain::detail {

namespace {

// A stream buffer that appends what is written to a string, so that text
// made for a part is held once.
class StringBuffer final : public std::streambuf {
public:
    explicit StringBuffer(std::string& to) : text(to) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        text.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::string& text;
};

// A stream buffer that appends what is written to a list of strings of at
// most chunkBytes each, so that text of any length is held once, never
// copied to grow.
class ChunkBuffer final : public std::streambuf {
public:
    static constexpr std::size_t chunkBytes = std::size_t(1) << 22;

    explicit ChunkBuffer(std::vector<std::string>& to) : chunks(to) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            if (chunks.empty() || chunks.back().size() == chunkBytes) {
                chunks.emplace_back();
                chunks.back().reserve(chunkBytes);
            }
            std::string& last = chunks.back();
            const std::size_t now = std::min(left, chunkBytes - last.size());
            last.append(s, now);
            s += now;
            left -= now;
        }
        return n;
    }

private:
    std::vector<std::string>& chunks;
};

// Keeps of the serial writer's file of one piece, in chunks, only its
// <Piece> element: what stands before its start tag (in the first chunk,
// as no name is there) and the file's end after it are dropped.
void keepPiece(std::vector<std::string>& chunks, std::string_view end) {
    const std::size_t begin = chunks.empty() ? std::string::npos : chunks[0].find("<Piece ");
    std::size_t cut = end.size();
    // The end may lie across the last chunks.
    while (!chunks.empty() && cut > 0) {
        std::string& last = chunks.back();
        const std::size_t n = std::min(cut, last.size());
        last.erase(last.size() - n);
        cut -= n;
        if (last.empty()) chunks.pop_back();
    }
    if (begin == std::string::npos || chunks.empty()) {
        chunks.clear();
        return;
    }
    chunks[0].erase(0, begin);
}

// Keeps of `text` only what lies from the first `from` to the end of the
// first `to` after it; empty where there is none.
void keepElement(std::string& text, std::string_view from, std::string_view to) {
    const std::size_t begin = text.find(from);
    const std::size_t end = begin == std::string::npos ? begin : text.find(to, begin);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        text.clear();
        return;
    }
    text.erase(end + to.size());
    text.erase(0, begin);
}

// The layout's arrays of the part in file order: the field data, or the
// point and cell data and the grid's geometry and topology.
std::vector<const ArrayRef*> partArrays(const ImageLayout& l, bool field) {
    std::vector<const ArrayRef*> arrays;
    if (field) {
        for (const ArrayRef& a : l.field) arrays.push_back(&a);
    } else {
        for (const ArrayList& list : {l.point, l.cell, l.geometry, l.topology})
            for (const ArrayRef& a : list) arrays.push_back(&a);
    }
    return arrays;
}

// The data set's end tag of the kind.
std::string dataSetEnd(GridKind kind) {
    return std::string("</") + skeletonOf(kind).element + ">\n";
}

#if DOMAIN_HAVE_COMPRESSOR
// Each array's block header and blocks, compressed as writeZlib compresses
// them (its blocks on `threads` threads where there are chunks for them).
std::error_code compressPart(const std::vector<const ArrayRef*>& arrays, unsigned threads,
                             Compression how, PiecePart& part) {
    BlockCompressor one(zlibBlockBytes, how);
    if (!one.ready()) return std::make_error_code(std::errc::not_enough_memory);
    std::vector<std::unique_ptr<BlockCompressor>> pool;
    for (const ArrayRef* a : arrays) {
        BlockHeader h(bytesOf(*a), zlibBlockBytes);
        if (!h.ready()) return std::make_error_code(std::errc::not_enough_memory);
        const std::uint64_t chunks = (h.blocks + zlibChunkBlocks - 1) / zlibChunkBlocks;
        const unsigned workers = chunks < threads ? static_cast<unsigned>(chunks) : threads;
        while (workers > 1 && pool.size() < workers) {
            pool.push_back(std::make_unique<BlockCompressor>(zlibBlockBytes, how));
            if (!pool.back()->ready()) return std::make_error_code(std::errc::not_enough_memory);
        }
        std::string bytes(static_cast<std::size_t>(h.bytes()), '\0');
        StringBuffer buffer(bytes);
        std::ostream out(&buffer);
        const bool made = workers > 1 ? compressArrayChunks(pool, *a, zlibBlockBytes, h, &out, false)
                                      : compressArray(one, *a, zlibBlockBytes, h, &out, false);
        if (!made || !out) return std::make_error_code(std::errc::not_enough_memory);
        std::memcpy(&bytes[0], h.words.get(), static_cast<std::size_t>(h.bytes()));
        part.arrayBytes.push_back(bytes.size());
        part.compressed.push_back(std::move(bytes));
    }
    return {};
}
#else
std::error_code compressPart(const std::vector<const ArrayRef*>&, unsigned, Compression,
                             PiecePart&) {
    return std::make_error_code(std::errc::not_supported);
}
#endif

}  // namespace

std::uint64_t PiecePart::bytes() const {
    std::uint64_t n = text.size();
    for (const std::string& chunk : pieceText) n += chunk.size();
    for (const std::uint64_t b : arrayBytes) n += b;
    return n;
}

bool appendedEncoding(Encoding encoding) {
    return encoding == Encoding::raw || compressed(encoding);
}

std::error_code makePiecePart(const ImageLayout& layout, bool field, Encoding encoding,
                              int threadCount, PiecePart& part, int level) {
    part = PiecePart();
    if (const std::error_code e = checkThreads(threadCount)) return e;
    const unsigned threads = threadsFor(threadCount);
    ImageLayout own = layout;
    if (field) {
        // The field data alone, whatever the kind: an image of one node
        // holds it as every kind's file does.
        own = ImageLayout{ImageGrid{Vec3i(1, 1, 1), Vec3d(0, 0, 0), Vec3d(1, 1, 1)}, {}, {},
                          layout.field};
    } else {
        own.field = {};
    }
    if (const std::error_code e = checkLayout(own, encoding)) return e;
    try {
        const std::vector<const ArrayRef*> arrays = partArrays(own, field);
        if (encoding == Encoding::raw) {
            for (const ArrayRef* a : arrays) part.arrayBytes.push_back(sizeof(std::uint64_t) + bytesOf(*a));
            return {};
        }
        if (compressed(encoding))
            return compressPart(arrays, threads, Compression{encoding, level}, part);
        if (field && arrays.empty()) return {};
        // The serial writer's file of the part alone, cut to its element:
        // nothing before it holds a name, and names hold no '<'.
        if (field) {
            StringBuffer buffer(part.text);
            std::ostream out(&buffer);
            if (const std::error_code e = writeLayout(out, own, encoding, zlibBlockBytes, threads))
                return e;
            keepElement(part.text, "<FieldData>\n", "</FieldData>\n");
            return {};
        }
        ChunkBuffer buffer(part.pieceText);
        std::ostream out(&buffer);
        if (const std::error_code e = writeLayout(out, own, encoding, zlibBlockBytes, threads))
            return e;
        keepPiece(part.pieceText, piecesTail(encoding, own.kind));
        return {};
    } catch (const std::bad_alloc&) {
        part = PiecePart();
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

void putPart(const PiecePart& part, const ImageLayout& layout, bool field, Encoding encoding,
             ByteSink& to) {
    to.put(reinterpret_cast<const unsigned char*>(part.text.data()), part.text.size());
    for (const std::string& chunk : part.pieceText)
        to.put(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    if (compressed(encoding)) {
        for (const std::string& s : part.compressed)
            to.put(reinterpret_cast<const unsigned char*>(s.data()), s.size());
        return;
    }
    if (encoding != Encoding::raw) return;
    for (const ArrayRef* a : partArrays(layout, field)) {
        const std::uint64_t count = bytesOf(*a);
        to.put(reinterpret_cast<const unsigned char*>(&count), sizeof count);
        forEachPiece(*a, [&](const unsigned char* p, std::uint64_t n) { to.put(p, n); });
    }
}

std::string piecesHead(const ImageLayout& whole, Encoding encoding, const std::uint64_t* fieldBytes,
                       const std::vector<DeclaredPiece>& pieces) {
    std::string text;
    StringBuffer buffer(text);
    std::ostream out(&buffer);
    TextBlock b(out);
    if (!appendedEncoding(encoding)) {
        ImageLayout frame = whole;
        frame.field = {};
        putDataSetStart(b, frame, nullptr, [](const ArrayRef&, Centring) {});
        b.flush();
        return text;
    }
    std::uint64_t offset = 0;
    const std::uint64_t* sizes = fieldBytes;
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "appended");
        b.put(" offset=\"");
        b.putInteger(static_cast<std::int64_t>(offset));
        b.put("\"/>\n");
        offset += *sizes++;
    };
    putDataSetStart(b, whole, compressorName(encoding), put);
    for (const DeclaredPiece& p : pieces) {
        if (p.layout)
            putPieceStart(b, *p.layout);
        else
            putPieceStart(b, p.offset, p.counts);
        sizes = p.arrayBytes;
        putSections(b, p.layout ? *p.layout : whole, put);
        b.put(pieceEnd);
    }
    b.put(dataSetEnd(whole.kind));
    b.put(appendedStart);
    b.flush();
    return text;
}

std::string_view piecesTail(Encoding encoding, GridKind kind) {
    static const std::string inlineEnds[] = {
        dataSetEnd(GridKind::image) + "</VTKFile>\n",
        dataSetEnd(GridKind::rectilinear) + "</VTKFile>\n",
        dataSetEnd(GridKind::structured) + "</VTKFile>\n",
        dataSetEnd(GridKind::unstructured) + "</VTKFile>\n",
        dataSetEnd(GridKind::polyVertices) + "</VTKFile>\n"};
    if (appendedEncoding(encoding)) return appendedEnd;
    return inlineEnds[static_cast<int>(kind)];
}

}  // namespace domain::detail
