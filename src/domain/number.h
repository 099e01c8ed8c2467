#ifndef DOMAIN_NUMBER_H
#define DOMAIN_NUMBER_H

#include <cstdint>
#include <cstring>

#include <domain/export.h>

namespace domain {

// The room that formatNumber needs at p: the longest text is 13 characters
// ("-1.23457e-308"), and the fast path stores 8 bytes at a time.
constexpr int numberRoom = 16;

// Writes x at p as glibc's %g writes it, which is what a default-formatted
// stream in the classic locale writes on Linux: 6 significant digits, fixed
// notation unless the decimal exponent is below -4 or at least 6, trailing
// zeros dropped (1, 0.125, -1, 1e+06, 1e-05, inf, -inf). A NaN is "nan", or
// "-nan" when its sign bit is set, whatever its payload and on every
// platform (Windows' own streams and to_chars spell NaNs otherwise). Returns
// the end; p must have room for numberRoom characters.
DOMAIN_API char* formatNumber(char* p, double x);

// formatNumber under the name that Vec3d's text form shares, so that a
// writer puts either with one call.
inline char* toChars(char* p, double x) { return formatNumber(p, x); }

// Whether a and b are the same double bit for bit, so that they are written
// alike: 0 and -0 differ, a NaN matches its own bits.
inline bool sameBits(double a, double b) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

}  // namespace domain

#endif
