"""Writes number_tables.h, the tables of the number formatter's fast path, in
exact integer arithmetic (Python's integers have no size limit). The build
does not run it; the header it wrote is checked in, and the suite proves
every entry again in its own exact arithmetic (ScaleTables.*).

    python3 src/number_tables.py > src/number_tables.h
"""

DECADE_MIN, DECADE_MAX = -307, 309
SCALE_SHIFT = 43
INFINITY_BITS = 0x7FF << 52


def floor_log10_pow2(e2):
    """floor(e2 * log10(2)) as the formatter computes it: exact for
    |e2| <= 1650, first wrong at 1651 and -1651; main() checks it over the
    exponents the tables use."""
    return (e2 * 78913) >> 18


def exact_floor_log10_pow2(e2):
    """floor(log10(2^e2)) found by comparing integers."""
    k = 0
    if e2 >= 0:
        while 10 ** (k + 1) <= 2 ** e2:
            k += 1
    else:
        while 2 ** -e2 > 10 ** -k:  # 10^k > 2^e2
            k -= 1
    return k


def ceiling_bits(n):
    """The bits of the smallest double at or above 10^n (infinity's above the
    largest double); 10^n must be at least the smallest normal double."""
    num, den = (10 ** n, 1) if n >= 0 else (1, 10 ** -n)
    # num/den lies in (2^(e-1), 2^(e+1)); then e is made its binary exponent.
    e = num.bit_length() - den.bit_length()
    below = num < den << e if e >= 0 else num << -e < den
    if below:
        e -= 1
    # m = ceil(num / den * 2^(52 - e)), 53 bits.
    top, bottom = (num << (52 - e), den) if e <= 52 else (num, den << (e - 52))
    m = -(-top // bottom)
    if m == 1 << 53:
        m >>= 1
        e += 1
    biased = e + 1023
    if biased >= 2047:
        return INFINITY_BITS
    return biased << 52 | (m & ((1 << 52) - 1))


def rounded(p, c):
    """10^p * 2^c rounded to the nearest integer, halves upwards."""
    num, den = 10 ** max(p, 0), 10 ** max(-p, 0)
    if c >= 0:
        num <<= c
    else:
        den <<= -c
    return (2 * num + den) // (2 * den)


def main():
    for e2 in range(1 - 1023, 2046 - 1023 + 2):
        assert floor_log10_pow2(e2) == exact_floor_log10_pow2(e2), e2
    decades = [ceiling_bits(n) for n in range(DECADE_MIN, DECADE_MAX + 1)]
    next_decades = [0] + [decades[floor_log10_pow2(e - 1023) + 1 - DECADE_MIN]
                          for e in range(1, 2047)]
    scales = [0, 0]
    for e in range(1, 2047):
        e2 = e - 1023
        k = floor_log10_pow2(e2)
        for step in (0, 1):
            s = rounded(5 - k - step, e2 + 1 + SCALE_SHIFT)
            assert s < 1 << 64
            scales.append(s)

    def table(name, values, comment):
        lines = ["// " + line for line in comment.split("\n")]
        lines.append("constexpr std::array<std::uint64_t, %d> %s = {" % (len(values), name))
        for i in range(0, len(values), 4):
            lines.append("    " + " ".join("0x%016x," % v for v in values[i:i + 4]))
        lines.append("};")
        return "\n".join(lines)

    print("""// Written by src/number_tables.py (python3 src/number_tables.py >
// src/number_tables.h) in exact integer arithmetic; do not edit. The suite
// proves every entry (ScaleTables.*).
#ifndef DOMAIN_NUMBER_TABLES_H
#define DOMAIN_NUMBER_TABLES_H

#include <array>
#include <cstdint>

namespace domain::numbertables {
""")
    print(table("decades", decades,
                "The bits of the smallest double at or above 10^n, n from %d to %d\n"
                "(infinity's above the largest double), at index n - (%d)."
                % (DECADE_MIN, DECADE_MAX, DECADE_MIN)))
    print()
    print(table("nextDecades", next_decades,
                "decades[k + 1] for k = floor((e - 1023) * log10(2)), at index e, the\n"
                "biased exponent (1..2046); entry 0 is unused."))
    print()
    print(table("scales", scales,
                "10^(5 - k - step) * 2^(e - 1022 + %d) rounded to the nearest integer,\n"
                "k = floor((e - 1023) * log10(2)), at index 2e + step for the biased\n"
                "exponent e (1..2046) and step 0 or 1; entries 0 and 1 are unused."
                % SCALE_SHIFT))
    print("""
}  // namespace domain::numbertables

#endif""")


if __name__ == "__main__":
    main()
