#ifndef DOMAIN_ALIGNED_WRITER_H
#define DOMAIN_ALIGNED_WRITER_H

// Bytes handed to a stream in blocks that end on the stream's block
// boundaries; not installed.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace domain::detail {

// The most bytes that a writer hands its stream in one call, whatever an
// array's size: a file stream passes a large call on to the system whole,
// and a write of hundreds of MiB at once costs the kernel far more per byte
// (and varies far more) than the same bytes in blocks of this size.
constexpr std::size_t writeBlockBytes = std::size_t(1) << 18;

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
    explicit AlignedWriter(std::ostream& out);
    AlignedWriter(const AlignedWriter&) = delete;
    AlignedWriter& operator=(const AlignedWriter&) = delete;

    void put(const unsigned char* p, std::uint64_t n);
    void putCount(std::uint64_t n) { put(reinterpret_cast<const unsigned char*>(&n), sizeof n); }

    bool good() const { return static_cast<bool>(out); }

    // Bytes from the stream's position to its next multiple of writeBlockBytes.
    std::uint64_t room() const { return writeBlockBytes - position % writeBlockBytes; }

    // Writes what is held; returns whether the stream still holds.
    bool finish() {
        writeHeld();
        return static_cast<bool>(out);
    }

private:
    void writeHeld();

    std::ostream& out;
    std::uint64_t position = 0; // the stream's position after the bytes given so far
    std::vector<char> held;
};

// Writes a chunk's output to out; returns whether out still holds.
bool writeChunk(AlignedWriter& out, const std::vector<char>& bytes);

}  // namespace domain::detail

#endif
