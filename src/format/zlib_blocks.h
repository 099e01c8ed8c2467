#ifndef DOMAIN_ZLIB_BLOCKS_H
#define DOMAIN_ZLIB_BLOCKS_H

// Arrays compressed in blocks, with the block header VTK's readers take:
// zlib, lz4 or lzma blocks; not installed. Each compressor is there where the
// library is built with its library (libdeflate, liblz4, liblzma).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include <domain/encoding.h>

#include "format/layout.h"

#if (defined(DOMAIN_HAVE_LIBDEFLATE) && DOMAIN_HAVE_LIBDEFLATE) || \
    (defined(DOMAIN_HAVE_LZ4) && DOMAIN_HAVE_LZ4) || (defined(DOMAIN_HAVE_LZMA) && DOMAIN_HAVE_LZMA)
#define DOMAIN_HAVE_COMPRESSOR 1
#else
#define DOMAIN_HAVE_COMPRESSOR 0
#endif

#if defined(DOMAIN_HAVE_LIBDEFLATE) && DOMAIN_HAVE_LIBDEFLATE
struct libdeflate_compressor;
#endif

namespace domain::detail {

// A compressed encoding (zlib, lz4, lzma) and its level: 1 the fastest to 9
// the smallest, as VTK's writers take it; 0 the encoding's default.
struct Compression {
    Encoding encoding = Encoding::zlib;
    int level = 0;
};

// Whether the encoding is one of the compressed ones.
constexpr bool compressed(Encoding e) {
    return e == Encoding::zlib || e == Encoding::lz4 || e == Encoding::lzma;
}

// The compressor attribute VTK's readers look for: vtkZLibDataCompressor,
// vtkLZ4DataCompressor or vtkLZMADataCompressor; null for an encoding that
// does not compress.
const char* compressorName(Encoding e);

// Whether this build has the encoding's compressor; true for the encodings
// that do not compress.
bool compressorBuilt(Encoding e);

// The uncompressed bytes of one zlib block, as VTK's own writer has them:
// small enough that a reader can decompress a block at a time, large
// enough that each block compresses well.
constexpr std::size_t zlibBlockBytes = 32768;

#if DOMAIN_HAVE_COMPRESSOR
// Compressed blocks compressed as one chunk on a worker thread.
constexpr std::uint64_t zlibChunkBlocks = 8;

// Bytes in pieces of at most writeBlockBytes.
void writeBytes(std::ostream& out, const unsigned char* p, std::uint64_t n);

// Compresses one block at a time into a buffer of its own, sized for the
// largest block; a block equal to the one before it is not compressed again
// (the zero fields are runs of such blocks). Owns the compressor and the
// buffer. Not ready for an encoding this build has no compressor for.
class BlockCompressor {
public:
    explicit BlockCompressor(std::size_t blockBytes, Compression how = {});
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    bool ready() const { return buffer != nullptr; }

    // The compressed size of the n bytes of a's values from byte `from` on,
    // which stand in data(); 0 if the compressor fails. An array of separate
    // components is gathered into one of two buffers in turn, so that the
    // block before stays to compare with.
    std::size_t compress(const ArrayRef& a, std::uint64_t from, std::size_t n);
    const unsigned char* data() const { return buffer.get(); }

private:
    // The compressed size of the n bytes at p in the buffer; 0 on failure.
    std::size_t compressBlock(const unsigned char* p, std::size_t n);

    const std::size_t blockRoom;
    const Encoding encoding;
    const int level;
#if defined(DOMAIN_HAVE_LIBDEFLATE) && DOMAIN_HAVE_LIBDEFLATE
    libdeflate_compressor* deflater = nullptr;
#endif
    // LZ4's state, reused from block to block.
    std::unique_ptr<unsigned char[]> lz4State;
    std::size_t room = 0;
    std::unique_ptr<unsigned char[]> buffer;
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
                   std::ostream* out, bool check);

// compressArray with the blocks compressed in chunks of zlibChunkBlocks on
// the pool's compressors, one per worker, and written in order.
bool compressArrayChunks(std::vector<std::unique_ptr<BlockCompressor>>& pool, const ArrayRef& a,
                         std::size_t blockBytes, BlockHeader& h, std::ostream* out, bool check);
#endif

}  // namespace domain::detail

#endif
