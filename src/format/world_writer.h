#ifndef DOMAIN_WORLD_WRITER_H
#define DOMAIN_WORLD_WRITER_H

// The program's World written as image data, the six-digit ascii file and
// the four encodings' files, with the choices its tests and the program
// reach; not installed.

#include <cstddef>
#include <ostream>
#include <system_error>

#include <domain/encoding.h>
#include <domain/world.h>

#include "format/zlib_blocks.h"
#include "text/text_block.h"

namespace domain::detail {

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
// One thread starts none; zlib, lz4 and lzma compress at `level` (see
// WriteOptions::compressionLevel). Returns what writeImageData returns.
std::error_code writeWorldImage(std::ostream& out, const World& world, Encoding encoding,
                                const Placement& where, std::size_t blockBytes, int threads = 1,
                                int level = 0);

}  // namespace domain::detail

#endif
