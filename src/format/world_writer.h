#ifndef DOMAIN_WORLD_WRITER_H
#define DOMAIN_WORLD_WRITER_H

// The program's World written as image data, the six-digit ascii file and
// the four encodings' files, with the choices its tests and the program
// reach; not installed.

#include <cstddef>
#include <ostream>

#include <domain/encoding.h>
#include <domain/world.h>

#include "format/zlib_blocks.h"
#include "text/text_block.h"

namespace domain::detail {

// The ascii file, the program's layout, into b: six significant digits, no
// piece element.
void writeAsciiImage(TextBlock& b, const World& world, const Placement& where);

// writeImageData with zlib blocks of blockBytes uncompressed bytes (at least
// 1; 0 sets failbit and writes nothing).
void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where, std::size_t blockBytes);

// The same on `threads` threads (0: one per hardware thread): the ascii and
// base64 arrays formatted in chunks on them and the zlib blocks compressed on
// them, written in file order, so that the bytes are the same whatever the
// count. With one thread it is the writer above, no thread started.
void writeImageData(std::ostream& out, const World& world, Encoding encoding,
                    const Placement& where, std::size_t blockBytes, int threads);

}  // namespace domain::detail

#endif
