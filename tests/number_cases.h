#ifndef DOMAIN_NUMBER_CASES_H
#define DOMAIN_NUMBER_CASES_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// The kinds of doubles that the number formatting is compared on, drawn at
// random from a seeded generator.
enum class NumberKind {
    nodeVolumes, // node volumes of random boxes and counts, as World computes them
    uniform,     // uniform in [-1, 1]
    randomBits,  // random bit patterns, NaN excluded
    nearTies,    // the doubles nearest to a six-digit tie, and a few ulps around them
    exactTies,   // doubles that are a six-digit tie exactly
};

inline const char* kindName(NumberKind k) {
    switch (k) {
    case NumberKind::nodeVolumes: return "NodeVolumes";
    case NumberKind::uniform: return "Uniform";
    case NumberKind::randomBits: return "RandomBits";
    case NumberKind::nearTies: return "NearTies";
    case NumberKind::exactTies: return "ExactTies";
    }
    return "";
}

inline void PrintTo(NumberKind k, std::ostream* os) { *os << kindName(k); }

// What the C library's %g writes, the reference for every double.
inline std::string printfG(double x) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%g", x);
    return std::string(buf, static_cast<std::size_t>(n));
}

// x moved by n units in the last place (n may be negative).
inline double ulpsAway(double x, int n) {
    for (; n > 0; --n) x = std::nextafter(x, HUGE_VAL);
    for (; n < 0; ++n) x = std::nextafter(x, -HUGE_VAL);
    return x;
}

// m / 2^i with m odd and m * 5^i of seven digits is exactly a tie between
// two six-digit numbers (its decimal digits are those of m * 5^i, the last
// one a 5), and so is that times 10^j for j up to 12: m < 10^7, so m * 5^j
// stays below 2^53 and the value is exact. The m for one i run from first
// to last in steps of step.
struct TieMultipliers {
    std::uint64_t first, last, step;
};

inline TieMultipliers tieMultipliers(int i) {
    std::uint64_t p5 = 1;
    for (int n = 0; n < i; ++n) p5 *= 5;
    const std::uint64_t lo = (1000000 + p5 - 1) / p5;
    const std::uint64_t hi = (10000000 - 1) / p5;
    // Seven-digit integers themselves (i = 0) are ties only with a last digit 5.
    if (i == 0) return {lo / 10 * 10 + 5, hi, 10};
    return {lo | 1, hi, 2};
}

// The tie m / 2^i * 10^j, computed exactly as m * 5^j * 2^(j - i).
inline double exactTie(std::uint64_t m, int i, int j) {
    std::uint64_t scaled = m;
    for (int n = 0; n < j; ++n) scaled *= 5;
    return std::ldexp(static_cast<double>(scaled), j - i);
}

// The exact ties of one i: every m with j = 0, and every 97th m for each j
// from 1 to 12.
inline std::vector<double> exactTiesOf(int i) {
    const TieMultipliers t = tieMultipliers(i);
    std::vector<double> values;
    for (int j = 0; j <= 12; ++j) {
        const std::uint64_t step = j == 0 ? t.step : 97 * t.step;
        for (std::uint64_t m = t.first; m <= t.last; m += step) values.push_back(exactTie(m, i, j));
    }
    return values;
}

class NumberSource {
public:
    explicit NumberSource(std::uint64_t seed) : gen(seed) {}

    double next(NumberKind kind) {
        switch (kind) {
        case NumberKind::nodeVolumes: return nodeVolume();
        case NumberKind::uniform: return std::uniform_real_distribution<double>(-1.0, 1.0)(gen);
        case NumberKind::randomBits: return randomBits();
        case NumberKind::nearTies: return nearTie();
        case NumberKind::exactTies: return exactTie();
        }
        return 0.0;
    }

private:
    int uniformInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }

    // The spacing along one axis of a box whose extent spans six decades.
    double spacing() {
        const double x0 = std::uniform_real_distribution<double>(-1000.0, 1000.0)(gen);
        const double extent = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(gen),
                                         uniformInt(-10, 10));
        const double xMax = x0 + extent;
        return (xMax - x0) / (uniformInt(2, 300) - 1.0);
    }

    double nodeVolume() {
        const double dx = spacing();
        const double dy = spacing();
        const double dz = spacing();
        double v = dx * dy;
        v *= dz;
        for (int halvings = uniformInt(0, 3); halvings > 0; --halvings) v *= 0.5;
        return v;
    }

    double randomBits() {
        for (;;) {
            const std::uint64_t b = gen();
            double x;
            std::memcpy(&x, &b, sizeof x);
            if (!std::isnan(x)) return x;
        }
    }

    // (10 d + 5) * 10^(x - 6): halfway between two six-digit numbers with
    // decimal exponent x, for every x that doubles reach.
    double nearTie() {
        for (;;) {
            char text[40];
            std::snprintf(text, sizeof text, "%d5e%d", uniformInt(100000, 999999),
                          uniformInt(-324, 308) - 6);
            const double x = std::strtod(text, nullptr);
            if (x != 0.0 && std::isfinite(x)) return ulpsAway(x, uniformInt(-3, 3));
        }
    }

    // A random exact tie (exactTie below), of either sign.
    double exactTie() {
        const int i = uniformInt(0, 10);
        const TieMultipliers t = tieMultipliers(i);
        std::uint64_t m = std::uniform_int_distribution<std::uint64_t>(t.first, t.last)(gen);
        m = t.first + (m - t.first) / t.step * t.step;
        const double x = ::exactTie(m, i, uniformInt(0, 12));
        return gen() & 1 ? -x : x;
    }

    std::mt19937_64 gen;
};

// Every power of two and of ten that doubles reach, with both signs and
// `ulps` units in the last place on either side.
inline std::vector<double> powersAndNeighbours(int ulps) {
    std::vector<double> bases;
    for (int e = -1074; e <= 1023; ++e) bases.push_back(std::ldexp(1.0, e));
    for (int p = -323; p <= 308; ++p) bases.push_back(std::strtod(("1e" + std::to_string(p)).c_str(), nullptr));
    std::vector<double> values;
    for (const double b : bases) {
        for (int n = -ulps; n <= ulps; ++n) {
            const double x = ulpsAway(b, n);
            if (!std::isfinite(x)) continue;
            values.push_back(x);
            values.push_back(-x);
        }
    }
    return values;
}

// Values a relative 10^-6 to 10^-3 above and below every power of ten that
// doubles reach, 100 steps on each side, both signs.
inline std::vector<double> aroundPowersOfTen() {
    std::vector<double> values;
    for (int n = -307; n <= 308; ++n) {
        const double p = std::strtod(("1e" + std::to_string(n)).c_str(), nullptr);
        for (int step = 0; step < 100; ++step) {
            const double r = std::pow(10.0, -6.0 + 3.0 * step / 99);
            for (const double x : {p * (1 + r), p * (1 - r), -p * (1 + r), -p * (1 - r)})
                if (std::isfinite(x)) values.push_back(x);
        }
    }
    return values;
}

#endif
