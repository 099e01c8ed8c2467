#ifndef DOMAIN_CHECK_LAYOUT_H
#define DOMAIN_CHECK_LAYOUT_H

// What the writers refuse before they write anything: the checks of a
// layout, each with the sentence that says why; not installed.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <domain/encoding.h>
#include <domain/export.h>
#include <domain/vec3.h>

#include "format/layout.h"

namespace domain::detail {

// Why the layout cannot be written in the encoding (see writeImageData in
// <domain/image_data.h>), or no error; with `why`, the sentence that says
// so is put there, speaking of the grid as "its block N × N × N" where
// `block` (a rank's block of a parallel write).
std::error_code checkLayout(const ImageLayout& layout, Encoding encoding,
                            std::string* why = nullptr, bool block = false);

// Whether offset + counts - 1 fits int along every axis, so that the extent
// is one VTK reads.
bool extentFits(const Vec3i& offset, const Vec3i& counts);

// Whether a grid of these node counts (none negative) has at most as many
// nodes, and so cells, as VTK's ids count (signed 64-bit; the file's UInt64
// header holds as many): WriteError::tooLarge where not, with `why` the
// sentence that says so.
DOMAIN_API std::error_code checkGridSize(const Vec3i& counts, std::string* why = nullptr);

// Whether XML can hold the text as an attribute value: UTF-8 without
// surrogates, control characters other than tab, line feed and carriage
// return (C1 controls, U+0080 to U+009F, included), U+FFFE and U+FFFF.
bool xmlCanHold(std::string_view text);

// What checkLayout checks of every array, for one of the grid's own arrays
// (its name VTK's, its tuples the grid's to check): said of the "grid
// array `Points`". Where `nodes` is given (a structured grid's points), the
// array may be a window of these node counts, as a point array may.
std::error_code checkGridArray(const ArrayRef& a, std::string* why = nullptr,
                               const Vec3i* nodes = nullptr);

// Whether the thread count is one the writers take (not negative); with
// `why`, the sentence that says why not is put there.
DOMAIN_API std::error_code checkThreads(int threads, std::string* why = nullptr);

// The sentence for a file that could not be written: its path, what was
// being done ("making its new file"), and the system's reason; a folder
// that does not exist, or memory that ran out, said as such.
DOMAIN_API std::string fileFailure(const std::filesystem::path& file, std::string_view doing,
                                   std::error_code e);

// A path as the sentences quote it: `out/x.vti`.
DOMAIN_API std::string quoted(const std::filesystem::path& file);

// The shortest text that reads back as the same double.
DOMAIN_API std::string shortest(double v);

// "(4, 5, 6)": three numbers as the sentences give them.
DOMAIN_API std::string triple(const Vec3d& v);

// Whether the compression level is one the writers take (0, the encoding's
// default, or 1 to 9); with `why`, the sentence that says why not.
std::error_code checkCompressionLevel(int level, std::string* why = nullptr);

}  // namespace domain::detail

#endif
