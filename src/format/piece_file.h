#ifndef DOMAIN_PIECE_FILE_H
#define DOMAIN_PIECE_FILE_H

// A file of any kind of grid that holds a <Piece> for each of several
// blocks, which VTK's readers put together into the whole data set. Each block's part
// is made on its own, with the serial writer's encoders, before any byte of
// the file is placed, so that its size is known; where the parts go is the
// caller's. Not installed.
//
// The file, in order: piecesHead; in ascii and base64 the field data's part
// and every piece's part (each its element, whole); in raw and zlib the
// field data's and every piece's appended bytes (putPart), the head
// having declared them all; then piecesTail.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <domain/encoding.h>
#include <domain/export.h>
#include <domain/vec3.h>

#include "format/layout.h"

namespace domain::detail {

// Where a part's bytes go, in order.
class ByteSink {
public:
    virtual void put(const unsigned char* p, std::uint64_t n) = 0;

protected:
    ~ByteSink() = default;
};

// One block's part of the file, or the data set's field data's. In ascii
// and base64 the element whole: the field data's <FieldData> in `text`, a
// piece's <Piece> in `pieceText`, in chunks of at most 4 MiB. In raw and
// zlib, `arrayBytes` holds the size of each array's bytes in the appended
// data, in file order, and zlib's `compressed` those bytes (each array's
// block header, then its blocks).
struct PiecePart {
    std::string text;
    std::vector<std::string> pieceText;
    std::vector<std::uint64_t> arrayBytes;
    std::vector<std::string> compressed;

    // The bytes the part puts in the file: its text, or its appended bytes.
    DOMAIN_API std::uint64_t bytes() const;
};

// Whether the encoding puts the arrays' bytes in the appended data.
DOMAIN_API bool appendedEncoding(Encoding encoding);

// Makes the part of `layout` in the encoding: of its point and cell arrays
// and its grid's own arrays, a piece on the layout's grid (as the serial
// writer writes it), or with `field` of its field data alone
// (nothing where it has none). `threads` as WriteOptions::threads. Refused as
// writeLayout refuses, with not_enough_memory where memory runs out; `level`
// as WriteOptions::compressionLevel. The memory it holds: ascii's and
// base64's text, the compressed encodings' compressed bytes; raw holds none.
DOMAIN_API std::error_code makePiecePart(const ImageLayout& layout, bool field, Encoding encoding,
                                         int threads, PiecePart& part, int level = 0);

// Puts the part's bytes into `to`, in file order: ascii and base64 their
// element, raw each array's byte count and bytes streamed from the layout's
// arrays (the layout that made the part), the compressed encodings their
// compressed bytes.
DOMAIN_API void putPart(const PiecePart& part, const ImageLayout& layout, bool field,
                        Encoding encoding, ByteSink& to);

// A piece as the file's head declares it: its extent, and in raw and zlib
// its arrays' appended bytes (PiecePart::arrayBytes, in file order). Where
// `layout` is set (a kind other than image data), the piece's start tag
// and arrays are its (values not read): its extent or its points' and
// cells' counts, its point and cell arrays and its grid's own.
struct DeclaredPiece {
    Vec3i offset;
    Vec3i counts;
    const std::uint64_t* arrayBytes = nullptr;
    const ImageLayout* layout = nullptr;
};

// The file's text before the first part: the file's and the image data's
// start tags; in raw and zlib also the field data's and every piece's
// declarations, each array's offset counted in the appended data (the
// field data's first, then the pieces' in order), and the appended data's
// start up to its "_". `whole` holds the kind, the whole grid (the whole
// extent) and the arrays (names, types, components, field data's tuples; no
// values); `fieldBytes` the field data's appended bytes
// (PiecePart::arrayBytes).
DOMAIN_API std::string piecesHead(const ImageLayout& whole, Encoding encoding,
                                  const std::uint64_t* fieldBytes,
                                  const std::vector<DeclaredPiece>& pieces);

// The file's text after the last part, for a data set of the kind.
DOMAIN_API std::string_view piecesTail(Encoding encoding, GridKind kind = GridKind::image);

}  // namespace domain::detail

#endif
