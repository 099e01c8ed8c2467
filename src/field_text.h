// A field's text form put into a text block, for the writers that put fields
// into a larger text; not installed.
#ifndef DOMAIN_FIELD_TEXT_H
#define DOMAIN_FIELD_TEXT_H

#include <domain/field.h>

#include "text_block.h"

namespace domain {

// Puts f's text form (see Field's operator<<) into b. A run of equal
// neighbours in a layer is formatted once and copied. Defined for
// Field<double> and Field<Vec3d>.
template <typename T>
void appendText(TextBlock& b, const Field<T>& f);

extern template void appendText(TextBlock& b, const Field<double>& f);
extern template void appendText(TextBlock& b, const Field<Vec3d>& f);

}  // namespace domain

#endif
