/*
 * Checks a layout and its options, then hands it to the encoder of the chosen encoding, turning
 * refusals, exhausted memory and stream failures into error codes. A separate function gives a
 * lower bound of the output's size from the array sizes alone, without encoding anything.
 */
#include "format/layout_writer.h"

#include <new>

#include "format/ascii_encoding.h"
#include "format/base64_encoding.h"
#include "format/check_layout.h"
#include "format/raw_encoding.h"
#include "format/zlib_encoding.h"

namespace domain::detail {

std::error_code writeLayout(std::ostream& out, const ImageLayout& layout, Encoding encoding,
                            std::size_t blockBytes, unsigned threads, int level,
                            const PieceCheck* check) {
    if (const std::error_code refused = checkLayout(layout, encoding)) return refused;
    if (const std::error_code refused = checkCompressionLevel(level)) return refused;
    // The block size matters only to the compressed encodings, so 0 passes for the others.
    if ((compressed(encoding) && blockBytes == 0) || (check && encoding != Encoding::raw))
        return std::make_error_code(std::errc::invalid_argument);
    if (!out) return std::make_error_code(std::errc::io_error);
    try {
        switch (encoding) {
        case Encoding::ascii: writeAscii(out, layout, threads); break;
        case Encoding::base64: writeBase64(out, layout, threads); break;
        case Encoding::raw:
            if (!writeRaw(out, layout, check)) return std::make_error_code(std::errc::invalid_argument);
            break;
        // One writer serves all three; the Compression argument tells it which to use.
        case Encoding::zlib:
        case Encoding::lz4:
        case Encoding::lzma:
            if (const std::error_code e =
                    writeZlib(out, layout, blockBytes, threads, Compression{encoding, level}))
                return e;
            break;
        }
    } catch (const std::bad_alloc&) {
        // Memory can run out midway, so the stream may already hold part of the file.
        return std::make_error_code(std::errc::not_enough_memory);
    }
    // Catches a write that failed inside an encoder without an error of its own.
    return out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

std::uint64_t leastBytesOf(const ImageLayout& layout, Encoding encoding) {
    if (encoding != Encoding::raw && encoding != Encoding::base64) return 0;
    // A checked layout's arrays lie in memory: their sums fit.
    std::uint64_t n = 0;
    for (const ArrayList& list : inFileOrder(layout)) {
        for (const ArrayRef& a : list) {
            const std::uint64_t counted = sizeof(std::uint64_t) + bytesOf(a);
            // Base64 makes 4 characters of every 3 bytes begun, count and values together: one
            // double is 8 + 8 = 16 bytes, (16 + 2) / 3 = 6 groups, 24 characters.
            n += encoding == Encoding::raw ? counted : (counted + 2) / 3 * 4;
        }
    }
    return n;
}

}  // namespace domain::detail
