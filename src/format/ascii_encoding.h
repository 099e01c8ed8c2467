#ifndef DOMAIN_ASCII_ENCODING_H
#define DOMAIN_ASCII_ENCODING_H

// The ascii encoding: every value in the shortest text that reads back as
// the same value; not installed.

#include <ostream>

#include "format/layout.h"
#include "text/text_block.h"

namespace domain::detail {

// Writes the layout's file in ascii; with more than one thread each array's
// text is made in chunks of tuples on them, written in file order.
void writeAscii(std::ostream& out, const ImageLayout& l, unsigned threads);

// <FieldData> with each of the arrays in ascii, exact, or nothing where
// there are none: the field data of a parallel index.
void putAsciiFieldData(TextBlock& b, const ArrayList& field);

}  // namespace domain::detail

#endif
