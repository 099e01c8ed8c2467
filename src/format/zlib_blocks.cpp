/*
 * Compresses an array as a row of separate zlib blocks with libdeflate and records each compressed
 * size in the array's BlockHeader. compressArray does this on the calling thread,
 * compressArrayChunks on a pool of compressors, one for each worker. With a null stream a pass
 * only finds the sizes; with `check` it requires the sizes already in the header to come out
 * again. A build without libdeflate keeps just zlibAvailable.
 */
#include "format/zlib_blocks.h"

#include <domain/encoding.h>

#include <cstring>
#include <new>

#include "format/aligned_writer.h"
#include "text/ordered_chunks.h"

#ifndef DOMAIN_HAVE_LIBDEFLATE
// The macro needs a value even when the build sets none, since zlibAvailable uses it in an
// expression.
#define DOMAIN_HAVE_LIBDEFLATE 0
#endif
#if DOMAIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace domain {

bool zlibAvailable() { return DOMAIN_HAVE_LIBDEFLATE != 0; }

#if DOMAIN_HAVE_LIBDEFLATE
namespace detail {

void writeBytes(std::ostream& out, const unsigned char* p, std::uint64_t n) {
    // A failed stream ends the loop without a result, so callers must look at the stream's state.
    while (n > 0 && out) {
        const std::uint64_t now = n < writeBlockBytes ? n : writeBlockBytes;
        out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(now));
        p += now;
        n -= now;
    }
}

// Each of the last two initialisers reads members set before it, so the class must declare
// compressor, room and buffer in that order. Failed allocations throw nothing and leave null
// pointers, which compress does not test.
BlockCompressor::BlockCompressor(std::size_t blockBytes)
    : blockRoom(blockBytes),
      compressor(libdeflate_alloc_compressor(6)),
      room(compressor ? libdeflate_zlib_compress_bound(compressor, blockBytes) : 0),
      buffer(compressor ? new (std::nothrow) unsigned char[room] : nullptr) {}

BlockCompressor::~BlockCompressor() {
    if (compressor) libdeflate_free_compressor(compressor);
}

std::size_t BlockCompressor::compress(const ArrayRef& a, std::uint64_t from, std::size_t n) {
    const unsigned char* p = a.bytes ? a.bytes + from : nullptr;
    if (!interleaved(a)) {
        if (!gathered[turn]) gathered[turn].reset(new (std::nothrow) unsigned char[blockRoom]);
        if (!gathered[turn] || n > blockRoom) return 0;
        p = bytesAt(a, from, n, gathered[turn].get());
        // The two buffers take turns, so the previous block's bytes are still there for the
        // comparison below. With one buffer, a block would be compared with itself and its
        // predecessor's size returned.
        turn ^= 1;
    }
    // A block equal to the previous one, as in a long run of zeros, reuses the compressed bytes
    // still in `buffer`. `last` may point into the array itself, so that memory must stay valid
    // and unchanged until the next call.
    if (last == nullptr || n != lastBytes || std::memcmp(p, last, n) != 0)
        lastSize = libdeflate_zlib_compress(compressor, p, n, buffer.get(), room);
    last = p;
    lastBytes = n;
    return lastSize;
}

bool compressArray(BlockCompressor& c, const ArrayRef& a, std::size_t blockBytes, BlockHeader& h,
                   std::ostream* out, bool check) {
    const std::uint64_t total = bytesOf(a);
    for (std::uint64_t i = 0; i < h.blocks; ++i) {
        const std::uint64_t start = i * blockBytes;
        const std::uint64_t left = total - start;
        // Only the last block may be short: 100 bytes in blocks of 32 start at 0, 32, 64 and 96,
        // and the last holds 4.
        const std::size_t n = left < blockBytes ? static_cast<std::size_t>(left) : blockBytes;
        const std::size_t size = c.compress(a, start, n);
        // Three words come before the sizes, so block i has word 3 + i. A wrong size stops the
        // pass before that block is written, though earlier ones are already out.
        if (size == 0 || (check && h.words[3 + i] != size)) return false;
        h.words[3 + i] = size;
        if (out) writeBytes(*out, c.data(), size);
    }
    return true;
}

bool compressArrayChunks(std::vector<std::unique_ptr<BlockCompressor>>& pool, const ArrayRef& a,
                         std::size_t blockBytes, BlockHeader& h, std::ostream* out, bool check) {
    const std::uint64_t total = bytesOf(a);
    // Each block's compressed size, set by the job that compresses it.
    std::vector<std::size_t> sizes(static_cast<std::size_t>(h.blocks));
    // Rounded up, so that a partial chunk counts: 10 blocks in chunks of 4 make 3 chunks, which
    // end at blocks 4, 8 and 10.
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
                // The block's size stays 0, which tells the ordered step below to stop.
                if (size == 0) return;
                const char* const data = reinterpret_cast<const char*>(c.data());
                // Copied out because the next compress call overwrites the compressor's buffer.
                if (out) bytes.insert(bytes.end(), data, data + size);
            }
        },
        [&](std::uint64_t chunk, const std::vector<char>& bytes) {
            for (std::uint64_t i = chunk * zlibChunkBlocks; i < lastOf(chunk); ++i) {
                const std::size_t size = sizes[static_cast<std::size_t>(i)];
                // All of a chunk's sizes are tested before any of its bytes are written.
                if (size == 0 || (check && h.words[3 + i] != size)) {
                    alike = false;
                    return false;
                }
                h.words[3 + i] = size;
            }
            // If writing stops the run, `alike` stays true: the result speaks for compression
            // alone, and the stream's state for the output.
            return to ? writeChunk(*to, bytes) : true;
        });
    if (to) to->finish();
    return alike;
}

}  // namespace detail
#endif

}  // namespace domain
