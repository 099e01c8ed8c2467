/*
 * Cuts incoming bytes at block boundaries; a tail still held at the end reaches the stream only
 * through finish(), as destruction writes nothing.
 */
#include "format/aligned_writer.h"

namespace domain::detail {

AlignedWriter::AlignedWriter(std::ostream& out) : out(out) {
    const std::ostream::pos_type at = out.tellp();
    position = at == std::ostream::pos_type(-1) ? 0 : static_cast<std::uint64_t>(std::streamoff(at));
}

void AlignedWriter::put(const unsigned char* p, std::uint64_t n) {
    while (n > 0 && out) {
        const std::uint64_t rest = room();
        const std::uint64_t now = n < rest ? n : rest;
        const char* const bytes = reinterpret_cast<const char*>(p);
        // From position 262100 with nothing held, 100 bytes split into 44 written straight from p
        // and 56 held.
        if (held.empty() && now == rest) {
            out.write(bytes, static_cast<std::streamsize>(now));
        } else {
            // As chars, so that the copy is one block's move.
            held.insert(held.end(), bytes, bytes + now);
            if (now == rest) writeHeld();
        }
        // Counts held bytes too, so room() is what the held block still lacks.
        position += now;
        p += now;
        n -= now;
    }
}

void AlignedWriter::writeHeld() {
    if (!held.empty() && out) out.write(held.data(), static_cast<std::streamsize>(held.size()));
    held.clear();
}

bool writeChunk(AlignedWriter& out, const std::vector<char>& bytes) {
    out.put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // True can still leave the chunk's tail in held, unwritten.
    return out.good();
}

}  // namespace domain::detail
