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
            // Pieces that end where the stream's blocks end, so that the
            // writer passes them on from where they lie, each checked (its
            // values whole, from the first not checked yet) and then written
            // while it is in the cache. The gathered pieces of forEachPiece
            // are whole values.
            const std::uint64_t size = sizeOf(a.type);
            bool fits = true;
            forEachPiece(a, [&](const unsigned char* p, std::uint64_t n) {
                std::uint64_t checked = 0;
                for (std::uint64_t at = 0; at < n && fits;) {
                    const std::uint64_t k = n - at < data.room() ? n - at : data.room();
                    const std::uint64_t end = (at + k + size - 1) / size * size;
                    if (end > checked) {
                        fits = check->passes(a, p + checked, static_cast<std::size_t>(end - checked));
                        checked = end;
                    }
                    if (fits) data.put(p + at, k);
                    at += k;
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
