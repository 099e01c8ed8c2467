#include "format/zlib_encoding.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "format/layout_text.h"
#include "format/zlib_blocks.h"
#include "text/text_block.h"

namespace domain::detail {

#if DOMAIN_HAVE_COMPRESSOR
std::error_code writeZlib(std::ostream& out, const ImageLayout& l, std::size_t blockBytes,
                          unsigned threads, Compression how) {
    BlockCompressor c(blockBytes, how);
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
            p = std::make_unique<BlockCompressor>(blockBytes, how);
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
    putHead(b, l, compressorName(how.encoding), put);
    putSections(b, l, put);
    if (failed) {
        b.flush();
        out.setstate(std::ios::badbit);
        return std::make_error_code(std::errc::not_enough_memory);
    }
    putTail(b, l);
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
#else
std::error_code writeZlib(std::ostream&, const ImageLayout&, std::size_t, unsigned, Compression) {
    return std::make_error_code(std::errc::not_supported);
}
#endif

}  // namespace domain::detail
