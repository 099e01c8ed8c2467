"""Writes number_tables.h, the tables of the number formatter's fast path, in
exact integer arithmetic (Python's integers have no size limit). The build
does not run it; the header it wrote is checked in, and the suite proves
every entry again in its own exact arithmetic (ScaleTables.*).

    python3 src/text/number_tables.py > src/text/number_tables.h

With --check FILE it writes nothing and exits 1, showing the first lines
that differ, unless FILE is what it would write (the suite's
ScaleTables.HeaderIsWhatTheGeneratorWrites).
"""

import difflib
import sys

# The powers of ten whose doubles the decades table holds: from the first
# above the smallest normal double to the first above the largest double.
DECADE_MIN, DECADE_MAX = -307, 309
# The fraction bits of the scaled value m * scale / 2^64.
SCALE_SHIFT = 43
# floor(e2 * log10(2)) = (e2 * LOG10_POW2_FACTOR) >> LOG10_POW2_SHIFT:
# 78913 / 2^18 is log10(2) rounded up.
LOG10_POW2_FACTOR, LOG10_POW2_SHIFT = 78913, 18
INFINITY_BITS = 0x7FF << 52


def floor_log10_pow2(e2):
    """floor(e2 * log10(2)) as the formatter computes it: exact for
    |e2| <= 1650, first wrong at 1651 and -1651; header() checks it over the
    exponents the tables use."""
    return (e2 * LOG10_POW2_FACTOR) >> LOG10_POW2_SHIFT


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


def header():
    """The text of number_tables.h."""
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

    constants = """
// The scaled value's fraction bits: m * scales[2e + step] / 2^64 is
// |x| * 10^(5 - k - step) in fixed point with scaleShift fraction bits.
constexpr int scaleShift = %d;

// The powers of ten in decades, 10^decadeMin to 10^decadeMax: every power
// that a normal double's decimal exponent is bounded by (10^-308 lies below
// every normal double, 10^309 above every double).
constexpr int decadeMin = %d;
constexpr int decadeMax = %d;

// floor(e2 * log10(2)) is (e2 * log10Pow2Factor) >> log10Pow2Shift for every
// binary exponent e2 of a normal double (-1022..1023) and one beyond,
// checked against exact integer comparisons: the k the tables are indexed by.
constexpr int log10Pow2Factor = %d;
constexpr int log10Pow2Shift = %d;
""" % (SCALE_SHIFT, DECADE_MIN, DECADE_MAX, LOG10_POW2_FACTOR, LOG10_POW2_SHIFT)
    return "\n".join([
        """// Written by src/text/number_tables.py (python3 src/text/number_tables.py >
// src/text/number_tables.h) in exact integer arithmetic; do not edit. The suite
// proves every entry (ScaleTables.*).
#ifndef DOMAIN_NUMBER_TABLES_H
#define DOMAIN_NUMBER_TABLES_H

#include <array>
#include <cstdint>

namespace domain::detail::numbertables {
""" + constants,
        table("decades", decades,
              "The bits of the smallest double at or above 10^n, n from %d to %d\n"
              "(infinity's above the largest double), at index n - (%d)."
              % (DECADE_MIN, DECADE_MAX, DECADE_MIN)),
        "",
        table("nextDecades", next_decades,
              "decades[k + 1] for k = floor((e - 1023) * log10(2)), at index e, the\n"
              "biased exponent (1..2046); entry 0 is unused."),
        "",
        table("scales", scales,
              "10^(5 - k - step) * 2^(e - 1022 + %d) rounded to the nearest integer,\n"
              "k = floor((e - 1023) * log10(2)), at index 2e + step for the biased\n"
              "exponent e (1..2046) and step 0 or 1; entries 0 and 1 are unused."
              % SCALE_SHIFT),
        """
}  // namespace domain::detail::numbertables

#endif
"""])


def main(args):
    text = header()
    if not args:
        sys.stdout.write(text)
        return 0
    if len(args) != 2 or args[0] != "--check":
        sys.stderr.write("usage: number_tables.py [--check FILE]\n")
        return 2
    # Line endings as the checkout has them; every other byte must match.
    with open(args[1], encoding="ascii", errors="replace") as f:
        found = f.read()
    if found == text:
        return 0
    print("%s is not what number_tables.py writes; write it again with\n"
          "python3 src/text/number_tables.py > src/text/number_tables.h" % args[1])
    diff = difflib.unified_diff(found.splitlines(), text.splitlines(), args[1], "number_tables.py",
                                lineterm="", n=1)
    for n, line in enumerate(diff):
        if n == 20:
            print("...")
            break
        print(line)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
