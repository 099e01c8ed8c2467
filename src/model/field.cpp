/*
 * Turns a field's values into text, one line per layer, for double and Vec3d. The stream operator
 * makes a block and passes it through appendText and putSixDigitLayers to putSixDigitRange, whose
 * loop does the formatting. The instantiations at the end supply the definitions that other
 * sources link against, so a further value type needs its own there.
 */
#include <domain/field.h>

#include <cstddef>

#include "model/field_text.h"
#include "text/text_block.h"

namespace domain {

using namespace detail;

template <typename T>
void detail::putSixDigitRange(TextBlock& b, const T* values, std::uint32_t layer, std::uint64_t first,
                      std::uint64_t last) {
    const T* v = values + first;
    for (std::uint64_t at = first; at < last;) {
        // The first layer boundary past at: with layer 4 and the range 6 to 11, the first pass
        // ends at 8 and the second at 11, short of 12.
        const std::uint64_t layerEnd = (at / layer + 1) * layer;
        const std::uint64_t end = layerEnd < last ? layerEnd : last;
        for (std::uint32_t left = static_cast<std::uint32_t>(end - at); left > 0;) {
            const std::size_t unit = b.putEntry(*v);
            std::uint32_t same = 0;
            while (same + 1 < left && sameBits(v[same + 1], *v)) ++same;
            // Most neighbours differ: the copy is not even called for them.
            if (same > 0) b.repeatLast(unit, same);
            v += same + 1;
            left -= same + 1;
        }
        // A range that stops inside a layer leaves the line feed to the range that finishes it.
        if (end == layerEnd) b.put('\n');
        at = end;
    }
}

template <typename T>
void detail::putSixDigitLayers(TextBlock& b, const T* v, std::uint32_t layer, std::uint32_t layers) {
    // Empty layers still get their line feeds here, as putSixDigitRange would divide by zero.
    if (layer == 0) {
        for (std::uint32_t k = 0; k < layers; ++k) b.put('\n');
        return;
    }
    putSixDigitRange(b, v, layer, 0, std::uint64_t(layer) * layers);
}

template <typename T>
void detail::appendText(TextBlock& b, const Field<T>& f) {
    putSixDigitLayers(b, f.begin(), f.nx * f.ny, f.nz);
}

// Through a block of its own, no larger than the text needs.
template <typename T>
std::ostream& operator<<(std::ostream& out, const Field<T>& f) {
    // Widened before multiplying, so that the product is formed in 64 bits.
    const std::uint64_t chars = std::uint64_t(f.size()) * TextBlock::entryRoom + f.nz;
    TextBlock b(out, chars < textBlockChars ? static_cast<std::size_t>(chars) : textBlockChars);
    appendText(b, f);
    b.flush();
    return out;
}

template void detail::putSixDigitRange(TextBlock&, const double*, std::uint32_t, std::uint64_t,
                               std::uint64_t);
template void detail::putSixDigitRange(TextBlock&, const Vec3d*, std::uint32_t, std::uint64_t,
                               std::uint64_t);
template void detail::putSixDigitLayers(TextBlock&, const double*, std::uint32_t, std::uint32_t);
template void detail::putSixDigitLayers(TextBlock&, const Vec3d*, std::uint32_t, std::uint32_t);
template void detail::appendText(TextBlock& b, const Field<double>& f);
template void detail::appendText(TextBlock& b, const Field<Vec3d>& f);
template DOMAIN_API std::ostream& operator<<(std::ostream& out, const Field<double>& f);
template DOMAIN_API std::ostream& operator<<(std::ostream& out, const Field<Vec3d>& f);

}  // namespace domain
