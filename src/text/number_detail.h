// The number formatter's build paths, the constants its tables were written
// with and the tables' test hooks: for number.cpp and the tests that prove
// it, not installed.
#ifndef DOMAIN_NUMBER_DETAIL_H
#define DOMAIN_NUMBER_DETAIL_H

#include <cstdint>

// Whether formatNumber has its own scaled-integer path. The path stores its
// digits as the bytes of one 64-bit word, first digit lowest, which is their
// order in memory only on a little-endian machine, so it is taken only where
// the byte order is known to be that: GCC and Clang say so, and Windows runs
// little-endian on every processor it supports. Elsewhere, and with
// DOMAIN_NUMBER_FALLBACK, every number goes through std::to_chars.
#if defined(DOMAIN_NUMBER_FALLBACK)
#define DOMAIN_NUMBER_FAST_PATH 0
#elif defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
#define DOMAIN_NUMBER_FAST_PATH (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86) || defined(_M_ARM64))
#define DOMAIN_NUMBER_FAST_PATH 1
#else
#define DOMAIN_NUMBER_FAST_PATH 0
#endif

// How the fast path forms the high 64 bits of a 64 x 64-bit product: a
// 128-bit integer (GCC, Clang), MSVC's __umulh (x64, ARM64), or four 32 x
// 32-bit products anywhere else and with DOMAIN_NUMBER_PORTABLE_MULTIPLY.
#define DOMAIN_NUMBER_MULTIPLY_INT128 1
#define DOMAIN_NUMBER_MULTIPLY_UMULH 2
#define DOMAIN_NUMBER_MULTIPLY_PORTABLE 3
#if defined(DOMAIN_NUMBER_PORTABLE_MULTIPLY)
#define DOMAIN_NUMBER_MULTIPLY DOMAIN_NUMBER_MULTIPLY_PORTABLE
#elif defined(__SIZEOF_INT128__)
#define DOMAIN_NUMBER_MULTIPLY DOMAIN_NUMBER_MULTIPLY_INT128
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
#define DOMAIN_NUMBER_MULTIPLY DOMAIN_NUMBER_MULTIPLY_UMULH
#else
#define DOMAIN_NUMBER_MULTIPLY DOMAIN_NUMBER_MULTIPLY_PORTABLE
#endif

#if DOMAIN_NUMBER_FAST_PATH
#include "text/number_tables.h"

namespace domain::detail {

// The constants the tables were written with, as number_tables.py wrote them.
using numbertables::decadeMax;
using numbertables::decadeMin;
using numbertables::scaleShift;

// A normal double x of biased exponent e (1..2046) is m * 2^(e - 1086), m its
// significand moved up to the top bit. Its decimal exponent is k + step, with
// k = floor((e - 1023) * log10(2)) and step 1 where its bits reach
// decadeBits(k + 1), else 0; m * scale(e, step) / 2^64 is then
// |x| * 10^(5 - k - step) in fixed point with scaleShift fraction bits.

// The bits of the smallest double at or above 10^n, for decadeMin <= n <=
// decadeMax (those of infinity above the largest double).
std::uint64_t decadeBits(int n);

// decadeBits(k + 1) for k = floor((e - 1023) * log10(2)), by biased
// exponent e (1..2046): the threshold that the decimal exponent's step is
// decided by.
std::uint64_t nextDecadeBits(int e);

// 10^(5 - k - step) * 2^(e - 1022 + scaleShift) rounded to the nearest
// integer. Every entry is within one half of the exact value, so the
// product's high word is within 3/2 of the exact scaled value.
std::uint64_t scale(int e, int step);

}  // namespace domain::detail
#endif

#endif
