#include <domain/number.h>

#include "number_detail.h"

#include <array>
#include <charconv>
#include <cmath>

#if DOMAIN_NUMBER_FAST_PATH
#include "number_tables.h"
#if DOMAIN_NUMBER_MULTIPLY == DOMAIN_NUMBER_MULTIPLY_UMULH
#include <intrin.h>
#endif
#endif

namespace domain {

namespace {

// The reference for every other double: %g with 6 digits, exact. NaNs are
// spelt here, as glibc spells them, since to_chars spells them otherwise on
// other platforms (MSVC's "-nan(ind)").
char* viaToChars(char* p, double x) {
    if (std::isnan(x)) {
        if (std::signbit(x)) *p++ = '-';
        std::memcpy(p, "nan", 3);
        return p + 3;
    }
    return std::to_chars(p, p + numberRoom, x, std::chars_format::general, 6).ptr;
}

}  // namespace

#if !DOMAIN_NUMBER_FAST_PATH

char* formatNumber(char* p, double x) { return viaToChars(p, x); }

#else

namespace {

using numberdetail::scaleShift;
using numbertables::decades;
using numbertables::nextDecades;
using numbertables::scales;

static_assert(decades.size() == numberdetail::decadeMax - numberdetail::decadeMin + 1,
              "one decade per power of ten from decadeMin to decadeMax");

// floor(e2 * log10(2)) for the binary exponent e2 of a double: 78913 / 2^18
// is log10(2) rounded up. Exact for |e2| <= 1650; it first fails at 1651 and
// at -1651, beyond every double's exponent (-1022..1023). number_tables.py
// checks it over that range against exact integer comparisons.
constexpr int floorLog10Pow2(int e2) { return (e2 * 78913) >> 18; }

// The high 64 bits of the 128-bit product a * b.
inline std::uint64_t high64(std::uint64_t a, std::uint64_t b) {
#if DOMAIN_NUMBER_MULTIPLY == DOMAIN_NUMBER_MULTIPLY_INT128
    __extension__ typedef unsigned __int128 u128;
    return static_cast<std::uint64_t>(u128(a) * b >> 64);
#elif DOMAIN_NUMBER_MULTIPLY == DOMAIN_NUMBER_MULTIPLY_UMULH
    return __umulh(a, b);
#else
    // Four 32 x 32-bit products, each exact in 64 bits; the middle ones and
    // the low product's carry summed in 64 bits, which cannot overflow
    // ((2^32 - 1) + 2 (2^32 - 1)^2 / 2^32 < 2^64).
    const std::uint64_t aLo = a & 0xffffffff;
    const std::uint64_t aHi = a >> 32;
    const std::uint64_t bLo = b & 0xffffffff;
    const std::uint64_t bHi = b >> 32;
    const std::uint64_t lo = aLo * bLo;
    const std::uint64_t mid1 = aHi * bLo;
    const std::uint64_t mid2 = aLo * bHi;
    const std::uint64_t mid = (lo >> 32) + (mid1 & 0xffffffff) + (mid2 & 0xffffffff);
    return aHi * bHi + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32);
#endif
}

// The high word lies in (Q - 3/2, Q + 1/2) around the exact scaled value Q
// (in units of 2^-scaleShift): one half for the entry's rounding, one for the
// dropped low word. So a fraction at least 2 below one half, or at least 1
// above it, rounds as Q's would. The window, 2 units either side of one half,
// sends all nearer ones, exact ties among them, to std::to_chars with a unit
// to spare.
constexpr std::uint64_t tieWindow = 2;

constexpr char digitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// The three digits of every n below 1000, first digit in the lowest byte,
// and in the top byte how many of them are trailing zeros (3 for n = 0).
constexpr std::array<std::uint32_t, 1000> makeTriples() {
    std::array<std::uint32_t, 1000> t{};
    for (std::uint32_t n = 0; n < 1000; ++n) {
        const std::uint32_t zeros = n == 0 ? 3 : n % 100 == 0 ? 2 : n % 10 == 0 ? 1 : 0;
        t[n] = ('0' + n / 100) | ('0' + n / 10 % 10) << 8 | ('0' + n % 10) << 16 | zeros << 24;
    }
    return t;
}

constexpr std::array<std::uint32_t, 1000> digitTriples = makeTriples();

// Eight bytes from w's lowest up, at p.
inline void store8(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

// Writes the six digits d (100000..999999) of a number whose decimal exponent
// is exp10 in %g's notation, trailing zeros dropped. The digits stay in a
// register, first digit in the lowest byte, and every store moves 8 bytes,
// which p's room for numberRoom characters allows wherever they go.
char* writeDigits(char* p, std::uint32_t d, int exp10) {
    const std::uint32_t high = digitTriples[d / 1000];
    const std::uint32_t low = digitTriples[d % 1000];
    const std::uint64_t w = (high & 0xffffff) | std::uint64_t(low & 0xffffff) << 24;
    // The digits kept: six less the trailing zeros (the first digit is never 0).
    const int zeros = static_cast<int>(low >> 24 == 3 ? 3 + (high >> 24) : low >> 24);
    const int n = 6 - zeros;
    if (exp10 < -4 || exp10 >= 6) {
        p[0] = static_cast<char>(w);
        p[1] = '.';
        store8(p + 2, w >> 8);
        p += n > 1 ? n + 1 : 1;
        *p++ = 'e';
        *p++ = exp10 < 0 ? '-' : '+';
        int a = exp10 < 0 ? -exp10 : exp10;
        if (a >= 100) {
            *p++ = static_cast<char>('0' + a / 100);
            a %= 100;
        }
        std::memcpy(p, digitPairs + 2 * a, 2);
        return p + 2;
    }
    if (exp10 >= 0) {
        // The digits, then the fraction's digits moved one place right for
        // the decimal point.
        const int whole = exp10 + 1;
        store8(p, w);
        if (n <= whole) return p + whole;
        p[whole] = '.';
        store8(p + whole + 1, w >> (8 * whole));
        return p + n + 1;
    }
    // "0." and -exp10 - 1 zeros, at most 3, then the digits over the zeros' rest.
    std::memcpy(p, "0.000000", 8);
    store8(p + 1 - exp10, w);
    return p + 1 - exp10 + n;
}

}  // namespace

namespace numberdetail {

std::uint64_t decadeBits(int n) { return decades[n - decadeMin]; }

std::uint64_t nextDecadeBits(int e) { return nextDecades[e]; }

std::uint64_t scale(int e, int step) { return scales[2 * e + step]; }

}  // namespace numberdetail

// For a normal x, the decimal exponent k comes from the binary one and one
// comparison of bits, so q = |x| * 10^(5 - k) lies in [10^5, 10^6), and one
// multiplication by the scale table gives q in fixed point. Its integer part
// is the six digits and its fraction rounds them, unless it lies so close to
// one half that the table's error could put it on the other side: those
// values, exact ties included, go to std::to_chars, as do subnormals,
// infinities and NaNs.
char* formatNumber(char* p, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int e = static_cast<int>(bits >> 52 & 0x7ff);
    // Zeros, subnormals (below 2.2e-308), infinities and NaNs.
    if (unsigned(e - 1) >= 2046) {
        if ((bits << 1) != 0) return viaToChars(p, x);
        *p = '-';
        p += bits >> 63;
        *p = '0';
        return p + 1;
    }
    char* const start = p;
    *p = '-';
    p += bits >> 63;
    const std::uint64_t magnitude = bits & ~(std::uint64_t(1) << 63);
    const std::uint64_t m = bits << 11 | std::uint64_t(1) << 63;

    // Both scales are loaded with the decade, so that choosing one waits for
    // no further load.
    int k = floorLog10Pow2(e - 1023);
    const bool step = magnitude >= nextDecades[e];
    const std::uint64_t t0 = scales[2 * e];
    const std::uint64_t t1 = scales[2 * e + 1];
    k += step;
    const std::uint64_t hi = high64(m, step ? t1 : t0);
    constexpr std::uint64_t half = std::uint64_t(1) << (scaleShift - 1);
    const std::uint64_t f = hi & ((std::uint64_t(1) << scaleShift) - 1);
    if (f - (half - tieWindow) <= 2 * tieWindow) return viaToChars(start, x);
    // The exact scaled value lies in [10^5, 10^6) and hi within 3/2 units of
    // it, so its integer part is at least 99999, and then only with a
    // fraction near 1, which rounds up: d is in [100000, 1000000], the upper
    // end folded below into 100000 and a decade up. writeDigits needs d in
    // [100000, 999999] (its table takes d / 1000 and d % 1000) and k in
    // [-308, 308], which the normal doubles' decimal exponents keep.
    std::uint32_t d = static_cast<std::uint32_t>(hi >> scaleShift) + (f > half);
    if (d == 1000000) {
        d = 100000;
        ++k;
    }
    return writeDigits(p, d, k);
}

#endif

}  // namespace domain
