/*
 * Lets a WriteError travel as a std::error_code. make_error_code pairs the enumerator's number
 * with the one category object that writeErrorCategory returns. From there the standard library
 * calls back into the category: message turns the number into a sentence, and
 * default_error_condition lets a caller compare the code with a portable std::errc without knowing
 * WriteError. The C bindings depend on both, the first for their error text and the second for
 * choosing a status.
 */
#include <domain/error.h>

namespace domain {

namespace {

// Holds no state. The standard compares categories by address, so a second instance would make
// equal numbers compare as different errors.
class WriteErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "domain"; }

    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point out a new one that lacks its sentence. A number that matches no case leaves the switch
    // and gets the general sentence at the end.
    std::string message(int value) const override {
        switch (WriteError(value)) {
        case WriteError::negativeCount: return "a node count is negative";
        case WriteError::extentPastInt: return "the extent passes the range of int";
        case WriteError::origin: return "the origin is not finite";
        case WriteError::spacing:
            return "the spacing is not finite and positive along an axis of more than one node";
        case WriteError::tupleCount: return "an array's tuple count is not its centring's";
        case WriteError::components: return "an array has fewer than one component";
        case WriteError::nullValues: return "an array with tuples has null values";
        case WriteError::tooLarge:
            return "a grid's nodes, an array's bytes, or the arrays' description, too large to "
                   "count";
        case WriteError::valueType: return "an array's value type is unknown";
        case WriteError::name: return "an array's name is empty or one that XML cannot hold";
        case WriteError::duplicateName: return "two arrays of one centring have one name";
        case WriteError::encoding: return "the encoding is unknown";
        case WriteError::zlibNotBuilt: return "zlib is not built in this library";
        case WriteError::threads: return "the thread count is negative";
        case WriteError::time: return "the time is not finite, or not the same on every rank";
        case WriteError::blocksDoNotTile: return "the blocks do not tile one box";
        case WriteError::blocksDisagree: return "the blocks disagree on the grid or the arrays";
        case WriteError::fileName: return "the file's name is not one this writer can take";
        case WriteError::collection:
            return "the series' .pvd is not a collection that a series can continue";
        case WriteError::notInOneFile: return "the ranks ask for different encodings of one file";
        case WriteError::pieceSources:
            return "the piece names are not one for each rank, each holding no \" < > &";
        case WriteError::blockOutsideGrid: return "the block does not lie within its grid";
        case WriteError::tooManyNodes: return "more nodes than a Field or World holds";
        case WriteError::window:
            return "an array's window does not lie in its allocation or is not the grid's";
        case WriteError::lz4NotBuilt: return "lz4 is not built in this library";
        case WriteError::lzmaNotBuilt: return "lzma is not built in this library";
        case WriteError::compressionLevel:
            return "the compression level is neither 0 (the default) nor from 1 to 9";
        case WriteError::coordinates:
            return "a rectilinear grid's coordinates are not finite and strictly increasing floats";
        case WriteError::points: return "a grid's points are not finite floats of three components";
        case WriteError::connectivity: return "a cell's point index is not one of the points";
        case WriteError::offsets: return "the cells' offsets do not delimit the connectivity";
        case WriteError::cellType: return "a cell's type is unknown or has the wrong point count";
        case WriteError::cellTypeNotSupported: return "a cell type this library does not write";
        case WriteError::gridKind: return "a step of another kind of grid than the series'";
        case WriteError::kindNotParallel:
            return "a kind of grid that the parallel writers do not write yet";
        }
        return "unknown domain error";
    }

    // Comparing a code with a std::errc goes through here:
    // make_error_code(WriteError::lz4NotBuilt) == std::errc::not_supported is true, though the
    // code keeps its own number and category. The values listed are requests that may be well
    // formed but that this build or writer cannot serve. A new one of that sort must join the
    // list, or it will count as an invalid argument.
    std::error_condition default_error_condition(int value) const noexcept override {
        if (WriteError(value) == WriteError::zlibNotBuilt ||
            WriteError(value) == WriteError::lz4NotBuilt ||
            WriteError(value) == WriteError::lzmaNotBuilt ||
            WriteError(value) == WriteError::notInOneFile ||
            WriteError(value) == WriteError::cellTypeNotSupported ||
            WriteError(value) == WriteError::kindNotParallel)
            return std::make_error_condition(std::errc::not_supported);
        // The fallback for the other enumerators, and also for a number that names none of them.
        return std::make_error_condition(std::errc::invalid_argument);
    }
};

}  // namespace

// A static local is built once, at the first call, even with several threads, and so is ready for
// code that runs during static initialisation elsewhere. The reference stays the same for the
// whole run, which the comparison by address needs.
const std::error_category& writeErrorCategory() {
    static const WriteErrorCategory category{};
    return category;
}

// The enumerator's number becomes the code's value unchanged; domain_last_error_code later gives
// that same number to C callers.
std::error_code make_error_code(WriteError e) {
    return std::error_code(static_cast<int>(e), writeErrorCategory());
}

}  // namespace domain
