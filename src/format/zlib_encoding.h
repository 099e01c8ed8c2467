#ifndef DOMAIN_ZLIB_ENCODING_H
#define DOMAIN_ZLIB_ENCODING_H

// The zlib encoding: each array in compressed blocks, after its block
// header, in the appended data; not installed.

#include <cstddef>
#include <ostream>
#include <system_error>

#include "format/layout.h"

namespace domain::detail {

// Where the stream keeps its position, each array's header and the offsets
// are written back once its blocks are out, so that only one compressed block
// is held; elsewhere (a pipe, or /dev/null, whose position stays 0) every
// array is compressed twice, once for its sizes and once to write it.
// zlib blocks of blockBytes uncompressed bytes; with more than one thread
// they are compressed on them, written in file order. Refused with
// not_supported where the library is built without libdeflate.
std::error_code writeZlib(std::ostream& out, const ImageLayout& l, std::size_t blockBytes,
                          unsigned threads);

}  // namespace domain::detail

#endif
