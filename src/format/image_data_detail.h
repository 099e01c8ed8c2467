#ifndef DOMAIN_IMAGE_DATA_DETAIL_H
#define DOMAIN_IMAGE_DATA_DETAIL_H

// The image-data layout that every writer of the project shares: the arrays
// as the writers see them, the checks, and the text of the extent, origin,
// spacing and array declarations, which a parallel index must state as its
// pieces do; not installed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include <domain/encoding.h>
#include <domain/export.h>
#include <domain/image_data.h>
#include "text/text_block.h"
#include <domain/world.h>

#include "format/encoding_detail.h"
#include "files/replace_file.h"

namespace domain::detail {

// One array as the writers see it: a view of its name and its values,
// either interleaved at `bytes` or, where `separate` is set, one pointer per
// component (bytes then null), which the writers read through valueAt and
// gatherBytes.
struct ArrayRef {
    std::string_view name;
    DataType type;
    const unsigned char* bytes;
    std::uint64_t tuples;
    int components;
    const void* const* separate = nullptr;
};

// Value c of tuple t of a, of type T (a's type).
template <typename T>
T valueAt(const ArrayRef& a, std::uint64_t t, int c) {
    if (a.separate) return static_cast<const T*>(a.separate[c])[t];
    return reinterpret_cast<const T*>(a.bytes)[t * std::uint64_t(a.components) + std::uint64_t(c)];
}

// Copies n bytes of a's values, tuple after tuple as they are written, from
// byte `from` on, into `to`.
void gatherBytes(const ArrayRef& a, std::uint64_t from, std::size_t n, unsigned char* to);

// Those n bytes where they lie: in the caller's values for an interleaved
// array, else gathered into scratch (room for n bytes).
const unsigned char* bytesAt(const ArrayRef& a, std::uint64_t from, std::size_t n,
                             unsigned char* scratch);

// The arrays of one centring, in file order.
struct ArrayList {
    const ArrayRef* first = nullptr;
    std::size_t count = 0;

    const ArrayRef* begin() const { return first; }
    const ArrayRef* end() const { return first + count; }
};

// What a writer writes: the grid and the arrays of each centring, and the
// data set's field data.
struct ImageLayout {
    ImageGrid grid;
    ArrayList point;
    ArrayList cell;
    ArrayList field{};
};

// Bytes of one value of the type.
DOMAIN_API std::size_t sizeOf(DataType type);

// VTK's name of the type: Float64, Float32, Int32, Int64, UInt8, Int8,
// Int16, UInt16, UInt32, UInt64.
const char* typeName(DataType type);

// The array's bytes: tuples * components * sizeOf(type), once checkLayout
// has passed it.
DOMAIN_API std::uint64_t bytesOf(const ArrayRef& a);

DOMAIN_API ArrayRef refOf(const DataArray& a);

// The World's four arrays, NodeVol, phi, rho and ef, with the names and in
// the order of the program's file: the one place that says them.
std::array<ArrayRef, 4> worldArrays(const World& w);

// worldArrays' names, types and components, without values: what a parallel
// index declares for the World's pieces.
std::array<ArrayRef, 4> worldArrayDeclarations();

// Tuples of point data (nodes) and of cell data on a grid of these counts,
// none negative; UINT64_MAX where the product does not fit.
DOMAIN_API std::uint64_t pointTuples(const Vec3i& counts);
DOMAIN_API std::uint64_t cellTuples(const Vec3i& counts);

// Why the layout cannot be written in the encoding (see writeImageData in
// <domain/image_data.h>), or no error; with `why`, the sentence that says
// so is put there.
std::error_code checkLayout(const ImageLayout& layout, Encoding encoding,
                            std::string* why = nullptr);

// The data with the time as its last field data array, TimeValue (one
// Float64, a view of `time`), as VTK's readers take a file's time.
DOMAIN_API ImageData withTimeValue(const ImageData& data, const double& time);

// checkLayout for the data's arrays (visible to domain::mpi, DOMAIN_API).
DOMAIN_API std::error_code checkImageData(const ImageData& data, Encoding encoding,
                               std::string* why = nullptr);

// writeImageFile, its replacement's leftovers of dead runs looked for or left
// to the caller (a series, which sweeps its folder once).
DOMAIN_API std::error_code writeImageFile(const std::filesystem::path& file,
                                          const ImageData& data, const WriteOptions& options,
                                          detail::Leftovers leftovers);

// Whether offset + counts - 1 fits int along every axis, so that the extent
// is one VTK reads.
bool extentFits(const Vec3i& offset, const Vec3i& counts);

// "first last" along each axis, last = offset + counts - 1: the extent of
// a block of these counts whose node (0, 0, 0) is the grid's node offset.
void putExtent(TextBlock& b, const Vec3i& offset, const Vec3i& counts);

// Origin="x y z" Spacing="x y z", each exact (putExact).
void putGeometry(TextBlock& b, const ImageGrid& grid);

// The text with XML's escapes for &, <, >, " and ', and tab, line feed and
// carriage return as character references, which attribute values would
// otherwise turn into spaces; for text that checkLayout's name check passed.
void putEscaped(TextBlock& b, std::string_view text);

// Whether XML can hold the text as an attribute value: UTF-8 without
// surrogates, control characters other than tab, line feed and carriage
// return (C1 controls, U+0080 to U+009F, included), U+FFFE and U+FFFF.
bool xmlCanHold(std::string_view text);

// `<element Name="..." NumberOfComponents="n"[ NumberOfTuples="t"][ format="..."] type="..."`,
// unclosed: a DataArray (with a format) or an index's PDataArray (without);
// the tuple count for field data, which VTK's reader needs there.
void putArrayStart(TextBlock& b, const char* element, const ArrayRef& a, const char* format,
                   bool withTuples = false);

// <FieldData> with each of the arrays in ascii, exact, or nothing where
// there are none: the field data of a parallel index.
void putAsciiFieldData(TextBlock& b, const ArrayList& field);

// The parallel index's declarations of the arrays: <PPointData> with a
// <PDataArray .../> for each point array, then <PCellData> likewise, each
// only where its centring has arrays, in the order the pieces write them.
void putArrayDeclarations(TextBlock& b, const ImageLayout& layout);

// The raw file around its arrays: the head, everything up to the "_" that
// starts the appended data, and the tail after the last array. Between them
// each array, the point data's first, is its byte count (UInt64) and then
// its bytes; the head needs only the arrays' names, types and sizes.
DOMAIN_API void putRawHead(TextBlock& b, const ImageLayout& layout);
DOMAIN_API void putRawTail(TextBlock& b);

// Writes the layout in the encoding, or refuses it as checkLayout does with
// nothing written: binary arrays bit for bit, ascii in the shortest exact
// text; zlib in blocks of blockBytes uncompressed bytes (0 is refused with
// invalid_argument). With more than one thread, ascii and base64 text is
// made in chunks on that many threads and zlib blocks are compressed on them,
// each chunk written in file order, so that the bytes do not depend on the
// count; the chunks made or held at once are at most two per thread (ascii
// 16 Ki values, base64 192 KiB of input, zlib 8 blocks). One thread starts
// none.
std::error_code writeLayout(std::ostream& out, const ImageLayout& layout, Encoding encoding,
                            std::size_t blockBytes, unsigned threads);

}  // namespace domain::detail

#endif
