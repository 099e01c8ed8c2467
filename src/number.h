#ifndef DOMAIN_NUMBER_H
#define DOMAIN_NUMBER_H

#include <cstdint>
#include <cstring>

// Whether formatNumber has its own scaled-integer path: only where 128-bit
// integers exist. Elsewhere, and with DOMAIN_NUMBER_FALLBACK, it is
// std::to_chars alone.
#if defined(__SIZEOF_INT128__) && !defined(DOMAIN_NUMBER_FALLBACK)
#define DOMAIN_NUMBER_FAST_PATH 1
#else
#define DOMAIN_NUMBER_FAST_PATH 0
#endif

// Longest text that formatNumber writes ("-1.23457e-308" is 13).
constexpr int maxNumberChars = 16;

// Writes x at p as a default-formatted stream in the classic locale writes it,
// which is the C library's %g: 6 significant digits, fixed notation unless the
// decimal exponent is below -4 or at least 6, trailing zeros dropped (1,
// 0.125, -1, 1e+06, 1e-05, inf, -nan). Returns the end; p must have room for
// maxNumberChars characters.
char* formatNumber(char* p, double x);

// Writes numbers as formatNumber does, copying the text of the one before
// while the same value repeats, as it does along the zero fields and the node
// volumes. It points at that text where it was written, so the buffer must be
// kept until the next put, or keep() called before the buffer is reused.
class NumberText {
public:
    // Writes x at p and returns the end; p must have room for maxNumberChars
    // characters.
    char* put(char* p, double x) {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        if (last != nullptr && b == bits) {
            // The source may overlap p; memmove reads all before it writes.
            std::memmove(p, last, maxNumberChars);
            return p + len;
        }
        char* const end = formatNumber(p, x);
        last = p;
        bits = b;
        len = static_cast<int>(end - p);
        return end;
    }

    // Copies the last text into the object, for a buffer about to be reused.
    void keep() {
        if (last == nullptr) return;
        std::memmove(own, last, maxNumberChars);
        last = own;
    }

private:
    const char* last = nullptr;
    std::uint64_t bits = 0;
    int len = 0;
    char own[maxNumberChars] = {};
};

#if DOMAIN_NUMBER_FAST_PATH
namespace numberdetail {

// 10^p as t * 2^b, t with its top bit set, for pow10Min <= p <= pow10Max:
// every p that a finite double's six-digit scaling needs.
struct Pow10 {
    std::uint64_t t;
    int b;
};
constexpr int pow10Min = -303;
constexpr int pow10Max = 329;
Pow10 pow10(int p);

// Every entry is within 10^p / 2^pow10Bits of 10^p (t rounded to nearest).
// The scaled value is below 2^24, so it is within 2^(24 - pow10Bits) of the
// exact one, and rounding closer than that to a tie is left to std::to_chars.
constexpr int pow10Bits = 64;

}  // namespace numberdetail
#endif

#endif
