// The fast path of formatNumber, and why it writes what %g writes.
//
// The claim: for every double x, formatNumber either writes the text that
// glibc's %g writes, |x| rounded to six significant digits with ties to
// even, or hands x to std::to_chars, which rounds exactly. The steps below
// are marked "Step n." where the code takes them, and each range a step
// states is asserted there (checked by Debug builds, the ci preset's among
// them; NDEBUG builds compile the asserts away). S is scaleShift, and
// decadeMin, decadeMax, scaleShift and the tables come from number_tables.h.
//
// 1. Zeros are written here ("0", "-0"); subnormals, infinities and NaNs go
//    to std::to_chars. What remains is a normal x, of biased exponent e in
//    [1, 2046]: |x| = m * 2^(e - 1086), m its 53 significant bits moved up
//    to the top, 2^63 <= m < 2^64.
//
// 2. The decimal exponent K = floor(log10 |x|). With e2 = e - 1023 in
//    [-1022, 1023], 2^e2 <= |x| < 2^(e2 + 1), and k0 = floor(e2 * log10(2)),
//    which floorLog10Pow2 gives exactly over that range (number_tables.py
//    checks every e2), is in [-308, 307]. As 10^k0 <= |x| < 2 * 10^(k0 + 1),
//    K is k0 or k0 + 1, and it is k0 + 1 exactly when |x| >= 10^(k0 + 1),
//    that is when x's magnitude bits reach nextDecades[e], the bits of the
//    smallest double at or above 10^(k0 + 1) (positive doubles are ordered as
//    their bits are). So K = k0 + step is in [-308, 308], and decades holds
//    the bounds 10^K <= |x| < 10^(K + 1) (but for 10^-308, which lies below
//    every normal double; the entry for 10^309 is infinity's bits).
//
// 3. The scaled value. q = |x| * 10^(5 - K) lies in [10^5, 10^6); Q = q * 2^S
//    is q in units of 2^-S. T = scales[2e + step] is 10^(5 - K) * 2^(e - 1022
//    + S) rounded to the nearest integer and below 2^64 (number_tables.py
//    writes it so, ScaleTables.EveryScaleIsWithinOneHalf proves it), and m
//    times the unrounded value is exactly Q * 2^64. So m * T lies within
//    m / 2 < 2^63 of Q * 2^64, and hi, the high word of m * T, lies in
//    (Q - 3/2, Q + 1/2). With 10^5 * 2^S <= Q < 10^6 * 2^S, hi's integer part
//    N = hi >> S is in [99999, 10^6]: 99999 only with hi's fraction f = hi
//    mod 2^S at 2^S - 1, and 10^6 only with f = 0.
//
// 4. Rounding. Let half = 2^(S - 1). If f <= half - 2, Q < hi + 3/2 puts q's
//    fraction below one half where floor(q) = N, and Q > hi - 1/2 >= N * 2^S
//    - 1/2 puts it above one half where floor(q) = N - 1: q rounds to N
//    either way. If f >= half + 1, Q > hi - 1/2 puts q's fraction above one
//    half where floor(q) = N, and Q < hi + 3/2 <= (N + 1) * 2^S + 1/2 puts it
//    below one half where floor(q) = N + 1: q rounds to N + 1 either way.
//    Only f = half - 1 and f = half are left, where q's fraction may lie on
//    either side of one half or be one half exactly (every exact tie has
//    such an f); the window of tieWindow = 2 units either side of one half,
//    one unit more than they need below and two above, sends them to
//    std::to_chars. So d = N + (f > half) is q rounded, in [100000, 10^6]
//    (N = 99999 comes with f = 2^S - 1 > half).
//
// 5. d = 10^6 is q rounded up into the next decade: the digits are 100000
//    and the exponent K + 1. That needs |x| >= 9.999995 * 10^K, beyond the
//    largest double (1.79769e308) for K = 308, so d is in [100000, 999999]
//    and the exponent in [-308, 308].
//
// 6. writeDigits writes d's digits for that exponent in %g's notation: 1 to
//    6 digits kept, the rest trailing zeros; scientific for an exponent below
//    -4 or from 6 up, with two or three exponent digits (it is at most 308);
//    fixed otherwise. With the sign the text is at most 13 characters
//    ("-1.23457e-308"), and every 8-byte store ends within 15 bytes of p, p
//    at most one byte (the sign) past the start: numberRoom (16) is enough.
#include <domain/number.h>

#include "text/number_detail.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#if DOMAIN_NUMBER_FAST_PATH
#include "text/number_tables.h"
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

using detail::numbertables::decadeMax;
using detail::numbertables::decadeMin;
using detail::numbertables::decades;
using detail::numbertables::nextDecades;
using detail::numbertables::scales;
using detail::numbertables::scaleShift;

static_assert(decades.size() == decadeMax - decadeMin + 1,
              "one decade per power of ten from decadeMin to decadeMax");
static_assert(nextDecades.size() == 2047 && scales.size() == 2 * 2047,
              "one threshold and two scales per biased exponent, 0 to 2046");

// floor(e2 * log10(2)) for the binary exponent e2 of a double, with the
// factor and shift that the tables were written with (78913 / 2^18 is
// log10(2) rounded up). Exact for |e2| <= 1650; it first fails at 1651 and
// at -1651, beyond every double's exponent (-1022..1023). number_tables.py
// checks it over that range against exact integer comparisons.
constexpr int floorLog10Pow2(int e2) {
    return (e2 * detail::numbertables::log10Pow2Factor) >> detail::numbertables::log10Pow2Shift;
}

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

// The fractions, in units of 2^-scaleShift, at most this far from one half
// go to std::to_chars (Step 4).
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
    assert(n >= 1 && n <= 6);
    if (exp10 < -4 || exp10 >= 6) {
        p[0] = static_cast<char>(w);
        p[1] = '.';
        store8(p + 2, w >> 8);
        p += n > 1 ? n + 1 : 1;
        *p++ = 'e';
        *p++ = exp10 < 0 ? '-' : '+';
        int a = exp10 < 0 ? -exp10 : exp10;
        assert(a <= 308);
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
        assert(whole + 1 + 8 <= numberRoom - 1);
        store8(p, w);
        if (n <= whole) return p + whole;
        p[whole] = '.';
        store8(p + whole + 1, w >> (8 * whole));
        return p + n + 1;
    }
    // "0." and -exp10 - 1 zeros, at most 3, then the digits over the zeros' rest.
    assert(exp10 >= -4 && 1 - exp10 + 8 <= numberRoom - 1);
    std::memcpy(p, "0.000000", 8);
    store8(p + 1 - exp10, w);
    return p + 1 - exp10 + n;
}

}  // namespace

namespace detail {

std::uint64_t decadeBits(int n) { return decades[n - decadeMin]; }

std::uint64_t nextDecadeBits(int e) { return nextDecades[e]; }

std::uint64_t scale(int e, int step) { return scales[2 * e + step]; }

}  // namespace detail

// The steps are those of the comment at the top.
char* formatNumber(char* p, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int e = static_cast<int>(bits >> 52 & 0x7ff);
    // Step 1. Zeros, subnormals (below 2.2e-308), infinities and NaNs.
    if (unsigned(e - 1) >= 2046) {
        if ((bits << 1) != 0) return viaToChars(p, x);
        *p = '-';
        p += bits >> 63;
        *p = '0';
        return p + 1;
    }
    assert(e >= 1 && e <= 2046);
    char* const start = p;
    *p = '-';
    p += bits >> 63;
    const std::uint64_t magnitude = bits & ~(std::uint64_t(1) << 63);
    const std::uint64_t m = bits << 11 | std::uint64_t(1) << 63;

    // Step 2. Both scales are loaded with the decade, so that choosing one
    // waits for no further load.
    int k = floorLog10Pow2(e - 1023);
    assert(k >= -308 && k <= 307);
    const bool step = magnitude >= nextDecades[e];
    const std::uint64_t t0 = scales[2 * e];
    const std::uint64_t t1 = scales[2 * e + 1];
    k += step;
    assert(k >= -308 && k <= 308);
    assert(k == decadeMin - 1 || magnitude >= decades[k - decadeMin]);
    assert(magnitude < decades[k + 1 - decadeMin]);

    // Step 3.
    const std::uint64_t hi = high64(m, step ? t1 : t0);
    constexpr std::uint64_t half = std::uint64_t(1) << (scaleShift - 1);
    const std::uint64_t f = hi & ((std::uint64_t(1) << scaleShift) - 1);
    assert(hi >> scaleShift >= 99999 && hi >> scaleShift <= 1000000);
    assert(hi >> scaleShift != 99999 || f == 2 * half - 1);
    assert(hi >> scaleShift != 1000000 || f == 0);

    // Step 4.
    if (f - (half - tieWindow) <= 2 * tieWindow) return viaToChars(start, x);
    std::uint32_t d = static_cast<std::uint32_t>(hi >> scaleShift) + (f > half);
    assert(d >= 100000 && d <= 1000000);

    // Step 5.
    if (d == 1000000) {
        d = 100000;
        ++k;
    }
    assert(d <= 999999 && k <= 308);

    // Step 6.
    char* const end = writeDigits(p, d, k);
    assert(end - start <= 13);
    return end;
}

#endif

}  // namespace domain
