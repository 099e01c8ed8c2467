#ifndef DOMAIN_ENCODING_DETAIL_H
#define DOMAIN_ENCODING_DETAIL_H

// The image-data writer's parts that its tests reach and the program's
// ascii writer shares; not installed.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <system_error>

#include <domain/encoding.h>
#include "text/text_block.h"
#include <domain/world.h>

namespace domain::detail {

// The uncompressed bytes of one zlib block, as VTK's own writer has them:
// small enough that a reader can decompress a block at a time, large
// enough that each block compresses well.
constexpr std::size_t zlibBlockBytes = 32768;

// The most bytes that a writer hands its stream in one call, whatever an
// array's size: a file stream passes a large call on to the system whole,
// and a write of hundreds of MiB at once costs the kernel far more per byte
// (and varies far more) than the same bytes in blocks of this size.
constexpr std::size_t writeBlockBytes = std::size_t(1) << 18;

// The shortest text that reads back as the same three doubles, separated
// by single spaces: the exact origin and spacing.
void putExact(TextBlock& b, const Vec3d& v);

// The ascii file, the program's layout, into b: six significant digits, no
// piece element.
void writeAsciiImage(TextBlock& b, const World& world, const Placement& where);

// The World's file in the given encoding, placed as `where` says: six
// significant digits for ascii (writeSixDigitImageData), the exact arrays
// for the binary ones (what writeImageData writes for imageDataOf(world)),
// with zlib blocks of blockBytes uncompressed bytes (at least 1; 0 is
// refused with std::errc::invalid_argument, nothing written) and on
// `threads` threads (0: one per hardware thread): the ascii and base64
// arrays formatted in chunks on them and the zlib blocks compressed on them,
// written in file order, so that the bytes are the same whatever the count.
// One thread starts none. Returns what writeImageData returns.
std::error_code writeWorldImage(std::ostream& out, const World& world, Encoding encoding,
                                const Placement& where, std::size_t blockBytes, int threads = 1);

// Base64 text of the bytes it is given, written to a stream in pieces as it
// is made; finish() pads and writes the rest, as the end does unless an
// exception thrown since the writer was made is on its way (an exception of
// the stream's there is left in its state, badbit, as a destructor must not
// throw). It owns its text buffer, allocated when it is made.
class Base64Writer {
public:
    explicit Base64Writer(std::ostream& out);
    ~Base64Writer();

    Base64Writer(const Base64Writer&) = delete;
    Base64Writer& operator=(const Base64Writer&) = delete;

    void put(const unsigned char* p, std::uint64_t n);
    void finish();

private:
    void flush();

    std::ostream& out;
    const std::unique_ptr<char[]> text;
    std::size_t used = 0;
    unsigned char carry[3] = {0, 0, 0};
    int carried = 0;
    // The exceptions on their way when the writer was made.
    const int exceptionsWhenMade = std::uncaught_exceptions();
};

}  // namespace domain::detail

#endif
