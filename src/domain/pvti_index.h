#ifndef DOMAIN_PVTI_INDEX_H
#define DOMAIN_PVTI_INDEX_H

#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/decomposition.h>
#include <domain/encoding.h>
#include <domain/error.h>
#include <domain/export.h>

namespace domain {

// Writes a parallel data set's index, VTK XML parallel image data: the whole
// grid's extent, origin and spacing (the spacing as the whole grid's World
// derives it), the four point arrays and one Piece, with its Extent and its
// file sources[rank] (a path relative to the index's folder), for each rank
// whose block has nodes. The origin and spacing are written as the pieces of
// the given encoding write theirs: in the number text form for ascii, exactly
// for the binary encodings. Refused with WriteError::pieceSources (equal to
// std::errc::invalid_argument), nothing written, when `sources` does not
// hold one name for each rank of the decomposition, or a rank with nodes has
// an empty one, or a name holds one of " < > &; a stream that fails, before
// or while the index is written, gives std::errc::io_error. A refusal also
// sets the stream's failbit, as the earlier form that returned nothing did:
// deprecated, it goes in the next major version.
DOMAIN_API std::error_code writePImageData(std::ostream& out, const Decomposition& d,
                                           Encoding encoding,
                                           const std::vector<std::string>& sources);

}  // namespace domain

#endif
