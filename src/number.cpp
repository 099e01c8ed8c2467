#include "number.h"

#include <array>
#include <charconv>

namespace {

// The reference, exact for every double: %g with 6 digits, as streams write it.
char* viaToChars(char* p, double x) {
    return std::to_chars(p, p + maxNumberChars, x, std::chars_format::general, 6).ptr;
}

}  // namespace

#if !DOMAIN_NUMBER_FAST_PATH

char* formatNumber(char* p, double x) { return viaToChars(p, x); }

#else

namespace {

using numberdetail::Pow10;
using numberdetail::pow10Bits;
using numberdetail::pow10Max;
using numberdetail::pow10Min;
__extension__ typedef unsigned __int128 u128;

// An unsigned integer of 1152 bits, least significant word first: room for
// 10^329 (1093 bits) and for 2^1151 / 10^303 with 144 bits to spare.
constexpr int bigWords = 36;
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

// floor(x / 10); applied q times to 2^n it gives floor(2^n / 10^q) exactly.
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

constexpr std::uint64_t bitAt(const Big& x, int i) { return x.w[i / 32] >> (i % 32) & 1; }

// x as t * 2^b with t's top bit set, rounded to nearest by the first bit
// dropped. That is exact rounding for the powers (whose dropped bits are known
// in full) and for the quotients (whose value lies strictly between two
// integers, so a first dropped bit of 1 means above half).
constexpr Pow10 top64(const Big& x) {
    const int n = bitLength(x);
    if (n <= 64) {
        const std::uint64_t v = x.w[0] | std::uint64_t(x.w[1]) << 32;
        return {v << (64 - n), n - 64};
    }
    std::uint64_t t = 0;
    for (int i = n - 1; i >= n - 64; --i) t = t << 1 | bitAt(x, i);
    Pow10 r{t, n - 64};
    if (bitAt(x, n - 65)) {
        if (++r.t == 0) {
            r.t = std::uint64_t(1) << 63;
            ++r.b;
        }
    }
    return r;
}

constexpr int tableSize = pow10Max - pow10Min + 1;

constexpr std::array<Pow10, tableSize> makeTable() {
    std::array<Pow10, tableSize> table{};
    Big x{};
    x.w[0] = 1;
    for (int p = 0; p <= pow10Max; ++p, x = times10(x)) table[p - pow10Min] = top64(x);
    constexpr int n = 32 * bigWords - 1;
    Big y{};
    y.w[bigWords - 1] = std::uint32_t(1) << 31;
    for (int q = 1; q <= -pow10Min; ++q) {
        y = dividedBy10(y);
        Pow10 e = top64(y);
        e.b -= n;
        table[-q - pow10Min] = e;
    }
    return table;
}

constexpr std::array<Pow10, tableSize> table = makeTable();

// The scaled value q is within 2^(24 - pow10Bits) of the exact one (q is
// below 2^24) and the product's dropped low word takes less than 2^-39 more,
// so a fraction of q within 2^-tieWindowBits of one half, twice the larger
// of the two, may lie on either side of the exact tie.
constexpr int tieWindowBits = (pow10Bits - 24 < 39 ? pow10Bits - 24 : 39) - 1;

// floor(e2 * log10(2)), exact for |e2| <= 1650.
constexpr int floorLog10Pow2(int e2) { return (e2 * 78913) >> 18; }

constexpr char digitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// Eight bytes from w's lowest up, at p.
inline void store8(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

inline std::uint64_t pair(std::uint64_t n) {
    std::uint16_t v;
    std::memcpy(&v, digitPairs + 2 * n, 2);
    return v;
}

// Writes the six digits d (100000..999999) of a number whose decimal exponent
// is x in %g's notation, trailing zeros dropped. The digits stay in a
// register, first digit in the lowest byte, and every store moves 8 bytes,
// which p's room for maxNumberChars characters allows wherever they go.
char* writeDigits(char* p, std::uint32_t d, int x) {
    // d / 10^4 in 32.32 fixed point; each step takes the next two digits off
    // the fraction. Exact for every d below 10^6.
    std::uint64_t y = d * std::uint64_t(429497);
    std::uint64_t w = pair(y >> 32);
    y = static_cast<std::uint32_t>(y) * std::uint64_t(100);
    w |= pair(y >> 32) << 16;
    y = static_cast<std::uint32_t>(y) * std::uint64_t(100);
    w |= pair(y >> 32) << 32;
    // The digits kept: six less the trailing '0's (the first digit is never '0').
    const int n = 6 - (__builtin_clzll(w ^ 0x303030303030) - 16) / 8;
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
    // "0." and -x - 1 zeros, at most 3, then the digits.
    std::memcpy(p, "0.000", 5);
    store8(p + 1 - x, w);
    return p + 1 - x + n;
}

}  // namespace

namespace numberdetail {

Pow10 pow10(int p) { return table[p - pow10Min]; }

}  // namespace numberdetail

// A normal |x| is m * 2^e with m's top bit set. With k the decimal
// exponent guessed from the binary one (the true one or one below it),
// q = |x| * 10^(5 - k) lies in [10^5, 10^7), and m * t is q in fixed point.
// Its integer part is the six digits, after one step up when it has seven,
// and its fraction rounds them, unless it lies so close to one half that the
// table's error could put it on the other side: those values, exact ties
// included, go to std::to_chars.
char* formatNumber(char* p, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if ((bits << 1) == 0) {
        *p = '-';
        p += bits >> 63;
        *p = '0';
        return p + 1;
    }
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    // Subnormals (below 2.2e-308), infinities and NaNs.
    if (biased == 0 || biased == 0x7ff) return viaToChars(p, x);
    char* const start = p;
    *p = '-';
    p += bits >> 63;
    const std::uint64_t m = (bits << 11) | std::uint64_t(1) << 63;
    const int e2 = biased - 1023;  // |x| = m * 2^(e2 - 63)

    // Both candidate scalings are formed, so that choosing one is no branch.
    // Only the product's high word is kept: q = hi / 2^s with 39 <= s <= 47.
    int k = floorLog10Pow2(e2);
    const Pow10 t0 = table[5 - k - pow10Min];
    const Pow10 t1 = table[4 - k - pow10Min];
    const std::uint64_t hi0 = static_cast<std::uint64_t>(u128(m) * t0.t >> 64);
    const std::uint64_t hi1 = static_cast<std::uint64_t>(u128(m) * t1.t >> 64);
    const int s0 = -(e2 + t0.b) - 1;
    const bool seven = (hi0 >> s0) >= 1000000;
    k += seven;
    const std::uint64_t hi = seven ? hi1 : hi0;
    const int s = seven ? -(e2 + t1.b) - 1 : s0;
    const std::uint64_t f = hi & ((std::uint64_t(1) << s) - 1);
    const std::uint64_t half = std::uint64_t(1) << (s - 1);
    const std::uint64_t window = std::uint64_t(1) << (s - tieWindowBits);
    if (f - (half - window) <= 2 * window) return viaToChars(start, x);
    std::uint32_t d = static_cast<std::uint32_t>(hi >> s) + (f > half);
    if (d == 1000000) {
        d = 100000;
        ++k;
    }
    return writeDigits(p, d, k);
}

#endif
