#ifndef DOMAIN_CHUNK_TEXT_H
#define DOMAIN_CHUNK_TEXT_H

// Text made in chunks on worker threads and written to a stream in order;
// not installed.

#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <vector>

#include "format/aligned_writer.h"
#include "text/ordered_chunks.h"
#include "text/text_block.h"

namespace domain::detail {

// Values of an ascii array formatted as one chunk on a worker thread: at
// most 32 characters each, so that a chunk's text stays near half a MiB.
constexpr std::uint64_t asciiChunkValues = std::uint64_t(1) << 14;

// A stream buffer that appends what it is given to the vector it points to
// now, and drops it while it points to none.
class AppendBuf : public std::streambuf {
public:
    std::vector<char>* to = nullptr;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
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

}  // namespace domain::detail

#endif
