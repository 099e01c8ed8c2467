#ifndef DOMAIN_PARALLEL_OUTPUT_H
#define DOMAIN_PARALLEL_OUTPUT_H

#include <ostream>
#include <string>

#include <domain/decomposition.h>

namespace domain {

// The name of rank's piece file, as the data set's index names it:
// fields_<rank>.vti.
std::string pieceName(int rank);

// Writes the data set's index, VTK XML parallel image data: the whole grid's
// extent, origin and spacing (the spacing as the whole grid's World derives
// it), the four point arrays and one Piece, with its Extent and its file
// pieceName(rank), for each rank whose block has nodes.
void writePImageData(std::ostream& out, const Decomposition& d);

}  // namespace domain

#endif
