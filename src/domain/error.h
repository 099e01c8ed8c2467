#ifndef DOMAIN_ERROR_H
#define DOMAIN_ERROR_H

#include <string>
#include <system_error>
#include <type_traits>

#include <domain/export.h>

namespace domain {

// Why the library refuses what it is given (a writer, World::setBlock,
// nodeCountError), each the rule broken. A code of this category compares
// equal to the std::errc value that the writers returned before it existed,
// std::errc::invalid_argument for all but zlibNotBuilt, lz4NotBuilt,
// lzmaNotBuilt, notInOneFile, cellTypeNotSupported and kindNotParallel
// (std::errc::not_supported), so that `ec == std::errc::invalid_argument`
// still holds; the rules that had no code before (pieceSources,
// blockOutsideGrid, tooManyNodes) equal invalid_argument too. 0 is no error.
enum class WriteError {
    negativeCount = 1,  // a grid with a negative node count
    extentPastInt,      // offset + counts - 1 past the range of int
    origin,             // an origin that is not finite
    spacing,            // a spacing not finite and positive along an axis of more than one node
    tupleCount,         // an array whose tuple count is not its centring's
    components,         // fewer than one component, or a range of values not a whole
                        // number of tuples
    nullValues,         // null values for an array with tuples
    tooLarge,           // an array's bytes past 64 bits, arrays too many to compare over MPI,
                        // or a grid of more nodes than VTK's signed 64-bit ids count
    valueType,          // a DataType that is none of the library's
    name,               // an empty name, or one that XML cannot hold
    duplicateName,      // two arrays of one centring with one name
    encoding,           // an Encoding that is none of the six
    zlibNotBuilt,       // zlib in a build without it
    threads,            // a negative thread count
    time,               // a series' time that is not finite, or not the same on every rank
    blocksDoNotTile,    // parallel blocks that overlap, leave a gap, or hold no nodes at all
    blocksDisagree,     // parallel blocks that differ in origin, spacing or arrays
    fileName,           // a name the writer cannot take: an index not ending in its kind's
                        // extension (.pvti, .pvtu, .pvtp)
    notInOneFile,       // what one file written by every rank cannot hold: ranks that ask
                        // for different encodings
    collection,         // a series' .pvd that is not VTK's collection format, or that lists
                        // what a series cannot continue
    pieceSources,       // an index's piece names: not one for each rank, an empty one for a
                        // rank with nodes, or one holding " < > &
    blockOutsideGrid,   // a World's block that does not lie within its whole grid
    tooManyNodes,       // a Field or World of more than maxNodes nodes
    window,             // an array's window that does not lie in its allocation, is not its
                        // centring's nodes or cells, or is given to field data
    lz4NotBuilt,        // lz4 in a build without it
    lzmaNotBuilt,       // lzma in a build without it
    compressionLevel,   // a compression level other than 0 (the default) or 1 to 9
    coordinates,        // a rectilinear grid's coordinates: not one float component, not
                        // finite, or not strictly increasing
    points,             // a grid's points: not three float components, or not finite
    connectivity,       // cells' connectivity: not one integer component, or an index outside
                        // the points
    offsets,            // cells' offsets: not one integer component, a count that is not the
                        // cells' (or one more, from 0), decreasing, or not ending at the
                        // connectivity's end
    cellType,           // cells' types: not one UInt8 component, no VTK cell type, or points
                        // too few or too many for the type
    cellTypeNotSupported,  // a VTK cell type this library does not write (polyhedra,
                           // higher-order Lagrange and Bezier cells)
    gridKind,           // a series' step of another kind of grid than its steps before
    kindNotParallel,    // no longer returned: every kind is written in parallel; its value stays
};

// The category of WriteError, named "domain".
DOMAIN_API const std::error_category& writeErrorCategory();

// Found by std::error_code's constructor and operator==, so that
// `std::error_code e = WriteError::tupleCount` and `e == WriteError::name` work.
DOMAIN_API std::error_code make_error_code(WriteError e);

}  // namespace domain

namespace std {
template <>
struct is_error_code_enum<domain::WriteError> : true_type {};
}  // namespace std

#endif
