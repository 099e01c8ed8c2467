#include "format/base64_encoding.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "format/aligned_writer.h"
#include "format/base64.h"
#include "format/layout_text.h"
#include "text/ordered_chunks.h"
#include "text/text_block.h"

namespace domain::detail {

namespace {

// Bytes of a base64 array's stream (its count, then its bytes) encoded as
// one chunk on a worker thread, a multiple of 3 so that a chunk's text ends
// where the next one's begins.
constexpr std::uint64_t base64ChunkBytes = 3 * (std::uint64_t(1) << 16);

// The base64 text of a's byte count and bytes, made in chunks on `threads`
// threads and written to out in order.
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
            if (first > 0 && contiguous(a)) {
                putBase64(a.bytes + (first - head), n, text.data());
                return;
            }
            // The first chunk begins with the byte count; an array that
            // does not lie packed is gathered first.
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
    putTail(b, l);
    b.put("</VTKFile>\n");
    b.flush();
}

}  // namespace domain::detail
