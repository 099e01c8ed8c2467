#ifndef DOMAIN_RAW_ENCODING_H
#define DOMAIN_RAW_ENCODING_H

// The raw encoding: each array's byte count and bytes, bit for bit, in the
// appended data after the head; not installed.

#include <ostream>

#include <domain/export.h>

#include "format/layout.h"
#include "text/text_block.h"

namespace domain::detail {

struct PieceCheck;

// Writes the layout's file raw. With `check`, each piece of the arrays it
// covers is checked just before it is written; at the first that fails the
// stream is failed (badbit) and false returned.
bool writeRaw(std::ostream& out, const ImageLayout& l, const PieceCheck* check = nullptr);

// The raw file around its arrays: the head, everything up to the "_" that
// starts the appended data, and the tail after the last array. Between them
// each array, the point data's first, is its byte count (UInt64) and then
// its bytes; the head needs only the arrays' names, types and sizes.
DOMAIN_API void putRawHead(TextBlock& b, const ImageLayout& layout);
DOMAIN_API void putRawTail(TextBlock& b);

}  // namespace domain::detail

#endif
