#ifndef DOMAIN_ZLIB_ENCODING_H
#define DOMAIN_ZLIB_ENCODING_H

// The compressed encodings (zlib, lz4, lzma): each array in compressed
// blocks, after its block header, in the appended data; not installed.

#include <cstddef>
#include <ostream>
#include <system_error>

#include "format/layout.h"
#include "format/zlib_blocks.h"

namespace domain::detail {

// Where the stream keeps its position, each array's header and the offsets
// are written back once its blocks are out, so that only one compressed block
// is held; elsewhere (a pipe, or /dev/null, whose position stays 0) every
// array is compressed twice, once for its sizes and once to write it.
// Blocks of blockBytes uncompressed bytes, compressed as `how` says; with
// more than one thread they are compressed on them, written in file order.
// Refused with not_supported where the library is built without any
// compressor, and with not_enough_memory where without this one (checkLayout
// refuses it first).
std::error_code writeZlib(std::ostream& out, const ImageLayout& l, std::size_t blockBytes,
                          unsigned threads, Compression how = {});

}  // namespace domain::detail

#endif
