#ifndef DOMAIN_CHECK_LAYOUT_H
#define DOMAIN_CHECK_LAYOUT_H

// What the writers refuse before they write anything: the checks of a
// layout, each with the sentence that says why; not installed.

#include <string>
#include <string_view>
#include <system_error>

#include <domain/encoding.h>
#include <domain/vec3.h>

#include "format/layout.h"

namespace domain::detail {

// Why the layout cannot be written in the encoding (see writeImageData in
// <domain/image_data.h>), or no error; with `why`, the sentence that says
// so is put there.
std::error_code checkLayout(const ImageLayout& layout, Encoding encoding,
                            std::string* why = nullptr);

// Whether offset + counts - 1 fits int along every axis, so that the extent
// is one VTK reads.
bool extentFits(const Vec3i& offset, const Vec3i& counts);

// Whether XML can hold the text as an attribute value: UTF-8 without
// surrogates, control characters other than tab, line feed and carriage
// return (C1 controls, U+0080 to U+009F, included), U+FFFE and U+FFFF.
bool xmlCanHold(std::string_view text);

// What checkLayout checks of every array, for one of the grid's own arrays
// (its name VTK's, its tuples the grid's to check): said of the "grid
// array `Points`".
std::error_code checkGridArray(const ArrayRef& a, std::string* why = nullptr);

// Whether the thread count is one the writers take (not negative); with
// `why`, the sentence that says why not is put there.
std::error_code checkThreads(int threads, std::string* why = nullptr);

}  // namespace domain::detail

#endif
