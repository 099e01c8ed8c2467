/*
 * Turns bytes into base64 text, three bytes to four characters, by looking up 12 bits at a time in
 * a table made at compile time. Base64Writer feeds putBase64 whole triples from calls of any size:
 * up to two leftover bytes wait in carry for the next put, and the text gathers in a buffer that
 * flush empties. Only finish pads, so it ends the text.
 */
#include "format/base64.h"

#include <array>
#include <cstring>

namespace domain::detail {

namespace {

// Each 12 bits of input as their two base64 characters.
constexpr std::array<char, 2 * 4096> base64Pairs() {
    constexpr const char* digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<char, 2 * 4096> t{};
    for (int i = 0; i < 4096; ++i) {
        t[2 * i] = digits[i >> 6];
        t[2 * i + 1] = digits[i & 63];
    }
    return t;
}
constexpr std::array<char, 2 * 4096> pairs = base64Pairs();

// Characters the writer collects before it writes them, a multiple of 4.
constexpr std::size_t base64Chars = std::size_t(1) << 16;

}  // namespace

std::size_t putBase64(const unsigned char* p, std::uint64_t n, char* t) {
    char* const start = t;
    for (; n >= 3; n -= 3, p += 3, t += 4) {
        // The bytes 4D 61 6E ("Man") give hi 4D6 and lo 16E, whose pairs are "TW" and "Fu".
        const unsigned hi = (unsigned(p[0]) << 4) | (p[1] >> 4);
        const unsigned lo = ((unsigned(p[1]) & 15) << 8) | p[2];
        std::memcpy(t, &pairs[2 * hi], 2);
        std::memcpy(t + 2, &pairs[2 * lo], 2);
    }
    // One byte left, 4D, becomes "TQ=="; two, 4D 61, become "TWE=".
    if (n > 0) {
        const unsigned b1 = n > 1 ? p[1] : 0;
        const unsigned hi = (unsigned(p[0]) << 4) | (b1 >> 4);
        const unsigned lo = (b1 & 15) << 8;
        std::memcpy(t, &pairs[2 * hi], 2);
        t[2] = n > 1 ? pairs[2 * lo] : '=';
        t[3] = '=';
        t += 4;
    }
    return static_cast<std::size_t>(t - start);
}

Base64Writer::Base64Writer(std::ostream& out) : out(out), text(new char[base64Chars]) {}

void Base64Writer::put(const unsigned char* p, std::uint64_t n) {
    while (carried != 0 && n > 0) {
        carry[carried++] = *p++;
        --n;
        if (carried == 3) {
            // Reset before the call, so that the inner put takes the triple straight to the loop
            // below.
            carried = 0;
            put(carry, 3);
        }
    }
    while (n >= 3) {
        if (used == base64Chars) flush();
        // used stays a multiple of 4, so after the flush above at least one group fits.
        const std::uint64_t fit = (base64Chars - used) / 4;
        const std::uint64_t bytes = (n / 3 < fit ? n / 3 : fit) * 3;
        used += putBase64(p, bytes, text.get() + used);
        p += bytes;
        n -= bytes;
    }
    while (n > 0) {
        carry[carried++] = *p++;
        --n;
    }
}

// A second call finds nothing carried or buffered and writes nothing, so the destructor may follow
// an explicit finish.
void Base64Writer::finish() {
    if (carried > 0) {
        if (used == base64Chars) flush();
        used += putBase64(carry, std::uint64_t(carried), text.get() + used);
        carried = 0;
    }
    flush();
}

void Base64Writer::flush() {
    // Emptied first, so that text a stream's exception interrupted is never
    // written again.
    const std::size_t n = used;
    used = 0;
    if (n > 0) out.write(text.get(), static_cast<std::streamsize>(n));
}

Base64Writer::~Base64Writer() {
    if (std::uncaught_exceptions() > exceptionsWhenMade) return;
    try {
        finish();
    } catch (...) {
        // The stream has set its badbit before it threw.
    }
}

}  // namespace domain::detail
