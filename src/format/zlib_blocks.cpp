#include "format/zlib_blocks.h"

#include <domain/encoding.h>

#include <cstring>
#include <new>

#include "format/aligned_writer.h"
#include "text/ordered_chunks.h"

#ifndef DOMAIN_HAVE_LIBDEFLATE
#define DOMAIN_HAVE_LIBDEFLATE 0
#endif
#ifndef DOMAIN_HAVE_LZ4
#define DOMAIN_HAVE_LZ4 0
#endif
#ifndef DOMAIN_HAVE_LZMA
#define DOMAIN_HAVE_LZMA 0
#endif
#if DOMAIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if DOMAIN_HAVE_LZ4
#include <lz4.h>
#endif
#if DOMAIN_HAVE_LZMA
#include <lzma.h>
#endif

namespace domain {

bool zlibAvailable() { return DOMAIN_HAVE_LIBDEFLATE != 0; }
bool lz4Available() { return DOMAIN_HAVE_LZ4 != 0; }
bool lzmaAvailable() { return DOMAIN_HAVE_LZMA != 0; }

namespace detail {

const char* compressorName(Encoding e) {
    switch (e) {
    case Encoding::zlib: return "vtkZLibDataCompressor";
    case Encoding::lz4: return "vtkLZ4DataCompressor";
    case Encoding::lzma: return "vtkLZMADataCompressor";
    default: return nullptr;
    }
}

bool compressorBuilt(Encoding e) {
    switch (e) {
    case Encoding::zlib: return zlibAvailable();
    case Encoding::lz4: return lz4Available();
    case Encoding::lzma: return lzmaAvailable();
    default: return true;
    }
}

}  // namespace detail

#if DOMAIN_HAVE_COMPRESSOR
namespace detail {

namespace {

// Each encoding's level where the caller leaves it at 0: libdeflate's 6 for
// zlib, whose files are as they have always been, and VTK's own 5 for the
// others.
int levelOf(const Compression& how) {
    if (how.level != 0) return how.level;
    return how.encoding == Encoding::zlib ? 6 : 5;
}

}  // namespace

void writeBytes(std::ostream& out, const unsigned char* p, std::uint64_t n) {
    while (n > 0 && out) {
        const std::uint64_t now = n < writeBlockBytes ? n : writeBlockBytes;
        out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(now));
        p += now;
        n -= now;
    }
}

BlockCompressor::BlockCompressor(std::size_t blockBytes, Compression how)
    : blockRoom(blockBytes), encoding(how.encoding), level(levelOf(how)) {
    switch (encoding) {
    case Encoding::zlib:
#if DOMAIN_HAVE_LIBDEFLATE
        deflater = libdeflate_alloc_compressor(level);
        if (deflater) room = libdeflate_zlib_compress_bound(deflater, blockBytes);
#endif
        break;
    case Encoding::lz4:
#if DOMAIN_HAVE_LZ4
        if (blockBytes <= LZ4_MAX_INPUT_SIZE) {
            lz4State.reset(new (std::nothrow) unsigned char[std::size_t(LZ4_sizeofState())]);
            if (lz4State) room = std::size_t(LZ4_compressBound(int(blockBytes)));
        }
#endif
        break;
    case Encoding::lzma:
#if DOMAIN_HAVE_LZMA
        room = lzma_stream_buffer_bound(blockBytes);
#endif
        break;
    default: break;
    }
    if (room > 0) buffer.reset(new (std::nothrow) unsigned char[room]);
}

BlockCompressor::~BlockCompressor() {
#if DOMAIN_HAVE_LIBDEFLATE
    if (deflater) libdeflate_free_compressor(deflater);
#endif
}

std::size_t BlockCompressor::compressBlock(const unsigned char* p, std::size_t n) {
    switch (encoding) {
#if DOMAIN_HAVE_LIBDEFLATE
    case Encoding::zlib: return libdeflate_zlib_compress(deflater, p, n, buffer.get(), room);
#endif
#if DOMAIN_HAVE_LZ4
    case Encoding::lz4: {
        // VTK's levels as LZ4's acceleration: level 9 is LZ4's default, 1
        // the fastest.
        const int size = LZ4_compress_fast_extState(
            lz4State.get(), reinterpret_cast<const char*>(p), reinterpret_cast<char*>(buffer.get()),
            int(n), int(room), 10 - level);
        return size > 0 ? std::size_t(size) : 0;
    }
#endif
#if DOMAIN_HAVE_LZMA
    case Encoding::lzma: {
        // An .xz stream with a CRC32 check, as VTK writes it, its dictionary
        // no larger than a block (at least liblzma's smallest): the encoder
        // made for each block, and the reader's for each block, then hold a
        // block's memory rather than the preset's megabytes, for the same
        // compressed bytes.
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, std::uint32_t(level))) return 0;
        const std::size_t dictionary = blockRoom < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : blockRoom;
        if (dictionary < options.dict_size) options.dict_size = std::uint32_t(dictionary);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        std::size_t size = 0;
        if (lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC32, nullptr, p, n, buffer.get(), &size,
                                      room) != LZMA_OK)
            return 0;
        return size;
    }
#endif
    default: return 0;
    }
}

std::size_t BlockCompressor::compress(const ArrayRef& a, std::uint64_t from, std::size_t n) {
    const unsigned char* p = a.bytes ? a.bytes + from : nullptr;
    if (!contiguous(a)) {
        if (!gathered[turn]) gathered[turn].reset(new (std::nothrow) unsigned char[blockRoom]);
        if (!gathered[turn] || n > blockRoom) return 0;
        p = bytesAt(a, from, n, gathered[turn].get());
        turn ^= 1;
    }
    if (last == nullptr || n != lastBytes || std::memcmp(p, last, n) != 0)
        lastSize = compressBlock(p, n);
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
        const std::size_t n = left < blockBytes ? static_cast<std::size_t>(left) : blockBytes;
        const std::size_t size = c.compress(a, start, n);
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

}  // namespace detail
#endif

}  // namespace domain
