#ifndef DOMAIN_LAYOUT_WRITER_H
#define DOMAIN_LAYOUT_WRITER_H

// The general writer: a layout in any of the six encodings, refused as a
// whole before anything is written where it cannot be; not installed.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <system_error>

#include <domain/encoding.h>

#include "format/layout.h"

namespace domain::detail {

// Writes the layout in the encoding, or refuses it as checkLayout does with
// nothing written: binary arrays bit for bit, ascii in the shortest exact
// text; zlib in blocks of blockBytes uncompressed bytes (0 is refused with
// invalid_argument). With more than one thread, ascii and base64 text is
// made in chunks on that many threads and zlib blocks are compressed on them,
// each chunk written in file order, so that the bytes do not depend on the
// count; the chunks made or held at once are at most two per thread (ascii
// 16 Ki values, base64 192 KiB of input, zlib 8 blocks). One thread starts
// none.
// zlib, lz4 and lzma compress at `level` (0 their default, 1 to 9; others
// refused as checkCompressionLevel does).
// With `check` (raw only; the others refuse it with invalid_argument), the
// values it covers are checked piece by piece as they are written, and a
// piece that fails fails the stream with invalid_argument, which the caller
// turns into the checks' own refusal.
struct PieceCheck;
std::error_code writeLayout(std::ostream& out, const ImageLayout& layout, Encoding encoding,
                            std::size_t blockBytes, unsigned threads, int level = 0,
                            const PieceCheck* check = nullptr);

// Bytes that writeLayout surely writes of the layout in the encoding: the
// arrays' own bytes (raw) or their text (base64), each with its byte count;
// 0 for the encodings whose length is known only once written.
std::uint64_t leastBytesOf(const ImageLayout& layout, Encoding encoding);

}  // namespace domain::detail

#endif
