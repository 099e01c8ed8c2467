#include "number.h"

#include <array>
#include <charconv>
#include <cmath>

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

using numberdetail::decadeMax;
using numberdetail::decadeMin;
using numberdetail::scaleShift;
__extension__ typedef unsigned __int128 u128;

// An unsigned integer of 1152 bits, least significant word first: room for
// 10^313 (1040 bits), and 2^1151 / 10^307 still has 132.
constexpr int bigWords = 36;
constexpr int bigBits = 32 * bigWords - 1;
struct Big {
    std::uint32_t w[bigWords];
};

constexpr Big times10(Big x) {
    std::uint64_t carry = 0;
    for (int i = 0; i < bigWords; ++i) {
        const std::uint64_t v = std::uint64_t(x.w[i]) * 10 + carry;
        x.w[i] = static_cast<std::uint32_t>(v);
        carry = v >> 32;
    }
    return x;
}

// floor(x / 10): exact for a power of ten, and applied q times to 2^n it
// gives floor(2^n / 10^q) exactly.
constexpr Big dividedBy10(Big x) {
    std::uint64_t rem = 0;
    for (int i = bigWords - 1; i >= 0; --i) {
        const std::uint64_t v = rem << 32 | x.w[i];
        x.w[i] = static_cast<std::uint32_t>(v / 10);
        rem = v % 10;
    }
    return x;
}

constexpr int bitLength(const Big& x) {
    for (int i = bigWords - 1; i >= 0; --i) {
        if (x.w[i] == 0) continue;
        int n = 32;
        while ((x.w[i] >> (n - 1) & 1) == 0) --n;
        return 32 * i + n;
    }
    return 0;
}

constexpr std::uint64_t word(const Big& x, int i) { return i < bigWords ? x.w[i] : 0; }

constexpr std::uint64_t bitAt(const Big& x, int i) { return x.w[i / 32] >> (i % 32) & 1; }

// Whether any bit below bit n is set.
constexpr bool anyBelow(const Big& x, int n) {
    for (int i = 0; i < n / 32; ++i)
        if (x.w[i] != 0) return true;
    return n % 32 != 0 && (x.w[n / 32] & ((std::uint32_t(1) << (n % 32)) - 1)) != 0;
}

// Bits low..low+63 of x; those below bit 0 are zeros.
constexpr std::uint64_t bitsFrom(const Big& x, int low) {
    if (low < 0) return bitsFrom(x, 0) << -low;
    const int i = low / 32;
    const int r = low % 32;
    const std::uint64_t lo = word(x, i) | word(x, i + 1) << 32;
    return r == 0 ? lo : lo >> r | word(x, i + 2) << (64 - r);
}

// 10^p, walked down from a large p one at a time: 10^p itself while p >= 0,
// then floor(2^bigBits / 10^-p), the value times 2^bigBits, which always
// drops a non-zero fraction.
struct Decimal {
    Big big;
    int p;

    constexpr void lower() {
        if (p == 0) {
            big = Big{};
            big.w[bigWords - 1] = std::uint32_t(1) << 31;
        }
        big = dividedBy10(big);
        --p;
    }

    // 10^p * 2^c rounded to the nearest integer by the first dropped bit,
    // which is exact rounding: for p >= 0 the dropped bits are known in full,
    // and for p < 0 the value lies strictly between the kept bits' neighbours.
    // The result must fit in 64 bits.
    constexpr std::uint64_t timesPow2(int c) const {
        const int low = p >= 0 ? -c : bigBits - c;
        if (low <= 0) return bitsFrom(big, low);
        return bitsFrom(big, low) + bitAt(big, low - 1);
    }

    // The bits of the smallest double at or above 10^p, for a 10^p at least
    // the smallest normal double.
    constexpr std::uint64_t ceilingBits() const {
        const int n = bitLength(big);
        const int e = n - 1 - (p >= 0 ? 0 : bigBits);  // 10^p in [2^e, 2^(e+1))
        std::uint64_t m = bitsFrom(big, n - 53);
        if (p < 0 || (n > 53 && anyBelow(big, n - 53))) ++m;
        int biased = e + 1023;
        if (m == std::uint64_t(1) << 53) {
            m >>= 1;
            ++biased;
        }
        if (biased >= 2047) return std::uint64_t(0x7ff) << 52;
        return std::uint64_t(biased) << 52 | (m & ((std::uint64_t(1) << 52) - 1));
    }
};

constexpr Decimal decimal(int p) {
    Decimal d{Big{}, p};
    d.big.w[0] = 1;
    for (int n = 0; n < p; ++n) d.big = times10(d.big);
    return d;
}

// floor(e2 * log10(2)), exact for |e2| <= 1650.
constexpr int floorLog10Pow2(int e2) { return (e2 * 78913) >> 18; }

constexpr int decadeCount = decadeMax - decadeMin + 1;

constexpr std::array<std::uint64_t, decadeCount> makeDecades() {
    std::array<std::uint64_t, decadeCount> bits{};
    Decimal d = decimal(decadeMax);
    for (int n = decadeMax; n >= decadeMin; --n, d.lower()) bits[n - decadeMin] = d.ceilingBits();
    return bits;
}

constexpr std::array<std::uint64_t, decadeCount> decades = makeDecades();

// The decade that a normal double of biased exponent e may reach:
// decades[k + 1] for k = floor((e - 1023) log10 2). Indexed by e, so that its
// load waits for no arithmetic.
constexpr std::array<std::uint64_t, 2047> makeNextDecades() {
    std::array<std::uint64_t, 2047> next{};
    for (int e = 1; e <= 2046; ++e) next[e] = decades[floorLog10Pow2(e - 1023) + 1 - decadeMin];
    return next;
}

constexpr std::array<std::uint64_t, 2047> nextDecades = makeNextDecades();

// Entries 2e and 2e + 1 for steps 0 and 1 of biased exponent e; entries 0
// and 1 are unused.
constexpr std::array<std::uint64_t, 2 * 2047> makeScales() {
    std::array<std::uint64_t, 2 * 2047> scales{};
    // 10^(5 - k) and 10^(4 - k) for k = floor(e2 log10 2), along e2 upwards.
    Decimal d0 = decimal(5 - floorLog10Pow2(1 - 1023));
    Decimal d1 = decimal(4 - floorLog10Pow2(1 - 1023));
    for (int e = 1; e <= 2046; ++e) {
        const int e2 = e - 1023;
        while (d0.p > 5 - floorLog10Pow2(e2)) d0.lower();
        while (d1.p > 4 - floorLog10Pow2(e2)) d1.lower();
        scales[2 * e] = d0.timesPow2(e2 + 1 + scaleShift);
        scales[2 * e + 1] = d1.timesPow2(e2 + 1 + scaleShift);
    }
    return scales;
}

constexpr std::array<std::uint64_t, 2 * 2047> scales = makeScales();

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
// is x in %g's notation, trailing zeros dropped. The digits stay in a
// register, first digit in the lowest byte, and every store moves 8 bytes,
// which p's room for numberRoom characters allows wherever they go.
char* writeDigits(char* p, std::uint32_t d, int x) {
    const std::uint32_t high = digitTriples[d / 1000];
    const std::uint32_t low = digitTriples[d % 1000];
    const std::uint64_t w = (high & 0xffffff) | std::uint64_t(low & 0xffffff) << 24;
    // The digits kept: six less the trailing zeros (the first digit is never 0).
    const int zeros = static_cast<int>(low >> 24 == 3 ? 3 + (high >> 24) : low >> 24);
    const int n = 6 - zeros;
    if (x < -4 || x >= 6) {
        p[0] = static_cast<char>(w);
        p[1] = '.';
        store8(p + 2, w >> 8);
        p += n > 1 ? n + 1 : 1;
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        int a = x < 0 ? -x : x;
        if (a >= 100) {
            *p++ = static_cast<char>('0' + a / 100);
            a %= 100;
        }
        std::memcpy(p, digitPairs + 2 * a, 2);
        return p + 2;
    }
    if (x >= 0) {
        // The digits, then the fraction's digits moved one place right for
        // the decimal point.
        const int whole = x + 1;
        store8(p, w);
        if (n <= whole) return p + whole;
        p[whole] = '.';
        store8(p + whole + 1, w >> (8 * whole));
        return p + n + 1;
    }
    // "0." and -x - 1 zeros, at most 3, then the digits over the zeros' rest.
    std::memcpy(p, "0.000000", 8);
    store8(p + 1 - x, w);
    return p + 1 - x + n;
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
    const std::uint64_t hi = static_cast<std::uint64_t>(u128(m) * (step ? t1 : t0) >> 64);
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
