// A field's text form put into a text block, for the writers that put fields
// into a larger text; not installed.
#ifndef DOMAIN_FIELD_TEXT_H
#define DOMAIN_FIELD_TEXT_H

#include <cstdint>

#include <domain/field.h>

#include "text/text_block.h"

namespace domain::detail {

static_assert(TextBlock::entryRoom >= vec3dRoom + 1, "a block has room for a Vec3d's entry");

// Puts f's text form (see Field's operator<<) into b. A run of equal
// neighbours in a layer is formatted once and copied. Defined for
// Field<double> and Field<Vec3d>.
template <typename T>
void appendText(TextBlock& b, const Field<T>& f);

// Puts `layers` lines of `layer` values each, from v on, in a field's text
// form: every value followed by one space, a line feed after each layer, a
// run of equal neighbours in a layer formatted once and copied. Defined for
// double and Vec3d.
template <typename T>
void putSixDigitLayers(TextBlock& b, const T* v, std::uint32_t layer, std::uint32_t layers);

// Puts entries first .. last-1 of `values`, a run of layers of `layer`
// (at least 1) values each, as putSixDigitLayers does: a line feed after the
// last entry of each layer. The text of a range does not depend on where it
// starts, so that ranges put one after another make the text of the whole.
template <typename T>
void putSixDigitRange(TextBlock& b, const T* values, std::uint32_t layer, std::uint64_t first,
                      std::uint64_t last);

extern template void putSixDigitRange(TextBlock&, const double*, std::uint32_t, std::uint64_t,
                                      std::uint64_t);
extern template void putSixDigitRange(TextBlock&, const Vec3d*, std::uint32_t, std::uint64_t,
                                      std::uint64_t);
extern template void putSixDigitLayers(TextBlock&, const double*, std::uint32_t, std::uint32_t);
extern template void putSixDigitLayers(TextBlock&, const Vec3d*, std::uint32_t, std::uint32_t);

extern template void appendText(TextBlock& b, const Field<double>& f);
extern template void appendText(TextBlock& b, const Field<Vec3d>& f);

}  // namespace domain::detail

#endif
