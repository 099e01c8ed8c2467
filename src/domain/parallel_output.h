#ifndef DOMAIN_PARALLEL_OUTPUT_H
#define DOMAIN_PARALLEL_OUTPUT_H

#include <ostream>
#include <string>

#include <domain/decomposition.h>
#include <domain/encoding.h>

namespace domain {

// The name of rank's piece file, as the data set's index names it:
// fields_<rank>.vti.
std::string pieceName(int rank);

// Writes the data set's index, VTK XML parallel image data: the whole grid's
// extent, origin and spacing (the spacing as the whole grid's World derives
// it), the four point arrays and one Piece, with its Extent and its file
// pieceName(rank), for each rank whose block has nodes. The origin and
// spacing are written as the pieces of the given encoding write theirs: in
// the number text form for ascii, exactly for the binary encodings.
void writePImageData(std::ostream& out, const Decomposition& d, Encoding encoding);

}  // namespace domain

#endif
