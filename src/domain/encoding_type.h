#ifndef DOMAIN_ENCODING_TYPE_H
#define DOMAIN_ENCODING_TYPE_H

#include <domain/export.h>

namespace domain {

// How the data arrays of a file are written: ascii, text (6 significant
// digits in the World's six-digit file, exact in the general writer of
// <domain/image_data.h>); base64, inline binary that stays well-formed XML;
// raw, appended binary bytes, the fastest to write and to read but not XML;
// zlib, appended binary compressed in blocks, the smallest of the three
// VTK's readers have long taken; lz4, compressed in the same blocks several
// times faster and less tightly; lzma, the smallest files, the slowest to
// write. The compressed ones are there where the library is built with
// their compressor (zlibAvailable and the like).
enum class Encoding { ascii, base64, raw, zlib, lz4, lzma };

// Whether this build can write the zlib encoding.
DOMAIN_API bool zlibAvailable();
// Whether this build can write the lz4 encoding (built with liblz4).
DOMAIN_API bool lz4Available();
// Whether this build can write the lzma encoding (built with liblzma).
DOMAIN_API bool lzmaAvailable();

}  // namespace domain

#endif
