#ifndef DOMAIN_BASE64_ENCODING_H
#define DOMAIN_BASE64_ENCODING_H

// The base64 encoding: each array's byte count and bytes as base64 text
// inside its DataArray; not installed.

#include <ostream>

#include "format/layout.h"

namespace domain::detail {

// Writes the layout's file in base64; with more than one thread each array's
// text is made in chunks on them, written in file order.
void writeBase64(std::ostream& out, const ImageLayout& l, unsigned threads);

}  // namespace domain::detail

#endif
