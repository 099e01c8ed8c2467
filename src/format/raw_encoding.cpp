#include "format/raw_encoding.h"

#include <cstdint>

#include "format/aligned_writer.h"
#include "format/layout_text.h"

namespace domain::detail {

void writeRaw(std::ostream& out, const ImageLayout& l) {
    TextBlock b(out);
    putRawHead(b, l);
    b.flush();
    AlignedWriter data(out);
    for (const ArrayList& list : inFileOrder(l)) {
        for (const ArrayRef& a : list) {
            data.putCount(bytesOf(a));
            forEachPiece(a, [&](const unsigned char* p, std::uint64_t n) { data.put(p, n); });
        }
    }
    data.finish();
    putRawTail(b);
    b.flush();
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
