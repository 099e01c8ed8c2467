#ifndef DOMAIN_ENCODING_TYPE_H
#define DOMAIN_ENCODING_TYPE_H

#include <domain/export.h>

namespace domain {

// How the data arrays of a file are written: ascii, text (6 significant
// digits in the World's six-digit file, exact in the general writer of
// <domain/image_data.h>); base64, inline binary that stays well-formed XML;
// raw, appended binary bytes, the fastest to write and to read but not XML;
// zlib, appended binary compressed in blocks, the smallest.
enum class Encoding { ascii, base64, raw, zlib };

// Whether this build can write the zlib encoding.
DOMAIN_API bool zlibAvailable();

}  // namespace domain

#endif
