/*
 * Cuts the bytes given to put where the stream's position reaches a multiple of writeBlockBytes,
 * and holds a shorter piece until later bytes or writeHeld send it.
 */
#include "format/aligned_writer.h"

namespace domain::detail {

AlignedWriter::AlignedWriter(std::ostream& out) : out(out) {
    const std::ostream::pos_type at = out.tellp();
    position = at == std::ostream::pos_type(-1) ? 0 : static_cast<std::uint64_t>(std::streamoff(at));
}

void AlignedWriter::put(const unsigned char* p, std::uint64_t n) {
    while (n > 0 && out) {
        // From 1 to a full block, never 0: at position 262154, 10 past a boundary, it is 262134.
        const std::uint64_t room = writeBlockBytes - position % writeBlockBytes;
        const std::uint64_t now = n < room ? n : room;
        // Bytes already held must go out first, so a piece skips the copy only when none are.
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

void AlignedWriter::writeHeld() {
    if (!held.empty() && out) out.write(held.data(), static_cast<std::streamsize>(held.size()));
    held.clear();
}

bool writeChunk(AlignedWriter& out, const std::vector<char>& bytes) {
    out.put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out.good();
}

}  // namespace domain::detail
