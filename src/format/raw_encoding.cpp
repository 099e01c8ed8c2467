#include "format/raw_encoding.h"

#include <cstdint>

#include "format/aligned_writer.h"
#include "format/check_grids.h"
#include "format/layout_text.h"

namespace domain::detail {

bool writeRaw(std::ostream& out, const ImageLayout& l, const PieceCheck* check) {
    TextBlock b(out);
    putRawHead(b, l);
    b.flush();
    AlignedWriter data(out);
    for (const ArrayList& list : inFileOrder(l)) {
        for (const ArrayRef& a : list) {
            data.putCount(bytesOf(a));
            if (!check || !check->covers(a)) {
                forEachPiece(a, [&](const unsigned char* p, std::uint64_t n) { data.put(p, n); });
                continue;
            }
            // Pieces of at most a block, each checked and then written while
            // it is in the cache; they start on a value, as blocks and the
            // gathered pieces of forEachPiece are multiples of 8 bytes.
            bool fits = true;
            forEachPiece(a, [&](const unsigned char* p, std::uint64_t n) {
                for (std::uint64_t at = 0; at < n && fits; at += writeBlockBytes) {
                    const std::size_t k =
                        n - at < writeBlockBytes ? static_cast<std::size_t>(n - at) : writeBlockBytes;
                    fits = check->passes(a, p + at, k);
                    if (fits) data.put(p + at, k);
                }
            });
            if (!fits) {
                out.setstate(std::ios::badbit);
                return false;
            }
        }
    }
    data.finish();
    putRawTail(b);
    b.flush();
    return true;
}

void putRawHead(TextBlock& b, const ImageLayout& l) {
    std::uint64_t offset = 0;
    const auto put = [&](const ArrayRef& a, Centring centring) {
        putDataArrayStart(b, a, centring, "appended");
        b.put(" offset=\"");
        b.putInteger(static_cast<std::int64_t>(offset));
        b.put("\"/>\n");
        offset += sizeof(std::uint64_t) + bytesOf(a);
    };
    putHead(b, l, false, put);
    putSections(b, l, put);
    putTail(b, l);
    b.put(appendedStart);
}

void putRawTail(TextBlock& b) { b.put(appendedEnd); }

}  // namespace domain::detail
